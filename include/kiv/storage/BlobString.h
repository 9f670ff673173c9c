#pragma once

#include <compare>
#include <cstdint>

#include "kiv/storage/Blob.h"

/// An 8-bit text of any length, kept in a blob. The blob's length counts the terminator; the empty
/// text has no bytes at all.
class EKivString : public EKivBlob {
public:
    using Unit = char;

    constexpr explicit EKivString(CKivPersist* owner = nullptr, bool text = true)
        : EKivBlob(owner, text) {}

    /// Never null, and valid for as long as the answer of `getBlob` is.
    const char* getText() const;

    /// Takes a copy. Null counts as empty.
    void setText(const char* text);

    /// Each byte as the unit of the same value, or null when the bytes have been lost. The answer
    /// stays valid during the next seven such conversions.
    operator const char16_t*() const;

    void readObject(CKivStream* stream, KivTag tag) { readText(stream, tag); }
    void writeObject(CKivStream* stream, KivTag tag) { writeText(stream, tag); }
};

/// A UTF-16 text of any length, kept in a blob. The blob's length is in bytes and counts the
/// terminator; the empty text has no bytes at all.
class EKivUnicode : public EKivBlob {
public:
    using Unit = char16_t;

    constexpr explicit EKivUnicode(CKivPersist* owner = nullptr, bool text = true)
        : EKivBlob(owner, text, true) {}

    /// Never null, and valid for as long as the answer of `getBlob` is.
    const char16_t* getText() const;

    /// Takes a copy. Null counts as empty.
    void setText(const char16_t* text);

    void readObject(CKivStream* stream, KivTag tag) { readText(stream, tag); }
    void writeObject(CKivStream* stream, KivTag tag) { writeText(stream, tag); }
};

// Texts are ordered by their unsigned units, the empty text first. Comparing loads them.

bool operator==(const EKivString& first, const EKivString& second);
bool operator==(const EKivString& first, const char* second);
std::weak_ordering operator<=>(const EKivString& first, const EKivString& second);

bool operator==(const EKivUnicode& first, const EKivUnicode& second);
bool operator==(const EKivUnicode& first, const char16_t* second);
std::weak_ordering operator<=>(const EKivUnicode& first, const EKivUnicode& second);

extern const EKivString& kKivEmptyBlobString;
extern const EKivUnicode& kKivEmptyBlobUnicode;

/// Joins two runs of bytes, and a terminator, in a new buffer that the caller frees or gives to
/// `setBlob`. Negative lengths count as 0. `length` receives the bytes in front of the terminator;
/// when that is 0 the answer is null.
char* KivConcatStrings(const char* first, int32_t firstLength, const char* second,
                       int32_t secondLength, int32_t& length);

/// The same for UTF-16. All lengths are in bytes.
char* KivConcatUnicode(const char16_t* first, int32_t firstLength, const char16_t* second,
                       int32_t secondLength, int32_t& length);
