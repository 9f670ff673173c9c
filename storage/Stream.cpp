/*
 * Translates values to and from the bytes of a stream. Numbers are put in big-endian order in a
 * small buffer, and each one goes through a single readChunk or writeChunk call together with its
 * tag, so those two calls decide where the bytes go. Texts fill fields whose length the caller
 * gives, and blobs lie at a mark of their own, which is visited and left again.
 */
#include "kiv/storage/Stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kiv/keys/Key.h"
#include "kiv/metadata/LongLong.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/objectmodel/Persist.h"
#include "kiv/storage/Blob.h"
#include "kiv/storage/ByteOrder.h"
#include "kiv/storage/IOState.h"

namespace {

constexpr uint8_t kStoredTrue = 0xFF;
constexpr int32_t kUnitSize = sizeof(char16_t);

template <class Number>
Number ReadBig(CKivStream& stream, KivTag tag) {
    unsigned char bytes[sizeof(Number)];
    stream.readChunk(bytes, sizeof bytes, tag);
    return KivLoadBig<Number>(bytes);
}

template <class Number>
void WriteBig(CKivStream& stream, Number value, KivTag tag) {
    unsigned char bytes[sizeof(Number)];
    KivStoreBig(bytes, value);
    stream.writeChunk(bytes, sizeof bytes, tag);
}

// The most accepted is 1,073,741,823 units; one more would double to a number beyond int32_t.
int32_t BytesOfUnits(int32_t unitCount) {
    KivRequire(unitCount >= 0 && unitCount <= INT32_MAX / kUnitSize);
    return unitCount * kUnitSize;
}

/// With other widths, records would be reserved at one length and written at another.
bool HasSupportedWidths(const CKivFormat& format) {
    constexpr int32_t kWordSize = sizeof(uint32_t);
    return format.fIDSize == kWordSize && format.fTagSize == kWordSize &&
           (format.fMarkSize == kWordSize || format.fMarkSize == 2 * kWordSize);
}

}  // namespace

// A null format is accepted and clears the current one. The check comes before the move, which
// empties the parameter.
void CKivStream::setInputFormat(std::shared_ptr<CKivFormat> format) {
    KivRequire(!format || HasSupportedWidths(*format));
    fInputFormat = std::move(format);
}

void CKivStream::setOutputFormat(std::shared_ptr<CKivFormat> format) {
    KivRequire(!format || HasSupportedWidths(*format));
    fOutputFormat = std::move(format);
}

CKivIOStateBase* CKivStream::getNewIOState(int32_t /*permission*/) {
    return new CKivIOStateBase;
}

// Writes low before high, each as its key tag followed by the key itself, so that the tag is known
// before the contents arrive. Both must be non-null.
void CKivStream::writeRange(const CKivKey* low, const CKivKey* high, KivTag /*tag*/) {
    for (const CKivKey* key : {low, high}) {
        writeLong(static_cast<int32_t>(key->getTag()), kKivNullTag);
        key->writeObject(this, kKivNullTag);
    }
}

void CKivStream::readBits(void* buffer, int16_t byteCount, KivTag tag) {
    readChunk(buffer, byteCount, tag);
}

void CKivStream::writeBits(const void* bytes, int16_t byteCount, KivTag tag) {
    writeChunk(bytes, byteCount, tag);
}

bool CKivStream::readBoolean(KivTag tag) {
    return ReadBig<uint8_t>(*this, tag) != 0;
}

void CKivStream::writeBoolean(bool value, KivTag tag) {
    WriteBig<uint8_t>(*this, value ? kStoredTrue : 0, tag);
}

char CKivStream::readChar(KivTag tag) {
    return ReadBig<char>(*this, tag);
}

void CKivStream::writeChar(char value, KivTag tag) {
    WriteBig(*this, value, tag);
}

int16_t CKivStream::readShort(KivTag tag) {
    return ReadBig<int16_t>(*this, tag);
}

void CKivStream::writeShort(int16_t value, KivTag tag) {
    WriteBig(*this, value, tag);
}

uint16_t CKivStream::readUShort(KivTag tag) {
    return ReadBig<uint16_t>(*this, tag);
}

void CKivStream::writeUShort(uint16_t value, KivTag tag) {
    WriteBig(*this, value, tag);
}

int32_t CKivStream::readLong(KivTag tag) {
    return ReadBig<int32_t>(*this, tag);
}

void CKivStream::writeLong(int32_t value, KivTag tag) {
    WriteBig(*this, value, tag);
}

uint32_t CKivStream::readULong(KivTag tag) {
    return ReadBig<uint32_t>(*this, tag);
}

void CKivStream::writeULong(uint32_t value, KivTag tag) {
    WriteBig(*this, value, tag);
}

EKivLongLong CKivStream::readLongLong(KivTag tag) {
    const auto words = ReadBig<uint64_t>(*this, tag);
    // The high word comes first: the bytes 00 00 00 01 00 00 00 02 give fHigh 1 and fLow 2.
    return {static_cast<uint32_t>(words >> 32), static_cast<uint32_t>(words)};
}

void CKivStream::writeLongLong(const EKivLongLong& value, KivTag tag) {
    WriteBig(*this, uint64_t{value.fHigh} << 32 | value.fLow, tag);
}

float CKivStream::readFloat(KivTag tag) {
    return ReadBig<float>(*this, tag);
}

void CKivStream::writeFloat(const float& value, KivTag tag) {
    WriteBig(*this, value, tag);
}

