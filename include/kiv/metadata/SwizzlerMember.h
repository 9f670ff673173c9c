#pragma once

#include "kiv/metadata/ComplexMember.h"
#include "kiv/metadata/FieldMember.h"
#include "kiv/objectmodel/Swizzler.h"

/// Describes a `CKivSwizzler` field: a counted reference that lives in memory only. Reading or
/// reverting the owner empties it.
class CKivSwizzlerMember : public TKivFieldMember<CKivSwizzler, CKivComplexMember> {
public:
    CKivSwizzlerMember(int32_t offset, KivTag tag, const char* name)
        : TKivFieldMember(offset, tag, name) {}

    KivDataType getDataType() const override { return kKivSwizzlerDataType; }
    bool getValue(const void* image, KivBaseType type, void* out) const override;

    /// As `kKivSwizzlerType`, `in` is the address of a swizzler or of a plain pointer.
    bool setValue(void* image, KivBaseType type, const void* in) override;
    bool getDefaultValue(KivBaseType type, void* out) const override;
    bool isDifferentValue(void* image, KivBaseType type, const void* in) const override;
    bool setDifferentValue(void* image, KivBaseType type, const void* in) override;

    /// Makes the field refer to `source` itself.
    void fill(void* image, CKivParent* parent, const CKivPersist* source) override;
    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
    bool revert(void* image) override;
    bool purge(const void* image, int32_t* budget) const override;
    bool adopt(void* image, CKivPersist* owner, CKivPersist* relative) override;
    bool orphan(void* image, CKivPersist* owner, CKivPersist* relative, bool direct) override;
    void getRelative(CKivSwizzler& out, const void* image, CKivPersist* owner) const override;
    int32_t getRelativeCount(const void* image, CKivPersist* owner) const override;
};
