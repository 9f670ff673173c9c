/*
 * Handles a record whose mark, length and data fields together form one blob, with ordinary
 * members around them. Operations that concern both deal with the blob first; resetting, copying
 * and streaming then visit only the remaining members, while the other life-cycle calls pass on to
 * the base record. Reading and writing have to keep the same order, as the stream holds the blob
 * ahead of the rest.
 */
#include "kiv/metadata/BlobMember.h"
#include "kiv/storage/Stream.h"
#include "metadata/MemberChain.h"

CKivBlobRecordMember::CKivBlobRecordMember(CKivMember* members, const CKivMember*, KivTag tag,
                                           const char* name)
    : CKivRecordMember(members, tag, name) {}

CKivRecordMember* CKivBlobRecordMember::JoinMembers(CKivMember* chain, CKivRecordMember* record) {
    if (record == nullptr) return new CKivBlobRecordMember(chain, nullptr, kKivNullTag, nullptr);
    return CKivRecordMember::JoinMembers(chain, record);
}

// Skips the three tags that make up the blob, since callers have already handled it as a unit and
// would otherwise process the same data twice.
template <class Action>
void CKivBlobRecordMember::forEachOtherMember(Action action) const {
    for (CKivMember& member : CKivMemberChain(getFirstMember())) {
        const KivTag tag = member.getTag();
        if (tag != kKivBlobMarkTag && tag != kKivBlobLengthTag && tag != kKivBlobDataTag) {
            action(member);
        }
    }
}

void CKivBlobRecordMember::getBlobData(const void* image, char** out) const {
    *out = blob(image).getBlob();
}

void CKivBlobRecordMember::construct(const void* image, CKivPersist* owner) {
    blob(image).setOwner(owner);
    CKivRecordMember::construct(image, owner);
}

void CKivBlobRecordMember::resetValue(void* image, CKivParent* parent) {
    blob(image).setBlob(nullptr, 0);
    // Member offsets count from the start of the record, so each gets the record's address and not
    // the outer image.
    forEachOtherMember([&](CKivMember& member) { member.resetValue(fieldAddress(image), parent); });
}

void CKivBlobRecordMember::update(void* image, CKivParent* parent, const void* sourceImage) {
    blob(image).update(&blob(sourceImage));
    forEachOtherMember([&](CKivMember& member) {
        member.update(fieldAddress(image), parent, fieldAddress(sourceImage));
    });
}

void CKivBlobRecordMember::readObject(void* image, CKivStream* stream, CKivPersist* owner) {
    blob(image).readObject(stream, kKivNullTag);
    forEachOtherMember(
        [&](CKivMember& member) { member.readObject(fieldAddress(image), stream, owner); });
}

void CKivBlobRecordMember::writeObject(const void* image, CKivStream* stream) {
    EKivBlob& bytes = blob(image);
    // Asked before `writeObject`, which may change the dirty state. A container stream leaves out
    // the bytes of a clean blob, so a clean blob with 10 bytes gets them from `writeBytes`, while
    // a dirty or an empty one does not need it.
    const bool wouldBeSkipped = stream->isContainerStream() && !bytes.isDirty();
    bytes.writeObject(stream, kKivNullTag);
    if (wouldBeSkipped && bytes.getLength() != 0) bytes.writeBytes(stream, kKivNullTag);
    forEachOtherMember(
        [&](CKivMember& member) { member.writeObject(fieldAddress(image), stream); });
}

void CKivBlobRecordMember::add(void* image, CKivDatabase* database, CKivPersist* owner) {
    if (blob(image).getOwner() == nullptr) blob(image).setOwner(owner);
    blob(image).add(database);
    CKivRecordMember::add(image, database, owner);
}

void CKivBlobRecordMember::remove(void* image, CKivPersist* owner, CKivDatabase* database) {
    blob(image).remove(database);
    CKivRecordMember::remove(image, owner, database);
}

bool CKivBlobRecordMember::revert(void* image) {
    // Kept in a variable so that the base record is reverted even when the blob's own revert
    // fails.
    const bool reverted = blob(image).revert();
    return CKivRecordMember::revert(image) && reverted;
}

void CKivBlobRecordMember::lock(const void* image) {
    blob(image).lock();
    CKivRecordMember::lock(image);
}

void CKivBlobRecordMember::unlock(const void* image) {
    blob(image).unlock();
    CKivRecordMember::unlock(image);
}
