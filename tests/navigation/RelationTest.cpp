/*
 * Exercises relatives from both ends: boxes whose sets are joined by a reference or by a matching
 * value, and shelves whose items are found through the items' own references. Objects are built in
 * a ScratchDatabase, moved with adopt and orphan or removed, and the outcome is read through
 * Relatives, getRelativeCount and RelativeID. Many checks are repeated after a reopening, so that
 * the stored form has to answer and not the objects in memory. IDs are kept across it and the
 * objects looked up again with find.
 */
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/TypeMember.h"
#include "tests/navigation/Fixtures.h"

namespace {

using Cursor = TKivSwizzler<CKivIterator>;

// Walks the relatives under a tag and returns their values in the order met. The order is taken by
// value, so a caller can pass a braced list such as {kValueTag} and there is still an address for
// getIterator.
Values Relatives(const CKivPersist* owner, KivTag tag = kItemsTag, CKivKey* key = nullptr,
                 CKivOrder order = {}, bool ascending = true) {
    Cursor cursor;
    owner->getIterator(cursor, tag, key, &order, ascending);
    return ValuesOf(cursor);
}

KivObjectID RelativeID(const CKivPersist* owner, KivTag tag) {
    TKivSwizzler<CKivPersist> relative;
    owner->getRelative(relative, tag);
    return relative ? relative->getID() : 0;
}

TEST(SetMember, FollowsTheReferencesThatNameItAsTheirInverse) {
    const ScratchDatabase db;
    const KivObjectID first = db.add<Box>()->getID();
    const KivObjectID second = db.add<Box>()->getID();
    const TKivSwizzler<Item> moved = db.add<Item>(2);
    moved->addUse(db);
    for (const auto& item : {moved, db.add<Item>(1), db.add<Item>(3)}) {
        EXPECT_TRUE(item->adopt(kBoxTag, db.find<Box>(first)));
    }
    moved->adopt(kBoxTag, db.find<Box>(second));
    const KivObjectID movedID = moved->getID();
    db.commitAndReopen();

    // The second round starts from what revert left behind, so it fails if the first round's move
    // survived on either side.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Relatives(db.find<Box>(first)), (Values{1, 3}));
        EXPECT_EQ(db.find<Box>(first)->getRelativeCount(kItemsTag), 2);
        EXPECT_EQ(RelativeID(db.find<Box>(second), kItemsTag), movedID);
        // A move back that is reverted leaves both sides as they were.
        db.find<Item>(movedID)->adopt(kBoxTag, db.find<Box>(first));
        EXPECT_EQ(db.find<Box>(first)->getRelativeCount(kItemsTag), 3);
        EXPECT_EQ(db.find<Box>(second)->getRelativeCount(kItemsTag), 0);
        db->revert();
    }
}

TEST(SetMember, AnObjectRemovedFromItsDatabaseLeavesTheSetsItJoinedThroughItsReferences) {
    const ScratchDatabase db;
    const KivObjectID boxID = db.add<Box>()->getID();
    std::vector<KivObjectID> items;
    for (const int32_t value : {1, 2, 3, 4}) {
        const TKivSwizzler<Item> item = db.add<Item>(value);
        item->adopt(kBoxTag, db.find<Box>(boxID));
        items.push_back(item->getID());
    }
    db->removeObject(db.find<Item>(items[1]));
    EXPECT_EQ(Relatives(db.find<Box>(boxID)), (Values{1, 3, 4}));

    // Also when neither is in memory before.
    db.commitAndReopen();
    db->removeObject(db.find<Item>(items[2]));
    db.commitAndReopen();
    EXPECT_EQ(Relatives(db.find<Box>(boxID)), (Values{1, 4}));
    EXPECT_EQ(db.find<Box>(boxID)->getRelativeCount(kItemsTag), 2);
    EXPECT_EQ(db->getObjectCount(Item::kClassID), 2);
}

