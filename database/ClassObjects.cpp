// Entering objects into the indices of their class, and taking them out again.

#include <vector>

#include "database/Catalogue.h"
#include "kiv/navigation/IndexIterator.h"

namespace {

/// The node class of an object-ID index whose entries name their own databases. The engine has no
/// such index, but leaves an application's alone.
constexpr auto kSelfLocatingIndexID = static_cast<KivClassID>(0x81000098);

/// Empty for a class that the database does not know.
CKivClassRef FindOrAddClass(CKivDatabase* database, KivClassID classID) {
    CKivClassRef record(database, classID);
    if (record) return record;
    CKivMetaClass* meta = database->getMetaClass(classID);
    if (meta == nullptr) return {};
    database->addClass(meta);
    return {database, classID};
}

/// Calls `action(tree)` for the secondary indices that depend on `tag`, or for the null tag all.
template <class Action>
void ForEachSecondary(const CKivClassRef& record, KivTag tag, Action action) {
    for (int16_t number = 1; number < record->getIndexCount(); ++number) {
        if (tag != kKivNullTag && !record->getIndex(number).dependsOn(tag)) continue;
        if (const CKivIndexTree tree = CKivIndexTree::FindUsable(record, number)) action(tree);
    }
}

void EnterSecondaries(const CKivClassRef& record, CKivPersist* object, KivTag tag) {
    ForEachSecondary(record, tag, [=](const CKivIndexTree& tree) { tree.insertIfMissing(object); });
}

void LeaveSecondaries(const CKivClassRef& record, CKivPersist* object, KivTag tag) {
    ForEachSecondary(record, tag, [=](const CKivIndexTree& tree) { tree.remove(object); });
}

void CountObjects(const CKivClassRef& record, int32_t difference) {
    record->changeObjectCount(difference);
    record.setChanged();
}

/// Recycles when the cache reaches into its reserve. Done before a request changes anything, so
/// that running out of memory here fails the request while nothing has happened yet.
void MakeRoomForRequest() {
    CKivRecyclable::MakeRoom(1);
}

/// Takes an object out of the indices of its class, which it has just entered.
void Withdraw(const CKivClassRef& record, CKivPersist* object) {
    // An undo that ran out of memory would leave the object half stored. The few nodes that giving
    // back its space needs come out of the budget's reserve.
    const TKivFocus<bool> noRecycling(CKivRecyclable::FRecycling, true);
    LeaveSecondaries(record, object, kKivNullTag);
    record->removeObject(object, record.getNode(), record.getPosition(), 0);
}

TKivSwizzler<CKivContainerLocation> LocationOf(const CKivDatabase* database) {
    TKivSwizzler<CKivContainerLocation> location;
    database->getLocation(location);
    KivRequire(static_cast<bool>(location));
    return location;
}

/// Fails unless the class may link objects of `home`. The entries of links name no database, so
/// all of a class's links have to be in the one that it notes.
void RequireTarget(const CKivClassRef& record, const CKivDatabase* home) {
    EKivClassEntry::LocationRef& noted = record->getTargetLocation();
    if (noted.getID() == 0 || record->getIndex(0).getClassID() == kSelfLocatingIndexID) return;
    const TKivSwizzler<CKivContainerLocation> known = noted.get();
    KivRequire(known && *known == *LocationOf(home));
}

/// Stores a new object in another database, if one is named or set as the add destination.
void SendToDestination(const CKivClassRef& record, CKivPersist* object, CKivDatabase* target) {
    CKivDatabase* database = record.getDatabase();
    if (target == nullptr) target = record.getNode()->getAddDestination(record.getPosition());
    if (target == nullptr) target = database->getAddDestination(0);
    if (target == nullptr || target == database) return;
    RequireTarget(record, target);
    target->addObject(object, true, nullptr);
}

/// Notes where the class's linked objects are to be found, unless that is known, and fails if
/// `home` is not that place.
void NoteTarget(const CKivClassRef& record, const CKivDatabase* home) {
    RequireTarget(record, home);
    if (record->getTargetLocation().getID() != 0 ||
        record->getIndex(0).getClassID() == kSelfLocatingIndexID) {
        return;
    }
    const TKivSwizzler<CKivContainerLocation> location = LocationOf(home);
    TKivSwizzler<CKivLocation> local;
    location->getLocalEquivalent(local, record.getDatabase());
    record->getTargetLocation().store(local->getID(), local);
    record.setChanged();
}

/// Stops at a class that notes where its links are, or whose object-ID index may hold links that
/// it does not note.
uint32_t NotesLinks(CKivClass* node, int32_t position, KivClassID /*parentID*/, void* /*data*/) {
    EKivClassEntry& record = node->getRecord(position);
    const bool notes =
        record.getTargetLocation().getID() != 0 ||
        (record.getIndexCount() != 0 && record.getIndex(0).getClassID() == kSelfLocatingIndexID);
    return notes ? 1 : 0;
}

/// Takes the entry's object out of each `CKivIndexTree` in the vector `trees`.
uint32_t LeaveTrees(CKivSwizzler& /*result*/, const CKivCollection* leaf, int32_t index,
                    int32_t /*callerValue*/, void* trees) {
    TKivSwizzler<CKivPersistBase> object;
    leaf->getObject(object, index);
    if (!object) return 0;
    for (const CKivIndexTree& tree : *static_cast<std::vector<CKivIndexTree>*>(trees)) {
        tree.remove(object.as<CKivPersist>());
    }
    return 0;
}

void RemoveTemporaryObjects(CKivDatabase* database, KivClassID classID) {
    const CKivSelect selection(classID, false);
    const TKivSwizzler<CKivIterator> cursor = new CKivIndexIterator(database, &selection);
    TKivSwizzler<CKivPersist> object;
    for (cursor->currentObject(object); cursor->more();) {
        if (object && object->isTemporary()) {
            cursor->removeCurrent();
            cursor->currentObject(object);
        } else {
            cursor->nextObject(object);
        }
    }
}

}  // namespace

