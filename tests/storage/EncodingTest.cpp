/*
 * Fixes the byte forms that streams give to values, lists, marks and keys. One table of cases
 * feeds two tests: the first runs it on a file stream, the second on an in-memory stream that
 * supplies just chunks and a mark and so shows the inherited forms. The remaining tests write or
 * plant bytes, compare them literally and read them back, usually ending with a check of the mark.
 * File access happens while a CKivIOFocus is in scope, which sets the starting mark and the
 * direction; the in-memory stream needs none.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "kiv/Keys.h"
#include "kiv/metadata/LegacyMap.h"
#include "kiv/metadata/LongLong.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/storage/ByteOrder.h"
#include "tests/storage/ScratchFile.h"
#include "tests/support/ExpectFailure.h"

namespace {

constexpr KivTag kTag = kKivNullTag;

/// The least that an application supplies to have a stream of its own.
class MemoryStream : public CKivStream {
public:
    KivClassID getClassID() const override { return 300; }
    KivMark getMark() const override { return fMark; }
    void setMark(KivMark mark) override { fMark = mark; }

    // Precondition: byteCount bytes must be present from the mark on, since the copy doesn't
    // compare with the size of the vector.
    void readChunk(void* buffer, int32_t byteCount, KivTag) override {
        std::copy_n(bytes.begin() + fMark, byteCount, static_cast<uint8_t*>(buffer));
        fMark += byteCount;
    }

    void writeChunk(const void* data, int32_t byteCount, KivTag) override {
        // Grows but does not shrink, so writing in the middle keeps the tail. A mark past the end
        // leaves zero bytes in the gap: two bytes at mark 3 after a single stored byte give a size
        // of 5 with zeros at 1 and 2.
        bytes.resize(std::max<size_t>(bytes.size(), fMark + byteCount));
        std::copy_n(static_cast<const uint8_t*>(data), byteCount, bytes.begin() + fMark);
        fMark += byteCount;
    }

    Bytes bytes;

private:
    KivMark fMark = 0;
};

// readsBack answers whether the value came back as expected. inContainer holds the bytes expected
// from a file stream, inBase those from a stream that inherits the base forms.
struct ValueCase {
    const char* name;
    std::function<void(CKivStream&)> write;
    std::function<bool(CKivStream&)> readsBack;
    Bytes inContainer;
    Bytes inBase;
};

// Value is deduced from the reader alone. type_identity_t keeps the argument out of the deduction,
// so a plain -2 converts to the reader's type instead of conflicting with it as an int.
template <class Value, class Write>
ValueCase Scalar(const char* name, Value (CKivStream::*read)(KivTag), Write write,
                 std::type_identity_t<Value> value, const Bytes& inContainer, const Bytes& inBase) {
    return {name, [=](CKivStream& stream) { (stream.*write)(value, kTag); },
            [=](CKivStream& stream) { return (stream.*read)(kTag) == value; }, inContainer, inBase};
}

std::vector<ValueCase> ValueCases() {
    using S = CKivStream;
    // Most numbers are little-endian in a file and big-endian in the base: 0x01020304 gives 4 3 2
    // 1 against 1 2 3 4. Long doubles, enumerations and UTF-16 keep the high byte first in both. A
    // long double is stored as an eight-byte double, which a file follows with two zero bytes.
    return {
        Scalar("true", &S::readBoolean, &S::writeBoolean, true, {0xFF}, {0xFF}),
        Scalar("false", &S::readBoolean, &S::writeBoolean, false, {0}, {0}),
        Scalar("char", &S::readChar, &S::writeChar, '\xE9', {0xE9}, {0xE9}),
        Scalar("short", &S::readShort, &S::writeShort, -2, {0xFE, 0xFF}, {0xFF, 0xFE}),
        Scalar("ushort", &S::readUShort, &S::writeUShort, 0x9234, {0x34, 0x92}, {0x92, 0x34}),
        Scalar("long", &S::readLong, &S::writeLong, 0x01020304, {4, 3, 2, 1}, {1, 2, 3, 4}),
        Scalar("ulong", &S::readULong, &S::writeULong, 0xF1020304, {4, 3, 2, 0xF1},
               {0xF1, 2, 3, 4}),
        Scalar("ID", &S::readID, &S::writeID, 0x0102, {2, 1, 0, 0}, {0, 0, 1, 2}),
        Scalar("tag", &S::readTag, &S::writeTag, 0x61626364, {'d', 'c', 'b', 'a'},
               {'a', 'b', 'c', 'd'}),
        Scalar("float", &S::readFloat, &S::writeFloat, 1.0F, {0, 0, 0x80, 0x3F},
               {0x3F, 0x80, 0, 0}),
        Scalar("double", &S::readDouble, &S::writeDouble, 1.0, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F},
               {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}),
        Scalar("long double", &S::readLongDouble, &S::writeLongDouble, 1.0L,
               {0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}),
        Scalar("long long", &S::readLongLong, &S::writeLongLong, EKivLongLong{1, 2},
               {2, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 2}),
        {"enumeration",
         [](S& stream) {
             // Only the low 16 bits are stored, so 0x19345 becomes 93 45. Reading must replace the
             // whole variable, which starts at -1, and must not extend the sign of 0x9345.
             const int32_t value = 0x19345;
             stream.writeEnum(&value, kTag);
         },
         [](S& stream) {
             int32_t value = -1;
             stream.readEnum(&value, kTag);
             return value == 0x9345;
         },
         {0x93, 0x45},
         {0x93, 0x45}},
        {"bits and text",
         [](S& stream) {
             // Neither call stores a length or a terminator, so the reader has to know both
             // counts. The zero inside the text travels like any other byte.
             stream.writeBits("\x01\x02", 2, kTag);
             stream.writeString("a\0b", 3, kTag);
         },
         [](S& stream) {
             char bytes[5];
             stream.readBits(bytes, 2, kTag);
             stream.readString(bytes + 2, 3, kTag);
             // The literal is split because a hex escape takes every hex digit that follows:
             // written in one piece, \x02a would be a single character.
             return std::equal(bytes, bytes + 5,
                               "\x01\x02"
                               "a\0b");
         },
         {1, 2, 'a', 0, 'b'},
         {1, 2, 'a', 0, 'b'}},
        {"UTF-16",
         [](S& stream) { stream.writeUnicode(u"A\u20AC", 2, kTag); },
         [](S& stream) {
             CKivUnicode text;
             stream.readUnicode(text.data(), 2, kTag);
             return text == u"A\u20AC";
         },
         {0, 'A', 0x20, 0xAC},
         {0, 'A', 0x20, 0xAC}},
        {"native text",
         [](S& stream) { stream.writeNativeString("ab", 5, kTag); },
         [](S& stream) {
             // The size of 5 includes the count byte. A file stores the count and the text, three
             // bytes here, while the base form pads the field to its full five. The longer initial
             // text shows that reading replaces it.
             CKivString text("longer");
             stream.readNativeString(text, 5, kTag);
             return text == "ab";
         },
         {2, 'a', 'b'},
         {2, 'a', 'b', 0, 0}},
        {"native text, cut",
         [](S& stream) { stream.writeNativeString("abcdef", 3, kTag); },
         [](S& stream) {
             // A field of 3 leaves room for two characters after the count byte, so "abcdef" is
             // stored as "ab" with a count of 2.
             CKivString text;
             stream.readNativeString(text, 3, kTag);
             return text == "ab";
         },
         {2, 'a', 'b'},
         {2, 'a', 'b'}},
    };
}

}  // namespace

TEST(Encoding, EveryValueKindHasItsBytesInAFile) {
    for (const ValueCase& c : ValueCases()) {
        ScratchFile written;
        {
            const CKivIOFocus focus(written.get(), 0, kKivIOWrite);
            c.write(*written);
        }
        EXPECT_EQ(written.stored(), c.inContainer) << c.name;

        // Reading starts from the expected bytes, not from the file just written, so a mistake
        // shared by writer and reader cannot cancel itself out.
        ScratchFile read(c.inContainer, kKivReadPermission);
        const CKivIOFocus focus(read.get(), 0, kKivIORead);
        EXPECT_TRUE(c.readsBack(*read)) << c.name;
        // The final mark shows that the reader consumed the whole form, including bytes that don't
        // affect the value, such as the padding of a long double.
        EXPECT_EQ(read->getMark(), c.inContainer.size()) << c.name;
    }
}

TEST(Encoding, AnApplicationsStreamInheritsBigEndianForms) {
    for (const ValueCase& c : ValueCases()) {
        MemoryStream stream;
        c.write(stream);
        EXPECT_EQ(stream.bytes, c.inBase) << c.name;
        stream.setMark(0);
        EXPECT_TRUE(c.readsBack(stream)) << c.name;
    }
}

TEST(Encoding, AStoredCountCannotOverrunItsField) {
    // The count byte claims 255 characters. The reader has to limit it to the field size less one:
    // three characters for a field of 4, two for a field of 3.
    const Bytes stored = {0xFF, 'a', 'b', 'c', 'd', 'e'};
    CKivString text;

    MemoryStream memory;
    memory.bytes = stored;
    memory.readNativeString(text, 4, kTag);
    EXPECT_STREQ(text, "abc");

    ScratchFile file(stored);
    const CKivIOFocus focus(file.get(), 0, kKivIORead);
    file->readNativeString(text, 3, kTag);
    EXPECT_STREQ(text, "ab");
}

TEST(Encoding, BaseBlobsLieAtTheirMarkAndLeaveThePosition) {
    MemoryStream stream;
    stream.writeChar('x', kTag);
    // Mark 3 and length 2: the blob goes to bytes 3 and 4, while the position stays at 1, behind
    // the 'x'.
    stream.writeBlob("ab", 3, 2, kTag);
    EXPECT_EQ(stream.bytes, (Bytes{'x', 0, 0, 'a', 'b'}));

    int32_t length = 2;
    void* bytes = stream.readBlob(3, length, false, kTag);
    // The string comparison relies on a zero that readBlob puts behind the two bytes; the stream
    // itself ends with the 'b'. The caller owns the memory and releases it with free.
    EXPECT_STREQ(static_cast<char*>(bytes), "ab");
    EXPECT_EQ(stream.getMark(), 1U);
    std::free(bytes);
}

TEST(Encoding, MarksAreAsWideAsTheirFormatSays) {
    ScratchFile file;
    file->setInputFormat(std::make_shared<CKivFormat>(0, kKivCurrentFormat));
    file->setOutputFormat(std::make_shared<CKivFormat>(0, kKivCurrentFormat));
    // Width is taken from the format of each direction. The value has bit 31 set, so a
    // sign-extended write would show as 0xFF in the upper four bytes.
    file->getOutputFormat()->fMarkSize = 8;
    {
        const CKivIOFocus focus(file.get(), 0, kKivIOWrite);
        file->writeMark(0x80000102, kTag);
    }
    EXPECT_EQ(file.stored(), (Bytes{2, 1, 0, 0x80, 0, 0, 0, 0}));

    // Both widths read the same eight stored bytes. A width of 4 stops after the low half, which
    // already holds the value because the upper half is zero.
    for (const int32_t width : {4, 8}) {
        file->getInputFormat()->fMarkSize = width;
        const CKivIOFocus focus(file.get(), 0, kKivIORead);
        KivMark mark = 0;
        file->readMark(mark, kTag);
        EXPECT_EQ(mark, 0x80000102);
        EXPECT_EQ(file->getMark(), KivMark(width));
    }
}

TEST(Encoding, WidthsThatNoStreamWritesAreRefused) {
    // Each round starts from a fresh format and spoils a single width, so a refusal can be traced
    // to that field.
    for (const auto width : {&CKivFormat::fMarkSize, &CKivFormat::fIDSize, &CKivFormat::fTagSize}) {
        const auto format = std::make_shared<CKivFormat>(0, kKivCurrentFormat);
        (*format).*width = 2;
        EXPECT_KIV_FAILURE(MemoryStream().setOutputFormat(format), "OS Error!");
    }
}

TEST(Lists, NestedListsCountThemselvesOnlyWhenWritten) {
    ScratchFile file;
    {
        const CKivIOFocus focus(file.get(), 0, kKivIOWrite);
        // Nothing here increments the outer list, yet its stored count is 2, because a nested list
        // adds itself to the list around it when written. Each count takes two bytes ahead of the
        // items, although it is known only after them.
        file->openList(kTag);
        for (const int items : {2, 0}) {
            file->openList(kTag);
            for (int i = 0; i < items; ++i) {
                file->writeChar('x', kTag);
                file->incrementListCount();
            }
            file->closeList();
        }
        file->closeList();
        file->writeChar('!', kTag);
    }
    EXPECT_EQ(file.stored(), (Bytes{2, 0, 2, 0, 'x', 'x', 0, 0, '!'}));

    const CKivIOFocus focus(file.get(), 0, kKivIORead);
    std::string seen;
    file->openList(kTag);
    // While reading, nextItem alone moves the outer list on. If a nested list also counted itself
    // here, the empty second list would be skipped and "xx||" would lose a bar.
    for (bool more = file->firstItem(); more; more = file->nextItem()) {
        file->openList(kTag);
        for (bool item = file->firstItem(); item; item = file->nextItem()) {
            seen += file->readChar(kTag);
        }
        file->closeList();
        seen += '|';
    }
    file->closeList();
    EXPECT_EQ(seen + file->readChar(kTag), "xx||!");
}

TEST(Lists, ATagCanBeLookedAtOutsideAnyList) {
    ScratchFile file({'d', 'c', 'b', 'a'});
    const CKivIOFocus focus(file.get(), 0, kKivIORead);
    // The four bytes are read as a little-endian tag without being consumed: the mark is still 0
    // afterwards.
    EXPECT_EQ(file->getKeyTag(kTag), KivFourCharCode("abcd"));
    EXPECT_EQ(file->getCurrentTag(), KivFourCharCode("abcd"));
    EXPECT_EQ(file->getMark(), 0U);
}

TEST(Lists, BadListsAreRefusedAndLeaveNoneOpen) {
    Bytes stored(32);
    stored[31] = 0x80;
    ScratchFile file(stored);
    const auto openLists = [&](KivMark mark, int count) {
        const CKivIOFocus focus(file.get(), mark, kKivIORead);
        for (int i = 0; i < count; ++i) file->openList(kTag);
        for (int i = 0; i < count; ++i) file->closeList();
    };
    // Ten levels is the limit. Eleven counts need 22 of the 32 bytes, so the refusal comes from
    // the depth and not from the end of the file.
    EXPECT_KIV_FAILURE(openLists(0, 11), "OS Error!");
    EXPECT_KIV_FAILURE(openLists(28, 2), "OS Error!");  // the second count is negative
    // Uses the full depth again, which works only if the two refused calls left no list open.
    openLists(0, 10);

    const CKivIOFocus focus(file.get(), 0, kKivIOWrite);
    EXPECT_KIV_FAILURE(file->closeList(), "OS Error!");
    file->openList(kTag);
    // The count may reach 32767, the largest signed 16-bit number; the next increment is refused
    // instead of wrapping to a negative count.
    for (int i = 0; i < INT16_MAX; ++i) file->incrementListCount();
    EXPECT_KIV_FAILURE(file->incrementListCount(), "OS Error!");
}

TEST(KeyRecords, CarryTheClassNumberOfTheirFormatAndAreReadBack) {
    using LongKey = TKivTypeKey<PKivLongType>;
    const TKivSwizzler<CKivKey> key = new LongKey(KivFourCharCode("abcd"), 7, kKivGreater);
    const KivClassID legacyID = CKivClassIDMap::New2Old(LongKey::kKeyClassID);
    // If both numbers were equal, the comparison of the stored class number below could not tell
    // the formats apart.
    ASSERT_NE(legacyID, LongKey::kKeyClassID);

    for (const uint32_t version : {kKivFormat600, kKivFormat501}) {
        ScratchFile file;
        file->setOutputFormat(std::make_shared<CKivFormat>(0, version));
        // Reading has to follow the same version as writing, or the class number would be
        // interpreted by the wrong numbering.
        file->setInputFormat(file->shareOutputFormat());
        {
            const CKivIOFocus focus(file.get(), 0, kKivIOWrite);
            key->writeObject(file.get(), kTag);
        }
        const Bytes stored = file.stored();
        EXPECT_EQ(KivLoadLittle<int32_t>(stored.data()),
                  version == kKivFormat600 ? LongKey::kKeyClassID : legacyID);
        // Apart from the class number, this part of the record is alike in both formats, with the
        // tag in little-endian order.
        EXPECT_EQ(Bytes(stored.begin() + 4, stored.begin() + 15),
                  (Bytes{4, 0, 0, 0, 'd', 'c', 'b', 'a', 0, 0, 0}));

        const CKivIOFocus focus(file.get(), 0, kKivIORead);
        TKivSwizzler<CKivKey> read;
        file->readKey(read, kTag, true, kTag);
        // The swizzler starts empty, so the stored number alone decides which class is made; the
        // legacy number must lead back to the same class.
        EXPECT_NE(dynamic_cast<LongKey*>(read.get()), nullptr);
        EXPECT_EQ(read->getTag(), key->getTag());
        EXPECT_EQ(read->getMatchMask(), kKivGreater);
        EXPECT_EQ(file->getMark(), stored.size());
    }
}

TEST(KeyRecords, AClassThatMakesNoKeyIsRefused) {
    // Unknown, abstract, and a persistent class.
    for (const uint32_t classID : {0x82123456U, 0x82000000U, 0x88000002U}) {
        Bytes stored(32);
        KivStoreLittle(stored.data(), classID);
        ScratchFile file(stored);
        const CKivIOFocus focus(file.get(), 0, kKivIORead);
        TKivSwizzler<CKivKey> key;
        EXPECT_KIV_FAILURE(file->readKey(key, kTag, true, kTag), "OS Error!") << classID;
        // A refused key must also leave the list depth at zero, or later lists would start nested.
        EXPECT_EQ(file->getListDepth(), 0);
    }
}
