#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "kiv/Navigation.h"
#include "kiv/keys/TypeKey.h"
#include "tests/support/TestDatabase.h"

// Pupil, Graduate and Teacher inherit Person's indices:
//
//     Person -- Pupil -- Graduate
//            \- Teacher

class Pupil : public TKivPersistClass<Pupil, Person, 800> {
public:
    using TKivPersistClass::TKivPersistClass;
};

class Graduate : public TKivPersistClass<Graduate, Pupil, 801> {
public:
    using TKivPersistClass::TKivPersistClass;
};

class Teacher : public TKivPersistClass<Teacher, Person, 802> {
public:
    using TKivPersistClass::TKivPersistClass;
};

inline constexpr KivTag kValueTag = KivFourCharCode("valu");
inline constexpr KivTag kShelfTag = KivFourCharCode("shlf");
inline constexpr KivTag kBoxTag = KivFourCharCode("box ");
inline constexpr KivTag kItemsTag = KivFourCharCode("itms");
inline constexpr KivTag kOwnedTag = KivFourCharCode("ownd");
inline constexpr KivTag kUnrelatedTag = KivFourCharCode("unrl");

/// Counts its uses, and leaves the database with the last. It can refer to a shelf and to a box.
class Item : public TKivPersistClass<Item, CKivPersist, 810> {
public:
    explicit Item(int32_t value = 0) : fValue(value) {}
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    int32_t value() const { return fValue; }

    int32_t getUseCnt() const override { return fUses; }
    int32_t incrementUseCnt() override { return countUses(1); }
    int32_t decrementUseCnt() override { return countUses(-1); }

    /// Reports the decimal digits of the value.
    void invert(KivInvertFunc callback, const CKivOrder* order, void* data) override;

private:
    int32_t countUses(int32_t difference);

    int32_t fValue;
    int32_t fUses = 0;
    CKivIDSwizzler fShelf{this};
    CKivIDSwizzler fBox{this};
};

/// Holds two sets of items, and owns the items of the second. Its value is indexed.
class Box : public TKivPersistClass<Box, CKivPersist, 811> {
public:
    explicit Box(KivTag sortTag = kValueTag, bool duplicates = false, bool random = false,
                 KivClassID leafClassID = 0)
        : fItems(this, Item::kClassID, leafClassID, sortTag, duplicates, random) {}
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    EKivSet& items() { return fItems; }
    EKivSet& owned() { return fOwned; }

private:
    int32_t fValue = 0;
    EKivSet fItems;
    EKivSet fOwned{this, Item::kClassID};
};

/// Owns the items that refer to it. `kUnrelatedTag` claims to own items by a field they lack.
class Shelf : public TKivPersistClass<Shelf, CKivPersist, 812> {
public:
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);
};

using Values = std::vector<int32_t>;

inline TKivSwizzler<CKivKey> LongKey(KivTag tag, int32_t value, int32_t mask = kKivEqual) {
    return new TKivTypeKey<PKivLongType>(tag, value, mask);
}

/// The values of a field in the objects that `cursor` yields from its current one on.
Values ValuesOf(CKivIterator* cursor, KivTag tag = kValueTag);
Values ValuesOf(const EKivSet& set, CKivKey* key = nullptr, bool ascending = true);

/// Adds new items to the database and to `set`.
std::vector<TKivSwizzler<Item>> Fill(const ScratchDatabase& db, EKivSet& set, const Values& values);

/// 0, 1, ... up to but not including `count`.
Values Sequence(int32_t count);
