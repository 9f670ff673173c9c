#include "kiv/storage/FreeList.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <typeinfo>

#include "kiv/indextrees/Head.h"
#include "kiv/metadata/MarkMember.h"
#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/storage/FreeSpaceState.h"
#include "module/StaticInit.h"

namespace {

using Extent = EKivFreeListEntry;
using ReleaseKey = TKivLocalKey<CKivFreeSpaceKey>;

/// One entry of the tree, or none. It keeps its leaf in memory.
class Slot {
public:
    Slot() = default;
    Slot(CKivCollection* leaf, int32_t index)
        : fLeaf(static_cast<CKivFreeList*>(leaf)), fIndex(index) {}

    static Slot LastOf(CKivCollection* leaf) {
        return leaf != nullptr && leaf->getCount() > 0 ? Slot(leaf, leaf->getCount() - 1) : Slot();
    }

    /// The entry in front of position `index` of a leaf.
    static Slot Before(CKivFreeList& leaf, int32_t index) {
        if (index > 0) return {&leaf, index - 1};
        TKivSwizzler<CKivCollection> previous;
        leaf.getPrevious(previous);
        return LastOf(previous);
    }

    /// The entry at position `index` of a leaf, or the next one after its end.
    static Slot From(CKivFreeList& leaf, int32_t index) {
        if (index < leaf.getCount()) return {&leaf, index};
        TKivSwizzler<CKivCollection> next;
        leaf.getNext(next);
        return {next, 0};
    }

    explicit operator bool() const { return fLeaf.get() != nullptr; }
    bool operator==(const Slot& other) const {
        return fLeaf.get() == other.fLeaf.get() && (!fLeaf || fIndex == other.fIndex);
    }
    Extent& operator*() const { return fLeaf->entryAt(fIndex); }
    Extent* operator->() const { return &fLeaf->entryAt(fIndex); }

    CKivFreeList* leaf() const { return fLeaf; }
    int32_t index() const { return fIndex; }
    bool isBusy() const { return fLeaf && fLeaf->isBusy(); }

private:
    TKivSwizzler<CKivFreeList> fLeaf;
    int32_t fIndex = 0;
};

/// One operation on a database's free-space tree, which is marked busy meanwhile.
/// The releases answer false, and change nothing, when a leaf that they need is busy.
class FreeTree {
public:
    explicit FreeTree(CKivDatabase* database)
        : fDatabase(database),
          fServices(*KivServicesOf(database)),
          fBusy(fServices.getFreeSpace().getBusyFlag(), true),
          fVerb(database, &fServices.getFreeHead(), &fServices.asParent(), 0, {kKivNullTag},
                kKivFreeListID) {
        fVerb.fHead->getRoot(fRoot, kKivFreeListID, fVerb.fOwner, false, kKivFreeListChildOffset);
    }

    KivMark take(uint32_t length, KivMark limit, bool exactFit);
    bool release(KivMark mark, int32_t length);

    /// Releases an extent that touches the range of `leaf`, in front of its entry `index`.
    bool releaseInto(CKivFreeList& leaf, int32_t index, const Extent& extent);

private:
    Slot findFit(uint32_t length, KivMark limit, bool exactFit) const;
    Slot walkToFit(uint32_t length, KivMark limit, bool exactFit) const;
    Slot lookUpFit(const CKivFreeSpaceIndex& index, uint32_t length, KivMark limit,
                   bool exactFit) const;
    Slot locate(KivMark mark) const;
    const CKivFreeSpaceIndex* gatherIndex() const;
    Slot findLast() const;
    bool cutFileAt(KivMark mark);
    void createRoot(const Extent& extent);
    void merge(const Slot& kept, const Extent& extent, const Slot& absorbed);
    bool insert(CKivCollection& leaf, int32_t index, const Extent& extent);
    void erase(const Slot& slot);

    /// Keeps the index, if there is one, in step with the tree.
    void noteAdded(const Extent& extent) const;
    void noteRemoved(const Extent& extent) const;
    void forgetIndex() const { fServices.getFreeSpace().setIndex(nullptr); }

    /// Entries come from the file, and one that is wrong would have live bytes overwritten.
    void check(const Slot& slot) const {
        KivRequire(slot->fMark != 0 && slot->getEnd() <= fServices.getLength());
    }

