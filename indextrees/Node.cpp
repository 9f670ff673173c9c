/*
 * Grows and shrinks the nodes of an index tree as entries come and go. An insertion shifts entries
 * within a node that has room; a full node hands the entry to its parent, and a full root first
 * gets a new parent from growRoot, so height is added at the top. Deletion closes the gap, then
 * may have the parent combine an underfull node, collapse a branch or take out an empty leaf.
 * Entry count, purge cursor and fruit counts have to stay in step throughout.
 */
#include "kiv/indextrees/Node.h"

#include <algorithm>
#include <cassert>
#include <memory>

#include "indextrees/Reshaping.h"
#include "kiv/indextrees/Head.h"
#include "kiv/indextrees/Hnode.h"
#include "kiv/indextrees/Tnode.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/objectmodel/PersistGate.h"

namespace {

TKivSwizzler<CKivTnode> MakeRoot(KivClassID indexClassID, const CKivDatabase* database) {
    if (KivIsHashIndex(indexClassID)) {
        TKivSwizzler<CKivHnode> hashNode;
        CKivHnode::GetOne(hashNode, database);
        return hashNode;
    }
    TKivSwizzler<CKivTnode> branch;
    CKivTnode::GetByClassID(branch, indexClassID, database);
    return branch;
}

}  // namespace

CKivRecordMember* CKivNode::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivShortMember>(KivOffsetOf(&CKivNode::fCount), kKivEntryCountTag,
                                                  "Entry Count"));
    return CKivPersistBase::CreateMetadata(record, classID);
}

CKivTnode* CKivNode::getCountedParent() const {
    return static_cast<CKivTnode*>(getParentNode());
}

// Leaves the node's dirty state alone; setCount adds that. With a capacity of 10 and 14 entries
// held, counts from 0 to 14 pass. A purge cursor beyond the new end restarts at 0.
void CKivNode::initCount(int32_t count) {
    // A node whose capacity has shrunk below its count may only shrink.
    assert(count >= 0 && count <= std::max<int32_t>(getMaxCount(), fCount));
    if (fPurgeCursor >= count) fPurgeCursor = 0;
    fCount = static_cast<int16_t>(count);
}

void CKivNode::setCount(int32_t count) {
    if (count == fCount) return;
    initCount(count);
    setDirty(kKivChanged, nullptr);
}

void CKivNode::insertEntry(CKivDoDBVerb& verb, int32_t index, const EKivEntry* entry,
                           const CKivPersist* object) {
    assert(index >= 0 && index <= fCount);
    const CKivPin pin(this);
    if (fCount < getMaxCount()) {
        insertIntoRoom(index, entry, object);
        setDirty(kKivChanged, verb.fDatabase);
        return;
    }

    // The last moment at which the budget may refuse.
    CKivRecyclable::MakeRoom(1);
    const CKivReshaping reshaping;
    if (isRoot() && KivIsHashIndex(verb.fNodeClassID)) {
        CKivHnode::RequireSpreadable(verb, *this, entry);
    }
    // Must be read before growRoot: a root becomes child 0 of its new parent, whatever position it
    // holds under its owner now.
    const int32_t position = isRoot() ? 0 : getPosition();
    TKivSwizzler<CKivTnode> parent = getCountedParent();
    if (isRoot()) parent = growRoot(verb);
    KivRequire(parent != nullptr);
    const CKivPersistGate parentPin(parent, kKivPinning);
    parent->addEntry(verb, position, index, entry, object);
}

void CKivNode::insertIntoRoom(int32_t index, const EKivEntry* entry, const CKivPersist* object) {
    const CKivReshaping reshaping;
    const int32_t oldCount = fCount;
    setCount(oldCount + 1);
    // With five entries and an insertion at 2, entries 2 to 4 move up by one. The ranges overlap,
    // so starting with the first would overwrite entries not yet moved.
    moveEntries(index, this, index + 1, oldCount - index, kKivLastToFirst);
    // Keeps the cursor on its entry: at 3, an insertion at 2 makes it 4. The test against the old
    // count keeps it at 0 when the node was empty.
    if (fPurgeCursor >= index && fPurgeCursor < oldCount) ++fPurgeCursor;

    if (entry != nullptr && object != nullptr) {
        cloneEntry(index, entry, object);
    } else if (entry != nullptr) {
        updateEntry(index, entry);
    }

    // A leaf adds its new entry to the parent's fruit count, while a branch adds the fruit below
    // its new child to its own.
    if (isLeaf()) {
        if (CKivCollection* const parent = getParentNode()) parent->incrementFruitCount(1);
    } else if (const int32_t fruit = countFruit(index, 1); fruit != 0) {
        incrementFruitCount(fruit);
    }
}

