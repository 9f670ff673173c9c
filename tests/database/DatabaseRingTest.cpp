/*
 * Checks the links of the ring that joins all databases while members leave it and join again.
 * Each step changes the ring through one member's CKivDatabaseRing and then compares a full walk
 * with the expected order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "database/DatabaseParts.h"
#include "tests/support/TestDatabase.h"

namespace {

std::vector<CKivDatabase*> Walk() {
    std::vector<CKivDatabase*> walked;
    CKivDatabaseParts::FindDatabase([&](CKivDatabase& database) {
        walked.push_back(&database);
        // Returning false tells the search that this was no match, so it goes on to the end and
        // visits every database.
        return false;
    });
    return walked;
}

TEST(DatabaseRing, StaysClosedAsDatabasesLeaveAndJoinItAgain) {
    CKivDatabase::Cleanup();
    const TKivSwizzler<CKivDatabase> oldest = new CKivDatabase();
    const TKivSwizzler<CKivDatabase> middle = new CKivDatabase();
    const TKivSwizzler<CKivDatabase> newest = new CKivDatabase();
    EXPECT_EQ(Walk(), (std::vector<CKivDatabase*>{newest, oldest, middle}));

    CKivDatabaseRing& ring = CKivDatabaseParts::RingOf(*middle);
    ring.leave(middle);
    EXPECT_FALSE(ring.isOnRing());
    // Leaving twice must do nothing the second time.
    ring.leave(middle);
    EXPECT_EQ(Walk(), (std::vector<CKivDatabase*>{newest, oldest}));
    // Walks start at the newest and go on from the oldest, so with two left the oldest is the last
    // stop.
    EXPECT_EQ(CKivDatabaseParts::RingOf(*oldest).getNext(), nullptr) << "the walk ends";

    // Joining again counts as being new: the database becomes the head, and the former head moves
    // to the end of the walk.
    ring.join(middle);
    EXPECT_EQ(CKivDatabaseParts::RingHead(), middle.get());
    EXPECT_EQ(Walk(), (std::vector<CKivDatabase*>{middle, oldest, newest}));

    for (CKivDatabase* each : {middle.get(), oldest.get(), newest.get()}) {
        CKivDatabaseParts::RingOf(*each).leave(each);
    }
    EXPECT_EQ(CKivDatabaseParts::RingHead(), nullptr);
    EXPECT_EQ(Walk(), std::vector<CKivDatabase*>{});
}

}  // namespace
