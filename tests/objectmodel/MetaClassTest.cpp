/*
 * Checks metaclasses, which describe a class by its ID, name, members and indices, and the tables
 * that hold them. Creating a metaclass normally registers it in the global table, where the static
 * calls on CKivMetaClassBase find it. A copied table shares its metaclasses with the global one
 * until it changes them. The helpers reduce index lists and iterators to plain vectors, so that a
 * whole order can be compared at once. IDs are listed as unsigned numbers, which is also how the
 * table sorts them, so 0xC5000001 comes after 120.
 */
#include <memory>

#include "kiv/indextrees/NodeClass.h"
#include "kiv/navigation/Iterator.h"
#include "kiv/objectmodel/MetaKey.h"
#include "tests/objectmodel/Schema.h"
#include "tests/support/ExpectFailure.h"

namespace {

using Meta = CKivMetaClassBase;
using IDs = std::vector<uint32_t>;
using Tags = std::vector<KivTag>;

constexpr KivClassID kLongIndex = static_cast<KivClassID>(0x815A00A0);

// The result may be dropped, since the global table has the metaclass by then. The superclass need
// not be registered yet, which several tests make use of.
CKivMetaClass* Declare(uint32_t classID, KivClassID superID = 0) {
    return new CKivMetaClass(static_cast<KivClassID>(classID), superID, "Declared",
                             Meta::FNoMembers);
}

/// A table of its own, whose metaclasses are those of the global table.
TKivSwizzler<CKivMetaClassTable> CopyOfGlobalTable() {
    return new CKivMetaClassTable(*Meta::GetGlobalMetaClassTable());
}

CKivIndex* NewIndex(KivTag tag) {
    return new CKivIndex(kLongIndex, 0, {tag});
}

/// The first tags of the indices that follow the object-ID index.
Tags IndexedTags(const CKivMetaClass* metaClass) {
    Tags tags;
    for (const CKivIndex* index = metaClass->getIndexList()->fNext; index; index = index->fNext) {
        tags.push_back(index->fOrder.getFirstTag());
    }
    EXPECT_EQ(metaClass->getIndexCount(), static_cast<int>(tags.size()) + 1);
    return tags;
}

IDs Walk(CKivIterator* cursor) {
    IDs ids;
    TKivSwizzler<CKivMetaClass> metaClass;
    // The end is tested before an ID is taken, so an empty iterator gives an empty list.
    for (cursor->currentObject(metaClass); cursor->more(); cursor->nextObject(metaClass)) {
        ids.push_back(static_cast<uint32_t>(metaClass->getID()));
    }
    return ids;
}

TEST(MetaClass, ARegisteredClassIsFoundMadeAndDescribed) {
    RegisterSchema();
    CKivMetaClass* gear = Meta::FindByName("Gear");
    ASSERT_EQ(gear, Meta::GetMetaClass(Gear::kClassID));
    // A name has to match in full; the beginning of one is not enough.
    EXPECT_EQ(Meta::FindByName("Gea"), nullptr);
    EXPECT_TRUE(gear->isA(Part::kClassID) && gear->isA(kKivPersistID));
    EXPECT_FALSE(gear->isA(Owner::kClassID));

    TKivSwizzler<CKivPersist> object;
    Meta::GetObject(object, Gear::kClassID);
    EXPECT_NE(dynamic_cast<Gear*>(object.get()), nullptr);

    std::vector<std::string> names;
    // The position is set from n again in each round, so the walk does not depend on what
    // getMemberTag leaves in it. A null tag ends it, and inherited members come before Gear's own.
    for (uint32_t n = 0, position = 0;; position = ++n) {
        const KivTag tag = gear->getMemberTag(position);
        if (tag == kKivNullTag) break;
        names.emplace_back(Meta::GetMemberName(Gear::kClassID, tag));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"Identity", "Version", "Database Mark", "Reference Count",
                                        "Weight", "Colour", "Note", "Owner", "Filter"}));
    int32_t colour = 0;
    // The member itself is a short, as the key made for it below shows. Asking for a long has the
    // default converted to fit the int32_t.
    EXPECT_TRUE(Meta::GetMemberDefaultValue(Gear::kClassID, kColourTag, kKivLongType, &colour));
    EXPECT_EQ(colour, 7);
    EXPECT_EQ(CKivPersist::GetTagDataType(nullptr, Gear::kClassID, kColourTag), 0x56C0);

    TKivSwizzler<CKivKey> key;
    CKivPersist::GetTagKey(key, nullptr, Gear::kClassID, kColourTag);
    EXPECT_NE(dynamic_cast<TKivTypeKey<PKivShortType>*>(key.get()), nullptr);

    Gear::UnregisterClass();
    EXPECT_EQ(Meta::FindByID(Gear::kClassID), nullptr);
}

