// Every kind of key, with every mask, finds through an index of every value type exactly the
// objects that it accepts one by one, whatever the type of its own value.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "kiv/indextrees/IndexID.h"
#include "kiv/metadata/CharMember.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/StringMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/storage/BlobStringMember.h"
#include "tests/keys/Sample.h"
#include "tests/support/TestDatabase.h"

namespace {

// Each tag ties together the places that deal with one member of Specimen: CreateMetadata
// describes the member under it, Fill gives a value by it, and kIndices picks it for an index. A
// further member needs an entry in each of the three.
constexpr KivTag kBooleanTag = KivFourCharCode("bool");
constexpr KivTag kCharTag = KivFourCharCode("char");
constexpr KivTag kShortTag = KivFourCharCode("shrt");
constexpr KivTag kULongTag = KivFourCharCode("ulng");
constexpr KivTag kLongTag = KivFourCharCode("long");
constexpr KivTag kLongLongTag = KivFourCharCode("llng");
constexpr KivTag kFloatTag = KivFourCharCode("flot");
constexpr KivTag kDoubleTag = KivFourCharCode("dubl");
constexpr KivTag kLongDoubleTag = KivFourCharCode("ldbl");
constexpr KivTag kGuidTag = KivFourCharCode("guid");
constexpr KivTag kTextTag = KivFourCharCode("text");        // 8-bit, 64 bytes in place
constexpr KivTag kNativeTextTag = KivFourCharCode("natv");  // CKivString
constexpr KivTag kUnitsTag = KivFourCharCode("unit");       // UTF-16, 64 units in place
constexpr KivTag kBlobTextTag = KivFourCharCode("blob");    // 8-bit, in a blob

/// An object with a member of every type that an index orders by.
class Specimen : public TKivPersistClass<Specimen, CKivPersist, 410> {
public:
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        using std::make_unique;
        // The 64 given for Text and Units counts elements, bytes in the one and UTF-16 units in
        // the other, and has to stay the length of the arrays fText and fUnits.
        record = CKivRecordMember::Join(
            record,
            make_unique<CKivBooleanMember>(KivOffsetOf(&Specimen::fBoolean), kBooleanTag,
                                           "Boolean"),
            make_unique<CKivCharMember>(KivOffsetOf(&Specimen::fChar), kCharTag, "Char"),
            make_unique<CKivShortMember>(KivOffsetOf(&Specimen::fShort), kShortTag, "Short"),
            make_unique<CKivULongMember>(KivOffsetOf(&Specimen::fULong), kULongTag, "ULong"),
            make_unique<CKivLongMember>(KivOffsetOf(&Specimen::fLong), kLongTag, "Long"),
            make_unique<CKivLongLongMember>(KivOffsetOf(&Specimen::fLongLong), kLongLongTag,
                                            "LongLong"),
            make_unique<CKivFloatMember>(KivOffsetOf(&Specimen::fFloat), kFloatTag, "Float"),
            make_unique<CKivDoubleMember>(KivOffsetOf(&Specimen::fDouble), kDoubleTag, "Double"),
            make_unique<CKivLongDoubleMember>(KivOffsetOf(&Specimen::fLongDouble), kLongDoubleTag,
                                              "LongDouble"),
            make_unique<CKivGuidMember>(KivOffsetOf(&Specimen::fGuid), kGuidTag, "Guid"),
            make_unique<CKivStringMember>(KivOffsetOf(&Specimen::fText), kTextTag, "Text", 64),
            make_unique<CKivNativeStringMember>(KivOffsetOf(&Specimen::fNativeText), kNativeTextTag,
                                                "Native"),
            make_unique<CKivUnicodeMember>(KivOffsetOf(&Specimen::fUnits), kUnitsTag, "Units", 64),
            make_unique<CKivBlobStringMember>(KivOffsetOf(&Specimen::fBlobText), kBlobTextTag,
                                              "Blob"));
        return CKivPersist::CreateMetadata(record, classID);
    }

    uint8_t fBoolean = 0;
    char fChar = 0;
    int16_t fShort = 0;
    uint32_t fULong = 0;
    int32_t fLong = 0;
    EKivLongLong fLongLong;
    float fFloat = 0;
    double fDouble = 0;
    long double fLongDouble = 0;
    EKivGuid fGuid;
    char fText[64] = {};
    CKivString fNativeText;
    char16_t fUnits[64] = {};
    EKivString fBlobText{this};
};

