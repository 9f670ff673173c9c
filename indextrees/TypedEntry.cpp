/*
 * Builds the entries of secondary indices, which keep a copy of an object's indexed value beside
 * the object's ID. Filling an entry asks the object for the value under the indexed tag, and an
 * object that has none leaves an empty or zero value. Later reads under that tag are answered from
 * the entry's copy. The metadata functions describe the same field to the storage code, so the
 * layout in memory and the record stay in step. Short texts are held in fixed arrays, native
 * strings in string objects and the other values directly.
 */
#include "kiv/indextrees/TypedEntry.h"

#include <memory>

#include "kiv/keys/TypeKey.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/StringMember.h"
#include "kiv/metadata/TypeMember.h"

namespace {

// Looked up afresh at each call, so FSysOrder must name the indexed member first whenever an entry
// is filled or read.
KivTag IndexedTag() {
    return CKivMetaClassBase::FSysOrder.getFirstTag();
}

/// The record of an entry whose value, at `valueOffset`, is described by a `Member`.
template <class Kind, class Member, class... Length>
CKivRecordMember* DescribeEntry(int32_t offset, KivTag tag, const char* name,
                                CKivRecordMember* record, int32_t valueOffset, Length... length) {
    // The value joins the record first, and the entry kind then adds its own members and wraps the
    // whole as one member at `offset`.
    record = CKivRecordMember::Join(
        record, std::make_unique<Member>(valueOffset, kKivValueTag, "Value", length...));
    return Kind::Entry::CreateMetadata(offset, tag, name, record);
}

/// Fills all units of `destination`, with zeros behind the text. Reads nothing past a terminator.
template <class Char>
void CopyCutText(const Char* text, Char* destination) {
    int32_t length = 0;
    // The length is tested before the unit is read, because a source that is itself an entry's
    // text may fill its array without a terminator. Were the limit 4, "ab" would become a, b, 0, 0
    // and "abcdef" would become a, b, c, d.
    for (; text != nullptr && length < kKivEntryTextLength && text[length] != 0; ++length) {
        destination[length] = text[length];
    }
    // Zeroing the rest keeps units of an earlier, longer text out of the entry.
    std::fill(destination + length, destination + kKivEntryTextLength, Char{0});
}

template <class Pointer>
void FillText(const CKivPersist* object, void* entryText) {
    typename Pointer::Value text = nullptr;
    // A failed call may have left something in `text`. Null makes CopyCutText write an empty text.
    if (!object->getValue(IndexedTag(), Pointer::FBaseType, &text)) text = nullptr;
    CopyCutText(text, static_cast<typename Pointer::Char*>(entryText));
}

// The pointer type gets the address of the entry's own text, which is good only as long as the
// entry stays in place. The array type gets a copy, and its buffer must have room for
// kKivEntryTextLength units, since all of them are written. Other types and tags answer false and
// leave `value` alone.
template <class Pointer>
bool GetText(KivTag tag, KivBaseType type, const void* entryText, void* value) {
    using Char = typename Pointer::Char;
    if (tag != IndexedTag()) return false;
    const auto* const text = static_cast<const Char*>(entryText);
    if (type == Pointer::FBaseType) {
        *static_cast<const Char**>(value) = text;
    } else if (type == Pointer::FArrayType) {
        CopyCutText(text, static_cast<Char*>(value));
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool PKivStringType::GetEntryValue(KivTag tag, KivBaseType type, const void* entryText,
                                   void* value) {
    return GetText<PKivStringPtrType>(tag, type, entryText, value);
}

bool PKivUnicodeType::GetEntryValue(KivTag tag, KivBaseType type, const void* entryText,
                                    void* value) {
    return GetText<PKivUnicodePtrType>(tag, type, entryText, value);
}

void PKivStringType::FillEntry(const CKivPersist* object, void* entryText) {
    FillText<PKivStringPtrType>(object, entryText);
}

void PKivUnicodeType::FillEntry(const CKivPersist* object, void* entryText) {
    FillText<PKivUnicodePtrType>(object, entryText);
}

template <class Kind, class T>
CKivRecordMember* TKivTypeEntry<Kind, T>::CreateMetadata(int32_t offset, KivTag tag,
                                                         const char* name,
                                                         CKivRecordMember* record) {
    return DescribeEntry<Kind, TKivTypeMember<T>>(offset, tag, name, record,
                                                  KivOffsetOf(&TKivTypeEntry::fValue));
}

template <class Kind, class T>
void TKivTypeEntry<Kind, T>::fill(const CKivPersist* object) {
    this->setID(object->getID());
    const bool hasValue = TKivTypeKey<T>::GetObjectValue(object, IndexedTag(), fValue);
    // The value is normalized before it is stored. Without a value the field is reset, so that
    // neither an earlier fill nor a failed read shows through.
    fValue = hasValue ? T::Normalize(fValue) : Value{};
}

template <class Kind, class T>
CKivRecordMember* TKivEntry<Kind, T>::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                                     CKivRecordMember* record) {
    return DescribeEntry<Kind, CKivNativeStringMember>(
        offset, tag, name, record, KivOffsetOf(&TKivEntry::fValue), int16_t{T::FValueFileLength});
}

template <class Kind, class T>
bool TKivEntry<Kind, T>::getValue(KivTag tag, KivBaseType type, void* value) const {
    // Tags other than the indexed one, such as the ID's, are left to the entry kind.
    if (tag != IndexedTag()) return Kind::Entry::getValue(tag, type, value);
    // The pointer leads into `fValue` and goes stale when the entry is filled again or destroyed.
    // The value's own type gets a copy instead.
    if (type == kKivStringPtrType) {
        *static_cast<const char**>(value) = fValue.c_str();
    } else if (type == T::FBaseType) {
        *static_cast<CKivString*>(value) = fValue;
    } else {
        return false;
    }
    return true;
}

template <class Kind, class T>
void TKivEntry<Kind, T>::fill(const CKivPersist* object) {
    this->setID(object->getID());
    // An entry may be filled more than once, so a missing value must clear the old string.
    if (!object->getValue(IndexedTag(), T::FBaseType, &fValue)) fValue.clear();
}

// The character type picks the member: `char` takes CKivStringMember, any other takes
// CKivUnicodeMember.
template <class Kind, class T>
CKivRecordMember* TKivArrayEntry<Kind, T>::CreateMetadata(int32_t offset, KivTag tag,
                                                          const char* name,
                                                          CKivRecordMember* record) {
    using Member =
        std::conditional_t<std::is_same_v<Char, char>, CKivStringMember, CKivUnicodeMember>;
    return DescribeEntry<Kind, Member>(offset, tag, name, record,
                                       KivOffsetOf(&TKivArrayEntry::fValue),
                                       int16_t{kKivEntryTextLength});
}

// The member templates are defined in this source file, so a value type used elsewhere must be
// instantiated here or its functions will be missing at link time.
template class TKivTypeEntry<PKivIndirectEntry, PKivBooleanType>;
template class TKivTypeEntry<PKivIndirectEntry, PKivShortType>;
template class TKivTypeEntry<PKivIndirectEntry, PKivULongType>;
template class TKivTypeEntry<PKivIndirectEntry, PKivLongType>;
template class TKivTypeEntry<PKivIndirectEntry, PKivLongLongType>;
template class TKivTypeEntry<PKivIndirectEntry, PKivFloatType>;
template class TKivTypeEntry<PKivIndirectEntry, PKivDoubleType>;
template class TKivTypeEntry<PKivIndirectEntry, PKivLongDoubleType>;
template class TKivTypeEntry<PKivIndirectEntry, PKivGuidType>;
template class TKivEntry<PKivIndirectEntry, PKivNativeStringType>;
template class TKivArrayEntry<PKivIndirectEntry, PKivStringType>;
template class TKivArrayEntry<PKivIndirectEntry, PKivUnicodeType>;
