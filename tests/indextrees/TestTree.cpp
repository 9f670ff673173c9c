#include "tests/indextrees/TestTree.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kiv/indextrees/Hnode.h"
#include "kiv/indextrees/InteriorNode.h"
#include "kiv/keys/TypeKey.h"
#include "kiv/storage/FreeList.h"

namespace {

// Differs from the Long index's node only in its limit of four entries; branches above it still
// take 32 children.
class SmallLeaf
    : public TKivPersistClass<SmallLeaf, PKivLongIndirectIndexClassTraits::Node, kSmallLeafID> {
public:
    int32_t getMaxCount() const override { return 4; }
};

// Registration runs while the statics of the program are set up, so that the class ID is known by
// the time a test makes or reads such a leaf.
[[maybe_unused]] const CKivMetaClass* const gSmallLeaf = SmallLeaf::RegisterClass(
    "SmallLeaf", kKivPersistID, PKivLongIndirectIndexClassTraits::KeyManager);

TKivSwizzler<Person> StandIn(Item item) {
    TKivSwizzler<Person> person = new Person(item.first);
    person->setID(item.second);
    return person;
}

// The fruit count must equal the number of entries that this call adds to `items`, so a branch
// over leaves of 17 and 16 must answer 33. A child that does not load is skipped and then shows as
// a shortfall in that sum.
void AuditBelow(CKivCollection* node, std::vector<Item>& items) {
    const size_t before = items.size();
    for (int32_t index = 0; index < node->getCount(); ++index) {
        if (node->isLeaf()) {
            items.push_back(ItemAt(node, index));
        } else if (const Node child = ChildOf(node, index)) {
            EXPECT_EQ(child->getParentNode(), node);
            EXPECT_EQ(child->getPosition(), index);
            EXPECT_EQ(child->isPermanent(), node->isPermanent());
            EXPECT_EQ(child->getMark(),
                      static_cast<EKivInodeEntry*>(node->getEntry(index))->getMark());
            EXPECT_GT(child->getFruitCount(), 0);
            AuditBelow(child, items);
        }
    }
    EXPECT_EQ(static_cast<size_t>(node->getFruitCount()), items.size() - before);
    EXPECT_FALSE(node->isBusy());
}

// A leaf counts 1 and a branch one more than its deepest child. Every child is visited, since a
// collapsed branch can leave a leaf standing beside a branch.
int DepthBelow(const CKivCollection* node) {
    int deepest = 0;
    for (int32_t index = 0; !node->isLeaf() && index < node->getCount(); ++index) {
        if (const Node child = ChildOf(node, index)) deepest = std::max(deepest, DepthBelow(child));
    }
    return deepest + 1;
}

// Adds the space that a free list node takes itself, rounded to granules, and in a leaf also the
// lengths of the free blocks that it lists. Returning 0 keeps the walk going.
uint32_t SumFreeSpace(CKivSwizzler&, CKivPersist* object, void* sum, int32_t, int32_t) {
    auto* const node = static_cast<CKivCollection*>(object);
    int64_t& bytes = *static_cast<int64_t*>(sum);
    bytes += KivRoundToGranule(node->getFileLength(node->getDatabase()->getOutputFormat()));
    for (int32_t index = 0; node->isLeaf() && index < node->getCount(); ++index) {
        bytes += static_cast<EKivFreeListEntry*>(node->getEntry(index))->fLength;
    }
    return 0;
}

}  // namespace

// An order that does not start with the age leaves the age at 0, so a tree ordered by ID answers
// items such as {0, 7}.
Item ItemAt(const CKivCollection* leaf, int32_t index) {
    Item item{};
    if (CKivMetaClassBase::FSysOrder.getFirstTag() == kAgeTag) {
        leaf->getEntryValue(index, kAgeTag, kKivLongType, &item.first);
    }
    leaf->getEntryValue(index, kKivIdentityTag, kKivLongType, &item.second);
    return item;
}

// The leaf comes back as a bare pointer, which is good only while something else, such as the
// tree, keeps that leaf loaded.
Landing Land(const CKivCollection* root, const CKivKey& key) {
    Node leaf;
    int32_t index = -1;
    int32_t code = -1;
    int32_t answer = -1;
    root->findEntry(leaf, &key, index, &code, &answer);
    return {leaf.get(), index, code, answer};
}

Node ChildOf(const CKivCollection* node, int32_t index) {
    TKivSwizzler<CKivPersistBase> child;
    node->getObject(child, index);
    return Node(child.as<CKivCollection>());
}

int64_t BytesInUse(CKivDatabase* database) {
    int64_t unused = 0;
    Node root;
    KivServicesOf(database)->getFreeHead().getRoot(root, kKivFreeListID, database, false,
                                                   kKivNoChildOffset);
    CKivSwizzler none;
    if (root) root->doUntil(none, SumFreeSpace, &unused, true, kKivNoCallerValue);
    return database->getLength() - unused;
}