// Adds no member of its own. It exists so that class keys have two classes to tell apart, and so
// that a search for Specimen has to take in a subclass.
class SubSpecimen : public TKivPersistClass<SubSpecimen, Specimen, 411> {};

// The initializer runs as the program starts, so both classes are registered, and the metaclasses
// sorted after that, before a test makes its first object. Nothing reads the value itself.
[[maybe_unused]] const bool gRegistered = [] {
    Specimen::RegisterClass("Specimen");
    SubSpecimen::RegisterClass("SubSpecimen");
    CKivMetaClassBase::SortMetaClasses();
    return true;
}();

using IDs = std::vector<KivObjectID>;

/// The numbers from which each object's values come. The lowest and highest stand for the extremes
/// of each type, and 98 is 'b' as a character.
constexpr int32_t kNumbers[] = {-1, 0, 3, 5, 7, 9, 10, 100, 98, -40, INT32_MIN, INT32_MAX, 70000};
constexpr int32_t kLetterB = 98;

/// Bytes for true other than 1 are given as the callers may give them.
constexpr uint8_t kBooleanBytes[] = {0, 1, 0xFF, 5, 1, 0};

// Twice the 13 entries of kNumbers, so each number is held by two objects and the index has to
// cope with equal values.
constexpr size_t kObjects = 26;

/// `number` in a type, with the extremes of the type for those of `kNumbers`.
template <class Number>
Number InType(int32_t number) {
    // The lowest value is asked for because min() of a floating type is its smallest positive
    // value. For an unsigned type the lowest is 0, so INT32_MIN and 0 give the same ULong, as -1
    // and INT32_MAX both give 4294967295. Other numbers are merely cast: 70000 as a Short wraps to
    // 70000 - 65536 = 4464.
    if (number == INT32_MIN) return std::numeric_limits<Number>::lowest();
    if (number == INT32_MAX) return std::numeric_limits<Number>::max();
    return static_cast<Number>(number);
}

// The number fills the first two fields, the second with its low byte only: 5 gives {5, 5}.
// Different numbers can meet in one GUID, as -1 and INT32_MAX do in {0xFFFFFFFF, 0xFF}, and 0 and
// INT32_MIN do in zeros.
EKivGuid GuidOf(int32_t number) {
    return _GUID{InType<uint32_t>(number), static_cast<uint16_t>(number & 0xFF)};
}

// The cast to unsigned keeps the bits of a negative number, so -1 is passed on as
// 0xFFFFFFFFFFFFFFFF.
EKivLongLong LongLongOf(int64_t number) {
    return EKivLongLong::FromNumber(static_cast<uint64_t>(number));
}

/// Longer than an index entry keeps, for some: the entry's copy then ends where the text does not.
std::string TextOf(int32_t number, bool isLong) {
    // The longest text that Fill asks for is that of object 10, INT32_MIN: 11 characters and 40 of
    // padding make 51, which with a terminator still fits the 64 elements of the in-place members.
    std::string text = number == kLetterB ? "b" : std::to_string(number);
    return isLong ? text + std::string(40, 'x') : text;
}

// T cannot be deduced from the argument, so the caller names it and the value is converted to
// T::Value before its address is taken. The address and the base type then agree, which matters
// because setValue gets the value only as an address.
template <class T>
void Give(Specimen& object, KivTag tag, const typename T::Value& value) {
    object.setValue(tag, T::FBaseType, &value);
}

/// Gives every member its value through the members, as an application does.
void Fill(Specimen& object, size_t n) {
    // Objects 13 apart share a number but not everything else, since long texts go by remainders
    // of 5 and NaNs by remainders of 7. Objects 2 and 15 both have the number 3, but only 15 has
    // the long text and a NaN as its float.
    const int32_t number = kNumbers[n % std::size(kNumbers)];
    // The Float, Double and LongDouble members take NaN at the remainders 1, 3 and 5, so no object
    // holds more than one NaN.
    const float real = n % 7 == 1 ? NAN : InType<float>(number);
    const std::string text = TextOf(number, n % 5 == 0);
    const std::u16string units = Widen(text);
    // A plain cast keeps the low byte, without the extremes that InType would give: INT32_MIN
    // becomes 0, and INT32_MAX the same byte as -1.
    const char character = static_cast<char>(number);
    object.setValue(kBooleanTag, kKivBooleanType, &kBooleanBytes[n % std::size(kBooleanBytes)]);
    object.setValue(kCharTag, kKivCharType, &character);
    Give<PKivShortType>(object, kShortTag, InType<int16_t>(number));
    Give<PKivULongType>(object, kULongTag, InType<uint32_t>(number));
    Give<PKivLongType>(object, kLongTag, number);
    Give<PKivLongLongType>(object, kLongLongTag, LongLongOf(InType<int64_t>(number)));
    Give<PKivFloatType>(object, kFloatTag, real);
    Give<PKivDoubleType>(object, kDoubleTag, n % 7 == 3 ? NAN : InType<double>(number));
    Give<PKivLongDoubleType>(object, kLongDoubleTag, n % 7 == 5 ? NAN : InType<double>(number));
    Give<PKivGuidType>(object, kGuidTag, GuidOf(number));
    for (const KivTag tag : {kTextTag, kNativeTextTag, kBlobTextTag}) {
        object.setValue(tag, kKivStringType, text.c_str());
    }
    object.setValue(kUnitsTag, kKivUnicodeType, units.c_str());
}

