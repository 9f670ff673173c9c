/*
 * Tests how a database serves, counts and drains requests to add and remove objects, and how it
 * claims object IDs. RequestsOf reaches into the database for its request state, so that a test
 * can serve work itself and look at the counts from inside.
 */
#include <gtest/gtest.h>

#include "database/DatabaseParts.h"
#include "kiv/database/RequestChore.h"
#include "tests/database/Hooked.h"
#include "tests/support/ExpectFailure.h"

namespace {

CKivRequestState& RequestsOf(const ScratchDatabase& db) {
    return CKivDatabaseParts::RequestsOf(*db.get());
}

TEST(RequestState, ServingARequestMarksTheHeaderAndEndsOnEveryWayOut) {
    for (const bool fails : {false, true}) {
        const ScratchDatabase db;
        db.commit();
        CKivRequestState& requests = RequestsOf(db);
        // The commit has left the header clean, so finding it dirty below is the doing of serve,
        // even when the work throws.
        ASSERT_FALSE(CKivDatabaseParts::FileOf(*db.get()).isHeaderDirty());
        const auto work = [&] {
            EXPECT_TRUE(requests.isServing());
            EXPECT_TRUE(KivServicesOf(db.get())->isRequestRunning());
            if (fails) KivThrowCode(7);
        };
        if (fails) {
            EXPECT_THROW(requests.serve(*db.get(), work), long);
        } else {
            requests.serve(*db.get(), work);
        }
        EXPECT_FALSE(requests.isServing()) << fails;
        EXPECT_EQ(CKivDatabaseParts::AddRemoveState(), kKivAddRemoveIdle) << fails;
        EXPECT_TRUE(CKivDatabaseParts::FileOf(*db.get()).isHeaderDirty()) << fails;
    }
}

// Requests that arrive while one is served wait, counted, until the outermost has returned; a
// drain of both kinds takes the removals with the adds, and then drains one kind again.
TEST(RequestState, RequestsWaitCountedUntilTheOutermostHasReturned) {
    const ScratchDatabase db;
    const TKivSwizzler<Person> leaving = db.addPerson(1);
    const TKivSwizzler<Person> coming = new Person(2);
    CKivRequestState& requests = RequestsOf(db);
    requests.serve(*db.get(), [&] {
        db->removeObject(leaving);
        db->addObject(coming);
        EXPECT_EQ(requests.getPendingAdds(), 1);
        EXPECT_EQ(requests.getPendingRemoves(), 1);
        EXPECT_FALSE(coming->isPermanent());
        CKivDatabaseParts::DrainIfOutermost(kKivAddObjectChoreID);
        EXPECT_EQ(requests.getPendingAdds(), 1) << "drained inside a request";
    });
    // The drain is asked for adds only; with this flag it also runs the waiting removal, and it
    // clears the flag as it does so.
    requests.setDrainBothKinds(true);
    EXPECT_TRUE(requests.drain(*db.get(), kKivAddObjectChoreID));
    EXPECT_FALSE(requests.hasPending());
    EXPECT_FALSE(requests.drainsBothKinds());
    EXPECT_TRUE(coming->isPermanent());
    EXPECT_FALSE(leaving->isPermanent());
    EXPECT_FALSE(requests.drain(*db.get(), kKivAddObjectChoreID)) << "nothing left to run";
}

TEST(RequestState, AnIDIsClaimedOnlyWhereNoObjectOfItsFamilyHoldsIt) {
    const ScratchDatabase db;
    const TKivSwizzler<Person> holder = db.addPerson(1);
    const TKivSwizzler<Hooked> sameID = new Hooked(2);
    // Hooked belongs to the family whose root is Person, so the two classes share one range of IDs
    // and this one is already taken.
    sameID->setID(holder->getID());
    EXPECT_KIV_FAILURE(CKivDatabaseParts::ClaimID(*db.get(), sameID), "OS Error!");

    const TKivSwizzler<Hooked> newID = new Hooked(3);
    // Claiming an ID beyond the next free one moves that up: with the holder at 1, claiming 41
    // makes the next ID 42.
    newID->setID(holder->getID() + 40);
    CKivDatabaseParts::ClaimID(*db.get(), newID);
    EXPECT_EQ(CKivDatabaseParts::FileOf(*db.get()).getNextID(), holder->getID() + 41);
    EXPECT_EQ(CKivDatabaseParts::GetFamilyRoot(*db.get(), Hooked::kClassID), Person::kClassID);
}

}  // namespace
