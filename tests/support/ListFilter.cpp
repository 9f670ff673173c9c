/*
 * Stores objects one after another, each as a heading list followed by the fields that the object
 * writes itself through the filter. Each read method mirrors a write method step by step, so a
 * change to the order in one half needs the same change in the other. Blobs and texts share one
 * path.
 */
#include "tests/support/ListFilter.h"

#include "kiv/objectmodel/Format.h"
#include "kiv/objectmodel/Persist.h"
#include "kiv/storage/Blob.h"

ListFilter::ListFilter(const CKivString& path) : CKivFilter(&path) {
    setFormats(kKivCurrentFormat, 0);
}

void ListFilter::writeObjectSafely(CKivPersist* object, uint32_t, uint32_t) {
    writeHeading(*object, object->getID());
    object->writeObject(this, kKivNullTag);
}

void ListFilter::readNextObject(TKivSwizzler<CKivPersist>& object, CKivDatabase* database, int32_t,
                                uint32_t, uint32_t) {
    // At the end of the file `object` stays as the caller passed it.
    if (readHeading(object, database)) object->readObject(this, kKivNullTag);
}

void ListFilter::writeBlobString(const void* bytes, int32_t length, KivTag tag) {
    // The length is written even when it is 0, because the reader decides by it whether bytes
    // follow.
    writeLong(length, tag);
    if (length > 0) writeEncodedBlob(bytes, length, tag);
}

void* ListFilter::readBlobString(int32_t& length, bool, KivTag tag) {
    length = readLong(tag);
    // An empty string and a null pointer written with length 0 both come back as null.
    if (length == 0) return nullptr;
    char* bytes = EKivBlob::Allocate(length);
    readEncodedBlob(bytes, length, tag);
    return bytes;
}

void ListFilter::writeBlob(const void* bytes, KivMark, int32_t length, KivTag tag) {
    writeBlobString(bytes, length, tag);
}

void* ListFilter::readBlob(KivMark, int32_t& length, bool text, KivTag tag) {
    return readBlobString(length, text, tag);
}

void ListFilter::writeHeading(const CKivPersist& object, KivObjectID id) {
    openList(kKivNullTag);
    // The class comes first because the reader needs it to make the object that then receives the
    // ID.
    for (const KivObjectID item : {object.getClassID(), id}) {
        writeID(item, kKivNullTag);
        incrementListCount();
    }
    closeList();
}

bool ListFilter::readHeading(TKivSwizzler<CKivPersist>& object, const CKivDatabase* database) {
    // The end is looked for only here, between objects, before a list is opened.
    if (getMark() == getLength()) return false;
    openList(kKivNullTag);
    KivRequire(countItems() == 2);
    CKivPersist::GetByClassID(object, readID(kKivNullTag), database);
    KivRequire(object != nullptr);
    object->setID(readID(kKivNullTag));
    closeList();
    return true;
}
