// Rules that span a tree and the objects that stand in it: cursors go where their entries go, and
// recycling leaves alone what a search is standing on.

#include <gtest/gtest.h>

#include <vector>

#include "kiv/indextrees/Inode.h"
#include "kiv/keys/TypeKey.h"
#include "tests/indextrees/TestTree.h"

namespace {

constexpr auto kHashed = static_cast<KivClassID>(kKivHashIndexFlag);
constexpr KivClassID kHashIndexID = kLongLeafID | kHashed;

using Cursors = std::vector<std::pair<TKivSwizzler<CKivIterator>, Item>>;

Cursors CursorsOnEveryEntry(TestTree& tree) {
    Cursors cursors;
    for (const Item& item : tree.audit()) cursors.emplace_back(tree.cursorOn(item), item);
    return cursors;
}

/// Stands for a cursor that was left on a leaf that no longer has its index.
const Item kNowhere{-1, -1};

/// The entries that the cursors stand on now, in the order in which they were made.
std::vector<Item> Standing(const Cursors& cursors) {
    std::vector<Item> items;
    for (const auto& [cursor, made] : cursors) {
        const CKivCollection* leaf = cursor->getLeaf();
        const bool onAnEntry = leaf != nullptr && cursor->getIndex() < leaf->getCount();
        items.push_back(onAnEntry ? ItemAt(leaf, cursor->getIndex()) : kNowhere);
    }
    return items;
}

std::vector<Item> Expected(const Cursors& cursors) {
    std::vector<Item> items;
    for (const auto& [cursor, made] : cursors) items.push_back(made);
    return items;
}

/// Where each cursor counts itself from the start of the tree.
std::vector<int32_t> Positions(const Cursors& cursors) {
    std::vector<int32_t> positions;
    for (const auto& [cursor, made] : cursors) positions.push_back(cursor->getEntryPosition());
    return positions;
}

std::vector<int32_t> Sequence(int32_t count) {
    std::vector<int32_t> values;
    for (int32_t value = 0; value < count; ++value) values.push_back(value);
    return values;
}

TEST(MovedEntries, CursorsFollowTheirEntriesIntoTheNewLeafOfASplit) {
    TestTree tree(nullptr, kLongLeafID);
    tree.addRun(10, 32, 10);
    const Cursors cursors = CursorsOnEveryEntry(tree);
    tree.add({55, 55});
    ASSERT_EQ(tree.leaves().size(), 2U);
    EXPECT_EQ(Standing(cursors), Expected(cursors));
}

TEST(MovedEntries, CursorsFollowTheirEntriesIntoTheLeafThatAbsorbsTheirs) {
    TestTree tree(nullptr, kLongLeafID);
    tree.addRun(1, 96);
    for (int32_t age = 18; age <= 32; ++age) tree.erase({age, age});
    for (int32_t age = 49; age <= 64; ++age) tree.erase({age, age});
    for (int32_t age = 82; age <= 96; ++age) tree.erase({age, age});
    ASSERT_EQ(tree.leafSizes(), (std::vector<int32_t>{17, 16, 17}));
    const Cursors cursors = CursorsOnEveryEntry(tree);
    // The middle leaf falls below half full and goes into its left neighbour.
    tree.erase({41, 41});
    ASSERT_EQ(tree.leafSizes(), (std::vector<int32_t>{32, 17}));
    Cursors kept;
    for (const auto& each : cursors) {
        if (each.second != Item(41, 41)) kept.push_back(each);
    }
    EXPECT_EQ(Standing(kept), Expected(kept));
}

TEST(MovedEntries, CursorsKeepTheirEntriesAndPositionsWhenABranchOrTheRootCollapses) {
    // Leaves of four, filled in order: 33 leaves split the first branch into 32 leaves and one.
    TestTree tree(nullptr, kSmallLeafID);
    tree.addRun(0, 136);
    ASSERT_EQ(tree.depth(), 3);
    Cursors cursors = CursorsOnEveryEntry(tree);
    cursors.resize(132);
    // The second branch is left with one leaf, which takes its place.
    for (int32_t age = 132; age < 136; ++age) tree.erase({age, age});
    ASSERT_EQ(tree.depth(), 3);
    ASSERT_TRUE(ChildOf(tree.root(), 1)->isLeaf());
    EXPECT_EQ(Standing(cursors), Expected(cursors));
    EXPECT_EQ(Positions(cursors), Sequence(132));

    cursors.resize(4);
    for (int32_t age = 4; age < 132; ++age) tree.erase({age, age});
    ASSERT_EQ(tree.depth(), 1);
    EXPECT_EQ(Standing(cursors), Expected(cursors));
    EXPECT_EQ(Positions(cursors), Sequence(4));
}

TEST(MovedEntries, CursorsFollowTheirEntriesIntoTheLeafOfAFoldedHashNode) {
    TestTree tree(nullptr, kHashIndexID);
    std::vector<Item> items = InBucket(3, 16);
    for (const Item& item : InBucket(2, 16)) items.push_back(item);
    for (const Item& item : items) tree.add(item);
    const Item alone = InBucket(9, 1)[0];
    tree.add(alone);
    for (int erased = 0; erased < 3; ++erased, items.pop_back()) tree.erase(items.back());
    Cursors cursors;
    for (const Item& item : items) cursors.emplace_back(tree.cursorOn(item), item);
    ASSERT_FALSE(tree.root()->isLeaf());
    tree.erase(alone);
    ASSERT_TRUE(tree.root()->isLeaf());
    EXPECT_EQ(Standing(cursors), Expected(cursors));
}

/// An age key that asks for all loaded nodes to be given up each time it is compared, and counts
/// the nodes that it was compared with and that were dropped meanwhile.
class PurgingKey : public TKivTypeKey<PKivLongType> {
public:
    PurgingKey(TestTree& tree, int32_t age) : TKivTypeKey(kAgeTag, age), fTree(tree) {}

    int32_t compare(const CKivPersistBase* target, int32_t index, int32_t* order) const override {
        const auto* node = dynamic_cast<const CKivCollection*>(target);
        const auto* parent =
            node != nullptr ? static_cast<const CKivInode*>(node->getParentNode()) : nullptr;
        const int32_t position = node != nullptr ? node->getPosition() : 0;
        fTree.unload(kKivDesperate);
        if (parent != nullptr && parent->entryAt(position).getLoadedNode() != node) ++fDropped;
        return TKivTypeKey::compare(target, index, order);
    }

    mutable int fDropped = 0;

private:
    TestTree& fTree;
};

TEST(RecyclingDuringASearch, LeavesTheNodesOnTheSearchsPathInPlace) {
    const ScratchDatabase db;
    TestTree tree(db, kLongLeafID);
    tree.addRun(1, 40 * 32);
    db.commit();
    ASSERT_GE(tree.depth(), 3);
    for (const int32_t age : {1, 500, 1280}) {
        const TKivSwizzler<PurgingKey> key = new PurgingKey(tree, age);
        const Landing landing = Land(tree.root(), *key);
        EXPECT_EQ(key->fDropped, 0) << age;
        EXPECT_EQ(ItemAt(std::get<0>(landing), std::get<1>(landing)), Item(age, age));
    }
    EXPECT_EQ(tree.audit().size(), 40U * 32);
}

}  // namespace
