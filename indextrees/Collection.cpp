// A node's place in its tree, its entries, and its life as a persistent object.

#include "kiv/indextrees/Collection.h"

#include "indextrees/FruitCount.h"
#include "kiv/indextrees/InteriorNode.h"
#include "kiv/metadata/Convert.h"
#include "kiv/metadata/ListMember.h"
#include "kiv/navigation/Iterator.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/PersistGate.h"

namespace {

// Supplies what index nodes have in common: walking the tree through parent links, reading and
// writing entries through the node's list member, and keeping cursors and remembered first IDs in
// step with changes. The child and leaf lookups here answer as a leaf does, so a node with
// children has to override them for the walks to work. Changes arrive through `setDirty`, which
// clears remembered IDs on the whole path to the root before the base class handles the change.
CKivListMember* EntryListOf(const CKivCollection& node) {
    return dynamic_cast<CKivListMember*>(node.getMemberByTag(kKivEntryListTag));
}

}  // namespace

CKivCollection::CKivCollection() {
    setFlag(kKivObjectSortMask, false);
    setFlag(kKivEngineObjectFlag, true);
}

void CKivCollection::getRoot(TKivSwizzler<CKivCollection>& root) const {
    CKivCollection* top = self();
    while (CKivCollection* const parent = top->getParentNode()) top = parent;
    root = top;
}

void CKivCollection::getFirstLeaf(TKivSwizzler<CKivCollection>& leaf) const {
    leaf = self();
}

void CKivCollection::getLastLeaf(TKivSwizzler<CKivCollection>& leaf) const {
    leaf = self();
}

// The parent supplies the following child, and if that is not a leaf, its first leaf is taken.
// Without a parent or a following child, `next` ends up empty. It is assigned last, so a caller
// may pass the very reference that holds this node.
void CKivCollection::getNext(TKivSwizzler<CKivCollection>& next) const {
    TKivSwizzler<CKivCollection> node;
    if (const CKivCollection* parent = getParentNode()) parent->getNextChild(node, getPosition());
    if (node && !node->isLeaf()) node->getFirstLeaf(node);
    next = node;
}

void CKivCollection::getPrevious(TKivSwizzler<CKivCollection>& previous) const {
    TKivSwizzler<CKivCollection> node;
    if (const CKivCollection* parent = getParentNode()) parent->getPrevChild(node, getPosition());
    if (node && !node->isLeaf()) node->getLastLeaf(node);
    previous = node;
}

void CKivCollection::getNextChild(TKivSwizzler<CKivCollection>& child, int32_t) const {
    child.reset();
}

void CKivCollection::getPrevChild(TKivSwizzler<CKivCollection>& child, int32_t) const {
    child.reset();
}

void CKivCollection::detach() {
    setParent(nullptr);
    cutCursorsLoose();
}

void CKivCollection::cutCursorsLoose() {
    // The loop reads `fFirstCursor` again after each `cutLoose`, so the node must outlive the
    // cursors' letting go of it.
    const CKivHold hold(this);
    const CKivNodeIteratorGate gate(this);
    while (fFirstCursor != nullptr) fFirstCursor->cutLoose();
}

void CKivCollection::getObject(TKivSwizzler<CKivPersistBase>& out, int32_t) const {
    out.reset();
}

bool CKivCollection::getEntryValue(int32_t index, KivTag tag, KivBaseType type, void* value) const {
    const CKivListMember* const entries = EntryListOf(*this);
    if (entries != nullptr && entries->getEntryValue(this, index, tag, type, value)) return true;

    // The entry's own fields come first; only a tag they cannot answer costs fetching the object.
    TKivSwizzler<CKivPersistBase> object;
    getObject(object, index);
    return object && object->getValue(tag, type, value);
}

// Counts the entries before this one, or behind it when `fromStart` is false, then adds the
// parent's answer for this node's own position in the same direction. In a root with 5 entries,
// index 1 gives 1 from the start and 5 - 1 - 1 = 3 from the end.
int32_t CKivCollection::getEntryPosition(int32_t index, bool fromStart) const {
    const CKivHold hold(this);
    const CKivCollection* const parent = getParentNode();
    return KivAddCounts(fromStart ? index : getCount() - 1 - index,
                        parent != nullptr ? parent->getEntryPosition(getPosition(), fromStart) : 0);
}