/// A key that owns a copy of its text.
template <class TextKey, class Char>
Key TextKeyOf(KivTag tag, const Char* text, KivBaseType type) {
    // The text is given through setValue with a type that copies it, not through the constructor,
    // which may only borrow it. Units passes the buffer of a temporary string, which is gone by
    // the time that the key is used.
    Key key = new TextKey(tag);
    key->setValue(type, text);
    return key;
}

Key Text(KivTag tag, const std::string& text) {
    return TextKeyOf<StringKey>(tag, text.c_str(), kKivStringType);
}

Key Units(KivTag tag, const std::string& text) {
    return TextKeyOf<UnicodeKey>(tag, Widen(text).c_str(), kKivUnicodeType);
}

// The mask given here lasts only where the key is a part of another one. disagreements() sets the
// mask of the outermost key itself, so a ValueKey used directly loses its own.
template <class T>
Key ValueKey(KivTag tag, const typename T::Value& value, int32_t matchMask = kKivEqual) {
    return new TKivTypeKey<T>(tag, value, matchMask);
}

/// An index of one member.
struct IndexCase {
    // Becomes a part of the test's name, so it has to be unique within kIndices and made of
    // letters, digits and underscores only.
    const char* name;
    KivTag tag;
    /// 0 for the index that the member's type calls for.
    KivClassID indexClassID = 0;
};

// The native text appears twice: once with the index that its type calls for, which is the one for
// 8-bit text, and once with an index of native strings chosen by class ID.
const IndexCase kIndices[] = {
    {"Boolean", kBooleanTag},
    {"Char", kCharTag},
    {"Short", kShortTag},
    {"ULong", kULongTag},
    {"Long", kLongTag},
    {"LongLong", kLongLongTag},
    {"Float", kFloatTag},
    {"Double", kDoubleTag},
    {"LongDouble", kLongDoubleTag},
    {"Guid", kGuidTag},
    {"Text", kTextTag},
    {"NativeTextIndexedAsText", kNativeTextTag},
    {"NativeText", kNativeTextTag, KivSecondaryIndexID(kKivNativeStringType)},
    {"Units", kUnitsTag},
    {"BlobText", kBlobTextTag},
};

// GoogleTest finds this function by its argument's namespace and prints a failing parameter by its
// name instead of its bytes.
void PrintTo(const IndexCase& index, std::ostream* out) {
    *out << index.name;
}

class EveryKey : public testing::TestWithParam<IndexCase> {
public:
    ~EveryKey() noexcept override {}

protected:
    void SetUp() override {
        const IndexCase& index = GetParam();
        // The index is added before the first object, so every object enters a database that
        // already has it.
        fDatabase->addIndex(Specimen::kClassID, index.tag, 0, true, index.indexClassID);
        for (size_t n = 0; n < kObjects; ++n) {
            // Every third object is of the subclass, 9 of the 26. The position in fObjects stays
            // n, on which keysOn relies when it picks objects 4 and 9.
            const TKivSwizzler<Specimen> object = n % 3 == 0 ? new SubSpecimen : new Specimen;
            Fill(*object, n);
            fDatabase->addObject(object);
            fObjects.push_back(object);
        }
        fDatabase.commit();
    }

    void reopen() {
        std::vector<KivObjectID> ids;
        // The IDs are all that links the old objects to the reread ones, so they are taken before
        // the references are dropped, and the references are dropped before the database is
        // reopened. Finding the objects in the same sequence keeps their positions.
        for (const auto& object : fObjects) ids.push_back(object->getID());
        fObjects.clear();
        fDatabase.reopen();
        for (const KivObjectID id : ids) fObjects.push_back(fDatabase.find<Specimen>(id));
    }

