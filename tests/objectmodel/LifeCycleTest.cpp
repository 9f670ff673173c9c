/*
 * Checks what becomes of persistent objects, in memory and in the database file, as they are
 * changed, removed, reverted, committed, converted and purged. The tests work on the fixture's
 * database, and many reopen it so that the checks after that see what was stored. A name such as
 * "99#20" gives a part's weight and then its object ID. The last tests limit the memory budget,
 * which holds only if clean, idle objects that nobody else holds can be dropped.
 */
#include <malloc.h>

#include "kiv/keys/ComplexKey.h"
#include "kiv/keys/TextKey.h"
#include "kiv/objectmodel/PersistGate.h"
#include "tests/objectmodel/Store.h"
#include "tests/support/ExpectFailure.h"

namespace {

using LifeCycle = Store;
using Budget = CKivRecyclable;

/// Bytes taken from the heap and not given back, whether charged to the budget or not.
size_t HeapInUse() {
    return mallinfo2().uordblks;
}

TEST_F(LifeCycle, ARecordMovesWhenItsKeyChangesItsLength) {
    for (int32_t weight = 1; weight <= 3; ++weight) AddPart(db, weight);
    reopen();
    const Names all{"1#1", "2#2", "3#3"};

    const TKivSwizzler<CKivKey> key(new TKivKey<PKivStringPtrType>(kNoteTag, "steel"));
    // The key makes the record longer, so it has to move. The names of all three parts then show
    // that its neighbours were not overwritten.
    FindPart(db, 2)->setValue(kFilterTag, kKivKeyType, &key);
    reopen();
    EXPECT_EQ(PartsByWeight(db), all);
    EXPECT_STREQ(FindPart(db, 2)->fFilter.as<TKivKey<PKivStringPtrType>>()->getText(), "steel");

    // Removing frees what was reserved, not what the record would take now.
    {
        const auto first = FindPart(db, 1);
        // Part 1 gets the longer key and is removed before that is written, so its length in
        // memory no longer matches its place in the file.
        first->setValue(kFilterTag, kKivKeyType, &key);
        db->removeObject(first);
    }
    db->commit();
    for (int32_t weight = 4; weight <= 12; ++weight) AddPart(db, weight);
    reopen();
    // Twelve parts less the removed one make 11. Part 3 is read again in case a new record was
    // laid over it.
    EXPECT_EQ(PartsByWeight(db).size(), 11U);
    EXPECT_EQ(FindPart(db, 3)->fWeight, 3);
}

TEST_F(LifeCycle, AKeyNestedDeeperThanARecordHoldsIsRefusedWhenSet) {
    AddPart(db, 1);
    const auto nested = [](int records) {
        TKivSwizzler<CKivKey> key(new TKivKey<PKivStringPtrType>(kNoteTag, "steel"));
        // The text key counts as the first record and each turn wraps one more around it, so
        // nested(10) makes nine and-keys.
        while (--records > 0) {
            const TKivSwizzler<CKivAndKey> outer = new CKivAndKey;
            // The old key becomes a term of outer before key is overwritten, so something still
            // holds it.
            outer->addTerm(key);
            key = outer.get();
        }
        return key;
    };
    const TKivSwizzler<CKivKey> deepest = nested(10);
    FindPart(db, 1)->setValue(kFilterTag, kKivKeyType, &deepest);
    reopen();
    const TKivSwizzler<CKivKey> tooDeep = nested(11);
    EXPECT_KIV_FAILURE(FindPart(db, 1)->setValue(kFilterTag, kKivKeyType, &tooDeep), "OS Error!");
    reopen();
    EXPECT_EQ(FindPart(db, 1)->fFilter->getNestingDepth(), 10);
}

TEST_F(LifeCycle, RemovingTwiceFreesNothingMore) {
    AddPart(db, 1);
    const auto part = AddPart(db, 2);
    db->commit();
    db->removeObject(part);
    EXPECT_EQ(part->getDirtyKind(), kKivRemoved);
    part->remove(db);
    db->commit();
    EXPECT_GE(AddPart(db, 3)->getMark(), 256U);
    reopen();
    // The new part has ID 3: the ID of the removed part is not handed out again.
    EXPECT_EQ(PartsByWeight(db), (Names{"1#1", "3#3"}));
}

TEST_F(LifeCycle, RevertRereadsOnlyWhatWasWritten) {
    const auto changed = AddPart(db, 1);
    const auto removed = AddPart(db, 2);
    const auto readded = AddPart(db, 3);
    db->commit();

    SetWeight(changed, 10);
    db->removeObject(readded);
    const auto added = AddPart(db, 4);
    db->addObject(readded);
    db->removeObject(removed);
    db->revert();

    EXPECT_EQ(changed->fWeight, 1);
    EXPECT_EQ(readded->fWeight, 3);
    // These three objects are cut off from the database, yet the stored records of IDs 2 and 3 are
    // untouched, and the walk below finds them.
    for (const Part* part : {removed, readded, added}) EXPECT_FALSE(part->isPermanent());
    for (const Part* part : {changed, removed, readded, added}) EXPECT_FALSE(part->isDirty());
    EXPECT_EQ(PartsByWeight(db), (Names{"1#1", "2#2", "3#3"}));
}

TEST_F(LifeCycle, AnObjectRevertedWithoutADatabaseUsesItsOwn) {
    const auto part = AddPart(db, 1);
    db->commit();
    // A second handle on the same object, which shows that the revert restores the object in
    // place.
    const auto other = part;
    SetWeight(part, 10);
    EXPECT_TRUE(part->revert(nullptr));
    EXPECT_EQ(other->fWeight, 1);
    EXPECT_FALSE(part->isDirty());
}

TEST_F(LifeCycle, CommitSkipsABusyObjectAndWritesACleanOneOnlyByForce) {
    const auto part = AddPart(db, 1);
    db->commit();
    const auto storedColour = [&] {
        db->flush(false);
        return ReadFile(path)[part->getMark() + 10];
    };
    // Setting the field directly does not mark the object dirty, so a commit without force has
    // nothing to write.
    part->fColour = 5;
    EXPECT_FALSE(part->commit(db->getStream(), false, false, false));
    {
        // While pinned the object is busy, and even a forced commit leaves the stored byte at 0.
        const CKivPin pin(part);
        part->commit(db->getStream(), true, false, false);
    }
    EXPECT_EQ(storedColour(), 0);
    // The result does not tell whether anything was written: it is false here although the 5
    // reaches the file.
    EXPECT_FALSE(part->commit(db->getStream(), true, false, false));
    EXPECT_EQ(storedColour(), 5);
}

TEST_F(LifeCycle, CompactionMovesLoadedRecordsAndLaterChangesAreKept) {
    for (int32_t weight = 1; weight <= 20; ++weight) AddPart(db, weight);
    db->commit();
    for (KivObjectID id = 1; id < 20; ++id) db->removeObject(FindPart(db, id));
    const auto last = FindPart(db, 20);
    const KivMark before = last->getMark();
    db->commit(kKivCommitAll);
    // The loaded object's mark follows its record to the new place. With the old mark, the change
    // below would be written where the record no longer is.
    EXPECT_LT(last->getMark(), before);

    SetWeight(last, 99);
    reopen();
    EXPECT_EQ(PartsByWeight(db), Names{"99#20"});
}

TEST_F(LifeCycle, ConvertMovesARecordOnlyAcrossAGranuleButAlwaysRewritesIt) {
    CKivFormat versioned(0, kKivCurrentFormat, true), plain(0, kKivCurrentFormat, false);
    const TKivSwizzler<Owner> owner(new Owner);
    db->addObject(owner);
    db->commit();
    const KivMark mark = owner->getMark();
    ASSERT_EQ(owner->getFileLength(&versioned), 10);
    ASSERT_EQ(owner->getFileLength(&plain), 6);

    // The answer is the new mark, or 0 if the record stays where it is. It is marked dirty even
    // then, so that it is written again.
    EXPECT_EQ(owner->convert(&versioned, &versioned), 0U);
    EXPECT_TRUE(owner->isDirty());
    EXPECT_EQ(owner->getMark(), mark);

    // Going from 10 bytes to 6 crosses a granule, so this time the record gets another place.
    const KivMark moved = owner->convert(&versioned, &plain);
    EXPECT_NE(moved, 0U);
    EXPECT_EQ(moved, owner->getMark());
    // An object that was never stored has no record to move.
    EXPECT_EQ(Owner().convert(&versioned, &plain), 0U);
}

TEST_F(LifeCycle, PurgeKeepsWhatIsDirtyBusyOrHeld) {
    const struct {
        const char* name;
        uint16_t flag;
        int32_t budget;
        bool held, dropped;
    } cases[] = {
        {"idle", 0, 1, false, true},
        {"dirty", kKivChanged, 1, false, false},
        {"busy", kKivBusyFlag, 1, false, false},
        {"held", 0, 1, true, false},
        {"enough freed", 0, 0, false, false},
    };
    // Taken by value, because purge counts down the budget in it.
    for (auto c : cases) {
        TKivSwizzler<Owner> holder(new Owner);
        const TKivSwizzler<Owner> other(c.held ? holder.get() : nullptr);
        holder->setFlag(c.flag, true);
        // With the goal one below the present use there is something to free in each round, so a
        // refusal comes from the flag, the second handle or the budget of 0.
        Budget::SetRecycleGoal(Budget::FCacheUsed - 1);
        EXPECT_EQ(holder->purge(holder, &c.budget), c.dropped) << c.name;
        EXPECT_EQ(!holder, c.dropped) << c.name;
        EXPECT_TRUE(!c.dropped || c.budget == 0) << c.name;
    }
}

TEST_F(LifeCycle, APinnedObjectKeepsItsPartsThroughAPurge) {
    const TKivSwizzler<Owner> owner(new Owner);
    TKivSwizzler<Part> part = AddPart(db, 1);
    part->adopt(kOwnerTag, owner);
    // Without this commit the part would be dirty, and the purge would be refused for that reason
    // and not because of the pin.
    db->commit();
    ASSERT_EQ(part->fOwner.getLoaded(), owner.get());

    int32_t budget = 1;
    const CKivPin pin(part);
    EXPECT_FALSE(part->purge(part, &budget));
    EXPECT_EQ(part->fOwner.getLoaded(), owner.get());
}

TEST_F(LifeCycle, ADatabaseFarLargerThanTheBudgetIsReadWithinIt) {
    constexpr int32_t kBudget = 160 * 1024;
    constexpr int32_t kCount = 2000;
    const std::string note(1000, 'n');
    for (int32_t weight = 0; weight < kCount; ++weight) {
        AddPart(db, weight)->fNote.setText(note.c_str());
        // A purge keeps dirty objects, so commits along the way let earlier parts be dropped.
        if (weight % 200 == 0) db->commit();
    }
    reopen();
    Budget::SetCacheSize(kBudget, kBudget / 4);

    int64_t peak = 0;
    const auto readAll = [&] {
        for (KivObjectID id = 1; id <= kCount; ++id) {
            const auto part = FindPart(db, id);
            // IDs start at 1 and weights at 0.
            ASSERT_EQ(part->fWeight, id - 1);
            ASSERT_EQ(part->fNote.getText(), note);
            peak = std::max(peak, Budget::FCacheUsed);
        }
    };
    // The first pass gives the heap time to settle, so that growth in the second is not mere
    // warming up.
    readAll();
    // The second pass reads two megabytes again, and must not keep any of it.
    const size_t settled = HeapInUse();
    readAll();
    EXPECT_LE(peak, kBudget);
    EXPECT_LT(HeapInUse(), settled + kBudget);
}

TEST_F(LifeCycle, AnExhaustedBudgetFailsAndLeavesTheEngineUsable) {
    AddPart(db, 1);
    db->commit();
    Budget::SetCacheSize(100 * 1024, 10 * 1024);
    EXPECT_KIV_FAILURE(for (int32_t n = 0; n < 10000; ++n) AddPart(db, n), "Out of memory!");

    // Reverting lets go of the parts that used up the budget. Their IDs become free again, as the
    // next part gets 2.
    db->revert();
    AddPart(db, 2);
    reopen();
    EXPECT_EQ(PartsByWeight(db), (Names{"1#1", "2#2"}));
}

}  // namespace
