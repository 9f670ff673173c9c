// Adding, removing and indexing: the requests that go to the class catalogue, one at a time.

#include <algorithm>
#include <vector>

#include "database/DatabaseParts.h"
#include "kiv/database/Class.h"
#include "kiv/database/Database.h"
#include "kiv/database/RequestChore.h"
#include "kiv/indextrees/IDKey.h"
#include "kiv/objectmodel/PersistGate.h"

namespace {

/// The mark of an object that is not to be removed.
constexpr KivMark kInvalidMark = 0xFFFFFFFF;

/// Set while some database may have queued requests, which spares most requests the search.
constinit bool gRequestsQueued = false;

/// The second half of a change of an indexed field that was made inside a running request.
class ReenterChore : public CKivAddObjectChore {
public:
    ReenterChore(CKivLaborer* laborer, CKivPersist* object, KivTag tag)
        : CKivAddObjectChore(laborer, object, tag, false, nullptr) {}

protected:
    void request(CKivPersist* object, KivTag tag, bool /*addUse*/) override {
        CKivDatabaseParts::ReenterIndices(*getDatabase(), object, tag);
    }
};

}  // namespace

template <class Work>
void CKivDatabaseBase::serve(Work work) {
    // Set at the end, because an early commit clears it.
    const TKivScopeExit noteChange([this] { fFile.setHeaderDirty(true); });
    const TKivFocus<bool> busy(fRequests.getServingFlag(), true);
    const TKivFocus<int32_t> state(FAddRemoveState, kKivAddRemoveBusy);
    work();
}

void CKivDatabaseBase::addObject(CKivPersist* object, bool addUse, CKivDatabase* target) {
    if (object->isPermanent()) {
        // Stored before, it would be stored twice.
        if (object->isDetached()) KivFail(kKivOSErrorMessage);
        // It may be on its way out, and then it has to come back afterwards.
        if (!isRequestRunning() || fRequests.getPendingRemoves() == 0) return;
        fRequests.setDrainBothKinds(true);
    }
    // Without a metaclass, or while closed with no new file begun, the object would be given an ID
    // and then never be stored: an open of an existing file forgets what was added beforehand.
    KivRequire((isOpen() || fFile.isCreated()) && findByID(object->getClassID()) != nullptr);
    const CKivHold hold(object);
    if (target == nullptr) storeAddLocation();
    if (object->getID() == 0) {
        object->setID(drawID(object, target));
    } else if (target == nullptr &&
               CKivClass::MayHoldLinks(self(), getFamilyRoot(object->getClassID()))) {
        // An ID given by hand may be that of a linked object.
        claimID(object);
    }
    if (isRequestRunning()) {
        return enqueue(new CKivAddObjectChore(this, object, kKivNullTag, addUse, target));
    }
    serve([&] { CKivClass::AddObject(self(), object, target); });
    if (addUse) object->addUse(self());
    DrainIfOutermost(kKivAddObjectChoreID);
}

/// An object that goes to another database needs an ID that is new there too.
KivObjectID CKivDatabaseBase::drawID(const CKivPersist* object, CKivDatabase* target) {
    const KivClassID classID = object->getClassID();
    CKivDatabase* next = target != nullptr ? target : getAddDestination(classID);
    if (next == nullptr || next == self()) return getUniqueID(1);

    std::vector<CKivDatabase*> route = {self()};
    for (; next != nullptr && std::find(route.begin(), route.end(), next) == route.end();
         next = next->getAddDestination(classID)) {
        route.push_back(next);
    }
    KivObjectID id = fFile.getNextID();
    for (const CKivDatabase* database : route) id = std::max(id, database->fFile.getNextID());
    for (CKivDatabase* database : route) {
        database->fFile.setNextID(id);
        database->getUniqueID(1);
    }
    return id;
}

void CKivDatabaseBase::removeObject(CKivPersist* object, bool removeUse) {
    if (!object->isPermanent() || object->getMark() == kInvalidMark) return;
    CKivDatabase* home = object->getDatabase();
    if (home == nullptr) return;
    const CKivHold hold(object);
    if (home != self()) {
        removeXDBLink(object, removeUse);
        home->removeObject(object, removeUse);
    } else if (isRequestRunning()) {
        // The entries are found by the object's values, which may not last until the chore runs.
        CKivClass::LeaveSecondaryIndices(self(), object, kKivNullTag);
        enqueue(new CKivRemoveObjectChore(this, object, kKivNullTag, removeUse));
    } else {
        serve([&] {
            CKivClass::RemoveObject(self(), object);
            if (removeUse) object->removeUse(self());
        });
    }
    DrainIfOutermost(kKivRemoveObjectChoreID);
}

void CKivDatabaseBase::unindexObject(CKivPersist* object, KivTag tag) {
    const CKivHold hold(object);
    if (isRequestRunning()) {
        // The old value is there only now. The index by ID does not need it, and has to wait.
        CKivClass::LeaveSecondaryIndices(self(), object, tag);
        if (tag == kKivIdentityTag) enqueue(new CKivRemoveObjectChore(this, object, tag, false));
        return;
    }
    serve([&] { CKivClass::UnindexObject(self(), object, tag); });
    DrainIfOutermost(kKivRemoveObjectChoreID);
}

