#pragma once

#include "kiv/keys/TypeKey.h"
#include "kiv/storage/String.h"

/// Compares a member with an 8-bit text (`PKivStringPtrType`) or a UTF-16 text
/// (`PKivUnicodePtrType`). A null text is the empty text.
///
/// The key either owns its text or borrows it. A borrowed text must outlive the key and its clones.
/// Only the first 255 characters are stored. No index serves a key that ignores case.
template <class T>
class TKivKey : public TKivPooledKey<TKivKey<T>, CKivTypeKey> {
public:
    using Char = typename T::Char;

    static constexpr KivClassID kKeyClassID = KivValueKeyID(T::FBaseType);

    /// Borrows `text`.
    explicit TKivKey(KivTag tag = kKivNullTag, const Char* text = nullptr,
                     int32_t matchMask = kKivEqual);
    TKivKey(const TKivKey& other);
    ~TKivKey() noexcept(false) override;

    static void New(CKivSwizzler& out);
    CKivKey* clone() const override;
    CKivKey* getAnother() const override;

    int32_t compare(const CKivPersistBase* source, int32_t position, int32_t* order) const override;
    bool canPositionSearch() const override;

    /// Entries hold the text in place, in byte order.
    KivBaseType getOrderedEntryType() const override;
    KivBaseType getValueType() const override { return T::FBaseType; }

    const Char* getText() const { return fValue; }

    /// Makes the key own a copy of `text`, and of every text that it is given later.
    void copyText(const Char* text);

    /// Gives the text's address, for the pointer type only.
    bool getValue(KivBaseType type, void* value) const override;

    /// `value` is the text itself. As the in-place type it is copied; as the pointer type it is
    /// borrowed, unless the key owns its text. Other types are refused.
    bool setValue(KivBaseType type, const void* value) override;

    /// The address of the pointer to the text.
    void* getValuePtr(KivBaseType type) override;
    uint32_t getHashValue() override;

    int32_t getFileLength(const CKivFormat* format) const override;
    void readObject(CKivStream* stream, KivTag tag, int32_t matchMask, KivTag listTag) override;
    void writeObject(CKivStream* stream, KivTag itemTag) const override;

    static inline constinit TKivImmortal<CKivMetaSwizzler> FMeta;

private:
    void assignText(const Char* text);

    const Char* fValue = nullptr;
};

/// Compares a member with an 8-bit text of at most 254 characters, which it holds in itself.
template <>
class TKivKey<PKivNativeStringType>
    : public TKivPooledKey<TKivKey<PKivNativeStringType>, CKivTypeKey> {
public:
    static constexpr KivClassID kKeyClassID = KivValueKeyID(kKivNativeStringType);

    explicit TKivKey(KivTag tag = kKivNullTag, const char* text = nullptr,
                     int32_t matchMask = kKivEqual);

    static void New(CKivSwizzler& out);
    CKivKey* clone() const override;
    CKivKey* getAnother() const override;

    int32_t compare(const CKivPersistBase* source, int32_t position, int32_t* order) const override;
    bool canPositionSearch() const override;
    KivBaseType getValueType() const override { return kKivNativeStringType; }

    /// Gives a `CKivString`, and no other type.
    bool getValue(KivBaseType type, void* value) const override;
    bool setValue(KivBaseType type, const void* value) override;
    void* getValuePtr(KivBaseType type) override;
    uint32_t getHashValue() override;

    int32_t getFileLength(const CKivFormat* format) const override;
    void readObject(CKivStream* stream, KivTag tag, int32_t matchMask, KivTag listTag) override;
    void writeObject(CKivStream* stream, KivTag itemTag) const override;

    static inline constinit TKivImmortal<CKivMetaSwizzler> FMeta;

private:
    CKivString fValue;
};

extern template class TKivKey<PKivStringPtrType>;
extern template class TKivKey<PKivUnicodePtrType>;