/// Names its box by the box's value rather than by a reference, and joins the box's items so.
class Label : public TKivPersistClass<Label, Item, 813> {
public:
    static constexpr KivTag kBoxValueTag = KivFourCharCode("bxvl");

    explicit Label(int32_t value = 0, int32_t boxValue = 0)
        : TKivPersistClass(value), fBoxValue(boxValue) {}

    // Joins one field to the record before Item adds its own. The field refers to a Box by the
    // Box's kValueTag, and its inverse tag ties it to the box's items, so a label with box value 7
    // belongs to the box whose value is 7.
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        auto boxValue = std::make_unique<CKivLongMember>(KivOffsetOf(&Label::fBoxValue),
                                                         kBoxValueTag, "Box Value");
        boxValue->setRelativeInfo(kValueTag, Box::kClassID, false);
        boxValue->fInverseTag = kItemsTag;
        return Item::CreateMetadata(CKivRecordMember::Join(record, std::move(boxValue)), classID);
    }

private:
    int32_t fBoxValue;
};

TEST(SetMember, AnObjectRemovedFromItsDatabaseLeavesTheSetsItJoinedThroughAnyInverseField) {
    Label::RegisterClass("Label");
    const ScratchDatabase db;
    const TKivSwizzler<Box> box = db.add<Box>();
    constexpr int32_t kBoxValue = 7;
    box->setValue(kValueTag, kKivLongType, &kBoxValue);
    const KivObjectID boxID = box->getID();
    std::vector<KivObjectID> labels;
    for (const int32_t value : {1, 2, 3}) {
        labels.push_back(db.add<Label>(value, kBoxValue)->getID());
    }
    EXPECT_EQ(Relatives(db.find<Box>(boxID)), (Values{1, 2, 3}));

    db->removeObject(db.find<Label>(labels[0]));
    EXPECT_EQ(Relatives(db.find<Box>(boxID)), (Values{2, 3}));
    db.commitAndReopen();
    db->removeObject(db.find<Label>(labels[2]));
    db.commitAndReopen();
    EXPECT_EQ(Relatives(db.find<Box>(boxID)), (Values{2}));
    EXPECT_EQ(db.find<Box>(boxID)->getRelativeCount(kItemsTag), 1);
}

// None of the three sets can serve value order as it stands: one is sorted by identity, one keeps
// insertion order, and one is sorted by value but has ID lists as leaves.
TEST(SetMember, SortsACopyForAnOrderThatTheSetDoesNotHave) {
    const struct {
        const char* name;
        KivTag sortTag;
        bool random;
        KivClassID leafClassID;
    } cases[] = {
        {"another order", kKivIdentityTag, false, 0},
        {"insertion order", kValueTag, true, 0},
        {"leaves without values", kValueTag, false, kKivIDListClassID},
    };
    const ScratchDatabase db;
    for (const auto& c : cases) {
        const TKivSwizzler<Box> box = db.add<Box>(c.sortTag, false, c.random, c.leafClassID);
        // The item with value 4 leaves the database but not the set. The sorted copy must pass
        // over it, so 1, 3, 5 and 9 come back.
        db->removeObject(Fill(db, box->items(), {5, 4, 3, 9, 1})[1]);
        // The sort field's type can then only be learnt from the members.
        box->items().setObjClassID(kKivPersistID);
        EXPECT_EQ(Relatives(box, kItemsTag, nullptr, {kValueTag}), (Values{1, 3, 5, 9})) << c.name;
        EXPECT_EQ(Relatives(box, kItemsTag, LongKey(kValueTag, 1, kKivGreater), {kValueTag}, false),
                  (Values{9, 5, 3}))
            << c.name;
    }
    EXPECT_EQ(db->getObjectCount(kKivQueryID), 0);
}

