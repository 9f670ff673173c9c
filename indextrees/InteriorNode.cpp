#include "kiv/indextrees/InteriorNode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <limits>
#include <memory>

#include "indextrees/FruitCount.h"
#include "indextrees/NodeMaking.h"
#include "kiv/indextrees/Head.h"
#include "kiv/indextrees/Hnode.h"
#include "kiv/metadata/MarkMember.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/SwizzlerMember.h"
#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/storage/ContainerStream.h"
#include "kiv/storage/FreeList.h"

namespace {

constexpr int32_t kNoChild = -1;

/// A branch tells its loaded children by one bit each of a 32-bit word, so it has no more slots.
constexpr int32_t kMostSlots = std::numeric_limits<uint32_t>::digits;
static_assert(kKivIndexNodeMaxEntries <= kMostSlots && kKivHashBuckets <= kMostSlots);

uint32_t ChildBit(int32_t index) {
    assert(index >= 0 && index < kMostSlots);
    return uint32_t{1} << index;
}

/// A leaf of a primary index that holds no object, as most loaded ones do.
bool IsIDLeafWithoutObjects(const CKivCollection& child) {
    return child.getClassID() == kKivIDIndexClassID &&
           !static_cast<const CKivNode&>(child).mayHoldObjects();
}

/// Whether a loaded child, which a purge has just kept, can give nothing back until it tells its
/// parent otherwise. A changed leaf cannot go, and unless it holds objects its purge drops nothing.
bool HoldsNothingToDrop(const CKivCollection& child) {
    const KivClassID classID = child.getClassID();
    if (classID == kKivInodeClassID) {
        return static_cast<const CKivInteriorNode&>(child).holdsOnlyFruitless();
    }
    if (!child.isDirty()) return false;
    return KivIsTypedLeafClass(classID) || classID == kKivFreeListID ||
           IsIDLeafWithoutObjects(child);
}

/// Whether a loaded child, which a purge has just kept, is a branch that only a desperate pass
/// could drop anything of: the branch itself, as nothing below it can go.
bool HoldsNothingToDropBelowDesperate(const CKivCollection& child) {
    return child.getClassID() == kKivInodeClassID &&
           static_cast<const CKivInteriorNode&>(child).holdsOnlyIdle();
}

/// Whether a loaded child, which a purge has just kept, holds no object for a polite pass to drop.
bool HoldsNothingToDropPolitely(const CKivCollection& child) {
    if (child.getClassID() == kKivInodeClassID) {
        return static_cast<const CKivInteriorNode&>(child).holdsOnlyPolitelyIdle();
    }
    return IsIDLeafWithoutObjects(child);
}

}  // namespace

EKivInodeEntry::~EKivInodeEntry() noexcept(false) {
    if (fNode) KivCleanUp([this] { forgetNode(); });
}

CKivRecordMember* EKivInodeEntry::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                                 CKivRecordMember* record) {
    return CKivRecordMember::Join(
               record,
               std::make_unique<CKivMarkMember>(KivOffsetOf(&EKivInodeEntry::fMark), kKivMarkTag,
                                                "Mark"),
               std::make_unique<CKivSwizzlerMember>(KivOffsetOf(&EKivInodeEntry::fNode),
                                                    kKivChildNodeTag, "Node"))
        ->embedAs(offset, tag, name);
}

void EKivInodeEntry::forgetNode() const {
    if (const TKivSwizzler<CKivCollection> node = takeNode()) node->detach();
}

bool EKivInodeEntry::purge(int32_t* budget) const {
    return !fNode || (fMark != 0 && fNode->isPermanent() && fNode->purge(fNode, budget));
}

// Children

void CKivInteriorNode::readChild(TKivSwizzler<CKivCollection>& child, CKivContainerStream* stream,
                                 KivClassID indexClassID, int32_t index) const {
    ReadCollection(child, stream, indexClassID, childEntry(index).getMark(), this, index);
}

