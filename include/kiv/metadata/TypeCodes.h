#pragma once

#include "kiv/objectmodel/Types.h"

// Base types. Wherever a value is passed as a base type and an address, the address is that of
// the form named here: for kKivStringPtrType, the address of a pointer.

inline constexpr KivBaseType kKivNullType = 0x00;
inline constexpr KivBaseType kKivPointerType = 0x01;     ///< void*
inline constexpr KivBaseType kKivSwizzlerType = 0x10;    ///< CKivSwizzler
inline constexpr KivBaseType kKivIDSwizzlerType = 0x20;  ///< CKivIDSwizzler
inline constexpr KivBaseType kKivOddIDSwizzlerType = 0x30;
inline constexpr KivBaseType kKivBooleanType = 0x50;       ///< one byte
inline constexpr KivBaseType kKivCharType = 0x52;          ///< one byte
inline constexpr KivBaseType kKivUShortType = 0x54;        ///< uint16_t
inline constexpr KivBaseType kKivShortType = 0x56;         ///< int16_t
inline constexpr KivBaseType kKivULongType = 0x58;         ///< uint32_t
inline constexpr KivBaseType kKivLongType = 0x5A;          ///< int32_t
inline constexpr KivBaseType kKivLongLongType = 0x5E;      ///< EKivLongLong
inline constexpr KivBaseType kKivFloatType = 0x64;         ///< float
inline constexpr KivBaseType kKivDoubleType = 0x68;        ///< double
inline constexpr KivBaseType kKivLongDoubleType = 0x6C;    ///< long double
inline constexpr KivBaseType kKivStringType = 0x94;        ///< char[], terminated
inline constexpr KivBaseType kKivStringPtrType = 0x95;     ///< const char*
inline constexpr KivBaseType kKivBlobStringType = 0x98;    ///< EKivString
inline constexpr KivBaseType kKivNativeStringType = 0x9C;  ///< CKivString
inline constexpr KivBaseType kKivUnicodeType = 0xB4;       ///< char16_t[], terminated
inline constexpr KivBaseType kKivUnicodePtrType = 0xB5;    ///< const char16_t*
inline constexpr KivBaseType kKivBlobUnicodeType = 0xB8;   ///< EKivUnicode
inline constexpr KivBaseType kKivListType = 0xD0;
inline constexpr KivBaseType kKivRecordType = 0xE0;  ///< records, and EKivGuid
inline constexpr KivBaseType kKivBlobType = 0xE2;    ///< EKivBlob*
inline constexpr KivBaseType kKivFileSpecType = 0xE4;
inline constexpr KivBaseType kKivKeyType = 0xE8;     ///< TKivSwizzler<CKivKey>
inline constexpr KivBaseType kKivOrderType = 0xEA;   ///< CKivOrder
inline constexpr KivBaseType kKivSelectType = 0xEC;  ///< CKivSelect
inline constexpr KivBaseType kKivSetType = 0xEE;     ///< EKivSet*
inline constexpr KivBaseType kKivWildCardType = 0xF0;
inline constexpr KivBaseType kKivMarkType = 0xF2;  ///< KivMark

// Data types: what a member descriptor reports. The low byte is 0xC0 plus a variant.

