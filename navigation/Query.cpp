// A query's lists, and how they are filled and walked.

#include "kiv/navigation/Query.h"

#include "kiv/database/Database.h"
#include "kiv/keys/Key.h"
#include "kiv/navigation/SetIterator.h"
#include "kiv/objectmodel/PersistGate.h"
#include "navigation/SetLeaves.h"
#include "navigation/TargetLocation.h"

namespace {

// Both IDs are reduced to their leaf class first, so a caller may name any class that maps to the
// same leaves as the list's.
bool HasNodeClass(const EKivSet& list, KivClassID nodeClassID) {
    return KivLeafClassID(list.getLeafClassID()) == KivLeafClassID(nodeClassID);
}

/// The selection's class may lack the sort field, so that only an object can tell its type.
void FitLeavesTo(EKivSet& list, const CKivPersist& object) {
    const KivTag sortTag = list.getOrder().getFirstTag();
    if (list.getLeafClassID() != kKivIDListClassID || sortTag == kKivNullTag) return;
    // A type without a leaf class gives 0, and the list then keeps its ID leaves. Once another
    // class has been set, the check above keeps later objects from changing it.
    if (const KivClassID leafClassID = KivLeafClassForType(object.getTagType(sortTag))) {
        list.setLeafClassID(leafClassID);
    }
}

}  // namespace

CKivQuery::CKivQuery(const CKivSelect* select, bool useCounts) {
    IKivQuery(select, useCounts);
}

CKivQuery::CKivQuery(KivClassID classID, bool includeSubclasses, CKivKey* key,
                     const CKivOrder* order, bool useCounts) {
    const CKivSelect select(classID, includeSubclasses, key, order);
    IKivQuery(&select, useCounts);
}

// Both constructors end here. A null selection leaves fSelect at its default.
void CKivQuery::IKivQuery(const CKivSelect* select, bool useCounts) {
    if (select != nullptr) KivRequireStorableKey(select->getKey());
    if (select != nullptr) fSelect = *select;
    // Sorting belongs to the lists, which have an order of their own, so the selection keeps none.
    fSelect.setOrder(CKivOrder());
    for (EKivSet& list : fLists) {
        list.setUseCounts(useCounts);
        list.setObjClassID(fSelect.getClassID());
    }
    setFlag(kKivObjectSortMask, false);
    setFlag(kKivEngineObjectFlag, true);
}

const EKivSet& CKivQuery::getList(int16_t position) const {
    KivRequire(position >= 0 && position < fCount);
    return fLists[position];
}

// Takes the next free slot, and fails once kMaxLists are in use. A node class of 0 means plain ID
// leaves.
EKivSet& CKivQuery::claimList(KivClassID nodeClassID) {
    KivRequire(fCount < kMaxLists);
    EKivSet& list = fLists[fCount];
    // A revert may have taken the list away and left its description behind.
    list.forgetTree();
    list.setObjClassID(fSelect.getClassID());
    list.setLeafClassID(nodeClassID != 0 ? nodeClassID : kKivIDListClassID);
    // Raised last, so that a failure above leaves the slot unclaimed.
    ++fCount;
    return list;
}

void CKivQuery::addList(KivTag sortTag, KivClassID nodeClassID) {
    claimList(nodeClassID).setSortTag(sortTag);
}

void CKivQuery::addList(const CKivOrder* order, KivClassID nodeClassID) {
    claimList(nodeClassID).setOrder(order);
}

// The leaf class follows from the type of the field that is sorted by, looked up in the given
// database or else in the query's own. If no class fits, the lookup gives 0 and claimList falls
// back on ID leaves.
void CKivQuery::addList(const CKivOrder* order, CKivDatabase* database) {
    const KivTag sortTag = order != nullptr ? order->getFirstTag() : kKivNullTag;
    addList(order, KivLeafClassForTag(database != nullptr ? database : getDatabase(),
                                      fSelect.getClassID(), sortTag));
}

