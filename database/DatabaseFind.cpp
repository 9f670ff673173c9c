// Finding, iterating and walking, all of which the class catalogue and the cursors carry out.

#include "database/Catalogue.h"
#include "kiv/database/Class.h"
#include "kiv/database/Database.h"
#include "kiv/navigation/IndexIterator.h"
#include "kiv/navigation/Query.h"
#include "kiv/storage/FreeList.h"

namespace {

/// Stops at a class that has objects outside the tree of the `EKivClassIndex` `index`. Without
/// one, the objects are in the class's own index by ID, which no other class shares.
uint32_t HasObjectsElsewhere(CKivClass* node, int32_t position, KivClassID /*parentID*/,
                             void* index) {
    const EKivClassEntry& record = node->getRecord(position);
    const auto* shared = static_cast<const EKivClassIndex*>(index);
    const bool isElsewhere =
        record.getObjectCount() > 0 && (shared == nullptr || record.findSharedIndex(*shared) < 0);
    return isElsewhere ? 1 : 0;
}

/// Whether one index delivers all that the selection covers in the selection's order. Each class
/// is walked in its turn, so classes whose objects lie in trees of their own would come out one
/// after the other.
bool HasIndexInOrder(CKivDatabase* database, const CKivSelect& selection) {
    CKivOrder order = selection.getOrder();
    int16_t indexNumber = 0;
    bool scan = true;
    if (CKivClass::GetOptimizerInfo(database, selection.getWalkedClassID(), selection.getKey(),
                                    &order, indexNumber, scan) == 0) {
        return false;
    }
    if (!selection.includesSubclasses()) return true;
    const CKivClassRef record(database, selection.getWalkedClassID());
    EKivClassIndex* index = indexNumber != 0 ? &record->getIndex(indexNumber) : nullptr;
    return KivDoUntilSubclass(record, HasObjectsElsewhere, index) == 0;
}

/// Sorts the matches into a query that lives as long as `cursor` does.
void IterateSorted(CKivDatabase* database, TKivSwizzler<CKivIterator>& cursor,
                   const CKivSelect& selection, bool ascending, int32_t callerValue,
                   bool addQuery) {
    const TKivSwizzler<CKivQuery> query = new CKivQuery(&selection, false);
    query->setFlag(kKivTemporaryFlag, true);
    const TKivScopeFailure takeBack([&] { database->removeObject(query, true); });
    if (addQuery) database->addObject(query, true, database);
    query->addList(&selection.getOrder(), database);
    query->execute(database, cursor, kKivAllObjects);
    query->getIterator(cursor, static_cast<CKivKey*>(nullptr), ascending, callerValue);
}

}  // namespace

void CKivDatabaseBase::findObject(CKivSwizzler& result, CKivSelect* selection,
                                  int32_t callerValue) const {
    try {
        // Most finds are of one object by ID, and they are spared the walk of the classes.
        if (selection != nullptr && KivFindInOwnIDIndex(result, self(), *selection, callerValue)) {
            return;
        }
        CKivDoFindVerb request(self(), selection, callerValue);
        CKivClass::FindObject(result, request);
    } catch (long code) {
        if (code != kKivNotFound) throw;
        result.reset();
    }
}

void CKivDatabaseBase::findObject(CKivSwizzler& result, KivClassID classID, bool includeSubclasses,
                                  CKivKey* key, int32_t callerValue) const {
    CKivSelect selection(classID, includeSubclasses, key);
    findObject(result, &selection, callerValue);
}

void CKivDatabaseBase::getIterator(TKivSwizzler<CKivIterator>& cursor, const CKivSelect* selection,
                                   bool ascending, int32_t callerValue, bool addQuery) {
    // A copy, since the cursor may be all that keeps the caller's selection or its key alive.
    const CKivSelect wanted = selection != nullptr ? *selection : CKivSelect();
    cursor.reset();
    if (wanted.isOrdered() && !HasIndexInOrder(self(), wanted)) {
        return IterateSorted(self(), cursor, wanted, ascending, callerValue, addQuery);
    }
    createIterator(cursor, wanted.getClassID(), wanted.includesSubclasses(), wanted.getKey(),
                   wanted.isOrdered() ? &wanted.getOrder() : nullptr, ascending, callerValue);
}

void CKivDatabaseBase::getIterator(TKivSwizzler<CKivIterator>& cursor, KivClassID classID,
                                   bool includeSubclasses, CKivKey* key, const CKivOrder* order,
                                   bool ascending, int32_t callerValue, bool addQuery) {
    const CKivSelect selection(classID, includeSubclasses, key, order);
    getIterator(cursor, &selection, ascending, callerValue, addQuery);
}

void CKivDatabaseBase::createIterator(TKivSwizzler<CKivIterator>& cursor, KivClassID classID,
                                      bool includeSubclasses, CKivKey* key, const CKivOrder* order,
                                      bool ascending, int32_t callerValue) {
    const CKivSelect selection(classID, includeSubclasses, key, order);
    cursor = new CKivIndexIterator(self(), &selection, ascending, callerValue, true);
}

uint32_t CKivDatabaseBase::doUntilClass(KivClassID classID, bool includeSubclasses,
                                        KivClassVisitor visitor, void* data) const {
    CKivDoFindVerb request(self(), classID, includeSubclasses, visitor, data);
    return CKivClass::DoUntilClass(request);
}

uint32_t CKivDatabaseBase::doUntilKey(CKivSelect* selection, KivEntryVisitor callback, void* data,
                                      int32_t callerValue) const {
    CKivDoFindVerb request(self(), selection, callerValue, callback, data);
    return CKivClass::DoUntilKey(request);
}

uint32_t CKivDatabaseBase::doUntilObject(CKivSwizzler& result, CKivPersist* start,
                                         KivClassID classID, int16_t indexNumber,
                                         bool includeSubclasses, KivEntryVisitor callback,
                                         void* data) const {
    const CKivHold hold(start);  // It may be the result of an earlier walk.
    result.reset();
    return CKivClass::DoUntilObject(result, start, self(), classID, indexNumber, includeSubclasses,
                                    callback, data);
}

uint32_t CKivDatabaseBase::doUntil(CKivSwizzler& result, KivObjectVisitor visitor, void* data,
                                   bool load, int32_t callerValue) {
    const auto walk = [&](const EKivHead& head, KivClassID nodeClassID, int32_t childOffset) {
        TKivSwizzler<CKivCollection> root = head.getLoadedRoot();
        if (load) head.getRoot(root, nodeClassID, this, false, childOffset);
        return root != nullptr ? root->doUntil(result, visitor, data, load, callerValue) : 0;
    };
    result.reset();
    const uint32_t answer = walk(fFile.getClassRoot(), kKivClassNodeID, kKivClassRootOffset);
    return answer != 0 ? answer
                       : walk(fFile.getFreeRoot(), kKivFreeListID, kKivFreeListChildOffset);
}
