#pragma once

#include "kiv/keys/TypeKey.h"
#include "kiv/storage/BlobString.h"

class CKivPersist;

/// Compares a member with a text of any length, of which it keeps its own copy in a blob.
/// It is stored as the text key of the same width, and reads back as one.
template <class Self, class Text>
class TKivBlobTextKey : public CKivTypeKey {
public:
    using Char = typename Text::Unit;

    static constexpr KivBaseType kTextType =
        sizeof(Char) == 1 ? kKivBlobStringType : kKivBlobUnicodeType;
    static constexpr KivClassID kKeyClassID = KivValueKeyID(kTextType);

    explicit TKivBlobTextKey(KivTag tag = kKivNullTag, const Text& text = Text());

    static void New(CKivSwizzler& out);
    CKivKey* clone() const override;
    CKivKey* getAnother() const override;

    int32_t compare(const CKivPersistBase* source, int32_t position, int32_t* order) const override;
    bool canPositionSearch() const override;
    KivBaseType getValueType() const override { return kTextType; }

    /// Takes whatever `CKivType::Convert` can turn into the blob's text.
    bool setValue(KivBaseType type, const void* value) override;

    /// The address of the key's blob.
    void* getValuePtr(KivBaseType type) override;

    int32_t getFileLength(const CKivFormat* format) const override;
    void writeObject(CKivStream* stream, KivTag itemTag) const override;

    static inline constinit TKivImmortal<CKivMetaSwizzler> FMeta;

private:
    /// Null for the empty text.
    const Char* getText() const { return fValue.getLength() > 0 ? fValue.getText() : nullptr; }

    Text fValue;
};

class CKivBlobStringKey;
class CKivBlobUnicodeKey;
extern template class TKivBlobTextKey<CKivBlobStringKey, EKivString>;
extern template class TKivBlobTextKey<CKivBlobUnicodeKey, EKivUnicode>;

class CKivBlobStringKey : public TKivBlobTextKey<CKivBlobStringKey, EKivString> {
public:
    using TKivBlobTextKey::TKivBlobTextKey;
};

class CKivBlobUnicodeKey : public TKivBlobTextKey<CKivBlobUnicodeKey, EKivUnicode> {
public:
    using TKivBlobTextKey::TKivBlobTextKey;
};

/// A new key on an object's present value of a member, or null when it has no such value.
/// No reference is taken.
CKivBlobStringKey* KivGetBlobStringKey(const CKivPersist* object, KivTag tag);
CKivBlobUnicodeKey* KivGetBlobUnicodeKey(const CKivPersist* object, KivTag tag);
