/*
 * Ties a `CKivOrder` field to the general member interface. Values go through `Transfer`, and
 * stream access is left to `CKivOrder` itself. Access to the field's value fails when the member
 * is not in memory, whereas the default value can be had regardless.
 */
#include "kiv/metadata/OrderMember.h"

#include "kiv/metadata/Convert.h"

namespace {

// Orders are assigned directly; only a differing type goes through `CKivType::Convert`, whose
// answer tells whether the pair is supported.
bool Transfer(KivBaseType sourceType, const void* source, KivBaseType type, void* destination) {
    if (sourceType != type) return CKivType::Convert(sourceType, source, type, destination);
    *static_cast<CKivOrder*>(destination) = *static_cast<const CKivOrder*>(source);
    return true;
}

}  // namespace

int32_t CKivOrderMember::getFileLength(const void*, const CKivFormat* format) const {
    return CKivOrder::GetFileLength(format);
}

bool CKivOrderMember::getValue(const void* image, KivBaseType type, void* out) const {
    return isInMemory() && Transfer(kKivOrderType, &field(image), type, out);
}

bool CKivOrderMember::setValue(void* image, KivBaseType type, const void* in) {
    return isInMemory() && Transfer(type, in, kKivOrderType, &field(image));
}

bool CKivOrderMember::getDefaultValue(KivBaseType type, void* out) const {
    return Transfer(kKivOrderType, &fDefault, type, out);
}

bool CKivOrderMember::isEqual(const void* image, const void* otherImage) const {
    return isInMemory() && field(image) == field(otherImage);
}

void CKivOrderMember::readObject(void* image, CKivStream* stream, CKivPersist*) {
    // Reading into a local takes the order off the stream before `store` deals with the image, so
    // the stream moves on in any case.
    CKivOrder order;
    order.readObject(stream, fTag);
    store(image, order);
}

void CKivOrderMember::writeObject(const void* image, CKivStream* stream) {
    valueOrBlank(image).writeObject(stream, fTag);
}
