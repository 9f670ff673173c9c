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
    if (target == nullptr) fRequests.storeAddLocation(self());
    if (object->getID() == 0) {
        object->setID(CKivRequestState::DrawID(*this, object, target));
    } else if (target == nullptr &&
               CKivClass::MayHoldLinks(
                   self(), CKivRequestState::GetFamilyRoot(*this, object->getClassID()))) {
        // An ID given by hand may be that of a linked object.
        CKivRequestState::ClaimID(*this, object);
    }
    if (isRequestRunning()) {
        return CKivRequestState::Enqueue(
            *this, new CKivAddObjectChore(this, object, kKivNullTag, addUse, target));
    }
    fRequests.serve(*this, [&] { CKivClass::AddObject(self(), object, target); });
    if (addUse) object->addUse(self());
    CKivRequestState::DrainIfOutermost(kKivAddObjectChoreID);
}

/// An object that goes to another database needs an ID that is new there too.
KivObjectID CKivRequestState::DrawID(CKivDatabaseBase& database, const CKivPersist* object,
                                     CKivDatabase* target) {
    const KivClassID classID = object->getClassID();
    CKivDatabase* next = target != nullptr ? target : database.getAddDestination(classID);
    if (next == nullptr || next == &database) return database.getUniqueID(1);

    std::vector<CKivDatabaseBase*> route = {&database};
    for (; next != nullptr && std::find(route.begin(), route.end(), next) == route.end();
         next = next->getAddDestination(classID)) {
        route.push_back(next);
    }
    KivObjectID id = CKivDatabaseParts::FileOf(database).getNextID();
    for (CKivDatabaseBase* each : route) {
        id = std::max(id, CKivDatabaseParts::FileOf(*each).getNextID());
    }
    for (CKivDatabaseBase* each : route) {
        CKivDatabaseParts::FileOf(*each).setNextID(id);
        each->getUniqueID(1);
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
        CKivRequestState::Enqueue(*this,
                                  new CKivRemoveObjectChore(this, object, kKivNullTag, removeUse));
    } else {
        fRequests.serve(*this, [&] {
            CKivClass::RemoveObject(self(), object);
            if (removeUse) object->removeUse(self());
        });
    }
    CKivRequestState::DrainIfOutermost(kKivRemoveObjectChoreID);
}

void CKivDatabaseBase::unindexObject(CKivPersist* object, KivTag tag) {
    const CKivHold hold(object);
    if (isRequestRunning()) {
        // The old value is there only now. The index by ID does not need it, and has to wait.
        CKivClass::LeaveSecondaryIndices(self(), object, tag);
        if (tag == kKivIdentityTag) {
            CKivRequestState::Enqueue(*this, new CKivRemoveObjectChore(this, object, tag, false));
        }
        return;
    }
    fRequests.serve(*this, [&] { CKivClass::UnindexObject(self(), object, tag); });
    CKivRequestState::DrainIfOutermost(kKivRemoveObjectChoreID);
}

void CKivDatabaseBase::indexObject(CKivPersist* object, KivTag tag) {
    const CKivHold hold(object);
    if (isRequestRunning()) {
        fRequests.setDrainBothKinds(true);
        if (tag != kKivIdentityTag && object->isPermanent()) {
            return CKivRequestState::Enqueue(*this, new ReenterChore(this, object, tag));
        }
        return CKivRequestState::Enqueue(*this,
                                         new CKivAddObjectChore(this, object, tag, false, nullptr));
    }
    fRequests.serve(*this, [&] { CKivClass::IndexObject(self(), object, tag); });
    CKivRequestState::DrainIfOutermost(kKivAddObjectChoreID);
}

void CKivRequestState::reenterIndices(CKivDatabaseBase& database, CKivPersist* object, KivTag tag) {
    serve(database, [&] { CKivClass::EnterSecondaryIndices(database.getDatabase(), object, tag); });
}

