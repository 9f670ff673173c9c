#pragma once

#include "kiv/indextrees/ArrayNode.h"
#include "kiv/indextrees/InteriorNode.h"
#include "kiv/objectmodel/PersistClass.h"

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
    /// primary index lands on the same entry, with the same code and answer, but reads one leaf a
    /// level.
    void findEntry(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, int32_t& index,
                   int32_t* code, int32_t* answer, CKivPersistGate* gate = nullptr) const override;

    /// `findEntry` of the child whose position `index` holds on entry.
    void getEntryByIndex(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, int32_t& index,
                         int32_t* code, int32_t* answer, CKivPersistGate* gate = nullptr) const;

    /// Inserts `node`, which must be a node, as a child.
    void insertObject(CKivDoDBVerb& verb, int32_t index, CKivPersist* node) override;

    /// Splits the child in halves. An entry that goes at its very end starts a new sibling alone,
    /// so that ascending insertions leave full nodes behind.
    void addEntry(CKivDoDBVerb& verb, int32_t position, int32_t index, const EKivEntry* entry,
                  const CKivPersist* object) override;

    /// The child absorbs whole siblings, those to its left first. It never borrows entries.
    void combine(CKivDoDBVerb& verb, int32_t position) override;

    /// An only child takes the branch's place, which moves its subtree up one level.
    void collapse(CKivDoDBVerb& verb) override;

    void removeTemps(bool all) override;

    /// The branch itself goes only when recycling is desperate.
    bool purge(CKivSwizzler& holder, int32_t* budget) const override;

private:
    void search(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, int32_t& index,
                int32_t& code, int32_t& answer) const;

    /// `search` for a key on the object ID `id` in a tree of unique, ascending IDs. It bisects the
    /// children on their first IDs and works out where the probes of `search` would have ended.
    /// Answers false, having changed nothing, where the tree is not such a tree.
    bool searchByID(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, KivObjectID id,
                    int32_t& index, int32_t& code, int32_t& answer) const;

    /// The ID of the first entry below child `index`, read once and then remembered in its entry.
    /// Answers false if it is not a primary index.
    bool getFirstID(int32_t index, KivObjectID& id) const;
    bool absorbSibling(CKivDoDBVerb& verb, CKivCollection& child, int32_t side);
};
