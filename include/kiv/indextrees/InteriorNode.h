#pragma once

#include <cstdint>

#include "kiv/indextrees/Tnode.h"
#include "kiv/objectmodel/Recyclable.h"

/// The tag of an entry's loaded child.
inline constexpr KivTag kKivChildNodeTag = 0x01C10000;

/// Refers to a child node: by its mark and, while it is in memory, by counted reference.
class EKivInodeEntry : public EKivEntry {
public:
    EKivInodeEntry() = default;
    explicit EKivInodeEntry(CKivCollection* node) : fMark(node->getMark()), fNode(node) {}
    EKivInodeEntry(const EKivInodeEntry&) = delete;
    EKivInodeEntry& operator=(const EKivInodeEntry&) = delete;
    ~EKivInodeEntry() noexcept(false);

    /// Puts "Mark" and "Node" in front of the members of `record`.
    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

    /// 0 for a child that is not stored, and which is therefore always loaded.
    KivMark getMark() const { return fMark; }
    void setMark(KivMark mark) { fMark = mark; }

    CKivCollection* getLoadedNode() const { return fNode.get(); }
    void setLoadedNode(CKivCollection* node) const { fNode = node; }

    /// Hands the loaded child to the caller, still attached to its parent.
    TKivSwizzler<CKivCollection> takeNode() const { return std::move(fNode); }

    /// Detaches the loaded child and lets go of it.
    void forgetNode() const;

    /// Lets recycling drop a child that can be read again. Answers whether it is gone.
    bool purge(int32_t* budget) const;

    /// The ID of the first entry below the child, remembered so that a search by ID need not read
    /// the child again; in the free-space tree, the mark of the first extent. 0 while unknown. It
    /// is not stored, and is forgotten on any change below.
    KivObjectID getFirstID() const { return fFirstID; }
    void setFirstID(KivObjectID id) const { fFirstID = id; }

private:
    KivMark fMark = 0;
    mutable KivObjectID fFirstID = 0;
    mutable TKivSwizzler<CKivCollection> fNode;
};

/// What branches and hash nodes share: entries that are `EKivInodeEntry`, children that are loaded
/// when first needed, and a life cycle that takes the children along.
///
/// Leaves need not all lie at one depth, so every walk goes by the leaf flag.
class CKivInteriorNode : public CKivTnode {
public:
    /// Fails with "OS Error!" if the child has to be read and is damaged, or the node no longer has
    /// a database.
    void getObject(TKivSwizzler<CKivPersistBase>& out, int32_t index) const override;

    void getFirstLeaf(TKivSwizzler<CKivCollection>& leaf) const override;
    void getLastLeaf(TKivSwizzler<CKivCollection>& leaf) const override;
    void getNextChild(TKivSwizzler<CKivCollection>& child, int32_t index) const override;
    void getPrevChild(TKivSwizzler<CKivCollection>& child, int32_t index) const override;
    int32_t getEntryPosition(int32_t index, bool fromStart) const override;

    void updateEntry(int32_t index, const EKivEntry* entry) override;
    bool forgetChildren(int32_t index) const override;
    void cutCursorsLoose() override;
    int32_t getChildOffset(const CKivPersistBase* child) const override;
    void childMoved(const CKivPersistBase* child) override;
    void forgetFirstIDs() const override;
    void childMayFree(const CKivPersistBase* child) const override;

    /// Fails with "OS Error!" if two entries name one child record, as only a damaged file has.
    void requireDistinctChildren() const;

    /// Whether the node holds children, and a purge found that none of them has anything to drop.
    bool holdsOnlyFruitless() const;

    /// Whether a purge found that none of the node's children has anything to drop below the
    /// desperate level, where branches go; true too for a node that holds no child.
    bool holdsOnlyIdle() const;

    /// Whether a purge found that none of the node's children has anything that a polite pass,
    /// which drops only objects, could drop.
    bool holdsOnlyPolitelyIdle() const;

    /// Walks the children before the node.
    uint32_t doUntil(CKivSwizzler& out, KivObjectVisitor visitor, void* data, bool loadAll,
                     int32_t callerValue) override;

    /// With `deep`, commits the children first, so that this record has their new marks. A node
    /// that is busy or cut out of its tree commits nothing.
    bool commit(CKivContainerStream* stream, bool writeAll, bool compact, bool deep) override;

    void add(CKivDatabase* database) override;
    void remove(CKivDatabase* database) override;
    bool revert(CKivDatabase* database) override;
    KivMark convert(CKivFormat* from, CKivFormat* to) override;

protected:
    /// Whether there is a child at `index`, loaded or not.
    virtual bool hasChild(int32_t /*index*/) const { return true; }