void CKivDatabaseBase::addXDBLink(CKivPersist* object, bool addUse) {
    CKivDatabase* home = object->getDatabase();
    KivRequire(home != nullptr);
    const CKivHold hold(object);
    const TKivScopeExit noteChange([this] { fFile.setHeaderDirty(true); });
    TKivSwizzler<CKivContainerLocation> location;
    home->getLocation(location);
    KivRequire(location != nullptr);
    CKivRequestState::ClaimID(*this, object);
    TKivSwizzler<CKivLocation> link;
    location->getLocalEquivalent(link, self());
    CKivClass::AddObject(self(), object, nullptr);
    if (addUse) object->addUse(self());
}

KivClassID CKivRequestState::GetFamilyRoot(const CKivDatabaseBase& database, KivClassID classID) {
    for (const CKivMetaClass* meta = database.getMetaClass(classID); meta != nullptr;
         meta = database.getMetaClass(classID)) {
        const KivClassID superID = meta->getSuperID();
        if (superID == 0 || superID == kKivPersistID || superID == classID) break;
        classID = superID;
    }
    return classID;
}

void CKivRequestState::ClaimID(CKivDatabaseBase& database, const CKivPersist* object) {
    // Index entries name an object by its ID alone, and their lookup searches a class with its
    // subclasses: two objects of one family here must never share an ID, or the lookup would find
    // one of them for both.
    const KivObjectID id = object->getID();
    KivRequire(id > 0);  // The engine hands out positive IDs only.
    TKivLocalKey<CKivIDKey> key(id);
    TKivSwizzler<CKivPersist> holder;
    database.findObject(holder, GetFamilyRoot(database, object->getClassID()), true, &key);
    KivRequire(holder == nullptr || holder == object);
    CKivDatabaseFile& file = CKivDatabaseParts::FileOf(database);
    if (id >= file.getNextID()) {
        // After the last ID there is none left to hand out, and the counter stays on it.
        file.setNextID(id < INT32_MAX ? id + 1 : id);
        file.setHeaderDirty(true);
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
    fRequests.serve(*this, [&] { root->removeTemps(all); });
    root->setDirty();
    CKivRequestState::DrainIfOutermost(kKivRemoveObjectChoreID);
}

// The queue

void CKivRequestState::Enqueue(CKivDatabaseBase& database, CKivChore* request) {
    database.addChore(request);
    gRequestsQueued = true;
}

void CKivRequestState::DrainIfOutermost(int32_t choreClass) {
    if (!gRequestsQueued || CKivDatabaseParts::AddRemoveState() != kKivAddRemoveIdle) return;
    // A request can leave chores on any database, and running one can change the list of them.
    while (CKivDatabaseParts::FindDatabase([&](CKivDatabase& database) {
        return CKivDatabaseParts::RequestsOf(database).drain(database, choreClass);
    })) {
    }
    gRequestsQueued = nullptr != CKivDatabaseParts::FindDatabase([](CKivDatabase& database) {
                          return CKivDatabaseParts::RequestsOf(database).hasPending();
                      });
}

bool CKivRequestState::drain(CKivDatabaseBase& database, int32_t choreClass) {
    const CKivHold hold(&database);
    const TKivFocus<int32_t> state(CKivDatabaseParts::AddRemoveState(), kKivAddRemoveDraining);
    for (bool ranAny = false;; ranAny = true) {
        // An object has to be out before it can come back.
        const int32_t eitherKind =
            fPendingRemoves != 0 ? kKivRemoveObjectChoreID : kKivAddObjectChoreID;
        TKivFocus<bool> running;
        CKivChore* chore = database.getChore(fDrainBothKinds ? eitherKind : choreClass, running);
        if (chore == nullptr) {
            fDrainBothKinds = false;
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

void CKivRequestState::doAddObjectChores(CKivDatabaseBase& database) {
    drain(database, kKivAddObjectChoreID);
}

void CKivRequestState::doRemoveObjectChores(CKivDatabaseBase& database) {
    drain(database, kKivRemoveObjectChoreID);
}
