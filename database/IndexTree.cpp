/*
 * Finds the index trees of a database's classes and enters or removes objects in them. A class
 * that shares an index is led to the tree of its owner, so work on a tree goes through the owner's
 * record. Each change builds a verb from that record, makes the object's key from the verb, and
 * searches the tree by key for the leaf to alter. For an inverted tree the object's own `invert`
 * drives this instead, and its callbacks take up the same verb for each value and fetch the root
 * anew.
 */
#include "database/Catalogue.h"
#include "kiv/database/InvertVerb.h"
#include "kiv/indextrees/Entry.h"
#include "kiv/indextrees/IndexID.h"
#include "kiv/indextrees/KeyManager.h"
#include "kiv/objectmodel/PersistGate.h"

namespace {

/// The key of the object's entry in the tree of `verb`; for an inverted tree, of the entry for one
/// value. Empty when the object has nothing to be indexed by.
TKivSwizzler<CKivKey> MakeObjectKey(const CKivDoDBVerb& verb, const CKivPersist* object,
                                    const void* value = nullptr, KivBaseType type = 0) {
    TKivSwizzler<CKivKey> key;
    // The key manager is chosen by the class of the tree, not of the object, so one object can
    // have different keys in different trees.
    const KivKeyManager manager = CKivCollection::GetKeyManager(verb.fDatabase, verb.fNodeClassID);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a key manager takes only pointers
    const auto* typeArgument = reinterpret_cast<const void*>(uintptr_t{type});
    manager(&key, kKivKeyManagerObjectKey, object, value, typeArgument);
    return key;
}

/// Calls `insert(leaf, index)` where `key` belongs, unless an entry has that key already.
template <class Insert>
void InsertUnlessPresent(CKivCollection* root, const CKivKey* key, Insert insert) {
    if (key == nullptr) return;
    TKivSwizzler<CKivCollection> leaf;
    int32_t index = 0;
    int32_t code = kKivBetween;
    int32_t answer = kKivBetween;
    root->findEntry(leaf, key, index, &code, &answer);
    // `code` counts only when the search names a leaf; without one the entry goes into the root
    // itself. The test is on the key alone, so another object with an equal key also keeps the new
    // one out.
    if (!leaf) {
        leaf = root;
    } else if (code == kKivEqual) {
        return;
    }
    const CKivPersistGate pin(leaf, kKivPinning);
    insert(*leaf, index);
}

// Does nothing without a root, without a key, or when no entry matches the key exactly, so
// removing an object that was never entered is harmless to callers.
void RemoveEntry(CKivDoDBVerb& verb, const CKivCollection* root, const CKivKey* key,
                 CKivPersist* object) {
    if (root == nullptr || key == nullptr) return;
    TKivSwizzler<CKivCollection> leaf;
    int32_t index = 0;
    root->getExactEntry(leaf, key, index);
    if (leaf) leaf->removeObject(verb, index, object);
}

/// The root of the tree of `verb`. The object's `invert` may have added a class since the last
/// value, and so moved the record that holds the head.
TKivSwizzler<CKivCollection> GetInvertedRoot(CKivDoInvertVerb& verb, bool create) {
    // The class ID and index number stay valid when a record moves, while `fOwner`, `fPosition`
    // and `fHead` do not, so these three are derived again on each call. With `fHeadAsGiven` set,
    // the caller's values are used as they stand.
    if (!verb.fHeadAsGiven) {
        const CKivClassRef holder(verb.fDatabase, verb.fObjClassID);
        KivRequire(holder && verb.fIndexNumber >= 0 && verb.fIndexNumber < holder->getIndexCount());
        verb.fOwner = holder.getNode();
        verb.fPosition = holder.getPosition();
        verb.fHead = &holder->getIndex(verb.fIndexNumber);
    }
    TKivSwizzler<CKivCollection> root;
    verb.fHead->getRoot(root, verb.fNodeClassID, verb.fOwner, create, verb.fPosition);
    return root;
}

/// Keeps in the `CKivIDEntry` `found` the first entry that is a link. An object stored here can
/// have the same ID as a linked one.
uint32_t TakeLink(CKivSwizzler& /*result*/, const CKivCollection* leaf, int32_t index,
                  int32_t /*callerValue*/, void* found) {
    auto* node = const_cast<CKivCollection*>(leaf);
    // In a leaf of this class, a nonzero mark tells a stored object from a link; answering 0 moves
    // on to the next entry. In a leaf of another class the first entry is taken, and the cast to
    // `EKivEntryDirect` is not made.
    if (leaf->getClassID() == kKivIDIndexClassID &&
        static_cast<const EKivEntryDirect*>(node->getEntry(index))->getMark() != 0) {
        return 0;
    }
    auto& entry = *static_cast<CKivIDEntry*>(found);
    entry.fLeaf = node;
    entry.fIndex = index;
    return 1;
}

void FindLink(CKivIDEntry& entry, const CKivIndexTree& tree, const CKivPersist* object) {
    const CKivIndexTree::Context context(tree);
    const TKivSwizzler<CKivCollection> root = tree.getRoot();
    const TKivSwizzler<CKivKey> key = MakeObjectKey(tree.makeVerb(), object);
    // A key that matches everything cannot single out one entry, so `entry` stays empty, as it
    // does without a root or key.
    if (!root || !key || key->isMatchAll()) return;

    TKivSwizzler<CKivCollection> leaf;
    int32_t index = 0;
    root->getExactEntry(leaf, key, index);
    CKivSwizzler unused;
    if (leaf) leaf->findObject(unused, index, key, TakeLink, &entry, kKivNoCallerValue);
}

/// An object of this database hangs from the leaf that holds it, which may also be a set's.
void FindOwnEntry(CKivIDEntry& entry, const CKivIndexTree& tree, const CKivPersist* object) {
    CKivParent* parent = object->getParent();
    if (!parent->isPersistObject() || !KivIsNodeClass(parent->getClassID())) return;
    auto* leaf = static_cast<CKivCollection*>(parent);
    TKivSwizzler<CKivCollection> root;
    leaf->getRoot(root);
    // A leaf of some other collection leads to a different root and is turned down here.
    if (root.get() != tree.getIndex().getLoadedRoot()) return;
    entry.fIndex = leaf->getChildOffset(object);
    // `fIndex` is written even when the object is not found, so `fLeaf` is what tells whether
    // there is an entry.
    if (entry.fIndex >= 0) entry.fLeaf = leaf;
}

}  // namespace

