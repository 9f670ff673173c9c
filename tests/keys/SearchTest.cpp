// A search through an index must yield exactly the objects that the key accepts one by one.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <vector>

#include "kiv/navigation/Select.h"
#include "tests/keys/Sample.h"
#include "tests/support/TestDatabase.h"

namespace {

using IDs = std::vector<KivObjectID>;

// Takes a copy, so the caller's list keeps its order.
IDs Sorted(IDs ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Visitor for doUntilKey(); `ids` must point to an IDs list. Returning 0 lets the walk go on to
// the next entry.
uint32_t Collect(CKivSwizzler&, const CKivCollection* leaf, int32_t index, int32_t, void* ids) {
    KivObjectID id = 0;
    // The ID is read from the index entry itself, without asking for the object.
    leaf->getEntryValue(index, kKivIdentityTag, kKivLongType, &id);
    static_cast<IDs*>(ids)->push_back(id);
    return 0;
}

/// The keys to put to every entry of an index, and the entries whose answers were not those that
/// the same key gives for the entry's object.
struct EntryCheck {
    // The position of a key in this list is its number in the mismatch messages.
    std::vector<Key> keys;
    size_t entries = 0;
    std::vector<std::string> mismatches;
};

// Visitor that puts each key to the index entry and then to the object behind it; `data` must
// point to an EntryCheck. Differences are collected rather than asserted, so one walk reports them
// all.
uint32_t CompareWithObject(CKivSwizzler&, const CKivCollection* leaf, int32_t index, int32_t,
                           void* data) {
    auto& check = *static_cast<EntryCheck*>(data);
    ++check.entries;
    TKivSwizzler<CKivPersistBase> object;
    leaf->getObject(object, index);
    for (size_t k = 0; k < check.keys.size(); ++k) {
        // Both order answers start from the same value, so a key that leaves the order alone on
        // one side only is noticed too, unless it sets -1 on the other.
        int32_t entryOrder = -1;
        const int32_t entryAnswer = check.keys[k]->compare(leaf, index, &entryOrder);
        int32_t objectOrder = -1;
        const int32_t objectAnswer = check.keys[k]->compare(object, kKivNoEntry, &objectOrder);
        if (entryAnswer != objectAnswer || entryOrder != objectOrder) {
            check.mismatches.push_back("key " + std::to_string(k) + ", object " +
                                       std::to_string(object->getID()));
        }
    }
    return 0;
}

/// Texts around the length at which entries are cut, in both cases, and with high bytes.
std::vector<std::string> Texts() {
    std::vector<std::string> texts = {"",       "a",        "aa",       "abc",  "ad",
                                      "Apple",  "apple",    "bx",       "\xE9", "b\xC1x",
                                      "b\xE1x", "ABCDEFGH", "ABCDEFGHI"};
    // An entry keeps 32 units. 31 letters with "b" or "B" differ by case in the last unit kept,
    // while 32 letters with "a" or "b" leave identical entries and differ only in the object.
    for (const size_t length : {31, 32}) {
        for (const char* end : {"", "a", "b", "B", "bc"})
            texts.push_back(std::string(length, 'p') + end);
    }
    // \xDF is the sharp s in Latin-1 and U+00DF once widened. Without regard to case it can equal
    // "ss", although the two texts differ in length, 41 against 42 bytes.
    for (const char* start : {"\xDF", "ss"}) texts.push_back(start + std::string(40, 'a'));
    return texts;
}

// Holds the same objects in two ways: in a database with an index on one member, and as pointers
// in fObjects, which scan() asks one by one. populate() has to come first and only once, because a
// second call would append the earlier objects to fObjects again.
class Search : public testing::Test {
public:
    // An override may not have a looser exception specification than the destructor of
    // testing::Test, so noexcept is stated here whatever the members' destructors declare.
    ~Search() noexcept override {}

protected:
    /// Adds objects that are indexed by `tag`; every third is of the subclass.
    void populate(KivTag tag, int count, const std::function<void(Sample&)>& fill) {
        // The index exists before the first object is added, so its entries come from addObject().
        fDatabase->addIndex(Sample::kClassID, tag);
        for (int i = 0; i < count; ++i) {
            const TKivSwizzler<Sample> object = i % 3 == 0 ? new SpecialSample : new Sample;
            // Runs before the ID is appended, so a fill function can read fIDs.size() as the
            // number of the object in hand, starting at 0.
            fill(*object);
            fDatabase->addObject(object);
            fIDs.push_back(object->getID());
        }
        // What the tests search is thus read back from storage; the pointers used while adding are
        // not kept.
        fDatabase.commitAndReopen();
        ASSERT_GT(fDatabase->getTagIndex(Sample::kClassID, tag), 0);
        // Held, so that the scans need not look them up again.
        for (const KivObjectID id : fIDs) fObjects.push_back(fDatabase.find<Sample>(id));
    }

    // With 25 texts this makes 80 objects. As 7 and 25 have no common factor, steps of 7 reach
    // every text once in 25 objects, so each is held by at least three. A number of texts
    // divisible by 7 would break that.
    void populateWithTexts(KivTag tag) {
        size_t next = 0;
        populate(tag, 3 * static_cast<int>(fTexts.size()) + 5,
                 [&](Sample& object) { object.setTexts(fTexts[next++ * 7 % fTexts.size()]); });
    }

    // The reference answer: the key sees only the object, never an index entry. IDs come out in
    // the order of fObjects, which callers compare with sorted lists, so the objects must still
    // stand in ascending order of ID.
    IDs scan(const CKivKey* key, KivClassID classID = Sample::kClassID) const {
        IDs ids;
        for (const auto& object : fObjects) {
            // Sample stands for both classes here, while the subclass stands for itself alone.
            const bool inClass = classID == Sample::kClassID || object->getClassID() == classID;
            if (inClass && Ask(key, object).first == kKivEqual) ids.push_back(object->getID());
        }
        return ids;
    }

    // Puts the key to the three ways of searching: an iterator in both directions, a visitor, and
    // a search for a single object. Comparing sorted lists ignores the order of the results but
    // still catches an object that is returned twice.
    void expectAsScan(const Key& key) {
        for (const KivClassID classID : {Sample::kClassID, SpecialSample::kClassID}) {
            SCOPED_TRACE(testing::Message() << "class " << classID);
            const IDs expected = scan(key, classID);
            for (const bool ascending : {true, false}) {
                TKivSwizzler<CKivIterator> cursor;
                fDatabase->getIterator(cursor, classID, true, key, nullptr, ascending);
                // ASSERT leaves only this helper, not the test, which is why longer loops in the
                // callers look at HasFailure().
                ASSERT_EQ(Sorted(IDsOf(cursor)), expected) << "ascending: " << ascending;
            }
            IDs visited;
            CKivSelect selection(classID, true, key);
            fDatabase->doUntilKey(&selection, Collect, &visited);
            ASSERT_EQ(Sorted(visited), expected);

            // Any one of the matches will do, as the key does not say which comes first.
            TKivSwizzler<Sample> found;
            fDatabase->findObject(found, classID, true, key);
            ASSERT_EQ(found.get() != nullptr, !expected.empty());
            ASSERT_TRUE(!found ||
                        std::count(expected.begin(), expected.end(), found->getID()) == 1);
        }
    }

    // Changes the key it is given: copies of a Key share one object, so the last mask tried stays
    // set afterwards. Pass a clone if the key is needed again.
    void expectAsScanWithEveryMask(const Key& key) {
        for (int32_t mask = 0; mask <= kKivAnyRelation && !HasFailure(); ++mask) {
            SCOPED_TRACE(testing::Message() << "mask " << mask);
            expectAsScan(WithMask(key, mask));
        }
    }

    /// Every object's entry has to be found again by its unique key.
    void expectRemovalEmptiesTheIndex(KivTag tag) {
        // Has to be the last step of a test. The shuffle destroys the ascending order that scan()
        // relies on, and the removals empty the database.
        ASSERT_EQ(Sorted(fDatabase.idsBy(tag, Sample::kClassID)), fIDs);
        std::shuffle(fObjects.begin(), fObjects.end(), fRandom);
        for (const auto& object : fObjects) fDatabase->removeObject(object);
        EXPECT_EQ(fDatabase.idsBy(tag, Sample::kClassID), IDs());
    }

    // Yields 0 to limit - 1; the limit must be positive.
    int32_t below(int32_t limit) { return static_cast<int32_t>(fRandom() % limit); }

    // Declared before fObjects, so the held objects are released before the database is destroyed.
    ScratchDatabase fDatabase;
    // The fixed seed gives each test the same numbers in every run. Checks that some object holds
    // a certain value rely on this.
    std::mt19937 fRandom{1};
    const std::vector<std::string> fTexts = Texts();
    IDs fIDs;
    std::vector<TKivSwizzler<Sample>> fObjects;
};

TEST_F(Search, NumberKeys) {
    // The sizes are 0, 2, 4 and 6. Asking for -1 to 7 therefore tries values that are present,
    // that fall in the gaps, and that lie beyond either end.
    populate(kSizeTag, 150, [&](Sample& object) { object.fSize = 2 * below(4); });
    for (int32_t size = -1; size <= 7; ++size) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        expectAsScanWithEveryMask(Size(size));
        expectAsScan(new CKivReverseKey(Size(size, kKivLess)));
    }
    // Object 0 is of the subclass and object 70 of the class itself, since 70 % 3 is 1. The last
    // ID lies one past that of the last object added.
    for (const KivObjectID id : {0, fIDs[0], fIDs[70], fIDs.back() + 1}) {
        SCOPED_TRACE(testing::Message() << "ID " << id);
        expectAsScanWithEveryMask(new CKivIDKey(id));
    }
}

TEST_F(Search, AnObjectKeyFindsItsOwnObjectAndTellsTheOthersApart) {
    populate(kSizeTag, 60, [&](Sample& object) { object.fSize = below(4); });
    const IDs everyone = Sorted(fIDs);
    const CKivOrder bySize{kSizeTag};
    // Walks the index on the size when given bySize; without an order the database is free to
    // choose its way.
    const auto walk = [&](const Key& key, const CKivOrder* order) {
        TKivSwizzler<CKivIterator> cursor;
        fDatabase->getIterator(cursor, Sample::kClassID, true, key, order);
        return Sorted(IDsOf(cursor));
    };
    // Of the subclass, of the class itself, and the last one added.
    for (const size_t index : {size_t{0}, size_t{31}, fObjects.size() - 1}) {
        // Indexes 0, 31 and 59 leave remainders 0, 1 and 2 when divided by 3, so only the first is
        // a SpecialSample.
        const TKivSwizzler<Sample>& object = fObjects[index];
        const KivObjectID id = object->getID();
        SCOPED_TRACE(testing::Message() << "ID " << id);
        // Erasing from the sorted list leaves it sorted, so it can be compared with the result of
        // walk() directly.
        IDs others = everyone;
        others.erase(std::find(others.begin(), others.end(), id));
        const Key own = new CKivObjectKey(object);
        // Clones keep `own` as it was built, because setMatchAll() and WithMask() change the key
        // in place and `own` is used again below.
        Key all = own->clone();
        all->setMatchAll(true);
        const struct {
            const char* name;
            Key key;
            IDs ids;
        } cases[] = {
            {"itself", own, {id}},
            {"all others", WithMask(own->clone(), kKivLess | kKivGreater), others},
            {"match all", all, everyone},
            {"and its size", And({Size(object->fSize), own->clone()}), {id}},
            {"and another size", And({Size(object->fSize + 1), own->clone()}), {}},
        };
        // With a size of 2, for instance, the last case asks for size 3 and for this object at
        // once, which nothing can satisfy.
        for (const auto& c : cases) {
            EXPECT_EQ(walk(c.key, nullptr), c.ids) << c.name;
            EXPECT_EQ(walk(c.key, &bySize), c.ids) << c.name;
        }
        TKivSwizzler<Sample> found;
        fDatabase->findObject(found, Sample::kClassID, true, own);
        // Compares addresses, not IDs: the search has to return the very instance that fObjects
        // already holds.
        EXPECT_EQ(found.get(), object.get());
        expectAsScanWithEveryMask(own->clone());
    }

    // This object is never added to the database, so its key must match nothing, even though its
    // size of 0 may well occur in the index.
    const TKivSwizzler<Sample> stranger = new Sample;
    const Key key = new CKivObjectKey(stranger);
    EXPECT_EQ(walk(key, &bySize), IDs());
    TKivSwizzler<Sample> found;
    fDatabase->findObject(found, Sample::kClassID, true, key);
    EXPECT_EQ(found.get(), nullptr);
}

TEST_F(Search, CombinedKeys) {
    populate(kSizeTag, 120, [&](Sample& object) {
        object.fSize = 2 * below(5);
        object.fRank = below(3);
    });
    // A std::function, because the lambda calls itself and a variable declared with auto cannot be
    // used in its own initializer.
    const std::function<Key(int)> randomKey = [&](int depth) -> Key {
        // At depth 0 only the five simple keys can be drawn. Deeper calls may also draw the
        // combined ones, which recur with a smaller depth, so the recursion ends.
        switch (below(depth > 0 ? 9 : 5)) {
            case 0:
                return Rank(below(3), below(8));
            case 1:
                // The limit of 120 is the number of objects added above.
                return WithMask(new CKivIDKey(fIDs[below(120)]), below(8));
            case 2:
                return Size(2 * below(5));
            case 3:
                return Size(below(10), below(8));
            case 4:
                // The lower bound is 0 to 5 and the upper one 3 to 9, so some ranges are inverted,
                // such as 5 to 3. Index and scan have to agree on those as well.
                return new CKivRangeKey(Size(below(6)), Size(3 + below(7)));
            case 5:
                return Or({randomKey(depth - 1), randomKey(depth - 1)});
            case 6:
                return new CKivReverseKey(randomKey(depth - 1));
            case 7:
                return And({randomKey(depth - 1), new CKivClassKey(Sample::kClassID)});
            default:
                // The combined key gets a mask from 1 to 3, never 0.
                return WithMask(And({randomKey(depth - 1), randomKey(depth - 1)}), 1 + below(3));
        }
    };
    for (int round = 0; round < 200 && !HasFailure(); ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Odd rounds hand a null third term to addTerm(); even rounds nest up to two levels deep.
        const auto key = And({randomKey(1), randomKey(1), round % 2 == 0 ? randomKey(2) : nullptr});
        // Rounds 0, 5, 10 and so on clear the flag, so both settings are compared with the scan.
        key->setFlag(kKivKeyReorderTerms, round % 5 != 0);
        expectAsScan(key);
    }
}

TEST_F(Search, NaNsSortLastAndLeaveTheIndexUsable) {
    // Objects 0, 4, 8 and so on get a NaN, 20 of the 80; the others get 0 to 4.
    populate(kWeightTag, 80,
             [&](Sample& object) { object.fWeight = fIDs.size() % 4 == 0 ? NAN : below(5); });
    // 2.5 falls between stored values, and the NaN is asked for as a key too.
    for (const double weight : {0.0, 2.5, 4.0, double{NAN}}) {
        SCOPED_TRACE(weight);
        expectAsScanWithEveryMask(new TKivTypeKey<PKivDoubleType>(kWeightTag, weight));
    }
    // NaN compares unequal even to itself, so finding such entries again for removal needs an
    // order that gives NaN a fixed place.
    expectRemovalEmptiesTheIndex(kWeightTag);
}

/// Values of every scalar type that ascend with n, from -3 to 3, in the ways that their types
/// order them: by sign, with the high bit, by pairs of words, and as NaN.
struct Scalar {
    const char* name;
    KivTag tag;
    // Stores the value for n. The key for the same n has to use the same formula, or the check
    // that some object holds the value fails.
    void (*fill)(Sample& object, int n);
    Key (*key)(int n);
};

// n must lie in -3 to 3, as it picks the element n + 3: -3 gives {0, 5}, 0 gives {1, 0}.
EKivLongLong Huge(int n) {
    // {1, 2^31} sorts as 0, and a high word with its top bit set sorts last.
    const EKivLongLong values[] = {{0, 5}, {0, 0x7FFFFFFF}, {1, 0x80000000},         {1, 0},
                                   {2, 1}, {0x7FFFFFFF, 0}, {0xFFFFFFFF, 0xFFFFFFFF}};
    return values[n + 3];
}

// Other than the NaN, the values run from -0.003 to 0.002. A comparison that went through integers
// would turn them all into 0.
float Ratio(int n) {
    return n == 3 ? NAN : static_cast<float>(n) * 1e-3F;
}

// The shift puts the low four bits of n at the top: -3 gives 0xD0000000 and 1 gives 0x10000000.
// The fields not named here are zero.
EKivGuid Stamp(int n) {
    return _GUID{static_cast<uint32_t>(n) << 28, static_cast<uint16_t>(n & 1)};
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// Scalar.
const Scalar kScalars[] = {
    {"Boolean", kFlagTag, [](Sample& o, int n) { o.fFlag = n > 0; },
     [](int n) -> Key { return new TKivTypeKey<PKivBooleanType>(kFlagTag, n > 0); }},
    {"ULong", kCountTag, [](Sample& o, int n) { o.fCount = static_cast<uint32_t>(n) << 30; },
     [](int n) -> Key {
         // Only the two low bits of n survive the shift, so -3 and 1 both give 0x40000000. The
         // seven numbers share four values, two of them with the high bit set.
         return new TKivTypeKey<PKivULongType>(kCountTag, static_cast<uint32_t>(n) << 30);
     }},
    {"LongLong", kHugeTag, [](Sample& o, int n) { o.fHuge = Huge(n); },
     [](int n) -> Key { return new TKivTypeKey<PKivLongLongType>(kHugeTag, Huge(n)); }},
    {"Float", kRatioTag, [](Sample& o, int n) { o.fRatio = Ratio(n); },
     [](int n) -> Key { return new TKivTypeKey<PKivFloatType>(kRatioTag, Ratio(n)); }},
    {"LongDouble", kPreciseTag, [](Sample& o, int n) { o.fPrecise = n * 0.1L; },
     [](int n) -> Key { return new TKivTypeKey<PKivLongDoubleType>(kPreciseTag, n * 0.1L); }},
    {"GUID", kStampTag, [](Sample& o, int n) { o.fStamp = Stamp(n); },
     [](int n) -> Key { return new TKivTypeKey<PKivGuidType>(kStampTag, Stamp(n)); }},
};

class ScalarSearch : public Search, public testing::WithParamInterface<Scalar> {};

TEST_P(ScalarSearch, EveryMaskAgreesWithAScan) {
    const Scalar& scalar = GetParam();
    // Draws n from -3 to 3, the same range that the loop below asks for.
    populate(scalar.tag, 70, [&](Sample& object) { scalar.fill(object, below(7) - 3); });
    for (int n = -3; n <= 3; ++n) {
        SCOPED_TRACE(n);
        // Every value is held by some object, but a NaN matches nothing.
        EXPECT_TRUE(n == 3 || !scan(scalar.key(n)).empty());
        expectAsScanWithEveryMask(scalar.key(n));
    }
    expectRemovalEmptiesTheIndex(scalar.tag);
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(Types, ScalarSearch, testing::ValuesIn(kScalars),
                         [](const auto& info) { return std::string(info.param.name); });

/// A key of another type than the values of the index on its member, and four objects for it.
struct ForeignKey {
    const char* name;
    KivTag tag;
    // n is the number of the object, 0 to 3.
    void (*fill)(Sample& object, size_t n);
    Key (*key)();
    // How many of the four objects match the key with the mask it is built with.
    size_t matches;
};

// Each converts the values in a way that does not keep their order, or that the objects refuse.
const ForeignKey kForeignKeys[] = {
    {"ULongOnLong", kSizeTag,
     [](Sample& o, size_t n) {
         // As a Long, -1 sorts first; read as a ULong it is 4294967295 and belongs after 7. The
         // order of the index is thus not the order of the key.
         o.fSize = std::array{-1, 3, 5, 7}[n];
     },
     []() -> Key { return new TKivTypeKey<PKivULongType>(kSizeTag, 5); }, 1},
    {"LongOnFloat", kRatioTag,
     [](Sample& o, size_t n) {
         o.fRatio = std::array{NAN, 3.0F, 5.0F, 7.0F}[n];
     },
     []() -> Key { return Key(new LongKey(kRatioTag, 5)); }, 1},
    {"LongOnDouble", kWeightTag,
     [](Sample& o, size_t n) {
         // NAN is a float, and std::array deduces its element type only from values of one type,
         // hence double{NAN}.
         o.fWeight = std::array{double{NAN}, 3.0, 5.0, 7.0}[n];
     },
     []() -> Key { return Key(new LongKey(kWeightTag, 5)); }, 1},
    {"LongOnText", kLabelTag,
     [](Sample& o, size_t n) {
         // The index sorts these as texts, "10", "100", "5", "9", but as numbers they run 5, 9,
         // 10, 100.
         o.setTexts(std::array{"10", "9", "5", "100"}[n]);
     },
     []() -> Key { return Key(new LongKey(kLabelTag, 9)); }, 1},
    {"TextOnLong", kSizeTag,
     [](Sample& o, size_t n) {
         // The reverse case: the index runs 5, 9, 10, 100, while a text key would place "10" and
         // "100" before "5".
         o.fSize = std::array{10, 9, 5, 100}[n];
     },
     []() -> Key { return Key(new NativeKey(kSizeTag, "9")); }, 1},
    {"LongOnChar", kLetterTag,
     [](Sample& o, size_t n) {
         // Two objects hold 'b', yet none is expected to match a Long key, so the search through
         // the index must not return them either.
         o.fLetter = std::array{'a', 'b', 'b', 'c'}[n];
     },
     []() -> Key { return Key(new LongKey(kLetterTag, 'b')); }, 0},
};

// GoogleTest finds this through the namespace of ForeignKey and prints the name in place of the
// raw bytes of the struct.
void PrintTo(const ForeignKey& foreign, std::ostream* out) {
    *out << foreign.name;
}

class ForeignKeySearch : public Search, public testing::WithParamInterface<ForeignKey> {};

TEST_P(ForeignKeySearch, FindsWhatAScanFinds) {
    const ForeignKey& foreign = GetParam();
    // The count must stay at 4, the length of the arrays that the fill functions index.
    populate(foreign.tag, 4, [&](Sample& object) { foreign.fill(object, fIDs.size()); });
    // Pins the reference itself, as an index and a scan that were wrong in the same way would
    // still agree.
    EXPECT_EQ(scan(foreign.key()).size(), foreign.matches);
    expectAsScanWithEveryMask(foreign.key());
}

INSTANTIATE_TEST_SUITE_P(Keys, ForeignKeySearch, testing::ValuesIn(kForeignKeys),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Search, ACharIsIndexedAsASignedShort) {
    populate(kLetterTag, 40,
             [&](Sample& object) { object.fLetter = static_cast<char>(below(5) - 2); });
    // The letters run from -2 to 2. A Short of -1 has to match the byte 0xFF, also on platforms
    // where plain char is unsigned.
    const Key key = new TKivTypeKey<PKivShortType>(kLetterTag, -1);
    EXPECT_FALSE(scan(key).empty());
    expectAsScanWithEveryMask(key);
    expectRemovalEmptiesTheIndex(kLetterTag);
}

TEST_F(Search, Patterns) {
    populateWithTexts(kLabelTag);
    // Exactly as long as an entry. A pattern such as cut + "?" hinges on the 33rd character, which
    // only the object has.
    const std::string cut(32, 'p');
    for (const std::string& pattern : std::initializer_list<std::string>{
             "", "*", "a", "a*", "a*c", "b*", "?x", "b\xC1?", "\xE9*", "A*e", "p*b", cut, cut + "?",
             cut + "b*", cut + "*c"}) {
        SCOPED_TRACE(pattern);
        // Makes a new key at each call, since setting a mask or the case would otherwise carry
        // over to the next check.
        const auto wild = [&] { return new CKivWildKey(kLabelTag, pattern.c_str()); };
        expectAsScanWithEveryMask(wild());
        expectAsScan(Caseless(wild()));
        // The second term bounds the same member from below, and the one after it limits the ID
        // instead.
        expectAsScan(And({wild(), new StringKey(kLabelTag, "ab", kKivGreater)}));
        expectAsScan(And({wild(), WithMask(new CKivIDKey(fIDs[40]), kKivLess)}));
    }
}

TEST_F(Search, TermsOnOtherTextMembersSeeTheWholeText) {
    populateWithTexts(kLabelTag);
    for (const std::string& text : fTexts) {
        SCOPED_TRACE(text);
        // The index covers only the label. The blob text tells apart objects whose label entries
        // are cut to the same 32 units, and the last term accepts any code.
        const Key key =
            And({new StringKey(kLabelTag, text.c_str()), new StringKey(kNoteTag, text.c_str()),
                 new StringKey(kCodeTag, "", kKivEqual | kKivGreater)});
        EXPECT_FALSE(scan(key).empty());
        expectAsScan(key);
    }
}

TEST_F(Search, CaselessWideKeysFoldCutEntriesBeforeTheyJudgeThem) {
    populateWithTexts(kTitleTag);
    const std::u16string text = u"SS" + std::u16string(40, u'A');
    const Key key = Caseless(new UnicodeKey(kTitleTag, text.c_str()));
    // Six are three objects with "ss" and three with the sharp s. Folding the latter makes its
    // text one unit longer, so a cut entry must be folded before its length is judged.
    EXPECT_GE(scan(key).size(), 6U);
    const CKivOrder byTitle{kTitleTag};
    for (int32_t mask = 0; mask <= kKivAnyRelation; ++mask) {
        TKivSwizzler<CKivIterator> cursor;
        // WithMask() changes `key` itself, so the scan in the next line uses the same mask.
        fDatabase->getIterator(cursor, Sample::kClassID, true, WithMask(key, mask), &byTitle);
        EXPECT_EQ(Sorted(IDsOf(cursor)), scan(key)) << "mask " << mask;
    }
}

TEST_F(Search, ATextKeyLoadsOnlyObjectsWhoseCutEntriesAgreeWithIt) {
    // Texts that are all cut in the index, and differ within what it holds.
    const auto textOf = [](int n) { return std::to_string(100 + n) + std::string(40, 'x'); };
    int next = 0;
    // 90 objects share 30 texts, three objects to a text. Their first three digits differ, well
    // within the 32 units of an entry.
    populate(kNativeTag, 90, [&](Sample& object) { object.setTexts(textOf(next++ % 30)); });
    // Dropped before reopening, so that the test holds no loaded objects when the search starts.
    fObjects.clear();
    fDatabase.reopen();
    const std::string text = textOf(17);
    for (const Key& key : std::initializer_list<Key>{new NativeKey(kNativeTag, text.c_str()),
                                                     new StringKey(kNativeTag, text.c_str())}) {
        // Reset for each key, because populating and the previous search may have counted as well.
        // Scanning in between would add to the count too.
        Sample::FValuesAsked = 0;
        TKivSwizzler<CKivIterator> cursor;
        fDatabase->getIterator(cursor, Sample::kClassID, true, key);
        EXPECT_EQ(IDsOf(cursor).size(), 3U);
        // Only the three whose entries agree are asked, and a search may meet each twice.
        EXPECT_LE(Sample::FValuesAsked, 6);
    }
}

/// The parameter is the indexed member.
class TextSearch : public Search, public testing::WithParamInterface<KivTag> {};

TEST_P(TextSearch, TextKeys) {
    const KivTag tag = GetParam();
    populateWithTexts(tag);
    for (size_t i = 0; i < fTexts.size() && !HasFailure(); ++i) {
        // The code member holds 8 bytes, so "ABCDEFGHI" is asked for as "ABCDEFGH", which is what
        // setTexts() could store of it.
        const std::string text = tag == kCodeTag ? fTexts[i].substr(0, 8) : fTexts[i];
        const std::u16string wide = Widen(text);
        SCOPED_TRACE(text);
        // The key that the member's type calls for.
        Key key;
        CKivKey::GetKey(key, fDatabase, Sample::kClassID, tag, kKivStringType, text.c_str());
        // Sets the value anew as UTF-16, widened just as setTexts() did when it filled the member.
        if (tag == kTitleTag) key->setValue(kKivUnicodeType, wide.c_str());
        EXPECT_GE(scan(key).size(), 3U);
        expectAsScan(key);
        // The mask stays on the key, so the caseless check below first sets it back to equality.
        // Over the 25 texts, i % 8 takes the values 0 to 7.
        expectAsScan(WithMask(key, static_cast<int32_t>(i % 8)));
        if (i % 3 == 0) expectAsScan(Caseless(WithMask(key, kKivEqual)));
    }
    expectRemovalEmptiesTheIndex(tag);
}

/// The parameter is a text member held in place, whose objects have a text wherever their entries
/// do.
class EntryAnswers : public TextSearch {};

// An entry holds the first 32 units of its object's text, and the keys have to tell from them alone
// wherever they settle the answer.
TEST_P(EntryAnswers, AnEntryAnswersAsItsObjectDoes) {
    const KivTag tag = GetParam();
    populateWithTexts(tag);
    EntryCheck check;
    for (const std::string& text : fTexts) {
        const std::u16string wide = Widen(text);
        // Each key keeps a copy of its text.
        const Key narrow = new StringKey(tag);
        narrow->setValue(kKivStringType, text.c_str());
        const Key unicode = new UnicodeKey(tag);
        // `wide` ends with this round, but the keys are used only after the loop.
        unicode->setValue(kKivUnicodeType, wide.c_str());
        // Adds six keys per text, so a reported number k belongs to text k / 6. Key 13 is the
        // caseless 8-bit key for text 2, "aa".
        for (const Key& key : {narrow, unicode, Key(new NativeKey(tag, text.c_str()))}) {
            check.keys.push_back(key);
            check.keys.push_back(Caseless(key->clone()));
        }
    }
    // Every text is at or after the empty one, and the walk goes through the member's index.
    CKivSelect byTag(Sample::kClassID, true, new StringKey(tag, "", kKivEqual | kKivGreater));
    fDatabase->doUntilKey(&byTag, CompareWithObject, &check);
    // Makes sure that the walk met one entry per object; without entries the list of mismatches
    // would be empty too.
    EXPECT_EQ(check.entries, fIDs.size());
    EXPECT_EQ(check.mismatches, std::vector<std::string>());
}

// Deriving from TextSearch takes over its fixture but not its tests, so TextKeys runs only through
// the instantiation below.
INSTANTIATE_TEST_SUITE_P(InPlaceMembers, EntryAnswers,
                         testing::Values(kCodeTag, kLabelTag, kTitleTag));

// Without a name generator the tests are numbered in this order from 0, so number 3 is the native
// string member.
INSTANTIATE_TEST_SUITE_P(Members, TextSearch,
                         testing::Values(kCodeTag, kLabelTag, kTitleTag, kNativeTag, kNoteTag,
                                         kRemarkTag, kWideNoteTag));

}  // namespace