void CKivClass::AddObject(CKivDatabase* database, CKivPersist* object, CKivDatabase* target) {
    const CKivHold hold(object);
    MakeRoomForRequest();
    const CKivClassRef record = FindOrAddClass(database, object->getClassID());
    if (!record || record->getIndexCount() == 0) return;

    if (!object->isPermanent()) SendToDestination(record, object, target);
    if (object->isPermanent()) {
        const CKivDatabase* home = object->getDatabase();
        if (home == nullptr || home == database) return;
        NoteTarget(record, home);
    }
    CKivIndexTree(record, 0).insert(object);
    {
        // An add that fails has not happened: the object leaves the indices it entered.
        const TKivScopeFailure withdraw([&] { Withdraw(record, object); });
        ForEachSecondary(record, kKivNullTag,
                         [=](const CKivIndexTree& tree) { tree.insert(object); });
    }
    CountObjects(record, 1);
}

void CKivClass::IndexObject(CKivDatabase* database, CKivPersist* object, KivTag tag) {
    const CKivHold hold(object);
    MakeRoomForRequest();
    const CKivClassRef record = FindOrAddClass(database, object->getClassID());
    if (!record || record->getIndexCount() == 0) return;

    if (CKivIDEntry(record, object)) {
        CountObjects(record, 1);
        if (tag != kKivNullTag) EnterSecondaries(record, object, tag);
    } else if (record->getIndex(0).dependsOn(tag)) {
        // Leaving index 0 took the object out of the database, and this brings it back.
        if (object->isPermanent() && object->getDatabase() == nullptr) return;
        if (object->getID() == 0) object->storeID(database->getUniqueID(1));
        CKivIndexTree(record, 0).insert(object);
        CountObjects(record, 1);
        EnterSecondaries(record, object, kKivNullTag);
    } else if (!object->isPermanent()) {
        database->addObject(object, false, nullptr);
    }
}