inline constexpr KivDataType kKivNullDataType = 0x00C0;
inline constexpr KivDataType kKivPointerDataType = 0x01C0;
inline constexpr KivDataType kKivObjectPtrDataType = 0x01C1;
inline constexpr KivDataType kKivSwizzlerDataType = 0x10C0;
inline constexpr KivDataType kKivIDSwizzlerDataType = 0x20C0;
inline constexpr KivDataType kKivOddIDSwizzlerDataType = 0x30C0;
inline constexpr KivDataType kKivBooleanDataType = 0x50C0;
inline constexpr KivDataType kKivCharDataType = 0x52C0;
inline constexpr KivDataType kKivUShortDataType = 0x54C0;
inline constexpr KivDataType kKivShortDataType = 0x56C0;
inline constexpr KivDataType kKivULongDataType = 0x58C0;
inline constexpr KivDataType kKivTagDataType = 0x58C1;
inline constexpr KivDataType kKivVersionDataType = 0x58C2;
inline constexpr KivDataType kKivTypeDataType = 0x58C3;
inline constexpr KivDataType kKivAbsoluteOrdinalDataType = 0x58C4;
inline constexpr KivDataType kKivEnumerationDataType = 0x58C5;
inline constexpr KivDataType kKivLongDataType = 0x5AC0;
inline constexpr KivDataType kKivIDDataType = 0x5AC1;
inline constexpr KivDataType kKivClassIDDataType = 0x5AC2;
inline constexpr KivDataType kKivLongLongDataType = 0x5EC0;
inline constexpr KivDataType kKivFloatDataType = 0x64C0;
inline constexpr KivDataType kKivDoubleDataType = 0x68C0;
inline constexpr KivDataType kKivLongDoubleDataType = 0x6CC0;
inline constexpr KivDataType kKivStringDataType = 0x94C0;
inline constexpr KivDataType kKivStringPtrDataType = 0x95C0;
inline constexpr KivDataType kKivBlobStringDataType = 0x98C0;
inline constexpr KivDataType kKivURLDataType = 0x98C1;
inline constexpr KivDataType kKivNativeStringDataType = 0x9CC0;
inline constexpr KivDataType kKivUnicodeDataType = 0xB4C0;
inline constexpr KivDataType kKivUnicodePtrDataType = 0xB5C0;
inline constexpr KivDataType kKivBlobUnicodeDataType = 0xB8C0;
inline constexpr KivDataType kKivListDataType = 0xD0C0;
inline constexpr KivDataType kKivRecordDataType = 0xE0C0;
inline constexpr KivDataType kKivIteratorDataType = 0xE0C1;
inline constexpr KivDataType kKivObjectSpecifierDataType = 0xE0C2;
inline constexpr KivDataType kKivBlobDataType = 0xE2C0;
inline constexpr KivDataType kKivFileSpecDataType = 0xE4C0;
inline constexpr KivDataType kKivKeyDataType = 0xE8C0;
inline constexpr KivDataType kKivRangeDataType = 0xE8C1;
inline constexpr KivDataType kKivOrderDataType = 0xEAC0;
inline constexpr KivDataType kKivSelectDataType = 0xECC0;
inline constexpr KivDataType kKivSetDataType = 0xEEC0;
inline constexpr KivDataType kKivPseudoSetDataType = 0xEEC1;
inline constexpr KivDataType kKivWildCardDataType = 0xF0C0;
inline constexpr KivDataType kKivMarkDataType = 0xF2C0;

/// The data type of an object's own ID. The name functions do not know it.
inline constexpr KivDataType kKivObjectIDDataType = 0x5AC3;

/// GUIDs share their data type with iterators.
inline constexpr KivDataType kKivGuidDataType = kKivIteratorDataType;

constexpr KivBaseType KivBaseTypeOf(KivDataType dataType) {
    return static_cast<KivBaseType>(dataType >> 8);
}

// Tags. A typed tag is a data type followed by two characters; any other tag is a four-character
// code, whose type is that of the member that carries it.

/// Set in every typed tag, and in no code of four ASCII characters.
inline constexpr KivTag kKivTypedTagBit = 0x00800000;

/// The typed tag of `dataType` with two characters, or without any.
constexpr KivTag KivTypedTag(KivDataType dataType, char first = 0, char second = 0) {
    return KivTag{dataType} << 16 | KivTag{static_cast<uint8_t>(first)} << 8 |
           static_cast<uint8_t>(second);
}

/// The number of a four-character code: `KivFourCharCode("name")`.
constexpr uint32_t KivFourCharCode(const char (&code)[5]) {
    uint32_t number = 0;
    for (int i = 0; i < 4; ++i) number = number << 8 | static_cast<uint8_t>(code[i]);
    return number;
}

constexpr bool KivIsTypedTag(KivTag tag) {
    return (tag & kKivTypedTagBit) != 0;
}

/// The data type that a typed tag carries.
constexpr KivDataType KivDataTypeOfTag(KivTag typedTag) {
    return static_cast<KivDataType>(typedTag >> 16);
}