TEST(MetaClass, AnUnknownClassGivesNothingOrAFailure) {
    for (const KivClassID classID : {199, kKivPersistID}) {
        // The handle starts out holding an object, to show that a failed lookup empties it.
        // kKivPersistID fails as well, although that class is registered.
        TKivSwizzler<CKivPersist> object(new CKivPersist);
        CKivPersist::GetByClassID(object, classID);
        EXPECT_FALSE(object) << classID;
    }
    EXPECT_KIV_FAILURE(Meta::GetMetaClass(199), "OS Error!");
    EXPECT_KIV_FAILURE(Meta::GetMemberType(199, kWeightTag), "OS Error!");
    EXPECT_KIV_FAILURE(Meta::AddIndex(199, kKivVersionTag), "OS Error!");
    EXPECT_KIV_FAILURE(Meta::RemoveIndexByID(199, kKivVersionTag), "OS Error!");
    // Unlike the calls above, this one answers a null type for an unknown class and does not
    // throw.
    EXPECT_EQ(Meta::GetTagType(nullptr, 199, kWeightTag), kKivNullType);

    const CKivMetaClass* orphan = Declare(150, 199);
    EXPECT_EQ(orphan->getMember(kKivIdentityTag), nullptr);
    EXPECT_FALSE(orphan->isA(kKivPersistID));
    EXPECT_STREQ(orphan->getSuper()->getName(), "Unknown");
    EXPECT_EQ(orphan->getSuper(), Meta::FindByID(199));
}

TEST(MetaClass, IndexClassesFallBackOnTheirPlainVariantAndInheritAKeyManager) {
    EXPECT_EQ(Meta::FindByID(static_cast<KivClassID>(0x815A0197))->getID(), kKivIDIndexClassID);
    // The leaf is two levels below the class whose key manager it gets, so the search must go on
    // past the direct superclass. getKeyManager is asked after calcKeyManager has found it.
    CKivMetaClass* leaf = Declare(0x81777702, Declare(0x81777701, kKivIDIndexClassID)->getID());
    EXPECT_EQ(leaf->getIndexCount(), 0);
    EXPECT_EQ(leaf->calcKeyManager(), Meta::FindByID(kKivIDIndexClassID)->getKeyManager());
    EXPECT_NE(leaf->getKeyManager(), nullptr);
    EXPECT_EQ(static_cast<uint32_t>(Meta::GetIndexIDByType(kKivStringType)), 0x8194C0A0);
}

TEST(MetaClass, AnswersItsAttributesByTag) {
    RegisterSchema();
    const struct {
        KivTag tag;
        bool answered;
        uint32_t value;
    } cases[] = {
        {0x56C0736E, true, 1},          {0x56C0696E, true, 2},  {0x58C16931, true, 0x5AC10000},
        {0x58C16932, true, kWeightTag}, {0x58C16933, false, 0}, {0x5AC26D74, true, 103},
        {0x5AC27331, true, 101},        {0x5AC27332, false, 0}, {kWeightTag, false, 0},
    };
    for (const auto& c : cases) {
        // Set to 0 for each case, so that a tag without an answer is seen to leave the variable
        // alone.
        uint32_t value = 0;
        EXPECT_EQ(Gear::FMeta->get()->getValue(c.tag, kKivULongType, &value), c.answered) << c.tag;
        EXPECT_EQ(value, c.value) << c.tag;
    }

    // So that any key can select metaclasses.
    const TKivSwizzler<CKivKey> key(new TKivTypeKey<PKivLongType>(kKivMetaFirstSuperTag, 101));
    TKivSwizzler<CKivIterator> cursor;
    Meta::GetIterator(cursor, key);
    EXPECT_EQ(Walk(cursor), IDs{103});
}