    /// The keys of every kind on `tag`, of every value type.
    std::vector<std::pair<std::string, Key>> keysOn(KivTag tag) const {
        // Keys are made whether or not their type suits the member, so most of them cannot use the
        // order of the index and still have to find the right objects.
        std::vector<std::pair<std::string, Key>> keys;
        const auto add = [&keys](std::string name, Key key) { keys.emplace_back(name, key); };
        for (const uint8_t byte : {0, 1, 5}) {
            add("Boolean " + std::to_string(byte), ValueKey<PKivBooleanType>(tag, byte));
        }
        // The name shows the number before InType changes it: "Short -2147483648" is a key of
        // -32768.
        for (const int32_t n : {-1, 5, kLetterB, INT32_MIN}) {
            add("Short " + std::to_string(n), ValueKey<PKivShortType>(tag, InType<int16_t>(n)));
        }
        for (const int32_t n : {5, -1}) {
            add("ULong " + std::to_string(n), ValueKey<PKivULongType>(tag, InType<uint32_t>(n)));
        }
        for (const int32_t n : {-1, 0, 5, 9, kLetterB, INT32_MAX}) {
            add("Long " + std::to_string(n), ValueKey<PKivLongType>(tag, n));
        }
        for (const int64_t n : {int64_t{-1}, int64_t{5}, std::numeric_limits<int64_t>::max()}) {
            add("LongLong " + std::to_string(n), ValueKey<PKivLongLongType>(tag, LongLongOf(n)));
        }
        for (const float x : {float{NAN}, 5.0F, -1.0F}) {
            add("Float " + std::to_string(x), ValueKey<PKivFloatType>(tag, x));
        }
        for (const double x : {double{NAN}, 9.0, 0.0, std::numeric_limits<double>::max()}) {
            add("Double " + std::to_string(x), ValueKey<PKivDoubleType>(tag, x));
        }
        for (const long double x : {5.0L, -1.0L}) {
            add("LongDouble " + std::to_string(x), ValueKey<PKivLongDoubleType>(tag, x));
        }
        for (const int32_t n : {5, INT32_MIN}) {
            add("Guid " + std::to_string(n), ValueKey<PKivGuidType>(tag, GuidOf(n)));
        }
        // No object holds this text of 41 characters: the number 5 goes to objects 3 and 16, and
        // neither is a multiple of 5. A search for it has to end between entries, or beside the
        // plain "5".
        const std::string longFive = TextOf(5, true);
        for (const std::string& text : {std::string("9"), std::string("b"), longFive}) {
            add("native text " + text, new NativeKey(tag, text.c_str()));
        }
        for (const std::string& text : {std::string("10"), std::string(), TextOf(100, true)}) {
            add("text " + text, Text(tag, text));
        }
        for (const std::string& text : {std::string("9"), longFive}) {
            add("units " + text, Units(tag, text));
        }
        add("blob text", TextKeyOf<CKivBlobStringKey>(tag, "5", kKivStringType));
        add("blob units", TextKeyOf<CKivBlobUnicodeKey>(tag, u"b", kKivUnicodeType));
        add("caseless", Caseless(Text(tag, "B")));
        // 36 characters, which is more than the 32 that an entry for 8-bit text keeps, yet a true
        // prefix of longFive.
        add("caseless units", Caseless(Units(tag, longFive.substr(0, 36))));
        add("always caseless", TextKeyOf<CKivStringCaseKey>(tag, "B", kKivStringType));
        // On a text member, "9*" takes both the short and the long text of 9, while "1?" takes
        // "10" but not "100". "*0" begins with a wildcard and so gives no prefix from which a
        // search could start.
        for (const char* pattern : {"9*", "1?", "*0", "5xxx*x"}) {
            add(std::string("pattern ") + pattern, new CKivWildKey(tag, pattern));
        }
        add("object", new CKivObjectKey(fObjects[4]));
        add("class", new CKivClassKey(SubSpecimen::kClassID, false));
        add("reverse", new CKivReverseKey(ValueKey<PKivLongType>(tag, 5, kKivLess)));
        add("reverse text", new CKivReverseKey(Text(tag, "5")));
        // On the Long member this leaves the numbers from 0 to 100. The second term compares as
        // ULong and so sees -1 as 4294967295.
        add("AND of two types", And({ValueKey<PKivLongType>(tag, 0, kKivGreater | kKivEqual),
                                     ValueKey<PKivULongType>(tag, 100, kKivLess | kKivEqual)}));
        add("AND with an ID", And({new NativeKey(tag, "5", kKivGreater | kKivEqual),
                                   WithMask(new CKivIDKey(fObjects[9]->getID()), kKivLess)}));
        // Objects 3 and 16 have the number 5, but only 3 is a SubSpecimen, so on the Long member
        // an equal match accepts that one alone.
        add("AND with a class",
            And({ValueKey<PKivLongType>(tag, 5), new CKivClassKey(SubSpecimen::kClassID, false)}));
        add("OR", Or({ValueKey<PKivLongType>(tag, 5), Text(tag, "b")}));
        add("range",
            new CKivRangeKey(ValueKey<PKivLongType>(tag, -1), ValueKey<PKivLongType>(tag, 9)));
        // Texts compare by character, so "10" and "100" lie within this range, while "7" and "9"
        // lie above it.
        add("range of texts", new CKivRangeKey(Text(tag, "1"), Text(tag, "5")));
        add("range of reals", new CKivRangeKey(ValueKey<PKivDoubleType>(tag, -1),
                                               ValueKey<PKivDoubleType>(tag, 100)));
        return keys;
    }

