#pragma once

#include "kiv/keys/Key.h"
#include "kiv/metadata/FieldMember.h"
#include "kiv/objectmodel/Swizzler.h"

/// Describes a `TKivSwizzler<CKivKey>` field. Getting, setting and updating share the key. Its
/// stored width follows the key, so setting one may move the owner's record.
class CKivKeyMember : public TKivFieldMember<TKivSwizzler<CKivKey>> {
public:
    CKivKeyMember(int32_t offset, KivTag tag, const char* name)
        : TKivFieldMember(offset, tag, name) {}

    KivDataType getDataType() const override { return kKivKeyDataType; }
    int32_t getFileLength(const void* image, const CKivFormat* format) const override;
    bool getValue(const void* image, KivBaseType type, void* out) const override;
    bool setValue(void* image, KivBaseType type, const void* in) override;
    bool getDefaultValue(KivBaseType type, void* out) const override;
    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;

    /// A key that has no stored form is written as no key.
    void writeObject(const void* image, CKivStream* stream) override;
};
