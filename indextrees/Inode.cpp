#include "kiv/indextrees/Inode.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <span>
#include <typeinfo>
#include <utility>

#include "indextrees/Locate.h"
#include "kiv/indextrees/IDIndex.h"
#include "kiv/indextrees/IDKey.h"
#include "kiv/keys/ComplexKey.h"
#include "kiv/keys/Key.h"
#include "kiv/objectmodel/MetaClass.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/storage/FreeList.h"
#include "module/StaticInit.h"

namespace {

constexpr int32_t kLeft = -1;
constexpr int32_t kRight = 1;
constexpr int32_t kNoChild = -1;

/// Whether `key` matches one object ID and nothing else, by the plain comparison of IDs. Keys of
/// other classes may compare in their own way, so only the ID key itself qualifies.
bool IsExactIDKey(const CKivKey* key, KivObjectID& id) {
    if (key == nullptr || key->isMatchAll() || key->getMatchMask() != kKivEqual ||
        key->getTag() != kKivIdentityTag) {
        return false;
    }
    const std::type_info& type = typeid(*key);
    // A mismatch of types compares their names, so the usual one is asked first.
    if (type != typeid(TKivLocalKey<CKivIDKey>) && type != typeid(CKivIDKey)) return false;
    id = static_cast<const CKivIDKey*>(key)->getValue();
    return true;
}

/// A leaf of a primary index: its entries have unique IDs in ascending order.
bool IsIDLeaf(const CKivCollection& node) {
    return node.getClassID() == kKivIDIndexClassID && node.getCount() > 0;
}

/// A branch of a tree that a search by ID can walk: every branch of it is a non-empty `CKivInode`.
bool IsBranch(const CKivCollection& node) {
    return node.getClassID() == kKivInodeClassID && node.getCount() > 0;
}

/// The value type of the leaves whose runs of entries `key` may judge by their first and last; the
/// null type if it has to be put to every entry that a search meets.
KivBaseType EdgeProbeType(const CKivKey* key) {
    // Entries answer for the tag of the current order only, and for any other ask their object.
    if (key == nullptr || key->getTag() != CKivMetaClassBase::FSysOrder.getFirstTag()) {
        return kKivNullType;
    }
    return key->getOrderedEntryType();
}

/// The key of a release or look-up in the free-space tree, or null. Every search of every tree
/// asks, so only the exact classes are tested, not the bases as the leaves do: a key of a derived
/// class is left to the plain search.
const CKivFreeSpaceKey* AsFreeSpaceKey(const CKivKey* key) {
    if (key == nullptr) return nullptr;
    const std::type_info& type = typeid(*key);
    if (type != typeid(CKivFreeSpaceKey) && type != typeid(TKivLocalKey<CKivFreeSpaceKey>)) {
        return nullptr;
    }
    return static_cast<const CKivFreeSpaceKey*>(key);
}

/// The value type of the entries of a secondary index in which `key` can match one entry at most:
/// the key under which an object is filed, its indexed value and then its exact ID. The null type
/// for any other key.
KivBaseType UniqueEntryType(const CKivKey* key, const CKivKey*& value, KivObjectID& id) {
    if (key == nullptr || typeid(*key) != typeid(CKivAndKey)) return kKivNullType;
    const auto* both = static_cast<const CKivAndKey*>(key);
    const CKivKey* term = both->getTermAtOffset(0);
    if (both->isMatchAll() || both->getMatchMask() != kKivEqual || both->getTermCount() != 2 ||
        both->getOrderedTermCount() != 2 || term->isMatchAll() ||
        term->getMatchMask() != kKivEqual || !IsExactIDKey(both->getTermAtOffset(1), id)) {
        return kKivNullType;
    }
    const KivBaseType type = EdgeProbeType(term);
    if (type != kKivNullType) value = term;
    return type;
}

/// How an entry with ID `entry` stands to the ID `id`.
int32_t OrderOfIDs(KivObjectID entry, KivObjectID id) {
    if (entry == id) return kKivEqual;
    return entry < id ? kKivLess : kKivGreater;
}

/// The value type of the leaves in which `key`, a single value matched for equality, may match a
/// run of entries; the null type for any other key. Only keys of one value claim an ordered type.
KivBaseType PlainValueType(const CKivKey* key) {
    if (key == nullptr || key->isMatchAll() || key->getMatchMask() != kKivEqual ||
        AsFreeSpaceKey(key) != nullptr) {
        return kKivNullType;
    }
    return EdgeProbeType(key);
}

/// Whether the match at `index` is the only one. The bisection took the last child whose first
/// entry is not after the key, so no match can follow this leaf; one in front of it is ruled out
/// only within the leaf.
bool IsOnlyMatch(const CKivCollection& leaf, const CKivKey& key, int32_t index) {
    const auto matches = [&](int32_t neighbour) {
        int32_t code = kKivEqual;
        key.compare(&leaf, neighbour, &code);
        return code == kKivEqual;
    };
    return index > 0 && !matches(index - 1) &&
           (index + 1 >= leaf.getCount() || !matches(index + 1));
}

/// The object ID of an entry of a leaf, read in place where the leaf's entries hold it so.
bool GetEntryID(const CKivCollection& leaf, int32_t index, KivObjectID& id) {
    if (const void* const held = leaf.getEntryValueAddress(index, kKivIdentityTag, kKivLongType)) {
        id = *static_cast<const KivObjectID*>(held);
        return true;
    }
    return leaf.getEntryValue(index, kKivIdentityTag, kKivLongType, &id);
}

/// How entry `index` of `leaf` stands to an object's own key: `value`, and then the ID `id`. It
/// answers as that key does, without going through its terms.
KivProbe ProbeOwnKey(const CKivKey& value, KivObjectID id, const CKivCollection& leaf,
                     int32_t index) {
    KivProbe probe;
    probe.answer = value.compare(&leaf, index, &probe.code);
    if (probe.answer != kKivEqual && probe.code != kKivEqual) return probe;
    // An entry that cannot give its ID compares as ID 0, as the ID term would have it.
    KivObjectID entryID = 0;
    GetEntryID(leaf, index, entryID);
    const int32_t byID = OrderOfIDs(entryID, id);
    if (probe.answer == kKivEqual) probe.answer = byID;
    if (probe.code == kKivEqual) probe.code = byID;
    return probe;
}

/// `findEntry` of `node`, a leaf of a primary index, for an exact object ID. The IDs are read in
/// place: such a key answers every probe with the plain order of the two IDs.
void FindID(TKivSwizzler<CKivCollection>& leaf, const TKivSwizzler<CKivCollection>& node,
            KivObjectID id, int32_t& index, int32_t& code, int32_t& answer) {
    const CKivIDIndex& entries = *node.as<CKivIDIndex>();
    const auto probe = [&](int32_t at) {
        const int32_t order = OrderOfIDs(entries.getEntryID(at), id);
        return KivProbe{order, order};
    };
    index = KivLocate(entries.getCount(), probe, code, answer);
    leaf = node;
}

/// For a key that lies after every entry of child `gap` - 1 and before every entry of child `gap`,
/// `search` bisects children 1 to `last` - 1, each of which is wholly before or after the key.
/// Answers whether its last probe is of child `gap` rather than of the child before it; with no
/// bisection at all, the last probe was of child `last`, which is then `gap`.
bool SearchEndsOnGap(int32_t gap, int32_t last) {
    bool onGap = true;
    for (int32_t low = 1, high = last; low < high;) {
        const int32_t middle = (low + high) / 2;
        onGap = middle >= gap;
        if (onGap) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return onGap;
}

}  // namespace

void InodeFileStaticInit(int startUp, int priority) {
    CKivInode::StaticInit(startUp, priority, "CKivInode", kKivPersistID,
                          CKivCollection::KeyManager);
}

void CKivInode::GetOne(TKivSwizzler<CKivInode>& out, const CKivDatabase* database) {
    New(out);
    if (database != nullptr) out->add(const_cast<CKivDatabase*>(database));
}

void CKivInode::getEntryByIndex(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key,
                                int32_t& index, int32_t* code, int32_t* answer,
                                CKivPersistGate* gate) const {
    loadChild(index)->findEntry(leaf, key, index, code, answer, gate);
}

void CKivInode::findEntry(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, int32_t& index,
                          int32_t* code, int32_t* answer, CKivPersistGate* gate) const {
    if (getCount() == 0) return CKivCollection::findEntry(leaf, key, index, code, answer, gate);
    const CKivHold hold(this);
    if (!searchByFirstEntries(leaf, key, index, *code, *answer)) {
        search(leaf, key, index, *code, *answer);
    }
    // A gate keeps one object, so it is not shown the leaves probed on the way.
    if (gate != nullptr) gate->record(leaf);
}

// A plain value can match several entries, and `search` then picks one of them by the order of its
// probes. While it matches one entry or none, the tree is as good as unique to it, so the bisection
// lands where `search` would; only a match with an equal neighbour has to be searched again.
bool CKivInode::searchByFirstEntries(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key,
                                     int32_t& index, int32_t& code, int32_t& answer) const {
    UniqueKey unique{key, 0, kKivNullType};
    // Most searches are by ID, and that test is the cheaper of the two.
    if (IsExactIDKey(key, unique.id)) return searchUnique(leaf, unique, index, code, answer);
    unique.entryType = UniqueEntryType(key, unique.value, unique.id);
    if (unique.entryType != kKivNullType) return searchUnique(leaf, unique, index, code, answer);
    unique.entryType = PlainValueType(key);
    return unique.entryType != kKivNullType && searchUnique(leaf, unique, index, code, answer) &&
           (code != kKivEqual || IsOnlyMatch(*leaf, *key, index));
}

/// The order of the probes decides which of several equal entries is found, and which leaf takes a
/// key that falls between two. A leaf of the free-space tree may edit the tree as it answers
/// "equal", so nothing is touched after that answer.
void CKivInode::search(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, int32_t& index,
                       int32_t& code, int32_t& answer) const {
    const KivBaseType edgeType = EdgeProbeType(key);
    const CKivFreeSpaceKey* const release = AsFreeSpaceKey(key);
    // A probe that the copies or marks settled reads its edge only if the search ends on it.
    int32_t settled = kNoChild;
    int32_t settledSide = kLeft;
    const bool judgesEdges = release == nullptr && edgeType != kKivNullType;
    const auto settles = [&](int32_t child, bool& firstIsBefore) {
        if (release != nullptr) {
            return probeFirstMarks(release->getExtent(), child, code, settledSide);
        }
        return judgesEdges && probeCopies(key, edgeType, child, code, settledSide, firstIsBefore);
    };
    const auto learnFirstEntry = [&](int32_t child) {
        // A release that was taken in may have reshaped the tree.
        if (release != nullptr && code != kKivEqual) knownFirstMark(child);
        if (CKivCollection* const node = childEntry(child).getLoadedNode();
            judgesEdges && node != nullptr && node->isLeaf()) {
            copyFirstEntry(child, *node);
        }
    };
    const auto probe = [&](int32_t child) {
        settled = kNoChild;
        bool firstIsBefore = false;
        if (settles(child, firstIsBefore)) {
            settled = child;
            return code;
        }
        // A subtree whose first entry is before the key is searched rather than judged by its
        // last entry: where all of it is before the key, its search ends after that entry too.
        if (!judgesEdges || firstIsBefore ||
            !probeEdges(leaf, key, edgeType, child, index, code, answer)) {
            index = child;
            getEntryByIndex(leaf, key, index, &code, &answer);
            learnFirstEntry(child);
        }
        return code;
    };
    const auto answerSettled = [&] {
        if (settled == kNoChild) return;
        if (release != nullptr) {
            return answerMarkEdge(leaf, key, settled, settledSide, index, code, answer);
        }
        answerEdge(leaf, key, edgeType, settled, settledSide, index, code, answer);
    };

    const int32_t last = getCount() - 1;
    if (probe(0) != kKivLess || last == 0 || probe(last) != kKivGreater) return answerSettled();
    for (int32_t low = 1, high = last; low < high;) {
        const int32_t middle = (low + high) / 2;
        const int32_t side = probe(middle);
        if (side == kKivLess) {
            low = middle + 1;
        } else if (side == kKivGreater) {
            high = middle;
        } else {
            break;
        }
    }
    answerSettled();
    if (code != kKivEqual) code = kKivBetween;
    answer = kKivBetween;
}

/// A search of a subtree whose first entry is not before the key ends on that entry, and one of a
/// subtree whose first and last entries are before it, after its last: for a key whose answers
/// follow the order, all of that subtree is before it.
bool CKivInode::probeEdges(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key,
                           KivBaseType entryType, int32_t child, int32_t& index, int32_t& code,
                           int32_t& answer) const {
    const TKivSwizzler<CKivCollection> node = loadChild(child);
    if (!IsBranch(*node)) return false;
    TKivSwizzler<CKivCollection> edge;
    if (!getEdgeLeaf(edge, node, kLeft, KivTypedLeafClassID(entryType))) return false;
    copyFirstEntry(child, *edge);
    int32_t edgeCode = kKivEqual;
    int32_t edgeAnswer = key->compare(edge, 0, &edgeCode);
    int32_t edgeIndex = 0;
    if (edgeCode == kKivLess) {
        if (!getEdgeLeaf(edge, node, kRight, KivTypedLeafClassID(entryType))) return false;
        edgeCode = kKivEqual;
        edgeIndex = edge->getCount() - 1;
        edgeAnswer = key->compare(edge, edgeIndex++, &edgeCode);
        if (edgeCode != kKivLess) return false;
    }
    leaf = edge;
    index = edgeIndex;
    code = edgeCode;
    answer = edgeAnswer;
    return true;
}

/// A child whose first entry is not before the key is probed on that entry, whether it is a leaf
/// or a branch. One whose first entry and the next child's are before the key lies wholly before
/// it, and its probe ends after its last entry.
bool CKivInode::probeCopies(const CKivKey* key, KivBaseType entryType, int32_t child, int32_t& code,
                            int32_t& side, bool& firstIsBefore) const {
    int32_t firstCode = kKivEqual;
    if (!compareFirstCopy(key, child, firstCode)) return false;
    if (firstCode != kKivLess) {
        code = firstCode;
        side = kLeft;
        return true;
    }
    firstIsBefore = true;
    const int32_t next = child + 1;
    if (next >= getCount()) return false;
    int32_t nextCode = kKivEqual;
    if (!compareFirstCopy(key, next, nextCode)) {
        // Read now, the next child's first entry spares later searches the last leaf of this one.
        TKivSwizzler<CKivCollection> edge;
        if (!getEdgeLeaf(edge, loadChild(next), kLeft, KivTypedLeafClassID(entryType))) {
            return false;
        }
        copyFirstEntry(next, *edge);
        if (!compareFirstCopy(key, next, nextCode)) return false;
    }
    if (nextCode != kKivLess) return false;
    code = kKivLess;
    side = kRight;
    return true;
}

void CKivInode::answerEdge(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key,
                           KivBaseType entryType, int32_t child, int32_t side, int32_t& index,
                           int32_t& code, int32_t& answer) const {
    TKivSwizzler<CKivCollection> edge;
    if (!getEdgeLeaf(edge, loadChild(child), side, KivTypedLeafClassID(entryType))) {
        index = child;
        getEntryByIndex(leaf, key, index, &code, &answer);
        return;
    }
    const int32_t edgeIndex = side == kLeft ? 0 : edge->getCount() - 1;
    code = kKivEqual;
    answer = key->compare(edge, edgeIndex, &code);
    index = side == kLeft ? 0 : edgeIndex + 1;
    leaf = std::move(edge);
}

bool CKivInode::compareFirstCopy(const CKivKey* key, int32_t child, int32_t& code) const {
    const KivObjectID firstID = childEntry(child).getFirstID();
    if (firstID == 0) return false;
    const CKivCollection* const copy = fFirstEntries.unpack(child);
    KivObjectID copiedID = 0;
    if (copy == nullptr || !GetEntryID(*copy, 0, copiedID) || copiedID != firstID) return false;
    code = kKivEqual;
    key->compare(copy, 0, &code);
    return true;
}

bool CKivInode::compareFirstUnique(const UniqueKey& unique, int32_t child, int32_t& code) const {
    if (unique.value == nullptr) return compareFirstCopy(unique.key, child, code);
    if (!compareFirstCopy(unique.value, child, code)) return false;
    // The copy counts only while its ID is the first ID that the entry remembers.
    if (code == kKivEqual) code = OrderOfIDs(childEntry(child).getFirstID(), unique.id);
    return true;
}

void CKivInode::copyFirstEntry(int32_t child, CKivCollection& leaf) const {
    KivObjectID id = 0;
    if (leaf.getCount() == 0 || !GetEntryID(leaf, 0, id) || id == 0) return;
    std::array<std::byte, CKivEntryCopies::kMaxPackedLength> packed;
    const int32_t length = leaf.packEntry(0, packed);
    if (length != 0 &&
        fFirstEntries.put(leaf.getScratchLeaf(), child, std::span(packed).first(length))) {
        childEntry(child).setFirstID(id);
    }
}

bool CKivInode::getEdgeLeaf(TKivSwizzler<CKivCollection>& leaf, TKivSwizzler<CKivCollection> node,
                            int32_t side, KivClassID leafClassID) const {
    while (IsBranch(*node)) {
        node = node.as<CKivInode>()->loadChild(side == kLeft ? 0 : node->getCount() - 1);
    }
    if (node->getClassID() != leafClassID || node->getCount() == 0) return false;
    leaf = std::move(node);
    return true;
}

/// Extents lie in file order without overlapping, so every extent below a child ends at or before
/// the first mark of the next child. A probe settled here answers as the leaves would: a leaf
/// takes the extent in when it touches the leaf's range.
bool CKivInode::probeFirstMarks(const EKivFreeListEntry& extent, int32_t child, int32_t& code,
                                int32_t& side) const {
    const KivMark first = knownFirstMark(child);
    if (first == 0) return false;
    if (first > extent.getEnd()) {
        code = kKivGreater;
        side = kLeft;
        return true;
    }
    const int32_t next = child + 1;
    if (next >= getCount()) return false;
    const KivMark nextFirst = knownFirstMark(next);
    if (nextFirst == 0 || nextFirst >= extent.fMark) return false;
    code = kKivLess;
    side = kRight;
    return true;
}

void CKivInode::answerMarkEdge(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key,
                               int32_t child, int32_t side, int32_t& index, int32_t& code,
                               int32_t& answer) const {
    TKivSwizzler<CKivCollection> edge;
    if (!getEdgeLeaf(edge, loadChild(child), side, kKivFreeListID)) {
        // The probe that the marks stood in for was the search's last, so it is made after all.
        index = child;
        getEntryByIndex(leaf, key, index, &code, &answer);
        return;
    }
    index = side == kLeft ? 0 : edge->getCount();
    leaf = std::move(edge);
}

void CKivInode::rememberFirstEntry(int32_t child) const {
    const EKivInodeEntry& entry = childEntry(child);
    CKivCollection* const node = entry.getLoadedNode();
    if (entry.getFirstID() != 0 || node == nullptr || !node->isLeaf() || node->getCount() == 0) {
        return;
    }
    if (node->getClassID() == kKivFreeListID) {
        knownFirstMark(child);
    } else if (IsIDLeaf(*node)) {
        entry.setFirstID(static_cast<const CKivIDIndex*>(node)->getEntryID(0));
    } else {
        copyFirstEntry(child, *node);
    }
}

KivMark CKivInode::knownFirstMark(int32_t child) const {
    const EKivInodeEntry& entry = childEntry(child);
    if (entry.getFirstID() != 0) return entry.getFirstID();
    const CKivCollection* node = entry.getLoadedNode();
    while (node != nullptr && IsBranch(*node)) {
        const EKivInodeEntry& first = static_cast<const CKivInode*>(node)->childEntry(0);
        if (first.getFirstID() != 0) {
            entry.setFirstID(first.getFirstID());
            return entry.getFirstID();
        }
        node = first.getLoadedNode();
    }
    if (node == nullptr || node->getClassID() != kKivFreeListID || node->getCount() == 0) return 0;
    entry.setFirstID(static_cast<const CKivFreeList*>(node)->entryAt(0).fMark);
    return entry.getFirstID();
}

bool CKivInode::readFirstID(int32_t index, KivObjectID& id) const {
    const EKivInodeEntry& entry = childEntry(index);
    TKivSwizzler<CKivCollection> node = loadChild(index);
    while (!node->isLeaf()) {
        if (!IsBranch(*node)) return false;
        node = node.as<CKivInode>()->loadChild(0);
    }
    if (!IsIDLeaf(*node)) return false;
    id = node.as<CKivIDIndex>()->getEntryID(0);
    // Remembered only once the whole way down is known to be a primary index.
    entry.setFirstID(id);
    return true;
}

bool CKivInode::isFirstAtOrBefore(const UniqueKey& unique, int32_t child, bool& atOrBefore) const {
    if (unique.entryType == kKivNullType) {
        KivObjectID first = 0;
        if (!getFirstID(child, first)) return false;
        atOrBefore = first <= unique.id;
        return true;
    }
    int32_t code = kKivEqual;
    if (!compareFirstUnique(unique, child, code)) {
        TKivSwizzler<CKivCollection> edge;
        if (!getEdgeLeaf(edge, loadChild(child), kLeft, KivTypedLeafClassID(unique.entryType))) {
            return false;
        }
        copyFirstEntry(child, *edge);
        // A cut text is not copied, and may need its object to tell.
        if (!compareFirstUnique(unique, child, code)) return false;
    }
    if (code != kKivLess && code != kKivEqual && code != kKivGreater) return false;
    atOrBefore = code != kKivGreater;
    return true;
}

/// Only the child that `search` ends in is searched. `search` probes the first child, then the
/// last, then bisects; in a tree of unique entries, each child it probes before that one lies
/// wholly before or after the key, so its answer is known without reading it.
bool CKivInode::searchUnique(TKivSwizzler<CKivCollection>& leaf, const UniqueKey& unique,
                             int32_t& index, int32_t& code, int32_t& answer) const {
    const int32_t last = getCount() - 1;
    prefetchEntries();
    if (unique.entryType != kKivNullType) fFirstEntries.prefetch();
    // The last child whose first entry is not after the key, or else the first child.
    int32_t chosen = 0;
    prefetchChild(chosen);
    for (int32_t high = last; chosen < high;) {
        const int32_t middle = (chosen + high + 1) / 2;
        bool atOrBefore = false;
        if (!isFirstAtOrBefore(unique, middle, atOrBefore)) return false;
        if (atOrBefore) {
            prefetchChild(middle);
            chosen = middle;
        } else {
            high = middle - 1;
        }
    }

    const TKivSwizzler<CKivCollection> child = loadChild(chosen);
    // Asked for before the child's header is in to tell whether it is a leaf; a branch asks again.
    child->prefetchEntries();
    if (child->isLeaf()) {
        const bool fits = unique.entryType == kKivNullType
                              ? IsIDLeaf(*child)
                              : child->getClassID() == KivTypedLeafClassID(unique.entryType) &&
                                    child->getCount() > 0;
        if (!fits) return false;
        if (unique.entryType == kKivNullType) {
            FindID(leaf, child, unique.id, index, code, answer);
        } else if (unique.value != nullptr) {
            const auto probe = [&](int32_t at) {
                return ProbeOwnKey(*unique.value, unique.id, *child, at);
            };
            index = KivLocate(child->getCount(), probe, code, answer);
            leaf = child;
        } else {
            child->findEntry(leaf, unique.key, index, &code, &answer);
        }
    } else if (!IsBranch(*child) ||
               !child.as<CKivInode>()->searchUnique(leaf, unique, index, code, answer)) {
        return false;
    }

    // The last child's answer stands, as does the first child's unless the key lies past it.
    if (chosen == last || (chosen == 0 && code != kKivLess)) return true;
    if (code == kKivLess && SearchEndsOnGap(chosen + 1, last)) {
        loadChild(chosen + 1)->getFirstLeaf(leaf);
        index = 0;
    }
    if (code != kKivEqual) code = kKivBetween;
    answer = kKivBetween;
    return true;
}

void CKivInode::updateEntry(int32_t index, const EKivEntry* entry) {
    CKivInteriorNode::updateEntry(index, entry);
    // A copy stays in its slot, and the entry that moves in may remember a first entry of its own
    // with the same ID, from before that object changed.
    if (!fFirstEntries.empty()) childEntry(index).setFirstID(0);
}

void CKivInode::insertObject(CKivDoDBVerb& verb, int32_t index, CKivPersist* node) {
    const EKivInodeEntry entry(static_cast<CKivCollection*>(node));
    node->setFlag(kKivRootFlag, false);
    insertEntry(verb, index, &entry, nullptr);
}

void CKivInode::addEntry(CKivDoDBVerb& verb, int32_t position, int32_t index,
                         const EKivEntry* entry, const CKivPersist* object) {
    const TKivSwizzler<CKivCollection> child = loadChild(position);
    const CKivPersistGate childPin(child, kKivPinning);
    const int32_t count = child->getCount();
    const int32_t capacity = child->getMaxCount();
    int32_t kept = index == count ? count : (count + 1) / 2;
    bool intoChild = index < kept;
    if (kept + (intoChild ? 1 : 0) > capacity) {
        // Half leaves no room in a node of one entry: it keeps those before the new one instead.
        intoChild = index < capacity;
        kept = intoChild ? index : capacity;
    }

    const TKivSwizzler<CKivCollection> sibling = splitOff(verb, *child, position, kept);
    const CKivPersistGate siblingPin(sibling, kKivPinning);
    if (intoChild) {
        child->insertEntry(verb, index, entry, object);
    } else {
        sibling->insertEntry(verb, index - kept, entry, object);
    }
}

TKivSwizzler<CKivCollection> CKivInode::splitChild(CKivDoDBVerb& verb, int32_t position,
                                                   int32_t kept) {
    const TKivSwizzler<CKivCollection> child = loadChild(position);
    const CKivPersistGate childPin(child, kKivPinning);
    return splitOff(verb, *child, position, kept);
}

TKivSwizzler<CKivCollection> CKivInode::splitOff(CKivDoDBVerb& verb, CKivCollection& child,
                                                 int32_t position, int32_t kept) {
    const int32_t count = child.getCount();
    TKivSwizzler<CKivCollection> sibling;
    child.getAnother(sibling, verb.fDatabase);
    KivRequire(sibling != nullptr);
    const CKivPersistGate siblingPin(sibling, kKivPinning);
    // If this branch is full it splits in turn, and the two may end up under different parents.
    insertObject(verb, position + 1, sibling);

    child.moveEntries(kept, sibling, 0, count - kept, kKivFirstToLast);
    sibling->setCount(count - kept);
    child.setCount(kept);
    return sibling;
}

void CKivInode::combine(CKivDoDBVerb& verb, int32_t position) {
    const CKivHold hold(this);
    const TKivSwizzler<CKivCollection> child = loadChild(position);
    for (const int32_t side : {kLeft, kRight}) {
        for (;;) {
            // With the last sibling this branch merges or collapses itself.
            const bool isLastSibling = getCount() <= 2;
            if (!absorbSibling(verb, *child, side)) break;
            if (isLastSibling) return;
        }
    }
}

/// Answers whether `child` has a sibling on that side which it could absorb.
bool CKivInode::absorbSibling(CKivDoDBVerb& verb, CKivCollection& child, int32_t side) {
    assert(child.getParentNode() == this);
    const int32_t position = child.getPosition() + side;
    if (position < 0 || position >= getCount()) return false;
    const TKivSwizzler<CKivCollection> sibling = loadChild(position);
    const int32_t own = child.getCount();
    const int32_t taken = sibling->getCount();
    if (sibling->getClassID() != child.getClassID() || sibling->isBusy() ||
        own + taken > child.getMaxCount()) {
        return false;
    }

    child.setCount(own + taken);
    if (side == kLeft) child.moveEntries(0, &child, taken, own, kKivLastToFirst);
    sibling->moveEntries(0, &child, side == kLeft ? 0 : own, taken, kKivFirstToLast);
    sibling->setCount(0);
    {
        const CKivPersistGate pin(this, kKivPinning);
        deleteEntry(verb, position);
    }
    if (sibling->isPermanent()) sibling->remove(verb.fDatabase);
    return true;
}

void CKivInode::collapse(CKivDoDBVerb& verb) {
    assert(getCount() <= 1);
    const CKivPin pin(this);
    TKivSwizzler<CKivCollection> child;
    if (getCount() == 1) child = loadChild(0);
    forgetMarks(0);
    entryAt(0).setLoadedNode(nullptr);
    initCount(0);
    setFruitCount(0);
    if (isRoot()) return yieldRoot(verb, child);

    CKivTnode* const parent = getCountedParent();
    KivRequire(parent != nullptr);
    const CKivPersistGate parentPin(parent, kKivPinning);
    if (child) {
        const EKivInodeEntry entry(child);
        parent->updateEntry(getPosition(), &entry);
    } else {
        parent->deleteEntry(verb, getPosition());
    }
    if (parent->getCount() == 1) parent->collapse(verb);
    retire(verb);
}

void CKivInode::removeTemps(bool all) {
    const CKivHold hold(this);
    for (int32_t index = 0; index < getCount(); ++index) loadChild(index)->removeTemps(all);
}

bool CKivInode::purge(CKivSwizzler& holder, int32_t* budget) const {
    return purgeSubtree(holder, budget, kKivDesperate);
}
