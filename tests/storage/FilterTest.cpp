/*
 * Tests filters, streams that pass their data on to an inner file stream. A small concrete filter
 * makes the abstract parts usable, and the fixture opens it for writing on a scratch file. Tests
 * write, call turnAround to finish the file and reopen it, then compare the raw bytes and read the
 * values from the start. The remaining tests cover ownership of the inner stream, formats and the
 * accounting of blobs.
 */
#include <gtest/gtest.h>

#include "kiv/Storage.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/objectmodel/Recyclable.h"
#include "tests/storage/ScratchFile.h"
#include "tests/support/ExpectFailure.h"

namespace {

constexpr KivTag kTag = kKivNullTag;

/// Carries a blob string as its length and its bytes.
class PlainFilter : public CKivFilter {
public:
    using CKivFilter::CKivFilter;

    void readNextObject(TKivSwizzler<CKivPersist>& object, CKivDatabase*, int32_t, uint32_t,
                        uint32_t) override {
        // This filter carries no objects, so the answer is an empty reference.
        object.reset();
    }

    void* readBlobString(int32_t& length, bool, KivTag tag) override {
        // The length travels as a single char, so blob strings must be short: at most 127 bytes
        // where char is signed. Zero returns null without allocating.
        length = readChar(tag);
        if (length == 0) return nullptr;
        char* bytes = EKivBlob::Allocate(length);
        readEncodedBlob(bytes, length, tag);
        return bytes;
    }

    void writeBlobString(const void* bytes, int32_t length, KivTag tag) override {
        writeChar(static_cast<char>(length), tag);
        writeEncodedBlob(bytes, length, tag);
    }
};

class Filter : public testing::Test {
protected:
    ~Filter() noexcept override = default;

    void SetUp() override {
        filter.create();
        filter.open(kKivWritePermission);
    }

    /// Closes the filter, opens it for reading and answers what was written.
    Bytes turnAround() {
        // Closing comes first so that everything written has reached the file before it is read.
        filter.close();
        filter.open(kKivReadPermission);
        return ReadFile(path.c_str());
    }

    // The order of these members matters: the path is built from the directory and the filter from
    // the path. Destruction runs in reverse, so the filter ends while its directory still exists.
    const ScratchDirectory directory;
    const CKivString path = directory.file("export").c_str();
    PlainFilter filter{&path};
};

}  // namespace

TEST_F(Filter, AFileHoldsExactlyWhatWasWritten) {
    const ScopedBlockCount one(1);
    filter.openList(kTag);
    for (int i = 0; i < 3001; ++i) {
        filter.writeID(i, kTag);
        filter.writeChar('x', kTag);
        filter.incrementListCount();
    }
    // The count stands in the first two bytes, but 15005 bytes of items have been written by now,
    // so closing has to reach far back and then continue at the end.
    filter.closeList();
    filter.writeUnicode(u"\u20AC", 1, kTag);

    const Bytes stored = turnAround();
    ASSERT_EQ(stored.size(), 2U + 3001 * 5 + 2);
    EXPECT_EQ(Bytes(stored.end() - 3, stored.end()), (Bytes{'x', 0x20, 0xAC}));
    filter.openList(kTag);
    ASSERT_EQ(filter.countItems(), 3001);
    for (int i = 0; i < 3001; ++i) {
        // Looking at the tag takes the four bytes of the ID without consuming them, so readID gets
        // the same number.
        ASSERT_EQ(filter.getKeyTag(kTag), KivTag(i));
        ASSERT_EQ(filter.readID(kTag), i);
        ASSERT_EQ(filter.readChar(kTag), 'x');
    }
    // Two bytes remain, the UTF-16 character, and a long needs four. The failure must also leave
    // no I/O state behind.
    EXPECT_KIV_FAILURE(filter.readLong(kTag), "File read failed!");
    EXPECT_EQ(CKivIOState::FIOState, nullptr);
}