bool CKivClass::MayHoldLinks(CKivDatabase* database, KivClassID classID) {
    // A class keeps its note until its last object leaves, so the answer errs on the safe side.
    const CKivClassRef record(database, classID != 0 ? classID : kKivPersistID);
    if (!record) return false;
    return NotesLinks(record.getNode(), record.getPosition(), 0, nullptr) != 0 ||
           KivDoUntilSubclass(record, NotesLinks, nullptr) != 0;
}

void CKivClass::RemoveObject(CKivDatabase* database, CKivPersist* object) {
    const CKivHold hold(object);
    MakeRoomForRequest();
    const CKivClassRef record(database, object->getClassID());
    if (!record || !CKivIDEntry(record, object)) return;

    LeaveSecondaries(record, object, kKivNullTag);
    record->removeObject(object, record.getNode(), record.getPosition(), 0);
    CountObjects(record, -1);
    if (record->getObjectCount() == 0) {
        record->getTargetLocation().store(0);
        record.setChanged();
    }
}

void CKivClass::UnindexObject(CKivDatabase* database, CKivPersist* object, KivTag tag) {
    const CKivHold hold(object);
    MakeRoomForRequest();
    const CKivClassRef record(database, object->getClassID());
    if (!record || !CKivIDEntry(record, object)) return;

    if (tag != kKivNullTag) LeaveSecondaries(record, object, tag);
    if (record->getIndex(0).dependsOn(tag)) {
        record->removeObject(object, record.getNode(), record.getPosition(), 0);
    }
    CountObjects(record, -1);
}

void CKivClass::LeaveSecondaryIndices(CKivDatabase* database, CKivPersist* object, KivTag tag) {
    const CKivClassRef record(database, object->getClassID());
    if (record && CKivIDEntry(record, object)) LeaveSecondaries(record, object, tag);
}

void CKivClass::EnterSecondaryIndices(CKivDatabase* database, CKivPersist* object, KivTag tag) {
    const CKivClassRef record(database, object->getClassID());
    if (record && CKivIDEntry(record, object)) EnterSecondaries(record, object, tag);
}

void EKivClassEntry::removeObject(CKivPersist* object, CKivClass* node, int32_t position,
                                  int16_t indexNumber) {
    const CKivClassRef record(node, position);
    const CKivIndexTree tree = CKivIndexTree::FindUsable(record, indexNumber);
    if (!tree) return;
    if (indexNumber != 0) {
        tree.remove(object);
    } else if (const CKivIDEntry entry{record, object}) {
        const CKivIndexTree::Context context(tree);
        CKivDoDBVerb verb = tree.makeVerb();
        entry.fLeaf->removeObject(verb, entry.fIndex, object);
    }
}

void EKivClassEntry::removeTemps(CKivClass* node, int32_t position, bool all) {
    if (!fTemporary && !all) return;
    const CKivClassRef record(node, position);
    if (fIndexCount == 0 || fIndices[0].getMark() == 0 || !record.isKnown()) return;
    if (fTemporary) {
        dropAllObjects(node, position);
    } else {
        RemoveTemporaryObjects(record.getDatabase(), fID);
    }
}

void EKivClassEntry::dropAllObjects(CKivClass* node, int32_t position) {
    const CKivClassRef record(node, position);

    // A tree that only this class fills goes as a whole; a shared one keeps the others' entries.
    std::vector<CKivIndexTree> shared;
    ForEachSecondary(record, kKivNullTag, [&](const CKivIndexTree& tree) {
        if (tree.isShared()) {
            shared.push_back(tree);
        } else {
            tree.getIndex().dropTree(position);
        }
    });
    if (!shared.empty()) {
        CKivSwizzler unused;
        CKivClass::DoUntilObject(unused, nullptr, record.getDatabase(), fID, 0, false, LeaveTrees,
                                 &shared);
    }

    const CKivIndexTree::Context context(CKivIndexTree(record, 0));
    fIndices[0].dropTree(position);
    record->fObjectCount = 0;
    record->fTargetLocation.store(0);
    record.setChanged();
}