    /// Reads child `index` of a node in a tree with this index class ID.
    virtual void readChild(TKivSwizzler<CKivCollection>& child, CKivContainerStream* stream,
                           KivClassID indexClassID, int32_t index) const;

    /// Child `index`, read from the file unless it is loaded. Searches ask this at every level, and
    /// mostly of a loaded child, so that case is answered in line.
    TKivSwizzler<CKivCollection> loadChild(int32_t index) const {
        if (CKivCollection* child = childEntry(index).getLoadedNode()) return child;
        return readMissingChild(index);
    }

    /// Puts `child`, or with null nothing, into the entry at `index` as its loaded child. Every
    /// child that an entry holds comes through here, so that recycling knows which nodes to walk.
    void placeChild(int32_t index, CKivCollection* child) const;

    EKivInodeEntry& childEntry(int32_t index) const {
        return *static_cast<EKivInodeEntry*>(self()->getEntry(index));
    }

    /// Starts bringing child `index` into the processor cache, if it is loaded, for a walk or a
    /// search that is likely to reach it soon: a missed line costs more than the work between.
    void prefetchChild(int32_t index) const {
        if (const CKivCollection* child = childEntry(index).getLoadedNode()) {
            __builtin_prefetch(child);
        }
    }

    /// Remembers what searches ask of the first entry below child `index` while that child is
    /// loaded, since they would read it again to learn it once it has been dropped.
    virtual void rememberFirstEntry(int32_t /*index*/) const {}

    /// Drops the children that can go and then, from `desperation` on, the node.
    bool purgeSubtree(CKivSwizzler& holder, int32_t* budget, KivDesperation desperation) const;

    /// Makes `child`, or nothing, the root in place of this node, which has no other child left.
    void yieldRoot(CKivDoDBVerb& verb, CKivCollection* child);

    /// Frees the record of this node, which its parent no longer holds.
    void retire(CKivDoDBVerb& verb);

    /// Clears the marks of entry `index` as holding nothing to drop and, if one was set, tells the
    /// branches above.
    void forgetMarks(int32_t index) const;

private:
    /// Whether the node's file is of a format that stores the counts of branches.
    bool hasCountsFromFile() const;

    /// `loadChild` of a child that is not loaded.
    TKivSwizzler<CKivCollection> readMissingChild(int32_t index) const;

    /// A hash node's `getCount` is always its capacity; this one is 0 once it has been emptied.
    int32_t getSlotCount() const { return CKivNode::getCount(); }

    /// The nearest index past `index` in `direction` that has a child, or -1.
    int32_t findChild(int32_t index, int32_t direction) const;
    TKivSwizzler<CKivCollection> getNeighbour(int32_t index, int32_t direction) const;
    bool commitChildren(CKivContainerStream* stream, bool writeAll, bool compact);
    bool purgeChildren(int32_t* budget) const;
    void clearBitsPastCount() const;
    bool childBitsCoverChildren() const;
    uint32_t getCountMask() const;
    void dropStaleBits() const;

    /// Clears `bits` in every mask of children with nothing to drop; tells no one.
    void clearMarks(uint32_t bits) const;
    /// The children marked in any of those masks.
    uint32_t anyMarks() const { return fFruitlessBits | fIdleBits | fPolitelyIdleBits; }
    bool holdsOnlyMarked(uint32_t marked) const;

    /// Bit `index` is set when entry `index` is given a loaded child, and cleared when a purge
    /// finds it without one, so that a pass reads only the entries that may hold one.
    mutable uint32_t fChildBits = 0;

    /// Bit `index` is set when a purge found that no pass, at any level, could drop anything of
    /// the loaded child at `index`: a changed leaf that holds no object, or a branch that holds
    /// only such children. Passes skip those without reading them. Whatever may change it clears
    /// the bit, and those of the branches above: a child placed in an entry, a node that becomes
    /// clean or unpinned, a leaf that is given an object.
    mutable uint32_t fFruitlessBits = 0;

    /// Bit `index` is set when a purge found the loaded child at `index` to be a branch that holds
    /// only children marked here or in this mask, or none: below the desperate level, where the
    /// branch itself may go, a pass has nothing to drop there and skips it. The same events clear
    /// it as clear a bit of `fFruitlessBits`.
    mutable uint32_t fIdleBits = 0;

    /// Bit `index` is set when a purge found the loaded child at `index` to hold no object for a
    /// polite pass to drop: a leaf of a primary index without objects, or a branch that holds only
    /// children marked here or in the masks above. Polite passes skip it; the same events clear
    /// it, a leaf that is given an object among them.
    mutable uint32_t fPolitelyIdleBits = 0;
};
