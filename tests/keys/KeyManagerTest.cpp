/*
 * Checks how the key manager of an index judges a search key: whether the index can serve it, how
 * the terms of an AND are rearranged for it, and which unique key belongs to an object or an index
 * entry. The manager is called with a request code and an untyped place for its answer, and it
 * learns the order of the index from CKivMetaClassBase::FSysOrder, so the tests of typed indices
 * set that order first. The last two tests check the class IDs of indices, which follow from the
 * type of the member.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kiv/indextrees/IndexID.h"
#include "kiv/indextrees/KeyManager.h"
#include "kiv/indextrees/TypedNode.h"
#include "kiv/objectmodel/Focus.h"
#include "tests/keys/Sample.h"
#include "tests/support/ExpectFailure.h"

namespace {

constexpr KivTag kID = kKivIdentityTag;
// A nested AND shows up among the tags of its outer key under its own class ID.
constexpr auto kAnd = static_cast<KivTag>(kKivAndKeyID);

/// An index of a sample's member, through the key manager of its leaves.
struct Index {
    // Has to be the member that the manager's entries hold, since Serves puts it first in the
    // order of the index.
    KivTag tag;
    KivKeyManager manager;
};

const Index kBySize = {kSizeTag, PKivLongIndirectIndexClassTraits::KeyManager};
const Index kByLabel = {kLabelTag, PKivStringIndirectIndexClassTraits::KeyManager};
const Index kByTitle = {kTitleTag, PKivUnicodeIndirectIndexClassTraits::KeyManager};
const Index kByNative = {kNativeTag, PKivNativeStringIndirectIndexClassTraits::KeyManager};

// Asks the manager under the order of the member, then the object ID. The question is not a mere
// query: it also rearranges the terms of an AND key and sets its count of ordered terms, which the
// tests read afterwards.
bool Serves(const Index& index, const CKivKey* key) {
    const TKivFocus<CKivOrder> order(CKivMetaClassBase::FSysOrder, {index.tag, kID});
    // Starts as neither answer, so a manager that writes nothing is not taken to serve the key.
    uint8_t serves = 0xFF;
    index.manager(&serves, kKivKeyManagerCanServe, key, nullptr, nullptr);
    return serves == 1;
}

TEST(KeyManager, ServesOnlyKeysThatCanPositionASearch) {
    // A key is served if its matches begin at one place that can be found from the key. Size(1, 6)
    // means 1 or more and has one such place, while Size(1, 5) means anything but 1 and matches on
    // both sides of it. A pattern needs a fixed beginning, and a caseless text has its matches
    // scattered, as "A" and "a" lie apart.
    const struct {
        const char* name;
        const Index& index;
        Key key;
        bool serves;
    } cases[] = {
        {"no key", kBySize, nullptr, true},
        {"at least", kBySize, Size(1, 6), true},
        {"pattern", kByLabel, new CKivWildKey(kLabelTag, "a*"), true},
        {"other member", kBySize, Rank(1), false},
        {"not equal", kBySize, Size(1, 5), false},
        {"leading wildcard", kByLabel, new CKivWildKey(kLabelTag, "%a"), false},
        {"pattern with a side", kByLabel, WithMask(new CKivWildKey(kLabelTag, "a*"), 6), false},
        {"caseless", kByLabel, Caseless(new StringKey(kLabelTag, "a")), false},
        {"always caseless", kByLabel, new CKivStringCaseKey(kLabelTag, "a"), false},
        {"reverse", kBySize, new CKivReverseKey(Size(1)), false},
        {"reverse AND", kBySize, new CKivReverseKey(And({Size(1)})), false},
        {"negated AND", kBySize, WithMask(And({Size(1)}), 5), false},
        {"OR", kBySize, Or({Size(1)}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(Serves(c.index, c.key), c.serves) << c.name;
}

// A key of another type would see the entries in an order of its own: -1 becomes the largest
// ULong, NaN the smallest Long, "10" comes before "9".
TEST(KeyManager, ServesKeysThatCompareValuesOfTheIndexsOwnType) {
    // Even a Short key, which would order small numbers as a Long does, is refused: the type
    // decides, not the value. 8-bit and native texts serve each other's indices, but UTF-16 text
    // is a type apart.
    const struct {
        const char* name;
        const Index& index;
        Key key;
        bool serves;
    } cases[] = {
        {"ULong key", kBySize, new TKivTypeKey<PKivULongType>(kSizeTag, 5), false},
        {"Short key", kBySize, new TKivTypeKey<PKivShortType>(kSizeTag, 5), false},
        {"Double key", kBySize, new TKivTypeKey<PKivDoubleType>(kSizeTag, 5), false},
        {"text key", kBySize, new NativeKey(kSizeTag, "9"), false},
        {"number on text", kByLabel, new LongKey(kLabelTag, 9), false},
        {"AND of another type", kBySize, And({new TKivTypeKey<PKivULongType>(kSizeTag, 5)}), false},
        {"8-bit text", kByLabel, new StringKey(kLabelTag, "a"), true},
        {"native text", kByLabel, new NativeKey(kLabelTag, "a"), true},
        {"8-bit text on native", kByNative, new StringKey(kNativeTag, "a"), true},
        {"UTF-16 on 8-bit", kByLabel, new UnicodeKey(kLabelTag, u"a"), false},
        {"8-bit on UTF-16", kByTitle, new StringKey(kTitleTag, "a"), false},
        {"UTF-16", kByTitle, new UnicodeKey(kTitleTag, u"a"), true},
    };
    for (const auto& c : cases) EXPECT_EQ(Serves(c.index, c.key), c.serves) << c.name;
}

TEST(KeyManager, BringsTermsIntoTheOrderOfTheIndex) {
    const auto fixed = And({new CKivIDKey(7), Size(1)});
    // Without this flag the terms stay as given. The ID then remains in front, where the index has
    // the size, so no term is ordered and the key is not served.
    fixed->setFlag(kKivKeyReorderTerms, false);
    const struct {
        const char* name;
        TKivSwizzler<CKivAndKey> key;
        std::vector<KivTag> tags;
        // The number of leading terms that the order of the index can use. Two bounds on the size,
        // 1 or more and 9 or less, both count. An ID counts only after an equal value: behind a
        // bound or a pattern, the entries with ID 7 are spread over many values.
        int16_t ordered;
        const Index& index = kBySize;
    } cases[] = {
        {"value, then ID", And({new CKivIDKey(7), Size(1)}), {kSizeTag, kID}, 2},
        {"not to be reordered", fixed, {kID, kSizeTag}, 0},
        {"two bounds", And({Rank(1), Size(1, 6), Size(9, 3)}), {kSizeTag, kSizeTag, kRankTag}, 2},
        {"no ID after a bound", And({Size(1, 6), new CKivIDKey(7)}), {kSizeTag, kID}, 1},
        {"no ID after a pattern",
         And({new CKivWildKey(kLabelTag, "a*"), new CKivIDKey(7)}),
         {kLabelTag, kID},
         1,
         kByLabel},
        {"nested", And({Rank(1), And({Rank(1), Size(1)})}), {kAnd, kRankTag}, 1},
        {"nothing on the index", And({Rank(1), new CKivIDKey(7)}), {kRankTag, kID}, 0},
        {"ID of another type",
         And({Size(1), new TKivTypeKey<PKivULongType>(kID, 7)}),
         {kSizeTag, kID},
         1},
    };
    for (const auto& c : cases) {
        // Has to come first, as this call brings the terms into the order that the checks below
        // expect.
        EXPECT_EQ(Serves(c.index, c.key), c.ordered > 0) << c.name;
        EXPECT_EQ(c.key->getOrderedTermCount(), c.ordered) << c.name;
        std::vector<KivTag> tags;
        for (int16_t i = 0; i < c.key->getTermCount(); ++i) {
            tags.push_back(c.key->getTermAtOffset(i)->getTag());
        }
        EXPECT_EQ(tags, c.tags) << c.name;
    }
}

TEST(KeyManager, TheDefaultOneOrdersByObjectID) {
    uint8_t serves = 0;
    // The ID is given second and has to come out first, because this manager orders by object ID
    // alone.
    const Key key = And({Size(1), new CKivIDKey(7)});
    CKivCollection::KeyManager(&serves, kKivKeyManagerCanServe, key.get(), nullptr, nullptr);
    EXPECT_EQ(serves, 1);
    EXPECT_EQ(key->getFirstLeafTerm()->getTag(), kID);

    const TKivSwizzler<CKivPersist> object = new Sample;
    Key unique;
    CKivCollection::KeyManager(&unique, kKivKeyManagerObjectKey, object.get(), nullptr, nullptr);
    // The unique key was made while the object had ID 0. An ordinary ID key of 0 accepts every
    // object, so the manager has to make an exact one, which finds ID 1 too great.
    object->storeID(1);
    EXPECT_EQ(Ask(unique, object).first, kKivGreater) << "the key for ID 0 must not match all";
}

TEST(KeyManager, UniqueKeysOwnTheirText) {
    using Traits = PKivStringIndirectIndexClassTraits;
    const std::string text(40, 'x');
    const TKivSwizzler<Sample> object = new Sample;
    object->setTexts(text);
    object->storeID(12);
    // The key starts as Size(1), so that a null result proves that the manager cleared it, as it
    // does for a missing member and for an unknown request.
    const auto keyOf = [](KivTag tag, uint32_t request, const void* subject) {
        const TKivFocus<CKivOrder> order(CKivMetaClassBase::FSysOrder, {tag, kID});
        Key key = Size(1);
        Traits::KeyManager(&key, request, subject, nullptr, nullptr);
        return key;
    };
    Traits::Entry entry;
    {
        const TKivFocus<CKivOrder> order(CKivMetaClassBase::FSysOrder, {kLabelTag, kID});
        // The entry is filled under the order of the label, as that order decides which member it
        // takes.
        entry.fill(object);
    }

    const Key ofObject = keyOf(kRemarkTag, kKivKeyManagerObjectKey, object.get());
    const Key ofEntry = keyOf(kLabelTag, kKivKeyManagerEntryKey, &entry);
    EXPECT_EQ(keyOf(kMissingTag, kKivKeyManagerObjectKey, object.get()).get(), nullptr);
    EXPECT_EQ(keyOf(kLabelTag, 0, object.get()).get(), nullptr);
    // Both sources lose their text here. A key that had merely borrowed it would fail the checks
    // below.
    object->setTexts("");
    entry = {};

    // The key of the object has the full 40 characters, but that of the entry has only the 32 that
    // an entry keeps. Each is followed by the ID 12 as the second ordered term.
    for (const auto& [key, expected] : {std::pair(ofObject, text), {ofEntry, text.substr(0, 32)}}) {
        const CKivAndKeyBase* terms = key->asAndKey();
        EXPECT_EQ(terms->getOrderedTermCount(), 2);
        EXPECT_EQ(static_cast<StringKey*>(terms->getTermAtOffset(0))->getText(), expected);
        EXPECT_EQ(static_cast<CKivIDKey*>(terms->getTermAtOffset(1))->getValue(), 12);
    }
}

TEST(IndexID, FollowsFromTheTypeOfTheMember) {
    const auto idFor = [](KivTag tag, KivClassID classID = Sample::kClassID,
                          KivClassID fallback = 0) {
        return static_cast<uint32_t>(
            CKivIndexID::GetIDByDBNClassIDNTag(nullptr, classID, tag, fallback));
    };
    EXPECT_EQ(idFor(kSizeTag), 0x815A00A0);
    EXPECT_EQ(idFor(kLetterTag), 0x815600A0);
    EXPECT_EQ(idFor(pKivUShortType), 0x815800A0);
    for (const KivTag tag : {kLabelTag, kNativeTag, kNoteTag}) EXPECT_EQ(idFor(tag), 0x819400A0);
    for (const KivTag tag : {kTitleTag, kWideNoteTag}) EXPECT_EQ(idFor(tag), 0x81B400A0);
    // The class asked about does not have the weight, so its type comes from the class given as a
    // fallback.
    EXPECT_EQ(idFor(kWeightTag, kKivPersistID, Sample::kClassID), 0x816800A0);
    // Members that are missing or of a type without an index are reported as a failure, not by an
    // ID of 0.
    for (const KivTag tag : {kMissingTag, kKivNullTag, pKivIDSwizzlerType, pKivBlobType}) {
        EXPECT_KIV_FAILURE(idFor(tag), "OS Error!");
    }
}

TEST(IndexID, OnlyTextIndicesCarryACaseSensitivity) {
    // For text, the bits 0xC000 come on and 0x2000 stays, so 0x20A0 becomes 0xE0A0. For the Long
    // index the same call clears 0xC000, which leaves the plain ID that the size has in the test
    // above.
    for (const auto& [before, after] :
         {std::pair(0x819420A0, 0x8194E0A0), {0x815AC0A0, 0x815A00A0}}) {
        CKivIndexID id(static_cast<KivClassID>(before));
        id.setCaseSensitivity(kKivDefaultCaseSensitivity);
        EXPECT_EQ(static_cast<uint32_t>(KivClassID{id}), after);
    }
}

}  // namespace