    CKivDatabase* fDatabase;
    CKivDatabaseServices& fServices;
    TKivFocus<bool> fBusy;
    CKivDoDBVerb fVerb;
    TKivSwizzler<CKivCollection> fRoot;
};

// The index answers what the walk would, without loading every leaf; the walk checks it in tests.
Slot FreeTree::findFit(uint32_t length, KivMark limit, bool exactFit) const {
    const CKivFreeSpaceIndex* index = fServices.getFreeSpace().getIndex();
    if (index == nullptr && fRoot) index = gatherIndex();
    if (index == nullptr || !index->isUsable()) return walkToFit(length, limit, exactFit);
    const Slot fit = lookUpFit(*index, length, limit, exactFit);
    assert(fit == walkToFit(length, limit, exactFit));
    return fit;
}

Slot FreeTree::walkToFit(uint32_t length, KivMark limit, bool exactFit) const {
    TKivSwizzler<CKivCollection> node;
    if (fRoot) fRoot->getFirstLeaf(node);
    for (; node; node->getNext(node)) {
        if (node->isBusy()) continue;
        const auto& leaf = *node.as<CKivFreeList>();
        for (int32_t index = 0, count = leaf.getCount(); index < count; ++index) {
            const Extent& free = leaf.entryAt(index);
            if (limit != 0 && free.fMark > limit) return {};
            if (exactFit ? free.fLength == length : free.fLength >= length) return {node, index};
        }
    }
    return {};
}

// A busy leaf keeps its extents, so the search goes on after its last one.
Slot FreeTree::lookUpFit(const CKivFreeSpaceIndex& index, uint32_t length, KivMark limit,
                         bool exactFit) const {
    for (KivMark from = 0;;) {
        // Loading a leaf may recycle, and recycling may give the index up.
        if (!index.isUsable()) return walkToFit(length, limit, exactFit);
        const CKivFreeSpaceIndex::Extent free = index.find(length, exactFit, from);
        if (free.mark == 0 || (limit != 0 && free.mark > limit)) return {};
        const Slot slot = locate(free.mark);
        if (!slot || slot->fLength != free.length) {
            assert(!"the free-space index has lost step with the tree");
            forgetIndex();
            return walkToFit(length, limit, exactFit);
        }
        if (!slot.isBusy()) return slot;
        const CKivFreeList& leaf = *slot.leaf();
        from = leaf.entryAt(leaf.getCount() - 1).fMark + 1;
    }
}

Slot FreeTree::locate(KivMark mark) const {
    const ReleaseKey key(mark, CKivFreeSpaceKey::kLookUp);
    TKivSwizzler<CKivCollection> leaf;
    int32_t index = 0;
    int32_t code = kKivLess;
    int32_t answer = kKivLess;
    fRoot->findEntry(leaf, &key, index, &code, &answer);
    const bool found = code == kKivEqual && leaf && index < leaf->getCount() &&
                       leaf.as<CKivFreeList>()->entryAt(index).fMark == mark;
    return found ? Slot(leaf, index) : Slot();
}

/// Null when the tree's entries are not in file order or one lies over the header, as in a damaged
/// file: the walk then meets them as it always has. The index cannot hold an extent at mark 0,
/// which to it means none. An index that has given up stays, so that it is not gathered again.
const CKivFreeSpaceIndex* FreeTree::gatherIndex() const {
    const uint32_t fileLength = fServices.getLength();
    auto index = std::make_unique<CKivFreeSpaceIndex>(fileLength);
    uint64_t end = 0;
    TKivSwizzler<CKivCollection> node;
    for (fRoot->getFirstLeaf(node); node && index->isUsable(); node->getNext(node)) {
        const auto& leaf = *node.as<CKivFreeList>();
        for (int32_t i = 0, count = leaf.getCount(); i < count; ++i) {
            const Extent& free = leaf.entryAt(i);
            const bool damaged = free.fMark == 0 || free.fMark < end || free.fLength == 0 ||
                                 free.getEnd() > fileLength;
            if (damaged) return nullptr;
            index->add(free.fMark, free.fLength);
            end = free.getEnd();
        }
    }
    fServices.getFreeSpace().setIndex(std::move(index));
    return fServices.getFreeSpace().getIndex();
}

Slot FreeTree::findLast() const {
    // Deleting an entry may have given the tree another root.
    TKivSwizzler<CKivCollection> leaf;
    if (const CKivCollection* root = fVerb.fHead->getLoadedRoot()) root->getLastLeaf(leaf);
    return Slot::LastOf(leaf);
}

KivMark FreeTree::take(uint32_t length, KivMark limit, bool exactFit) {
    const Slot fit = findFit(length, limit, exactFit);
    if (!fit) return 0;
    check(fit);
    const KivMark mark = fit->fMark;
    if (fit->fLength == length) {
        erase(fit);
    } else {
        const TKivScopeFailure dropIndex([this] { forgetIndex(); });
        noteRemoved(*fit);
        fit->fMark += length;
        fit->fLength -= length;
        noteAdded(*fit);
        fit.leaf()->setDirty(kKivChanged, fDatabase);
    }
    return mark;
}

bool FreeTree::release(KivMark mark, int32_t length) {
    const uint32_t fileLength = fServices.getLength();
    KivRequire(mark < fileLength);
    // An extent whose last granule ends the file is cut off with it, so that the file never ends
    // in free space.
    const Extent extent(mark, KivRoundToGranule(length));
    if (extent.getEnd() >= fileLength) return cutFileAt(mark);
    if (!fRoot) {
        createRoot(extent);
        return true;
    }

    const ReleaseKey key(extent.fMark, extent.fLength);
    TKivSwizzler<CKivCollection> leaf;
    int32_t index = 0;
    int32_t code = kKivLess;
    int32_t answer = kKivLess;
    fRoot->findEntry(leaf, &key, index, &code, &answer);
    return code == kKivEqual ? !key.wasBlocked() : insert(*leaf, index, extent);
}

bool FreeTree::releaseInto(CKivFreeList& leaf, int32_t index, const Extent& extent) {
    Slot before = Slot::Before(leaf, index);
    Slot after = Slot::From(leaf, index);
    KivRequire((!before || before->getEnd() <= extent.fMark) &&
               (!after || extent.getEnd() <= after->fMark));
    if (!after && extent.getEnd() >= fServices.getLength()) return cutFileAt(extent.fMark);

    if (before && before->getEnd() != extent.fMark) before = Slot();
    if (after && after->fMark != extent.getEnd()) after = Slot();
    if (!before && !after) return insert(leaf, index, extent);
    if (before.isBusy() || after.isBusy()) return false;

    if (before.leaf() == &leaf) {
        merge(before, extent, after);
    } else {
        merge(after, extent, before);
    }
    return true;
}

/// Grows `kept` over `extent` and over the entry on its other side, if there is one.
void FreeTree::merge(const Slot& kept, const Extent& extent, const Slot& absorbed) {
    check(kept);
    Extent merged(std::min(kept->fMark, extent.fMark), kept->fLength + extent.fLength);
    if (absorbed) {
        check(absorbed);
        merged = {std::min(merged.fMark, absorbed->fMark), merged.fLength + absorbed->fLength};
    }
    // The merged extent may start where the absorbed one does, which the index has to drop first.
    const TKivScopeFailure dropIndex([this] { forgetIndex(); });
    noteRemoved(*kept);
    kept.leaf()->updateEntry(kept.index(), &merged);
    kept.leaf()->setDirty(kKivChanged, fDatabase);
    if (absorbed) erase(absorbed);
    noteAdded(merged);
    if (merged.getEnd() == fServices.getLength()) cutFileAt(fServices.getLength());
}

/// Ends the file at `mark`, or where the free extent begins that ends there.
bool FreeTree::cutFileAt(KivMark mark) {
    if (const Slot last = findLast(); last && last->getEnd() >= mark) {
        check(last);
        KivRequire(last->getEnd() == mark);
        if (last.isBusy()) return false;
        mark = last->fMark;
        erase(last);
    }
    fServices.setLength(mark);
    return true;
}

void FreeTree::createRoot(const Extent& extent) {
    fRoot = new CKivFreeList;
    fRoot->setParent(fVerb.fOwner);
    fRoot->add(fDatabase);
    fVerb.fHead->setRoot(fRoot, kKivFreeListID, fVerb.fOwner, kKivFreeListChildOffset);
    insert(*fRoot, 0, extent);
}

bool FreeTree::insert(CKivCollection& leaf, int32_t index, const Extent& extent) {
    if (leaf.isBusy()) return false;
    const TKivScopeFailure dropIndex([this] { forgetIndex(); });
    const CKivPersistGate pin(&leaf, kKivPinning);
    leaf.insertEntry(fVerb, index, &extent, nullptr);
    noteAdded(extent);
    return true;
}

void FreeTree::erase(const Slot& slot) {
    const TKivScopeFailure dropIndex([this] { forgetIndex(); });
    const Extent gone = *slot;
    const CKivPersistGate pin(slot.leaf(), kKivPinning);
    slot.leaf()->deleteEntry(fVerb, slot.index());
    noteRemoved(gone);
}

void FreeTree::noteAdded(const Extent& extent) const {
    if (CKivFreeSpaceIndex* index = fServices.getFreeSpace().getIndex()) {
        index->add(extent.fMark, extent.fLength);
    }
}

void FreeTree::noteRemoved(const Extent& extent) const {
    if (CKivFreeSpaceIndex* index = fServices.getFreeSpace().getIndex()) {
        index->remove(extent.fMark, extent.fLength);
    }
}

/// Null for any other key.
const CKivFreeSpaceKey* AsReleaseKey(const CKivKey* key) {
    // Every leaf that a release probes asks, so the usual case is spared the search of the bases.
    if (key != nullptr && typeid(*key) == typeid(ReleaseKey)) {
        return static_cast<const ReleaseKey*>(key);
    }
    return dynamic_cast<const CKivFreeSpaceKey*>(key);
}

/// Joins a release that has to wait to the waiting ones that it touches, and answers false when it
/// touches none.
bool JoinWaiting(CKivDatabase* database, const Extent& extent) {
    std::map<KivMark, CKivFreeSpace*>& waiting =
        KivServicesOf(database)->getFreeSpace().getWaiting();
    // Waiting releases do not overlap it, so the first that does not start before it is the only
    // one that can start where it ends.
    const auto next = waiting.lower_bound(extent.fMark);
    CKivFreeSpace* before = next != waiting.begin() ? std::prev(next)->second : nullptr;
    if (before != nullptr && before->getExtent().getEnd() != extent.fMark) before = nullptr;
    CKivFreeSpace* const after =
        next != waiting.end() && next->first == extent.getEnd() ? next->second : nullptr;

    if (before == nullptr) return after != nullptr && after->join(extent);
    if (!before->join(extent)) return false;
    if (after != nullptr && before->join(after->getExtent())) {
        KivServicesOf(database)->asLaborer().removeChore(after);
        delete after;
    }
    return true;
}

/// False when the release has to wait.
bool TryToRelease(CKivDatabase* database, KivMark mark, int32_t length) {
    if (mark == 0 || length <= 0) return true;
    return !KivServicesOf(database)->getFreeSpace().isBusy() &&
           FreeTree(database).release(mark, length);
}

}  // namespace