void CKivDatabaseBase::indexObject(CKivPersist* object, KivTag tag) {
    const CKivHold hold(object);
    if (isRequestRunning()) {
        fRequests.setDrainBothKinds(true);
        if (tag != kKivIdentityTag && object->isPermanent()) {
            return enqueue(new ReenterChore(this, object, tag));
        }
        return enqueue(new CKivAddObjectChore(this, object, tag, false, nullptr));
    }
    serve([&] { CKivClass::IndexObject(self(), object, tag); });
    DrainIfOutermost(kKivAddObjectChoreID);
}

void CKivDatabaseBase::reenterIndices(CKivPersist* object, KivTag tag) {
    serve([&] { CKivClass::EnterSecondaryIndices(self(), object, tag); });
}

void CKivDatabaseBase::addXDBLink(CKivPersist* object, bool addUse) {
    CKivDatabase* home = object->getDatabase();
    KivRequire(home != nullptr);
    const CKivHold hold(object);
    const TKivScopeExit noteChange([this] { fFile.setHeaderDirty(true); });
    TKivSwizzler<CKivContainerLocation> location;
    home->getLocation(location);
    KivRequire(location != nullptr);
    claimID(object);
    TKivSwizzler<CKivLocation> link;
    location->getLocalEquivalent(link, self());
    CKivClass::AddObject(self(), object, nullptr);
    if (addUse) object->addUse(self());
}

KivClassID CKivDatabaseBase::getFamilyRoot(KivClassID classID) const {
    for (const CKivMetaClass* meta = getMetaClass(classID); meta != nullptr;
         meta = getMetaClass(classID)) {
        const KivClassID superID = meta->getSuperID();
        if (superID == 0 || superID == kKivPersistID || superID == classID) break;
        classID = superID;
    }
    return classID;
}

void CKivDatabaseBase::claimID(const CKivPersist* object) {
    // Index entries name an object by its ID alone, and their lookup searches a class with its
    // subclasses: two objects of one family here must never share an ID, or the lookup would find
    // one of them for both.
    const KivObjectID id = object->getID();
    KivRequire(id > 0);  // The engine hands out positive IDs only.
    TKivLocalKey<CKivIDKey> key(id);
    TKivSwizzler<CKivPersist> holder;
    findObject(holder, getFamilyRoot(object->getClassID()), true, &key);
    KivRequire(holder == nullptr || holder == object);
    if (id >= fFile.getNextID()) {
        // After the last ID there is none left to hand out, and the counter stays on it.
        fFile.setNextID(id < INT32_MAX ? id + 1 : id);
        fFile.setHeaderDirty(true);
    }
}

void CKivDatabaseBase::removeXDBLink(CKivPersist* object, bool removeUse) {
    const CKivHold hold(object);
    const TKivScopeExit noteChange([this] { fFile.setHeaderDirty(true); });
    CKivClass::RemoveObject(self(), object);
    if (removeUse) object->removeUse(self());
}

void CKivDatabaseBase::addUse(CKivPersist* object) {
    const CKivHold hold(object);
    if (object->getUseCnt() <= 0) addObject(object);
    object->addUse(self());
}

void CKivDatabaseBase::removeUse(CKivPersist* object) {
    const CKivHold hold(object);
    if (object->getUseCnt() == 1) removeObject(object);
    object->removeUse(self());
}

void CKivDatabaseBase::removeTempObjects(bool all) {
    TKivSwizzler<CKivCollection> root;
    fFile.getClassRoot().getRoot(root, kKivClassNodeID, this, false, kKivClassRootOffset);
    if (root == nullptr) return;
    // An object may take others with it, and they have to wait until its tree is gone.
    serve([&] { root->removeTemps(all); });
    root->setDirty();
    DrainIfOutermost(kKivRemoveObjectChoreID);
}

// The queue

void CKivDatabaseBase::enqueue(CKivChore* request) {
    addChore(request);
    gRequestsQueued = true;
}

void CKivDatabaseBase::DrainIfOutermost(int32_t choreClass) {
    if (!gRequestsQueued || FAddRemoveState != kKivAddRemoveIdle) return;
    // A request can leave chores on any database, and running one can change the list of them.
    while (FindDatabase([&](CKivDatabase& database) { return database.drain(choreClass); })) {
    }
    gRequestsQueued = nullptr != FindDatabase([](const CKivDatabase& database) {
                          return database.fRequests.hasPending();
                      });
}

/// Answers whether there was anything to run.
bool CKivDatabaseBase::drain(int32_t choreClass) {
    const CKivHold hold(this);
    const TKivFocus<int32_t> state(FAddRemoveState, kKivAddRemoveDraining);
    for (bool ranAny = false;; ranAny = true) {
        // An object has to be out before it can come back.
        const int32_t eitherKind =
            fRequests.getPendingRemoves() != 0 ? kKivRemoveObjectChoreID : kKivAddObjectChoreID;
        TKivFocus<bool> running;
        CKivChore* chore = getChore(fRequests.drainsBothKinds() ? eitherKind : choreClass, running);
        if (chore == nullptr) {
            fRequests.setDrainBothKinds(false);
            return ranAny;
        }
        const TKivScopeExit discard([&] {
            running.restore();
            delete chore;
        });
        int32_t budget = 1;
        chore->perform(&budget);
    }
}

void CKivDatabaseBase::doAddObjectChores() {
    drain(kKivAddObjectChoreID);
}

void CKivDatabaseBase::doRemoveObjectChores() {
    drain(kKivRemoveObjectChoreID);
}