TEST(MetaClass, KeepsOnePrimaryIndexFirstAndAtMostSevenOthers) {
    CKivMetaClass* metaClass = Declare(150);
    // Seven indices and the primary one fill the class. Adding tag 3 again is accepted because it
    // does not make another index.
    for (KivTag tag = 1; tag <= 7; ++tag) metaClass->addIndex(NewIndex(tag));
    metaClass->addIndex(NewIndex(3));
    // The identity tag is added to the end of the order given, which was {3}.
    EXPECT_EQ(metaClass->getIndex(KivTag{3}, 0)->fOrder, (CKivOrder{3, kKivIdentityTag}));

    // A refused index remains the caller's, so the test keeps it in a unique_ptr.
    const std::unique_ptr<CKivIndex> ninth(NewIndex(8));
    EXPECT_KIV_FAILURE(metaClass->addIndex(ninth.get()), "OS Error!");

    // An index of this class replaces the primary one and so is accepted although the class is
    // full. Removing it brings back the default order by identity.
    metaClass->addIndex(new CKivIndex(kKivIDIndexClassID, 150, {9}));
    EXPECT_EQ(metaClass->getIndexList()->fOrder, CKivOrder{9});
    metaClass->removeIndex(metaClass->getIndexList());
    EXPECT_EQ(metaClass->getIndexList()->fOrder, CKivOrder{kKivIdentityTag});

    // Cloned before the removal: the copy has an index list of its own and still shows tag 4
    // afterwards.
    const TKivSwizzler<CKivMetaClass> copy(metaClass->clone());
    metaClass->removeIndexByID(4, kLongIndex);
    EXPECT_EQ(IndexedTags(metaClass), (Tags{1, 2, 3, 5, 6, 7}));
    EXPECT_EQ(IndexedTags(copy), (Tags{1, 2, 3, 4, 5, 6, 7}));
}

TEST(MetaClassTable, AnIndexReachesAllSubclassesOrNone) {
    const CKivMetaClass* base = Declare(150);
    const CKivMetaClass* middle = Declare(151, 150);
    CKivMetaClass* leaf = Declare(152, 151);
    const CKivMetaClass* other = Declare(153);
    Meta::AddIndex(150, NewIndex(1));
    // The share count covers the class and its subclasses: 150, 151 and 152.
    EXPECT_EQ(base->getIndex(KivTag{1}, 0)->fShareCount, 3);
    EXPECT_EQ(leaf->getIndex(KivTag{1}, 0)->fClassID, 150);
    EXPECT_EQ(IndexedTags(other), Tags{});

    // With tag 1 and these six the leaf has its seven. The next index for class 150 has no room
    // there, so it is refused for the base and middle classes too.
    for (KivTag tag = 11; tag <= 16; ++tag) leaf->addIndex(NewIndex(tag));
    EXPECT_KIV_FAILURE(Meta::AddIndex(150, 2, 0, true, kLongIndex), "OS Error!");
    EXPECT_EQ(IndexedTags(base), Tags{1});
    EXPECT_EQ(IndexedTags(middle), Tags{1});

    // A subclass that comes later gets the index when it is added again, and loses it with the
    // rest.
    const CKivMetaClass* late = Declare(154, 150);
    // The leaf is still full, but it already has this index, so adding it again succeeds. The late
    // class receives it and the share count goes from 3 to 4.
    Meta::AddIndex(150, NewIndex(1));
    EXPECT_EQ(base->getIndex(KivTag{1}, 0)->fShareCount, 4);
    Meta::RemoveIndexByID(150, 1, true, kLongIndex);
    // The leaf is left out because it still has the indices 11 to 16.
    for (const CKivMetaClass* each : {base, middle, late}) EXPECT_EQ(IndexedTags(each), Tags{});
}

