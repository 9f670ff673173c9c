#pragma once

#include "kiv/keys/Key.h"
#include "kiv/keys/KeyPool.h"
#include "kiv/keys/TextCompare.h"
#include "kiv/metadata/TypeTraits.h"

/// The characters, terminator included, of the field in which a text key is stored.
inline constexpr int32_t kKivKeyTextFieldLength = 256;

/// The base of the keys that compare one member with one value.
class CKivTypeKey : public CKivKey {
public:
    /// Makes this the key under which an object is filed in an index. Such a key has to find its
    /// own entry whatever the value: it sorts NaN last and equal to itself, and takes the object's
    /// own cut entry for equal without asking the object.
    void markAsIndexKey(KivObjectID objectID) {
        fIsIndexKey = true;
        fIndexedID = objectID;
    }

    bool hasStoredForm() const override;
    int32_t getFileLength(const CKivFormat* format) const override;
    void readObject(CKivStream* stream, KivTag tag, int32_t matchMask, KivTag listTag) override;

    /// The relation of an entry's or an object's text to `keyText`, before the match mask. The text
    /// is 8-bit unless `kKivKeyWideText` is set; a missing or null one is empty. An index entry
    /// that was cut short decides if it can, and else its object is loaded.
    int32_t stringCompare(const CKivPersistBase* source, int32_t position, KivTextCompare compare,
                          const void* keyText) const;

    static inline constinit TKivImmortal<CKivMetaSwizzler> FMeta;

protected:
    explicit CKivTypeKey(KivTag tag) { CKivKey::setTag(tag); }
    CKivTypeKey(const CKivTypeKey&) = default;

    bool isIndexKey() const { return fIsIndexKey; }

    // For the text keys

    /// `stringCompare` by the key's own case sensitivity.
    int32_t textCompare(const CKivPersistBase* source, int32_t position, const char* keyText) const;
    int32_t textCompare(const CKivPersistBase* source, int32_t position,
                        const char16_t* keyText) const;
    bool canPositionTextSearch() const;

    /// Writes a whole record, with the text in a field of `kKivKeyTextFieldLength` characters.
    template <class Char>
    void writeTextRecord(CKivStream* stream, KivClassID keyClassID, KivTag itemTag,
                         const Char* text) const;
    int32_t getTextRecordLength(uint32_t fieldLength) const;
    void readTextFlags(CKivStream* stream);
    void writeTextFlags(CKivStream* stream) const;

private:
    template <class Char>
    int32_t relateText(const CKivPersistBase* source, int32_t position, KivTextCompare compare,
                       const Char* keyText) const;
    bool isOwnEntry(const CKivPersistBase* node, int32_t position) const;

    bool fIsIndexKey = false;
    KivObjectID fIndexedID = 0;
};

/// Compares a member with one value of a scalar type: `TKivTypeKey<PKivLongType>(kAgeTag, 30)`.
/// A member of another type is converted to the key's, and a missing one counts as zero.
/// NaN sorts after everything, itself included.
template <class T>
class TKivTypeKey : public TKivPooledKey<TKivTypeKey<T>, CKivTypeKey> {
    static_assert(
        !requires { typename T::Char; },
        "A key on a text is a TKivKey: TKivKey<PKivStringPtrType> for 8-bit text, "
        "TKivKey<PKivUnicodePtrType> for UTF-16.");

public:
    using Value = typename T::Value;

    static constexpr KivClassID kKeyClassID = KivValueKeyID(T::FBaseType);

    explicit TKivTypeKey(KivTag tag = kKivNullTag, const Value& value = Value(),
                         int32_t matchMask = kKivEqual)
        : TKivPooledKey<TKivTypeKey<T>, CKivTypeKey>(tag), fValue(T::Normalize(value)) {
        this->setMatchMask(matchMask);
    }

    static void New(CKivSwizzler& out);
    CKivKey* clone() const override;
    CKivKey* getAnother() const override;

    /// An object's member as keys and indices of this type see it. False when it has none.
    static bool GetObjectValue(const CKivPersistBase* object, KivTag tag, Value& value);

    int32_t compare(const CKivPersistBase* source, int32_t position, int32_t* order) const override;

    KivBaseType getOrderedEntryType() const override;
    KivBaseType getValueType() const override { return T::FBaseType; }

    const Value& getValue() const { return fValue; }
    bool getValue(KivBaseType type, void* value) const override;
    bool setValue(KivBaseType type, const void* value) override;
    void* getValuePtr(KivBaseType type) override;
    uint32_t getHashValue() override;

    int32_t getFileLength(const CKivFormat* format) const override;
    void readObject(CKivStream* stream, KivTag tag, int32_t matchMask, KivTag listTag) override;
    void writeObject(CKivStream* stream, KivTag itemTag) const override;

    static inline constinit TKivImmortal<CKivMetaSwizzler> FMeta;

private:
    Value fValue;
};

extern template class TKivTypeKey<PKivBooleanType>;
extern template class TKivTypeKey<PKivShortType>;
extern template class TKivTypeKey<PKivULongType>;
extern template class TKivTypeKey<PKivLongType>;
extern template class TKivTypeKey<PKivLongLongType>;
extern template class TKivTypeKey<PKivFloatType>;
extern template class TKivTypeKey<PKivDoubleType>;
extern template class TKivTypeKey<PKivLongDoubleType>;
extern template class TKivTypeKey<PKivGuidType>;
