/*
 * Copies, joins, measures and compares texts of bounded length, in bytes and in 16-bit units. Text
 * beyond kMaxLength is dropped, and fCut remembers that this has happened. Null pointers count as
 * empty when a length is measured, and measuring comes before copying.
 */
#include "kiv/storage/String.h"

#include <algorithm>

namespace {

/// The order of two texts of which at least one is empty.
int CompareEmptiness(size_t firstLength, size_t secondLength) {
    // Empty sorts before non-empty: lengths 0 and 5 give -1, and 0 and 0 give 0.
    return (firstLength != 0 ? 1 : 0) - (secondLength != 0 ? 1 : 0);
}

size_t BoundedLength(const char* text, size_t limit) {
    return text != nullptr ? strnlen(text, limit) : 0;
}

}  // namespace

void CKivString::assign(const char* text, size_t limit) {
    // Looking one character past the maximum is enough to tell that text is lost, without
    // measuring the rest.
    const size_t count = BoundedLength(text, std::min(limit, kMaxLength + 1));
    fCut = count > kMaxLength;
    ConcatStrings(fText, 0, text, std::min(count, kMaxLength));
}

void CKivString::append(const char* text) {
    const size_t kept = length();
    const size_t count = BoundedLength(text, kMaxLength + 1);
    // An earlier cut stays on record, even when this text fits.
    fCut = fCut || kept + count > kMaxLength;
    ConcatStrings(fText, kept, text, std::min(count, kMaxLength));
}

// The buffer must have kMaxLength + 1 bytes. If only two characters are free, a source of five
// loses its last three. memmove allows the source to lie in the same buffer.
uint8_t CKivString::ConcatStrings(char* buffer, size_t length, const char* source,
                                  size_t sourceLength) {
    const size_t kept = std::min(length, kMaxLength);
    const size_t added = std::min(sourceLength, kMaxLength - kept);
    if (added > 0) std::memmove(buffer + kept, source, added);
    buffer[kept + added] = 0;
    return static_cast<uint8_t>(kept + added);
}

int CKivString::CompareStrings(const char* first, size_t firstLength, const char* second,
                               size_t secondLength) {
    if (firstLength == 0 || secondLength == 0) return CompareEmptiness(firstLength, secondLength);
    return std::strcmp(first, second);
}

CKivUnicode::CKivUnicode(const char* text) {
    const size_t count = BoundedLength(text, kMaxLength + 1);
    fCut = count > kMaxLength;
    // Going through unsigned char keeps byte 0xE9 as unit 0x00E9 instead of extending its sign.
    std::transform(text, text + std::min(count, kMaxLength), fText,
                   [](unsigned char byte) { return char16_t{byte}; });
}

void CKivUnicode::assign(const char16_t* text, size_t limit) {
    const size_t count = Length(text, std::min(limit, kMaxLength + 1));
    fCut = count > kMaxLength;
    const size_t kept = std::min(count, kMaxLength);
    if (kept > 0) std::memmove(fText, text, kept * sizeof(char16_t));
    fText[kept] = 0;
}

void CKivUnicode::append(const char16_t* text) {
    const size_t kept = Length(fText, kMaxLength);
    const size_t count = Length(text, kMaxLength - kept + 1);
    fCut = fCut || kept + count > kMaxLength;
    const size_t added = std::min(count, kMaxLength - kept);
    std::copy_n(text, added, fText + kept);
    fText[kept + added] = 0;
}

CKivUnicode::operator const char*() const {
    constexpr size_t kRingSize = 8;
    static constinit char ring[kRingSize][kMaxLength + 1] = {};
    static constinit size_t next = 0;

    // The eighth conversion after this one reuses the buffer, so the pointer must not be kept for
    // long. A unit keeps only its low byte: 0x0141 becomes 0x41.
    char* narrow = ring[next++ % kRingSize];
    *std::transform(fText, fText + Length(fText, kMaxLength), narrow,
                    [](char16_t unit) { return static_cast<char>(unit); }) = 0;
    return narrow;
}

size_t CKivUnicode::Length(const char16_t* text, size_t limit) {
    size_t count = 0;
    while (text != nullptr && count < limit && text[count] != 0) ++count;
    return count;
}

int CKivUnicode::CompareStrings(const char16_t* first, size_t firstLength, const char16_t* second,
                                size_t secondLength) {
    if (firstLength == 0 || secondLength == 0) return CompareEmptiness(firstLength, secondLength);
    while (*first != 0 && *first == *second) {
        ++first;
        ++second;
    }
    // Comparing ab with abc ends at the zero of ab: 0 - 99 is -99, so the shorter comes first.
    return int{*first} - int{*second};
}
