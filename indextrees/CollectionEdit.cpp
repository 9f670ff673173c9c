// Inserting, deleting and moving entries, with the cursors that stand on them.

#include <cassert>

#include "indextrees/FruitCount.h"
#include "kiv/indextrees/Collection.h"
#include "kiv/indextrees/KeyManager.h"
#include "kiv/navigation/Iterator.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/PersistGate.h"

void CKivCollection::AddObject(CKivDoDBVerb& verb, CKivCollection* root, CKivPersist* object) {
    const TKivFocus<KivClassID> objectClass(CKivMetaClassBase::FObjClassID, verb.fObjClassID);
    TKivSwizzler<CKivKey> key;
    GetKeyManager(verb.fDatabase, verb.fNodeClassID)(&key, kKivKeyManagerObjectKey, object, nullptr,
                                                     nullptr);
    if (!key) return;

    TKivSwizzler<CKivCollection> leaf;
    int32_t index = 0;
    int32_t code = kKivEqual;
    int32_t answer = kKivEqual;
    root->findEntry(leaf, key, index, &code, &answer);
    if (!leaf) leaf = root;
    const CKivPersistGate pin(leaf, kKivPinning);
    leaf->insertObject(verb, index, object);
}

/// Answers false if a cursor has nowhere to go.
bool CKivCollection::moveCursorsOff(int32_t index) {
    const CKivNodeIteratorGate gate(this);
    // Each is asked, since one may go on to another tree where the others have nowhere to go.
    bool allLeft = true;
    for (CKivIteratorBase* next = fFirstCursor; next != nullptr;) {
        CKivIteratorBase* const cursor = std::exchange(next, next->getNextOnLeaf());
        if (cursor->getIndex() == index && cursor->deletingEntry()) allLeft = false;
    }
    return allLeft;
}

void CKivCollection::deleteEntry(CKivDoDBVerb& verb, int32_t index) {
    assert(index >= 0 && index < getCount());
    const CKivHold hold(this);
    CKivPersistGate pin(kKivPinning);
    if (fFirstCursor != nullptr) {
        if (moveCursorsOff(index)) {
            pin.record(this);
        } else {
            cutCursorsLoose();
        }
    }
    reallyDeleteEntry(verb, index);
}

void CKivCollection::removeObject(CKivDoDBVerb& verb, int32_t index, CKivPersist* object) {
    const CKivPersistGate pin(this, kKivPinning);
    const CKivHold hold(object);
    if (KivIsPrimaryIndex(getClassID()) && forgetChildren(index)) {
        // The object's parts find their database through this leaf while they are being freed.
        object->setParent(this);
        const TKivScopeExit detach([object] { object->setParent(nullptr); });
        if (object->isPermanent()) {
            const CKivPersistGate objectPin(object, kKivPinning);
            object->remove(verb.fDatabase);
        }
    }
    deleteEntry(verb, index);
}

void CKivCollection::moveEntries(int32_t from, CKivCollection* destination, int32_t to,
                                 int32_t count, int32_t direction) {
    // Counted first: the children leave with their entries, and those not yet written could not be
    // read again here.
    const int32_t fruit = destination != this ? countFruit(from, count) : 0;
    if (destination != this || !shiftEntries(from, to, count)) {
        for (int32_t step = 0; step < count; ++step) {
            const int32_t offset = direction > 0 ? step : count - 1 - step;
            destination->updateEntry(to + offset, getEntry(from + offset));
        }
    }
    if (fruit != 0) moveFruit(destination, fruit);

    const CKivNodeIteratorGate gate(this);
    for (CKivIteratorBase* next = fFirstCursor; next != nullptr;) {
        CKivIteratorBase* const cursor = std::exchange(next, next->getNextOnLeaf());
        const int32_t offset = cursor->getIndex() - from;
        if (offset >= 0 && offset < count) cursor->setNode(destination, to + offset);
    }
}

int32_t CKivCollection::countFruit(int32_t from, int32_t count) const {
    if (isLeaf()) return count;
    int32_t fruit = 0;
    for (int32_t index = from; index < from + count; ++index) {
        TKivSwizzler<CKivPersistBase> child;
        getObject(child, index);
        if (child) fruit = KivAddCounts(fruit, child.as<CKivCollection>()->getFruitCount());
    }
    return fruit;
}

void CKivCollection::moveFruit(CKivCollection* destination, int32_t fruit) {
    // A leaf has no count of its own to keep.
    CKivCollection* const loser = isLeaf() ? getParentNode() : this;
    CKivCollection* const gainer = isLeaf() ? destination->getParentNode() : destination;
    if (loser == gainer || loser == nullptr) return;
    loser->incrementFruitCount(-fruit);
    if (gainer != nullptr) gainer->incrementFruitCount(fruit);
}
