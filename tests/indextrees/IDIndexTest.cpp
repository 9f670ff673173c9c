/*
 * Checks how trees that file objects by ID own, load, drop and find those objects, and how their
 * nodes and single entries are read and written. The usual course is to build a TestTree, in
 * memory or over a ScratchDatabase, add objects, reload so that what follows comes from the file,
 * and then ask entries for their object, parent or mark. Fetching through PersonAt also loads the
 * object into its entry, which the recycling test relies on. A database is declared before the
 * tree that uses it and so outlives it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <tuple>

#include "kiv/indextrees/IDIndex.h"
#include "kiv/indextrees/IDKey.h"
#include "kiv/indextrees/Inode.h"
#include "kiv/navigation/SetMember.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/storage/ContainerStream.h"
#include "kiv/storage/IOState.h"
#include "tests/indextrees/TestTree.h"
#include "tests/support/ExpectFailure.h"

namespace {

// The age is ten times the ID, so a test can tell from an object that was read back under which ID
// it was filed: ID 3 gives age 30.
TKivSwizzler<Person> NewPerson(KivObjectID id) {
    TKivSwizzler<Person> person = new Person(id * 10);
    person->setID(id);
    return person;
}

// The result is null if the entry finds no object. Some tests call this for its side effect alone,
// since the fetch leaves the object loaded in its entry.
TKivSwizzler<Person> PersonAt(const CKivCollection* leaf, int32_t index) {
    TKivSwizzler<CKivPersistBase> object;
    leaf->getObject(object, index);
    return object.as<Person>();
}

TEST(IDIndex, OwnsItsObjectsFromMemoryToTheFileAndBack) {
    const ScratchDatabase db;
    const int64_t bytesBefore = BytesInUse(db);
    TestTree tree(nullptr, kKivIDIndexClassID, kKivIdentityTag);
    for (KivObjectID id = 40; id >= 1; --id) tree.add(NewPerson(id));
    int32_t budget = INT32_MAX;
    EXPECT_FALSE(tree.leaves()[0].as<CKivIDIndex>()->entryAt(0).purge(&budget)) << "the only copy";

    // TestTree answers getDatabase and isPermanent from the verb, so the verb must know the
    // database before the head is added to it and before reload commits through it.
    tree.verb().fDatabase = db;
    tree.head().add(db);
    tree.reload();
    EXPECT_EQ(tree.audit().size(), 40u);
    // IDs start at 1 here, so index 2 holds ID 3, whose age is 30.
    const TKivSwizzler<Person> removed = PersonAt(tree.leaves()[0], 2);
    EXPECT_EQ(removed->age(), 30);
    EXPECT_EQ(removed->getParent(), tree.leaves()[0].get());

    tree.leaves()[0]->removeObject(tree.verb(), 2, removed);
    EXPECT_EQ(removed->getParent(), nullptr);
    EXPECT_FALSE(removed->isPermanent());

    // An object that is still referenced while its tree is discarded must be cut off from the
    // database, and its space must be freed along with that of the nodes.
    const TKivSwizzler<Person> discarded = PersonAt(tree.leaves()[1], 0);
    tree.head().setRoot(nullptr, kKivIDIndexClassID, &tree, 0);
    db.commit();
    EXPECT_EQ(discarded->getDatabase(), nullptr);
    EXPECT_EQ(BytesInUse(db), bytesBefore);
}

/// The objects that the leaves of `tree` hold in memory.
int32_t LoadedObjects(TestTree& tree) {
    int32_t count = 0;
    for (const Node& leaf : tree.leaves()) {
        const auto& ids = *leaf.as<CKivIDIndex>();
        for (int32_t index = 0; index < ids.getCount(); ++index) {
            // Asks without reading the object in; PersonAt would load the very objects that are
            // being counted.
            if (ids.entryAt(index).getLoadedObject() != nullptr) ++count;
        }
    }
    return count;
}

TEST(IDIndex, PoliteRecyclingDropsWhatALeafGainsAfterItWasFoundEmpty) {
    // Even IDs leave room for odd ones, and the ascending adds leave the first leaf full.
    constexpr KivObjectID kLastID = 80;
    const struct {
        const char* name;
        void (*give)(TestTree& tree);
    } cases[] = {
        {"read", [](TestTree& tree) { PersonAt(tree.leaves()[1], 3); }},
        {"added", [](TestTree& tree) { tree.add(NewPerson(kLastID + 1)); }},
        // The upper half of the full leaf moves into a new one, with the object read there.
        {"moved by a split",
         [](TestTree& tree) {
             // Index 30 of the 32 entries holds ID 62 and so lies in the upper half. ID 3 sorts
             // between 2 and 4 and finds the leaf full.
             PersonAt(tree.leaves()[0], 30);
             tree.add(NewPerson(3));
         }},
    };
    for (const auto& c : cases) {
        const ScratchDatabase db;
        TestTree tree(db, kKivIDIndexClassID, kKivIdentityTag);
        for (KivObjectID id = 2; id <= kLastID; id += 2) tree.add(NewPerson(id));
        tree.reload();
        PersonAt(tree.leaves()[0], 0);
        tree.unload(kKivPolite);
        ASSERT_EQ(LoadedObjects(tree), 0) << c.name;

        c.give(tree);
        // Changes have to be written first, since what exists only in memory cannot be given up.
        db.commit();
        EXPECT_GT(LoadedObjects(tree), 0) << c.name;
        tree.unload(kKivPolite);
        EXPECT_EQ(LoadedObjects(tree), 0) << c.name;
    }
}

// An object with a set inside, so that discarding a tree of clubs has more to free than the clubs'
// own records. CreateMetadata joins the set to the record before it hands the chain on to the base
// class.
class Club : public TKivPersistClass<Club, CKivPersist, 521> {
public:
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        record = CKivRecordMember::Join(
            record, std::make_unique<CKivSetMember>(KivOffsetOf(&Club::fPeople),
                                                    KivFourCharCode("ppl "), "People"));
        return CKivPersist::CreateMetadata(record, classID);
    }

    void join(Person* person) { fPeople.addToSet(person); }

private:
    EKivSet fPeople{this, Person::kClassID};
};

// The bytes are first measured with the forty people already written, so the comparison covers the
// tree, the clubs and their sets. A set left behind would make the sum too high. The people must
// survive, as the sets only refer to them.
TEST(IDIndex, DiscardingItFreesTheSetsOfItsObjectsOnce) {
    Club::RegisterClass("Club");
    const ScratchDatabase db;
    for (int32_t age = 0; age < 40; ++age) db.addPerson(age);
    db.commit();
    const int64_t bytesBefore = BytesInUse(db);
    TestTree tree(db, kKivIDIndexClassID, kKivIdentityTag);
    // TestTree made Person the current class. The objects filed here are clubs, so both the global
    // and the verb have to change before the first add.
    CKivMetaClassBase::FObjClassID = tree.verb().fObjClassID = Club::kClassID;
    for (const KivObjectID size : {0, 3, 40}) {
        const TKivSwizzler<Club> club = new Club;
        club->setID(db->getUniqueID());
        tree.add(club);
        for (KivObjectID id = 1; id <= size; ++id) club->join(db.find(id));
    }
    tree.reload();

    tree.head().setRoot(nullptr, kKivIDIndexClassID, &tree, 0);
    db.commitAndReopen();
    EXPECT_EQ(BytesInUse(db), bytesBefore);
    EXPECT_EQ(db->getObjectCount(Person::kClassID), 40);
}

TEST(IDIndex, AnObjectLosesItsParentWithItsEntry) {
    TestTree tree(nullptr, kKivIDIndexClassID, kKivIdentityTag);
    const TKivSwizzler<Person> person = NewPerson(1);
    tree.add(person);
    tree.erase({0, 1});
    EXPECT_FALSE(tree.root());
    EXPECT_EQ(person->getParent(), nullptr);
}

TEST(IDIndex, ACommitOfEverythingLeavesLaterChangesRecorded) {
    const ScratchDatabase db;
    const TKivSwizzler<Person> person = db.addPerson(1);
    db.commit(kKivCommitAll);
    EXPECT_FALSE(person->isDirty());
    // If the full commit left the object in a state where changes are no longer noted, this one
    // would not reach the file, and the reopened database would still answer the old score.
    person->setScore(2.5);
    db.commitAndReopen();
    EXPECT_EQ(db.find(person->getID())->score(), 2.5);
}

TEST(IDIndex, OnlyLinksAnObjectOfAnotherDatabase) {
    const ScratchDatabase home;
    const ScratchDatabase db;
    TKivSwizzler<Person> person = home.addPerson(30);
    const KivObjectID id = person->getID();
    home.commit();
    TestTree tree(db, kKivIDIndexClassID, kKivIdentityTag);
    tree.add(person);
    EXPECT_EQ(person->getDatabase(), home.get());
    // The mark is 0 because the object's place is in the other file. The entry is left with the
    // ID, which is looked up in the target database.
    EXPECT_EQ(tree.root().as<CKivIDIndex>()->entryAt(0).getMark(), 0u);
    tree.reload();
    EXPECT_FALSE(PersonAt(tree.root(), 0)) << "no target database";

    // From here to the end of the test, the tree's objects are looked up in `home`.
    const TKivFocus<CKivDatabase*> target(CKivDatabaseBase::FTarget, home);
    EXPECT_EQ(PersonAt(tree.root(), 0).get(), person.get());
    home.reopen();
    person = PersonAt(tree.root(), 0);
    EXPECT_EQ(person->getDatabase(), home.get()) << "not the copy from before the close";

    tree.head().setRoot(nullptr, kKivIDIndexClassID, &tree, 0);
    EXPECT_TRUE(person->isPermanent());
    EXPECT_EQ(person->getDatabase(), home.get());

    tree.add(person);
    tree.reload();
    // A target that lacks the object is a failure, unlike the missing target above, which gives
    // null.
    home->removeObject(home.find(id));
    EXPECT_KIV_FAILURE(PersonAt(tree.root(), 0), kKivOSErrorMessage);
}

TEST(IDIndex, ListsFindTheirObjectsByID) {
    for (const KivClassID leafClassID : {kKivIDListClassID, kKivIDSwizzledIndexClassID}) {
        const ScratchDatabase db;
        TestTree tree(db, leafClassID, kKivIdentityTag);
        for (int32_t age = 0; age < 40; ++age) tree.add(db.addPerson(age));
        tree.reload();
        // Ascending adds fill the first leaf with the ages 0 to 31, so index 3 of the second leaf
        // has age 35.
        const Node leaf = tree.leaves()[1];
        EXPECT_EQ(leaf->getClassID(), leafClassID);
        int32_t age = 0;
        EXPECT_TRUE(leaf->getEntryValue(3, kAgeTag, kKivLongType, &age));
        EXPECT_EQ(age, 35);

        db->removeObject(PersonAt(leaf, 3));
        EXPECT_FALSE(PersonAt(leaf, 3));
        EXPECT_FALSE(leaf->getEntryValue(3, kAgeTag, kKivLongType, &age));
    }
}

TEST(IDIndex, ARingEntryKeepsAnObjectThatIsInUse) {
    const TKivSwizzler<Person> person = NewPerson(1);
    EKivEntryRingSwizzled entry;
    entry.fill(person);
    {
        // Besides `person` and the entry this is a third reference, which stands for a user
        // elsewhere. Once it is gone the entry may let go, and `person` alone is left.
        const CKivHold third(person);
        EXPECT_FALSE(entry.purge(nullptr));
    }
    EXPECT_TRUE(entry.purge(nullptr));
    EXPECT_EQ(person->getRefCnt(), 1);
}

/// Reads a node from bytes that are laid down in the file as `format` has them.
template <class NodeClass>
TKivSwizzler<NodeClass> ReadFrom(const std::vector<uint8_t>& bytes, const CKivFormat& format) {
    const ScratchDatabase db;
    CKivContainerStream* const stream = db->getStream();
    const TKivSwizzler<NodeClass> node = new NodeClass;
    node->setMark(db->getSpace(512));
    {
        const CKivIOFocus focus(stream, node->getMark(), kKivIOWrite);
        stream->writeChunk(bytes.data(), static_cast<int32_t>(bytes.size()), kKivNullTag);
    }
    // Only the reading goes by this format; the bytes above went in raw, so one sequence can be
    // read in several ways. The format is copied, so a caller may change its own afterwards.
    stream->setInputFormat(std::make_shared<CKivFormat>(format));
    stream->readObject(node, kKivObjectRecordTag);
    return node;
}

TEST(NodeRecord, OlderFormatsPutTheMarkFirstAndMayLackTheFruitCount) {
    const CKivFormat current(0, kKivFormat600, false);
    CKivFormat old(0, kKivFormat500, false);

    const std::vector<uint8_t> leaf = {0x20, 0xC8, 1, 0, 7, 0, 0, 0, 0, 2, 0, 0};
    const auto idAndMark = [&](const CKivFormat& format) {
        const auto node = ReadFrom<CKivIDIndex>(leaf, format);
        return std::pair(node->getEntryID(0), node->entryAt(0).getMark());
    };
    // The same two numbers follow the entry count in both cases. Read as current they are ID 7 and
    // mark 512; read as old they swap roles.
    EXPECT_EQ(idAndMark(current), std::pair(7, 512u));
    EXPECT_EQ(idAndMark(old), std::pair(512, 7u));
    EXPECT_KIV_FAILURE(ReadFrom<CKivIDIndex>({0x20, 0xC8, 33, 0}, current), kKivOSErrorMessage);

    const std::vector<uint8_t> branch = {0x20, 0x48, 1, 0, 9, 0, 0, 0, 0, 2, 0, 0};
    const auto fruitAndMark = [&](const CKivFormat& format) {
        const auto node = ReadFrom<CKivInode>(branch, format);
        return std::pair(node->getFruitCount(), node->entryAt(0).getMark());
    };
    EXPECT_EQ(fruitAndMark(current), std::pair(9, 512u));
    // Without a fruit count the 9 is already the first mark. The flag set next brings the fruit
    // count back, and the mark is 512 again.
    EXPECT_EQ(fruitAndMark(old), std::pair(0, 9u));
    old.fUseFruitCount = true;
    EXPECT_EQ(fruitAndMark(old), std::pair(9, 512u));
}

/// An export medium in memory that carries people only.
class Tape : public CKivStream {
public:
    Tape() {
        setInputFormat(std::make_shared<CKivFormat>(0, kKivCurrentFormat));
        setOutputFormat(shareInputFormat());
    }

    KivClassID getClassID() const override { return 520; }
    bool isFilterStream() const override { return true; }
    KivTag getCurrentTag() const override { return Person::kClassID; }
    KivMark getMark() const override { return fMark; }
    void setMark(KivMark mark) override { fMark = mark; }

    void readChunk(void* buffer, int32_t count, KivTag) override {
        fMark += fBytes.copy(static_cast<char*>(buffer), count, fMark);
    }

    void writeChunk(const void* bytes, int32_t count, KivTag) override {
        // Writing appends without moving the mark, so a tape that was just filled is read from its
        // start.
        fBytes.append(static_cast<const char*>(bytes), count);
    }

private:
    std::string fBytes;
    KivMark fMark = 0;
};

TEST(IDIndex, ExportedEntriesAreInsertedOrReplaceOthersAndCanBeReadAgain) {
    const std::unique_ptr<CKivMember> descriptor(
        EKivEntryDirect::CreateMetadata(0, 0, "", nullptr));
    Tape tape;
    {
        // The source tree and its people end with this scope, so what is read later can come only
        // from the tape.
        TestTree source(nullptr, kKivIDIndexClassID, kKivIdentityTag);
        for (const KivObjectID id : {2, 5}) source.add(NewPerson(id));
        const TKivSwizzler<CKivIDIndex> leaf(source.root());
        for (const int32_t i : {0, 1})
            leaf->entryAt(i).writeEntry(descriptor.get(), leaf, i, &tape);
    }

    const ScratchDatabase db;
    TestTree tree(db, kKivIDIndexClassID, kKivIdentityTag);
    for (const KivObjectID id : {1, 3, 4, 6}) tree.add(NewPerson(id));
    {
        const TKivSwizzler<CKivIDIndex> leaf(tree.root());
        // The tape gives the entries back in the order in which they were written: ID 2 takes the
        // place of 1 at index 0, and ID 5 that of 4 at index 2. The IDs stay ascending, as 2, 3,
        // 5, 6.
        leaf->entryAt(0).readEntry(descriptor.get(), leaf, tree.verb(), 0, &tape, kKivReplaceEntry);
        leaf->entryAt(2).readEntry(descriptor.get(), leaf, tree.verb(), 2, &tape, 0);
    }
    tree.reload();
    std::vector<Item> found;
    for (int32_t index = 0; index < tree.root()->getCount(); ++index) {
        const TKivSwizzler<Person> person = PersonAt(tree.root(), index);
        found.emplace_back(person->age(), person->getID());
    }
    EXPECT_EQ(found, (std::vector<Item>{{20, 2}, {30, 3}, {50, 5}, {60, 6}}));
}

TEST(IDIndex, ASearchByIDEndsWhereTheGeneralSearchEnds) {
    // A plain Long key on the ID compares alike, but only the ID key may take the short way. The
    // ID 0 would match every object, so each tree starts above 1 to have a miss before it.
    const auto differences = [](TestTree& tree, KivObjectID highest) {
        std::vector<KivObjectID> differing;
        for (KivObjectID id = 1; id <= highest + 1; ++id) {
            const TKivLocalKey<CKivIDKey> byID(id);
            const TKivLocalKey<TKivTypeKey<PKivLongType>> general(kKivIdentityTag, id);
            // Landings hold the leaf's address. They can be compared because these trees are only
            // in memory, so their leaves stay loaded from one search to the next.
            if (Land(tree.root(), byID) != Land(tree.root(), general)) differing.push_back(id);
        }
        return differing;
    };
    const std::vector<KivObjectID> none;
    constexpr KivObjectID kCount = 6000;
    std::vector<KivObjectID> evens;
    for (KivObjectID id = 4; id <= 2 * kCount; id += 2) evens.push_back(id);

    {
        TestTree ascending(nullptr, kKivIDIndexClassID, kKivIdentityTag);
        for (KivObjectID id = 2; id <= kCount; ++id) ascending.add(NewPerson(id));
        EXPECT_GE(ascending.depth(), 3);
        EXPECT_EQ(differences(ascending, kCount), none) << "ascending";

        // Runs taken out leave gaps, uneven leaves and merged ones, and change first entries.
        for (KivObjectID id = 2; id <= kCount; ++id) {
            // Up to sixty IDs out of 97 go in one run, longer than a leaf, and multiples of five
            // go from the rest. For example, 97 to 156 vanish, then 160, 165 and so on.
            if (id % 97 < 60 || id % 5 == 0) ascending.erase({0, id});
        }
        EXPECT_EQ(differences(ascending, kCount), none) << "thinned";
    }
    {
        TestTree shuffled(nullptr, kKivIDIndexClassID, kKivIdentityTag);
        std::shuffle(evens.begin(), evens.end(), std::mt19937(7));
        for (const KivObjectID id : evens) shuffled.add(NewPerson(id));
        EXPECT_GE(shuffled.depth(), 3);
        EXPECT_EQ(differences(shuffled, 2 * kCount), none) << "shuffled, with a miss between IDs";

        // Branches remember first IDs from the searches above; new first entries must replace them.
        for (KivObjectID id = 3; id < 2 * kCount; id += 4) shuffled.add(NewPerson(id));
        EXPECT_EQ(differences(shuffled, 2 * kCount), none) << "filled in";
    }
}

}  // namespace
