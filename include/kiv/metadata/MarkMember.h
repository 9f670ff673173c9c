#pragma once

#include "kiv/metadata/FieldMember.h"

/// Describes a `KivMark` field, exchanged as a mark or a 32-bit number. A mark means nothing
/// outside its own file: other streams are not given it, and read it as 0.
class CKivMarkMember : public TKivFieldMember<KivMark> {
public:
    using TKivFieldMember::TKivFieldMember;

    KivDataType getDataType() const override { return kKivMarkDataType; }
    int32_t getFileLength(const void* image, const CKivFormat* format) const override;
    bool getValue(const void* image, KivBaseType type, void* out) const override;
    bool setValue(void* image, KivBaseType type, const void* in) override;
    bool getDefaultValue(KivBaseType type, void* out) const override;
    bool isDifferentValue(void* image, KivBaseType type, const void* in) const override;
    bool setDifferentValue(void* image, KivBaseType type, const void* in) override;
    bool isEqual(const void* image, const void* otherImage) const override;
    void fill(void* image, CKivParent* parent, const CKivPersist* source) override;
    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
    void writeObject(const void* image, CKivStream* stream) override;
};
