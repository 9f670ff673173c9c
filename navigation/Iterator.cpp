// A cursor's life, its place on a leaf, and what it does with the entry there.

#include "kiv/navigation/Iterator.h"

#include <algorithm>

#include "kiv/indextrees/Head.h"
#include "kiv/keys/Key.h"
#include "kiv/objectmodel/PersistGate.h"
#include "module/StaticInit.h"
#include "navigation/TreeContext.h"

namespace {

int32_t NextCursorID() {
    CKivIteratorBase::FID = static_cast<int32_t>(static_cast<uint32_t>(CKivIteratorBase::FID) + 1);
    return CKivIteratorBase::FID;
}

CKivKey* CloneOf(const CKivKey* key) {
    return key != nullptr ? key->clone() : nullptr;
}

}  // namespace

CKivIteratorBase::CKivIteratorBase(EKivHead* head, KivClassID nodeClassID, CKivParent* owner,
                                   CKivSemaphore* semaphore, int32_t childOffset, CKivKey* key,
                                   bool ascending, int32_t callerValue, bool resetNow)
    : CKivRefCntID(NextCursorID()),
      fVerb(owner != nullptr ? owner->getDatabase() : nullptr, head, owner, kKivPersistID,
            CKivOrder(), nodeClassID),
      fSemaphore(semaphore),
      fChildOffset(childOffset),
      fAscending(ascending),
      fCallerValue(callerValue),
      fKey(key) {
    // No destructor runs if this fails, and the leaf must not keep a link to the cursor.
    const TKivScopeFailure leave([this] { standOn(nullptr, 0); });
    if (head != nullptr && nodeClassID != 0) {
        TKivSwizzler<CKivCollection> root;
        head->getRoot(root, nodeClassID, owner, false, childOffset);
        if (root) standAtEnd(root, ascending);
    }
    if (resetNow) resetUnowned();
}

CKivIteratorBase::CKivIteratorBase(const CKivIteratorBase& source, bool deep)
    : CKivRefCntID(NextCursorID()),
      fVerb(source.fVerb),
      fSemaphore(source.fSemaphore),
      fChildOffset(source.fChildOffset),
      fFilter(CloneOf(source.fFilter)),
      fImposesClassAndOrder(source.fImposesClassAndOrder),
      fEntryValid(source.fEntryValid),
      fLostTree(source.fLostTree),
      fState(source.fState),
      fAscending(source.fAscending),
      fScan(source.fScan),
      fCallerValue(source.fCallerValue),
      fKey(deep ? CloneOf(source.fKey) : source.fKey.get()),
      fDatabase(source.fDatabase) {
    standOn(source.fLeaf, source.fIndex);
}

CKivIteratorBase::~CKivIteratorBase() noexcept(false) {
    unlinkFromLeaf();
    // The leaf's parents belong to the owner, and the owner to a database: release from below.
    KivCleanUp([this] {
        fLeaf.reset();
        fVerb.fOwner.reset();
    });
}

CKivIteratorBase* CKivIteratorBase::clone() const {
    return new CKivIteratorBase(*this, true);
}

void CKivIteratorBase::resetUnowned() {
    const CKivHold hold(this);
    reset();
}

CKivKey* CKivIteratorBase::getKey() const {
    return fKey;
}

void CKivIteratorBase::setKey(CKivKey* key) {
    fKey = key;
    fScan = true;
}

CKivDatabase* CKivIteratorBase::getTargetDatabase() const {
    return fDatabase;
}

void CKivIteratorBase::setTargetDatabase(CKivDatabase* database) {
    fDatabase = database;
}

void CKivIteratorBase::setNode(CKivCollection* node, int32_t index) {
    if (node == nullptr || node->isLeaf()) {
        standOn(node, index);
    } else {
        standAtEnd(node, fAscending);
    }
}

void CKivIteratorBase::standAtEnd(CKivCollection* node, bool first) {
    TKivSwizzler<CKivCollection> leaf;
    if (first) {
        node->getFirstLeaf(leaf);
    } else {
        node->getLastLeaf(leaf);
    }
    standOn(leaf, first || !leaf ? 0 : std::max(leaf->getCount() - 1, 0));
}

void CKivIteratorBase::standOn(CKivCollection* leaf, int32_t index) {
    fIndex = index;
    if (leaf == fLeaf.get()) return;
    unlinkFromLeaf();
    // Released last, since that may destroy the old leaf.
    const TKivSwizzler<CKivCollection> oldLeaf = fLeaf;
    fLeaf = leaf;
    linkToLeaf();
}

