#pragma once

#include "kiv/indextrees/ArrayNode.h"
#include "kiv/indextrees/InteriorNode.h"
#include "kiv/objectmodel/PersistClass.h"

inline constexpr int32_t kKivHashBuckets = 31;

/// The tag of a hash node's "Level": 'levl'.
inline constexpr KivTag kKivLevelTag = 0x6C65766C;

/// A bucket of a hash node.
class EKivHnodeEntry : public EKivInodeEntry {
public:
    /// Puts "Mark", "Node" and "Class ID" in front of the members of `record`.
    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

    /// 0 for an empty bucket, the tree's index class ID for a leaf, else `kKivHnodeClassID`.
    KivClassID getClassID() const { return fClassID; }
    void setClassID(KivClassID classID) { fClassID = classID; }

private:
    KivClassID fClassID = 0;
};

/// The part of a hash node that comes before its buckets.
class CKivHashLevelNode : public CKivInteriorNode {
public:
    /// Puts the counted node's members and "Level", which is not stored, in front of the buckets.
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    /// 1 at the top of a tree, and one more with each hash node above.
    int32_t getLevel() const { return fLevel; }

    /// The bucket of a hash value at this node's level.
    int32_t getHashOffset(uint32_t hash) const;

protected:
    void setLevel(int32_t level) { fLevel = level; }

private:
    int32_t fLevel = 1;
};

/// A node that places its children by one base-31 digit of a hash value, the least significant at
/// the top. A tree grows such nodes if its index class ID has `kKivHashIndexFlag`; none of the
/// engine's own does.
///
/// Each leaf is in key order, but there is no order between leaves, so a search finds equal values
/// only. An entry is hashed by the first term of its key. Inserting fails with "OS Error!", and
/// changes nothing, if a full leaf cannot be spread: its entries have no keys, or they and the new
/// one all hash alike.
class CKivHnode
    : public TKivPersistClass<CKivHnode,
                              TKivArrayNode<EKivHnodeEntry, CKivHashLevelNode, kKivHashBuckets>,
                              kKivHnodeClassID> {
public:
    CKivHnode();

    /// Makes an empty node, with file space in `database` if one is given.
    static void GetOne(TKivSwizzler<CKivHnode>& out, const CKivDatabase* database);

    /// Every bucket counts as an entry, whether it is occupied or not.
    int32_t getCount() const override { return getMaxCount(); }

    /// For a key whose bucket is empty, answers that hash node, the bucket and `kKivBetween`.
    void findEntry(TKivSwizzler<CKivCollection>& node, const CKivKey* key, int32_t& index,
                   int32_t* code, int32_t* answer, CKivPersistGate* gate = nullptr) const override;
    void getEntryByHashValue(TKivSwizzler<CKivCollection>& node, const CKivKey* key, int32_t& index,
                             int32_t* code, int32_t* answer, CKivPersistGate* gate) const;

    void updateEntry(int32_t bucket, const EKivEntry* entry) override;
    void readObject(CKivStream* stream, KivTag tag) override;
    bool purge(CKivSwizzler& holder, int32_t* budget) const override;

    // Growing

    /// The key of an entry of the tree's leaves, or none.
    static TKivSwizzler<CKivKey> getIndexKey(CKivDoDBVerb& verb, const EKivEntry* entry);

    /// Fails unless hashing can make room for `entry` among the entries of a full leaf.
    static void RequireSpreadable(CKivDoDBVerb& verb, CKivCollection& leaf, const EKivEntry* entry);

    /// Puts `object` into a new leaf in an empty bucket. While the node carries
    /// `kKivGrowingRootFlag`, `object` is the old root, whose entries it takes over.
    void insertObject(CKivDoDBVerb& verb, int32_t bucket, CKivPersist* object) override;

    /// Places the entry by its own hash, and replaces a full leaf there by a deeper hash node.
    void addEntry(CKivDoDBVerb& verb, int32_t bucket, int32_t index, const EKivEntry* entry,
                  const CKivPersist* object) override;

    /// Inserts an entry into the leaf that its hash selects below this node.
    void addObject(CKivDoDBVerb& verb, const EKivEntry* entry, const CKivPersist* object);

    /// Makes an empty leaf in an empty bucket.
    void addIndex(TKivSwizzler<CKivCollection>& leaf, CKivDoDBVerb& verb, int32_t bucket,
                  CKivPersistGate* gate = nullptr);

    /// Moves all entries of `source`, a leaf, into new leaves below this empty node.
    void populate(CKivDoDBVerb& verb, CKivCollection* source);

    // Folding. Leaves are not merged one by one, as they are below a branch.

    void collapse(CKivDoDBVerb&) override {}
    void combine(CKivDoDBVerb&, int32_t) override {}

    /// Removes an emptied child, and folds the node into one leaf if few entries are left.
    void reallyDeleteEntry(CKivDoDBVerb& verb, int32_t bucket) override;

    /// Merges the leaves, whose entries must fit into one, and hands that one out for the caller to
    /// place. Answers false, and changes nothing, if a bucket holds a hash node.
    bool depopulate(TKivSwizzler<CKivCollection>& leaf, CKivDoDBVerb& verb);

    /// Folds this node too, if it can, after the child in `bucket` was folded or removed.
    void nodeCollapsed(CKivDoDBVerb& verb, int32_t bucket);

protected:
    bool hasChild(int32_t bucket) const override { return entryAt(bucket).getClassID() != 0; }
    void readChild(TKivSwizzler<CKivCollection>& child, CKivContainerStream* stream,
                   KivClassID indexClassID, int32_t bucket) const override;

private:
    static uint32_t HashOf(const CKivKey& key);
    static uint32_t HashOfEntry(CKivDoDBVerb& verb, const EKivEntry* entry);

    void fillBucket(int32_t bucket, CKivCollection* child, KivClassID classID);
    void discardChild(CKivDoDBVerb& verb, int32_t bucket);
    void takeOverRoot(CKivDoDBVerb& verb, CKivCollection* oldRoot);
    void deepen(CKivDoDBVerb& verb, int32_t bucket);
    void fold(CKivDoDBVerb& verb);
};
