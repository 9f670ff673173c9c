#include <gtest/gtest.h>

#include <climits>

#include "kiv/objectmodel/Focus.h"
#include "tests/database/Hooked.h"

namespace {

/// Gives up all that can be given up, as an allocation would when the budget is used up.
void RecycleEverything(CKivDatabase* database) {
    const TKivFocus<KivDesperation> level(CKivRecyclable::FRecycleDesperation, kKivDesperate);
    const TKivFocus<int64_t> goal(CKivRecyclable::FRecycleGoal, -1);
    int32_t amount = INT32_MAX;
    database->recycle(amount);
}

// An object that changes while the commit is writing is held by nothing but the commit, and
// recycling must not take it from there before it is written.
TEST(RecyclingDuringACommit, KeepsWhatChangedMeanwhileUntilItIsWritten) {
    constexpr int32_t kPeople = 200;
    const ScratchDatabase db;
    for (int32_t age = 1; age <= kPeople; ++age) db.addPerson(age);
    db.commit();

    db.add<Hooked>(kPeople + 1)->onWrite = [&] {
        db.find(2)->setScore(2);
        RecycleEverything(db);
    };
    db.commit();
    EXPECT_FALSE(db->isDirty());
    db.reopen();
    EXPECT_EQ(db.find(2)->score(), 2);
}

}  // namespace