TEST_F(Filter, ItsEndFinishesTheFile) {
    const CKivString other = directory.file("other").c_str();
    {
        auto* file = new CKivFileStream(nullptr);
        file->setFileSpec(&other);
        file->create();
        file->open(kKivWritePermission);
        // The temporary filter takes over the stream and ends with this statement, which completes
        // the file without an explicit close.
        PlainFilter(file).writeShort(0x0102, kTag);
    }
    EXPECT_EQ(ReadFile(other.c_str()), (Bytes{2, 1}));
}

TEST_F(Filter, BytesTravelAsLetters) {
    const Bytes bytes = {0x00, 0x7F, 0x80, 0xFF};
    // Under this encoding the call adds nothing to the file: the expected text holds the bytes
    // once, from the second call.
    filter.setBlobEncoding(2);
    filter.writeEncodedBlob(bytes.data(), 4, kTag);
    filter.setBlobEncoding(kKivLetterBlobEncoding);
    filter.writeEncodedBlob(bytes.data(), 4, kTag);
    filter.writeChunk("AQ@", 3, kTag);

    const Bytes stored = turnAround();
    // Each byte becomes two letters, high half first, counting from 'A' for 0 to 'P' for 15: 0x7F
    // gives H and P. 'Q' and '@' lie just outside that range.
    EXPECT_EQ(std::string(stored.begin(), stored.end()), "AAHPIAPPAQ@");
    Bytes read(4);
    filter.readEncodedBlob(read.data(), 4, kTag);
    EXPECT_EQ(read, bytes);
    EXPECT_KIV_FAILURE(filter.readASCIIBlob(read.data(), 1, kTag), "OS Error!");
    EXPECT_KIV_FAILURE(filter.readASCIIBlob(read.data(), 1, kTag), "OS Error!");
}

TEST_F(Filter, TextsStayInStepAlsoWhenEmpty) {
    EKivString empty;
    EKivUnicode wide;
    wide.setText(u"\u20AC");
    empty.writeObject(&filter, kTag);
    wide.writeObject(&filter, kTag);
    EXPECT_TRUE(wide == u"\u20AC");
    // An empty text is a single zero byte. The other has a length of 4, counted in bytes and
    // including its two-byte terminator.
    EXPECT_EQ(turnAround(), (Bytes{0, 4, 0x20, 0xAC, 0, 0}));

    EKivString first;
    EKivUnicode second;
    // Reading an empty text must clear the old one, and must consume its byte or the next text
    // would start one byte early.
    first.setText("a default");
    first.readObject(&filter, kTag);
    second.readObject(&filter, kTag);
    EXPECT_TRUE(first == "");
    EXPECT_TRUE(second == wide);
}

TEST_F(Filter, AForwardedBlobIsLeftForItsTakerToCharge) {
    filter.writeBlob("abc", 8, 3, kTag);
    turnAround();
    const int64_t used = CKivRecyclable::FCacheUsed;
    int32_t length = 3;
    EKivBlob blob;
    blob.setBlob(static_cast<char*>(filter.readBlob(8, length, false, kTag)), 3);
    EXPECT_STREQ(blob.getBlob(), "abc");
    // The blob is charged once, by setBlob. Had readBlob charged it as well, the counter would
    // have risen by 6.
    EXPECT_EQ(CKivRecyclable::FCacheUsed, used + 3);
}

TEST(FilterFormats, AreSharedWithTheInnerStream) {
    auto* inner = new CKivFileStream(nullptr);
    PlainFilter filter(inner);
    filter.setFormats(kKivFormat600, 7);
    // Both streams must hold the same format objects, not equal copies, so that a later change
    // reaches both.
    EXPECT_EQ(filter.getInputFormat(), inner->getInputFormat());
    EXPECT_EQ(filter.getOutputFormat(), inner->getOutputFormat());
    EXPECT_EQ(inner->getOutputFormat()->fUserFormat, 7U);
    EXPECT_EQ(inner->getInputFormat()->fKivFormat, kKivFormat600);
}