TEST(MetaClassTable, ACopyChangesItsOwnIndicesOnly) {
    const CKivMetaClass* base = Declare(150);
    const CKivMetaClass* derived = Declare(151, 150);
    Meta::AddIndex(150, NewIndex(1));
    const auto table = CopyOfGlobalTable();

    // The change must reach the derived class as well, but through metaclasses that belong to the
    // copied table. The global ones keep tag 1.
    table->addIndex(150, NewIndex(2), true);
    table->removeIndexByID(150, 1, true, kLongIndex);
    for (const CKivMetaClass* global : {base, derived}) {
        EXPECT_EQ(IndexedTags(table->findByID(global->getID())), Tags{2});
        EXPECT_EQ(IndexedTags(global), Tags{1});
    }

    const auto second = CopyOfGlobalTable();
    second->addIndex(150, NewIndex(2), true);
    second->removeIndexByID(150, 2, true, kLongIndex);
    // Adding tag 2 and removing it again leaves the indices as they were, and the table then
    // answers the very same metaclasses as the global one.
    EXPECT_EQ(second->findByID(150), base);
    EXPECT_EQ(second->findByID(151), derived);

    // With false the index stays on the class but its fClassID becomes 0. The global table's index
    // still names 150.
    second->removeIndexByID(150, 1, false, kLongIndex);
    EXPECT_EQ(second->findByID(150)->getIndex(KivTag{1}, 0)->fClassID, 0);
    EXPECT_EQ(base->getIndex(KivTag{1}, 0)->fClassID, 150);
}

TEST(MetaClassTable, FindsEveryClassWhetherSortedOrNot) {
    const TKivSwizzler<CKivMetaClassTable> table(new CKivMetaClassTable);
    const auto expect = [&](const IDs& order) {
        TKivSwizzler<CKivIterator> cursor;
        table->getIterator(cursor, nullptr);
        EXPECT_EQ(Walk(cursor), order);
        table->getIterator(cursor, nullptr, false);
        EXPECT_EQ(Walk(cursor), IDs(order.rbegin(), order.rend()));
        for (const uint32_t id : order) {
            int32_t position = -1;
            // The position has to match the order of the walk, both in the sorted part and in the
            // classes added after it.
            ASSERT_TRUE(table->locateMetaEntry(static_cast<KivClassID>(id), position)) << id;
            EXPECT_EQ(order[position], id);
        }
    };
    expect({});
    for (const uint32_t id : {0xC5000001, 120U, 109U, 101U}) table->registerMeta(Declare(id));
    table->sortMetaClasses();
    // Classes registered after a sort are appended as they come, so 107 and 100 follow 0xC5000001
    // until the next sort.
    for (const uint32_t id : {107, 100}) table->registerMeta(Declare(id));
    expect({101, 109, 120, 0xC5000001, 107, 100});

    table->unregisterMeta(table->findByID(109));
    EXPECT_EQ(table->findByID(109), nullptr);
    // Removing a class closes the gap and keeps the order of the rest, sorted or not.
    expect({101, 120, 0xC5000001, 107, 100});
    table->sortMetaClasses();
    expect({100, 101, 107, 120, 0xC5000001});

    const TKivSwizzler<CKivKey> key(new CKivMetaTableKey(static_cast<KivClassID>(0xC5000001)));
    TKivSwizzler<CKivCollection> leaf;
    int32_t position = 0;
    table->getExactEntry(leaf, key, position);
    // The last of five entries, counted from 0 in the order just checked.
    EXPECT_EQ(position, 4);
}

TEST(MetaClassTable, AClassThatWouldBeItsOwnSuperclassIsRefused) {
    EXPECT_KIV_FAILURE(Declare(130, 130), "OS Error!");
    const TKivSwizzler<CKivMetaClass> first = Declare(131, 132);
    const TKivSwizzler<CKivMetaClass> second = Declare(132, 133);
    // This would close the ring 133, 131, 132, 133. The first two declarations were accepted
    // because 133 did not exist yet.
    EXPECT_KIV_FAILURE(Declare(133, 131), "OS Error!");
    EXPECT_KIV_FAILURE(Declare(132, 131), "OS Error!");
    // The refused declaration of 132 has not displaced the one already registered.
    EXPECT_EQ(Meta::FindByID(132), second.get());
    EXPECT_TRUE(first->isA(132));
    // The search for 134 ends with a plain no, although the chain leads to 133, which was refused.
    EXPECT_FALSE(first->isA(134));
    for (CKivMetaClass* each : {first.get(), second.get()}) Meta::Unregister(each);
}

