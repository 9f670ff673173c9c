#include "kiv/metadata/SelectMember.h"

#include "kiv/keys/Key.h"

namespace {

bool Transfer(KivBaseType type, const void* source, void* destination) {
    if (type != kKivSelectType) return false;
    *static_cast<CKivSelect*>(destination) = *static_cast<const CKivSelect*>(source);
    return true;
}

}  // namespace

CKivSelectMember::CKivSelectMember(int32_t offset, KivTag tag, const char* name)
    : TKivFieldMember(offset, tag, name) {}

int32_t CKivSelectMember::getFileLength(const void* image, const CKivFormat* format) const {
    return valueOrBlank(image).getFileLength(format);
}

bool CKivSelectMember::getValue(const void* image, KivBaseType type, void* out) const {
    return isInMemory() && Transfer(type, &field(image), out);
}

bool CKivSelectMember::setValue(void* image, KivBaseType type, const void* in) {
    if (type == kKivSelectType) KivRequireStorableKey(static_cast<const CKivSelect*>(in)->getKey());
    return isInMemory() && Transfer(type, in, &field(image));
}

bool CKivSelectMember::getDefaultValue(KivBaseType type, void* out) const {
    return Transfer(type, &fDefault, out);
}

void CKivSelectMember::readObject(void* image, CKivStream* stream, CKivPersist*) {
    CKivSelect selection;
    selection.readObject(stream, fTag);
    store(image, selection);
}

void CKivSelectMember::writeObject(const void* image, CKivStream* stream) {
    valueOrBlank(image).writeObject(stream, fTag);
}
