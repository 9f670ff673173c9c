#pragma once

#include "kiv/metadata/FieldMember.h"
#include "kiv/navigation/Select.h"

/// Describes a `CKivSelect` field, by default the selection of all objects. Getting, setting and
/// updating share its key. Its stored width follows the key, so setting one may move the owner's
/// record.
class CKivSelectMember : public TKivFieldMember<CKivSelect> {
public:
    CKivSelectMember(int32_t offset, KivTag tag, const char* name);

    KivDataType getDataType() const override { return kKivSelectDataType; }
    int32_t getFileLength(const void* image, const CKivFormat* format) const override;
    bool getValue(const void* image, KivBaseType type, void* out) const override;
    bool setValue(void* image, KivBaseType type, const void* in) override;
    bool getDefaultValue(KivBaseType type, void* out) const override;
    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
    void writeObject(const void* image, CKivStream* stream) override;
};
