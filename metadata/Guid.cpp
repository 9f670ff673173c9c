/*
 * Converts a GUID between its four fields, a fixed array of bytes and a text of hex digits with
 * dashes. The byte array stands in the middle: text is parsed into bytes and printed from them,
 * and streams read and write them as one chunk. The order of the bytes is therefore settled in
 * FromBytes and getBytes alone, which must stay mirror images of each other.
 */
#include "kiv/metadata/Guid.h"

#include <charconv>
#include <cstring>

#include "kiv/storage/ByteOrder.h"
#include "kiv/storage/Stream.h"

namespace {

// Where the fields start in the stored form.
constexpr size_t kData2At = 4;
constexpr size_t kData3At = 6;
constexpr size_t kData4At = 8;

/// Whether the text form has a dash in front of the stored byte at `index`.
constexpr bool FollowsDash(size_t index) {
    // True for bytes 4, 6, 8 and 10, which splits the digits into groups of 8, 4, 4, 4 and 12.
    return index == kData2At || index == kData3At || index == kData4At || index == kData4At + 2;
}

bool Parse(const char* text, EKivGuid::Bytes& bytes) {
    // The exact length is checked first, so the loop can step through the text without looking for
    // its end.
    if (text == nullptr || std::strlen(text) != EKivGuid::kTextSize - 1) return false;
    for (size_t i = 0; i < bytes.size(); ++i, text += 2) {
        if (FollowsDash(i) && *text++ != '-') return false;
        // from_chars stops at the first character that is no hex digit. For "4g" it stops after
        // one character, so the pointer differs from text + 2 and the text is refused.
        if (std::from_chars(text, text + 2, bytes[i], 16).ptr != text + 2) return false;
    }
    return true;
}

template <class Number>
int Compare(Number first, Number second) {
    // Yields -1, 0 or 1. A plain subtraction of unsigned 32-bit fields could wrap and give the
    // wrong sign.
    return (first > second) - (first < second);
}

}  // namespace

EKivGuid EKivGuid::FromBytes(const Bytes& bytes) {
    EKivGuid guid;
    guid.Data1 = KivLoadBig<uint32_t>(bytes.data());
    guid.Data2 = KivLoadBig<uint16_t>(&bytes[kData2At]);
    guid.Data3 = KivLoadBig<uint16_t>(&bytes[kData3At]);
    std::memcpy(guid.Data4, &bytes[kData4At], sizeof guid.Data4);
    return guid;
}

EKivGuid::Bytes EKivGuid::getBytes() const {
    Bytes bytes;
    KivStoreBig(bytes.data(), Data1);
    KivStoreBig(&bytes[kData2At], Data2);
    KivStoreBig(&bytes[kData3At], Data3);
    std::memcpy(&bytes[kData4At], Data4, sizeof Data4);
    return bytes;
}

int EKivGuid::dceGuidCompare(const _GUID& a, const _GUID& b) {
    if (a.Data1 != b.Data1) return Compare(a.Data1, b.Data1);
    if (a.Data2 != b.Data2) return Compare(a.Data2, b.Data2);
    if (a.Data3 != b.Data3) return Compare(a.Data3, b.Data3);
    // memcmp promises only the sign of its result, so it is brought down to -1, 0 or 1 like the
    // other fields.
    return Compare(std::memcmp(a.Data4, b.Data4, sizeof a.Data4), 0);
}

void EKivGuid::get(char* text) const {
    constexpr char kDigits[] = "0123456789abcdef";
    const Bytes bytes = getBytes();
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (FollowsDash(i)) *text++ = '-';
        *text++ = kDigits[bytes[i] / 16];
        *text++ = kDigits[bytes[i] % 16];
    }
    *text = '\0';
}

// A null or malformed text is not reported to the caller: the GUID becomes a default-constructed
// one, and its former value is lost.
void EKivGuid::set(const char* text) {
    Bytes bytes{};
    *this = Parse(text, bytes) ? FromBytes(bytes) : EKivGuid();
}

void EKivGuid::readObject(CKivStream* stream, int16_t, KivTag tag) {
    Bytes bytes{};
    stream->readChunk(bytes.data(), sizeof bytes, tag);
    *this = FromBytes(bytes);
}

void EKivGuid::writeObject(CKivStream* stream, int16_t, KivTag tag) const {
    const Bytes bytes = getBytes();
    stream->writeChunk(bytes.data(), sizeof bytes, tag);
}