void CKivIteratorBase::unlinkFromLeaf() {
    if (!fLeaf) return;
    const CKivNodeIteratorGate gate(fLeaf);
    if (fPreviousOnLeaf != nullptr) {
        fPreviousOnLeaf->fNextOnLeaf = fNextOnLeaf;
    } else {
        fLeaf->setFirstCursor(fNextOnLeaf);
    }
    if (fNextOnLeaf != nullptr) fNextOnLeaf->fPreviousOnLeaf = fPreviousOnLeaf;
    fNextOnLeaf = fPreviousOnLeaf = nullptr;
}

void CKivIteratorBase::linkToLeaf() {
    if (!fLeaf) return;
    const CKivNodeIteratorGate gate(fLeaf);
    fNextOnLeaf = fLeaf->getFirstCursor();
    if (fNextOnLeaf != nullptr) fNextOnLeaf->fPreviousOnLeaf = this;
    fLeaf->setFirstCursor(this);
}

void CKivIteratorBase::cutLoose() {
    fLostTree = fLostTree || fLeaf != nullptr;
    fState = kKivNoTree;
    fEntryValid = false;
    standOn(nullptr, 0);
}

bool CKivIteratorBase::checkTree() {
    if (fVerb.fDatabase == nullptr || !fVerb.fOwner || fVerb.fOwner->getDatabase() != nullptr) {
        return true;
    }
    cutLoose();
    return false;
}

EKivEntry* CKivIteratorBase::currentEntry() {
    return checkTree() && hasCurrentEntry() ? fLeaf->getEntry(fIndex) : nullptr;
}

void CKivIteratorBase::currentObject(CKivSwizzler& object) {
    object.reset();
    if (!checkTree() || !hasCurrentEntry()) return;
    const Context context(*this);
    TKivSwizzler<CKivPersistBase> found;
    try {
        fLeaf->getObject(found, fIndex);
    } catch (const long code) {
        if (code != kKivNotFound) throw;
        return;
    }
    object = std::move(found);
}

int32_t CKivIteratorBase::getEntryPosition() const {
    return fLeaf ? fLeaf->getEntryPosition(fIndex, fAscending) : -1;
}

void CKivIteratorBase::addObject(CKivPersist* object) {
    if (!checkTree() || !fLeaf) return;
    const Context context(*this);
    const CKivPersistGate pin(fLeaf, kKivPinning);
    fLeaf->insertObject(fVerb, std::min(fIndex + 1, fLeaf->getCount()), object);
}

int32_t CKivIteratorBase::removeCurrent() {
    if (!checkTree() || !hasCurrentEntry()) return 0;
    const Context context(*this);
    const CKivPersistGate pin(fLeaf, kKivPinning);
    fLeaf->deleteEntry(fVerb, fIndex);
    return 1;
}

int32_t CKivIteratorBase::removeAll() {
    int32_t removed = 0;
    while (removeCurrent() != 0) ++removed;
    return removed;
}

int32_t CKivIteratorBase::countRemaining() {
    int32_t count = 0;
    CKivSwizzler unused;
    doUntil(unused, CountObjectPtr, &count);
    return count;
}

CKivIterator* CKivIterator::clone() const {
    return new CKivIterator(*this, true);
}

CKivTempIterator::CKivTempIterator(EKivHead* head, KivClassID nodeClassID, CKivParent* owner,
                                   CKivSemaphore* semaphore, int32_t childOffset, CKivKey* key,
                                   bool ascending, int32_t callerValue, bool resetNow)
    : CKivIterator(head, nodeClassID, owner, semaphore, childOffset, key, ascending, callerValue,
                   resetNow) {
    addRef();
}

CKivTempIterator::CKivTempIterator(const CKivIteratorBase& source, bool deep)
    : CKivIterator(source, deep) {
    addRef();
}

CKivTempIterator* CKivTempIterator::clone() const {
    return new CKivTempIterator(*this, true);
}

uint32_t CountObject(CKivSwizzler& /*result*/, const CKivCollection* /*leaf*/, int32_t /*index*/,
                     int32_t /*callerValue*/, void* counter) {
    ++*static_cast<int32_t*>(counter);
    return 0;
}

void IteratorFileStaticInit(int startUp, int priority) {
    if (KivIsStartUp(startUp, priority)) CKivIteratorBase::CountObjectPtr = CountObject;
}
