/*
 * Describes a field that refers to another object by its ID and, once that object is loaded, by a
 * pointer as well. The value methods copy, compare and convert the reference, and the stream
 * methods store only the ID. The relation methods, adopt and orphan, keep the inverse member of
 * the other object in step and change the field through repoint, which also looks after the
 * indices. Nearly every method first asks isInMemory, since a member may describe a field that has
 * no place in the object.
 */
#include "kiv/metadata/IDSwizzlerMember.h"

#include "kiv/indextrees/IDKey.h"
#include "kiv/metadata/Convert.h"
#include "kiv/metadata/RelationFocus.h"
#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/objectmodel/Reindexing.h"
#include "kiv/storage/Stream.h"
#include "metadata/Unaligned.h"

namespace {

bool Give(const CKivIDSwizzler& reference, KivBaseType type, void* out) {
    // Convert is needed only for a foreign type. A request for the field's own type is a plain
    // assignment, so `out` must already be a constructed swizzler.
    if (type != kKivIDSwizzlerType) {
        return CKivType::Convert(kKivIDSwizzlerType, &reference, type, out);
    }
    *static_cast<CKivIDSwizzler*>(out) = reference;
    return true;
}

}  // namespace

CKivIDSwizzlerMember::CKivIDSwizzlerMember(int32_t offset, KivTag tag, const char* name,
                                           KivClassID relativeClassID)
    : CKivComplexMember(offset, tag, name) {
    fRelativeClassID = relativeClassID;
}

int32_t CKivIDSwizzlerMember::getFileLength(const void*, const CKivFormat* format) const {
    return format->fIDSize;
}

CKivKey* CKivIDSwizzlerMember::getKey() const {
    // The ID 0 is a blank to be filled in. getIterator builds the same kind of key with the
    // field's real ID.
    return CKivIDKey::NewExact(0);
}

void CKivIDSwizzlerMember::construct(const void* image, CKivPersist* owner) {
    if (isInMemory()) field(image).setOwner(owner);
}

CKivPersist* CKivIDSwizzlerMember::referent(const void* image) const {
    if (!isInMemory()) return nullptr;
    CKivPersist* loaded = field(image).getLoaded();
    // The loaded pointer comes first, because an object that is not yet stored can be reached in
    // no other way. Only without one is the object looked up, with fRelativeClassID as its class.
    return loaded != nullptr ? loaded : field(image).getIDSwizzlerObject(fRelativeClassID);
}

// Values

bool CKivIDSwizzlerMember::getValue(const void* image, KivBaseType type, void* out) const {
    if (!isInMemory()) return false;
    // The two long types get the bare ID straight from the field and never reach the converter.
    if (type != kKivLongType && type != kKivULongType) return Give(field(image), type, out);
    KivPut(out, field(image).getID());
    return true;
}

bool CKivIDSwizzlerMember::getDefaultValue(KivBaseType type, void* out) const {
    return Give(fDefault, type, out);
}

bool CKivIDSwizzlerMember::setValue(void* image, KivBaseType type, const void* in) {
    if (!isInMemory()) return false;
    CKivIDSwizzler given;
    if (type == kKivIDSwizzlerType) {
        // Only the pointer from get() is taken over and the ID is left 0, because the assignment
        // below works from the loaded object.
        given.store(0, static_cast<const CKivIDSwizzler*>(in)->get());
    } else if (!CKivType::Convert(type, in, kKivIDSwizzlerType, &given)) {
        return false;
    }
    field(image).assignIDSwizzler(fRelativeClassID, given.getLoaded());
    return true;
}

void* CKivIDSwizzlerMember::getValuePtr(const void* image, KivBaseType) {
    return isInMemory() ? fieldAddress(image) : nullptr;
}

bool CKivIDSwizzlerMember::isDifferentValue(void* image, KivBaseType, const void* in) const {
    return isInMemory() &&
           !field(image).compareIDSwizzlers(*static_cast<const CKivIDSwizzler*>(in));
}

