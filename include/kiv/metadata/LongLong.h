#pragma once

#include <compare>

#include "kiv/objectmodel/Types.h"

class CKivStream;

/// The engine's wide integer: a number from 0 to 2^63 - 1, held and stored as high * 2^31 + low.
/// Arithmetic wraps. A negative number x is held as 2^63 + x, and so sorts after all others.
struct EKivLongLong {
    static constexpr int kLowBits = 31;
    static constexpr uint32_t kLowMask = (uint32_t{1} << kLowBits) - 1;

    /// The room that `get` needs, terminator included.
    static constexpr int kTextSize = 20;

    /// `number` modulo 2^63.
    static constexpr EKivLongLong FromNumber(uint64_t number) {
        return {static_cast<uint32_t>(number >> kLowBits),
                static_cast<uint32_t>(number) & kLowMask};
    }

    constexpr uint64_t getNumber() const {
        // Word by word, so that a low word with its top bit set never carries into the upper half.
        return uint64_t{fHigh >> 1} << 32 | static_cast<uint32_t>(fLow + (fHigh << kLowBits));
    }

    /// Writes the decimal digits and a terminator.
    void get(char* text) const;

    /// Takes every character of `text` for a decimal digit; nothing is checked.
    void set(const char* text);

    /// Answers the remainder.
    int16_t divideByTen();
    void multiplyByTen();

    /// Before `version` 5 only the low word is stored, except through a filter.
    void readObject(CKivStream* stream, int16_t version, KivTag tag);
    void writeObject(CKivStream* stream, int16_t version, KivTag tag) const;

    constexpr bool operator==(const EKivLongLong& other) const {
        return getNumber() == other.getNumber();
    }
    constexpr std::strong_ordering operator<=>(const EKivLongLong& other) const {
        return getNumber() <=> other.getNumber();
    }

    uint32_t fHigh = 0;
    uint32_t fLow = 0;  ///< Below 2^31.
};