CKivRecordMember* EKivFreeListEntry::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                                    CKivRecordMember* record) {
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivMarkMember>(KivOffsetOf(&Extent::fMark), kKivMarkTag, "Mark"),
        std::make_unique<CKivMarkMember>(KivOffsetOf(&Extent::fLength), kKivFreeLengthTag,
                                         "Length"));
    return record->embedAs(offset, tag, name);
}

KivMark CKivFreeList::GetSpace(CKivDatabase* database, int32_t length) {
    if (length < 1) return 0;
    CKivDatabaseServices& services = *KivServicesOf(database);
    if (!services.getFreeSpace().isFastAllocation()) {
        for (const bool exactFit : {true, false}) {
            if (const KivMark mark = GetSpaceBefore(database, length, 0, exactFit)) return mark;
        }
    }
    const Extent appended(services.getLength(), KivRoundToGranule(length));
    KivRequire(appended.getEnd() <= UINT32_MAX);
    services.setLength(static_cast<uint32_t>(appended.getEnd()));
    return appended.fMark;
}

KivMark CKivFreeList::GetSpaceBefore(CKivDatabase* database, int32_t length, KivMark limit,
                                     bool exactFit) {
    CKivDatabaseServices& services = *KivServicesOf(database);
    const EKivHead& head = services.getFreeHead();
    const bool hasTree = head.getMark() != 0 || head.getLoadedRoot() != nullptr;
    if (length < 1 || !hasTree || services.getFreeSpace().isBusy()) return 0;
    return FreeTree(database).take(KivRoundToGranule(length), limit, exactFit);
}

