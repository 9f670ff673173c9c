/*
 * Checks how a format record is written, read, refused when damaged, and compared. Records pass
 * through a real file: OnFile runs one transfer on a stream, and Read uses it to turn bytes into a
 * CKivFormat. kCurrentRecord serves both as the expected default output and as the good record
 * that the damage cases alter.
 */
#include <memory>

#include "kiv/objectmodel/Format.h"
#include "kiv/storage/FileStream.h"
#include "kiv/storage/IOState.h"
#include "tests/support/ExpectFailure.h"
#include "tests/support/ScratchDirectory.h"

namespace {

const Bytes kCurrentRecord{0, 1, 0xFF, 8, 0, 4, 0, 4, 0, 16, 0, 0xFF, 0xFF, 0xFF};

/// Runs `transfer` at the start of a file that holds `bytes`, and answers what it holds then.
template <class Transfer>
Bytes OnFile(const Bytes& bytes, KivIOType direction, Transfer transfer) {
    const ScratchDirectory directory;
    // The stream is given the address of this path, so the path is declared first and outlives it.
    const CKivString path(directory.file("format").c_str());
    WriteFile(path.c_str(), bytes);
    CKivFileStream stream(nullptr);
    stream.setFileSpec(&path);
    stream.open(kKivReadWritePermission);
    {
        // The focus refers to the stream and ends with this block, before the stream is closed.
        const CKivIOFocus focus(&stream, 0, direction);
        transfer(&stream);
    }
    stream.close();
    return ReadFile(path.c_str());
}

CKivFormat Read(uint32_t version, const Bytes& record) {
    CKivFormat format(0, version);
    OnFile(record, kKivIORead, [&](CKivStream* stream) { format.readObject(stream); });
    return format;
}

TEST(Format, TheDefaultIsWrittenAsFourteenBytes) {
    const std::unique_ptr<CKivFormat> format(
        CKivFormatMgr::FFormatMgr->getFormat(nullptr, true, kKivCurrentFormat, 7));
    EXPECT_EQ(format->fUserFormat, 7U);
    Bytes expected = kCurrentRecord;
    // The file starts as sixteen bytes of 0xEE. The last two must survive, which shows that no
    // more than fourteen were written.
    expected.resize(16, 0xEE);
    const auto write = [&](CKivStream* stream) { format->writeObject(stream); };
    EXPECT_EQ(OnFile(Bytes(16, 0xEE), kKivIOUpdate, write), expected);
}

TEST(Format, ALegacyRecordHasClassIDsForTwoOfItsFlags) {
    const CKivFormat format =
        Read(kKivFormat501, {0, 2, 0, 5, 0, 4, 0, 4, 0, 9, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0});
    EXPECT_EQ(format.fHeaderLength, 512);
    EXPECT_FALSE(format.fHasVersion);
    EXPECT_EQ(format.fIndicesPerClass, 5);
    EXPECT_EQ(format.fClassesPerNode, 9U);
    EXPECT_TRUE(format.fSetLeafClass && format.fSetOrder && !format.fSetObjClass);
}

TEST(Format, ImpossibleWidthsAndCountsAreRefused) {
    const std::pair<size_t, uint8_t> damage[] = {{1, 0}, {3, 0}, {5, 3}, {6, 0xFF}, {7, 0}, {9, 0}};
    for (const auto& [offset, value] : damage) {
        // Each case alters one byte of a fresh copy, so a refusal can be put down to that byte.
        Bytes record = kCurrentRecord;
        record[offset] = value;
        EXPECT_KIV_FAILURE(Read(kKivCurrentFormat, record), "OS Error!") << offset;
    }
}

TEST(Format, IsNewerWhenEitherNumberIs) {
    // The answer is 6 if either number is greater, 2 if both are equal and 1 otherwise. This is no
    // ordering: {0x501, 9} and {0x600, 1} each answer 6 when compared with the other.
    const struct {
        uint32_t version, user, otherVersion, otherUser;
        int32_t answer;
    } cases[] = {{0x600, 2, 0x600, 1, 6}, {0x600, 2, 0x600, 2, 2}, {0x600, 2, 0x600, 3, 1},
                 {0x501, 9, 0x600, 1, 6}, {0x501, 1, 0x600, 9, 1}, {0x600, 1, 0x501, 9, 6}};
    for (const auto& c : cases) {
        CKivFormat other(c.otherUser, c.otherVersion);
        // The constructor takes the user number before the version, the reverse of the struct
        // above.
        EXPECT_EQ(CKivFormat(c.user, c.version).compareClasses(&other), c.answer) << &c - cases;
    }
}

}  // namespace
