/*
 * Checks the list of all databases in the process: the order in which it is walked, the lookups by
 * position, ID, name and location, and what makes a database leave it. The list outlives a single
 * test, so those that check its head or its whole order call Cleanup first. The later tests follow
 * a database to its end, through a last release, a change of close action or a clean-up, and then
 * look at what reached the file.
 */
#include <gtest/gtest.h>

#include "database/DatabaseParts.h"
#include "kiv/database/Transaction.h"
#include "tests/database/Hooked.h"
#include "tests/support/ExpectFailure.h"

namespace {

TEST(DatabaseList, TheNewestComesFirstAndTheRestFromTheOldestOn) {
    CKivDatabase::Cleanup();
    const TKivSwizzler<CKivDatabase> first = new CKivDatabase();
    const TKivSwizzler<CKivDatabase> second = new CKivDatabase();
    TKivSwizzler<CKivDatabase> third;
    // No reference is passed in, and the walk below shows that this call put a third database on
    // the list.
    CKivDatabase::GetDBByType(third, kKivLocalDBType, 0, 0);

    std::vector<CKivDatabase*> walked;
    TKivSwizzler<CKivDatabase> each;
    // The same variable is both the source and the target of each step; the walk ends when
    // getNextDB leaves it empty.
    for (CKivDatabase::GetFirstDB(each); each; each->getNextDB(each)) walked.push_back(each);
    EXPECT_EQ(walked, (std::vector<CKivDatabase*>{third, first, second}));
    // Positions count from 1 in walking order, so 3 is the last of three, and both 0 and 4 find
    // nothing.
    EXPECT_EQ(CKivDatabase::FindDBByPosition(3), second.get());
    EXPECT_EQ(CKivDatabase::FindDBByPosition(4), nullptr);
    EXPECT_EQ(CKivDatabase::FindDBByPosition(0), nullptr);

    // Releasing the head takes it off the list. Its place goes to the next one in walking order,
    // which is the oldest, not to the newest that remains.
    third.reset();
    EXPECT_EQ(CKivDatabase::FindDBByPosition(1), first.get());
    EXPECT_EQ(CKivDatabase::FindDBByPosition(3), nullptr);
}

TEST(DatabaseList, ADatabaseIsFoundByIDNameAndLocation) {
    const ScratchDatabase db;
    // A database without a file is on the list as well, so the searches by name and location have
    // to get past it.
    const TKivSwizzler<CKivDatabase> unnamed = new CKivDatabase();
    TKivSwizzler<CKivContainerLocation> location;
    db->getLocation(location);

    EXPECT_EQ(CKivDatabase::FindDBByID(db->getID()), db.get());
    EXPECT_EQ(CKivDatabase::FindByLocation(location), db.get());
    EXPECT_EQ(CKivDatabase::FindDBByName("test.kiv"), db.get());
    EXPECT_EQ(CKivDatabase::FindDBByName(u"test.kiv"), db.get());
    // Names are compared with regard to case.
    EXPECT_EQ(CKivDatabase::FindDBByName("Test.kiv"), nullptr);
    // With true as second argument the bare file name is no longer enough for a match.
    EXPECT_EQ(CKivDatabase::FindDBByName("test.kiv", true), nullptr);
}

TEST(DatabaseList, ACloseActionCanKeepADatabaseAlive) {
    CKivDatabase::Cleanup();
    TKivSwizzler<CKivDatabase> database = new CKivDatabase();
    // Gives the database a reference to itself, which keeps it alive through the reset below.
    database->setCloseAction(0);
    database.reset();
    ASSERT_NE(CKivDatabaseParts::RingHead(), nullptr);
    // Drops the last reference, so the database ends within this call. The pointer must not be
    // used afterwards, which is why the head is asked for anew.
    CKivDatabaseParts::RingHead()->setCloseAction(kKivCloseNoSelfReference);
    EXPECT_EQ(CKivDatabaseParts::RingHead(), nullptr);
}

TEST(DatabaseList, CleanupCommitsThroughNestedOpensAndSparesWhatIsHeld) {
    const ScratchDatabase db;
    // A second open on top of the first: one ordinary close would not be enough, but the clean-up
    // has to close the file all the same.
    db.open();
    db->setCloseAction(kKivCloseCommit);
    db.addPerson(7);
    CKivDatabase::Cleanup();

    EXPECT_EQ(CKivDatabaseParts::RingHead(), nullptr);
    EXPECT_FALSE(db->isOpen());
    // The clean-up takes the database off the list and closes it, but the object lives on through
    // the one reference held here and can be opened again.
    EXPECT_EQ(db->getRefCnt(), 1);
    db.open();
    EXPECT_TRUE(db.findByAge(7));
}

TEST(DatabaseList, TheLastReleaseClosesThroughNestedOpensAsTheCloseActionSays) {
    // Only the commit flag differs. Without it the person added after the last commit is lost and
    // 0 objects are kept; with it the release saves the person and 1 is kept.
    const struct {
        KivCloseAction action;
        int32_t kept;
    } cases[] = {{kKivCloseNoSelfReference, 0}, {kKivCloseNoSelfReference | kKivCloseCommit, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.action});
        const ScratchDirectory directory;
        const CKivString path(directory.file("test.kiv").c_str());
        {
            TKivSwizzler<CKivDatabase> database = new CKivDatabase();
            for (int level = 0; level < 2; ++level) {
                ASSERT_EQ(database->open(path, kKivReadWritePermission, true), 0);
            }
            // Stores an empty database first, so that the file can be opened at the end even in
            // the case that saves nothing more.
            ASSERT_TRUE(database->commit());
            database->setCloseAction(c.action);
            database->addObject(TKivSwizzler<Person>(new Person(7)));
            {
                // The location of its file holds an open database until a clean-up. Without
                // that hold, this reference is the last.
                TKivSwizzler<CKivContainerLocation> location;
                database->getLocation(location);
                location->setTargetDatabase(nullptr);
            }
            database.reset();
        }
        EXPECT_EQ(CKivDatabase::FindDBByName("test.kiv"), nullptr);

        // Serves only as a ready-made database: it closes its own file and opens the one written
        // above.
        const ScratchDatabase again;
        again->close();
        ASSERT_EQ(again->open(path, kKivReadPermission, false), 0);
        EXPECT_EQ(again->getObjectCount(), c.kept);
    }
}