inline constexpr KivTag pKivPointerType = KivTypedTag(kKivPointerDataType);
inline constexpr KivTag pKivObjectPtrType = KivTypedTag(kKivObjectPtrDataType);
inline constexpr KivTag pKivSwizzlerType = KivTypedTag(kKivSwizzlerDataType);
inline constexpr KivTag pKivIDSwizzlerType = KivTypedTag(kKivIDSwizzlerDataType);
inline constexpr KivTag pKivOddIDSwizzlerType = KivTypedTag(kKivOddIDSwizzlerDataType);
inline constexpr KivTag pKivBooleanType = KivTypedTag(kKivBooleanDataType);
inline constexpr KivTag pKivCharType = KivTypedTag(kKivCharDataType);
inline constexpr KivTag pKivUShortType = KivTypedTag(kKivUShortDataType);
inline constexpr KivTag pKivShortType = KivTypedTag(kKivShortDataType);
inline constexpr KivTag pKivULongType = KivTypedTag(kKivULongDataType);
inline constexpr KivTag pKivTagType = KivTypedTag(kKivTagDataType);
inline constexpr KivTag pKivVersionType = KivTypedTag(kKivVersionDataType);
inline constexpr KivTag pKivTypeType = KivTypedTag(kKivTypeDataType);
inline constexpr KivTag pKivAbsoluteOrdinalType = KivTypedTag(kKivAbsoluteOrdinalDataType);
inline constexpr KivTag pKivEnumerationType = KivTypedTag(kKivEnumerationDataType);
inline constexpr KivTag pKivLongType = KivTypedTag(kKivLongDataType);
inline constexpr KivTag pKivIDType = KivTypedTag(kKivIDDataType);
inline constexpr KivTag pKivClassIDType = KivTypedTag(kKivClassIDDataType);
inline constexpr KivTag pKivLongLongType = KivTypedTag(kKivLongLongDataType);
inline constexpr KivTag pKivFloatType = KivTypedTag(kKivFloatDataType);
inline constexpr KivTag pKivDoubleType = KivTypedTag(kKivDoubleDataType);
inline constexpr KivTag pKivLongDoubleType = KivTypedTag(kKivLongDoubleDataType);
inline constexpr KivTag pKivStringType = KivTypedTag(kKivStringDataType);
inline constexpr KivTag pKivStringPtrType = KivTypedTag(kKivStringPtrDataType);
inline constexpr KivTag pKivBlobStringType = KivTypedTag(kKivBlobStringDataType);
inline constexpr KivTag pKivURLType = KivTypedTag(kKivURLDataType);
inline constexpr KivTag pKivNativeStringType = KivTypedTag(kKivNativeStringDataType);
inline constexpr KivTag pKivUnicodeType = KivTypedTag(kKivUnicodeDataType);
inline constexpr KivTag pKivUnicodePtrType = KivTypedTag(kKivUnicodePtrDataType);
inline constexpr KivTag pKivBlobUnicodeType = KivTypedTag(kKivBlobUnicodeDataType);
inline constexpr KivTag pKivListType = KivTypedTag(kKivListDataType);
inline constexpr KivTag pKivRecordType = KivTypedTag(kKivRecordDataType);
inline constexpr KivTag pKivIteratorType = KivTypedTag(kKivIteratorDataType);
inline constexpr KivTag pKivObjectSpecifierType = KivTypedTag(kKivObjectSpecifierDataType);
inline constexpr KivTag pKivBlobType = KivTypedTag(kKivBlobDataType);
inline constexpr KivTag pKivFileSpecType = KivTypedTag(kKivFileSpecDataType);
inline constexpr KivTag pKivKeyType = KivTypedTag(kKivKeyDataType);
inline constexpr KivTag pKivRangeType = KivTypedTag(kKivRangeDataType);
inline constexpr KivTag pKivOrderType = KivTypedTag(kKivOrderDataType);
inline constexpr KivTag pKivSelectType = KivTypedTag(kKivSelectDataType);
inline constexpr KivTag pKivSetType = KivTypedTag(kKivSetDataType);
inline constexpr KivTag pKivPseudoSetType = KivTypedTag(kKivPseudoSetDataType);
inline constexpr KivTag pKivWildCardType = KivTypedTag(kKivWildCardDataType);
inline constexpr KivTag pKivMarkType = KivTypedTag(kKivMarkDataType);

/// No tag.
inline constexpr KivTag kKivNullTag = KivTypedTag(kKivNullDataType);

// The tags of the object ID, the version and the mark that every persistent object has.
inline constexpr KivTag kKivIdentityTag = pKivIDType;
inline constexpr KivTag kKivVersionTag = KivTypedTag(kKivULongDataType, 'v', 'r');
inline constexpr KivTag kKivMarkTag = pKivMarkType;
