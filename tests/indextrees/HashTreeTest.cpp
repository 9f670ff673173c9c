/*
 * Tests index trees that place their entries by hash: growing from a leaf into hash nodes,
 * searching, folding back, converting to another layout and giving back their space. TestTree adds
 * and erases items, and audit lists what the tree holds. InBucket supplies items for a chosen
 * bucket, so that tests can fill or empty one leaf on purpose. Trees made with nullptr have no
 * database; the others also check the bytes in use in the file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "kiv/indextrees/Hnode.h"
#include "kiv/keys/TextKey.h"
#include "kiv/keys/TypeKey.h"
#include "tests/indextrees/TestTree.h"
#include "tests/support/ExpectFailure.h"

namespace {

// Combined with the class ID of an ordinary leaf, this flag asks for the hashed form of that
// index.
constexpr auto kHashed = static_cast<KivClassID>(kKivHashIndexFlag);
constexpr KivClassID kHashIndexID = kLongLeafID | kHashed;

// A hash tree lists its entries in the order of buckets, not of keys, so both sides are sorted
// before they are compared.
std::vector<Item> Sorted(std::vector<Item> items) {
    std::sort(items.begin(), items.end());
    return items;
}

TEST(HashTree, GrowsIsSearchedReloadedAndFolded) {
    const ScratchDatabase db;
    const int64_t bytesBefore = BytesInUse(db);
    TestTree tree(db, kHashIndexID);
    std::vector<Item> items;
    // IDs 2 and 3 share key 3, 4 and 5 share key 6, and so on. ID 1 alone has key 0 and ID 1500
    // alone has 2250, so the keys are exactly the multiples of 3 up to 2250.
    for (KivObjectID id = 1; id <= 1500; ++id) items.emplace_back(id / 2 * 3, id);
    std::shuffle(items.begin(), items.end(), std::mt19937(1));
    for (const Item& item : items) tree.add(item);
    tree.reload();

    EXPECT_EQ(Sorted(tree.audit()), Sorted(items));
    EXPECT_EQ(tree.root()->getClassID(), kKivHnodeClassID);
    EXPECT_GE(tree.depth(), 3);
    tree.unload();
    for (int32_t age = 0; age <= 2250; ++age) ASSERT_EQ(tree.contains(age), age % 3 == 0) << age;

    // Set on the item that is erased last. The cursor has to follow it while the tree folds around
    // it.
    const TKivSwizzler<CKivIterator> cursor = tree.cursorOn(items.front());
    for (; items.size() > 1; items.pop_back()) {
        tree.erase(items.back());
        // The tree is stored and loaded again on the way down, from 1500 items to 300. The item
        // just erased is still in items, hence the - 1 below.
        if (items.size() % 300 == 0) {
            db.commit();
            tree.unload();
            ASSERT_EQ(tree.audit().size(), items.size() - 1);
        }
    }
    EXPECT_EQ(tree.audit(), items);
    EXPECT_TRUE(tree.root()->isLeaf());
    EXPECT_EQ(ItemAt(cursor->getLeaf(), cursor->getIndex()), items.front());
    tree.erase(items.front());
    db.commit();
    // All space taken by the tree's nodes must be given back once the last entry is gone.
    EXPECT_EQ(BytesInUse(db), bytesBefore);
}

TEST(HashTree, TheEntryThatMakesTheRootGrowGoesToItsOwnBucket) {
    TestTree tree(nullptr, kHashIndexID);
    // 32 entries fill the leaf that is the root, so the next one turns the root into a hash node.
    for (const Item& item : InBucket(0, 32)) tree.add(item);
    const Item stranger = InBucket(7, 1)[0];
    tree.add(stranger);
    EXPECT_EQ(tree.leafSizes(), (std::vector<int32_t>{32, 1}));
    EXPECT_TRUE(tree.contains(stranger.first));

    // The 33rd entry of bucket 0 no longer fits its leaf, so a hash node of level 2 takes the
    // leaf's place and holds all 33.
    tree.add(InBucket(0, 33).back());
    const Node deeper = ChildOf(tree.root(), 0);
    EXPECT_EQ(deeper.as<CKivHnode>()->getLevel(), 2);
    EXPECT_EQ(deeper->getFruitCount(), 33);
    // The same hash gives offset 2 at the root and 0 one level down, so entries that share a
    // bucket above can part below.
    EXPECT_EQ(tree.root().as<CKivHnode>()->getHashOffset(123456789), 2);
    EXPECT_EQ(deeper.as<CKivHnode>()->getHashOffset(123456789), 0);
}

TEST(HashTree, FoldsWhenALeafEmptiesAndAtMost29EntriesAreLeft) {
    for (const auto& [left, folds] : {std::pair(30, false), std::pair(29, true)}) {
        TestTree tree(nullptr, kHashIndexID);
        // Two buckets of 16 and one entry alone make 33, one too many for a single leaf. Erasing
        // from the back takes only 2 or 3 from bucket 2, so no leaf empties before the lone entry
        // goes.
        std::vector<Item> items = InBucket(3, 16);
        for (const Item& item : InBucket(2, 16)) items.push_back(item);
        for (const Item& item : items) tree.add(item);
        const Item alone = InBucket(9, 1)[0];
        tree.add(alone);
        // Bucket 0 is empty, and a search without a key lands on the first entry all the same.
        Node first;
        int32_t index = -1, code = -1, answer = -1;
        tree.root()->findEntry(first, nullptr, index, &code, &answer);
        EXPECT_EQ(std::tuple(first.get(), index, code),
                  std::tuple(tree.leaves()[0].get(), 0, kKivEqual));
        for (; std::ssize(items) > left; items.pop_back()) tree.erase(items.back());
        tree.erase(alone);
        EXPECT_EQ(tree.root()->isLeaf(), folds);
        // A folded tree is one leaf in the order of keys, so its audit must match without sorting.
        EXPECT_EQ(folds ? tree.audit() : Sorted(tree.audit()), Sorted(items));
    }
}

uint32_t CountChanged(CKivSwizzler&, CKivPersist* node, void* counts, int32_t, int32_t) {
    auto& [visited, changed] = *static_cast<std::pair<int, int>*>(counts);
    ++visited;
    if (node->isDirty()) ++changed;
    // Returning 0 lets the walk go on, so that every node is counted.
    return 0;
}

TEST(HashTree, AConversionToAnotherLayoutReachesEveryNode) {
    const ScratchDatabase db;
    TestTree tree(db, kHashIndexID);
    for (const Item& item : InBucket(4, 40)) tree.add(item);
    for (const Item& item : InBucket(9, 5)) tree.add(item);
    // Reloaded first, so that the nodes found changed below are those that the conversion marked.
    tree.reload();
    const auto from = db->getStream()->shareInputFormat();
    CKivFormat to(*from);
    to.fHasVersion = false;
    tree.head().convert(from.get(), &to, kHashIndexID, &tree, 0);

    // Each is to be written again in the new layout, even where it keeps its place.
    std::pair<int, int> counts;
    CKivSwizzler none;
    tree.head().getLoadedRoot()->doUntil(none, CountChanged, &counts, false, kKivNoCallerValue);
    // The root is one hash node. The other stands in bucket 4, whose 40 entries exceed the 32 of a
    // leaf, while the 5 in bucket 9 fit one.
    const int nodes = static_cast<int>(tree.leaves().size()) + 2;  // the leaves, two hash nodes
    EXPECT_EQ(counts, std::pair(nodes, nodes));
}

TEST(HashTree, A33rdEntryWithOneHashIsRefusedAndChangesNothing) {
    // With no others, the 32 equal keys fill the root leaf. With 40 others, the tree already has
    // hash nodes when the refusal comes.
    for (const int32_t others : {0, 40}) {
        TestTree tree(nullptr, kHashIndexID);
        tree.addRun(100, others);
        for (KivObjectID id = 1; id <= 32; ++id) tree.add({5, id});
        const std::vector<Item> before = tree.audit();
        // Equal keys have equal hashes, so no further level could part the 33 entries.
        EXPECT_KIV_FAILURE(tree.add({5, 33}), kKivOSErrorMessage);
        EXPECT_EQ(tree.audit(), before);
    }
}

TEST(HashTree, LongTextsAreHashedWholeAndADiscardedTreeIsFreedOnce) {
    const ScratchDatabase db;
    std::vector<TKivSwizzler<Person>> people;
    for (int n = 0; n < 80; ++n) {
        // The names differ only after 35 equal characters. A hash of the beginning alone would put
        // all 80 in one bucket, where the 33rd would be refused.
        people.push_back(db.addPerson(n, std::string(35, 'x') + std::to_string(n)));
    }
    db.commit();
    // Taken after the people are committed, so the difference at the end comes from the tree
    // alone.
    const int64_t bytesBefore = BytesInUse(db);
    const KivClassID indexID = PKivStringIndirectNodeIndexClass::FIndexClassID | kHashed;
    TestTree tree(db, indexID, kNameTag);
    for (Person* person : people) tree.add(person);
    tree.reload();

    for (Person* person : people) {
        const std::string name = person->name();
        const TKivLocalKey<TKivKey<PKivStringPtrType>> key(kNameTag, name.c_str());
        Node leaf;
        int32_t index = 0;
        tree.root()->getExactEntry(leaf, &key, index);
        ASSERT_TRUE(leaf) << name;
        EXPECT_EQ(ItemAt(leaf, index).second, person->getID());
    }
    // Discards the whole tree at once. Space freed twice or not at all would show in the bytes in
    // use after the commit.
    tree.head().setRoot(nullptr, indexID, &tree, 0);
    db.commit();
    EXPECT_EQ(BytesInUse(db), bytesBefore);
}

}  // namespace
