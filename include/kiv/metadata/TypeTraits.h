#pragma once

#include "kiv/metadata/Guid.h"
#include "kiv/metadata/LongLong.h"
#include "kiv/metadata/TypeCodes.h"

class CKivKey;
class CKivPersist;
class CKivStream;
class CKivString;

// One traits class for each type of value. Members, keys, index entries and index nodes are
// templates over them.

template <KivDataType DataType, uint32_t FileLength>
struct TKivTypeTraits {
    static constexpr KivDataType FDataType = DataType;
    static constexpr KivBaseType FBaseType = KivBaseTypeOf(DataType);

    /// The stored width in bytes.
    static constexpr uint32_t FValueFileLength = FileLength;
};

template <class Scalar, KivDataType DataType, uint32_t FileLength>
struct TKivScalarTraits : TKivTypeTraits<DataType, FileLength> {
    using Value = Scalar;

    static constexpr Value FValueDefault{};

    /// The value as it comes back from a file. Compare values only in this form.
    static constexpr Value Normalize(const Value& value) {
        if constexpr (std::is_same_v<Value, long double>) {
            return static_cast<double>(value);
        } else if constexpr (DataType == kKivBooleanDataType) {
            // A file holds true as 1, so every other true byte is 1 too.
            return value != 0 ? 1 : 0;
        } else {
            return value;
        }
    }

    static Value Read(CKivStream* stream, KivTag tag);
    static void Write(CKivStream* stream, const Value& value, KivTag tag);
};

/// Handled as a byte, since callers and files may give any non-zero byte for true. Every such byte
/// is stored, compared and indexed as 1. The field in an object may be a `bool`.
struct PKivBooleanType : TKivScalarTraits<uint8_t, kKivBooleanDataType, 1> {};
struct PKivShortType : TKivScalarTraits<int16_t, kKivShortDataType, 2> {};
struct PKivULongType : TKivScalarTraits<uint32_t, kKivULongDataType, 4> {};
struct PKivLongType : TKivScalarTraits<int32_t, kKivLongDataType, 4> {};
struct PKivLongLongType : TKivScalarTraits<EKivLongLong, kKivLongLongDataType, 8> {};
struct PKivFloatType : TKivScalarTraits<float, kKivFloatDataType, 4> {};
struct PKivDoubleType : TKivScalarTraits<double, kKivDoubleDataType, 8> {};

/// Stored and compared with the precision of a double.
struct PKivLongDoubleType : TKivScalarTraits<long double, kKivLongDoubleDataType, 10> {};
struct PKivGuidType : TKivScalarTraits<EKivGuid, kKivGuidDataType, 16> {};

inline constexpr char kKivEmptyString[] = "";
inline constexpr char16_t kKivEmptyUnicode[] = u"";

/// 8-bit text in a `CKivString`.
struct PKivNativeStringType : TKivTypeTraits<kKivNativeStringDataType, 255> {
    using Char = char;
    using Value = CKivString;

    static const CKivString FValueDefault;

    /// Never 0.
    static uint32_t HashValue(const CKivString& text);

    /// The relation of an entry's text to a key's, by that key's case sensitivity.
    static int32_t Compare(const CKivKey* key, const CKivString& keyText,
                           const CKivString& entryText);
};

/// 8-bit text in place, as an index entry holds it: the first 32 characters.
struct PKivStringType : TKivTypeTraits<kKivStringDataType, 32> {
    using Char = char;

    static constexpr Char FValueDefault[] = "";

    /// Answers the indexed tag from an entry's text, in its own width only.
    static bool GetEntryValue(KivTag tag, KivBaseType type, const void* entryText, void* value);

    /// Copies the object's indexed text into an entry.
    static void FillEntry(const CKivPersist* object, void* entryText);
};

/// UTF-16 text in place, as an index entry holds it: the first 32 units.
struct PKivUnicodeType : TKivTypeTraits<kKivUnicodeDataType, 64> {
    using Char = char16_t;

    static constexpr Char FValueDefault[] = u"";

    /// Answers the indexed tag from an entry's text, in its own width only.
    static bool GetEntryValue(KivTag tag, KivBaseType type, const void* entryText, void* value);

    /// Copies the object's indexed text into an entry.
    static void FillEntry(const CKivPersist* object, void* entryText);
};

/// A pointer to 8-bit text.
struct PKivStringPtrType : TKivTypeTraits<kKivStringPtrDataType, 256> {
    using Char = char;
    using Value = const Char*;

    /// The base type of the text itself.
    static constexpr KivBaseType FArrayType = kKivStringType;
    static constexpr Value FValueDefault = kKivEmptyString;

    /// Points `destination` at the text of `source`, or at none if that is empty. With `copy` it
    /// gets a copy from `malloc`, and the copy that it held is freed.
    static void SetValue(const Value* source, Value* destination, bool copy);

    /// Never 0. A null text is empty.
    static uint32_t HashValue(Value text);
};

/// A pointer to UTF-16 text.
struct PKivUnicodePtrType : TKivTypeTraits<kKivUnicodePtrDataType, 512> {
    using Char = char16_t;
    using Value = const Char*;

    /// The base type of the text itself.
    static constexpr KivBaseType FArrayType = kKivUnicodeType;
    static constexpr Value FValueDefault = kKivEmptyUnicode;

    /// Points `destination` at the text of `source`, or at none if that is empty. With `copy` it
    /// gets a copy from `malloc`, and the copy that it held is freed.
    static void SetValue(const Value* source, Value* destination, bool copy);

    /// Never 0. A null text is empty.
    static uint32_t HashValue(Value text);
};
