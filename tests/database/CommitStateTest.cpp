/*
 * Drives a CKivCommitState that belongs to no database through its steps by hand, then checks one
 * rule on whole commits. A reported object first waits among the unlisted, dirty but without a
 * laundry. Laundering gives the waiting objects to the current transaction, and forgetting changes
 * cleans objects in either place. Bulk operations nest by handing the caller the previous state,
 * which the caller gives back at the end.
 */
#include <gtest/gtest.h>

#include "kiv/database/CommitState.h"
#include "tests/database/Hooked.h"

namespace {

TEST(CommitState, UnlistedObjectsGoToItsTransactionWhileDirtyAndAreLetGoWhenClean) {
    const ScratchDatabase db;
    const TKivSwizzler<Person> stays = db.addPerson(1);
    const TKivSwizzler<Person> cleans = db.addPerson(2);
    db.commit();

    CKivCommitState state;
    EXPECT_TRUE(state.takesReports());
    // Both objects are reported as changed so that one can turn clean before laundering. Only the
    // one still dirty may then get a laundry.
    for (Person* person : {stays.get(), cleans.get()}) state.noteUnlisted(person, kKivChanged);
    EXPECT_TRUE(stays->isDirty());
    EXPECT_EQ(stays->getLaundry(), nullptr);
    state.noteUnlisted(cleans, kKivClean);
    state.releaseCleanUnlisted();
    ASSERT_TRUE(state.hasUnlisted());

    // The state had no current transaction to put the object in, so laundering has to supply the
    // default one.
    state.launderUnlisted(db);
    EXPECT_FALSE(state.hasUnlisted());
    ASSERT_NE(state.getCurrentTransaction(), nullptr);
    EXPECT_EQ(state.getCurrentTransaction(), state.getDefaultTransaction());
    EXPECT_NE(stays->getLaundry(), nullptr);
    EXPECT_EQ(cleans->getLaundry(), nullptr);

    state.forgetChanges();
    EXPECT_FALSE(stays->isDirty());
    EXPECT_EQ(state.getCurrentTransaction(), nullptr);
    EXPECT_TRUE(state.takesReports());
}

TEST(CommitState, ForgettingChangesCleansTheUnlistedToo) {
    const ScratchDatabase db;
    const TKivSwizzler<Person> person = db.addPerson(1);
    db.commit();
    CKivCommitState state;
    // Nothing launders the object here, so forgetChanges has to reach it among the unlisted.
    state.noteUnlisted(person, kKivChanged);
    state.forgetChanges();
    EXPECT_FALSE(person->isDirty());
    EXPECT_FALSE(state.hasUnlisted());
}

TEST(CommitState, OnlyTheEndOfTheOutermostBulkOwesAnotherCommitAfterAnEarlyOne) {
    const struct {
        const char* name;
        bool early;
        bool nested;
        bool owedInner;
        bool owedOuter;
    } cases[] = {
        {"none early", false, false, false, false},
        {"early", true, false, false, true},
        {"early, nested", true, true, false, true},
    };
    for (const auto& c : cases) {
        CKivCommitState state;
        // The return value is the state that was in force before, and endBulk needs exactly that
        // value to restore it.
        const KivBulkState outer = state.beginBulk(kKivBulkCopy);
        EXPECT_EQ(outer, kKivNoBulk) << c.name;
        if (c.nested) {
            const KivBulkState inner = state.beginBulk(kKivBulkConvert);
            EXPECT_EQ(state.getBulkState(), kKivBulkConvert) << c.name;
            if (c.early) state.noteCommittedEarly();
            // In the nested case the early commit happens inside the inner bulk, yet this returns
            // false. The debt is kept for the outer end, which returns true and clears it.
            EXPECT_EQ(state.endBulk(inner), c.owedInner) << c.name;
            EXPECT_EQ(state.getBulkState(), kKivBulkCopy) << c.name;
        } else if (c.early) {
            state.noteCommittedEarly();
        }
        EXPECT_EQ(state.endBulk(outer), c.owedOuter) << c.name;
        EXPECT_EQ(state.getBulkState(), kKivNoBulk) << c.name;
        EXPECT_FALSE(state.endBulk(kKivNoBulk)) << c.name << ": owed once only";
    }
}

TEST(CommitState, WhatACommitChangesAsItWritesIsWrittenByTheSameCommit) {
    const ScratchDatabase db;
    const TKivSwizzler<Hooked> writer = db.add<Hooked>(1);
    const TKivSwizzler<Person> other = db.addPerson(2);
    db.commit();

    writer->setDirty();
    // The other object turns dirty after the commit has begun, so a list of changes fixed at the
    // start would miss it.
    writer->onWrite = [&other] { other->setDirty(); };
    db.commit();
    EXPECT_FALSE(other->isDirty());
    EXPECT_FALSE(db->isDirty());
}

}  // namespace