double CKivStream::readDouble(KivTag tag) {
    return ReadBig<double>(*this, tag);
}

void CKivStream::writeDouble(const double& value, KivTag tag) {
    WriteBig(*this, value, tag);
}

// The stream holds a double, so precision beyond that is dropped on writing.
long double CKivStream::readLongDouble(KivTag tag) {
    return ReadBig<double>(*this, tag);
}

void CKivStream::writeLongDouble(const long double& value, KivTag tag) {
    WriteBig(*this, static_cast<double>(value), tag);
}

// An enum has 16 bits in the stream and is treated as 32 in memory, so `value` must point at four
// bytes, and numbers from 0 to 65535 come back unchanged.
void CKivStream::readEnum(void* value, KivTag tag) {
    const uint32_t number = ReadBig<uint16_t>(*this, tag);
    std::memcpy(value, &number, sizeof number);
}

void CKivStream::writeEnum(const void* value, KivTag tag) {
    uint32_t number = 0;
    std::memcpy(&number, value, sizeof number);
    WriteBig(*this, static_cast<uint16_t>(number), tag);
}

void CKivStream::readString(void* buffer, int32_t byteCount, KivTag tag) {
    // Clears the first byte even when byteCount is 0, so the buffer must have room for at least
    // one. No terminator is added after the text that is read.
    std::memset(buffer, 0, 1);
    readChunk(buffer, byteCount, tag);
}

void CKivStream::writeString(const void* text, int32_t byteCount, KivTag tag) {
    writeChunk(text, byteCount, tag);
}

void CKivStream::readUnicode(void* buffer, int32_t unitCount, KivTag tag) {
    std::memset(buffer, 0, kUnitSize);
    readChunk(buffer, BytesOfUnits(unitCount), tag);
    KivReorderUnits(buffer, static_cast<size_t>(unitCount));
}

void CKivStream::writeUnicode(const void* text, int32_t unitCount, KivTag tag) {
    const int32_t byteCount = BytesOfUnits(unitCount);

    // One chunk, so that a filter sees one value. Text fields fit on the stack.
    char16_t field[CKivUnicode::kMaxLength];
    std::unique_ptr<char16_t[]> spilled;
    const auto units = static_cast<size_t>(unitCount);
    // Units are reordered in a copy, since the caller's text is const. A text of exactly
    // kMaxLength units still fits the field; one more goes to the heap.
    if (units > std::size(field)) spilled = std::make_unique<char16_t[]>(units);
    char16_t* stored = spilled ? spilled.get() : field;

    if (byteCount > 0) std::memcpy(stored, text, static_cast<size_t>(byteCount));
    KivReorderUnits(stored, units);
    writeChunk(byteCount > 0 ? stored : text, byteCount, tag);
}

// One byte of the field is for the length: a field of 32 leaves 31 for text, within kMaxLength,
// and a field of 1 leaves none. A size of 0 or less stands for the longest text.
size_t CKivStream::NativeStringCapacity(int32_t fieldSize) {
    if (fieldSize <= 0) return CKivString::kMaxLength;
    return std::min(static_cast<size_t>(fieldSize) - 1, CKivString::kMaxLength);
}

void CKivStream::readNativeString(CKivString& text, int32_t fieldSize, KivTag tag) {
    text.clear();
    const size_t capacity = NativeStringCapacity(fieldSize);
    char field[CKivString::kMaxLength + 1];
    readChunk(field, static_cast<int32_t>(capacity + 1), tag);
    // The length is read as unsigned, or one above 127 could turn negative. In a field of 32, a
    // length byte of 40 is cut to 31, and `assign` also stops at a zero byte.
    text.assign(field + 1, std::min<size_t>(static_cast<uint8_t>(field[0]), capacity));
}

void CKivStream::writeNativeString(const CKivString& text, int32_t fieldSize, KivTag tag) {
    const size_t capacity = NativeStringCapacity(fieldSize);
    const size_t length = std::min(text.length(), capacity);
    // The initializer zeroes the rest of the buffer. With fieldSize 8, the text abc is written as
    // 3, a, b, c and four zeros.
    char field[CKivString::kMaxLength + 1] = {static_cast<char>(length)};
    std::memcpy(field + 1, text.c_str(), length);
    writeChunk(field, static_cast<int32_t>(capacity + 1), tag);
}

void CKivStream::readObject(CKivPersistBase* object, KivTag tag) {
    object->readObject(this, tag);
}

void CKivStream::writeObject(CKivPersistBase* object, KivTag tag) {
    object->writeObject(this, tag);
}

// The caller owns the returned bytes and releases them with free; a failure while reading releases
// them here. After a successful read the stream stands where it stood before, so that the record
// around the blob can be read on.
void* CKivStream::readBlob(KivMark mark, int32_t& length, bool /*text*/, KivTag /*tag*/) {
    if (length == 0) return nullptr;
    char* bytes = EKivBlob::Allocate(length);
    const TKivScopeFailure discard([bytes] { std::free(bytes); });

    const KivMark position = getMark();
    setMark(mark);
    readChunk(bytes, length, kKivNullTag);
    setMark(position);
    return bytes;
}

void CKivStream::writeBlob(const void* bytes, KivMark mark, int32_t length, KivTag tag) {
    if (bytes == nullptr) return;
    const KivMark position = getMark();
    setMark(mark);
    writeChunk(bytes, length, tag);
    setMark(position);
}
