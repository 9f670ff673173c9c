// How a hash tree grows deeper when a leaf fills, and folds back into leaves as it empties.

#include "indextrees/NodeMaking.h"
#include "indextrees/Reshaping.h"
#include "kiv/indextrees/Head.h"
#include "kiv/indextrees/Hnode.h"
#include "kiv/indextrees/TypedNode.h"
#include "kiv/objectmodel/PersistGate.h"

namespace {

/// A node folds only when its entries leave more than this much room in a leaf, so that the next
/// insertions do not spread them again.
constexpr int32_t kFoldingSlack = 2;

template <class Traits>
bool HoldsCutText(KivClassID leafClassID, const EKivEntry* entry) {
    return leafClassID == Traits::Class::FIndexClassID &&
           static_cast<const typename Traits::Entry*>(entry)->isCut();
}

/// The object of an entry that holds only the beginning of its text, else none.
TKivSwizzler<CKivPersist> ObjectBehindCutText(const CKivDoDBVerb& verb, const EKivEntry* entry) {
    const KivClassID leafClassID = KivLeafClassID(verb.fNodeClassID);
    TKivSwizzler<CKivPersist> object;
    if (HoldsCutText<PKivStringIndirectIndexClassTraits>(leafClassID, entry) ||
        HoldsCutText<PKivUnicodeIndirectIndexClassTraits>(leafClassID, entry)) {
        static_cast<const EKivEntryIndirect*>(entry)->getObject(object, verb.fHead->getLoadedRoot(),
                                                                0, nullptr);
    }
    return object;
}

/// Where an entry with this key belongs below `top`: a leaf and an index, or a hash node and its
/// empty bucket.
int32_t Locate(const CKivCollection& top, const CKivKey* key, TKivSwizzler<CKivCollection>& node) {
    KivRequire(key != nullptr);
    int32_t index = 0;
    int32_t code = kKivEqual;
    int32_t answer = kKivEqual;
    top.findEntry(node, key, index, &code, &answer);
    return index;
}

/// Moves one entry, with its cursors, to `index` of a leaf that has room.
void MoveEntry(CKivCollection& source, int32_t from, CKivCollection& leaf, int32_t index) {
    const int32_t count = leaf.getCount();
    leaf.setCount(count + 1);
    leaf.moveEntries(index, &leaf, index + 1, count - index, kKivLastToFirst);
    source.moveEntries(from, &leaf, index, 1, kKivFirstToLast);
}

}  // namespace

TKivSwizzler<CKivKey> CKivHnode::getIndexKey(CKivDoDBVerb& verb, const EKivEntry* entry) {
    TKivSwizzler<CKivKey> key;
    if (entry == nullptr) return key;
    const KivKeyManager manager = GetKeyManager(verb.fDatabase, verb.fNodeClassID);
    // Searches hash the whole text.
    if (const TKivSwizzler<CKivPersist> object = ObjectBehindCutText(verb, entry)) {
        manager(&key, kKivKeyManagerObjectKey, object.get(), nullptr, nullptr);
    } else {
        manager(&key, kKivKeyManagerEntryKey, entry, nullptr, nullptr);
    }
    return key;
}

uint32_t CKivHnode::HashOfEntry(CKivDoDBVerb& verb, const EKivEntry* entry) {
    const TKivSwizzler<CKivKey> key = getIndexKey(verb, entry);
    KivRequire(key != nullptr);
    return HashOf(*key);
}

void CKivHnode::RequireSpreadable(CKivDoDBVerb& verb, CKivCollection& leaf,
                                  const EKivEntry* entry) {
    // Two different values part at the seventh digit at the latest; equal ones never do.
    const uint32_t hash = HashOfEntry(verb, entry);
    bool differ = false;
    for (int32_t index = 0; index < leaf.getCount(); ++index) {
        if (HashOfEntry(verb, leaf.getEntry(index)) != hash) differ = true;
    }
    KivRequire(differ);
}

