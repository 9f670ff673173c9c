/*
 * Follows the ordinary course of a database: add persons, commit, reopen, and find them by ID and
 * through each index. The second test also changes and removes objects, to show that no index
 * keeps an outdated entry.
 */
#include <gtest/gtest.h>

#include "tests/support/TestDatabase.h"

namespace {

using IDs = std::vector<KivObjectID>;

TEST(MainRoad, ObjectsAreFoundByIDAndByIndexAfterReopening) {
    const ScratchDatabase db;
    db.addPerson(41, "Cora", 1.5);
    db.addPerson(29, "Abel", 3.5);
    db.addPerson(35, "Bess", 2.5);
    db.commitAndReopen();

    EXPECT_EQ(db->getObjectCount(Person::kClassID), 3);
    const TKivSwizzler<Person> second = db.find(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->name(), "Abel");
    EXPECT_EQ(second->score(), 3.5);
    EXPECT_EQ(db.findByAge(29), second);
    EXPECT_EQ(db.findByName("Bess"), db.find(3));
    EXPECT_FALSE(db.findByAge(30));
    // By age, 29, 35 and 41 are IDs 2, 3 and 1; by score, 1.5, 2.5 and 3.5 are IDs 1, 3 and 2. The
    // two orders differ, so a mix-up of the indices would show.
    EXPECT_EQ(db.idsBy(kAgeTag), (IDs{2, 3, 1}));
    EXPECT_EQ(db.idsBy(kScoreTag), (IDs{1, 3, 2}));
}

TEST(MainRoad, ChangesAndRemovalsReachEveryIndex) {
    const ScratchDatabase db;
    // Names run from p999 down to p900, all of one length, so text order is the reverse of ID
    // order.
    for (int32_t i = 1; i <= 100; ++i) db.addPerson(i, "p" + std::to_string(1000 - i));
    db.commitAndReopen();
    for (KivObjectID id = 4; id <= 100; ++id) db->removeObject(db.find(id));
    db.find(1)->setAge(50);
    db.find(2)->setName("a");
    db.commitAndReopen();

    // Ages are now 50, 2 and 3, and names p999, a and p997 for IDs 1 to 3, so both orders read 2,
    // 3, 1.
    EXPECT_EQ(db.idsBy(kKivIdentityTag), (IDs{1, 2, 3}));
    EXPECT_EQ(db.idsBy(kAgeTag), (IDs{2, 3, 1}));
    EXPECT_EQ(db.idsBy(kNameTag), (IDs{2, 3, 1}));
    // IDs of removed objects are not given out again: only three objects remain, but the next ID
    // is 101.
    EXPECT_EQ(db.addPerson(0)->getID(), 101);
}

}  // namespace
