#pragma once

#include <algorithm>
#include <type_traits>

#include "kiv/indextrees/Entry.h"
#include "kiv/metadata/TypeTraits.h"
#include "kiv/storage/String.h"

// The entries of secondary indices: an object's ID and a copy of its indexed member, taken when the
// entry was made. Which member that is, the entries learn from the first tag of
// `CKivMetaClassBase::FSysOrder`, so it must be the index's order whenever they are used.
//
// `Kind` is `PKivIndirectEntry`. In all three, `CreateMetadata` describes "ID" and "Value",
// `getValue` answers the indexed tag and the identity tag, `fill` takes zero or the empty text from
// an object that has no value, and `update` copies an entry of the same layout.
//
// The copy is the member converted to the index's type, and converting it once more need not give
// what converting the member gives (a Char refuses to be a Long, a Short copy of it does not). So
// `getValue` answers the indexed tag in the copy's own type only; its leaf asks the object for any
// other.

/// The tag of an entry's "Value".
inline constexpr KivTag kKivValueTag = 0xF0C07675;

/// How many units of an 8-bit or UTF-16 text an entry holds.
inline constexpr int32_t kKivEntryTextLength = 32;

/// Whether an entry's text fills it. It then has no terminator, and the object's may be longer.
template <class Char>
bool KivIsCutText(const Char* entryText) {
    const Char* const end = entryText + kKivEntryTextLength;
    return std::find(entryText, end, Char{0}) == end;
}

/// An entry with a boolean, a number or a GUID.
template <class Kind, class T>
class TKivTypeEntry : public Kind::Entry {
public:
    using Value = typename T::Value;

    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

    bool getValue(KivTag tag, KivBaseType type, void* value) const {
        if (tag != CKivMetaClassBase::FSysOrder.getFirstTag()) {
            return Kind::Entry::getValue(tag, type, value);
        }
        if (type != T::FBaseType) return false;
        *static_cast<Value*>(value) = fValue;
        return true;
    }

    const void* getValueAddress(KivTag tag, KivBaseType type) const {
        if (tag != CKivMetaClassBase::FSysOrder.getFirstTag()) {
            return Kind::Entry::getValueAddress(tag, type);
        }
        return type == T::FBaseType ? &fValue : nullptr;
    }

    void fill(const CKivPersist* object);

    void update(CKivCollection*, const EKivEntry* source) {
        *this = *static_cast<const TKivTypeEntry*>(source);
    }

private:
    Value fValue{};
};

/// An entry with a whole native text.
template <class Kind, class T>
class TKivEntry : public Kind::Entry {
public:
    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

    /// Gives the text as a `CKivString`, or as a pointer to its characters.
    bool getValue(KivTag tag, KivBaseType type, void* value) const;

    /// The text is no array, so only the ID is given.
    const void* getValueAddress(KivTag tag, KivBaseType type) const {
        return tag != CKivMetaClassBase::FSysOrder.getFirstTag()
                   ? Kind::Entry::getValueAddress(tag, type)
                   : nullptr;
    }

    void fill(const CKivPersist* object);

    void update(CKivCollection*, const EKivEntry* source) {
        *this = *static_cast<const TKivEntry*>(source);
    }

private:
    CKivString fValue;
};

/// An entry with the first 32 units of an 8-bit or UTF-16 text, and zeros behind a shorter one.
template <class Kind, class T>
class TKivArrayEntry : public Kind::Entry {
public:
    using Char = typename T::Char;

    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

    bool isCut() const { return KivIsCutText(fValue); }

    /// The text is given as 32 units or a pointer to them.
    bool getValue(KivTag tag, KivBaseType type, void* value) const {
        return T::GetEntryValue(tag, type, fValue, value) ||
               Kind::Entry::getValue(tag, type, value);
    }

    /// The 32 units, for the array type only.
    const void* getValueAddress(KivTag tag, KivBaseType type) const {
        if (tag != CKivMetaClassBase::FSysOrder.getFirstTag()) {
            return Kind::Entry::getValueAddress(tag, type);
        }
        return type == T::FBaseType ? fValue : nullptr;
    }

    void fill(const CKivPersist* object) {
        this->setID(object->getID());
        T::FillEntry(object, fValue);
    }

    void update(CKivCollection*, const EKivEntry* source) {
        *this = *static_cast<const TKivArrayEntry*>(source);
    }

private:
    Char fValue[kKivEntryTextLength]{};
};

/// The entry for values of type `T`.
template <class Kind, class T>
using TKivEntryOf = std::conditional_t<
    std::is_same_v<T, PKivNativeStringType>, TKivEntry<Kind, T>,
    std::conditional_t<std::is_same_v<T, PKivStringType> || std::is_same_v<T, PKivUnicodeType>,
                       TKivArrayEntry<Kind, T>, TKivTypeEntry<Kind, T>>>;