    // Asks the key about each object in memory and uses no index, which makes it the measure for
    // the searches. The IDs are sorted because waysThatDisagree looks them up with a binary search
    // and compares them as a sequence.
    IDs scan(const CKivKey* key) const {
        IDs ids;
        for (const auto& object : fObjects) {
            if (Ask(key, object).first == kKivEqual) ids.push_back(object->getID());
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    /// The ways of searching that yield other objects than the scan with `key` does.
    std::vector<std::string> waysThatDisagree(const Key& key) const {
        std::vector<std::string> ways;
        const IDs expected = scan(key);
        TKivSwizzler<Specimen> found;
        fDatabase->findObject(found, Specimen::kClassID, true, key);
        // Whichever matching object is found will do. Finding none is right only if the scan
        // accepts none either.
        if (found ? !std::binary_search(expected.begin(), expected.end(), found->getID())
                  : !expected.empty()) {
            ways.emplace_back("find");
        }
        const CKivOrder byIndex{GetParam().tag};
        // The null order leaves the sequence to the key, the other one asks for that of the
        // indexed member. The cast gives both elements of the list one type, without which the
        // loop could not deduce it.
        for (const CKivOrder* order : {static_cast<const CKivOrder*>(nullptr), &byIndex}) {
            for (const bool ascending : {true, false}) {
                const std::string way = std::string(order ? "by index, " : "by key, ") +
                                        (ascending ? "ascending" : "descending");
                TKivSwizzler<CKivIterator> cursor;
                fDatabase->getIterator(cursor, Specimen::kClassID, true, key, order, ascending);
                if (cursor->getCount() != static_cast<int32_t>(expected.size())) {
                    ways.push_back("count " + way);
                }
                IDs walked = IDsOf(cursor);
                // Sorting makes this a comparison of what was found, not of the sequence in which
                // it came. Duplicates stay, so an object that is met twice counts as a
                // disagreement.
                std::sort(walked.begin(), walked.end());
                if (walked != expected) ways.push_back(way);
            }
        }
        return ways;
    }

    /// Each key with every mask, and the ways in which they disagree with a scan.
    std::vector<std::string> disagreements() const {
        std::vector<std::string> found;
        for (const auto& [name, key] : keysOn(GetParam().tag)) {
            for (int32_t mask = 0; mask <= kKivAnyRelation; ++mask) {
                // The mask is set on a clone, so the listed key keeps its own for the next round.
                // Mask 0 is tried too, which accepts no relation at all.
                const Key masked = key->clone();
                masked->setMatchMask(mask);
                for (const std::string& way : waysThatDisagree(masked)) {
                    found.push_back(name + ", mask " + std::to_string(mask) + ": " + way);
                }
            }
        }
        return found;
    }

    // Declared before fObjects and therefore destroyed after it, so the references to objects are
    // released while the database still exists.
    ScratchDatabase fDatabase;
    std::vector<TKivSwizzler<Specimen>> fObjects;
};

// The lists are compared with an empty one so that a failure prints each key, mask and way that
// went wrong. The second round asks the same of objects and an index read back from storage.
TEST_P(EveryKey, FindsWhatAScanFinds) {
    EXPECT_EQ(disagreements(), std::vector<std::string>());
    reopen();
    EXPECT_EQ(disagreements(), std::vector<std::string>()) << "after reopening";
}

INSTANTIATE_TEST_SUITE_P(Indices, EveryKey, testing::ValuesIn(kIndices),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
