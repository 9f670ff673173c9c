#include "kiv/metadata/TypeNames.h"

#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <span>

#include "kiv/storage/String.h"

namespace {

struct Name {
    uint32_t code;
    const char* text;
};

constexpr Name kBaseTypeNames[] = {
    {kKivNullType, "Null"},
    {kKivPointerType, "Pointer"},
    {kKivSwizzlerType, "Swizzler"},
    {kKivIDSwizzlerType, "IDSwizzler"},
    {kKivOddIDSwizzlerType, "OddIDSwizzler"},
    {kKivBooleanType, "Boolean"},
    {kKivCharType, "Char"},
    {kKivUShortType, "UShort"},
    {kKivShortType, "Short"},
    {kKivULongType, "ULong"},
    {kKivLongType, "Long"},
    {kKivLongLongType, "LongLong"},
    {kKivFloatType, "Float"},
    {kKivDoubleType, "Double"},
    {kKivLongDoubleType, "LongDouble"},
    {kKivStringType, "String"},
    {kKivStringPtrType, "StringPtr"},
    {kKivBlobStringType, "BlobString"},
    {kKivNativeStringType, "NativeString"},
    {kKivUnicodeType, "Unicode"},
    {kKivUnicodePtrType, "UnicodePtr"},
    {kKivBlobUnicodeType, "BlobUnicode"},
    {kKivListType, "List"},
    {kKivBlobType, "Blob"},
    {kKivFileSpecType, "FileSpec"},
    {kKivKeyType, "Key"},
    {kKivOrderType, "Order"},
    {kKivSelectType, "Select"},
    {kKivSetType, "Set"},
    {kKivWildCardType, "WildCard"},
    {kKivMarkType, "Mark"},
};

constexpr Name kDataTypeNames[] = {
    {kKivNullDataType, "Null"},
    {kKivPointerDataType, "Pointer"},
    {kKivObjectPtrDataType, "ObjectPtr"},
    {kKivSwizzlerDataType, "Swizzler"},
    {kKivIDSwizzlerDataType, "IDSwizzler"},
    {kKivOddIDSwizzlerDataType, "OddIDSwizzler"},
    {kKivBooleanDataType, "Boolean"},
    {kKivCharDataType, "Char"},
    {kKivUShortDataType, "UShort"},
    {kKivShortDataType, "Short"},
    {kKivULongDataType, "ULong"},
    {kKivTagDataType, "Tag"},
    {kKivVersionDataType, "Version"},
    {kKivTypeDataType, "Type"},
    {kKivAbsoluteOrdinalDataType, "AbsoluteOrdinal"},
    {kKivEnumerationDataType, "Enumeration"},
    {kKivLongDataType, "Long"},
    {kKivIDDataType, "ID"},
    {kKivClassIDDataType, "ClassID"},
    {kKivLongLongDataType, "LongLong"},
    {kKivFloatDataType, "Float"},
    {kKivDoubleDataType, "Double"},
    {kKivLongDoubleDataType, "LongDouble"},
    {kKivStringDataType, "String"},
    {kKivStringPtrDataType, "StringPtr"},
    {kKivBlobStringDataType, "BlobString"},
    {kKivURLDataType, "URL"},
    {kKivNativeStringDataType, "NativeString"},
    {kKivUnicodeDataType, "Unicode"},
    {kKivUnicodePtrDataType, "UnicodePtr"},
    {kKivBlobUnicodeDataType, "BlobUnicode"},
    {kKivListDataType, "List"},
    {kKivRecordDataType, "Record"},
    {kKivIteratorDataType, "Iterator"},
    {kKivObjectSpecifierDataType, "ObjectSpecifier"},
    {kKivBlobDataType, "Blob"},
    {kKivFileSpecDataType, "FileSpec"},
    {kKivKeyDataType, "Key"},
    {kKivRangeDataType, "Range"},
    {kKivOrderDataType, "Order"},
    {kKivSelectDataType, "Select"},
    {kKivSetDataType, "Set"},
    {kKivPseudoSetDataType, "PseudoSet"},
    {kKivWildCardDataType, "WildCard"},
    {kKivMarkDataType, "Mark"},
};

const char* NameOf(uint32_t code, std::span<const Name> names, const char* unknown) {
    for (const Name& name : names) {
        if (name.code == code) return name.text;
    }
    return unknown;
}

void Compose(CKivString& out, std::initializer_list<const char*> pieces) {
    out.clear();
    for (const char* piece : pieces) out.append(piece);
}

}  // namespace

void KivType2String(KivBaseType type, CKivString& out) {
    Compose(out, {"kKiv", NameOf(type, kBaseTypeNames, "Unknown"), "Type"});
}

void KivBaseType2String(KivBaseType type, CKivString& out) {
    Compose(out, {NameOf(type, kBaseTypeNames, "Unknown ")});
}

void KivDataType2String(KivDataType dataType, CKivString& out) {
    Compose(out, {"kKiv", NameOf(dataType, kDataTypeNames, "Unknown"), "DataType"});
}

void KivTag2String(KivTag tag, CKivString& out) {
    const KivDataType dataType = KivDataTypeOfTag(tag);
    const bool isBareType = tag != kKivNullTag && tag == KivTypedTag(dataType);
    if (const char* name = isBareType ? NameOf(dataType, kDataTypeNames, nullptr) : nullptr) {
        Compose(out, {"pKiv", name, "Type"});
    } else {
        Compose(out, {"pKivUnknownTag"});
    }
}

void KivTag2AsciiString(KivTag tag, CKivString& out) {
    char text[sizeof "0x12345678"] = {};
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<uint8_t>(tag >> (24 - 8 * i));
        if (byte < ' ' || byte > '~') {
            std::snprintf(text, sizeof text, "%#" PRIx32, tag);
            break;
        }
        text[i] = byte == ' ' ? '\0' : static_cast<char>(byte);
    }
    Compose(out, {text});
}