void CKivClassRef::findAgain() const {
    CKivClass::GetEntry(fNode, fDatabase, fClassID, fPosition);
    // A record only vanishes when a callback closes or reverts the database under a walk.
    KivRequire(static_cast<bool>(fNode));
}

// An object of the record's own database is found through its parent, without a search; one from
// another database is searched for by key as a link. The entry stays empty for an object that has
// no database.
CKivIDEntry::CKivIDEntry(const CKivClassRef& record, CKivPersist* object) {
    const CKivIndexTree tree = CKivIndexTree::FindUsable(record, 0);
    const CKivDatabase* home = object->getDatabase();
    if (!tree || home == nullptr) return;
    if (home == record.getDatabase()) {
        FindOwnEntry(*this, tree, object);
    } else {
        FindLink(*this, tree, object);
    }
}

CKivIndexTree CKivIndexTree::Find(CKivDatabase* database, const EKivClassIndex& index) {
    if (index.getOwnerID() == 0) return {};
    const CKivClassRef owner(database, index.getOwnerID());
    // The owner may keep the index under another number than the sharer: number 3 here can be
    // number 1 there. The result therefore carries the owner's number.
    const int16_t number = owner ? owner->findSharedIndex(index) : int16_t{-1};
    return number < 0 ? CKivIndexTree() : CKivIndexTree(owner, number);
}

// With three indices, numbers 0 to 2 are accepted, and -1 or 3 gives an empty tree. Number 0 is
// returned without a look at owner or rebuild mark.
CKivIndexTree CKivIndexTree::FindUsable(const CKivClassRef& record, int16_t number) {
    if (number < 0 || number >= record->getIndexCount()) return {};
    if (number == 0) return {record, 0};
    const EKivClassIndex& index = record->getIndex(number);
    CKivIndexTree tree = index.getOwnerID() == record.getClassID()
                             ? CKivIndexTree(record, number)
                             : Find(record.getDatabase(), index);
    // The mark is read from the owner's index, where `MarkForRebuild` sets it. Until the refill is
    // done the tree may lack entries, so it is withheld.
    if (tree && tree.getIndex().needsRebuild()) return {};
    return tree;
}

