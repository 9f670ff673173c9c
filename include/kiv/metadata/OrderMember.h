#pragma once

#include "kiv/metadata/FieldMember.h"
#include "kiv/metadata/Order.h"

/// Describes a `CKivOrder` field. As `kKivLongType` its value is its first tag.
class CKivOrderMember : public TKivFieldMember<CKivOrder> {
public:
    using TKivFieldMember::TKivFieldMember;

    KivDataType getDataType() const override { return kKivOrderDataType; }
    int32_t getFileLength(const void* image, const CKivFormat* format) const override;
    bool getValue(const void* image, KivBaseType type, void* out) const override;
    bool setValue(void* image, KivBaseType type, const void* in) override;
    bool getDefaultValue(KivBaseType type, void* out) const override;
    bool isEqual(const void* image, const void* otherImage) const override;
    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
    void writeObject(const void* image, CKivStream* stream) override;
};