TEST(MetaClassTable, AMissingClassIsNotifiedAndLookedForAgain) {
    // Static, because the notify function is a lambda without captures and could not reach local
    // variables.
    static std::vector<int32_t> answers;
    static size_t calls;
    CKivEnvironment::FEnvironment->fNotifyFunc = [](uint32_t event, const CKivDatabase*,
                                                    void* parameter, uintptr_t) -> int32_t {
        EXPECT_EQ(event, 0x2000001U);
        // Declaring the class inside the notification is enough for it to be found after one call,
        // even though the answer is 0.
        if (reinterpret_cast<uintptr_t>(parameter) == 0xC5000007) Declare(0xC5000007);
        // Once the listed answers are used up the call is still counted, and it answers 0.
        return calls < answers.size() ? answers[calls++] : (++calls, 0);
    };
    const struct {
        uint32_t classID;
        std::vector<int32_t> answers;
        size_t calls;
        bool found;
    } cases[] = {
        {199, {}, 2, false},
        {199, {1, 1}, 3, false},
        {199, {0x100, 0x100}, 2, false},
        {0xC5000007, {}, 1, true},
    };
    for (const auto& c : cases) {
        // Both are set again for each case, since the callback reads the answers by the running
        // count.
        answers = c.answers;
        calls = 0;
        EXPECT_EQ(Meta::FindByID(static_cast<KivClassID>(c.classID)) != nullptr, c.found);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(MetaClassIteration, SelectsByDomainOrByKindAndType) {
    RegisterSchema();
    for (const uint32_t id : {102U, 0x83000001, 0x84940001, 0x84580001}) Declare(id);
    Declare(0xC5000001, Gear::kClassID);
    // Sorted so that the walks below come in ascending order; 0x84940001 was declared before
    // 0x84580001.
    Meta::SortMetaClasses();

    TKivSwizzler<CKivIterator> cursor;
    // With true the subclasses are included, indirect ones too: 0xC5000001 derives from Gear and
    // Gear from Part.
    Meta::GetDomainIterator(cursor, Part::kClassID, true);
    EXPECT_EQ(Walk(cursor), (IDs{101, 103, 0xC5000001}));
    Meta::GetDomainIterator(cursor, Part::kClassID, false);
    EXPECT_EQ(Walk(cursor), IDs{101});
    Meta::GetAttributeIterator(cursor);
    EXPECT_EQ(Walk(cursor), (IDs{0x84580001, 0x84940001}));
    Meta::GetAttributeIterator(cursor, 0x84);
    EXPECT_EQ(Walk(cursor), IDs{0x84940001});
    Meta::GetIteratorIterator(cursor);
    EXPECT_EQ(Walk(cursor), IDs{0x83000001});
    Meta::GetIndexIterator(cursor, 0xFF);
    EXPECT_EQ(Walk(cursor), IDs{});

    const TKivSwizzler<CKivDatabase> database(new CKivDatabase);
    // The name is a temporary string that is gone after this statement, so finding "Own" below
    // shows that the metaclass keeps a copy.
    new CKivMetaClass(static_cast<KivClassID>(0xC5000002), 0, std::string("Own").c_str(),
                      Meta::FNoMembers, nullptr, nullptr, database, true);
    EXPECT_NE(database->findByName("Own"), nullptr);
    // With a database the walk gives its own classes besides the global ones. Without it,
    // 0xC5000002 does not appear.
    Meta::GetDynaIterator(cursor, database);
    EXPECT_EQ(Walk(cursor), (IDs{0xC5000001, 0xC5000002}));
    Meta::GetDynaIterator(cursor);
    EXPECT_EQ(Walk(cursor), IDs{0xC5000001});
}

}  // namespace