// The whole order has to be equal, not just its first tag, and the order must not be null. The
// answer is -1 if no list matches.
int16_t CKivQuery::getListOffset(KivClassID nodeClassID, const CKivOrder* order) const {
    for (int16_t position = 0; position < fCount; ++position) {
        const EKivSet& list = fLists[position];
        if (HasNodeClass(list, nodeClassID) && list.getOrder() == *order) return position;
    }
    return -1;
}

int16_t CKivQuery::getListOffset(KivClassID nodeClassID, KivTag sortTag) const {
    // A null tag asks here for a list with any order, so the first one of the node class will do.
    if (sortTag != kKivNullTag) return findListByTag(nodeClassID, sortTag);
    for (int16_t position = 0; position < fCount; ++position) {
        if (HasNodeClass(fLists[position], nodeClassID)) return position;
    }
    return -1;
}

// A null tag is matched literally and finds only a list without a sort tag. deleteList relies on
// this: going through getListOffset, a null tag could delete a sorted list.
int16_t CKivQuery::findListByTag(KivClassID nodeClassID, KivTag sortTag) const {
    for (int16_t position = 0; position < fCount; ++position) {
        const EKivSet& list = fLists[position];
        if (HasNodeClass(list, nodeClassID) && list.getOrder().getFirstTag() == sortTag) {
            return position;
        }
    }
    return -1;
}

bool CKivQuery::deleteList(KivClassID nodeClassID, const CKivOrder* order) {
    return deleteListAt(getListOffset(nodeClassID, order));
}

bool CKivQuery::deleteList(KivClassID nodeClassID, KivTag sortTag) {
    return deleteListAt(findListByTag(nodeClassID, sortTag));
}

// Takes the -1 of a failed lookup and answers false.
bool CKivQuery::deleteListAt(int16_t position) {
    if (position < 0) return false;
    const CKivPersistGate pin(this, kKivPinning);
    fLists[position].removeSet();
    // Closes the gap by swapping. With three lists and position 0, the count drops to 2, then
    // slots 0 and 1 and slots 1 and 2 trade places, which leaves the emptied list in slot 2,
    // outside the count.
    for (--fCount; position < fCount; ++position) fLists[position].swap(fLists[position + 1]);
    return true;
}

uint32_t CKivQuery::doUntilList(CKivSwizzler& result, KivClassID nodeClassID,
                                const CKivOrder* order, KivEntryVisitor callback,
                                void* data) const {
    return doUntilListAt(result, getListOffset(nodeClassID, order), callback, data);
}

uint32_t CKivQuery::doUntilList(CKivSwizzler& result, KivClassID nodeClassID, KivTag sortTag,
                                KivEntryVisitor callback, void* data) const {
    return doUntilListAt(result, findListByTag(nodeClassID, sortTag), callback, data);
}

// A list that was not found gives 0 and an empty result, the same as a walk that no callback
// stopped.
uint32_t CKivQuery::doUntilListAt(CKivSwizzler& result, int16_t position, KivEntryVisitor callback,
                                  void* data) const {
    result.reset();
    return position >= 0 ? fLists[position].doUntilSet(result, callback, data) : 0;
}

void CKivQuery::addObject(CKivPersist* object) {
    // An entry names its object by ID alone, and no list may lose an object that the others hold.
    if (object != nullptr) {
        // The check has a pass of its own because a refusal by the second list, after the first
        // had taken the object, would leave the two with different members.
        for (const EKivSet& list : listsInUse()) KivRequire(list.canAdmit(object));
    }
    for (EKivSet& list : listsInUse()) {
        // An application knows its lists by their node classes, so those have to stay.
        if (isTemporary() && object != nullptr) FitLeavesTo(list, *object);
        list.addToSet(object);
    }
}

void CKivQuery::reset() {
    // The count does not change, so execute can fill the same lists again.
    for (int16_t position = fCount; position > 0; --position) fLists[position - 1].removeSet();
}

