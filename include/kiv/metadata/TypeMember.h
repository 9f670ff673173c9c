#pragma once

#include "kiv/metadata/FieldMember.h"
#include "kiv/metadata/TypeTraits.h"

/// Describes a boolean, number or GUID field. `Traits` is one of the nine scalar `PKiv...Type`.
template <class Traits>
class TKivTypeMember : public TKivFieldMember<typename Traits::Value> {
public:
    using Value = typename Traits::Value;

    TKivTypeMember(int32_t offset, KivTag tag, const char* name,
                   const Value& defaultValue = Traits::FValueDefault)
        : TKivFieldMember<Value>(offset, tag, name, Traits::Normalize(defaultValue)) {}

    KivDataType getDataType() const override;
    int32_t getFileLength(const void* image, const CKivFormat* format) const override;
    CKivKey* getKey() const override;
    bool getValue(const void* image, KivBaseType type, void* out) const override;
    bool setValue(void* image, KivBaseType type, const void* in) override;
    bool getDefaultValue(KivBaseType type, void* out) const override;
    bool isDifferentValue(void* image, KivBaseType type, const void* in) const override;
    bool setDifferentValue(void* image, KivBaseType type, const void* in) override;
    bool isEqual(const void* image, const void* otherImage) const override;
    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
    void writeObject(const void* image, CKivStream* stream) override;

    /// Numbers of two, four and eight bytes; not booleans, which are stored as 0 or 0xFF, nor the
    /// long doubles and GUIDs, which have layouts of their own, nor a subclass whose data type is
    /// not the number's own.
    bool describePlainly(CKivPlainLayout& layout, int32_t base) const override;
};

extern template class TKivTypeMember<PKivBooleanType>;
extern template class TKivTypeMember<PKivShortType>;
extern template class TKivTypeMember<PKivULongType>;
extern template class TKivTypeMember<PKivLongType>;
extern template class TKivTypeMember<PKivLongLongType>;
extern template class TKivTypeMember<PKivFloatType>;
extern template class TKivTypeMember<PKivDoubleType>;
extern template class TKivTypeMember<PKivLongDoubleType>;
extern template class TKivTypeMember<PKivGuidType>;

using CKivBooleanMember = TKivTypeMember<PKivBooleanType>;
using CKivShortMember = TKivTypeMember<PKivShortType>;
using CKivULongMember = TKivTypeMember<PKivULongType>;
using CKivLongMember = TKivTypeMember<PKivLongType>;
using CKivLongLongMember = TKivTypeMember<PKivLongLongType>;
using CKivFloatMember = TKivTypeMember<PKivFloatType>;
using CKivDoubleMember = TKivTypeMember<PKivDoubleType>;
using CKivLongDoubleMember = TKivTypeMember<PKivLongDoubleType>;
using CKivGuidMember = TKivTypeMember<PKivGuidType>;

/// Describes the number of live entries of a list member, which tells it the list's capacity when
/// it names it with `setCountMember`. Setting a number outside 0 to that capacity fails with
/// "OS Error!" and leaves the field as it was, since every walk of the list trusts it.
class CKivCountMember : public CKivShortMember {
public:
    using CKivShortMember::CKivShortMember;

    /// The list's capacity, the largest count that may be set.
    void setMaximum(int32_t maximum) { fMaximum = maximum; }
    bool setValue(void* image, KivBaseType type, const void* in) override;

private:
    int32_t fMaximum = INT16_MAX;
};