bool CKivInteriorNode::hasCountsFromFile() const {
    const CKivDatabase* const database = getDatabase();
    const CKivContainerStream* const stream =
        database != nullptr ? KivServicesOf(database)->getStream() : nullptr;
    return stream != nullptr && stream->getInputFormat() != nullptr &&
           KivHasFruitCounts(*stream->getInputFormat());
}

void CKivInteriorNode::requireDistinctChildren() const {
    // Two entries of one child would load two copies of its record, and write both to its mark.
    assert(getSlotCount() <= kMostSlots);
    std::array<KivMark, kMostSlots> marks;
    const auto first = marks.begin();
    auto end = first;
    for (int32_t index = 0; index < getSlotCount(); ++index) {
        const KivMark mark = hasChild(index) ? childEntry(index).getMark() : 0;
        if (mark != 0) *end++ = mark;
    }
    std::sort(first, end);
    KivRequire(std::adjacent_find(first, end) == end);
}

TKivSwizzler<CKivCollection> CKivInteriorNode::readMissingChild(int32_t index) const {
    TKivSwizzler<CKivCollection> child;
    // Making the child may recycle, and until it is in its entry nothing keeps this node loaded.
    const CKivHold hold(this);
    TKivSwizzler<CKivCollection> root;
    getRoot(root);
    CKivContainerStream* const stream = KivRequireStream(root);
    readChild(child, stream, root->getPosition(), index);
    // The count of a branch takes in those of all its children, so no one child can exceed it.
    KivRequire(child->getFruitCount() <= getFruitCount() ||
               !KivHasFruitCounts(*stream->getInputFormat()));
    placeChild(index, child);
    return child;
}

void CKivInteriorNode::placeChild(int32_t index, CKivCollection* child) const {
    childEntry(index).setLoadedNode(child);
    if (child != nullptr) fChildBits |= ChildBit(index);
    clearMarks(ChildBit(index));
    // This node may have held only children with nothing to drop, and now holds another.
    tellParentMayFree();
}

void CKivInteriorNode::childMayFree(const CKivPersistBase* child) const {
    const int32_t index = getChildOffset(child);
    if (index >= 0 && index < getMaxCount()) forgetMarks(index);
}

void CKivInteriorNode::forgetMarks(int32_t index) const {
    // A clear bit here means that the branches above were told already, or never counted on it.
    const uint32_t bit = ChildBit(index);
    if ((anyMarks() & bit) == 0) return;
    clearMarks(bit);
    tellParentMayFree();
}

void CKivInteriorNode::clearMarks(uint32_t bits) const {
    fFruitlessBits &= ~bits;
    fIdleBits &= ~bits;
    fPolitelyIdleBits &= ~bits;
}

void CKivInteriorNode::getObject(TKivSwizzler<CKivPersistBase>& out, int32_t index) const {
    out = hasChild(index) ? loadChild(index) : nullptr;
}

void CKivInteriorNode::updateEntry(int32_t index, const EKivEntry* entry) {
    const auto& source = *static_cast<const EKivInodeEntry*>(entry);
    // The branch that the child leaves may now hold nothing, and be dropped itself.
    if (const CKivCollection* leaving = source.getLoadedNode()) leaving->tellParentMayFree();
    const TKivSwizzler<CKivCollection> child = source.takeNode();
    EKivInodeEntry& slot = childEntry(index);
    slot.setMark(source.getMark());
    slot.setFirstID(source.getFirstID());
    placeChild(index, child);
    if (child) {
        // Neither is stored, so the child's record does not change.
        child->setParent(this);
        child->setPosition(index);
    }
}

bool CKivInteriorNode::forgetChildren(int32_t index) const {
    forgetMarks(index);
    childEntry(index).forgetNode();
    return true;
}

void CKivInteriorNode::cutCursorsLoose() {
    for (int32_t index = 0; index < getSlotCount(); ++index) {
        if (CKivCollection* const child = childEntry(index).getLoadedNode()) {
            child->cutCursorsLoose();
        }
    }
}

int32_t CKivInteriorNode::getChildOffset(const CKivPersistBase* child) const {
    return child->getID();
}