// Runs the query in batches, with progress as both input and output. An empty one starts afresh
// with emptied lists; on return it holds the cursor if objects remain and is null at the end. For
// 250 objects and a batch size of 100, the first two calls return a cursor and the third returns
// null.
void CKivQuery::execute(CKivDatabase* database, TKivSwizzler<CKivIterator>& progress,
                        uint32_t batchSize) {
    const CKivHold hold(this);
    if (!progress) reset();
    if (fCount == 0) return;

    const CKivBulkFocus bulk(getDatabase());
    CKivDatabase* target = getTargetDatabase();
    // A target set on the query goes before the database passed by the caller.
    if (target == nullptr) target = database;
    TKivSwizzler<CKivIterator> cursor = progress;
    if (!cursor) {
        KivRequire(target != nullptr);
        target->getIterator(cursor, &fSelect, true, kKivNoCallerValue, true);
    }
    // Only the database searched can find both its own objects and those linked into it.
    for (EKivSet& list : listsInUse()) {
        // Lists that already have entries keep the target they were filled from.
        if (list.getCount() == 0 && cursor->more()) list.setTargetDatabase(target);
    }

    // Lists that miss a part of the selection are no answer to it.
    const TKivScopeFailure empty([this] { reset(); });
    TKivSwizzler<CKivPersist> object;
    // The cursor was moved past the last object added before the previous batch ended, so its
    // current object is the first one still to be added.
    for (cursor->currentObject(object); cursor->more() && batchSize != 0;
         cursor->nextObject(object)) {
        // An entry without an object does not count towards the batch.
        if (!object) continue;
        addObject(object);
        --batchSize;
    }
    progress = cursor->more() ? cursor.get() : nullptr;
}

// A position out of range gives an iterator over no list, not a failure.
void CKivQuery::getIterator(TKivSwizzler<CKivIterator>& out, int16_t position, CKivKey* key,
                            bool ascending, int32_t callerValue) const {
    const EKivSet* list = position >= 0 && position < fCount ? &fLists[position] : nullptr;
    out = new CKivSetIterator(list, key, ascending, callerValue);
    // execute gives a list its target only when there is something to put in it, so for a missing
    // or empty list the iterator takes the query's target.
    if (list == nullptr || list->getCount() == 0) out->setTargetDatabase(getTargetDatabase());
}

void CKivQuery::getIterator(TKivSwizzler<CKivIterator>& out, CKivKey* key, bool ascending,
                            int32_t callerValue) const {
    if (fCount == 0) {
        // Unlike the overload that takes a position, this one leaves the result null when the
        // query has no lists, so the caller has to check for that.
        out.reset();
    } else {
        getIterator(out, findListServing(key), key, ascending, callerValue);
    }
}

/// The first list stands in when none serves the key.
int16_t CKivQuery::findListServing(CKivKey* key) const {
    for (int16_t position = 0; position < fCount; ++position) {
        if (KivSetServesKey(fLists[position], key)) return position;
    }
    return 0;
}

void CKivQuery::setKey(CKivKey* key) {
    KivRequireStorableKey(key);
    const CKivPersistGate pin(this, kKivPinning);
    fSelect.setKey(key);
    // The entries were selected by the old key, so they go, and execute has to run again.
    reset();
}

void CKivQuery::setObjClassID(KivClassID classID) {
    fSelect.setClassID(classID);
    // The unused slots are included, so the class is the same throughout the array.
    for (EKivSet& list : fLists) list.setObjClassID(classID);
}

void CKivQuery::setTargetDatabase(CKivDatabase* database) {
    const CKivPersistGate pin(this, kKivPinning);
    KivSetTargetDatabase(fTarget, database, getDatabase());
}

void CKivQuery::setTargetLocation(CKivContainerLocation* location) {
    const CKivPersistGate pin(this, kKivPinning);
    KivSetTargetLocation(fTarget, location, getDatabase());
}

CKivDatabase* CKivQuery::getTargetDatabase() const {
    return KivOpenTarget(fTarget, getDatabase());
}
