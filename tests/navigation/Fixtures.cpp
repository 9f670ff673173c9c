/*
 * Registers the test classes once during static initialization, describes their fields to the
 * database, and supplies helpers that fill sets and read them back as plain numbers. The metadata
 * ties the classes together: an item's references name the tag of the set on the other side, and
 * owning sets name a tag on the item. Fill() and ValuesOf() are counterparts, so a test can
 * compare what it put in with what an iterator yields.
 */
#include "tests/navigation/Fixtures.h"

#include <numeric>

#include "kiv/metadata/IDSwizzlerMember.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/TypeMember.h"

namespace {

[[maybe_unused]] const bool gRegistered = [] {
    Person::Register();
    Pupil::RegisterClass("Pupil");
    Graduate::RegisterClass("Graduate");
    Teacher::RegisterClass("Teacher");
    Item::RegisterClass("Item");
    Box::RegisterClass("Box");
    Shelf::RegisterClass("Shelf");
    CKivMetaClassBase::SortMetaClasses();
    // An index reaches only the subclasses that are registered when it is added.
    for (const KivTag tag : {kAgeTag, kNameTag}) {
        // Person is registered before its subclasses, so its indices are removed and added again
        // to take them in.
        CKivMetaClassBase::RemoveIndexByID(Person::kClassID, tag);
        CKivMetaClassBase::AddIndex(Person::kClassID, tag);
    }
    CKivMetaClassBase::AddIndex(Box::kClassID, kValueTag);
    return true;
}();

std::unique_ptr<CKivMember> Reference(int32_t offset, KivTag tag, KivClassID classID,
                                      KivTag inverseTag) {
    auto member = std::make_unique<CKivIDSwizzlerMember>(offset, tag, "Holder", classID);
    member->fInverseTag = inverseTag;
    return member;
}

// Takes the member over and hands it back changed, so calls can be nested inside Join(). The
// relative class is fixed to Item, so this suits only members that hold items.
std::unique_ptr<CKivMember> Owning(std::unique_ptr<CKivMember> member, KivTag relativeTag) {
    member->setRelativeInfo(relativeTag, Item::kClassID, true);
    member->fOwnsRelative = true;
    return member;
}

}  // namespace

CKivRecordMember* Item::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    // Join() returns the record to go on with, and the base class then receives that one.
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivLongMember>(KivOffsetOf(&Item::fValue), kValueTag, "Value"),
        std::make_unique<CKivLongMember>(KivOffsetOf(&Item::fUses), KivFourCharCode("uses"),
                                         "Uses"),
        Reference(KivOffsetOf(&Item::fShelf), kShelfTag, Shelf::kClassID, kItemsTag),
        Reference(KivOffsetOf(&Item::fBox), kBoxTag, Box::kClassID, kItemsTag));
    return CKivPersist::CreateMetadata(record, classID);
}

// The count is itself a field in the metadata, so a change must mark the object dirty. Returns the
// new count: 1 with a difference of -1 gives 0.
int32_t Item::countUses(int32_t difference) {
    setDirty();
    return fUses += difference;
}

// Digits go out from the lowest up, repeats included: 120 reports 0, 2, 1. Zero reports nothing,
// and -12 reports -2, -1. The callback gets a pointer to a local, valid only during the call.
void Item::invert(KivInvertFunc callback, const CKivOrder* /*order*/, void* data) {
    for (int32_t rest = fValue; rest != 0; rest /= 10) {
        const int32_t digit = rest % 10;
        callback(this, &digit, kKivLongType, data);
    }
}

CKivRecordMember* Box::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivLongMember>(KivOffsetOf(&Box::fValue), kValueTag, "Value"),
        std::make_unique<CKivSetMember>(KivOffsetOf(&Box::fItems), kItemsTag, "Items"),
        std::make_unique<CKivSetMember>(kKivNotInMemory, KivFourCharCode("gone"), "Dropped"),
        Owning(std::make_unique<CKivSetMember>(KivOffsetOf(&Box::fOwned), kOwnedTag, "Owned"),
               kValueTag));
    return CKivPersist::CreateMetadata(record, classID);
}

CKivRecordMember* Shelf::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    record = CKivRecordMember::Join(
        record, Owning(std::make_unique<CKivPseudoSetMember>(kItemsTag, "Items"), kShelfTag),
        Owning(std::make_unique<CKivPseudoSetMember>(kUnrelatedTag, "Unrelated"), kAgeTag));
    return CKivPersist::CreateMetadata(record, classID);
}

Values ValuesOf(CKivIterator* cursor, KivTag tag) {
    Values values;
    TKivSwizzler<CKivPersist> object;
    for (cursor->currentObject(object); cursor->more(); cursor->nextObject(object)) {
        // Stays -1 for an entry without an object, so the result still has one value per step of
        // the cursor.
        int32_t value = -1;
        if (object) object->getValue(tag, kKivLongType, &value);
        values.push_back(value);
    }
    return values;
}

Values ValuesOf(const EKivSet& set, CKivKey* key, bool ascending) {
    TKivSwizzler<CKivIterator> cursor;
    set.getIterator(cursor, key, ascending);
    return ValuesOf(cursor);
}

// The result runs parallel to the values, one new item for each, repeats included. A refused item
// fails the test but doesn't stop the loop, and is still returned.
std::vector<TKivSwizzler<Item>> Fill(const ScratchDatabase& db, EKivSet& set,
                                     const Values& values) {
    std::vector<TKivSwizzler<Item>> items;
    for (const int32_t value : values) {
        items.push_back(db.add<Item>(value));
        EXPECT_TRUE(set.addToSet(items.back())) << value;
    }
    return items;
}

// Zero gives an empty list. The count must not be negative, as it is converted to an unsigned
// size.
Values Sequence(int32_t count) {
    Values values(count);
    std::iota(values.begin(), values.end(), 0);
    return values;
}
