/*
 * Checks, byte for byte, the form in which keys are stored in a file. The expected bytes are put
 * together from small builders, while a fixture sends keys through a real file in a scratch
 * directory: write answers the bytes that a key took, and read turns such bytes back into a key.
 * The tests go through one or both of these, so a change of layout shows as a differing byte or as
 * a read that ends at the wrong mark. Keys without a stored form and damaged bytes have tests of
 * their own.
 */
#include <gtest/gtest.h>

#include <typeinfo>

#include "kiv/storage/FileStream.h"
#include "kiv/storage/IOState.h"
#include "tests/keys/Sample.h"
#include "tests/support/ExpectFailure.h"
#include "tests/support/ScratchDirectory.h"

namespace {

Bytes operator+(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Shifting puts the low byte first whatever the host's byte order: 258 becomes 2, 1, 0, 0.
Bytes Word(uint32_t value) {
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

// The 14 bytes that open a stored key: three words and a 16-bit item count. Keys that hold a value
// rather than other keys leave the count at 0.
Bytes Head(uint32_t keyClass, uint32_t matchMask, KivTag tag, uint16_t itemCount = 0) {
    return Word(keyClass) + Word(matchMask) + Word(tag) +
           Bytes{uint8_t(itemCount), uint8_t(itemCount >> 8)};
}

// Keys made of other keys store match mask 2 and repeat their class in the place of the tag.
Bytes LogicalHead(uint32_t keyClass, uint16_t itemCount) {
    return Head(keyClass, 2, keyClass, itemCount);
}

class StoredKey : public testing::Test {
protected:
    // Writes at the start of a file of zeros and answers the bytes up to the mark where writing
    // ended. A key that writes nothing leaves the mark at 0 and so gives an empty result.
    Bytes write(const CKivKey* key) {
        open(Bytes(kFileLength));
        KivMark end = 0;
        {
            // The inner block ends the focus before the stream is closed.
            const CKivIOFocus focus(&fStream, 0, kKivIOWrite);
            key->writeObject(&fStream, pKivKeyType);
            end = fStream.getMark();
        }
        fStream.close();
        Bytes stored = ReadFile(fPath);
        stored.resize(end);
        return stored;
    }

    // The zeros added behind the stored bytes keep a reader that goes too far from meeting the end
    // of the file, and the mark then tells how many bytes it really took.
    Key read(const Bytes& stored) {
        open(stored + Bytes(kFileLength));
        const CKivIOFocus focus(&fStream, 0, kKivIORead);
        Key key;
        fStream.readKey(key, kKivNullTag, true, pKivKeyType);
        EXPECT_EQ(fStream.getMark(), stored.size());
        return key;
    }

private:
    static constexpr size_t kFileLength = 4096;

    void open(const Bytes& contents) {
        // One stream serves all the files of a test, and read leaves it open, so it is closed
        // before the file is replaced.
        fStream.close();
        WriteFile(fPath, contents);
        const CKivString path(fPath.c_str());
        fStream.setFileSpec(&path);
        fStream.open(kKivReadWritePermission);
    }

    // The order of these members matters: fPath is built from fDirectory, and the stream is
    // destroyed before the directory.
    ScratchDirectory fDirectory;
    std::string fPath = fDirectory.file("key");
    CKivFileStream fStream{nullptr};
};

TEST_F(StoredKey, EveryKindHasItsBytesAndReadsBackEqual) {
    const Bytes sizeIs7 = Head(0x825A0000, 2, kSizeTag) + Bytes{0, 7, 0, 0, 0};
    // The 0 after the head says that a value follows. Keys that match anything store 0xFF there
    // and leave the value out.
    const auto value = [](uint32_t keyClass, const Bytes& bytes) {
        return Head(keyClass, 2, kSizeTag) + Bytes{0} + bytes;
    };
    // Texts have two more bytes before the characters, the first of which Caseless turns from 0xFF
    // into 0. The resize fills the rest of the field with zeros.
    const auto text = [&](uint32_t keyClass, uint8_t sensitive, Bytes field, size_t length) {
        field.resize(length);
        return value(keyClass, Bytes{sensitive, 0} + field);
    };
    // Stored in the order in which the text shows the bytes, with no swapping in the first three
    // groups.
    const EKivGuid guid("01020304-0506-0708-090a-0b0c0d0e0f10");
    const auto fixedOr = Or({Size(7), Size(7)});
    // With this flag off, the byte that closes the stored OR is 0 instead of 0xFF.
    fixedOr->setFlag(kKivKeyReorderTerms, false);

    const struct {
        const char* name;
        Key key;
        Bytes stored;
        // What getFileLength answers, which is more than the bytes stored: 20 for the 19 of a
        // long. Terms add up, so the nested case needs 19 for the AND, 19 + 20 + 20 for the OR and
        // 19 + 20 for the reversed key, 117 in all.
        int32_t reserved;
    } cases[] = {
        {"boolean", new TKivTypeKey<PKivBooleanType>(kSizeTag, 5), value(0x82500000, {0xFF}), 17},
        {"short", new TKivTypeKey<PKivShortType>(kSizeTag, -2), value(0x82560000, {0xFE, 0xFF}),
         18},
        {"ulong", new TKivTypeKey<PKivULongType>(kSizeTag, 258), value(0x82580000, Word(258)), 20},
        {"long", Size(7), sizeIs7, 20},
        {"long long", new TKivTypeKey<PKivLongLongType>(kSizeTag, {1, 2}),
         value(0x825E0000, Word(2) + Word(1)), 24},
        {"float", new TKivTypeKey<PKivFloatType>(kSizeTag, 1), value(0x82640000, Word(0x3F800000)),
         20},
        {"double", new TKivTypeKey<PKivDoubleType>(kSizeTag, 1),
         value(0x82680000, Word(0) + Word(0x3FF00000)), 24},
        {"long double", new TKivTypeKey<PKivLongDoubleType>(kSizeTag, 1),
         value(0x826C0000, Bytes{0x3F, 0xF0} + Bytes(8)), 26},
        {"GUID", new TKivTypeKey<PKivGuidType>(kSizeTag, guid),
         value(0x82E00000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), 32},
        {"ID", new CKivIDKey(3), Head(0x825A2964, 2, kKivIdentityTag) + Bytes{0} + Word(3), 20},
        {"any ID", new CKivIDKey, Head(0x825A2964, 2, kKivIdentityTag) + Bytes{0xFF}, 20},
        {"any size", Size(7, 7), Head(0x825A0000, 7, kSizeTag) + Bytes{0xFF}, 20},
        {"text", new StringKey(kSizeTag, "ab"), text(0x82950000, 0xFF, {'a', 'b'}, 256), 274},
        {"any text", Caseless(new StringKey(kSizeTag, "ab", 7)),
         Head(0x82950000, 7, kSizeTag) + Bytes{0xFF, 0, 0}, 274},
        {"wide text", Caseless(new UnicodeKey(kSizeTag, u"\u0102")),
         text(0x82B50000, 0, {1, 2}, 512), 530},
        {"native text", new NativeKey(kSizeTag, "ab"), text(0x829C0000, 0xFF, {2, 'a', 'b'}, 3),
         273},
        {"caseless", new CKivStringCaseKey(kSizeTag, "a"), text(0x73747263, 0xFF, {'a'}, 256), 274},
        {"pattern", new CKivWildKey(kSizeTag, "*"), text(0x82F00000, 0xFF, {'*'}, 256), 274},
        {"empty AND", And({}), LogicalHead(0x8200216E, 0) + Bytes{0xFF}, 19},
        {"AND, without its class term", And({Size(7), new CKivClassKey(1)}),
         LogicalHead(0x8200216E, 1) + sizeIs7 + Bytes{0xFF}, 52},
        {"nested", And({fixedOr.get(), new CKivReverseKey(Size(7))}),
         LogicalHead(0x8200216E, 2) + LogicalHead(0x82002F72, 2) + sizeIs7 + sizeIs7 + Bytes{0} +
             LogicalHead(0x82003276, 1) + sizeIs7 + Bytes{0xFF},
         117},
        {"range", new CKivRangeKey(nullptr, Size(7)),
         LogicalHead(0x82003261, 1) + Head(0x825A0000, 3, kSizeTag) + Bytes{0, 7, 0, 0, 0, 0xFF},
         39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write(c.key), c.stored);
        EXPECT_EQ(c.key->getFileLength(nullptr), c.reserved);
        // Equality is judged by writing the key that was read and comparing the bytes again.
        const Key again = read(c.stored);
        EXPECT_EQ(write(again), c.stored);
        EXPECT_EQ(again->canPositionSearch(), c.key->canPositionSearch());
    }
}

TEST_F(StoredKey, BlobKeysAreStoredAsTextKeysAndLongTextsAreCut) {
    const std::string text(300, 'x');
    // The field has room for 256 characters with the terminating zero, so 255 of the 300 remain.
    const std::string cut(255, 'x');
    EKivString narrow;
    narrow.setText(text.c_str());
    EKivUnicode wide;
    wide.setText(Widen(text).c_str());

    const Key narrowKey = new CKivBlobStringKey(kNoteTag, narrow);
    const Key wideKey = new CKivBlobUnicodeKey(kNoteTag, wide);
    EXPECT_EQ(write(narrowKey), write(Key(new StringKey(kNoteTag, cut.c_str()))));
    EXPECT_EQ(write(wideKey), write(Key(new UnicodeKey(kNoteTag, Widen(cut).c_str()))));
    EXPECT_EQ(narrowKey->getFileLength(nullptr), 274);
    EXPECT_EQ(wideKey->getFileLength(nullptr), 530);

    // A field filled to its end has no terminating zero, so the reader must stop at the field's
    // length and yield all 256 characters.
    const Key unterminated = read(Head(0x82950000, 2, kNoteTag) + Bytes(3) + Bytes(256, 'x'));
    EXPECT_EQ(unterminated.as<StringKey>()->getText(), std::string(256, 'x'));
}

// A reversed key has no stored form if its inner key is absent or has none itself.
TEST_F(StoredKey, KeysWithoutAStoredFormSaySoAndWriteNothing) {
    for (const Key& key :
         std::initializer_list<Key>{new CKivClassKey(1), new CKivObjectKey, new CKivReverseKey,
                                    new CKivReverseKey(new CKivClassKey(1))}) {
        EXPECT_FALSE(key->hasStoredForm());
        EXPECT_EQ(write(key), Bytes());
    }
}

TEST_F(StoredKey, ADamagedKeyIsRefused) {
    Bytes nested;
    for (int depth = 0; depth < 11; ++depth) nested = nested + LogicalHead(0x8200216E, 1);
    // read puts zeros behind these bytes, so a missing term is met as a head of zeros and not as
    // the end of the file.
    const struct {
        const char* name;
        Bytes stored;
    } cases[] = {
        {"unknown class", Head(0x82771234, 2, kSizeTag)},
        {"abstract class", Head(0x82003479, 2, kSizeTag)},
        {"persistent class", Head(Sample::kClassID, 2, kSizeTag)},
        {"negative count", LogicalHead(0x8200216E, 0xFFFF)},
        {"missing term", LogicalHead(0x82002F72, 2) + Head(0x825A0000, 7, kSizeTag) + Bytes{0xFF}},
        {"missing inner key", LogicalHead(0x82003276, 1)},
        {"too deep", nested},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_KIV_FAILURE(read(c.stored), "OS Error!");
    }
}

}  // namespace