bool CKivIDSwizzlerMember::setDifferentValue(void* image, KivBaseType type, const void* in) {
    CKivIDSwizzler before;
    // The old referent has to be captured before setValue overwrites the field. Holding it in a
    // swizzler allows the same comparison that isEqual uses.
    before.store(0, referent(image));
    return setValue(image, type, in) && !field(image).compareIDSwizzlers(before);
}

bool CKivIDSwizzlerMember::isEqual(const void* image, const void* otherImage) const {
    return isInMemory() && field(image).compareIDSwizzlers(field(otherImage));
}

void CKivIDSwizzlerMember::resetValue(void* image, CKivParent*) {
    if (isInMemory()) field(image).store(0);
}

void CKivIDSwizzlerMember::update(void* image, CKivParent*, const void* sourceImage) {
    if (!isInMemory()) return;
    // A stored referent is looked up again, since the copy may be in another database. One that is
    // not stored can be found only through the pointer.
    const CKivIDSwizzler& source = field(sourceImage);
    CKivPersist* loaded = source.getLoaded();
    const bool isUnsaved = loaded != nullptr && !loaded->isPermanent();
    // With a stored referent of ID 57 the copy gets 57 and a null pointer. With an unsaved
    // referent it gets the pointer too.
    field(image).store(source.getID(), isUnsaved ? loaded : nullptr);
}

void CKivIDSwizzlerMember::fill(void* image, CKivParent*, const CKivPersist* source) {
    if (!isInMemory()) return;
    // The field is made to refer to `source` itself, not to what `source` refers to. It then has
    // no owner, so repoint will see a null database for it.
    field(image).store(0, const_cast<CKivPersist*>(source));
    field(image).setOwner(nullptr);
}

// The owner's life in a database

void CKivIDSwizzlerMember::readObject(void* image, CKivStream* stream, CKivPersist* owner) {
    // The ID is read before the test for memory, so that the stream moves past it even when there
    // is no field to put it in.
    const KivObjectID id = stream->readID(fTag);
    if (!isInMemory()) return;
    // The pointer already in the field is kept and only the ID is replaced.
    field(image).store(id, field(image).getLoaded());
    field(image).setOwner(owner);
}

void CKivIDSwizzlerMember::writeObject(const void* image, CKivStream* stream) {
    // A field without memory still writes an ID, namely 0. readObject takes one ID in every case,
    // and getFileLength counts one, so skipping it would shift all that follows in the stream.
    KivObjectID id = 0;
    if (isInMemory()) {
        // The referent may have been given its ID after it was assigned.
        id = field(image).getID();
        field(image).store(id, field(image).getLoaded());
    }
    stream->writeID(id, fTag);
}

void CKivIDSwizzlerMember::add(void* image, CKivDatabase* database, CKivPersist* owner) {
    if (!isInMemory()) return;
    // The owner must be known to the field from here on, because repoint compares it with the
    // object being changed before it thinks of any index.
    field(image).setOwner(owner);
    CKivComplexMember::add(image, database, owner);
    field(image).add(database, owner);
}

void CKivIDSwizzlerMember::remove(void* image, CKivPersist* owner, CKivDatabase* database) {
    if (!isInMemory()) return;
    // Giving up the use may let the referent go, so the inverse is left first.
    leaveInverse(image, owner);
    field(image).remove(database);
    orphanOnRemove(image, owner);
}

bool CKivIDSwizzlerMember::revert(void* image) {
    if (isInMemory()) field(image) = fDefault;
    return true;
}

bool CKivIDSwizzlerMember::purge(const void* image, int32_t*) const {
    // A field without memory holds on to nothing, so it counts as purged.
    return !isInMemory() || field(image).purge();
}

// Relations

