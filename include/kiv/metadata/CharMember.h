/*
 * Adds to the inherited field descriptor what a one-byte value needs: its type code, stored
 * length, typed access, comparison and stream calls; the default, the reset and the copy between
 * images come from `TKivFieldMember`.
 */
#pragma once

#include "kiv/metadata/FieldMember.h"

/// Describes a one-byte field. Its value is exchanged as `kKivCharType` only.
class CKivCharMember : public TKivFieldMember<char> {
public:
    using TKivFieldMember::TKivFieldMember;

    KivDataType getDataType() const override { return kKivCharDataType; }
    // Both arguments go unused: the stored length is one byte in any format, even when the field
    // is not in memory.
    int32_t getFileLength(const void*, const CKivFormat*) const override { return 1; }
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
