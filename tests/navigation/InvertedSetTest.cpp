/*
 * Checks sets whose index holds several entries for one member, one for each digit filed.
 * DigitLeaf packs digit and ID into one number, and its methods all rest on that packing: the key
 * manager builds search keys from it, insertion stores it, and reading takes it apart again. Walks
 * through a Box's set yield entries, while its count yields members. A leaf class is registered
 * before a set uses it.
 */
#include "kiv/database/InvertVerb.h"
#include "kiv/indextrees/ArrayNode.h"
#include "kiv/indextrees/Entry.h"
#include "kiv/indextrees/IndexID.h"
#include "kiv/indextrees/KeyManager.h"
#include "tests/navigation/Fixtures.h"

namespace {

constexpr auto kDigitLeafID = static_cast<KivClassID>(0x815A0181);
constexpr KivTag kFilingTag = KivFourCharCode("file");

/// Files an object under each digit that it reports. To be short, an entry packs the digit and the
/// object's ID into its one number.
class DigitLeaf
    : public TKivPersistClass<DigitLeaf, TKivArrayNode<EKivEntryIndirect>, kDigitLeafID> {
public:
    // Digit 3 and ID 12 give 3012, so entries sort by digit first and then by ID. An ID of 1000 or
    // more would spill into the digit.
    static int32_t Filing(const void* digit, const CKivPersist* object) {
        return *static_cast<const int32_t*>(digit) * kIDLimit + object->getID();
    }

    static void KeyManager(void* out, uint32_t request, const void* object, const void* digit,
                           const void* /*type*/) {
        // Other requests leave `out` as it was. The key made for this one matches a single entry,
        // that of the given object under the given digit.
        if (request != kKivKeyManagerObjectKey) return;
        *static_cast<TKivSwizzler<CKivKey>*>(out) =
            LongKey(kFilingTag, Filing(digit, static_cast<const CKivPersist*>(object)));
    }

    void insertInvertedObject(CKivDoInvertVerb& verb, int32_t index, CKivPersist* object,
                              const void* digit, KivBaseType /*type*/) override {
        const EKivEntryIndirect entry(Filing(digit, object));
        insertEntry(verb, index, &entry, nullptr);
    }

    void updateEntry(int32_t index, const EKivEntry* entry) override {
        entryAt(index) = *static_cast<const EKivEntryIndirect*>(entry);
    }

    bool getEntryValue(int32_t index, KivTag tag, KivBaseType, void* value) const override {
        // The filing tag gets the whole number, which is what the keys from KeyManager compare
        // with. Any other tag gets the object's ID, 12 from 3012.
        const int32_t filing = entryAt(index).getID();
        *static_cast<int32_t*>(value) = tag == kFilingTag ? filing : filing % kIDLimit;
        return true;
    }

    void getObject(TKivSwizzler<CKivPersistBase>& out, int32_t index) const override {
        FindByID(out, getDatabase(), Item::kClassID, entryAt(index).getID() % kIDLimit);
    }

private:
    static constexpr int32_t kIDLimit = 1000;
};

constexpr auto kEvenDigitLeafID = static_cast<KivClassID>(0x815A0182);

/// Files an object under its even digits only. The first member makes the tree, so a member of odd
/// digits alone leaves it with an empty root.
class EvenDigitLeaf : public TKivPersistClass<EvenDigitLeaf, DigitLeaf, kEvenDigitLeafID> {
public:
    void insertInvertedObject(CKivDoInvertVerb& verb, int32_t index, CKivPersist* object,
                              const void* digit, KivBaseType type) override {
        if (*static_cast<const int32_t*>(digit) % 2 == 0) {
            DigitLeaf::insertInvertedObject(verb, index, object, digit, type);
        }
    }
};

TEST(InvertedSet, HasAnEntryForEachValueAndCountsObjects) {
    DigitLeaf::RegisterClass("DigitLeaf", kKivPersistID, DigitLeaf::KeyManager);
    const ScratchDatabase db;
    TKivSwizzler<Box> box =
        db.add<Box>(kValueTag, false, false, kDigitLeafID | kKivInvertedIndexFlag);
    EXPECT_FALSE(box->items().deleteFromSet(db.add<Item>(5)));
    EXPECT_EQ(box->items().getCount(), 0U);
    for (const int32_t value : {131, 23}) EXPECT_FALSE(box->items().addToSet(db.add<Item>(value)));
    db.commitAndReopen();

    box = db.find<Box>(box->getID());
    // The digits 1, 2, 3 and 3 bring 131, 23, 131 and 23. The two 1s of 131 make one entry, and
    // the tie on 3 goes by ID.
    EXPECT_EQ(ValuesOf(box->items()), (Values{131, 23, 131, 23}));
    EXPECT_EQ(box->items().getCount(), 2U);
    TKivSwizzler<CKivIterator> cursor;
    box->items().getIterator(cursor);
    // The cursor stands on the entry for digit 1, but the member goes as a whole, so its entry
    // under 3 disappears too.
    EXPECT_EQ(cursor->removeCurrent(), 1);
    EXPECT_EQ(ValuesOf(box->items()), (Values{23, 23}));

    // Each member held one use, its last.
    EXPECT_EQ(db->getObjectCount(Item::kClassID), 2);
    box->items().removeSet();
    // The 5 was never a member, so it is the one that stays.
    EXPECT_EQ(db->getObjectCount(Item::kClassID), 1);
}

TEST(InvertedSet, ACursorOnAnEmptyRootFindsNoMember) {
    EvenDigitLeaf::RegisterClass("EvenDigitLeaf", kKivPersistID, DigitLeaf::KeyManager);
    const ScratchDatabase db;
    const TKivSwizzler<Box> box =
        db.add<Box>(kValueTag, false, false, kEvenDigitLeafID | kKivInvertedIndexFlag);
    // Both digits of 13 are odd, so the root stays empty. The 24 added later puts two entries into
    // the same tree.
    box->items().addToSet(db.add<Item>(13));
    for (const bool ascending : {true, false}) {
        TKivSwizzler<CKivIterator> cursor;
        box->items().getIterator(cursor, nullptr, ascending);
        EXPECT_EQ(cursor->removeCurrent(), 0) << ascending;
        EXPECT_EQ(ValuesOf(cursor), Values{}) << ascending;
    }

    box->items().addToSet(db.add<Item>(24));
    EXPECT_EQ(ValuesOf(box->items()), (Values{24, 24}));
}

}  // namespace
