/*
 * Checks the search keys by themselves, with objects in memory and no index. Most tests put a key
 * and an object to Ask, which gives back two numbers: the answer, where kKivEqual means a match
 * and 1 or 4 that the object lies below or above, and the order, which tells where the object lies
 * for a search that follows the key. The other tests cover what a key has to keep right while it
 * is changed: its hash, its text, its terms and who owns them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/keys/Sample.h"

namespace {

// The object is never stored, so it has no ID of its own yet. The factory test relies on this when
// it finds the object below ID 7.
TKivSwizzler<Sample> SampleOf(int32_t size, int32_t rank = 0) {
    TKivSwizzler<Sample> sample = new Sample;
    sample->fSize = size;
    sample->fRank = rank;
    return sample;
}

/// The values of the terms of a key made of Long keys.
std::vector<int32_t> Terms(const CKivComplexKeyBase* key) {
    std::vector<int32_t> values;
    // Follows the links from term to term and compares their number with the key's own count, so a
    // broken link or a wrong count shows up in each test that uses this. The cast is unchecked:
    // the terms have to be Long keys.
    for (const CKivKey* term = key->getTermAtOffset(0); term != nullptr;
         term = term->getNextTerm()) {
        values.push_back(static_cast<const LongKey*>(term)->getValue());
    }
    EXPECT_EQ(key->getTermCount(), static_cast<int16_t>(values.size()));
    return values;
}

template <class T>
uint32_t HashOf(const typename T::Value& value) {
    // The local key converts and holds the value before it is hashed, so the hash is that of the
    // value as held.
    return TKivLocalKey<TKivTypeKey<T>>(kSizeTag, value).getHashValue();
}

TEST(Key, TheMatchMaskTurnsARelationIntoAnAnswer) {
    // One row for each mask from 0 to 7, with the answers for the sizes -1, 0 and 1 against a key
    // of 0. The bits are 1 for less, 2 for equal and 4 for greater. A relation in the mask gives
    // 2, otherwise the answer tells on which side of the matches the object lies: with mask 4,
    // size 0 gives 1, as it is too small.
    const int32_t answers[8][3] = {{1, 1, 1}, {2, 4, 4}, {1, 2, 4}, {2, 2, 4},
                                   {1, 1, 2}, {2, 4, 2}, {1, 2, 2}, {2, 2, 2}};
    for (int32_t mask = 0; mask < 8; ++mask) {
        for (int32_t size = -1; size <= 1; ++size) {
            const int32_t expected = answers[mask][size + 1];
            EXPECT_EQ(Ask(Size(0, mask), SampleOf(size)), std::pair(expected, expected))
                << "mask " << mask << ", size " << size;
        }
    }
}

TEST(Key, EachKindAnswersForAnObject) {
    const TKivSwizzler<Sample> object = new SpecialSample;
    object->fSize = -5;
    object->fRank = 2;
    object->fWeight = 0.1;
    // The byte 0xFE counts as -2 when a Short key asks for it.
    object->fLetter = '\xFE';
    object->setTexts("Apple pie");
    object->storeID(9);

    // The answer and the order differ where a key fails without the object being out of place.
    // "App*x" does not match "Apple pie", but the prefix agrees, so the order is 2 and a search
    // has to go on. For the AND, OR and range keys here, the order is the answer of the first
    // term: Or({Size(0), Rank(2)}) matches by the rank, yet gives order 1 because -5 is below 0.
    // Without terms it is -1.
    const struct {
        const char* name;
        Key key;
        int32_t answer;
        int32_t order;
    } cases[] = {
        {"unsigned", new TKivTypeKey<PKivULongType>(kSizeTag, 1), 4, 4},
        {"converted", new TKivTypeKey<PKivDoubleType>(kSizeTag, -4.5), 1, 1},
        {"long double", new TKivTypeKey<PKivLongDoubleType>(kWeightTag, 0.1L), 2, 2},
        {"NaN", new TKivTypeKey<PKivDoubleType>(kWeightTag, NAN), 4, 4},
        {"char", new TKivTypeKey<PKivShortType>(kLetterTag, -2), 2, 2},
        {"missing number", new LongKey(kMissingTag, 5), 1, 1},
        {"ID", new CKivIDKey(7), 4, 4},
        {"any ID", new CKivIDKey(0), 2, 2},
        {"ID 0", CKivIDKey::NewExact(0), 4, 4},
        {"text", new StringKey(kLabelTag, "apple pie"), 1, 1},
        {"full field", new StringKey(kCodeTag, "Apple pi"), 2, 2},
        {"no text", new StringKey(kLabelTag), 4, 4},
        {"missing text", new StringKey(kMissingTag, "x"), 1, 1},
        {"both empty", new UnicodeKey(kMissingTag), 2, 2},
        {"caseless", Caseless(new StringKey(kNoteTag, "APPLE PIE")), 2, 2},
        {"caseless wide", Caseless(new UnicodeKey(kWideNoteTag, u"APPLE PIE")), 2, 2},
        {"caseless native", Caseless(new NativeKey(kNativeTag, "APPLE PIE")), 2, 2},
        {"always caseless", new CKivStringCaseKey(kLabelTag, "APPLE PIE"), 2, 2},
        {"pattern", new CKivWildKey(kLabelTag, "A*p?e"), 2, 2},
        {"pattern, same prefix", new CKivWildKey(kLabelTag, "App*x"), 1, 2},
        {"star on nothing", new CKivWildKey(kMissingTag, "*"), 2, 2},
        {"reverse", new CKivReverseKey(Size(10)), 4, 4},
        {"empty reverse", new CKivReverseKey, 0, 0},
        {"object", new CKivObjectKey(object), 2, 2},
        {"superclass", new CKivClassKey(Sample::kClassID, false), 0, 0},
        {"superclass, deep", new CKivClassKey(Sample::kClassID, true), 2, 2},
        {"empty AND", And({}), 2, -1},
        {"empty OR", Or({}), 0, -1},
        {"AND", And({Size(-5), Rank(1)}), 4, 2},
        {"nested AND", And({And({Size(-5), Rank(1)}), Rank(2)}), 4, 2},
        {"NOT", WithMask(And({Size(-5)}), kKivLess | kKivGreater), 4, 2},
        {"OR", Or({Size(0), Rank(2)}), 2, 1},
        {"OR, none", Or({Size(0), Rank(1)}), 4, 1},
        {"in range", new CKivRangeKey(Size(-5), Size(-5)), 2, 2},
        {"above range", new CKivRangeKey(Size(-9), Size(-6)), 4, 2},
        {"below open range", new CKivRangeKey(Size(-4), nullptr), 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ask(c.key, object), std::pair(c.answer, c.order)) << c.name;
        const Key clone = c.key->clone();
        EXPECT_EQ(Ask(clone, object), std::pair(c.answer, c.order)) << c.name << ", cloned";
        const Key blank = c.key->getAnother();
        const CKivKey& original = *c.key;
        // A clone has to answer as its original does, while a blank one only has to be of the same
        // class. typeid is given the objects and not the pointers, as only then does it yield the
        // class that they really have.
        for (const CKivKey* made : {clone.get(), blank.get()}) {
            EXPECT_EQ(typeid(*made), typeid(original)) << c.name;
        }
    }
    EXPECT_NE(Ask(Key(new CKivObjectKey(object)), SampleOf(0)).first, kKivEqual);
}

TEST(Key, HashesAreTheOnesThatStoredHashTreesRelyOn) {
    // A number is combined with 0x6B5ACDA5 by exclusive or, so 0 gives that constant itself. The
    // results 0 and 0xFFFFFFFF are not used: the constant hashed with itself would give 0 and
    // becomes 1, and its complement 0x94A5325A becomes 0xFFFFFFFE.
    EXPECT_EQ(HashOf<PKivLongType>(0), 0x6B5ACDA5U);
    EXPECT_EQ(HashOf<PKivLongType>(0x6B5ACDA5), 1U);
    EXPECT_EQ(HashOf<PKivULongType>(0x94A5325A), 0xFFFFFFFEU);
    EXPECT_EQ(HashOf<PKivShortType>(-1), 0x94A5325AU);
    // A true byte is held as 1, so it hashes as the entries of true values do.
    EXPECT_EQ(HashOf<PKivBooleanType>(0xFF), 0x6B5ACDA4U);
    EXPECT_EQ(HashOf<PKivLongLongType>({1, 0}), 0x6B5ACDA4U);
    EXPECT_EQ(HashOf<PKivFloatType>(1), 0x6B5ACD80U);
    EXPECT_EQ(HashOf<PKivDoubleType>(1.5), 0x6B5ACDA6U);
    EXPECT_EQ(HashOf<PKivDoubleType>(1e9), 2801112997U);
    EXPECT_EQ(HashOf<PKivDoubleType>(1e30), 0xFFFFFFFEU);
    EXPECT_EQ(HashOf<PKivLongDoubleType>(NAN), 0x80000000U);
    EXPECT_EQ(HashOf<PKivGuidType>({}), 0x94A5326AU);
    // Over the bytes as they are stored, 01 to 10.
    EXPECT_EQ(HashOf<PKivGuidType>(EKivGuid("01020304-0506-0708-090a-0b0c0d0e0f10")), 0x94A51474U);
    EXPECT_EQ(PKivStringPtrType::HashValue(nullptr), 1U);
    // Each character is added to sixteen times the hash so far, as u"ab" below shows: 97 * 16 + 98
    // = 1650, which is 0x672. Bits that reach the top four are folded back in. The byte 0xE9 has
    // to count as 233 and not as a negative char.
    EXPECT_EQ(PKivStringPtrType::HashValue("abcdefgh\xE9"), 0x09ABABE9U);
    EXPECT_EQ(PKivUnicodePtrType::HashValue(u"ab"), 0x672U);

    const Key key = Size(0);
    // Asked for once before the value changes, so that a hash kept from the value 0 would show up
    // below. The double 1 is converted to the Long of the key and hashes as such.
    key->getHashValue();
    const double one = 1;
    key->setValue(kKivDoubleType, &one);
    EXPECT_EQ(key->getHashValue(), 0x6B5ACDA4U);
}

// A file holds true as 1, and so do an object and its index entries, whatever byte was given.
TEST(Key, EveryTrueByteIsTheOneTrueValue) {
    using BooleanKey = TKivTypeKey<PKivBooleanType>;
    for (const uint8_t byte : {1, 5, 0xFF}) {
        SCOPED_TRACE(testing::Message() << "byte " << int{byte});
        const TKivSwizzler<Sample> object = SampleOf(0);
        object->setValue(kFlagTag, kKivBooleanType, &byte);
        uint8_t held = 0;
        EXPECT_TRUE(object->getValue(kFlagTag, kKivBooleanType, &held));
        EXPECT_EQ(held, 1);
        // Any true byte in the key has to match any true byte given to the object, which makes
        // nine pairs with the outer loop.
        for (const uint8_t keyByte : {1, 5, 0xFF}) {
            EXPECT_EQ(Ask(Key(new BooleanKey(kFlagTag, keyByte)), object).first, kKivEqual);
        }
        // A key holds its value as the object does, however it is given.
        TKivLocalKey<BooleanKey> key(kFlagTag, byte);
        EXPECT_EQ(key.getValue(), 1);
        key.setValue(kKivBooleanType, &byte);
        EXPECT_EQ(key.getValue(), 1);
        // A Long of 255 is not narrowed to a byte of 255 either, but becomes 1.
        const int32_t wide = byte;
        key.setValue(kKivLongType, &wide);
        EXPECT_EQ(key.getValue(), 1);
        EXPECT_EQ(Ask(Key(new BooleanKey(kFlagTag, 0)), object).first, kKivGreater);
    }
}

TEST(Key, FactoriesMakeKeysOfRegisteredKeyClassesOnly) {
    const int16_t seven = 7;
    Key key;
    EXPECT_EQ(CKivKey::GetKey(key, nullptr, Sample::kClassID, kSizeTag, kKivShortType, &seven,
                              kKivGreater),
              1);
    // The key asks for sizes greater than 7, so 7 itself is too small and 8 is the first match.
    // The Short has been converted for the Long member.
    EXPECT_EQ(Ask(key, SampleOf(7)).first, kKivLess);
    EXPECT_EQ(Ask(key, SampleOf(8)).first, kKivEqual);

    const TKivSwizzler<Sample> letter = SampleOf(0);
    letter->fLetter = '\xFE';
    const int16_t minusTwo = -2;
    ASSERT_EQ(CKivKey::GetKey(key, nullptr, Sample::kClassID, kLetterTag, kKivShortType, &minusTwo),
              1);
    EXPECT_EQ(Ask(key, letter).first, kKivEqual);

    // The member gives its value as a Char only, and its key takes it so too.
    const char character = '\xFE';
    ASSERT_EQ(CKivKey::GetKey(key, nullptr, Sample::kClassID, kLetterTag, kKivCharType, &character),
              1);
    EXPECT_EQ(Ask(key, letter).first, kKivEqual);
    const uint16_t unsignedShort = 0xFFFE;
    ASSERT_EQ(CKivKey::GetKey(key, nullptr, Sample::kClassID, pKivUShortType, kKivUShortType,
                              &unsignedShort),
              1);
    // An unsigned Short gets a ULong key and has to be widened without a sign: 65534, not
    // 0xFFFFFFFE.
    EXPECT_EQ(key.as<TKivTypeKey<PKivULongType>>()->getValue(), 0xFFFEU);

    const KivObjectID id = 7;
    EXPECT_EQ(CKivKey::GetByClassID(key, kKivIDKeyID, kKivIdentityTag, &id), 1);
    EXPECT_EQ(Ask(key, SampleOf(0)).first, kKivLess);

    EXPECT_EQ(CKivKey::GetByClassID(key, kKivWildKeyID, kLabelTag, "?x"), 1);
    EXPECT_TRUE(key->hasFlag(kKivKeyLeadingWildcard));
    // The flag follows the text, so a new pattern has to clear it as well as set it. An index
    // refuses patterns that begin with a wildcard, and an outdated flag would mislead it.
    key->setValue(kKivStringPtrType, "x?");
    EXPECT_FALSE(key->hasFlag(kKivKeyLeadingWildcard));

    // None of these IDs names a class of which a key can be made. The key is set anew in each
    // round, so that a null afterwards proves that the failed call cleared it.
    for (const KivClassID other : {kKivTypeKeyID, Sample::kClassID, KivClassID{499}}) {
        key = Size(1);
        EXPECT_EQ(CKivKey::GetByClassID(key, other, kSizeTag, &id), 0);
        EXPECT_EQ(key.get(), nullptr) << other;
    }
}

TEST(Key, ATextOfAPointerTypeIsTakenAsTheTextItselfByEveryKey) {
    const TKivSwizzler<Sample> object = SampleOf(7);
    object->setTexts("one");
    const char* narrow = "one";
    const char16_t* wide = u"one";
    const char* seven = "7";
    // For a pointer type the third field is the address of the characters, not of a variable that
    // points to them. The last row gives text for a Long member, where "7" has to be read as the
    // number 7.
    const struct {
        KivTag tag;
        KivBaseType type;
        const void* text;
    } cases[] = {
        {kLabelTag, kKivStringPtrType, narrow},   {kTitleTag, kKivUnicodePtrType, wide},
        {kNativeTag, kKivStringPtrType, narrow},  {kNativeTag, kKivUnicodePtrType, wide},
        {kRemarkTag, kKivStringPtrType, narrow},  {kRemarkTag, kKivUnicodePtrType, wide},
        {kWideNoteTag, kKivUnicodePtrType, wide}, {kSizeTag, kKivStringPtrType, seven},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.tag << ' ' << int{c.type});
        Key key;
        ASSERT_EQ(CKivKey::GetKey(key, nullptr, Sample::kClassID, c.tag, c.type, c.text), 1);
        EXPECT_EQ(Ask(key, object).first, kKivEqual);
    }
}

TEST(Key, ASubclassLargerThanThePooledBlocksBypassesThePool) {
    struct LargeKey : LongKey {
        char fExtra[256] = {};
    };
    // The temporary key is gone at the end of this statement, so its block is free for the next
    // key that fits. Only the address is kept, for comparison. The large key does not fit and must
    // not be given that block.
    const CKivKey* pooled = Size(1).get();
    const Key large = new LargeKey;
    EXPECT_NE(large.get(), pooled);
}

TEST(ComplexKey, TermsAreInsertedExchangedAndRemovedByPosition) {
    // A null among the terms is left out, so the key starts with 1 and 2. Inserting 3 at 0 and 4
    // at 1 gives 3, 4, 1, 2, and a position past the end, such as 99, appends.
    const TKivSwizzler<CKivAndKey> key = And({Size(1), Size(2), nullptr});
    key->addTerm(Rank(3), 0);
    key->addTerm(Size(4), 1);
    key->addTerm(Size(5), 99);
    EXPECT_EQ(Terms(key), (std::vector{3, 4, 1, 2, 5}));

    CKivOrder order;
    key->getOrder(&order);
    // The key has five terms, but its order lists only the tags of the first four.
    EXPECT_EQ(order, (CKivOrder{kRankTag, kSizeTag, kSizeTag, kSizeTag}));

    // Exchanging the ends gives 5, 4, 1, 2, 3, and exchanging the second and third terms then
    // gives 5, 1, 4, 2, 3.
    key->swapTerms(4, 0);
    key->swapTerms(key->getTermAtOffset(1), key->getTermAtOffset(2));
    EXPECT_EQ(Terms(key), (std::vector{5, 1, 4, 2, 3}));

    // None of these calls may change anything. The offsets run from 0 to 4, so -1 and 5 lie
    // outside, and a Size(1) made on the spot is no term of this key, though it equals one.
    key->swapTerms(1, 1);
    key->swapTerms(-1, 2);
    key->swapTerms(0, 5);
    key->swapTerms(key->getTermAtOffset(0), Size(1));
    key->removeTermAtOffset(-1);
    key->removeTermAtOffset(5);
    key->removeTerm(kMissingTag);
    EXPECT_EQ(Terms(key), (std::vector{5, 1, 4, 2, 3}));

    key->removeTerm(kRankTag);
    key->removeTermAtOffset(0);
    EXPECT_EQ(Terms(key), (std::vector{1, 4, 2}));
}

TEST(ComplexKey, AKeyThatIsATermAlreadyIsAddedAsAClone) {
    const Key shared = Size(1);
    const auto first = And({shared, Size(2)});
    // A term holds the link to the next one itself, so it can be in one key only. The shared key
    // belongs to the first AND already, and both uses here are clones.
    const auto second = And({shared, Size(3), shared});
    const Key range = new CKivRangeKey(shared, nullptr);
    EXPECT_EQ(Terms(first), (std::vector{1, 2}));
    EXPECT_EQ(Terms(second), (std::vector{1, 3, 1}));
    // The range needs its bound to accept more than the equal value. Such a change has to reach
    // the clone and not the shared key.
    EXPECT_EQ(shared->getMatchMask(), kKivEqual);

    // Once removed, the shared key is free again and goes in as itself, at offset 0. The AND is
    // then added to itself as a clone, which leaves its answers as they were.
    first->removeAllTerms();
    first->addTerm(shared);
    EXPECT_EQ(first->getTermOffset(shared), 0);
    first->addTerm(first);
    EXPECT_EQ(Ask(first, SampleOf(1)).first, kKivEqual);

    // A key within itself would never finish a comparison, nor ever be released.
    const auto inner = And({Size(1)});
    first->addTerm(inner);
    inner->addTerm(first);
    const TKivSwizzler<CKivReverseKey> reverse = new CKivReverseKey;
    first->addTerm(reverse);
    reverse->setKey(first);
    first->addTerm(new CKivReverseKey(first));
    EXPECT_NE(inner->getTermAtOffset(1), first.get());
    EXPECT_NE(reverse->getKey(), first.get());
    // The terms by now are the shared key, the clone of the AND, the inner AND, the reverse key
    // and, at offset 4, this second reverse key.
    EXPECT_NE(static_cast<CKivReverseKey*>(first->getTermAtOffset(4))->getKey(), first.get());
}

TEST(TextKey, BorrowsItsTextUntilItIsGivenOneToCopy) {
    char text[] = "one";
    const TKivSwizzler<StringKey> key = new StringKey(kLabelTag, text);
    // Compares addresses: the constructor borrows the text, and so does a clone of such a key.
    EXPECT_EQ(Key(key->clone()).as<StringKey>()->getText(), text);
    EXPECT_FALSE(key->setValue(kKivLongType, text));

    key->setValue(kKivStringType, text);
    text[0] = 'x';
    const Key clone = key->clone();
    // The new text lies within the key's own copy, so that copy must not be released before the
    // new text is taken over. The clone made just before has a copy of its own and still reads
    // "one".
    key->setValue(kKivStringPtrType, key->getText() + 1);
    EXPECT_STREQ(key->getText(), "ne");
    EXPECT_STREQ(clone.as<StringKey>()->getText(), "one");
}

TEST(BlobKey, KeepsItsOwnCopyAndJudgesWideTextByItsUnits) {
    const TKivSwizzler<Sample> object = new Sample;
    object->setTexts("one");
    const Key key = KivGetBlobStringKey(object, kNoteTag);
    // Cloned while the key holds "one". The key is later given an empty text, and the clone has to
    // keep the old one, above which the emptied object then does not reach.
    const Key clone = key->clone();
    EXPECT_EQ(Ask(key, object).first, kKivEqual);
    EXPECT_EQ(KivGetBlobStringKey(object, kMissingTag), nullptr);
    object->setTexts("");
    key->setValue(kKivStringType, "");
    EXPECT_EQ(Ask(key, object).first, kKivEqual);
    EXPECT_EQ(Ask(clone, object).first, kKivLess);

    const Key empty = KivGetBlobUnicodeKey(object, kWideNoteTag);
    // U+0100 has a zero as one of its two bytes. Judged by bytes, it could pass for the end of the
    // text and so for an empty one, while as a unit it is not zero.
    for (const char16_t* text : {u"A", u"\u0100"}) {
        const TKivSwizzler<Sample> other = new Sample;
        other->fWideNote.setText(text);
        EXPECT_EQ(Ask(Key(KivGetBlobUnicodeKey(other, kWideNoteTag)), object).first, kKivLess);
        EXPECT_EQ(Ask(empty, other).first, kKivGreater);
    }
}

}  // namespace