void CKivInteriorNode::forgetFirstIDs() const {
    // Slots past the count keep what they held, and a revert may bring them back into use.
    for (int32_t index = 0; index < getMaxCount(); ++index) childEntry(index).setFirstID(0);
}

void CKivInteriorNode::childMoved(const CKivPersistBase* child) {
    childEntry(getChildOffset(child)).setMark(child->getMark());
    setDirtyKeepingFirstIDs();
}

// Navigation. The reference to be filled may be the last one that holds this node.

int32_t CKivInteriorNode::findChild(int32_t index, int32_t direction) const {
    for (index += direction; index >= 0 && index < getSlotCount(); index += direction) {
        if (hasChild(index)) return index;
    }
    return kNoChild;
}

void CKivInteriorNode::getFirstLeaf(TKivSwizzler<CKivCollection>& leaf) const {
    const int32_t first = findChild(-1, kKivFirstToLast);
    if (first == kNoChild) return leaf.reset();
    loadChild(first)->getFirstLeaf(leaf);
}

void CKivInteriorNode::getLastLeaf(TKivSwizzler<CKivCollection>& leaf) const {
    const int32_t last = findChild(getSlotCount(), kKivLastToFirst);
    if (last == kNoChild) return leaf.reset();
    loadChild(last)->getLastLeaf(leaf);
}

TKivSwizzler<CKivCollection> CKivInteriorNode::getNeighbour(int32_t index,
                                                            int32_t direction) const {
    if (const int32_t found = findChild(index, direction); found != kNoChild) {
        return loadChild(found);
    }
    const auto* const parent = static_cast<const CKivInteriorNode*>(getParentNode());
    if (parent == nullptr) return nullptr;

    const CKivHold hold(this);
    TKivSwizzler<CKivCollection> beside = parent->getNeighbour(getPosition(), direction);
    if (!beside || beside->isLeaf()) return beside;
    const int32_t outside = direction > 0 ? -1 : beside->getCount();
    return beside.as<CKivInteriorNode>()->getNeighbour(outside, direction);
}

void CKivInteriorNode::getNextChild(TKivSwizzler<CKivCollection>& child, int32_t index) const {
    child = getNeighbour(index > getCount() ? -1 : index, kKivFirstToLast);
}

void CKivInteriorNode::getPrevChild(TKivSwizzler<CKivCollection>& child, int32_t index) const {
    child = getNeighbour(std::min(index, getCount()), kKivLastToFirst);
}

int32_t CKivInteriorNode::getEntryPosition(int32_t index, bool fromStart) const {
    const CKivHold hold(this);
    const int32_t here =
        fromStart ? countFruit(0, index) : countFruit(index + 1, getSlotCount() - index - 1);
    const CKivCollection* const parent = getParentNode();
    if (parent == nullptr) return here;
    return KivAddCounts(here, parent->getEntryPosition(getPosition(), fromStart));
}

uint32_t CKivInteriorNode::doUntil(CKivSwizzler& out, KivObjectVisitor visitor, void* data,
                                   bool loadAll, int32_t callerValue) {
    const CKivHold hold(this);
    out.reset();
    // With every child at hand, the count as read can be settled. Each child's count is taken
    // before its visit, which may free it, and a change since keeps this node's count right.
    int64_t childFruit = 0;
    for (int32_t index = 0; index < getSlotCount(); ++index) {
        if (!hasChild(index) || (!loadAll && childEntry(index).getLoadedNode() == nullptr))
            continue;
        const TKivSwizzler<CKivCollection> child = loadChild(index);
        childFruit += child->getFruitCount();
        const uint32_t answer = child->doUntil(out, visitor, data, loadAll, callerValue);
        if (answer != 0) return answer;
    }
    if (loadAll && !isDirty() && hasCountsFromFile()) KivRequire(childFruit == getFruitCount());
    if (visitor == nullptr) return 0;
    return CKivPersistBase::doUntil(out, visitor, data, loadAll, callerValue);
}

// Leaving the tree