// The order of the members matters: the sort order and the class become current before the head
// and the verb are made, and are put back after both are gone.
TestTree::TestTree(CKivDatabase* database, KivClassID indexClassID, KivTag tag)
    : fOrder(CKivMetaClassBase::FSysOrder, CKivOrder{tag}),
      fObjectClass(CKivMetaClassBase::FObjClassID, Person::kClassID),
      fVerb(database, &fHead, this, Person::kClassID, CKivOrder{tag}, indexClassID) {}

Node TestTree::root(bool create) {
    Node node;
    fHead.getRoot(node, fVerb.fNodeClassID, this, create, 0);
    return node;
}

std::vector<Node> TestTree::leaves() {
    std::vector<Node> all;
    Node leaf = root();
    if (leaf) leaf->getFirstLeaf(leaf);
    for (; leaf; leaf->getNext(leaf)) all.push_back(leaf);
    return all;
}

std::vector<int32_t> TestTree::leafSizes() {
    std::vector<int32_t> sizes;
    for (const Node& leaf : leaves()) sizes.push_back(leaf->getCount());
    return sizes;
}

int TestTree::depth() {
    return DepthBelow(root());
}

void TestTree::add(CKivPersist* object) {
    CKivCollection::AddObject(fVerb, root(true), object);
}

void TestTree::add(Item item) {
    add(StandIn(item));
}

void TestTree::addRun(int32_t first, int32_t count, int32_t step) {
    for (int32_t age = first; count > 0; --count, age += step) add({age, age});
}

Node TestTree::locate(Item item, int32_t& index) {
    TKivSwizzler<CKivKey> key;
    CKivCollection::GetKeyManager(getDatabase(), fVerb.fNodeClassID)(
        &key, kKivKeyManagerObjectKey, StandIn(item).get(), nullptr, nullptr);
    Node leaf;
    root()->getExactEntry(leaf, key, index);
    if (!leaf) throw std::runtime_error("no entry for ID " + std::to_string(item.second));
    return leaf;
}

void TestTree::erase(Item item) {
    int32_t index = 0;
    const Node leaf = locate(item, index);
    leaf->deleteEntry(fVerb, index);
}

bool TestTree::contains(int32_t age) {
    const TKivLocalKey<TKivTypeKey<PKivLongType>> key(kAgeTag, age);
    Node leaf;
    int32_t index = 0;
    root()->getExactEntry(leaf, &key, index);
    return leaf && ItemAt(leaf, index).first == age;
}

TKivSwizzler<CKivIterator> TestTree::cursorOn(Item item) {
    TKivSwizzler<CKivIterator> cursor =
        new CKivIterator(&fHead, fVerb.fNodeClassID, this, nullptr, 0, nullptr, true, 0, true);
    int32_t index = 0;
    const Node leaf = locate(item, index);
    cursor->setNode(leaf, index);
    return cursor;
}

std::vector<Item> TestTree::audit() {
    std::vector<Item> items;
    const Node top = root();
    if (!top) return items;
    EXPECT_TRUE(top->isRoot());
    EXPECT_EQ(top->getParent(), this);
    // A root answers the index class ID where other nodes answer their place in the parent.
    EXPECT_EQ(top->getPosition(), fVerb.fNodeClassID);
    EXPECT_EQ(top->getMark(), fHead.getMark());
    AuditBelow(top, items);

    const auto total = static_cast<int32_t>(items.size());
    int32_t passed = 0;
    Node previous;
    for (const Node& leaf : leaves()) {
        // With leaves of 17 and 16 entries, the second leaf starts at 17 counted from the front
        // and at 33 - 1 - 17 = 15 counted from the end.
        EXPECT_EQ(leaf->getEntryPosition(0, true), passed);
        EXPECT_EQ(leaf->getEntryPosition(0, false), total - 1 - passed);
        Node before;
        leaf->getPrevious(before);
        EXPECT_EQ(before.get(), previous.get());
        passed += leaf->getCount();
        previous = leaf;
    }
    EXPECT_EQ(passed, total);
    return items;
}

bool TestTree::unload(KivDesperation desperation) {
    return PurgeTree(fHead, desperation);
}

void TestTree::reload() {
    // The commit must come first, since nodes that are not written yet stay in memory and unload
    // would answer false.
    EXPECT_TRUE(getDatabase()->commit());
    EXPECT_TRUE(unload());
}

std::vector<Item> InBucket(uint32_t bucket, size_t count) {
    std::vector<Item> items;
    for (int32_t age = 1; items.size() < count; ++age) {
        // `bucket` must be below kKivHashBuckets, or no age would ever fit and the loop would find
        // nothing to stop at.
        const uint32_t hash = TKivLocalKey<TKivTypeKey<PKivLongType>>(kAgeTag, age).getHashValue();
        if (hash % kKivHashBuckets == bucket) items.emplace_back(age, age);
    }
    return items;
}
