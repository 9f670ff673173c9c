#pragma once

#include "kiv/indextrees/ArrayNode.h"
#include "kiv/indextrees/EntryCopies.h"
#include "kiv/indextrees/InteriorNode.h"
#include "kiv/objectmodel/PersistClass.h"

struct EKivFreeListEntry;

/// The branch of every ordered tree. It holds its children in key order but no keys: a search asks
/// the leaves.
class CKivInode
    : public TKivPersistClass<CKivInode, TKivArrayNode<EKivInodeEntry, CKivInteriorNode>,
                              kKivInodeClassID> {
public:
    /// Makes an empty branch, with file space in `database` if one is given.
    static void GetOne(TKivSwizzler<CKivInode>& out, const CKivDatabase* database);

    /// Searches the first child, then the last, then bisects those between. A match that the
    /// bisection finds has the code `kKivEqual` but the answer 0. A search by object ID in a
    /// primary index, or by an object's own key in a secondary one, lands on the same entry, with
    /// the same code and answer, but reads one leaf a level.
    void findEntry(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, int32_t& index,
                   int32_t* code, int32_t* answer, CKivPersistGate* gate = nullptr) const override;

    /// `findEntry` of the child whose position `index` holds on entry.
    void getEntryByIndex(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, int32_t& index,
                         int32_t* code, int32_t* answer, CKivPersistGate* gate = nullptr) const;

    void updateEntry(int32_t index, const EKivEntry* entry) override;

    /// Inserts `node`, which must be a node, as a child.
    void insertObject(CKivDoDBVerb& verb, int32_t index, CKivPersist* node) override;

    /// Splits the child in halves. An entry that goes at its very end starts a new sibling alone,
    /// so that ascending insertions leave full nodes behind.
    void addEntry(CKivDoDBVerb& verb, int32_t position, int32_t index, const EKivEntry* entry,
                  const CKivPersist* object) override;

    TKivSwizzler<CKivCollection> splitChild(CKivDoDBVerb& verb, int32_t position,
                                            int32_t kept) override;

    /// The child absorbs whole siblings, those to its left first. It never borrows entries.
    void combine(CKivDoDBVerb& verb, int32_t position) override;

    /// An only child takes the branch's place, which moves its subtree up one level.
    void collapse(CKivDoDBVerb& verb) override;

    void removeTemps(bool all) override;

    /// The branch itself goes only when recycling is desperate.
    bool purge(CKivSwizzler& holder, int32_t* budget) const override;

private:
    /// `splitChild` of a child that is loaded and pinned.
    TKivSwizzler<CKivCollection> splitOff(CKivDoDBVerb& verb, CKivCollection& child,
                                          int32_t position, int32_t kept);

    void search(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, int32_t& index,
                int32_t& code, int32_t& answer) const;

    /// A key that can match one entry at most in a tree without duplicate entries: an object ID in
    /// a primary index, or an object's indexed value and its ID in a secondary one.
    struct UniqueKey {
        const CKivKey* key;
        KivObjectID id;
        /// The value type of a secondary index's entries; the null type for a primary index.
        KivBaseType entryType;
        /// For an object's own key, its value term, which entries are compared with before their
        /// IDs; otherwise null, and `key` compares.
        const CKivKey* value = nullptr;
    };

    /// `searchUnique` for a key that can match one entry at most, and for a plain value that
    /// matches one entry or none. False where `search` has to decide, and then sets every answer
    /// anew.
    bool searchByFirstEntries(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key,
                              int32_t& index, int32_t& code, int32_t& answer) const;

    /// `search` for a unique key. It bisects the children on their first entries, by the first
    /// IDs or the copies that the branch remembers, and works out where the probes of `search`
    /// would have ended. Answers false, having changed nothing, where the tree is not such a tree.
    bool searchUnique(TKivSwizzler<CKivCollection>& leaf, const UniqueKey& unique, int32_t& index,
                      int32_t& code, int32_t& answer) const;

    /// Whether the first entry below child `child` is not after the key; false if that is unknown.
    bool isFirstAtOrBefore(const UniqueKey& unique, int32_t child, bool& atOrBefore) const;

    /// Probes child `child` as `search` does, but a branch by its first and last entries alone
    /// where they settle what the search of it would answer. Answers false, having set nothing,
    /// where the child has to be searched.
    bool probeEdges(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, KivBaseType entryType,
                    int32_t child, int32_t& index, int32_t& code, int32_t& answer) const;

    /// The position code that probing child `child` would give, worked out from the copies of the
    /// first entries of it and of the child after it, with the edge that the probe ends on. False
    /// where the copies do not settle it; `firstIsBefore` then tells whether the first entry is
    /// known to lie before the key.
    bool probeCopies(const CKivKey* key, KivBaseType entryType, int32_t child, int32_t& code,
                     int32_t& side, bool& firstIsBefore) const;

    /// Sets what a probe of child `child` that `probeCopies` settled answers, reading that edge.
    void answerEdge(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, KivBaseType entryType,
                    int32_t child, int32_t side, int32_t& index, int32_t& code,
                    int32_t& answer) const;

    /// The code of the copy of the first entry below child `child`; false if there is none.
    bool compareFirstCopy(const CKivKey* key, int32_t child, int32_t& code) const;

    /// `compareFirstCopy` for a unique key.
    bool compareFirstUnique(const UniqueKey& unique, int32_t child, int32_t& code) const;

    /// Copies the first entry of `leaf`, the first leaf below child `child`, if it can stand in.
    void copyFirstEntry(int32_t child, CKivCollection& leaf) const;

    /// The leaf at the `side` end of the subtree of `node`, if it is a leaf of class `leafClassID`
    /// with entries, reached through branches with children.
    bool getEdgeLeaf(TKivSwizzler<CKivCollection>& leaf, TKivSwizzler<CKivCollection> node,
                     int32_t side, KivClassID leafClassID) const;

    /// The code that a probe of child `child` by a release or look-up of `extent` in the
    /// free-space tree would give, worked out from the first marks that the entries of it and of
    /// the child after it remember, with the edge that the probe ends on. False where they do not
    /// show the extent to lie wholly before or after the child's extents; only such a probe can
    /// change the tree.
    bool probeFirstMarks(const EKivFreeListEntry& extent, int32_t child, int32_t& code,
                         int32_t& side) const;

    /// Sets what a probe of child `child` that `probeFirstMarks` settled answers.
    void answerMarkEdge(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, int32_t child,
                        int32_t side, int32_t& index, int32_t& code, int32_t& answer) const;

    /// The first ID, first mark or copy of the first entry of a leaf child.
    void rememberFirstEntry(int32_t child) const override;

    /// The mark of the first extent below child `child`, or 0 where neither its entry nor the
    /// loaded nodes below show it. What they show is remembered in the entry.
    KivMark knownFirstMark(int32_t child) const;

    /// The ID of the first entry below child `index`, read once and then remembered in its entry.
    /// Answers false if it is not a primary index. A search asks this of every child it bisects,
    /// so the remembered ID is read here, in line.
    bool getFirstID(int32_t index, KivObjectID& id) const {
        id = entryAt(index).getFirstID();
        return id != 0 || readFirstID(index, id);
    }

    /// `getFirstID` for a child whose entry has not remembered it yet.
    bool readFirstID(int32_t index, KivObjectID& id) const;
    bool absorbSibling(CKivDoDBVerb& verb, CKivCollection& child, int32_t side);

    /// In slot i, a copy of the first entry below child i, so that a search of a secondary index
    /// can compare a key with it rather than read the child. A copy counts only while the first
    /// ID that the branch remembers of child i is the copy's ID, so it is forgotten whenever that
    /// is.
    mutable CKivEntryCopies fFirstEntries;
};
