#include "kiv/navigation/IndexIterator.h"

#include "kiv/database/Class.h"
#include "kiv/database/Database.h"
#include "kiv/indextrees/Head.h"
#include "kiv/keys/ObjectKey.h"
#include "kiv/navigation/Select.h"
#include "module/StaticInit.h"

CKivIndexIterator::CKivIndexIterator(CKivDatabase* database, const CKivSelect* select,
                                     bool ascending, int32_t callerValue, bool resetNow)
    : CKivIterator(nullptr, 0, nullptr, nullptr, kKivNoChildOffset,
                   select != nullptr ? select->getKey() : nullptr, ascending, callerValue, false),
      fClassID(select != nullptr ? select->getWalkedClassID() : kKivPersistID),
      fIncludeSubclasses(select == nullptr || select->includesSubclasses()) {
    if (select != nullptr && select->isOrdered()) fRequestedOrder = select->getOrder();
    fImposesClassAndOrder = true;
    fVerb.fDatabase = database;
    fVerb.fObjClassID = fClassID;
    fVerb.fOrder = fRequestedOrder;
    fTraversal.push(fClassID);
    if (resetNow) resetUnowned();
}

CKivIndexIterator::CKivIndexIterator(const CKivIndexIterator& source)
    : CKivIterator(source, true),
      fClassID(source.fClassID),
      fIncludeSubclasses(source.fIncludeSubclasses),
      fExitDirection(source.fExitDirection),
      fRequestedOrder(source.fRequestedOrder),
      fTraversal(source.fTraversal) {}

CKivIndexIterator* CKivIndexIterator::clone() const {
    return new CKivIndexIterator(*this);
}

KivClassID CKivIndexIterator::getCurrentClass() const {
    return fFilter ? fFilter->getClassID() : fTraversal.getTop();
}

void CKivIndexIterator::setClassKey(KivClassID classID, bool includeSubclasses) {
    fFilter =
        classID != 0 ? new CKivClassKey(classID, fIncludeSubclasses && includeSubclasses) : nullptr;
}

void CKivIndexIterator::enterIndex(const CKivDoDBVerb& index, int32_t childOffset,
                                   CKivDatabase* target, bool scan) {
    fVerb = CKivDoDBVerb(fVerb.fDatabase, index.fHead, index.fOwner, index.fObjClassID,
                         index.fOrder, index.fNodeClassID);
    fSemaphore = index.fOwner->getMultiSemaphore();
    fChildOffset = childOffset;
    setTargetDatabase(target);
    setScanning(scan);
}

void CKivIndexIterator::reset() {
    cutLoose();
    fVerb.fOwner.reset();
    fExitDirection = 0;
    fTraversal.clear();
    fTraversal.push(fClassID);
    setClassKey(0);
    if (getDatabase() != nullptr && fClassID != 0) CKivClass::ResetIterator(this);
    CKivIterator::reset();
}

uint32_t CKivIndexIterator::SubclassResetIterator(CKivClass* node, int32_t position,
                                                  KivClassID parent, void* data) {
    auto* cursor = static_cast<CKivIndexIterator*>(data);
    cursor->fTraversal.stepBackTo(parent);
    cursor->fTraversal.push(node->getRecord(position).getID());
    cursor->setClassKey(0);
    return CKivClass::ResetIterator(cursor);
}

bool CKivIndexIterator::cross(bool forward) {
    // A cursor that was never placed has no class to go on from.
    if (!fIncludeSubclasses || !fVerb.fOwner || !checkTree()) return false;

    const int32_t direction = forward ? 1 : -1;
    fEntryValid = false;
    if (fExitDirection != direction && placeOnNextClass(forward)) {
        fExitDirection = 0;
        if (getLeaf() != nullptr) startOver(forward);
        return true;
    }
    fExitDirection = direction;
    setNode(nullptr, 0);
    runOff(forward);
    return false;
}

/// When there is no further class, the path stays that of the class last walked, which is where a
/// cursor that turns round comes back in.
bool CKivIndexIterator::placeOnNextClass(bool forward) {
    const CKivTraversingInfo path = fTraversal;
    CKivCrossing crossing{forward == isAscending(), this};
    setClassKey(0);
    if (fExitDirection != 0 && CKivClass::DoOnce(getDatabase(), fTraversal.getTop(),
                                                 CKivClass::FindIndexFuncPtr, &crossing) != 0) {
        return true;
    }
    if (CKivClass::TraverseSubtree(getDatabase(), fTraversal, forward, 0,
                                   CKivClass::FindIndexFuncPtr, &crossing) != 0) {
        return true;
    }
    fTraversal = path;
    return false;
}

bool CKivIndexIterator::crossToEntry(bool forward) {
    while (fState != kKivNoTree && cross(forward)) {
        if (hasCurrentEntry()) return true;
    }
    return false;
}

bool CKivIndexIterator::advance(int32_t direction) {
    if (getLeaf() != nullptr && CKivIterator::advance(direction)) return true;
    return crossToEntry(direction > 0);
}

int32_t CKivIndexIterator::fastAdvance(int32_t distance) {
    const bool forward = distance > 0;
    if (getLeaf() == nullptr && !crossToEntry(forward)) return distance;
    do {
        // The leaf counts of a shared index include the classes that are filtered out.
        distance = fFilter ? advanceBy(distance) : CKivIterator::fastAdvance(distance);
    } while (fState != kKivOnEntry && crossToEntry(forward) && distance != 0);
    return distance;
}

int32_t CKivIndexIterator::getCount() const {
    if (getDatabase() == nullptr) return 0;
    if (getKey() == nullptr) return getDatabase()->getObjectCount(fClassID, fIncludeSubclasses);

    // Fitting a key to another index reorders its terms, which this cursor relies on.
    const CKivSelect select(fClassID, fIncludeSubclasses, getKey()->clone());
    return CKivIndexIterator(getDatabase(), &select).countRemaining();
}

void CKivIndexIterator::addObject(CKivPersist* object) {
    KivRequire(getDatabase() != nullptr);
    getDatabase()->addObject(object, true, nullptr);
}

void CKivIndexIterator::addHere(CKivPersist* object, bool /*before*/) {
    addObject(object);
    if (getLeaf() == nullptr) reset();
}

int32_t CKivIndexIterator::removeCurrent() {
    TKivSwizzler<CKivPersist> object;
    currentObject(object);
    if (!object) return 0;
    getDatabase()->removeObject(object, true);

    // Inside another request the removal is only queued, and the entry is still there.
    TKivSwizzler<CKivPersist> current;
    if (object->isPermanent()) currentObject(current);
    if (!more() || current.get() == object.get()) nextEntry();
    return 1;
}

void IndexIteratorFileStaticInit(int startUp, int priority) {
    if (KivIsStartUp(startUp, priority)) {
        CKivIndexIterator::SubclassResetIteratorPtr = CKivIndexIterator::SubclassResetIterator;
    }
}
