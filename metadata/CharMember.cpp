/*
 * Exposes a one-character field through the typed member interface and the stream; getting,
 * setting and reading the default all go through `Transfer`, which accepts `kKivCharType` only.
 */
#include "kiv/metadata/CharMember.h"

#include "kiv/storage/Stream.h"
#include "metadata/Unaligned.h"

namespace {

bool Transfer(KivBaseType type, const void* source, void* destination) {
    if (type != kKivCharType) return false;
    KivPut(destination, KivTake<char>(source));
    return true;
}

}  // namespace

bool CKivCharMember::getValue(const void* image, KivBaseType type, void* out) const {
    return isInMemory() && Transfer(type, &field(image), out);
}

bool CKivCharMember::setValue(void* image, KivBaseType type, const void* in) {
    return isInMemory() && Transfer(type, in, &field(image));
}

bool CKivCharMember::getDefaultValue(KivBaseType type, void* out) const {
    return Transfer(type, &fDefault, out);
}

bool CKivCharMember::isDifferentValue(void* image, KivBaseType, const void* in) const {
    // `in` has to point at a char, since the type is not looked at here.
    return isInMemory() && field(image) != KivTake<char>(in);
}

bool CKivCharMember::setDifferentValue(void* image, KivBaseType type, const void* in) {
    // True means the value was both different and stored; an equal value gives false, as a refused
    // type does.
    return isDifferentValue(image, type, in) && setValue(image, type, in);
}

bool CKivCharMember::isEqual(const void* image, const void* otherImage) const {
    return isInMemory() && field(image) == field(otherImage);
}

// An entry lays out its fields its own way, so the object is asked by tag.
void CKivCharMember::fill(void* image, CKivParent*, const CKivPersist* source) {
    if (isInMemory()) source->getValue(fTag, kKivCharType, fieldAddress(image));
}

void CKivCharMember::readObject(void* image, CKivStream* stream, CKivPersist*) {
    // The character is read even if the field is not in memory, which keeps the stream in step.
    store(image, stream->readChar(fTag));
}

void CKivCharMember::writeObject(const void* image, CKivStream* stream) {
    stream->writeChar(valueOrBlank(image), fTag);
}
