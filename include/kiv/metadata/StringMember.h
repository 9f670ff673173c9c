#pragma once

#include "kiv/metadata/Member.h"
#include "kiv/metadata/TypeTraits.h"

/// What the descriptors of text fields of a fixed length have in common. Text that does not fit
/// is cut when it is set. The default is the empty text.
template <class Traits>
class TKivMember : public CKivMember {
public:
    static constexpr int16_t kMaxLength = 255;

    /// A `length` outside 1 to 255 means 255.
    TKivMember(int32_t offset, KivTag tag, const char* name, int16_t length = kMaxLength);

    int16_t getStringLength() const { return fLength; }

    /// 0 means 255. Any other length outside 1 to 255 is ignored.
    void setStringLength(int16_t length) final;

    KivDataType getDataType() const override;
    int32_t getFileLength(const void* image, const CKivFormat* format) const override;
    CKivKey* getKey() const override;
    void* getValuePtr(const void* image, KivBaseType type) override;
    const void* getDefaultValuePtr() const override;

private:
    int16_t fLength = kMaxLength;
};

extern template class TKivMember<PKivNativeStringType>;
extern template class TKivMember<PKivStringPtrType>;
extern template class TKivMember<PKivUnicodePtrType>;

/// Describes a `CKivString` field. The length includes the stored count byte, so the field keeps
/// one character fewer.
class CKivNativeStringMember : public TKivMember<PKivNativeStringType> {
public:
    using TKivMember::TKivMember;

    bool getValue(const void* image, KivBaseType type, void* out) const override;
    bool setValue(void* image, KivBaseType type, const void* in) override;
    bool getDefaultValue(KivBaseType type, void* out) const override;
    bool isEqual(const void* image, const void* otherImage) const override;
    void resetValue(void* image, CKivParent* parent) override;
    void update(void* image, CKivParent* parent, const void* sourceImage) override;
    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
    void writeObject(const void* image, CKivStream* stream) override;
};

/// Describes an array of exactly `length` characters. A text that fills it has no terminator.
///
/// In place (`kKivStringType`, `kKivUnicodeType`) the value comes out as the same `length`
/// characters. A pointer to the text is always to a terminated one: for a full field, to a copy
/// that lasts only until a few more such pointers have been asked for.
template <class Traits>
class TKivArrayMember : public TKivMember<Traits> {
public:
    using Char = typename Traits::Char;
    using TKivMember<Traits>::TKivMember;

    bool getValue(const void* image, KivBaseType type, void* out) const override;
    bool setValue(void* image, KivBaseType type, const void* in) override;
    bool getDefaultValue(KivBaseType type, void* out) const override;
    bool isEqual(const void* image, const void* otherImage) const override;
    void resetValue(void* image, CKivParent* parent) override;
    void update(void* image, CKivParent* parent, const void* sourceImage) override;
    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
    void writeObject(const void* image, CKivStream* stream) override;

    /// 8-bit texts only: UTF-16 units are stored in an order of their own.
    bool describePlainly(CKivPlainLayout& layout, int32_t base) const override;

protected:
    Char* text(const void* image) const { return static_cast<Char*>(this->fieldAddress(image)); }

private:
    bool give(const Char* text, KivBaseType type, void* out) const;
};

extern template class TKivArrayMember<PKivStringPtrType>;
extern template class TKivArrayMember<PKivUnicodePtrType>;

/// Describes a `char[length]` field.
class CKivStringMember : public TKivArrayMember<PKivStringPtrType> {
public:
    using TKivArrayMember::TKivArrayMember;

    bool isDifferentValue(void* image, KivBaseType type, const void* in) const override;
    bool setDifferentValue(void* image, KivBaseType type, const void* in) override;
};

/// Describes a `char16_t[length]` field.
class CKivUnicodeMember : public TKivArrayMember<PKivUnicodePtrType> {
public:
    using TKivArrayMember::TKivArrayMember;
};
