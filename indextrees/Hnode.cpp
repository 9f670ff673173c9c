// The hash node: its record, its buckets and the search through them.

#include "kiv/indextrees/Hnode.h"

#include <memory>

#include "kiv/keys/Key.h"
#include "kiv/metadata/ClassIDMember.h"
#include "kiv/metadata/DelegateMember.h"
#include "kiv/objectmodel/PersistGate.h"
#include "module/StaticInit.h"

void HnodeFileStaticInit(int startUp, int priority) {
    CKivHnode::StaticInit(startUp, priority, "CKivHnode", kKivPersistID,
                          CKivCollection::KeyManager);
}

CKivRecordMember* EKivHnodeEntry::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                                 CKivRecordMember* record) {
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivClassIDMember>(KivOffsetOf(&EKivHnodeEntry::fClassID),
                                                    pKivClassIDType, "Class ID"));
    return EKivInodeEntry::CreateMetadata(offset, tag, name, record);
}

CKivRecordMember* CKivHashLevelNode::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivTransientMember>(std::make_unique<CKivLongMember>(
                    KivOffsetOf(&CKivHashLevelNode::fLevel), kKivLevelTag, "Level")));
    return CKivInteriorNode::CreateMetadata(record, classID);
}

// Each level uses the next digit of the hash in base kKivHashBuckets, lowest first. If there were
// 10 buckets, hash 5237 would lead to bucket 7 at level 1, 3 at level 2 and 2 at level 3. So keys
// that share a bucket can part one level further down.
int32_t CKivHashLevelNode::getHashOffset(uint32_t hash) const {
    for (int32_t level = 1; level < fLevel; ++level) hash /= kKivHashBuckets;
    return static_cast<int32_t>(hash % kKivHashBuckets);
}

// A hash node has all its buckets from the start, and an unused one simply has no child. Its count
// is therefore fixed, and readObject insists on it.
CKivHnode::CKivHnode() {
    initCount(kKivHashBuckets);
}

void CKivHnode::GetOne(TKivSwizzler<CKivHnode>& out, const CKivDatabase* database) {
    New(out);
    if (database != nullptr) out->add(const_cast<CKivDatabase*>(database));
}

/// An index's unique key has the value as its first term, so it hashes like a key on the value.
uint32_t CKivHnode::HashOf(const CKivKey& key) {
    // Hashing changes nothing in a key but its cached hash.
    CKivKey* const term = const_cast<CKivKey&>(key).getFirstLeafTerm();
    // A key without a term hashes to 0 and so belongs to bucket 0.
    return term != nullptr ? term->getHashValue() : 0;
}

void CKivHnode::findEntry(TKivSwizzler<CKivCollection>& node, const CKivKey* key, int32_t& index,
                          int32_t* code, int32_t* answer, CKivPersistGate* gate) const {
    // Without a key there is nothing to hash, so the search goes to the first leaf. If the tree
    // has none, it falls through to bucket 0 below.
    if (key == nullptr) {
        TKivSwizzler<CKivCollection> first;
        getFirstLeaf(first);
        if (first) return first->findEntry(node, key, index, code, answer, gate);
    }
    getEntryByHashValue(node, key, index, code, answer, gate);
}

void CKivHnode::getEntryByHashValue(TKivSwizzler<CKivCollection>& node, const CKivKey* key,
                                    int32_t& index, int32_t* code, int32_t* answer,
                                    CKivPersistGate* gate) const {
    const int32_t bucket = getHashOffset(key != nullptr ? HashOf(*key) : 0);
    // The child may be a leaf or another hash node. The latter repeats this with the next digit,
    // so the search goes down until it meets a leaf or an empty bucket.
    if (hasChild(bucket)) return loadChild(bucket)->findEntry(node, key, index, code, answer, gate);
    // An empty bucket answers with this node and the bucket's index. The code kKivBetween is no
    // match, so getExactEntry drops the node, while other callers learn where the key belongs.
    node = self();
    index = bucket;
    *code = *answer = kKivBetween;
    if (gate != nullptr) gate->record(this);
}

void CKivHnode::readChild(TKivSwizzler<CKivCollection>& child, CKivContainerStream* stream,
                          KivClassID indexClassID, int32_t bucket) const {
    const KivClassID classID = entryAt(bucket).getClassID();
    const bool isLeafBucket = classID != kKivHnodeClassID;
    // A bucket may lead only to a further hash node or to a node of this index's own class. This
    // is tested before anything is read.
    KivRequire(!isLeafBucket || classID == indexClassID);
    CKivInteriorNode::readChild(child, stream, classID, bucket);
    // The node that was read must also be of the kind its entry announced.
    KivRequire(child->isLeaf() == isLeafBucket);
}

void CKivHnode::updateEntry(int32_t bucket, const EKivEntry* entry) {
    CKivInteriorNode::updateEntry(bucket, entry);
    // The entry must really be an EKivHnodeEntry, as the cast does not test it.
    entryAt(bucket).setClassID(static_cast<const EKivHnodeEntry*>(entry)->getClassID());
}

void CKivHnode::readObject(CKivStream* stream, KivTag tag) {
    CKivPersistBase::readObject(stream, tag);
    // getHashOffset can yield any bucket number, so a stored node with another count would be
    // searched outside its entries.
    KivRequire(CKivNode::getCount() == kKivHashBuckets);
    if (const auto* const parent = dynamic_cast<const CKivHnode*>(getParent());
        parent && !isRoot()) {
        // The level follows from the place in the tree: below a parent at level 2 it is 3. The
        // parent must be set before reading, or the search would use the wrong digit of the hash.
        setLevel(parent->getLevel() + 1);
    }
}

bool CKivHnode::purge(CKivSwizzler& holder, int32_t* budget) const {
    return purgeSubtree(holder, budget, kKivInsistent);
}
