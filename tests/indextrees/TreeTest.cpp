/*
 * Puts index trees through filling, emptying, searching, splitting, merging, recycling, compacting
 * and damage, and compares the outcome with a plain model, a fixed table or a slower search.
 * Searches that should agree are compared by their whole landing: leaf, index, code and answer.
 * Nodes have to be committed before they can leave memory and be read again from the file, so
 * tests of purging and damage write the tree first. The expected numbers often follow from the
 * capacities: 32 entries in a Long leaf, four in a small one and 32 children in a branch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "kiv/indextrees/IDKey.h"
#include "kiv/indextrees/Inode.h"
#include "kiv/keys/ComplexKey.h"
#include "kiv/keys/TypeKey.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/storage/ContainerStream.h"
#include "tests/indextrees/TestTree.h"
#include "tests/support/ExpectFailure.h"

namespace {

using AgeKey = TKivLocalKey<TKivTypeKey<PKivLongType>>;
using Sizes = std::vector<int32_t>;

enum class Sequence { kAscending, kDescending, kRandom };

// Sorting first makes the outcome depend only on the items, the sequence and the seed, whatever
// order they came in. The sort is by age and then by ID, as the tree files them.
void Arrange(std::vector<Item>& items, Sequence sequence, unsigned seed) {
    std::sort(items.begin(), items.end());
    if (sequence == Sequence::kDescending) std::reverse(items.begin(), items.end());
    if (sequence == Sequence::kRandom) std::shuffle(items.begin(), items.end(), std::mt19937(seed));
}

/// A tree, what it should hold, and some cursors with the entries they should stand on.
class Model {
public:
    explicit Model(TestTree& tree) : fTree(tree) {}

    void add(Item item) {
        fTree.add(item);
        fItems.insert(item);
        // Places a cursor on the item just added when the size is 1, 401, 801 and so on.
        if (fItems.size() % 400 == 1) fCursors.emplace_back(fTree.cursorOn(item), item);
    }

    void erase(Item item) {
        fTree.erase(item);
        const auto next = fItems.erase(fItems.find(item));
        // A cursor on the erased entry is expected to move to the next one, or back to the last if
        // none follows. Of {1, 2, 3}, erasing 2 moves it to 3, and erasing 3 then moves it to 1.
        // Once the set is empty there is no entry to expect, and the check below asks for
        // kKivNoTree instead.
        for (auto& [cursor, expected] : fCursors) {
            if (expected != item || fItems.empty()) continue;
            expected = next != fItems.end() ? *next : *std::prev(next);
        }
    }

    void commitPurgeAndCheck() {
        ASSERT_TRUE(fTree.getDatabase()->commit());
        fTree.unload();
        // The set sorts by age and then by ID, so the equality covers the order of the walk as
        // well as its content.
        ASSERT_EQ(fTree.audit(), std::vector<Item>(fItems.begin(), fItems.end()));
        for (const auto& [cursor, expected] : fCursors) {
            if (fItems.empty()) {
                EXPECT_EQ(cursor->getState(), kKivNoTree);
            } else {
                EXPECT_EQ(ItemAt(cursor->getLeaf(), cursor->getIndex()), expected);
            }
        }
        fTree.unload();
    }

private:
    TestTree& fTree;
    std::set<Item> fItems;
    std::vector<std::pair<TKivSwizzler<CKivIterator>, Item>> fCursors;
};

class DeepTree : public testing::TestWithParam<std::tuple<Sequence, Sequence, int32_t>> {};

TEST_P(DeepTree, StaysRightWhileItIsFilledAndEmptied) {
    const auto [filling, emptying, count] = GetParam();
    const ScratchDatabase db;
    const ScopedBudget roomy(64 << 20);
    const int64_t bytesBefore = BytesInUse(db);
    TestTree tree(db, kSmallLeafID);
    Model model(tree);
    std::vector<Item> items;
    // Ages repeat every 300 IDs, so runs of equal ages stretch over several leaves of four: IDs 1,
    // 301 and 601 all have age 7.
    for (KivObjectID id = 1; id <= count; ++id) items.emplace_back(id * 7 % 300, id);

    Arrange(items, filling, 1);
    for (const Item& item : items) {
        model.add(item);
        // This is the moment when the object with that ID comes up, which depends on the
        // arrangement and need not be halfway through the filling.
        if (item.second == count / 2) model.commitPurgeAndCheck();
    }
    model.commitPurgeAndCheck();
    EXPECT_EQ(tree.depth(), 4);
    tree.unload();

    Arrange(items, emptying, 2);
    for (int32_t left = count; const Item& item : items) {
        model.erase(item);
        if (--left == count / 2 || left == count / 8 || left == 40) model.commitPurgeAndCheck();
    }
    model.commitPurgeAndCheck();
    EXPECT_EQ(tree.head().getMark(), 0u);
    EXPECT_EQ(BytesInUse(db), bytesBefore);
}

// Ascending adds pack the nodes full, so 4100 entries are just above the 4 * 32 * 32 = 4096 that
// three levels can hold. The other orders leave nodes partly empty and reach the fourth level with
// fewer.
INSTANTIATE_TEST_SUITE_P(
    Orders, DeepTree,
    testing::Values(std::tuple(Sequence::kAscending, Sequence::kDescending, 4100),
                    std::tuple(Sequence::kDescending, Sequence::kAscending, 1800),
                    std::tuple(Sequence::kRandom, Sequence::kRandom, 2800)));

TEST(TreeSearch, AnswersTheInsertionPointAndWhereTheKeyStands) {
    TestTree tree(nullptr, kLongLeafID);
    tree.addRun(10, 5 * 32, 10);  // Five full leaves: 10-320, 330-640, ...
    // Leaves count from 0, and an index of 32 is past the last entry. A key in the gap between two
    // leaves may land on either side: 325 lands at the start of leaf 1, but 645 past the end of
    // leaf 1. Code and answer are separate: for 700 the code says equal while the answer says
    // between, so one cannot stand in for the other.
    const struct {
        int32_t age, leaf, index, code, answer;
    } cases[] = {
        {5, 0, 0, kKivGreater, kKivGreater},     {10, 0, 0, kKivEqual, kKivEqual},
        {15, 0, 1, kKivBetween, kKivBetween},    {170, 0, 16, kKivEqual, kKivEqual},
        {315, 0, 31, kKivBetween, kKivBetween},  {320, 0, 31, kKivEqual, kKivEqual},
        {325, 1, 0, kKivBetween, kKivBetween},   {645, 1, 32, kKivBetween, kKivBetween},
        {700, 2, 5, kKivEqual, kKivBetween},     {965, 3, 0, kKivBetween, kKivBetween},
        {1285, 3, 32, kKivBetween, kKivBetween}, {1600, 4, 31, kKivEqual, kKivEqual},
        {1605, 4, 32, kKivLess, kKivLess},
    };
    for (const auto& c : cases) {
        const AgeKey key(kAgeTag, c.age);
        Node leaf;
        int32_t index = -1, code = -1, answer = -1;
        // A pinning gate leaves the leaf where the search ends busy. The check below shows that no
        // other leaf is, so the search must let go of any that it has passed.
        CKivPersistGate gate(kKivPinning);
        tree.root()->findEntry(leaf, &key, index, &code, &answer, &gate);
        EXPECT_EQ(std::tuple(leaf->getPosition(), index, code, answer),
                  std::tuple(c.leaf, c.index, c.code, c.answer))
            << c.age;
        for (const Node& each : tree.leaves()) EXPECT_EQ(each->isBusy(), each == leaf) << c.age;
    }

    const AgeKey absent(kAgeTag, 15);
    Node leaf;
    int32_t index = 0;
    CKivPersistGate gate(kKivPinning);
    tree.root()->getExactEntry(leaf, &absent, index, &gate);
    EXPECT_FALSE(leaf);
    EXPECT_FALSE(tree.leaves()[0]->isBusy());
}

/// Compares as a Long key does, but claims no order, so that a search puts it to every entry.
class EntryByEntryKey : public TKivTypeKey<PKivLongType> {
public:
    using TKivTypeKey::TKivTypeKey;
    KivBaseType getOrderedEntryType() const override { return kKivNullType; }
};

TEST(TreeSearch, JudgingBranchesByTheirEdgesEndsWhereProbingEveryEntryEnds) {
    // Every value three times, in an order that leaves the leaves uneven.
    constexpr int32_t kValues = 1500;
    TestTree tree(nullptr, kLongLeafID);
    // 7919 has no common factor with 1500, so the 4500 IDs give each value exactly three times. ID
    // 1 gives 7919 % 1500 = 419, and so do 1501 and 3001.
    for (KivObjectID id = 1; id <= 3 * kValues; ++id) tree.add({id * 7919 % kValues, id});
    ASSERT_GE(tree.depth(), 3);

    const auto differences = [&tree] {
        std::vector<std::pair<int32_t, int32_t>> differing;
        // The stored values are 0 to 1499, so -1 and 1500 ask beyond both ends.
        for (int32_t age = -1; age <= kValues; ++age) {
            for (int32_t mask = 0; mask <= kKivAnyRelation; ++mask) {
                const TKivLocalKey<TKivTypeKey<PKivLongType>> byEdges(kAgeTag, age, mask);
                const TKivLocalKey<EntryByEntryKey> byEntries(kAgeTag, age, mask);
                if (Land(tree.root(), byEdges) != Land(tree.root(), byEntries)) {
                    differing.emplace_back(age, mask);
                }
            }
        }
        return differing;
    };
    const std::vector<std::pair<int32_t, int32_t>> none;
    EXPECT_EQ(differences(), none) << "full";

    // Gaps between values, runs cut short, and merged leaves.
    for (KivObjectID id = 1; id <= 3 * kValues; ++id) {
        if (id % 89 < 50 || id % 7 == 0) tree.erase({id * 7919 % kValues, id});
    }
    EXPECT_EQ(differences(), none) << "thinned";

    // New first entries for many leaves and branches, which searches have already compared.
    for (KivObjectID id = 1; id <= 3 * kValues; ++id) {
        // These IDs all went in the thinning above, where the limit was 50, so no entry is added
        // twice.
        if (id % 89 < 25) tree.add({id * 7919 % kValues, id});
    }
    EXPECT_EQ(differences(), none) << "refilled";
}

/// Compares as the key under which an index files an object does, but is not known to match one
/// entry at most, so that a search puts it to every child that it probes.
class ProbingAndKey : public CKivAndKey {};

/// An object's value and ID, as the index files it.
TKivSwizzler<CKivKey> OwnKey(CKivAndKeyBase* both, int32_t age, KivObjectID id) {
    const TKivSwizzler<CKivKey> key = both;
    const TKivSwizzler<TKivTypeKey<PKivLongType>> value =
        new TKivTypeKey<PKivLongType>(kAgeTag, age);
    value->markAsIndexKey(id);
    // The value goes in before the ID because the index sorts by the value first. With two ordered
    // terms, both take part in the order.
    both->addTerm(value);
    both->addTerm(CKivIDKey::NewExact(id));
    both->setOrderedTermCount(2);
    return key;
}

TEST(TreeSearch, AnObjectsOwnKeyEndsWhereProbingEveryChildEnds) {
    constexpr int32_t kValues = 1500;
    constexpr KivObjectID kCount = 3 * kValues;
    TestTree tree(nullptr, kLongLeafID);
    for (KivObjectID id = 1; id <= kCount; ++id) tree.add({id * 7919 % kValues, id});
    ASSERT_GE(tree.depth(), 3);

    // Each object's own key, and keys that fall between entries: a value one higher, an ID past
    // all.
    const auto differences = [&tree] {
        std::vector<Item> differing;
        for (KivObjectID id = 1; id <= kCount + 1; ++id) {
            // ID 1 is filed under 419, so 419 leads to its entry, while 420 with ID 1 matches
            // none. The last ID, 4501, is not in the tree at all.
            for (const int32_t age : {id * 7919 % kValues, id * 7919 % kValues + 1}) {
                const TKivSwizzler<CKivKey> bisecting = OwnKey(new CKivAndKey, age, id);
                const TKivSwizzler<CKivKey> probing = OwnKey(new ProbingAndKey, age, id);
                if (Land(tree.root(), *bisecting) != Land(tree.root(), *probing)) {
                    differing.emplace_back(age, id);
                }
            }
        }
        return differing;
    };
    const std::vector<Item> none;
    EXPECT_EQ(differences(), none) << "full";

    for (KivObjectID id = 1; id <= kCount; ++id) {
        if (id % 89 < 50 || id % 7 == 0) tree.erase({id * 7919 % kValues, id});
    }
    EXPECT_EQ(differences(), none) << "thinned";

    for (KivObjectID id = 1; id <= kCount; ++id) {
        if (id % 89 < 25) tree.add({id * 7919 % kValues, id});
    }
    EXPECT_EQ(differences(), none) << "refilled";
}

uint32_t CollectID(CKivSwizzler&, const CKivCollection* leaf, int32_t index, int32_t, void* ids) {
    static_cast<Sizes*>(ids)->push_back(ItemAt(leaf, index).second);
    return 0;
}

TEST(TreeSearch, WalksOfferARunOfEqualEntriesOrTheRestOfTheTree) {
    TestTree tree(nullptr, kSmallLeafID);
    // Leaves of four hold the IDs 1 to 4, 5 to 8 and 9 to 12. Age 2 runs from ID 3 to ID 10 and so
    // touches all three leaves.
    for (KivObjectID id = 1; id <= 12; ++id) tree.add({id < 3 ? 1 : id < 11 ? 2 : 3, id});
    CKivSwizzler out;

    Sizes offered;
    AgeKey key(kAgeTag, 2);
    // Index 1 of the second leaf is ID 6. The walk starts there, goes back to the first equal
    // entry and then forward from 7 to the last one, leaving out the ages 1 and 3.
    EXPECT_EQ(tree.leaves()[1]->findObject(out, 1, &key, CollectID, &offered, 0), 0u);
    EXPECT_EQ(offered, (Sizes{6, 5, 4, 3, 7, 8, 9, 10}));

    const TKivSwizzler<Person> start = new Person(2);
    // A walk that starts at an object goes on to the end of the tree, here past age 2. An object
    // that is not filed, such as ID 99, gives no walk at all rather than one from the nearest
    // entry.
    for (const auto& [id, rest] : {std::pair(8, Sizes{8, 9, 10, 11, 12}), std::pair(99, Sizes{})}) {
        start->setID(id);
        Sizes visited;
        CKivCollection::DoUntil(out, tree.root(), start, CollectID, &visited);
        EXPECT_EQ(visited, rest);
    }
}

TEST(TreeShape, AFullLeafSplitsInHalvesUnlessTheEntryGoesAtItsEnd) {
    // 55 belongs at index 5, in the lower half, which so gets 17 entries. 165 belongs at index 16,
    // behind the lower half. 330 goes to the end and gets a new leaf, which keeps the leaves full
    // when keys arrive in ascending order.
    for (const auto& [age, sizes] : {std::pair(55, Sizes{17, 16}), std::pair(165, Sizes{16, 17}),
                                     std::pair(330, Sizes{32, 1})}) {
        TestTree tree(nullptr, kLongLeafID);
        tree.addRun(10, 32, 10);
        tree.add({age, age});
        EXPECT_EQ(tree.leafSizes(), sizes) << age;
    }
}

TEST(TreeShape, AnUnderfullLeafAbsorbsASiblingThatFits) {
    constexpr int kParent = 3;
    const struct {
        const char* name;
        int32_t left, right;
        int pinned;
        Sizes after;
    } cases[] = {
        {"left first", 17, 17, -1, {32, 17}},
        {"right if the left is too full", 18, 17, -1, {18, 32}},
        {"neither", 18, 18, -1, {18, 15, 18}},
        {"not a busy one", 17, 17, 0, {17, 32}},
        {"none below a busy parent", 17, 17, kParent, {17, 15, 17}},
    };
    for (const auto& c : cases) {
        TestTree tree(nullptr, kLongLeafID);
        tree.addRun(1, 96);
        // The 96 ages make three full leaves, which are cut to `left`, 16 and `right`; none drops
        // below 16, so none merges yet. Erasing 40 then leaves 15 in the middle, which fit beside
        // 17 but not beside 18, as 33 is over the limit.
        for (int32_t age = 1 + c.left; age <= 32; ++age) tree.erase({age, age});
        for (int32_t age = 65 + c.right; age <= 96; ++age) tree.erase({age, age});
        for (int32_t age = 49; age <= 64; ++age) tree.erase({age, age});
        {
            // The leaves come first and the root last, at index kParent, so `pinned` can name a
            // leaf or the parent. The pin must be gone before the audit, which expects no node to
            // be busy.
            std::vector<Node> nodes = tree.leaves();
            nodes.push_back(tree.root());
            const CKivPin pin(c.pinned >= 0 ? nodes[c.pinned].get() : nullptr);
            tree.erase({40, 40});
        }
        EXPECT_EQ(tree.leafSizes(), c.after) << c.name;
        const std::vector<Item> items = tree.audit();
        EXPECT_TRUE(std::is_sorted(items.begin(), items.end())) << c.name;
    }
}

TEST(TreeShape, AnInsertionThatTheBudgetRefusesLeavesTheTreeWhole) {
    const ScratchDatabase db;
    TestTree tree(db, kLongLeafID);
    int32_t added = 0;
    {
        const ScopedBudget tight(32 << 10);
        const TKivSwizzler<Person> person = new Person;
        EXPECT_KIV_FAILURE(
            for (; added < 100000; ++added) {
                // One object serves for all entries, as this index does not need the objects to
                // exist. Falling ages put each entry at the very front, so the first leaf has to
                // split again and again.
                person->setID(added + 1);
                person->setAge(-added);
                tree.add(person);
            },
            kKivOutOfMemoryMessage);
    }
    tree.reload();
    // The counter goes up only after an add has returned, so the add that failed must have left no
    // entry behind.
    EXPECT_EQ(tree.audit().size(), static_cast<size_t>(added));
}

TEST(TreeHead, ATreeMadeInMemoryIsKeptUntilItIsAddedAndAgainOnceRemoved) {
    const ScratchDatabase db;
    const int64_t bytesBefore = BytesInUse(db);
    TestTree tree(nullptr, kSmallLeafID);
    // The light head has to learn the index class ID from the tree.
    for (int32_t age = 1; age <= 200; ++age) {
        const TKivSwizzler<Person> person = new Person(age);
        Node last;
        tree.root(true)->getLastLeaf(last);
        tree.head().insertEntry(&tree, person, last, last->getCount());
    }
    const std::vector<Item> items = tree.audit();
    EXPECT_FALSE(tree.unload());

    tree.verb().fDatabase = db;
    tree.head().add(db);
    tree.reload();
    EXPECT_EQ(tree.audit(), items);

    tree.unload();
    // Removal takes the tree out of the file but does not end it: the space is freed, and the
    // nodes, now the only copy, have to stay in memory.
    tree.head().remove(db, kSmallLeafID, &tree, 0);
    db.commit();
    EXPECT_EQ(BytesInUse(db), bytesBefore);
    EXPECT_FALSE(tree.unload());
    EXPECT_EQ(tree.audit(), items);
}

TEST(TreeHead, CursorsEndWhenTheirTreeIsDiscardedForgottenOrReverted) {
    const ScratchDatabase db;
    const int64_t bytesBefore = BytesInUse(db);
    TestTree tree(db, kSmallLeafID);
    tree.addRun(1, 200);
    tree.reload();
    // The endings run one after another on the same tree. The first two leave the tree in the file
    // as it was, so the next audit finds 200 entries again; discarding ends the tree and so comes
    // last.
    const std::pair<const char*, std::function<void()>> endings[] = {
        {"forgotten", [&] { tree.head().forgetRoot(); }},
        {"reverted",
         [&] {
             tree.add({500, 500});
             db->revert();
             tree.head().forgetRoot();
         }},
        {"discarded", [&] { tree.head().setRoot(nullptr, kSmallLeafID, &tree, 0); }},
    };
    for (const auto& [name, end] : endings) {
        EXPECT_EQ(tree.audit().size(), 200u) << name;
        tree.unload();
        const TKivSwizzler<CKivIterator> cursor = tree.cursorOn({4, 4});
        end();
        EXPECT_EQ(cursor->getLeaf(), nullptr) << name;
        EXPECT_EQ(cursor->nextEntry(), nullptr) << name;
    }
    db.commit();
    EXPECT_EQ(BytesInUse(db), bytesBefore);
}

TEST(TreeHead, ACompactingCommitPassesNewMarksUpToTheHead) {
    const ScratchDatabase db;
    const KivMark hole = db->getSpace(1 << 16);
    TestTree tree(db, kSmallLeafID);
    tree.addRun(1, 200);
    const std::vector<Item> items = tree.audit();
    // The nodes must be written behind the hole before it is freed, or they might be placed in it
    // without any compacting.
    tree.reload();
    db->freeSpace(hole, 1 << 16);
    db.commit();

    EXPECT_TRUE(tree.head().commit(db->getStream(), kSmallLeafID, &tree, 0, true, true, true));
    tree.reload();
    EXPECT_LT(tree.head().getMark(), hole + (1 << 16));
    for (const Node& leaf : tree.leaves()) EXPECT_LT(leaf->getMark(), hole + (1 << 16));
    EXPECT_EQ(tree.audit(), items);
}

TEST(TreeHead, TheFreeSpaceTreeSurvivesCompactingItself) {
    for (const int32_t holeSize : {144, 264, 600}) {
        const ScratchDatabase db;
        std::vector<KivMark> holes;
        for (int count = 0; count < 100; ++count) {
            holes.push_back(db->getSpace(holeSize));
            // The 8 bytes between the holes keep them from merging into one, so the free list has
            // to hold many blocks. Compacting then moves nodes of the very tree that tells where
            // there is room.
            db->getSpace(8);
        }
        const int64_t bytesLeft = BytesInUse(db) - 100 * holeSize;
        for (const KivMark hole : holes) db->freeSpace(hole, holeSize);
        db.commit(kKivCommitAll);
        db.reopen();
        EXPECT_EQ(BytesInUse(db), bytesLeft) << holeSize;
    }
}

TEST(TreePurge, LeavesGoBeforeBranchesAndAPassResumesWhereTheLastStopped) {
    const ScratchDatabase db;
    TestTree tree(db, kSmallLeafID);
    tree.addRun(1, 16);
    const auto loaded = [&] {
        std::string which;
        const auto& branch = *static_cast<CKivInode*>(tree.head().getLoadedRoot());
        for (int32_t i = 0; i < 4; ++i) which += branch.entryAt(i).getLoadedNode() ? 'x' : '.';
        return which;
    };
    EXPECT_FALSE(tree.unload());
    EXPECT_EQ(loaded(), "xxxx") << "not written yet";
    db.commit();
    EXPECT_FALSE(tree.unload(kKivPolite));
    EXPECT_EQ(loaded(), "xxxx");

    const auto dropLeaves = [&](int count) {
        const TKivFocus<KivDesperation> level(CKivRecyclable::FRecycleDesperation, kKivInsistent);
        // The goal lies `count` leaves below what the cache uses now, so the pass can stop once it
        // has dropped that many.
        const TKivFocus<int64_t> goal(
            CKivRecyclable::FRecycleGoal,
            CKivRecyclable::FCacheUsed -
                count * int64_t{sizeof(PKivLongIndirectIndexClassTraits::Node)});
        int32_t budget = 1;
        tree.head().purge(&budget);
    };
    dropLeaves(3);
    EXPECT_EQ(loaded(), "...x");
    tree.audit();
    // The first pass stopped at the third leaf, and the audit read everything back. The second
    // pass starts there, so the third and fourth leaves go rather than the first two.
    dropLeaves(2);
    EXPECT_EQ(loaded(), "xx..");

    EXPECT_FALSE(tree.unload(kKivInsistent));
    EXPECT_EQ(loaded(), "....");
    EXPECT_TRUE(tree.unload(kKivDesperate));
}

// A pass keeps the changed leaves and skips them afterwards, together with branches that hold
// nothing else. Once the changes are written or undone, every node can go again.
TEST(TreePurge, ChangedLeavesGoOnceTheyAreWrittenOrUndone) {
    constexpr int32_t kLeafEntries = 32;
    for (const int32_t leaves : {4, 40}) {
        for (const bool write : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << leaves << " leaves, " << (write ? "written" : "undone"));
            const ScratchDatabase db;
            TestTree tree(db, kLongLeafID);
            tree.addRun(1, leaves * kLeafEntries);
            tree.reload();
            // The first and third leaf change; with 40 leaves both lie under the first branch.
            tree.erase({1, 1});
            tree.erase({2 * kLeafEntries + 6, 2 * kLeafEntries + 6});
            for (int pass = 0; pass < 3; ++pass) {
                EXPECT_FALSE(tree.unload());
                const auto& root = *static_cast<CKivInode*>(tree.head().getLoadedRoot());
                std::string loaded;
                for (int32_t i = 0; i < root.getCount(); ++i) {
                    loaded += root.entryAt(i).getLoadedNode() ? 'x' : '.';
                }
                // With 4 leaves the root's entries are the leaves themselves, and the first and
                // third stay. With 40 they are two branches, of which only the first has changes
                // below it.
                EXPECT_EQ(loaded, leaves == 4 ? "x.x." : "x.") << "pass " << pass;
            }
            if (write) {
                db.commit();
            } else {
                db->revert();
            }
            EXPECT_TRUE(tree.unload());
            EXPECT_EQ(tree.audit().size(),
                      static_cast<size_t>(leaves * kLeafEntries - (write ? 2 : 0)));
        }
    }
}

// A pass below the desperate level skips the branches whose leaves have all gone, until a leaf is
// read below one of them again.
TEST(TreePurge, BranchesWithoutLeavesAreSkippedUntilALeafIsReadBelowThem) {
    constexpr int32_t kLeafEntries = 32;
    const ScratchDatabase db;
    TestTree tree(db, kLongLeafID);
    // A root over two branches, of 32 leaves and of 8.
    tree.addRun(1, 40 * kLeafEntries);
    tree.reload();
    const auto loadedLeaves = [&] { return LoadedLeaves(*tree.head().getLoadedRoot()); };

    // Age 5 lies below the first branch and 39 * 32 = 1248 below the second, which starts at 1025,
    // so both have a leaf to lose. In the loop, 0 reads nothing before the pass, while 100 and
    // 1255 each bring back a leaf below one of the branches.
    EXPECT_TRUE(tree.contains(5));
    EXPECT_TRUE(tree.contains(39 * kLeafEntries));
    EXPECT_GT(loadedLeaves(), 0);
    for (const int32_t age : {0, 100, 39 * kLeafEntries + 7}) {
        if (age != 0) {
            EXPECT_TRUE(tree.contains(age));
        }
        EXPECT_FALSE(tree.unload(kKivInsistent)) << age;
        EXPECT_EQ(loadedLeaves(), 0) << age;
    }
    EXPECT_TRUE(tree.unload(kKivDesperate));
}

// What a search knew of the leaves outlives them, even for leaves that changed since it looked:
// once the branches are all that is loaded, a search reads only the leaf that it ends in.
TEST(TreePurge, ASearchAfterTheLeavesHaveGoneReadsOnlyTheLeafThatItEndsIn) {
    constexpr int32_t kLeafEntries = 32;
    constexpr int32_t kCount = 40 * kLeafEntries;
    const ScratchDatabase db;
    TestTree tree(db, kLongLeafID);
    tree.addRun(1, kCount);
    db.commit();
    // Takes out 3, 10, 17 and so on, among them 129, the first entry of the fifth leaf, so that
    // edges change as well. A leaf loses five entries at the most and stays above half full, so
    // none merges.
    for (int32_t age = 3; age <= kCount; age += 7) tree.erase({age, age});
    db.commit();
    ASSERT_GE(tree.depth(), 3);

    for (int32_t age = 1; age <= kCount; age += 13) {
        if (age % 7 == 3) continue;
        const AgeKey byValue(kAgeTag, age);
        const TKivSwizzler<CKivKey> own = OwnKey(new CKivAndKey, age, age);
        for (const CKivKey* key : std::initializer_list<const CKivKey*>{&byValue, own.get()}) {
            EXPECT_FALSE(tree.unload(kKivInsistent));
            ASSERT_EQ(LoadedLeaves(*tree.root()), 0);
            const Landing landing = Land(tree.root(), *key);
            EXPECT_EQ(ItemAt(std::get<0>(landing), std::get<1>(landing)), Item(age, age));
            // A value that starts a leaf might also end the leaf before, which is read to see.
            const bool startsALeaf = key == &byValue && std::get<1>(landing) == 0;
            EXPECT_LE(LoadedLeaves(*tree.root()), startsALeaf ? 2 : 1) << age;
        }
    }
}

TEST(TreeDamage, ANodeThatCannotBeRightIsRefused) {
    const ScratchDatabase db;
    TestTree tree(db, kLongLeafID);
    tree.addRun(1, 70);
    const KivMark branch = tree.head().getMark();
    const KivMark leaf = tree.leaves()[1]->getMark();
    const KivMark firstLeaf = tree.leaves()[0]->getMark();
    tree.reload();

    // Flags (2), version (4), entry count (2); in a branch the fruit count (4) and the marks
    // follow.
    const struct {
        // The 70 entries make leaves of 32, 32 and 6. In the branch, offset 12 has the mark of the
        // first child and offset 16 that of the second, which several cases overwrite.
        const char* name;
        KivMark at;
        uint32_t value;
        int width;
    } cases[] = {
        {"too many entries", leaf + 6, 33, 2},
        {"negative count", leaf + 6, 0xFFFF, 2},
        {"empty child", leaf + 6, 0, 2},
        {"empty branch", branch + 6, 0, 2},
        {"negative fruit count", branch + 8, 0xFFFFFFFF, 4},
        {"child that says it is a root", leaf, 0xC820, 2},
        {"root that says it is not", branch, 0x0820, 2},
        {"child at mark 0", branch + 16, 0, 4},
        {"child inside the header", branch + 16, 64, 4},
        {"child past the end", branch + 16, db->getLength(), 4},
        {"child that is its own parent", branch + 16, branch, 4},
        {"child named twice", branch + 16, firstLeaf, 4},
        {"fruit count below a child's", branch + 8, 7, 4},
        {"fruit count above the children's", branch + 8, 71, 4},
    };
    for (const auto& c : cases) {
        char bytes[4];
        for (int i = 0; i < c.width; ++i) bytes[i] = static_cast<char>(c.value >> (8 * i));
        // Swaps `bytes` with what the file has at that place, so a second call undoes the first.
        // The root is forgotten and the database closed beforehand so that no copy in memory hides
        // the damage, and the flush gets the bytes out before the database opens again.
        const auto exchangeWithFile = [&] {
            tree.head().forgetRoot();
            db->close();
            std::fstream file(db.path(), std::ios::in | std::ios::out | std::ios::binary);
            char old[4];
            file.seekg(c.at).read(old, c.width);
            file.seekp(c.at).write(bytes, c.width).flush();
            std::copy_n(old, c.width, bytes);
            db.open();
        };
        exchangeWithFile();
        // A walk through every node reads every child of every branch.
        const auto walkAll = [&] {
            tree.leaves();
            CKivSwizzler none;
            tree.root()->doUntil(none, nullptr, nullptr, true, kKivNoCallerValue);
        };
        EXPECT_KIV_FAILURE(walkAll(), kKivOSErrorMessage) << c.name;
        exchangeWithFile();
    }
    EXPECT_EQ(tree.audit().size(), 70u);

    // The mark is that of an intact leaf, so the class ID alone must make these reads fail.
    for (const KivClassID notALeaf :
         {kKivInodeClassID, KivClassID{0x7F0001}, AgeKey::kKeyClassID}) {
        Node root;
        EXPECT_KIV_FAILURE(
            CKivCollection::ReadCollection(root, db->getStream(), notALeaf, leaf, &tree, notALeaf),
            kKivOSErrorMessage);
    }
}

}  // namespace