/// Puts `child`, or with null nothing, into a bucket whose former child has been dealt with.
void CKivHnode::fillBucket(int32_t bucket, CKivCollection* child, KivClassID classID) {
    EKivHnodeEntry& entry = entryAt(bucket);
    placeChild(bucket, child);
    entry.setMark(child != nullptr ? child->getMark() : 0);
    entry.setClassID(child != nullptr ? classID : 0);
    if (child != nullptr) {
        child->setFlag(kKivRootFlag, false);
        child->setParent(this);
        child->setPosition(bucket);
    }
    setDirty(kKivChanged, nullptr);
}

// Growing

void CKivHnode::addIndex(TKivSwizzler<CKivCollection>& leaf, CKivDoDBVerb& verb, int32_t bucket,
                         CKivPersistGate*) {
    KivRequire(!hasChild(bucket));
    const CKivPin pin(this);
    const TKivSwizzler<CKivCollection> made =
        KivRequireLeaf(KivMakeObject(verb.fDatabase, KivLeafClassID(verb.fNodeClassID)));
    if (isPermanent()) made->add(verb.fDatabase);
    fillBucket(bucket, made, verb.fNodeClassID);
    leaf = made;
}

void CKivHnode::insertObject(CKivDoDBVerb& verb, int32_t bucket, CKivPersist* object) {
    const CKivPersistGate pin(this, kKivPinning);
    const CKivReshaping reshaping;
    if (hasFlag(kKivGrowingRootFlag))
        return takeOverRoot(verb, static_cast<CKivCollection*>(object));
    TKivSwizzler<CKivCollection> leaf;
    addIndex(leaf, verb, bucket);
    leaf->insertObject(verb, 0, object);
}

void CKivHnode::takeOverRoot(CKivDoDBVerb& verb, CKivCollection* oldRoot) {
    const CKivHold hold(oldRoot);
    populate(verb, oldRoot);
    verb.fHead->setRoot(this, verb.fNodeClassID, verb.fOwner, kKivNoChildOffset);
    oldRoot->detach();
    if (oldRoot->isPermanent()) oldRoot->remove(verb.fDatabase);
}

void CKivHnode::addObject(CKivDoDBVerb& verb, const EKivEntry* entry, const CKivPersist* object) {
    const CKivReshaping reshaping;
    TKivSwizzler<CKivCollection> node;
    int32_t index = Locate(*this, getIndexKey(verb, entry), node);
    if (!node->isLeaf()) node.as<CKivHnode>()->addIndex(node, verb, std::exchange(index, 0));
    node->insertEntry(verb, index, entry, object);
}

void CKivHnode::addEntry(CKivDoDBVerb& verb, int32_t, int32_t, const EKivEntry* entry,
                         const CKivPersist* object) {
    const CKivHold hold(this);
    const CKivReshaping reshaping;
    // The bucket given is 0 when this node has just taken over from a full root.
    const int32_t bucket = getHashOffset(HashOfEntry(verb, entry));
    if (hasChild(bucket)) {
        const TKivSwizzler<CKivCollection> child = loadChild(bucket);
        if (child->isLeaf() && child->getCount() == child->getMaxCount()) {
            RequireSpreadable(verb, *child, entry);
            deepen(verb, bucket);
        }
    }
    addObject(verb, entry, object);
}

/// Replaces the leaf in `bucket` by a hash node that spreads its entries.
void CKivHnode::deepen(CKivDoDBVerb& verb, int32_t bucket) {
    const TKivSwizzler<CKivCollection> leaf = loadChild(bucket);
    TKivSwizzler<CKivHnode> deeper;
    GetOne(deeper, isPermanent() ? verb.fDatabase : nullptr);
    deeper->setLevel(getLevel() + 1);
    fillBucket(bucket, deeper, kKivHnodeClassID);
    const TKivScopeExit detach([&leaf] { leaf->detach(); });
    deeper->populate(verb, leaf);
    if (leaf->isPermanent()) leaf->remove(verb.fDatabase);
}

