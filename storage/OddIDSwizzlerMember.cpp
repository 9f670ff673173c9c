/*
 * Lets generic record code handle a field that refers to another object by a swizzler. Calls
 * arrive with the owner's raw image, `valueAddress` finds the reference in it, and the work is
 * passed on to that reference. A field that is not in memory still takes its place in the stream,
 * while adding, removing and changing leave the image alone. The container location member at the
 * end fills itself from the database that its source belongs to.
 */
#include "kiv/storage/OddIDSwizzlerMember.h"

#include <cstring>

#include "kiv/objectmodel/DatabaseServices.h"

namespace {

// Copies bytes, so `out` needs no alignment, but it must have room for the whole value.
template <class Value>
bool Give(Value value, void* out) {
    std::memcpy(out, &value, sizeof value);
    return true;
}

// An integer type gets the referent's ID, and the swizzler type gets the raw word. For other
// types, or when no word can be had, the answer is false and `out` is untouched.
template <class Reference>
bool GiveReference(const Reference& reference, KivBaseType type, void* out) {
    if (type == kKivLongType || type == kKivULongType) return Give(reference.getID(), out);
    uintptr_t word = 0;
    return type == kKivOddIDSwizzlerType && reference.getWord(word) && Give(word, out);
}

CKivDatabase* DatabaseOf(const CKivParent* object) {
    return object != nullptr ? object->getDatabase() : nullptr;
}

}  // namespace

// The default stands in for the value, so the length is the same for any image.
template <class T>
int32_t TKivOddIDSwizzlerMember<T>::getFileLength(const void* /*image*/,
                                                  const CKivFormat* format) const {
    return fDefault.getFileLength(format);
}

template <class T>
bool TKivOddIDSwizzlerMember<T>::getDefaultValue(KivBaseType type, void* out) const {
    return type == kKivOddIDSwizzlerType && Give(kDefaultWord, out);
}

template <class T>
bool TKivOddIDSwizzlerMember<T>::getValue(const void* image, KivBaseType type, void* out) const {
    return isInMemory() && GiveReference(*valueAddress(image), type, out);
}

template <class T>
bool TKivOddIDSwizzlerMember<T>::setValue(void* image, KivBaseType type, const void* in) {
    if (!isInMemory() || type != kKivOddIDSwizzlerType) return false;
    uintptr_t word = 0;
    std::memcpy(&word, in, sizeof word);
    valueAddress(image)->setWord(word);
    return true;
}

template <class T>
void* TKivOddIDSwizzlerMember<T>::getValuePtr(const void* image, KivBaseType /*type*/) {
    return valueAddress(image);
}

template <class T>
bool TKivOddIDSwizzlerMember<T>::isEqual(const void* image, const void* otherImage) const {
    return isInMemory() && *valueAddress(image) == *valueAddress(otherImage);
}

template <class T>
void TKivOddIDSwizzlerMember<T>::resetValue(void* image, CKivParent* /*parent*/) {
    if (isInMemory()) getDefaultValue(*valueAddress(image));
}

template <class T>
void TKivOddIDSwizzlerMember<T>::update(void* image, CKivParent* parent, const void* sourceImage) {
    if (isInMemory()) valueAddress(image)->update(parent, *valueAddress(sourceImage));
}

template <class T>
void TKivOddIDSwizzlerMember<T>::refer(void* image, const CKivParent* owner,
                                       const T* object) const {
    if (isInMemory()) valueAddress(image)->setObject(object, DatabaseOf(owner));
}

// A null source clears the reference, while one of the wrong type breaks a requirement. `adopt`
// answers false in that second case instead.
template <class T>
void TKivOddIDSwizzlerMember<T>::fill(void* image, CKivParent* parent, const CKivPersist* source) {
    const auto* object = dynamic_cast<const T*>(source);
    KivRequire(object != nullptr || source == nullptr);
    refer(image, parent, object);
}

template <class T>
bool TKivOddIDSwizzlerMember<T>::adopt(void* image, CKivPersist* owner, CKivPersist* relative) {
    const auto* object = dynamic_cast<const T*>(relative);
    if (object == nullptr && relative != nullptr) return false;
    refer(image, owner, object);
    return true;
}

template <class T>
bool TKivOddIDSwizzlerMember<T>::orphan(void* image, CKivPersist* owner, CKivPersist* /*relative*/,
                                        bool /*direct*/) {
    refer(image, owner, nullptr);
    return true;
}

template <class T>
void TKivOddIDSwizzlerMember<T>::readObject(void* image, CKivStream* stream,
                                            CKivPersist* /*owner*/) {
    // A field without memory is read into a temporary, so that the stream still moves past its
    // bytes.
    Reference dropped;
    (isInMemory() ? *valueAddress(image) : dropped).readObject(stream, fTag);
}

// Writes the default for a field without memory, which keeps the record as long as `getFileLength`
// says.
template <class T>
void TKivOddIDSwizzlerMember<T>::writeObject(const void* image, CKivStream* stream) {
    (isInMemory() ? *valueAddress(image) : fDefault).writeObject(stream, fTag);
}

// An owner that leaves only to come back under another key keeps its use of the referent.

template <class T>
void TKivOddIDSwizzlerMember<T>::add(void* image, CKivDatabase* database, CKivPersist* owner) {
    if (isInMemory() && !owner->isRekeying()) valueAddress(image)->add(owner, database);
}

template <class T>
void TKivOddIDSwizzlerMember<T>::remove(void* image, CKivPersist* owner, CKivDatabase* database) {
    if (!isInMemory() || owner->isRekeying()) return;
    Reference& reference = *valueAddress(image);
    // The use is given back while the reference still names its object; resetting it first would
    // lose track of whose use to give back.
    reference.remove(database);
    // Not through `orphan`, which would give the use back a second time.
    if (orphansOnRemove(owner)) getDefaultValue(reference);
}

template <class T>
bool TKivOddIDSwizzlerMember<T>::revert(void* image) {
    return !isInMemory() || valueAddress(image)->revert();
}

template <class T>
bool TKivOddIDSwizzlerMember<T>::purge(const void* image, int32_t* /*budget*/) const {
    return !isInMemory() || valueAddress(image)->purge();
}

// The member bodies are visible only here, so a type used elsewhere needs an instantiation like
// this one.
template class TKivOddIDSwizzlerMember<CKivContainerLocation>;

void TKivContainerLocationSwizzlerMember::fill(void* image, CKivParent* parent,
                                               const CKivPersist* source) {
    const CKivDatabase* foreign = DatabaseOf(source);
    TKivSwizzler<CKivContainerLocation> place;
    // A source with no database, or with the parent's own, yields no place, and the field is
    // reset.
    if (foreign != nullptr && foreign != DatabaseOf(parent))
        KivServicesOf(foreign)->getLocation(place);
    if (!place) return resetValue(image, parent);

    TKivSwizzler<CKivLocation> local;
    // Clones the foreign location into the parent's database if no equal one is there yet.
    place->getLocalEquivalent(local, DatabaseOf(parent));
    refer(image, parent, local.as<CKivContainerLocation>());
}