TEST(DatabaseList, ATransactionMayOutliveItsDatabase) {
    TKivSwizzler<CKivTransaction> transaction;
    {
        const ScratchDatabase db;
        const TKivSwizzler<Person> person = db.addPerson(1);
        db.commit();
        transaction = new CKivTransaction(db);
        // The transaction now holds a changed object of a database that is about to go. Its
        // pointer back must become null instead of dangling.
        transaction->objectChanged(person, kKivChanged);
    }
    EXPECT_EQ(transaction->getDatabase(), nullptr);
}

// Counts through a separate read-only database. Dropping the stream before returning matters,
// because the location of a file can keep an open database alive beyond its last reference.
int32_t CountIn(const CKivString& path) {
    const TKivSwizzler<CKivDatabase> reader = new CKivDatabase();
    EXPECT_EQ(reader->open(path, kKivReadPermission, false), 0);
    const int32_t count = reader->getObjectCount();
    reader->setStream(nullptr);
    return count;
}

TEST(DatabaseList, AFileThatADatabaseHasOpenIsWrittenByNoOther) {
    const ScratchDirectory directory;
    const CKivString path(directory.file("test.kiv").c_str());
    {
        // Nothing holds this one any more, but its file's location keeps it open.
        const TKivSwizzler<CKivDatabase> forgotten = new CKivDatabase();
        ASSERT_EQ(forgotten->open(path, kKivReadWritePermission, true), 0);
        forgotten->setCloseAction(kKivCloseNoSelfReference | kKivCloseCommit);
        forgotten->addObject(TKivSwizzler<Person>(new Person(1)));
        ASSERT_TRUE(forgotten->commit());
    }
    const TKivSwizzler<CKivDatabase> second = new CKivDatabase();
    // Only a second writer is turned away; the count that follows opens the same file for reading
    // and succeeds.
    EXPECT_KIV_FAILURE(second->open(path, kKivReadWritePermission, true), "File open failed!");
    EXPECT_FALSE(second->isOpen());
    EXPECT_EQ(CountIn(path), 1);

    // Ends the forgotten database and with it the hold on the file, so the third one can open it
    // for writing.
    CKivDatabase::Cleanup();
    EXPECT_EQ(CountIn(path), 1);
    const TKivSwizzler<CKivDatabase> third = new CKivDatabase();
    ASSERT_EQ(third->open(path, kKivReadWritePermission, true), 0);
    // Ages 2 to 20 are 19 more persons, which makes 20 with the one stored before.
    for (int32_t age = 2; age <= 20; ++age) third->addObject(TKivSwizzler<Person>(new Person(age)));
    ASSERT_TRUE(third->commit());
    third->setStream(nullptr);
    EXPECT_EQ(CountIn(path), 20);
}

}  // namespace
