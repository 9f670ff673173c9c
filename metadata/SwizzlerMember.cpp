#include "kiv/metadata/SwizzlerMember.h"

#include "kiv/metadata/Convert.h"
#include "metadata/Unaligned.h"

namespace {

bool Give(const CKivSwizzler& reference, KivBaseType type, void* out) {
    if (type != kKivSwizzlerType) return CKivType::Convert(kKivSwizzlerType, &reference, type, out);
    *static_cast<CKivSwizzler*>(out) = reference;
    return true;
}

}  // namespace

bool CKivSwizzlerMember::getValue(const void* image, KivBaseType type, void* out) const {
    return isInMemory() && Give(field(image), type, out);
}

bool CKivSwizzlerMember::getDefaultValue(KivBaseType type, void* out) const {
    return Give(fDefault, type, out);
}

bool CKivSwizzlerMember::setValue(void* image, KivBaseType type, const void* in) {
    if (!isInMemory()) return false;
    if (type != kKivSwizzlerType) {
        return CKivType::Convert(type, in, kKivSwizzlerType, &field(image));
    }
    field(image).assign(KivTake<const CKivRefCnt*>(in));
    return true;
}

bool CKivSwizzlerMember::isDifferentValue(void* image, KivBaseType, const void* in) const {
    return isInMemory() && field(image).get() != KivTake<const CKivRefCnt*>(in);
}

bool CKivSwizzlerMember::setDifferentValue(void* image, KivBaseType type, const void* in) {
    const CKivSwizzler before = valueOrBlank(image);
    return setValue(image, type, in) && field(image).get() != before.get();
}

void CKivSwizzlerMember::fill(void* image, CKivParent*, const CKivPersist* source) {
    if (isInMemory()) field(image).assign(source);
}

void CKivSwizzlerMember::readObject(void* image, CKivStream*, CKivPersist*) {
    store(image, {});
}

bool CKivSwizzlerMember::revert(void* image) {
    store(image, {});
    return true;
}

bool CKivSwizzlerMember::purge(const void* image, int32_t* budget) const {
    if (!isInMemory() || !field(image)) return true;
    return field(image)->purge(field(image), budget);
}

bool CKivSwizzlerMember::adopt(void* image, CKivPersist*, CKivPersist* relative) {
    if (isInMemory()) field(image).assign(relative);
    return isInMemory();
}

bool CKivSwizzlerMember::orphan(void* image, CKivPersist*, CKivPersist*, bool) {
    store(image, {});
    return isInMemory();
}

void CKivSwizzlerMember::getRelative(CKivSwizzler& out, const void* image, CKivPersist*) const {
    out = valueOrBlank(image);
}

int32_t CKivSwizzlerMember::getRelativeCount(const void* image, CKivPersist*) const {
    return isInMemory() && field(image) ? 1 : 0;
}