void CKivHnode::populate(CKivDoDBVerb& verb, CKivCollection* source) {
    const CKivPersistGate pin(this, kKivPinning);
    const CKivReshaping reshaping;
    const int32_t count = source->getCount();
    for (int32_t index = 0; index < count; ++index) {
        const int32_t bucket = getHashOffset(HashOfEntry(verb, source->getEntry(index)));
        TKivSwizzler<CKivCollection> leaf;
        if (hasChild(bucket)) {
            leaf = loadChild(bucket);
        } else {
            addIndex(leaf, verb, bucket);
        }
        // The source is in key order, so each leaf is too.
        MoveEntry(*source, index, *leaf, leaf->getCount());
    }
    setFruitCount(count);
    source->setCount(0);
}

// Folding

/// Removes the child in `bucket`, which has no entries left.
void CKivHnode::discardChild(CKivDoDBVerb& verb, int32_t bucket) {
    const TKivSwizzler<CKivCollection> child = loadChild(bucket);
    if (child->isPermanent()) child->remove(verb.fDatabase);
    forgetChildren(bucket);
    fillBucket(bucket, nullptr, 0);
}

void CKivHnode::reallyDeleteEntry(CKivDoDBVerb& verb, int32_t bucket) {
    const CKivHold hold(this);
    const CKivReshaping reshaping;
    const int32_t capacity = loadChild(bucket)->getMaxCount();
    discardChild(verb, bucket);
    if (getFruitCount() < capacity - kFoldingSlack) fold(verb);
}

void CKivHnode::nodeCollapsed(CKivDoDBVerb& verb, int32_t bucket) {
    const CKivHold hold(this);
    TKivSwizzler<CKivCollection> sample;
    if (hasChild(bucket)) {
        sample = loadChild(bucket);
    } else {
        getFirstLeaf(sample);
    }
    if (!sample || getFruitCount() <= sample->getMaxCount()) fold(verb);
}

/// Replaces this node by one leaf with all its entries, or by nothing if it has none. It stays if
/// it has a hash node below it.
void CKivHnode::fold(CKivDoDBVerb& verb) {
    TKivSwizzler<CKivCollection> leaf;
    getFirstLeaf(leaf);
    if (leaf && !depopulate(leaf, verb)) return;
    if (isRoot()) return yieldRoot(verb, leaf);

    const TKivSwizzler<CKivHnode> parent = static_cast<CKivHnode*>(getParentNode());
    KivRequire(parent != nullptr);
    const int32_t bucket = getPosition();
    parent->fillBucket(bucket, leaf, verb.fNodeClassID);
    retire(verb);
    parent->nodeCollapsed(verb, bucket);
}

bool CKivHnode::depopulate(TKivSwizzler<CKivCollection>& leaf, CKivDoDBVerb& verb) {
    const CKivHold hold(this);
    const CKivReshaping reshaping;
    for (int32_t bucket = 0; bucket < kKivHashBuckets; ++bucket) {
        if (hasChild(bucket) && entryAt(bucket).getClassID() != verb.fNodeClassID) return false;
    }
    TKivSwizzler<CKivCollection> merged;
    getFirstLeaf(merged);
    if (!merged) return false;
    // The callers go by the stored count, which a damaged file may understate.
    KivRequire(countFruit(0, kKivHashBuckets) <= merged->getMaxCount());

    for (int32_t bucket = merged->getPosition() + 1; bucket < kKivHashBuckets; ++bucket) {
        if (!hasChild(bucket)) continue;
        const TKivSwizzler<CKivCollection> other = loadChild(bucket);
        for (int32_t index = 0; index < other->getCount(); ++index) {
            TKivSwizzler<CKivCollection> found;
            const TKivSwizzler<CKivKey> key = getIndexKey(verb, other->getEntry(index));
            MoveEntry(*other, index, *merged, Locate(*merged, key, found));
        }
        other->setCount(0);
        discardChild(verb, bucket);
    }
    fillBucket(merged->getPosition(), nullptr, 0);
    leaf = merged;
    return true;
}
