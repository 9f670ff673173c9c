/*
 * Builds one-field persistent classes, puts an index with a chosen leaf class on each, and checks
 * that objects come back by key and in value order, also after the database is reopened. For each
 * value type, Kind supplies the member, the ascending values and the search keys, so one generic
 * check serves numbers, GUIDs and texts alike. Class and index are registered globally before a
 * database is created, and each check takes a class ID of its own so that the registrations stay
 * apart. Further tests cover true bytes, index entries by themselves and the key classes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "kiv/keys/TextKey.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/StringMember.h"
#include "kiv/metadata/TypeMember.h"
#include "tests/indextrees/TestTree.h"

namespace {

// Member, index, setValue and search key all name the field by this one tag, so they have to agree
// on it.
constexpr KivTag kFieldTag = KivFourCharCode("fiel");

/// Texts that ascend with `n`, of 2 to 41 units; the longer ones differ only behind the 32nd.
template <class Char>
std::basic_string<Char> TextOf(int n) {
    // For n = 0, 1, 2 and 3 this gives "aa", "ab", "maa" and "mab". As 'a' sorts before 'm', a
    // text with more leading m's always comes later.
    std::basic_string<Char> text(static_cast<size_t>(n) / 2, Char{'m'});
    return text + Char{'a'} + static_cast<Char>('a' + n % 2);
}

/// How the tests store, and search for, values of type `T` that ascend with `n`.
template <class T>
struct Kind {
    using Field = typename T::Value;
    static constexpr int kDistinct = std::is_same_v<T, PKivBooleanType> ? 2 : 80;

    static auto Member(int32_t offset) {
        return std::make_unique<TKivTypeMember<T>>(offset, kFieldTag, "Field");
    }

    static Field ValueOf(int n) {
        if constexpr (std::is_same_v<T, PKivGuidType>) {
            // The multiples of 255 ascend as numbers while their low bytes descend: 255 is 0x00FF,
            // 510 is 0x01FE. Comparing little-endian memory byte by byte would therefore give the
            // wrong order.
            return _GUID{static_cast<uint32_t>(n / 8) * 255, static_cast<uint16_t>(n % 8 * 255)};
        } else if constexpr (std::is_same_v<T, PKivLongLongType>) {
            // From n = 5 on the product exceeds 32 bits, so both halves of the number matter to
            // the order.
            return EKivLongLong::FromNumber(uint64_t{1'000'000'007} * n);
        } else if constexpr (std::is_same_v<T, PKivBooleanType>) {
            // The number is cast as it stands, because CheckTrueBytesAreOneValue passes 0xFF and 5
            // through here as well as 1.
            return static_cast<Field>(n);
        } else if constexpr (std::is_floating_point_v<Field>) {
            // Runs from -4.0 to 3.9. The cast comes before the division to keep the fractions, and
            // this branch must precede the signed one, since is_signed_v also holds for floating
            // types.
            return static_cast<Field>(n - 40) / 10;
        } else if constexpr (std::is_signed_v<Field>) {
            // Runs from -12000 to 11700, which covers both signs and still fits 16 bits.
            return static_cast<Field>((n - 40) * 300);
        } else {
            // From n = 43 (2,150,000,000) the values pass the signed 32-bit maximum, so a signed
            // comparison would misplace them; the largest, 3,950,000,000, still fits unsigned.
            return static_cast<Field>(n) * 50'000'000;
        }
    }

    static void Set(CKivPersist* object, int n) {
        const Field value = ValueOf(n);
        object->setValue(kFieldTag, T::FBaseType, &value);
    }

    // Returns a bare pointer; the callers put it straight into a TKivSwizzler.
    static CKivKey* NewKey(int n) { return new TKivTypeKey<T>(kFieldTag, ValueOf(n)); }
};

template <class Pointer, class TextMember>
struct TextKind {
    using Char = typename Pointer::Char;
    using Field = std::conditional_t<std::is_same_v<Char, char>, CKivString, CKivUnicode>;
    static constexpr int kDistinct = 80;

    static auto Member(int32_t offset) {
        return std::make_unique<TextMember>(offset, kFieldTag, "Field", int16_t{64});
    }

    static void Set(CKivPersist* object, int n) {
        // The temporary string lives until the end of this statement, so its characters stay valid
        // throughout the call.
        object->setValue(kFieldTag, Pointer::FArrayType, TextOf<Char>(n).c_str());
    }

    static CKivKey* NewKey(int n) {
        auto* const key = new TKivKey<Pointer>(kFieldTag);
        key->copyText(TextOf<Char>(n).c_str());
        return key;
    }
};

template <>
struct Kind<PKivStringType> : TextKind<PKivStringPtrType, CKivStringMember> {};
template <>
struct Kind<PKivUnicodeType> : TextKind<PKivUnicodePtrType, CKivUnicodeMember> {};
template <>
struct Kind<PKivNativeStringType> : TextKind<PKivStringPtrType, CKivNativeStringMember> {
    // Hides the inherited NewKey, so searches use a key of the native string type itself; Member
    // and Set stay those of TextKind.
    static CKivKey* NewKey(int n) {
        return new TKivKey<PKivNativeStringType>(kFieldTag, TextOf<char>(n).c_str());
    }
};

template <class T, KivClassID ClassID>
class Sample : public TKivPersistClass<Sample<T, ClassID>, CKivPersist, ClassID> {
public:
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        // Joins its own member to the record first, then hands the record on to the base class for
        // the rest.
        record = CKivRecordMember::Join(record, Kind<T>::Member(KivOffsetOf(&Sample::fField)));
        return CKivPersist::CreateMetadata(record, classID);
    }

private:
    typename Kind<T>::Field fField{};
};

/// Indexes a field of type `T` with the leaf class `leafClassID`, whose entries take `entrySize`
/// bytes in the file.
template <class T, KivClassID ClassID>
void CheckIndex(uint32_t leafClassID, const char* leafName, int32_t entrySize) {
    SCOPED_TRACE(leafName);
    using Object = Sample<T, ClassID>;
    constexpr int kCount = 80;
    Object::RegisterClass("Sample");
    CKivMetaClassBase::AddIndex(ClassID, kFieldTag, 0, true, static_cast<KivClassID>(leafClassID));
    const ScratchDatabase db;

    TKivSwizzler<CKivPersist> leaf;
    CKivPersist::GetByClassID(leaf, static_cast<KivClassID>(leafClassID));
    EXPECT_STREQ(leaf->getMetaClass()->getName(), leafName);
    // A node has room for 32 entries: with 5-byte entries that makes 8 + 160 = 168 bytes. The 80
    // objects added below thus need more than one leaf.
    EXPECT_EQ(leaf->getFileLength(db->getOutputFormat()), 8 + 32 * entrySize);

    std::vector<std::vector<KivObjectID>> holders(Kind<T>::kDistinct);
    for (int added = 0; added < kCount; ++added) {
        // As 37 and 80 share no factor, every number below 80 turns up once, but out of order: 0,
        // 37, 74, 31 and so on. With two distinct values, each gets 40 objects.
        const int n = added * 37 % kCount % Kind<T>::kDistinct;
        const TKivSwizzler<Object> object = new Object;
        Kind<T>::Set(object, n);
        db->addObject(object);
        holders[n].push_back(object->getID());
    }
    db.commitAndReopen();

    std::vector<KivObjectID> inOrder;
    for (int n = 0; n < Kind<T>::kDistinct; ++n) {
        const TKivSwizzler<CKivKey> key = Kind<T>::NewKey(n);
        TKivSwizzler<CKivIterator> cursor;
        db->getIterator(cursor, ClassID, true, key);
        // Holders are listed in the order they were added, so objects with equal values must come
        // back in that order too.
        EXPECT_EQ(IDsOf(cursor), holders[n]) << n;
        inOrder.insert(inOrder.end(), holders[n].begin(), holders[n].end());
    }
    EXPECT_EQ(db.idsBy(kFieldTag, ClassID), inOrder);

    // An object can leave the index only if its value still equals its entry's.
    db.reopen();
    for (const KivObjectID id : inOrder) db->removeObject(db.find<Object>(id));
    EXPECT_TRUE(db.idsBy(kFieldTag, ClassID).empty());
}

TEST(TypedIndex, ScalarsAreFoundInOrderAfterReopening) {
    CheckIndex<PKivBooleanType, 500>(0x81500080, "CKivBooleanIndirectNodeIndex", 5);
    CheckIndex<PKivShortType, 501>(0x81560080, "CKivShortIndirectNodeIndex", 6);
    CheckIndex<PKivULongType, 502>(0x81580080, "CKivULongIndirectNodeIndex", 8);
    CheckIndex<PKivLongType, 503>(0x815A0080, "CKivLongIndirectNodeIndex", 8);
    CheckIndex<PKivLongLongType, 504>(0x815E0080, "CKivLongLongIndirectNodeIndex", 12);
    CheckIndex<PKivFloatType, 505>(0x81640080, "CKivFloatIndirectNodeIndex", 8);
    CheckIndex<PKivDoubleType, 506>(0x81680080, "CKivDoubleIndirectNodeIndex", 12);
    CheckIndex<PKivLongDoubleType, 507>(0x816C0080, "CKivLongDoubleIndirectNodeIndex", 14);
    CheckIndex<PKivGuidType, 508>(0x81E00080, "CKivGuidIndirectNodeIndex", 20);
}

TEST(TypedIndex, TextsOfAnyLengthAreFoundInOrderAfterReopening) {
    CheckIndex<PKivNativeStringType, 510>(0x819C0080, "CKivNativeStringIndirectNodeIndexClass",
                                          259);
    // The same value type as the case before, but with the 36-byte leaf. Texts from n = 64 on
    // share their first 32 units, so a copy cut there cannot tell them apart.
    CheckIndex<PKivNativeStringType, 511>(0x81940080, "CKivStringIndirectNodeIndex", 36);
    CheckIndex<PKivStringType, 512>(0x81940080, "CKivStringIndirectNodeIndex", 36);
    CheckIndex<PKivUnicodeType, 513>(0x81B40080, "CKivUnicodeIndirectNodeIndex", 68);
}

/// Enough objects for a tree of more than one node, half of them false. A hashed tree keeps each
/// value in one leaf, which holds no more than a node does.
template <KivClassID ClassID>
void CheckTrueBytesAreOneValue(KivClassID indexClassID) {
    using Flag = Sample<PKivBooleanType, ClassID>;
    Flag::RegisterClass("Flag");
    CKivMetaClassBase::AddIndex(ClassID, kFieldTag, 0, true, indexClassID);
    const ScratchDatabase db;
    constexpr int kTrueBytes[] = {0xFF, 5, 1};
    std::vector<KivObjectID> trueOnes;
    // 48 objects overflow one node of 32 entries, while the 24 of each value still fit in a single
    // leaf.
    for (int n = 0; n < 48; ++n) {
        const TKivSwizzler<Flag> flag = db.add<Flag>();
        // Odd n take the bytes 5, 0xFF and 1 in turn, eight objects each. The value is set after
        // db.add has returned the object, the reverse of the order in CheckIndex.
        Kind<PKivBooleanType>::Set(flag, n % 2 == 0 ? 0 : kTrueBytes[n % 3]);
        if (n % 2 != 0) trueOnes.push_back(flag->getID());
    }
    for (const bool reopened : {false, true}) {
        for (const uint8_t byte : {1, 5, 0xFF}) {
            SCOPED_TRACE(testing::Message()
                         << "key " << int{byte} << (reopened ? ", reopened" : ""));
            const TKivSwizzler<CKivKey> key = new TKivTypeKey<PKivBooleanType>(kFieldTag, byte);
            TKivSwizzler<CKivIterator> cursor;
            db->getIterator(cursor, ClassID, true, key);
            // Whichever true byte the key holds, it must find all 24 true objects, not just the
            // eight that store the same byte.
            EXPECT_EQ(IDsOf(cursor), trueOnes);
            TKivSwizzler<CKivPersist> found;
            db->findObject(found, ClassID, true, key);
            EXPECT_TRUE(found);
        }
        if (!reopened) db.commitAndReopen();
    }
    db->removeObject(db.find<Flag>(trueOnes.front()));
    EXPECT_EQ(db.idsBy(kFieldTag, ClassID).size(), 47U);
}

TEST(TypedIndex, AllTrueBytesAreOneValue) {
    constexpr auto kOrdered = static_cast<KivClassID>(0x81500080);
    CheckTrueBytesAreOneValue<509>(kOrdered);
    CheckTrueBytesAreOneValue<514>(static_cast<KivClassID>(kOrdered | kKivHashIndexFlag));
}

// Converting the copy again need not give what converting the member gives, so any other type is
// left to the object.
TEST(TypedEntry, GivesItsCopyInItsOwnTypeOnly) {
    // The entry is filled from an object alone, without a tag, so the order in force has to be set
    // before fill.
    const TKivFocus<CKivOrder> byName(CKivMetaClassBase::FSysOrder, CKivOrder{kNameTag});
    // The limit lies between 31 and 32: a text of exactly 32 units already counts as cut, although
    // the copy holds all of them.
    for (const auto& [length, cut] :
         {std::pair(0u, false), {31u, false}, {32u, true}, {40u, true}}) {
        const std::string name(length, 'n');
        const TKivSwizzler<Person> person = new Person(0, name);
        TKivArrayEntry<PKivIndirectEntry, PKivStringType> entry;
        entry.fill(person);
        EXPECT_EQ(entry.isCut(), cut) << length;

        const char* text = nullptr;
        EXPECT_TRUE(entry.getValue(kNameTag, kKivStringPtrType, &text)) << length;
        // Reads by explicit length, so that nothing depends on a terminating zero after 32 units.
        EXPECT_EQ(std::string(text, std::min(length, 32u)), name.substr(0, 32));
        CKivString whole;
        EXPECT_FALSE(entry.getValue(kNameTag, kKivNativeStringType, &whole)) << length;
    }

    const TKivSwizzler<Person> person = new Person(7);
    TKivTypeEntry<PKivIndirectEntry, PKivLongType> entry;
    for (const auto& [tag, expected] : {std::pair(kAgeTag, 7), {kFieldTag, 0}}) {
        const TKivFocus<CKivOrder> order(CKivMetaClassBase::FSysOrder, CKivOrder{tag});
        entry.fill(person);
        // Starting from -1 shows that the zero expected for a missing value was really written by
        // getValue.
        int32_t own = -1;
        EXPECT_TRUE(entry.getValue(tag, kKivLongType, &own));
        EXPECT_EQ(own, expected) << "a missing value is zero";
        double converted = -1;
        EXPECT_FALSE(entry.getValue(tag, kKivDoubleType, &converted));
    }
}

// Looks the classes up by number without creating any key, so a changed ID or name shows up here.
TEST(TypedIndex, ItsKeyClassesAreRegistered) {
    const std::pair<uint32_t, const char*> classes[] = {
        {0x82500000, "CKivBooleanKey"},      {0x82680000, "CKivDoubleTKey"},
        {0x829C0000, "CKivNativeStringKey"}, {0x82940000, "CKivStringKey"},
        {0x82950000, "CKivStringPtrKey"},    {0x82980000, "CKivBlobStringKey"},
        {0x82B40000, "CKivUnicodeKey"},      {0x82B50000, "CKivUnicodePtrKey"},
        {0x82B80000, "CKivBlobUnicodeKey"},  {0x825A2964, "CKivIDKey"},
    };
    for (const auto& [id, name] : classes) {
        EXPECT_STREQ(CKivMetaClassBase::GetMetaClass(static_cast<KivClassID>(id))->getName(), name);
    }
}

}  // namespace