void CKivInteriorNode::yieldRoot(CKivDoDBVerb& verb, CKivCollection* child) {
    if (child != nullptr) {
        child->setFlag(kKivRootFlag, true);
        child->setParent(getParent());
        child->setPosition(getPosition());
        child->setDirty(kKivChanged, nullptr);
    }
    setPosition(kKivDetachedPosition);
    // This node keeps its root flag, so the head frees it as the old tree.
    verb.fHead->setRoot(child, verb.fNodeClassID, verb.fOwner, kKivNoChildOffset);
}

void CKivInteriorNode::retire(CKivDoDBVerb& verb) {
    setPosition(kKivDetachedPosition);
    setParent(nullptr);
    if (isPermanent()) remove(verb.fDatabase);
}

// Life cycle. When a node of the free-space tree takes or frees file space, it edits the very tree
// that is being walked. So these loops read the count afresh, and tell a child's new mark to
// whichever parent it has by then.

bool CKivInteriorNode::commit(CKivContainerStream* stream, bool writeAll, bool compact, bool deep) {
    if (isBusy() || getPosition() == kKivDetachedPosition) return false;
    const CKivHold hold(this);
    const bool movedBelow = deep && commitChildren(stream, writeAll, compact);
    return CKivPersistBase::commit(stream, writeAll, compact, deep) || movedBelow;
}

bool CKivInteriorNode::commitChildren(CKivContainerStream* stream, bool writeAll, bool compact) {
    bool moved = false;
    for (int32_t index = 0; index < getSlotCount(); ++index) {
        if (!hasChild(index) || (!writeAll && childEntry(index).getLoadedNode() == nullptr))
            continue;
        const TKivSwizzler<CKivCollection> child = loadChild(index);
        const KivMark oldMark = child->getMark();
        if (child->commit(stream, writeAll, compact, true)) moved = true;
        if (child->getMark() == oldMark) continue;

        moved = true;
        if (!child->isPermanent()) {
            // It has left the tree, and another child stands at this index.
            setDirty(kKivChanged, nullptr);
            --index;
        } else if (CKivCollection* const parent = child->getParentNode()) {
            parent->childMoved(child);
        }
    }
    return moved;
}

KivMark CKivInteriorNode::convert(CKivFormat* from, CKivFormat* to) {
    const CKivHold hold(this);
    for (int32_t index = 0; index < getSlotCount(); ++index) {
        if (!hasChild(index)) continue;
        const TKivSwizzler<CKivCollection> child = loadChild(index);
        if (child->convert(from, to) == 0) continue;
        // The change is reported only with this node's own conversion: a commit made for want of
        // memory must not write the new layout into the old extent.
        if (auto* const parent = static_cast<CKivInteriorNode*>(child->getParentNode())) {
            parent->childEntry(child->getPosition()).setMark(child->getMark());
        }
    }
    return CKivPersistBase::convert(from, to);
}

void CKivInteriorNode::add(CKivDatabase* database) {
    // Not to be written before it has its children's marks.
    const CKivPin pin(this);
    CKivCollection::add(database);
    for (int32_t index = 0; index < getSlotCount(); ++index) {
        EKivInodeEntry& entry = childEntry(index);
        CKivCollection* const child = entry.getLoadedNode();
        if (child == nullptr) continue;
        if (!child->isPermanent()) child->add(database);
        entry.setMark(child->getMark());
    }
}

void CKivInteriorNode::remove(CKivDatabase* database) {
    const CKivHold hold(this);
    for (int32_t index = 0; index < getSlotCount(); ++index) {
        if (!hasChild(index)) continue;
        loadChild(index)->remove(database);
        childEntry(index).setMark(0);
    }
    CKivPersistBase::remove(database);
}

bool CKivInteriorNode::revert(CKivDatabase* database) {
    forgetFirstIDs();
    forgetFirstIDsAbove();
    for (int32_t index = 0; index < getSlotCount(); ++index) forgetChildren(index);
    return CKivPersistBase::revert(database);
}