TEST(SetMember, OwnedMembersSurviveRekeyingAndGoWithTheirOwner) {
    const ScratchDatabase db;
    TKivSwizzler<Box> box = db.add<Box>();
    // Items 1 and 2 each get an extra use. When the owner goes, that use keeps item 1, but item 2
    // is deleted all the same, because it is in the owned set.
    Fill(db, box->items(), {1})[0]->addUse(db);
    Fill(db, box->owned(), {2, 3})[0]->addUse(db);
    db.commit();

    const int32_t id = 500;
    box->setID(400);
    box->setValue(kKivIdentityTag, kKivLongType, &id);
    box->setValue(kValueTag, kKivLongType, &id);
    EXPECT_FALSE(box->items().isLocked());
    db.commitAndReopen();
    box = db.find<Box>(id);
    EXPECT_EQ(Relatives(box, kOwnedTag), (Values{2, 3}));

    db->removeObject(box);
    db.commitAndReopen();
    Cursor left;
    db->getIterator(left, Item::kClassID);
    EXPECT_EQ(ValuesOf(left), Values{1});
}

TEST(PseudoSetMember, FindsTheItemsThatReferToItsOwnerWhicheverSideAdopts) {
    const ScratchDatabase db;
    TKivSwizzler<Shelf> upper = db.add<Shelf>();
    TKivSwizzler<Shelf> lower = db.add<Shelf>();
    db.add<Item>(100);
    const TKivSwizzler<Item> items[] = {db.add<Item>(3), db.add<Item>(1), db.add<Item>(2),
                                        db.add<Item>(4)};
    // All four items go to the upper shelf first. Then 2 is moved by the lower shelf's adopt and 4
    // by its own, which leaves 3 and 1 above, 2 and 4 below.
    for (const auto& item : items) EXPECT_TRUE(upper->adopt(kItemsTag, item));
    EXPECT_TRUE(lower->adopt(kItemsTag, items[2]));
    EXPECT_TRUE(items[3]->adopt(kShelfTag, lower));
    db.commit();
    // Both orphan calls come after the commit, so the revert brings 3 and 4 back to their shelves.
    EXPECT_TRUE(upper->orphan(kItemsTag, items[0]));
    EXPECT_EQ(Relatives(upper), Values{1});
    items[3]->orphan(kShelfTag, lower);
    EXPECT_EQ(Relatives(lower), Values{2});
    db->revert();

    for (int round = 0; round < 2; ++round, db.reopen()) {
        // After a reopening the old handles serve only to give their IDs; the shelves themselves
        // are fetched again.
        upper = db.find<Shelf>(upper->getID());
        lower = db.find<Shelf>(lower->getID());
        EXPECT_EQ(Relatives(upper), (Values{3, 1}));
        // Without an order the items come as they were added, 3 before 1; with kValueTag they come
        // sorted.
        EXPECT_EQ(Relatives(upper, kItemsTag, nullptr, {kValueTag}), (Values{1, 3}));
        EXPECT_EQ(Relatives(lower, kItemsTag, LongKey(kValueTag, 2, kKivGreater)), Values{4});
        EXPECT_EQ(lower->getRelativeCount(kItemsTag), 2);
        EXPECT_EQ(RelativeID(lower, kItemsTag), items[2]->getID());
    }
}

TEST(PseudoSetMember, RemovingTheOwnerTakesItsRelativesAndNoOthers) {
    const ScratchDatabase db;
    const TKivSwizzler<Shelf> shelf = new Shelf;
    EXPECT_EQ(shelf->getRelativeCount(kItemsTag), 0);
    db->addObject(shelf);
    // Item 1 belongs to no shelf, so it is the one that must outlive the removal.
    db.add<Item>(1);
    for (const int32_t value : {2, 3}) shelf->adopt(kItemsTag, db.add<Item>(value));
    EXPECT_EQ(Relatives(shelf, kUnrelatedTag), Values{});

    db->removeObject(shelf);
    db.commitAndReopen();
    Cursor left;
    db->getIterator(left, Item::kClassID);
    EXPECT_EQ(ValuesOf(left), Values{1});
}

}  // namespace
