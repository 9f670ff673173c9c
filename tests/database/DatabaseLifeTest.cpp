/*
 * Checks how the close action governs a database's reference to itself, and what state is left
 * once a file is closed or could not be opened. The tests use CKivDatabaseParts to reach the inner
 * objects and to run the opening and closing steps directly.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "database/DatabaseParts.h"
#include "tests/database/Hooked.h"
#include "tests/support/ExpectFailure.h"

namespace {

// One reference belongs to the local variable and the second to the database itself. The second
// goes only while kKivCloseNoSelfReference is set and comes back when the flag is dropped. Two
// actions in a row without the flag still count it once.
TEST(DatabaseLife, ADatabaseHoldsItselfExactlyWhileItsCloseActionSaysSo) {
    const TKivSwizzler<CKivDatabase> database = new CKivDatabase();
    CKivDatabaseLife& life = CKivDatabaseParts::LifeOf(*database);
    const struct {
        KivCloseAction action;
        int32_t references;
    } steps[] = {
        {0, 2},
        {kKivCloseCommit, 2},
        {kKivCloseNoSelfReference | kKivCloseCommit, 1},
        {kKivCloseNoSelfReference, 1},
        {kKivCloseCommit | kKivCloseCommitAll, 2},
        {kKivCloseNoSelfReference, 1},
    };
    for (const auto& step : steps) {
        life.setCloseAction(*database, step.action);
        EXPECT_EQ(life.getCloseAction(), step.action);
        EXPECT_EQ(database->getRefCnt(), step.references) << int{step.action};
    }
}

TEST(DatabaseLife, AClosedFileLeavesNothingBehindThatCameFromIt) {
    const ScratchDatabase db;
    db.addPerson(1);
    db.commit();
    // Added after the commit and never committed, so it must be gone when the file is opened
    // again, as must the space requested next.
    db.addPerson(2);
    db->getSpace(64);
    ASSERT_TRUE(db->isDirty());
    CKivDatabaseParts::CloseFile(*db.get());

    EXPECT_FALSE(db->isOpen());
    EXPECT_FALSE(db->isDirty());
    EXPECT_FALSE(db->hasChores());
    EXPECT_EQ(CKivDatabaseParts::CommitOf(*db.get()).getCurrentTransaction(), nullptr);
    const CKivDatabaseFile& file = CKivDatabaseParts::FileOf(*db.get());
    EXPECT_EQ(file.getClassRoot().getLoadedRoot(), nullptr);
    // Marks and counts describe one particular file, so any that survived the close would be wrong
    // for the next one.
    EXPECT_EQ(file.getClassRoot().getMark(), 0U);
    EXPECT_EQ(file.getClassCount(), 0);
    db.open();
    EXPECT_TRUE(db.findByAge(1));
    EXPECT_FALSE(db.findByAge(2));
}

TEST(DatabaseLife, AnOpenThatFailsLeavesTheFileClosed) {
    const ScratchDatabase db;
    db->close();
    // Overwritten while the database is closed, so the open that follows meets content that is no
    // header.
    std::ofstream(db.path(), std::ios::binary | std::ios::trunc) << "not a database";
    EXPECT_KIV_FAILURE(CKivDatabaseParts::OpenFile(*db.get(), kKivReadWritePermission, true),
                       "OS Error!");
    EXPECT_FALSE(db->isOpen());
}

}  // namespace