bool CKivInteriorNode::purgeSubtree(CKivSwizzler& holder, int32_t* budget,
                                    KivDesperation desperation) const {
    if (isBusy() || getPosition() == kKivDetachedPosition) return false;
    return purgeChildren(budget) && CKivRecyclable::GetDesperation() >= desperation &&
           CKivPersistBase::purge(holder, budget);
}

/// Answers whether no child is left. Most loaded branches hold none, and most of the rest only a
/// few, so a pass reads only the entries whose bit says that they may hold one.
bool CKivInteriorNode::purgeChildren(int32_t* budget) const {
    assert(childBitsCoverChildren());
    if (fChildBits == 0) return true;
    dropStaleBits();
    const auto purgeChild = [&](int32_t index) {
        const EKivInodeEntry& entry = childEntry(index);
        rememberFirstEntry(index);
        if (entry.purge(budget)) {
            fChildBits &= ~ChildBit(index);
            return true;
        }
        const CKivCollection& child = *entry.getLoadedNode();
        if (HoldsNothingToDrop(child)) {
            fFruitlessBits |= ChildBit(index);
        } else if (HoldsNothingToDropBelowDesperate(child)) {
            fIdleBits |= ChildBit(index);
        } else if (HoldsNothingToDropPolitely(child)) {
            fPolitelyIdleBits |= ChildBit(index);
        }
        return false;
    };
    const KivDesperation level = CKivRecyclable::GetDesperation();
    const auto skipped = [&] {
        return fFruitlessBits | (level < kKivDesperate ? fIdleBits : 0) |
               (level == kKivPolite ? fPolitelyIdleBits : 0);
    };
    const uint32_t candidates = fChildBits & ~skipped();
    // The children are scattered over the heap: fetching them all at once overlaps their misses.
    for (uint32_t bits = candidates; bits != 0; bits &= bits - 1) {
        prefetchChild(std::countr_zero(bits));
    }
    if (!purgeEntries(budget, purgeChild, candidates) || (skipped() & getCountMask()) != 0) {
        return false;
    }
    clearBitsPastCount();
    return true;
}

uint32_t CKivInteriorNode::getCountMask() const {
    const int32_t count = getSlotCount();
    return count >= std::numeric_limits<uint32_t>::digits ? ~uint32_t{0} : ChildBit(count) - 1;
}

bool CKivInteriorNode::holdsOnlyFruitless() const {
    dropStaleBits();
    return fFruitlessBits != 0 && holdsOnlyMarked(fFruitlessBits);
}

bool CKivInteriorNode::holdsOnlyIdle() const {
    dropStaleBits();
    return holdsOnlyMarked(fFruitlessBits | fIdleBits);
}

bool CKivInteriorNode::holdsOnlyPolitelyIdle() const {
    dropStaleBits();
    return holdsOnlyMarked(anyMarks());
}

bool CKivInteriorNode::holdsOnlyMarked(uint32_t marked) const {
    return (fChildBits & getCountMask() & ~marked) == 0 && !isBusy() &&
           getPosition() != kKivDetachedPosition;
}

// An entry can lose its child without a purge, as when its node is merged away or reverted.
void CKivInteriorNode::dropStaleBits() const {
    clearMarks(~getCountMask());
    for (uint32_t bits = anyMarks(); bits != 0; bits &= bits - 1) {
        const int32_t index = std::countr_zero(bits);
        if (childEntry(index).getLoadedNode() == nullptr) clearMarks(ChildBit(index));
    }
}

void CKivInteriorNode::clearBitsPastCount() const {
    // Slots past the count keep what they held, and may come back into use.
    for (int32_t index = getSlotCount(); index < getMaxCount(); ++index) {
        const uint32_t bit = ChildBit(index);
        if ((fChildBits & bit) != 0 && childEntry(index).getLoadedNode() == nullptr) {
            fChildBits &= ~bit;
        }
    }
}

bool CKivInteriorNode::childBitsCoverChildren() const {
    for (int32_t index = 0; index < getMaxCount(); ++index) {
        if (childEntry(index).getLoadedNode() != nullptr && (fChildBits & ChildBit(index)) == 0) {
            return false;
        }
    }
    return true;
}
