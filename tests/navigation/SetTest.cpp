/*
 * Puts EKivSet and its cursors through adding, deleting, reordering, copying and reopening,
 * largely by way of the sets inside Box objects. Fill puts new items into a set, ValuesOf reads it
 * back, with -1 for a member that no longer exists or lacks the field asked for, and Uses shows
 * how firmly the items are held. An item has one use for each entry in a set whose owner is in the
 * database. It is deleted when its last use ends, so the expected lists of uses can get shorter as
 * well as smaller.
 */
#include <algorithm>
#include <random>

#include "kiv/indextrees/IndexID.h"
#include "tests/navigation/Fixtures.h"
#include "tests/support/ExpectFailure.h"

namespace {

using Cursor = TKivSwizzler<CKivIterator>;

/// The use counts of all items in the database, in the order in which they were added.
Values Uses(const ScratchDatabase& db) {
    Cursor cursor;
    db->getIterator(cursor, Item::kClassID);
    return ValuesOf(cursor, KivFourCharCode("uses"));
}

TEST(Set, EachFlavourKeepsItsMembersThroughCommitRevertAndReopening) {
    const struct {
        const char* name;
        KivTag sortTag;
        bool duplicates;
        bool random;
        // In the case sorted by ID the members come as 5, 3, 9, 1, because IDs rise in the order
        // of adding.
        Values members;
    } cases[] = {
        {"by value", kValueTag, false, false, {1, 3, 5, 9}},
        {"by ID", kKivNullTag, false, false, {5, 3, 9, 1}},
        {"duplicates", kValueTag, true, false, {1, 3, 3, 5, 9}},
        {"insertion order", kValueTag, false, true, {5, 3, 9, 1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDatabase db;
        TKivSwizzler<Box> box = db.add<Box>(c.sortTag, c.duplicates, c.random);
        const KivObjectID id = box->getID();
        const KivObjectID three = Fill(db, box->items(), {5, 3, 9, 1})[1]->getID();
        // The item with value 3 is offered a second time. A sorted set without duplicates refuses
        // it, while the other kinds hold it twice, which gives it two uses below.
        const bool takesTwice = c.duplicates || c.random;
        EXPECT_EQ(box->items().addToSetByID(three), takesTwice);
        db.commit();

        // These changes are not committed. Revert must undo them in the set and in the database
        // alike, or Uses would list 40 more items.
        Fill(db, box->items(), Sequence(40));
        EXPECT_TRUE(box->items().deleteFromSetByID(three));
        db->revert();
        for (int round = 0; round < 2; ++round, db.reopen()) {
            box = db.find<Box>(id);
            const EKivSet& set = box->items();
            EXPECT_EQ(ValuesOf(set), c.members);
            EXPECT_EQ(set.getCount(), c.members.size());
            EXPECT_EQ(Uses(db), (Values{1, takesTwice ? 2 : 1, 1, 1}));
            // The key is on the value even where the set is sorted by ID or not at all, so finding
            // a match must not depend on the set's own order.
            EXPECT_EQ(ValuesOf(set, LongKey(kValueTag, 5), false), Values{5});
            EXPECT_TRUE(set.hasMatchingEntry(LongKey(kKivIdentityTag, three)));
            EXPECT_TRUE(set.hasMatchingEntry(LongKey(kValueTag, 9)));
            EXPECT_FALSE(set.hasMatchingEntry(LongKey(kValueTag, 4)));
            Cursor none;
            set.getIterator(none, LongKey(kValueTag, 10));
            EXPECT_EQ(none->getCount(), 0);
        }
    }
}

TEST(Set, ALargeSetStaysRightUnderASmallBudget) {
    const ScratchDatabase db;
    const KivObjectID id = db.add<Box>()->getID();
    const ScopedBudget budget(160 * 1024);
    Values values = Sequence(1200);
    // The fixed seed gives the same shuffle on each run with a given library. The items then
    // arrive in 24 batches of 50, each committed before the next, and the box is looked up afresh
    // for each.
    std::shuffle(values.begin(), values.end(), std::mt19937(1));
    for (auto batch = values.begin(); batch != values.end(); batch += 50) {
        Fill(db, db.find<Box>(id)->items(), Values(batch, batch + 50));
        db.commit();
    }
    db.reopen();
    EXPECT_EQ(ValuesOf(db.find<Box>(id)->items()), Sequence(1200));
}

TEST(Set, UsesFollowTheSetIntoAndOutOfTheDatabase) {
    const ScratchDatabase db;
    const TKivSwizzler<Box> first = new Box;
    const auto items = Fill(db, first->items(), {1, 2, 3});
    EXPECT_EQ(Uses(db), (Values{0, 0, 0}));
    db->addObject(first);
    EXPECT_EQ(Uses(db), (Values{1, 1, 1}));

    const TKivSwizzler<Box> second = db.add<Box>();
    EXPECT_TRUE(second->items().addToSet(items[0]));
    // Adding a new item to a stored set also puts it into the database, where it shows up as the
    // fourth.
    EXPECT_TRUE(second->items().addToSet(TKivSwizzler<Item>(new Item(4))));
    EXPECT_EQ(Uses(db), (Values{2, 1, 1, 1}));

    // The first set held the only use of 2, so that item is deleted and the list falls to three
    // entries. Removing the first box then ends the only use of 3 and leaves 1 with the second
    // box's use.
    EXPECT_TRUE(first->items().deleteFromSet(items[1]));
    EXPECT_EQ(Uses(db), (Values{2, 1, 1}));
    db->removeObject(first);
    EXPECT_EQ(Uses(db), (Values{1, 1}));
    EXPECT_EQ(ValuesOf(first->items()), (Values{1, -1}));
    second->items().removeSet();
    EXPECT_EQ(Uses(db), Values{});
}

TEST(Set, StrangersAreNeitherTakenForMembersNorDeleted) {
    const ScratchDatabase db;
    const ScratchDatabase other;
    const TKivSwizzler<Item> unstored = new Item(1);
    for (const bool random : {false, true}) {
        const TKivSwizzler<Box> box = db.add<Box>(kKivNullTag, false, random);
        const auto items = Fill(db, box->items(), {1});
        const TKivSwizzler<Item> namesake = new Item(1);
        // The namesake has a member's ID but lives in the other database. Comparing IDs alone
        // would take it for that member.
        namesake->setID(items[0]->getID());
        other->addObject(namesake);

        EXPECT_FALSE(box->items().deleteFromSet(unstored));
        EXPECT_FALSE(box->items().deleteFromSet(namesake));
        EXPECT_FALSE(box->items().addToSet(namesake));
        EXPECT_FALSE(box->items().addToSetByID(9999));
        EXPECT_FALSE(box->items().canAdmit(namesake));

        // A cursor has no answer to give, and so fails.
        TKivSwizzler<CKivIterator> cursor;
        box->items().getIterator(cursor);
        EXPECT_KIV_FAILURE(cursor->addObject(namesake), "OS Error!");
        if (random) {
            EXPECT_KIV_FAILURE(cursor->addHere(namesake, true), "OS Error!");
        }
        EXPECT_EQ(box->items().getCount(), 1U);
    }
    // Here the owner is unstored as well, so there is no database for the item to go into.
    EXPECT_FALSE(TKivSwizzler<Box>(new Box)->items().addToSet(unstored));
}

TEST(Set, MembersOfAnotherDatabaseAreFoundThereAfterReopening) {
    const ScratchDatabase other;
    const ScratchDatabase db;
    const KivObjectID id = db.add<Box>()->getID();
    Fill(other, db.find<Box>(id)->items(), {2, 1});
    other.commitAndReopen();
    db.commitAndReopen();

    const TKivSwizzler<Box> box = db.find<Box>(id);
    EXPECT_EQ(box->items().getTargetDatabase(), other.get());
    EXPECT_EQ(ValuesOf(box->items()), (Values{1, 2}));
    Cursor cursor;
    box->items().getIterator(cursor);
    EXPECT_EQ(cursor->removeAll(), 2);
    Fill(db, box->items(), {7});
    cursor->reset();
    EXPECT_EQ(ValuesOf(cursor), Values{7});
}

TEST(Set, AMemberWithoutTheSortFieldEntersAsZeroOrEmpty) {
    const ScratchDatabase db;
    const TKivSwizzler<Person> first = db.addPerson(-5, "a");
    const TKivSwizzler<Person> last = db.addPerson(5, "b");
    const TKivSwizzler<Item> ageless = db.add<Item>();
    for (const KivTag tag : {kAgeTag, kNameTag}) {
        const TKivSwizzler<CKivSet> object = new CKivSet(Person::kClassID, 0, tag);
        EKivSet& set = object->getSet();
        set.setObjClassID(kKivPersistID);
        for (CKivPersist* member : std::initializer_list<CKivPersist*>{last, first, ageless}) {
            EXPECT_TRUE(set.addToSet(member));
        }
        Cursor cursor;
        object->getIterator(cursor, pKivSetType);
        // A missing age counts as 0, between -5 and 5, and a missing name as empty, before "a".
        // The -1 is only how ValuesOf shows the item that has no age.
        EXPECT_EQ(ValuesOf(cursor, kAgeTag),
                  tag == kAgeTag ? (Values{-5, -1, 5}) : (Values{-1, -5, 5}));
        EXPECT_TRUE(set.deleteFromSet(ageless));
        EXPECT_EQ(set.getCount(), 2U);
    }
}

TEST(Set, ChangingTheOrderFilesTheMembersAnew) {
    const ScratchDatabase db;
    const TKivSwizzler<Box> box = db.add<Box>(kKivNullTag, false, true);
    Values values = Sequence(70);
    std::reverse(values.begin(), values.end());
    Fill(db, box->items(), values);
    db.commit();

    // The sort tag alone moves nothing while the set is random: the members stay in reverse. Only
    // setRandom(false) sorts them, and it must keep each item's single use.
    box->items().setSortTag(kValueTag);
    EXPECT_EQ(ValuesOf(box->items()), values);
    box->items().setRandom(false);
    db.commitAndReopen();
    EXPECT_EQ(ValuesOf(db.find<Box>(box->getID())->items()), Sequence(70));
    EXPECT_EQ(Uses(db), Values(70, 1));
}

TEST(Set, UpdateReplacesTheMembersAndMovesTheirUses) {
    const ScratchDatabase db;
    const TKivSwizzler<Box> source = db.add<Box>(kKivNullTag, false, true);
    const TKivSwizzler<Box> copy = db.add<Box>();
    const auto items = Fill(db, source->items(), {3, 1, 2});
    copy->items().addToSet(items[0]);
    Fill(db, copy->items(), {9});
    db.commit();

    EKivSet* from = &source->items();
    EXPECT_FALSE(copy->setValue(kItemsTag, kKivLongType, &from));
    int32_t number = 0;
    EXPECT_FALSE(copy->getValue(kItemsTag, kKivLongType, &number));
    EXPECT_TRUE(copy->setValue(kItemsTag, kKivSetType, &from));
    copy->items().update(&copy->items());
    EXPECT_TRUE(copy->items().isRandom());
    // Item 9 lost its only use and is gone; 3, 1 and 2 are now in both sets.
    EXPECT_EQ(Uses(db), (Values{2, 2, 2}));

    // A tree that was never stored changes hands.
    const TKivSwizzler<Box> draft = new Box;
    Fill(db, draft->items(), {8, 7});
    // The source gives up 3, 1 and 2, which keep the copy's use, and takes 7 and 8 together with
    // the draft's sorting. That makes five items with one use each.
    source->items().update(&draft->items());
    EXPECT_EQ(draft->items().getCount(), 0U);
    db.commitAndReopen();
    EXPECT_EQ(ValuesOf(db.find<Box>(copy->getID())->items()), (Values{3, 1, 2}));
    EXPECT_EQ(ValuesOf(db.find<Box>(source->getID())->items()), (Values{7, 8}));
    EXPECT_EQ(Uses(db), Values(5, 1));
}

TEST(Set, TheSetOfARevertedNewOwnerIsEmptyAndUsable) {
    const ScratchDatabase db;
    const TKivSwizzler<Box> box = db.add<Box>();
    Fill(db, box->items(), {1, 2});
    // The revert takes the new box and its items out of the database, but the box is still held
    // here, so it can be added again with an empty set.
    db->revert();
    EXPECT_EQ(box->items().getCount(), 0U);

    db->addObject(box);
    Fill(db, box->items(), {3});
    db.commitAndReopen();
    EXPECT_EQ(ValuesOf(db.find<Box>(box->getID())->items()), Values{3});
}

TEST(Set, PrimaryLeavesStoreTheirMembersThemselves) {
    const ScratchDatabase db;
    const TKivSwizzler<Box> box = db.add<Box>(kKivIdentityTag, false, false, kKivIDIndexClassID);
    for (const int32_t value : Sequence(40)) {
        EXPECT_TRUE(box->items().addToSet(TKivSwizzler<Item>(new Item(value))));
    }
    db.commitAndReopen();
    EXPECT_EQ(db->getObjectCount(Item::kClassID), 0);
    Cursor cursor;
    db.find<Box>(box->getID())->items().getIterator(cursor, LongKey(kValueTag, 2, kKivGreater));
    // Sequence(40) runs from 0 to 39, so 37 values exceed 2, and 0, 1 and 2 remain.
    EXPECT_EQ(cursor->removeAll(), 37);
    db.commitAndReopen();
    EXPECT_EQ(ValuesOf(db.find<Box>(box->getID())->items()), Sequence(3));
}

TEST(SetCursor, InsertsInPlaceOnlyWhereTheSetHasNoOrderOfItsOwn) {
    for (const bool random : {true, false}) {
        const ScratchDatabase db;
        const KivObjectID id = db.add<Box>(kValueTag, false, random)->getID();
        Cursor cursor;
        db.find<Box>(id)->items().getIterator(cursor);
        EXPECT_EQ(cursor->getState(), kKivNoTree);
        cursor->addObject(db.add<Item>(5));
        db.commit();

        // With the cursor on 5, true puts 9 before it and false puts 1 after it. A sorted set
        // ignores both calls: 9 and 1 stay in the database with no uses.
        cursor->addHere(db.add<Item>(9), true);
        cursor->addHere(db.add<Item>(1), false);
        db.commitAndReopen();
        EXPECT_EQ(ValuesOf(db.find<Box>(id)->items()), random ? (Values{9, 5, 1}) : Values{5});
        EXPECT_EQ(db.find<Box>(id)->items().getCount(), random ? 3U : 1U);
        EXPECT_EQ(Uses(db), random ? (Values{1, 1, 1}) : (Values{1, 0, 0}));
    }
}

TEST(SetCursor, AfterRunningOffRemovesNothingAndLeapsBackIn) {
    const ScratchDatabase db;
    const TKivSwizzler<Box> box = db.add<Box>();
    Fill(db, box->items(), {1, 2, 3});
    Cursor cursor;
    box->items().getIterator(cursor);
    EXPECT_EQ(ValuesOf(cursor), (Values{1, 2, 3}));

    EXPECT_EQ(cursor->removeCurrent(), 0);
    EXPECT_EQ(box->items().getCount(), 3U);
    EXPECT_FALSE(cursor->leap(1));
    // The step back counts from 3, the last member, and not from a place beyond it, so reading
    // resumes at 2.
    EXPECT_TRUE(cursor->leap(-1));
    EXPECT_EQ(ValuesOf(cursor), (Values{2, 3}));
}

TEST(SetCursor, PassesAndRemovesAMemberThatHasGone) {
    const ScratchDatabase db;
    const TKivSwizzler<Box> box = db.add<Box>();
    const auto items = Fill(db, box->items(), {1, 2, 3});
    // Removing an item from the database does not take it out of this set. Its entry stays filed
    // under the value 2, where the key below can still find and remove it.
    db->removeObject(items[1]);
    EXPECT_EQ(ValuesOf(box->items()), (Values{1, -1, 3}));

    Cursor cursor;
    box->items().getIterator(cursor, LongKey(kValueTag, 2));
    EXPECT_EQ(cursor->removeAll(), 1);
    EXPECT_EQ(ValuesOf(box->items()), (Values{1, 3}));

    // The first member that still exists stands for the set.
    db->removeObject(items[0]);
    TKivSwizzler<CKivPersist> first;
    box->getRelative(first, kItemsTag);
    EXPECT_EQ(first.get(), items[2].get());
}

TEST(SetCursor, EndsWhenItsSetIsEmptiedOrDestroyed) {
    const ScratchDatabase db;
    const TKivSwizzler<Box> box = db.add<Box>();
    Fill(db, box->items(), Sequence(70));
    Cursor cursor;
    box->items().getIterator(cursor);
    box->items().removeSet();
    EXPECT_EQ(cursor->getState(), kKivNoTree);
    {
        // The cursor is declared outside this scope and so outlives the set. Once the set is
        // destroyed it must report no members and not reach for the lost tree.
        EKivSet ownerless;
        Fill(db, ownerless, {1, 2});
        ownerless.getIterator(cursor);
        EXPECT_TRUE(cursor->more());
    }
    cursor->reset();
    EXPECT_FALSE(cursor->more());
    EXPECT_EQ(cursor->getCount(), 0);
}

}  // namespace
