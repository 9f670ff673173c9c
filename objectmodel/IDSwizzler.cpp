#include "kiv/objectmodel/IDSwizzler.h"

#include <limits>

#include "kiv/indextrees/IDKey.h"
#include "kiv/metadata/LegacyMap.h"
#include "kiv/metadata/Member.h"
#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/Format.h"

namespace {

const CKivPersistBase* AsPersist(const CKivParent* owner) {
    const bool isPersist = owner != nullptr && owner->isPersistObject();
    return isPersist ? static_cast<const CKivPersistBase*>(owner) : nullptr;
}

bool IsRekeying(const CKivParent* owner) {
    const CKivPersistBase* object = AsPersist(owner);
    return object != nullptr && object->isRekeying();
}

}  // namespace

CKivDatabase* CKivIDSwizzler::getOwnerDatabase() const {
    return fOwner != nullptr ? fOwner->getDatabase() : nullptr;
}

/// An owner that was detached by a close or a revert still has a mark, but its changes are not
/// stored any more.
bool CKivIDSwizzler::countsUses() const {
    return getOwnerDatabase() != nullptr && fOwner->isPermanent();
}

CKivMember* CKivIDSwizzler::getMember() const {
    const CKivPersistBase* owner = AsPersist(fOwner);
    if (owner == nullptr) return nullptr;
    // A copy of the field names the same owner, and may lie anywhere.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(this) - reinterpret_cast<uintptr_t>(owner);
    if (offset > static_cast<uintptr_t>(std::numeric_limits<int32_t>::max())) return nullptr;
    return owner->getMemberByOffset(static_cast<int32_t>(offset));
}

CKivPersist* CKivIDSwizzler::getIDSwizzlerObject(KivClassID classID) const {
    if (fID == 0) return fObject;

    // The search may recycle, which empties the fields of loaded objects, this one included.
    const CKivHold hold(fOwner);
    CKivDatabase* const database = getOwnerDatabase();
    TKivSwizzler<CKivPersist> found;
    CKivPersistBase::FindByID(found, database, classID, fID);
    if (!found && database != nullptr &&
        KivServicesOf(database)->getFormatVersion() < kKivFormat600) {
        const KivClassID legacyID = CKivClassIDMap::New2Old(classID);
        if (legacyID != classID) CKivPersistBase::FindByID(found, database, legacyID, fID);
    }
    fObject = found;
    return fObject;
}

CKivPersist* CKivIDSwizzler::get() const {
    if (fObject || fID == 0) return fObject;
    const CKivMember* member = getMember();
    return getIDSwizzlerObject(member != nullptr ? member->getRelativeClassID() : kKivPersistID);
}

/// Gives back the use of the present referent.
void CKivIDSwizzler::dropUse(KivClassID classID) {
    const TKivSwizzler<CKivPersist> referent(fObject ? fObject.get()
                                                     : getIDSwizzlerObject(classID));
    if (referent) referent->removeUse(nullptr);
}

void CKivIDSwizzler::assignIDSwizzler(KivClassID classID, CKivPersist* object) {
    const TKivSwizzler<CKivPersist> next(object);
    const bool keepsReferent = object != nullptr && getID() != 0 && object->getID() == getID();
    if (!keepsReferent && countsUses()) {
        dropUse(classID);
        store(object != nullptr ? object->getID() : 0, object);
        // The first use adds an object, and so gives it its ID.
        if (object != nullptr) object->addUse(getOwnerDatabase());
    }
    store(object != nullptr ? object->getID() : 0, object);
}

void CKivIDSwizzler::assignIDSwizzlerByID(KivClassID classID, KivObjectID id) {
    if (id != 0 && id == getID()) return;
    if (!countsUses()) return store(id);

    dropUse(classID);
    store(id);
    const TKivSwizzler<CKivPersist> referent(getIDSwizzlerObject(classID));
    if (referent) referent->addUse(getOwnerDatabase());
}

bool CKivIDSwizzler::compareIDSwizzlers(const CKivIDSwizzler& other) const {
    // An object that has no ID yet can only be known by its address.
    if (getID() == 0 && other.getID() == 0) return getLoaded() == other.getLoaded();
    return getID() == other.getID();
}

bool CKivIDSwizzler::compareIDSwizzlerByID(const CKivPersist* object) const {
    return object == nullptr ? fID == 0 : fID != 0 && object->getID() == fID;
}

CKivIDKey* CKivIDSwizzler::getKey() const {
    return getID() != 0 ? new CKivIDKey(getID()) : nullptr;
}

void CKivIDSwizzler::add(CKivDatabase* database, CKivPersist* owner) {
    fOwner = owner;
    if (IsRekeying(fOwner)) return;
    const TKivSwizzler<CKivPersist> referent(get());
    if (!referent) return;
    referent->addUse(database);
    fID = referent->getID();
}

CKivPersist* CKivIDSwizzler::remove(CKivDatabase* database) {
    if (IsRekeying(fOwner)) return fObject;
    const TKivSwizzler<CKivPersist> referent(get());
    if (referent) referent->removeUse(database);
    // A removed owner lies in no tree, so no purge reaches it. Holding itself, or another object
    // that is gone from the file as well, it would close a ring that nothing ever breaks.
    if (referent && (referent.get() == fOwner || !referent->isPermanent())) {
        store(referent->getID());
    }
    fOwner = nullptr;
    return fObject;
}

bool CKivIDSwizzler::purge() const {
    if (!fObject) return true;
    if (fObject->getID() != fID && fOwner != nullptr) {
        fID = fObject->getID();
        fOwner->setDirty(kKivChanged, nullptr);
    }
    fObject.reset();
    return true;
}