void CKivNode::fitCapacity(CKivDoDBVerb& verb) {
    const CKivPin pin(this);
    while (fCount > getMaxCount()) {
        TKivSwizzler<CKivTnode> parent = getCountedParent();
        if (isRoot()) parent = growRoot(verb);
        KivRequire(parent != nullptr);
        const CKivPersistGate parentPin(parent, kKivPinning);
        // The last entries go first, so that no node ever holds more than it did.
        const int32_t moved = std::min(getMaxCount(), fCount - getMaxCount());
        // With a capacity of 10 and 25 entries, the first pass splits at 15 and the next at 10.
        KivRequire(parent->splitChild(verb, getPosition(), fCount - moved) != nullptr);
    }
}

/// Puts a new root above this one, and answers it.
TKivSwizzler<CKivTnode> CKivNode::growRoot(CKivDoDBVerb& verb) {
    const TKivSwizzler<CKivTnode> root =
        MakeRoot(verb.fNodeClassID, isPermanent() ? verb.fDatabase : nullptr);
    // The owner has to be fetched before setParent replaces it with the new root; setRoot needs
    // the offset at the end.
    CKivParent* const owner = getParent();
    const int32_t childOffset = owner != nullptr ? owner->getChildOffset(this) : 0;
    root->setParent(owner);
    root->setPosition(getPosition());
    root->setDirty(kKivChanged, verb.fDatabase);

    // Without the root flag this node survives the head's change of root.
    setFlag(kKivRootFlag, false);
    setParent(root);
    setPosition(0);
    setDirty(kKivChanged, verb.fDatabase);
    {
        root->setFlag(kKivGrowingRootFlag, true);
        const TKivScopeExit grown([&root] { root->setFlag(kKivGrowingRootFlag, false); });
        root->insertObject(verb, 0, this);
    }
    verb.fHead->setRoot(root, verb.fNodeClassID, verb.fOwner, childOffset);
    return root;
}

void CKivNode::reallyDeleteEntry(CKivDoDBVerb& verb, int32_t index) {
    const CKivHold hold(this);
    const CKivReshaping reshaping;
    closeGap(index);

    // Half the capacity, rounded up: at a capacity of 5, one or two entries are too few and three
    // are enough. An empty node is not worth combining.
    const bool underfull = fCount != 0 && fCount < (getMaxCount() + 1) / 2;
    if (const TKivSwizzler<CKivTnode> parent = getCountedParent();
        underfull && parent && !parent->isBusy()) {
        parent->combine(verb, getPosition());
    }

    // The count is read afresh, as combining may have changed it. Branches with no or one entry
    // end here, so leaveTree is reached by leaves alone.
    if (!isLeaf() && fCount <= 1) {
        static_cast<CKivTnode*>(this)->collapse(verb);
    } else if (fCount == 0) {
        leaveTree(verb);
    } else {
        setDirty(kKivChanged, verb.fDatabase);
    }
}

void CKivNode::closeGap(int32_t index) {
    const CKivPin pin(this);
    // Has to precede the move, which overwrites this slot with the next entry.
    forgetChildren(index);
    moveEntries(index + 1, this, index, fCount - 1 - index, kKivFirstToLast);
    setCount(fCount - 1);
    if (fPurgeCursor >= index && fPurgeCursor != 0) --fPurgeCursor;
    if (CKivCollection* const parent = getParentNode(); parent != nullptr && isLeaf()) {
        parent->incrementFruitCount(-1);
    }
}

/// Takes this leaf, which has become empty, out of its tree and its file.
void CKivNode::leaveTree(CKivDoDBVerb& verb) {
    if (isRoot()) {
        verb.fHead->setRoot(nullptr, verb.fNodeClassID, verb.fOwner, kKivNoChildOffset);
    } else if (CKivCollection* const parent = getParentNode()) {
        const CKivPersistGate pin(parent, kKivPinning);
        parent->deleteEntry(verb, getPosition());
    }
    if (isPermanent()) remove(verb.fDatabase);
}