bool CKivIndexTree::isShared() const {
    return fHolder.getNode()->getIndexUseCnt(fHolder.getPosition(), fNumber) > 1;
}

bool CKivIndexTree::isInverted() const {
    return CKivIndexID(getIndex().getClassID()).isInverted();
}

TKivSwizzler<CKivCollection> CKivIndexTree::getRoot(bool create) const {
    const EKivClassIndex& index = getIndex();
    TKivSwizzler<CKivCollection> root;
    index.getRoot(root, index.getClassID(), fHolder.getNode(), create, fHolder.getPosition());
    return root;
}

CKivDoDBVerb CKivIndexTree::makeVerb() const {
    EKivClassIndex& index = getIndex();
    return {fHolder.getDatabase(), &index,           fHolder.getNode(),
            fHolder.getClassID(),  index.getOrder(), index.getClassID()};
}

CKivDatabase* CKivIndexTree::openTarget() const {
    return fNumber == 0 ? fHolder->openTargetDatabase() : nullptr;
}

void CKivIndexTree::insert(CKivPersist* object) const {
    const Context context(*this);
    if (isInverted()) {
        invert(object, AddInvertedObjectPtr);
        return;
    }
    // The root is created on demand, which a rebuild relies on: it drops the tree and then enters
    // the objects one by one through here.
    const TKivSwizzler<CKivCollection> root = getRoot(true);
    CKivDoDBVerb verb = makeVerb();
    CKivCollection::AddObject(verb, root, object);
}

void CKivIndexTree::insertIfMissing(CKivPersist* object) const {
    const Context context(*this);
    if (isInverted()) {
        invert(object, AddInvertedObjectPtr);
        return;
    }
    const TKivSwizzler<CKivCollection> root = getRoot(true);
    CKivDoDBVerb verb = makeVerb();
    InsertUnlessPresent(
        root, MakeObjectKey(verb, object),
        [&](CKivCollection& leaf, int32_t index) { leaf.insertObject(verb, index, object); });
}

void CKivIndexTree::remove(CKivPersist* object) const {
    const Context context(*this);
    if (isInverted()) {
        invert(object, RemoveInvertedObjectPtr);
        return;
    }
    const TKivSwizzler<CKivCollection> root = getRoot();
    CKivDoDBVerb verb = makeVerb();
    RemoveEntry(verb, root, MakeObjectKey(verb, object), object);
}

// The verb lives only for this call, so callbacks must be finished when the object's `invert`
// returns. `fIndexNumber` has to be set first, since `GetInvertedRoot` finds the head by it.
void CKivIndexTree::invert(CKivPersist* object, KivInvertFunc callback) const {
    CKivDoInvertVerb verb(makeVerb());
    verb.fPosition = fHolder.getPosition();
    verb.fIndexNumber = fNumber;
    object->invert(callback, &verb.fOrder, &verb);
}

void AddInvertedObject(CKivPersist* object, const void* value, KivBaseType type, void* verb) {
    auto& tree = *static_cast<CKivDoInvertVerb*>(verb);
    const TKivFocus objectClass(CKivMetaClassBase::FObjClassID, tree.fObjClassID);
    const TKivSwizzler<CKivCollection> root = GetInvertedRoot(tree, true);
    const TKivSwizzler<CKivKey> key = MakeObjectKey(tree, object, value, type);
    // An object with three distinct values gets three entries, while a value handed over twice
    // makes an equal key and is entered once.
    InsertUnlessPresent(root, key, [&](CKivCollection& leaf, int32_t index) {
        leaf.insertInvertedObject(tree, index, object, value, type);
    });
}

void RemoveInvertedObject(CKivPersist* object, const void* value, KivBaseType type, void* verb) {
    auto& tree = *static_cast<CKivDoInvertVerb*>(verb);
    const TKivFocus objectClass(CKivMetaClassBase::FObjClassID, tree.fObjClassID);
    // Removal must not create a tree, so the root may be null here; `RemoveEntry` accepts that.
    const TKivSwizzler<CKivCollection> root = GetInvertedRoot(tree, false);
    RemoveEntry(tree, root, MakeObjectKey(tree, object, value, type), object);
}
