#pragma once

#include <array>
#include <compare>

#include "kiv/objectmodel/Types.h"

class CKivStream;

/// The fields of a globally unique identifier, in the host's byte order.
struct _GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};

/// A globally unique identifier as the value of a field, key or index entry.
struct EKivGuid : _GUID {
    /// The stored form: the fields in order, each most significant byte first.
    using Bytes = std::array<uint8_t, 16>;

    /// The room that `get` needs, terminator included.
    static constexpr int kTextSize = 37;

    constexpr EKivGuid() = default;
    constexpr EKivGuid(const _GUID& fields) : _GUID(fields) {}
    explicit EKivGuid(const char* text) { set(text); }

    static EKivGuid FromBytes(const Bytes& bytes);
    Bytes getBytes() const;

    /// -1, 0 or 1 as `a` sorts before, with or after `b`: field by field, unsigned.
    static int dceGuidCompare(const _GUID& a, const _GUID& b);

    /// Writes the text form, 8-4-4-4-12 lower-case hexadecimal digits, and a terminator.
    void get(char* text) const;

    /// Takes the text form in either case. Any other text, or null, gives the all-zero GUID.
    void set(const char* text);

    /// The stored form is the same in every `version`.
    void readObject(CKivStream* stream, int16_t version, KivTag tag);
    void writeObject(CKivStream* stream, int16_t version, KivTag tag) const;

    bool operator==(const EKivGuid& other) const { return dceGuidCompare(*this, other) == 0; }
    std::strong_ordering operator<=>(const EKivGuid& other) const {
        return dceGuidCompare(*this, other) <=> 0;
    }
};