void CKivIDSwizzlerMember::repoint(void* image, CKivPersist* owner, CKivPersist* target) const {
    // The field forgets an owner that is being removed, which must not enter an index again.
    CKivDatabase* database = field(image).getOwner() == owner ? owner->getDatabase() : nullptr;
    if (CKivReindexing::IsNeeded(database, owner, fTag)) {
        // The local object spans the assignment: it is constructed while the field still has the
        // old referent and destroyed when the field has the new one. Moving the assignment out of
        // this block would break that.
        const CKivReindexing reindexing(database, owner, fTag);
        field(image).assignIDSwizzler(fRelativeClassID, target);
    } else {
        field(image).assignIDSwizzler(fRelativeClassID, target);
    }
}

// Makes `relative` the new referent and tells both the new and the former one. If owner A moves
// from B to C, the field is pointed at C, then C adopts A, and last B orphans A. A null `relative`
// just drops the former referent.
bool CKivIDSwizzlerMember::adopt(void* image, CKivPersist* owner, CKivPersist* relative) {
    if (!isInMemory()) return false;
    const CKivRelationFocus focus(owner, this);
    // The relative's own adopt or orphan may come back to this member of the same owner. The focus
    // notices that, and the nested call ends as a success without doing the work twice.
    if (focus.isReentry()) return true;

    const CKivPersistGate gate(owner, kKivPinning);
    const bool tellsRelatives = fInverseTag != kKivNullTag && owner->isPermanent();
    // The former referent is taken before repoint overwrites the field, and the swizzler keeps
    // hold of it until it has been told.
    const TKivSwizzler<CKivPersist> former(tellsRelatives ? referent(image) : nullptr);
    repoint(image, owner, relative);
    // In this order the owner is never without a use, which would remove it.
    if (tellsRelatives && relative != nullptr) relative->adopt(fInverseTag, owner);
    // If the referent stays the same it must not be told, or it would drop the link it has just
    // been given.
    if (former && former.get() != relative) former->orphan(fInverseTag, owner);
    return true;
}

// Clears the field and tells the other end. Unlike adopt, it tells the relatives while the field
// still has its referent and empties the field last. The relative passed in may differ from the
// actual referent, in which case both are told.
bool CKivIDSwizzlerMember::orphan(void* image, CKivPersist* owner, CKivPersist* relative,
                                  bool direct) {
    if (!isInMemory()) return false;
    const CKivRelationFocus focus(owner, this);
    // This stops the circle in which the two ends of a relation keep orphaning each other.
    if (focus.isReentry()) return true;

    const CKivPersistGate gate(owner, kKivPinning);
    if (fInverseTag != kKivNullTag) {
        const TKivSwizzler<CKivPersist> former(referent(image));
        if (relative != nullptr) relative->orphan(fInverseTag, owner, direct);
        // Even if the owner is on its way out, the referent stays and has its indices to keep.
        if (former && former.get() != relative) former->orphan(fInverseTag, owner);
    }
    repoint(image, owner, nullptr);
    return true;
}

void CKivIDSwizzlerMember::getRelative(CKivSwizzler& out, const void* image, CKivPersist*) const {
    out.assign(referent(image));
}

int32_t CKivIDSwizzlerMember::getRelativeCount(const void* image, CKivPersist*) const {
    if (!isInMemory()) return 0;
    // A stored ID is enough to count as a relative, so nothing is loaded just to answer 0 or 1.
    return field(image).getLoaded() != nullptr || field(image).getStoredID() != 0 ? 1 : 0;
}

void CKivIDSwizzlerMember::getIterator(TKivSwizzler<CKivIterator>& out, const void* image,
                                       const CKivPersist* owner, const CKivSelect* selection,
                                       bool ascending, int32_t callerValue) const {
    // The search is by the referent's ID, with 0 when the field has no memory. Without an owner
    // there is no database to search, and null is passed on.
    const TKivSwizzler<CKivKey> key(CKivIDKey::NewExact(isInMemory() ? field(image).getID() : 0));
    GetKeyedIterator(out, owner != nullptr ? owner->getDatabase() : nullptr, key, selection,
                     ascending, callerValue);
}