void CKivFreeList::FreeSpace(CKivDatabase* database, KivMark mark, int32_t length) {
    CKivDatabaseServices& services = *KivServicesOf(database);
    if (!TryToRelease(database, mark, length)) {
        DeferFreeSpace(database, mark, length);
    } else if (services.getFreeSpace().getPending() > 0 && !services.getFreeSpace().isBusy()) {
        services.asLaborer().doChores(kKivFreeSpaceChoreID);
    }
}

void CKivFreeList::DeferFreeSpace(CKivDatabase* database, KivMark mark, int32_t length) {
    if (mark != 0 && length > 0 && JoinWaiting(database, {mark, KivRoundToGranule(length)})) return;
    CKivLaborer& laborer = KivServicesOf(database)->asLaborer();
    laborer.addChore(new CKivFreeSpace(&laborer, mark, length));
}

void CKivFreeList::findEntry(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, int32_t& index,
                             int32_t* code, int32_t* answer, CKivPersistGate* gate) const {
    const CKivFreeSpaceKey* release = AsReleaseKey(key);
    if (release == nullptr) return CKivNode::findEntry(leaf, key, index, code, answer, gate);

    const Extent extent = release->getExtent();
    const int32_t count = getCount();
    leaf = self();
    if (count == 0 || entryAt(count - 1).getEnd() < extent.fMark) {
        index = count;
        *code = kKivLess;
    } else if (entryAt(0).fMark > extent.getEnd()) {
        index = 0;
        *code = kKivGreater;
    } else {
        const Extent* first = &entryAt(0);
        const auto startsBefore = [&](const Extent& free) { return free.fMark < extent.fMark; };
        index =
            static_cast<int32_t>(std::partition_point(first, first + count, startsBefore) - first);
        *code = kKivEqual;
        if (release->isLookUp()) return;
        if (!FreeTree(getDatabase()).releaseInto(*leaf.as<CKivFreeList>(), index, extent)) {
            release->noteBlocked();
        }
        return;
    }
    if (gate != nullptr) gate->record(this);
}

