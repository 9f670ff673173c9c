#include "kiv/metadata/TypeMember.h"

#include "kiv/keys/TypeKey.h"
#include "kiv/metadata/Convert.h"
#include "kiv/metadata/PlainLayout.h"
#include "kiv/objectmodel/Failure.h"
#include "metadata/Unaligned.h"

namespace {

template <class Traits>
bool Give(const typename Traits::Value& value, KivBaseType type, void* out) {
    if (type != Traits::FBaseType) return CKivType::Convert(Traits::FBaseType, &value, type, out);
    KivPut(out, Traits::Normalize(value));
    return true;
}

template <class Traits>
bool AreEqual(const typename Traits::Value& first, const typename Traits::Value& second) {
    return Traits::Normalize(first) == Traits::Normalize(second);
}

}  // namespace

template <class Traits>
KivDataType TKivTypeMember<Traits>::getDataType() const {
    return Traits::FDataType;
}

template <class Traits>
int32_t TKivTypeMember<Traits>::getFileLength(const void*, const CKivFormat*) const {
    return Traits::FValueFileLength;
}

template <class Traits>
CKivKey* TKivTypeMember<Traits>::getKey() const {
    return new TKivTypeKey<Traits>;
}

template <class Traits>
bool TKivTypeMember<Traits>::getValue(const void* image, KivBaseType type, void* out) const {
    return this->isInMemory() && Give<Traits>(this->field(image), type, out);
}

template <class Traits>
bool TKivTypeMember<Traits>::getDefaultValue(KivBaseType type, void* out) const {
    return Give<Traits>(this->fDefault, type, out);
}

template <class Traits>
bool TKivTypeMember<Traits>::setValue(void* image, KivBaseType type, const void* in) {
    if (!this->isInMemory()) return false;
    Value& value = this->field(image);
    if (type != Traits::FBaseType) return CKivType::Convert(type, in, Traits::FBaseType, &value);
    value = Traits::Normalize(KivTake<Value>(in));
    return true;
}

template <class Traits>
bool TKivTypeMember<Traits>::isDifferentValue(void* image, KivBaseType, const void* in) const {
    return this->isInMemory() && !AreEqual<Traits>(this->field(image), KivTake<Value>(in));
}

template <class Traits>
bool TKivTypeMember<Traits>::setDifferentValue(void* image, KivBaseType type, const void* in) {
    if (!this->isInMemory()) return false;
    const Value before = this->field(image);
    return setValue(image, type, in) && !AreEqual<Traits>(this->field(image), before);
}

template <class Traits>
bool TKivTypeMember<Traits>::isEqual(const void* image, const void* otherImage) const {
    return this->isInMemory() && AreEqual<Traits>(this->field(image), this->field(otherImage));
}

template <class Traits>
void TKivTypeMember<Traits>::readObject(void* image, CKivStream* stream, CKivPersist*) {
    this->store(image, Traits::Read(stream, this->fTag));
}

template <class Traits>
void TKivTypeMember<Traits>::writeObject(const void* image, CKivStream* stream) {
    Traits::Write(stream, this->valueOrBlank(image), this->fTag);
}

template <class Traits>
bool TKivTypeMember<Traits>::describePlainly(CKivPlainLayout& layout, int32_t base) const {
    // A member that names a data type of its own, as the class-ID, tag, object-ID and version
    // members do, stores its value in a form of its own.
    const KivDataType type = this->getDataType();
    const bool plain = type == kKivShortDataType || type == kKivULongDataType ||
                       type == kKivLongDataType || type == kKivFloatDataType ||
                       type == kKivDoubleDataType;
    return plain && this->isInMemory() &&
           layout.add({base + this->getOffset(), static_cast<int32_t>(sizeof(Value)), false});
}

template class TKivTypeMember<PKivBooleanType>;
template class TKivTypeMember<PKivShortType>;
template class TKivTypeMember<PKivULongType>;
template class TKivTypeMember<PKivLongType>;
template class TKivTypeMember<PKivLongLongType>;
template class TKivTypeMember<PKivFloatType>;
template class TKivTypeMember<PKivDoubleType>;
template class TKivTypeMember<PKivLongDoubleType>;
template class TKivTypeMember<PKivGuidType>;

bool CKivCountMember::setValue(void* image, KivBaseType type, const void* in) {
    int16_t count = 0;
    if (type == kKivShortType) {
        count = KivTake<int16_t>(in);
    } else if (!CKivType::Convert(type, in, kKivShortType, &count)) {
        return false;
    }
    KivRequire(count >= 0 && count <= fMaximum);
    return CKivShortMember::setValue(image, kKivShortType, &count);
}
