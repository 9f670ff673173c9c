#pragma once

#include <cstdint>

#include "kiv/indextrees/Node.h"

/// The tag of a counted node's "Fruit Count".
inline constexpr KivTag kKivFruitCountTag = 0x5AC06663;

/// In the flag word of a new root while the old root is being entered into it.
inline constexpr uint16_t kKivGrowingRootFlag = 0x0100;

/// A node above the leaves. It counts the leaf entries below it, its fruit, so that a cursor can
/// skip whole subtrees, and it rebalances its children when they ask.
class CKivTnode : public CKivNode {
public:
    CKivTnode();

    /// Puts the stored node's members and "Fruit Count" in front of a subclass's.
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    /// The class of the branches of an ordered tree, whatever its leaves.
    static KivClassID GetTreeClassID(KivClassID indexClassID);

    /// Makes an empty branch, with file space in `database` if one is given.
    static void GetByClassID(TKivSwizzler<CKivTnode>& out, KivClassID indexClassID,
                             const CKivDatabase* database);

    int32_t getFruitCount() const override { return fFruitCount; }

    /// Changes the count of this node and of all above it.
    void incrementFruitCount(int32_t delta) override;

    /// Takes this node, which has one child or none, out of the tree.
    virtual void collapse(CKivDoDBVerb& verb) = 0;

    /// Merges the underfull child at `position` with those of its siblings that fit.
    virtual void combine(CKivDoDBVerb& verb, int32_t position) = 0;

    /// Makes room for, and inserts, an entry that belongs at `index` of the full child at
    /// `position`.
    virtual void addEntry(CKivDoDBVerb& /*verb*/, int32_t /*position*/, int32_t /*index*/,
                          const EKivEntry* /*entry*/, const CKivPersist* /*object*/) {}

    /// Moves the entries of the child at `position` from `kept` on into a new sibling after it,
    /// and answers the sibling; null where the tree does not split that way.
    virtual TKivSwizzler<CKivCollection> splitChild(CKivDoDBVerb& /*verb*/, int32_t /*position*/,
                                                    int32_t /*kept*/) {
        return nullptr;
    }

protected:
    /// Sets this node's count alone.
    void setFruitCount(int32_t count) { fFruitCount = count; }

private:
    int32_t fFruitCount = 0;
};
