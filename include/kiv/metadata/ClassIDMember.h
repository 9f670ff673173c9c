#pragma once

#include "kiv/metadata/TypeMember.h"

/// Describes a field that holds a class ID. IDs are renumbered when read from a format before
/// 0x600, and always written as they are.
class CKivClassIDMember : public TKivTypeMember<PKivLongType> {
public:
    using TKivTypeMember::TKivTypeMember;

    KivDataType getDataType() const override { return kKivClassIDDataType; }
    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
    void writeObject(const void* image, CKivStream* stream) override;
};

/// Describes a field that holds a tag. Tags read from a format before 0x600 are renumbered by the
/// engine's table, or else by the format's own.
class CKivTagMember : public TKivTypeMember<PKivULongType> {
public:
    using TKivTypeMember::TKivTypeMember;

    KivDataType getDataType() const override { return kKivTagDataType; }
    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
};
