/*
 * Gives a blob field of an object the generic member operations: typed access, reset and copying,
 * streaming, and the steps of its owner's life in a database. Typed access converts through
 * `CKivSourceText` or `CKivType::Convert`, while the other operations hand over to the blob
 * itself. A field that is not in memory keeps its place in a stream through a temporary blob, and
 * getting or setting its value fails.
 */
#include "kiv/metadata/BlobMember.h"

#include "kiv/metadata/Convert.h"
#include "kiv/storage/BlobString.h"
#include "metadata/SourceText.h"
#include "metadata/Unaligned.h"

namespace {

bool IsBlobText(KivBaseType type) {
    return type == kKivBlobStringType || type == kKivBlobUnicodeType;
}

/// Takes the blob's bytes for a text of `textType` whose last character is its terminator.
void CopyAsText(const EKivBlob& blob, KivBaseType textType, EKivBlob& out) {
    // Spans the whole function, since `bytes` points into the blob until the copy is made.
    const CKivBlobBusyFocus busy(&blob);
    const void* bytes = blob.getBlob();
    const bool isWide = textType == kKivBlobUnicodeType;
    const int32_t terminatorSize = isWide ? sizeof(char16_t) : sizeof(char);
    // The terminator is left out here and its size added back for `setBlob`: a 6-byte UTF-16 blob
    // gives 4 bytes of text, and 4 + 2 = 6 again for the copy.
    const int32_t size = bytes != nullptr ? blob.getLength() - terminatorSize : 0;
    int32_t length = 0;
    char* copy =
        isWide ? KivConcatUnicode(static_cast<const char16_t*>(bytes), size, nullptr, 0, length)
               : KivConcatStrings(static_cast<const char*>(bytes), size, nullptr, 0, length);
    out.setBlob(copy, copy != nullptr ? length + terminatorSize : 0);
}

}  // namespace

CKivBlobMember::CKivBlobMember(int32_t offset, KivTag tag, const char* name)
    : CKivComplexMember(offset, tag, name) {}

CKivBlobMember::CKivBlobMember(int32_t offset, KivTag tag, const char* name, const char* bytes,
                               int32_t size, bool isText, bool copy)
    : CKivComplexMember(offset, tag, name), fDefault(nullptr, isText) {
    if (copy) {
        fDefault.createBlob(bytes, size);
    } else {
        fDefault.setBlob(bytes, size);
    }
}

int32_t CKivBlobMember::getFileLength(const void*, const CKivFormat* format) const {
    return fDefault.getFileLength(format);
}

void CKivBlobMember::construct(const void* image, CKivPersist* owner) {
    if (isInMemory()) blob(image).setOwner(owner);
}

// Values

bool CKivBlobMember::getValue(const void* image, KivBaseType type, void* out) const {
    if (!isInMemory()) return false;
    // `Convert` expects a `kKivBlobType` source as the address of a pointer to the blob, hence
    // `&field` below.
    const EKivBlob* field = &blob(image);
    if (type == kKivBlobType) {
        // The caller receives a pointer to the live field, not a copy, so changes to the field
        // show through it.
        KivPutPointer(out, field);
    } else if (!IsBlobText(type)) {
        return CKivType::Convert(kKivBlobType, &field, type, out);
    } else if (const KivBaseType ownType = getBaseType(); IsBlobText(ownType) && ownType != type) {
        // A text member asked for the other encoding is transcoded; equal encodings and plain
        // blobs have their bytes taken over as they are.
        CKivSourceText(ownType, field).copyToBlob(type, *static_cast<EKivBlob*>(out));
    } else {
        CopyAsText(*field, type, *static_cast<EKivBlob*>(out));
    }
    return true;
}

bool CKivBlobMember::getDefaultValue(KivBaseType type, void* out) const {
    const EKivBlob* defaultBlob = &fDefault;
    if (type != kKivBlobType) return CKivType::Convert(kKivBlobType, &defaultBlob, type, out);
    // Here `out` is itself a blob to fill, unlike in `getValue`, where it receives a pointer.
    static_cast<EKivBlob*>(out)->update(defaultBlob);
    return true;
}

bool CKivBlobMember::setValue(void* image, KivBaseType type, const void* in) {
    if (!isInMemory()) return false;
    EKivBlob* field = &blob(image);
    const KivBaseType ownType = getBaseType();
    if (!IsBlobText(ownType)) return CKivType::Convert(type, in, kKivBlobType, &field);
    // Tested before the field is touched, so a refused type leaves the old text in place.
    if (!CKivSourceText::Accepts(type)) return false;
    CKivSourceText(type, in).copyToBlob(ownType, *field);
    return true;
}

void* CKivBlobMember::getValuePtr(const void* image, KivBaseType) {
    return isInMemory() ? fieldAddress(image) : nullptr;
}

void CKivBlobMember::resetValue(void* image, CKivParent* parent) {
    if (!isInMemory()) return;
    EKivBlob& field = blob(image);
    // The cast relies on the `isPersistObject` test; any other parent leaves the owner as it was.
    if (parent != nullptr && parent->isPersistObject()) {
        field.setOwner(static_cast<CKivPersist*>(parent));
    }
    field.createBlob(fDefault.getBlob(), fDefault.getLength());
}

void CKivBlobMember::update(void* image, CKivParent*, const void* sourceImage) {
    if (isInMemory()) blob(image).update(&blob(sourceImage));
}

// The owner's life in a database

void CKivBlobMember::readObject(void* image, CKivStream* stream, CKivPersist*) {
    // The stream must move past the stored blob even when there is no field to hold it.
    EKivBlob dropped;
    (isInMemory() ? blob(image) : dropped).readObject(stream, fTag);
}

void CKivBlobMember::writeObject(const void* image, CKivStream* stream) {
    EKivBlob empty;
    (isInMemory() ? blob(image) : empty).writeObject(stream, fTag);
}

void CKivBlobMember::add(void* image, CKivDatabase* database, CKivPersist* owner) {
    if (!isInMemory()) return;
    // An object made with `new` has not been through `construct`.
    if (blob(image).getOwner() == nullptr) blob(image).setOwner(owner);
    blob(image).add(database);
}

void CKivBlobMember::remove(void* image, CKivPersist* owner, CKivDatabase* database) {
    if (!isInMemory()) return;
    // Orphaning comes first: it gives the blob its default bytes, and so perhaps a new extent. A
    // blob's `add` adopts nothing, so there is no inverse to leave.
    orphanOnRemove(image, owner);
    blob(image).remove(database);
}

bool CKivBlobMember::commit(const void* image, CKivContainerStream* stream, bool force,
                            bool compact, bool) {
    // Reports false when there is no field in memory, whereas `revert` and `purge` report true.
    return isInMemory() && blob(image).commit(stream, force, compact);
}

bool CKivBlobMember::revert(void* image) {
    return !isInMemory() || blob(image).revert();
}

bool CKivBlobMember::purge(const void* image, int32_t* budget) const {
    return !isInMemory() || blob(image).purge(budget);
}

// At offset 0 the blob is a whole entry of a list, and is left to the list's holder.

void CKivBlobMember::lock(const void* image) {
    if (fOffset > 0) blob(image).lock();
}

void CKivBlobMember::unlock(const void* image) {
    if (fOffset > 0) blob(image).unlock();
}