void CKivCollection::cloneEntry(int32_t index, const EKivEntry* entry, const CKivPersist*) {
    updateEntry(index, entry);
}

void CKivCollection::readEntry(CKivDoDBVerb& verb, int32_t index, CKivStream* stream,
                               uint8_t mode) {
    CKivListMember* const entries = EntryListOf(*this);
    KivRequire(entries != nullptr);
    const CKivPersistGate pin(this, kKivPinning);
    entries->readEntry(this, this, verb, index, stream, mode);
}

void CKivCollection::writeEntry(int32_t index, CKivStream* stream) {
    CKivListMember* const entries = EntryListOf(*this);
    KivRequire(entries != nullptr);
    entries->writeEntry(this, this, index, stream);
}

bool CKivCollection::getValue(KivTag tag, KivBaseType type, void* value) const {
    if (tag != kKivEntryListTag) return CKivPersistBase::getValue(tag, type, value);
    // The list's value is the address of entry 0, not a copy of the entries.
    void* const entries = self()->getEntry(0);
    if (type != kKivPointerType) return CKivType::Convert(kKivPointerType, &entries, type, value);
    *static_cast<void**>(value) = entries;
    return true;
}

void CKivCollection::add(CKivDatabase* database) {
    // The base would take position 0 for a missing object ID and draw a new one.
    const TKivFocus<int32_t> position(fID, 1);
    CKivPersistBase::add(database);
}

void CKivCollection::setDirty(KivDirtyKind kind, CKivDatabase* database) {
    // Every change to a node's entries marks it dirty, so this is where remembered IDs go stale.
    forgetFirstIDs();
    forgetFirstIDsAbove();
    CKivCollectionBase::setDirty(kind, database);
}

// Climbs to the root, clearing in each parent the ID remembered for the child on the path. With
// the node at position 3 of 5, only entry 3 is cleared, provided that it has this node loaded.
void CKivCollection::forgetFirstIDsAbove() const {
    const CKivCollection* node = this;
    for (CKivCollection* parent = getParentNode(); parent != nullptr;
         node = parent, parent = parent->getParentNode()) {
        const int32_t position = node->getPosition();
        const bool placed = position >= 0 && position < parent->getCount();
        const auto* entry =
            placed ? static_cast<const EKivInodeEntry*>(parent->getEntry(position)) : nullptr;
        // In the middle of a split or merge a position may be out of date: forget them all.
        if (entry != nullptr && entry->getLoadedNode() == node) {
            entry->setFirstID(0);
        } else {
            parent->forgetFirstIDs();
        }
    }
}

bool CKivCollection::revert(CKivDatabase* database) {
    forgetFirstIDsAbove();
    // Cursors must leave before the base reverts the node, since the indexes they hold refer to
    // the present entries.
    cutCursorsLoose();
    return CKivPersistBase::revert(database);
}

// Visits the objects first and the node itself last, stopping at the first nonzero answer. Only a
// primary index passes the call on to its objects.
uint32_t CKivCollection::doUntil(CKivSwizzler& out, KivObjectVisitor visitor, void* data,
                                 bool loadAll, int32_t callerValue) {
    const CKivHold hold(this);
    const bool ownsObjects = KivIsPrimaryIndex(getClassID());
    for (int32_t index = 0; ownsObjects && index < getCount(); ++index) {
        TKivSwizzler<CKivPersistBase> object;
        // Without `loadAll`, objects not in memory are skipped rather than loaded.
        if (loadAll || holdsObject(index)) getObject(object, index);
        if (!object) continue;
        const uint32_t answer = object->doUntil(out, visitor, data, loadAll, callerValue);
        if (answer != 0) return answer;
    }
    // A null visitor still reaches the objects above, but the node itself is left out.
    if (visitor == nullptr) return 0;
    return CKivPersistBase::doUntil(out, visitor, data, loadAll, callerValue);
}
