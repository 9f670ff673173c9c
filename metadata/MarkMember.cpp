/*
 * Describes a field that holds a mark, a number that only container streams carry. The three
 * getters and setters share Transfer, which accepts the mark type and both long types. The
 * comparisons work directly on the field.
 */
#include "kiv/metadata/MarkMember.h"

#include "kiv/objectmodel/Format.h"
#include "kiv/storage/ContainerStream.h"
#include "metadata/Unaligned.h"

namespace {

bool Transfer(KivBaseType type, const void* source, void* destination) {
    if (type != kKivMarkType && type != kKivULongType && type != kKivLongType) return false;
    // The same KivMark is copied whichever of the three types was named, so the caller's variable
    // must have the size of a mark.
    KivPut(destination, KivTake<KivMark>(source));
    return true;
}

}  // namespace

int32_t CKivMarkMember::getFileLength(const void*, const CKivFormat* format) const {
    return format->fMarkSize;
}

bool CKivMarkMember::getValue(const void* image, KivBaseType type, void* out) const {
    return isInMemory() && Transfer(type, &field(image), out);
}

bool CKivMarkMember::setValue(void* image, KivBaseType type, const void* in) {
    return isInMemory() && Transfer(type, in, &field(image));
}

bool CKivMarkMember::getDefaultValue(KivBaseType type, void* out) const {
    return Transfer(type, &fDefault, out);
}

bool CKivMarkMember::isDifferentValue(void* image, KivBaseType, const void* in) const {
    // The type is not looked at, so `in` must point to a mark.
    return isInMemory() && field(image) != KivTake<KivMark>(in);
}

bool CKivMarkMember::setDifferentValue(void* image, KivBaseType type, const void* in) {
    // The old mark must be read before setValue replaces it. The second half of the test runs only
    // after a successful set, which also proves that the field is in memory.
    const KivMark before = valueOrBlank(image);
    return setValue(image, type, in) && field(image) != before;
}

bool CKivMarkMember::isEqual(const void* image, const void* otherImage) const {
    return isInMemory() && field(image) == field(otherImage);
}

// An entry lays out its fields its own way, so the object is asked by tag.
void CKivMarkMember::fill(void* image, CKivParent*, const CKivPersist* source) {
    if (isInMemory()) source->getValue(fTag, kKivMarkType, fieldAddress(image));
}

void CKivMarkMember::readObject(void* image, CKivStream* stream, CKivPersist*) {
    // From a stream that is no container the field gets 0 and does not keep its old mark. No byte
    // is consumed, which fits writeObject, where such a stream gets nothing.
    KivMark mark = 0;
    if (stream->isContainerStream()) {
        static_cast<CKivContainerStream*>(stream)->readMark(mark, fTag);
    }
    store(image, mark);
}

void CKivMarkMember::writeObject(const void* image, CKivStream* stream) {
    if (stream->isContainerStream()) {
        static_cast<CKivContainerStream*>(stream)->writeMark(valueOrBlank(image), fTag);
    }
}
