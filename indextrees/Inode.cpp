#include "kiv/indextrees/Inode.h"

#include <cassert>
#include <typeinfo>

#include "kiv/indextrees/IDIndex.h"
#include "kiv/indextrees/IDKey.h"
#include "kiv/keys/Key.h"
#include "kiv/objectmodel/PersistGate.h"
#include "module/StaticInit.h"

namespace {

constexpr int32_t kLeft = -1;
constexpr int32_t kRight = 1;

/// Whether `key` matches one object ID and nothing else, by the plain comparison of IDs. Keys of
/// other classes may compare in their own way, so only the ID key itself qualifies.
bool IsExactIDKey(const CKivKey* key, KivObjectID& id) {
    if (key == nullptr || key->isMatchAll() || key->getMatchMask() != kKivEqual ||
        key->getTag() != kKivIdentityTag) {
        return false;
    }
    const std::type_info& type = typeid(*key);
    if (type != typeid(CKivIDKey) && type != typeid(TKivLocalKey<CKivIDKey>)) return false;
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
    KivObjectID id = 0;
    if (!IsExactIDKey(key, id) || !searchByID(leaf, key, id, index, *code, *answer)) {
        search(leaf, key, index, *code, *answer);
    }
    // A gate keeps one object, so it is not shown the leaves probed on the way.
    if (gate != nullptr) gate->record(leaf);
}

/// The order of the probes decides which of several equal entries is found, and which leaf takes a
/// key that falls between two. A leaf of the free-space tree may edit the tree as it answers
/// "equal", so nothing is touched after that answer.
void CKivInode::search(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, int32_t& index,
                       int32_t& code, int32_t& answer) const {
    const auto probe = [&](int32_t child) {
        index = child;
        getEntryByIndex(leaf, key, index, &code, &answer);
        return code;
    };

    const int32_t last = getCount() - 1;
    if (probe(0) != kKivLess || last == 0 || probe(last) != kKivGreater) return;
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
    if (code != kKivEqual) code = kKivBetween;
    answer = kKivBetween;
}

bool CKivInode::getFirstID(int32_t index, KivObjectID& id) const {
    const EKivInodeEntry& entry = childEntry(index);
    id = entry.getFirstID();
    if (id != 0) return true;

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

/// Only the child that `search` ends in is searched. `search` probes the first child, then the
/// last, then bisects; in a tree of unique IDs, each child it probes before that one lies wholly
/// before or after the key, so its answer is known without reading it.
bool CKivInode::searchByID(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, KivObjectID id,
                           int32_t& index, int32_t& code, int32_t& answer) const {
    const int32_t last = getCount() - 1;
    // The last child whose first ID is not above the key, or else the first child.
    int32_t chosen = 0;
    for (int32_t high = last; chosen < high;) {
        const int32_t middle = (chosen + high + 1) / 2;
        KivObjectID first = 0;
        if (!getFirstID(middle, first)) return false;
        if (first <= id) {
            chosen = middle;
        } else {
            high = middle - 1;
        }
    }

    const TKivSwizzler<CKivCollection> child = loadChild(chosen);
    if (child->isLeaf()) {
        if (!IsIDLeaf(*child)) return false;
        child->findEntry(leaf, key, index, &code, &answer);
    } else if (!IsBranch(*child) ||
               !child.as<CKivInode>()->searchByID(leaf, key, id, index, code, answer)) {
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
    const int32_t kept = index == count ? count : (count + 1) / 2;

    TKivSwizzler<CKivCollection> sibling;
    child->getAnother(sibling, verb.fDatabase);
    KivRequire(sibling != nullptr);
    const CKivPersistGate siblingPin(sibling, kKivPinning);
    // If this branch is full it splits in turn, and the two may end up under different parents.
    insertObject(verb, position + 1, sibling);

    child->moveEntries(kept, sibling, 0, count - kept, kKivFirstToLast);
    sibling->setCount(count - kept);
    child->setCount(kept);
    if (index < kept) {
        child->insertEntry(verb, index, entry, object);
    } else {
        sibling->insertEntry(verb, index - kept, entry, object);
    }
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