void CKivFreeList::updateEntry(int32_t index, const EKivEntry* entry) {
    entryAt(index) = *static_cast<const Extent*>(entry);
}

CKivFreeSpace::CKivFreeSpace(CKivLaborer* laborer, KivMark mark, int32_t length)
    : CKivChore(laborer), fLength(length), fMark(mark) {
    startWaiting();
    getState().countPending(1);
}

CKivFreeSpace::~CKivFreeSpace() noexcept(false) {
    stopWaiting();
    getState().countPending(-1);
}

CKivDatabase* CKivFreeSpace::getDatabase() const {
    return CKivDatabaseServices::DatabaseOf(getLaborer());
}

// Not through the database's virtual operations: one that is being destroyed drops its chores.
CKivFreeSpaceState& CKivFreeSpace::getState() const {
    return CKivDatabaseServices::FreeSpaceOf(getLaborer());
}

void CKivFreeSpace::startWaiting() {
    // Marks 0 and lengths below 1 release nothing, and are never joined.
    if (fMark != 0 && fLength > 0) getState().getWaiting().emplace(fMark, this);
}

void CKivFreeSpace::stopWaiting() {
    std::map<KivMark, CKivFreeSpace*>& waiting = getState().getWaiting();
    if (const auto listed = waiting.find(fMark);
        listed != waiting.end() && listed->second == this) {
        waiting.erase(listed);
    }
}

bool CKivFreeSpace::join(const EKivFreeListEntry& extent) {
    const EKivFreeListEntry own = getExtent();
    assert(extent.getEnd() == own.fMark || own.getEnd() == extent.fMark);
    const uint64_t length = uint64_t{own.fLength} + extent.fLength;
    if (length > INT32_MAX) return false;
    fLength = static_cast<int32_t>(length);
    if (extent.fMark < fMark) {
        stopWaiting();
        fMark = extent.fMark;
        startWaiting();
    }
    return true;
}

int32_t CKivFreeSpace::perform(int32_t*) {
    // A release that is under way takes nothing in, and one that has to wait again is listed again.
    stopWaiting();
    const TKivScopeExit listAgain([this] { startWaiting(); });
    return TryToRelease(getDatabase(), fMark, fLength) ? 1 : 0;
}

void FreeListFileStaticInit(int startUp, int priority) {
    CKivFreeList::StaticInit(startUp, priority, "CKivFreeList", kKivPersistID,
                             CKivCollection::KeyManager);
    if (KivIsShutdown(startUp, priority)) CKivFreeSpaceKey::FPool.end();
}
