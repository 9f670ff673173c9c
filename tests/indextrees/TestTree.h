#pragma once

#include <tuple>
#include <utility>
#include <vector>

#include "kiv/indextrees/Head.h"
#include "kiv/indextrees/TypedNode.h"
#include "tests/support/TestDatabase.h"

using Node = TKivSwizzler<CKivCollection>;

inline constexpr KivClassID kLongLeafID = PKivLongIndirectNodeIndexClass::FIndexClassID;

/// Leaves like those of a Long index but with room for four entries, so that trees grow deep soon.
inline constexpr KivClassID kSmallLeafID = kLongLeafID | 0x0200;

/// An age and an object ID.
using Item = std::pair<int32_t, KivObjectID>;

/// The owner of one tree outside the class catalogue. While it lives, its order and `Person` are
/// the current ones. Without a database the tree is in memory only.
class TestTree : public CKivParent {
public:
    TestTree(CKivDatabase* database, KivClassID indexClassID, KivTag tag = kAgeTag);

    CKivDatabase* getDatabase() const override { return fVerb.fDatabase; }
    CKivSemaphore* getMultiSemaphore() const override { return nullptr; }
    bool isPermanent() const override { return getDatabase() != nullptr; }
    void setDirty(KivDirtyKind, CKivDatabase*) override {}
    void destruct() const override {}

    EKivHead& head() { return fHead; }
    CKivDoDBVerb& verb() { return fVerb; }
    Node root(bool create = false);
    std::vector<Node> leaves();
    std::vector<int32_t> leafSizes();
    int depth();

    void add(CKivPersist* object);

    /// These need no object to exist.
    void add(Item item);
    void erase(Item item);

    /// Adds the ages `first`, `first + step` and so on, each with itself as its ID.
    void addRun(int32_t first, int32_t count, int32_t step = 1);

    bool contains(int32_t age);
    TKivSwizzler<CKivIterator> cursorOn(Item item);

    /// The entries in walking order. Checks every count, link, position and mark on the way.
    std::vector<Item> audit();

    /// Asks the tree to give up all it can. Answers whether nothing is left in memory.
    bool unload(KivDesperation desperation = kKivDesperate);

    /// Commits the database and drops the tree from memory.
    void reload();

private:
    Node locate(Item item, int32_t& index);

    TKivFocus<CKivOrder> fOrder;
    TKivFocus<KivClassID> fObjectClass;
    EKivHead fHead;
    CKivDoDBVerb fVerb;
};

Item ItemAt(const CKivCollection* leaf, int32_t index);

/// Where a search ends: the leaf, the index, the code and the answer.
using Landing = std::tuple<const CKivCollection*, int32_t, int32_t, int32_t>;

Landing Land(const CKivCollection* root, const CKivKey& key);
Node ChildOf(const CKivCollection* node, int32_t index);

/// The bytes of the file that are neither free nor the free list's own.
int64_t BytesInUse(CKivDatabase* database);

/// Ages whose hashes fall into one bucket of a hash node's top level.
std::vector<Item> InBucket(uint32_t bucket, size_t count);
