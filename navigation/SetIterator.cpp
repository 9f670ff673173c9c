/*
 * Walks the entries of a set and lets a caller insert or remove at the place reached. While it has
 * a set, the cursor is linked into that set's list of cursors, and fVerb.fHead names the set it is
 * linked to. That pointer may therefore change only through followSet, or where the link is known
 * not to exist. setHead moves the cursor to a set's root, and reset does so again before it lets
 * the base class find the first place.
 */
#include "kiv/navigation/SetIterator.h"

#include "kiv/keys/Key.h"
#include "kiv/navigation/SetValue.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/PersistGate.h"
#include "navigation/SetLeaves.h"

CKivSetIterator::CKivSetIterator(const EKivSet* set, CKivKey* key, bool ascending,
                                 int32_t callerValue, bool resetNow)
    : CKivIterator(nullptr, 0, nullptr, nullptr, kKivNullTag, key, ascending, callerValue, false) {
    // This destructor does not run if construction fails, and the set must not keep a link.
    const TKivScopeFailure leave([this] { followSet(nullptr); });
    fImposesClassAndOrder = true;
    followSet(set);
    if (resetNow) {
        resetUnowned();
    } else {
        // Without a reset the cursor has the root but has not yet searched for its key.
        setHead(set);
    }
}

CKivSetIterator::CKivSetIterator(const CKivSetIterator& source) : CKivIterator(source, true) {
    // The base class copied the head, but this cursor is not on the set's list yet. If the head
    // stayed, followSet would try to unlink it and, finding no predecessor, overwrite the start of
    // the list and lose the cursors on it.
    fVerb.fHead = nullptr;
    followSet(source.getSet());
}

CKivSetIterator::~CKivSetIterator() noexcept(false) {
    followSet(nullptr);
}

CKivSetIterator* CKivSetIterator::clone() const {
    return new CKivSetIterator(*this);
}

EKivSet* CKivSetIterator::getSet() const {
    return static_cast<EKivSet*>(fVerb.fHead);
}

// Leaves the old set's list, then joins the new one; null only leaves. The list is linked both
// ways, and a cursor without a predecessor is the first, so the set's own pointer is then the one
// to change.
void CKivSetIterator::followSet(const EKivSet* set) {
    if (const EKivSet* oldSet = getSet()) {
        (fPreviousOnSet != nullptr ? fPreviousOnSet->fNextOnSet : oldSet->getCursorList()) =
            fNextOnSet;
        if (fNextOnSet != nullptr) fNextOnSet->fPreviousOnSet = fPreviousOnSet;
        fNextOnSet = fPreviousOnSet = nullptr;
    }
    fVerb.fHead = const_cast<EKivSet*>(set);
    if (set != nullptr) {
        // The cursor goes to the front, and the former first one becomes its successor.
        fNextOnSet = std::exchange(set->getCursorList(), this);
        if (fNextOnSet != nullptr) fNextOnSet->fPreviousOnSet = this;
    }
}

void CKivSetIterator::refreshFromSet() {
    const EKivSet* set = getSet();
    fVerb = set != nullptr ? set->makeVerb() : CKivDoDBVerb();
    fSemaphore = fVerb.fOwner ? fVerb.fOwner->getMultiSemaphore() : nullptr;
    fChildOffset = static_cast<int32_t>(set != nullptr ? set->getMemberTag() : kKivNullTag);
    setTargetDatabase(set != nullptr ? set->getTargetDatabase() : nullptr);
}

void CKivSetIterator::setHead(const EKivSet* set) {
    cutLoose();
    // The link has to be changed before refreshFromSet, which reads the set from the cursor and
    // replaces the whole verb.
    followSet(set);
    refreshFromSet();
    TKivSwizzler<CKivCollection> root;
    if (set != nullptr) set->getSetRoot(root);
    setNode(root, 0);
    fState = kKivOnEntry;
}

void CKivSetIterator::reset() {
    setHead(getSet());
    // If the set's order is of no help in finding the key, the entries have to be tested one after
    // another. A null key counts as not served too.
    if (getLeaf() != nullptr) setScanning(!KivSetServesKey(*getSet(), getKey()));
    CKivIterator::reset();
}

bool CKivSetIterator::leap(int32_t count) {
    // A leap of 0 succeeds wherever the cursor stands, without asking the base class.
    return count == 0 || CKivIterator::leap(count);
}

int32_t CKivSetIterator::getCount() const {
    if (getSet() == nullptr) return 0;
    if (getKey() == nullptr) return static_cast<int32_t>(getSet()->getCount());
    // A temporary cursor does the counting, so this one keeps its place.
    return CKivSetIterator(getSet(), getKey()).countRemaining();
}

void CKivSetIterator::addObject(CKivPersist* object) {
    if (getSet() == nullptr) return;
    // Without an answer to give, a refusal has to be a failure.
    if (object != nullptr) KivRequire(getSet()->canAdmit(object));
    // Read before the insertion, which would change the answer. A cursor on an empty set has no
    // place to keep, so it is reset to reach the new entry.
    const bool wasEmpty = getLeaf() == nullptr || getLeaf()->getCount() == 0;
    getSet()->addToSet(object);
    if (wasEmpty) reset();
}

// Does nothing for a sorted set, where the order decides the place. At index 4 the object goes in
// at 4 if before is true, and at 5 otherwise.
void CKivSetIterator::addHere(CKivPersist* object, bool before) {
    EKivSet* set = getSet();
    if (set == nullptr || !set->isRandom()) return;
    if (checkTree() && getLeaf() != nullptr && getLeaf()->getCount() > 0) {
        set->insertEntry(object, getLeaf(), getIndex() + (before ? 0 : 1));
        return;
    }
    // The set may have gained members since the cursor lost its place.
    TKivSwizzler<CKivCollection> root;
    TKivSwizzler<CKivCollection> first;
    set->getSetRoot(root);
    if (root) {
        root->getFirstLeaf(first);
        // With no place to go by, the object becomes the first entry of the first leaf.
        set->insertEntry(object, first, 0);
    } else {
        set->addToSet(object);
    }
    reset();
}

int32_t CKivSetIterator::removeCurrent() {
    if (!more()) return 0;
    EKivSet* set = getSet();
    // The leaf and index are held separately because the deletion can move the cursor, and they
    // are needed afterwards to tell whether it did.
    const TKivSwizzler<CKivCollection> leaf = getLeaf();
    const int32_t index = getIndex();
    TKivSwizzler<CKivPersist> object;
    currentObject(object);

    if (set->isInverted() && object) {
        const int32_t entries = leaf->getCount();
        set->deleteFromSet(object);
        // An entry stays if the object no longer reports the value under which it was made.
        if (standsOn(leaf, index) && leaf->getCount() == entries) CKivIterator::removeCurrent();
    } else {
        set->deleteEntry(leaf, index, object);
    }
    return 1;
}
