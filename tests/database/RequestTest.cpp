/*
 * Tests requests to add, remove, link and index objects, above all those made while another
 * request is running. RunInside sets up that nesting: a hook on a host object runs the test's
 * action in the middle of the host's own adding or removal. The destination and link tests use
 * several databases, where an object stored in one is listed in another. The remaining tests look
 * up indices and walk over objects.
 */
#include <gtest/gtest.h>

#include "database/DatabaseParts.h"
#include "kiv/navigation/Select.h"
#include "tests/database/Hooked.h"
#include "tests/database/Shapes.h"
#include "tests/support/ExpectFailure.h"

namespace {

/// Runs `action` inside the adding, or else the removal, of an object that is gone afterwards or
/// has the age 100.
void RunInside(const ScratchDatabase& db, bool adding, std::function<void()> action) {
    const TKivSwizzler<Hooked> host = new Hooked(100);
    host->setID(100);
    (adding ? host->onAdd : host->onRemove) = std::move(action);
    // When adding, the action runs within this call; otherwise the host is added first without it,
    // so that there is something to remove.
    db->addObject(host);
    if (!adding) db->removeObject(host);
}

IDs WithHost(IDs ids, bool adding) {
    if (adding) ids.push_back(100);
    return ids;
}

TEST(NestedRequest, AnAddIsQueuedAndDoneBeforeTheOuterOneReturns) {
    const ScratchDatabase db;
    const ScratchDatabase other;
    const TKivSwizzler<Person> part = new Person(1);
    const TKivSwizzler<Person> stranger = new Person(2);
    const TKivSwizzler<Hooked> visitor = new Hooked(3);
    visitor->onAdd = [&] { other->addObject(stranger); };
    RunInside(db, true, [&] {
        db->addObject(part);
        EXPECT_EQ(CKivDatabaseParts::RequestsOf(*db.get()).getPendingAdds(), 1);
        EXPECT_FALSE(part->isPermanent());
        // The queue belongs to one database, so this add is carried out at once although db is
        // busy, whereas part has to wait.
        other->addObject(visitor);
        EXPECT_TRUE(visitor->isPermanent());
    });
    EXPECT_EQ(db.findByAge(1), part);
    EXPECT_EQ(other.findByAge(2), stranger);
}

TEST(NestedRequest, ARequestOfTheOtherKindWaitsForTheCommitOrGoesWithARevert) {
    for (const bool revert : {false, true}) {
        const ScratchDatabase db;
        const TKivSwizzler<Person> victim = db.addPerson(1);
        db.commit();
        // The removal stays pending after the outer add has returned. A revert drops it along with
        // the host and leaves ID 1; without one the commit carries it out, and only the host's ID
        // 100 remains.
        RunInside(db, true, [&] { db->removeObject(victim); });
        EXPECT_EQ(CKivDatabaseParts::RequestsOf(*db.get()).getPendingRemoves(), 1);
        if (revert) db->revert();
        db.commit(kKivCommitAll);
        EXPECT_EQ(CKivDatabaseParts::RequestsOf(*db.get()).getPendingRemoves(), 0);
        db.reopen();
        EXPECT_EQ(db.idsBy(kAgeTag), revert ? IDs{1} : IDs{100});
    }
}

TEST(NestedRequest, ChangedKeysAndIDsEndUpIndexedOnce) {
    for (const bool adding : {true, false}) {
        const ScratchDatabase db;
        const TKivSwizzler<Person> aged = db.addPerson(1);
        const TKivSwizzler<Person> renumbered = db.addPerson(2);
        const TKivSwizzler<Person> readded = db.addPerson(3);
        // By the end ID 1 has age 9, ID 50 age 2 and ID 3 age 0, so the age order is 3, 50, 1. An
        // entry left behind under an old key, such as age 5 or ID 2, would show up as an extra
        // one.
        RunInside(db, adding, [&] {
            aged->setAge(5);
            aged->setAge(9);
            renumbered->setID(50);
            db->removeObject(readded);
            readded->setAge(0);
            db->addObject(readded);
        });
        EXPECT_EQ(db.idsBy(kAgeTag), WithHost({3, 50, 1}, adding));
        db.commitAndReopen();
        EXPECT_EQ(db.idsBy(kKivIdentityTag), WithHost({1, 3, 50}, adding));
        EXPECT_EQ(db.idsBy(kNameTag), WithHost({1, 3, 50}, adding));
        EXPECT_EQ(db->getObjectCount(), adding ? 4 : 3);
    }
}

TEST(NestedRequest, AnObjectMayChangeWhileItIsAddedOrRemoved) {
    const ScratchDatabase db;
    const TKivSwizzler<Hooked> object = new Hooked(1);
    // The hooks change the key of the age index in the middle of a request. The removal must still
    // find the entry, whichever age it was stored under, or the index would keep an ID that has no
    // object.
    object->onAdd = [&] { object->setAge(2); };
    object->onRemove = [&] { object->setAge(3); };
    db->addObject(object);
    EXPECT_EQ(db.idsBy(kAgeTag), IDs{1});
    db->removeObject(object);
    db.commit();
    EXPECT_EQ(db.idsBy(kAgeTag), IDs{});
    EXPECT_EQ(db->getObjectCount(), 0);
}

TEST(NestedRequest, OneThatFailsIsDroppedAndItsFailurePassesOn) {
    const ScratchDatabase db;
    const TKivSwizzler<Hooked> failing = new Hooked();
    failing->onAdd = [] { KivThrowCode(7); };
    // The outer add drains the queue before it returns, so the failure of the inner one comes out
    // of RunInside. The failed request must not stay queued, or a later drain would run it again.
    EXPECT_THROW(RunInside(db, true, [&] { db->addObject(failing); }), long);
    EXPECT_EQ(CKivDatabaseParts::RequestsOf(*db.get()).getPendingAdds(), 0);
    EXPECT_EQ(CKivDatabaseParts::AddRemoveState(), kKivAddRemoveIdle);
}

TEST(AddRequest, AnObjectWithoutAMetaclassIsRefusedAndKeepsNoID) {
    constexpr KivClassID kUndeclared = 790;
    const ScratchDatabase db;
    const TKivSwizzler<Shape> unknown = new Shape(kUndeclared);
    EXPECT_KIV_FAILURE(db->addObject(unknown), "OS Error!");
    EXPECT_EQ(unknown->getID(), 0);
    EXPECT_FALSE(unknown->isPermanent());
    // The first ID is still free, so the refused object has used none up.
    EXPECT_EQ(db.add<Shape>(kShape)->getID(), 1);
    db.commitAndReopen();
    EXPECT_EQ(db->getClassCount(), 2);
}

TEST(AddDestination, NewObjectsAreStoredThereUnderFreshIDsAndLinkedHere) {
    enum class By { kArgument, kClass, kSuperclass, kDatabase };
    for (const By by : {By::kArgument, By::kClass, By::kSuperclass, By::kDatabase}) {
        SCOPED_TRACE(static_cast<int>(by));
        const ScratchDatabase there;
        const ScratchDatabase here;
        // The ages 1 to 10 take the IDs 1 to 10 there, so the object sent gets 11 and the next ID
        // is 12. Numbered here, where there are no people yet, it would have got 1.
        for (int32_t age = 1; age <= 10; ++age) there.add<Hooked>(age);
        here->addClass(here->getMetaClass(Hooked::kClassID));
        if (by == By::kClass) here->setAddDestination(there, Hooked::kClassID);
        if (by == By::kSuperclass) here->setAddDestination(there, Person::kClassID, true);
        if (by == By::kDatabase) here->setAddDestination(there);

        const TKivSwizzler<Hooked> sent = new Hooked(77);
        here->addObject(sent, false, by == By::kArgument ? there.get() : nullptr);
        EXPECT_EQ(sent->getDatabase(), there.get());
        EXPECT_EQ(sent->getID(), 11);
        EXPECT_EQ(there->getUniqueID(), 12);
        there.commitAndReopen();
        here.commitAndReopen();

        // A destination set for a class or its superclass is kept in the file; one for the whole
        // database is gone after reopening, and an argument counts for its own call only.
        const bool isStored = by == By::kClass || by == By::kSuperclass;
        EXPECT_EQ(here->getAddDestination(Hooked::kClassID), isStored ? there.get() : nullptr);
        const TKivSwizzler<Person> linked = here.find(11);
        ASSERT_TRUE(linked);
        EXPECT_EQ(linked, there.findByAge(77));

        // Removing through the link removes the object as well: there goes from 11 people back to
        // 10.
        here->removeObject(linked);
        EXPECT_EQ(here->getObjectCount(Person::kClassID), 0);
        EXPECT_EQ(there->getObjectCount(Person::kClassID), 10);
    }
}

TEST(AddDestination, AFamilyOverSeveralCatalogueNodesKeepsItsDestination) {
    constexpr KivClassID kFirst = 800;
    constexpr KivClassID kEnd = kFirst + 20;  // More classes than one catalogue node holds.
    const ScratchDatabase there;
    const ScratchDatabase here;
    const auto declare = [&here] {
        for (KivClassID id = kFirst; id < kEnd; ++id) {
            Shape::Declare(id, id == kFirst ? kShape : kFirst, here);
        }
    };
    declare();
    for (KivClassID id = kFirst; id < kEnd; ++id) here.add<Shape>(id);
    here.commit();
    // Set once, on 800, and passed on to 801 to 819, whose entries do not all fit in the node that
    // holds 800.
    here->setAddDestination(there, kFirst, true);
    here.commitAndReopen();
    declare();
    for (KivClassID id = kFirst; id < kEnd; ++id) {
        EXPECT_EQ(here->getAddDestination(id), there.get()) << id;
    }
}

TEST(AddDestination, TheDatabaseWideOneCanBeSetBeforeOpeningAndOutlastsARevert) {
    const ScratchDatabase there;
    const ScratchDatabase here;
    here.commit();
    here->close();
    here->setAddDestination(there);
    here.open();
    here.addPerson(1);
    // The revert takes back the link to the first person but not the destination, so the second
    // person is sent there too, and here lists that one alone.
    here->revert();
    const KivObjectID id = here.addPerson(2)->getID();
    there.commit();
    here.commitAndReopen();
    EXPECT_EQ(here.idsBy(kKivIdentityTag), IDs{id});

    here->setAddDestination(there);
    // Naming a database as its own destination clears the setting.
    here->setAddDestination(here);
    EXPECT_EQ(here->getAddDestination(), nullptr);
}

TEST(AddDestination, AnotherDatabaseInItsPlaceIsRefused) {
    const ScratchDatabase there;
    const ScratchDatabase here;
    here->addClass(here->getMetaClass(Person::kClassID));
    here->setAddDestination(there, Person::kClassID);
    here.commitAndReopen();
    there.commit();
    there->close();
    {
        const ScratchDatabase other;
        other.commit();
        // The path stays the same, but the file of another database now lies there. The add has to
        // notice that and refuse, leaving neither a permanent object nor a link.
        WriteFile(there.path(), ReadFile(other.path()));
    }

    const TKivSwizzler<Person> person = new Person(1);
    EXPECT_KIV_FAILURE(here->addObject(person), "OS Error!");
    EXPECT_FALSE(person->isPermanent());
    EXPECT_EQ(here->getObjectCount(Person::kClassID), 0);
}

TEST(Link, ALinkComesAndGoesWithoutTheObject) {
    const ScratchDatabase there;
    const ScratchDatabase here;
    const TKivSwizzler<Person> person = there.addPerson(5);
    EXPECT_EQ(there->getCloseAction(here), 0);
    here->addXDBLink(person);
    there->setCloseAction(6, here);
    here.commitAndReopen();
    EXPECT_EQ(there->getCloseAction(here), 6);
    EXPECT_EQ(here.findByAge(5), person);

    // This takes away the link only; the person stays in the database that stores it, unlike after
    // removeObject.
    here->removeXDBLink(person);
    EXPECT_FALSE(here.findByAge(5));
    EXPECT_EQ(there.findByAge(5), person);
}

TEST(Link, AClassLinksTheObjectsOfOneDatabaseOnly) {
    const ScratchDatabase first;
    const ScratchDatabase second;
    const ScratchDatabase here;
    const TKivSwizzler<Person> linked = first.addPerson(5);
    here->addXDBLink(linked);
    // This person takes ID 1 in second, so the next one has ID 2 and cannot clash with the linked
    // ID 1. The refusal below is thus about the database and not about the ID.
    second.addPerson(6);
    EXPECT_KIV_FAILURE(here->addXDBLink(second.addPerson(7)), "OS Error!");

    // A new object is refused before it is stored there.
    here->setAddDestination(second, Person::kClassID);
    const TKivSwizzler<Person> sent = new Person(8);
    EXPECT_KIV_FAILURE(here->addObject(sent), "OS Error!");
    EXPECT_FALSE(sent->isPermanent());

    first.commit();
    second.commit();
    here.commitAndReopen();
    EXPECT_EQ(here->getObjectCount(Person::kClassID), 1);
    EXPECT_EQ(here.idsBy(kAgeTag), IDs{linked->getID()});
}

TEST(IndexDefinition, DescriptorsAndStoredIndicesAreLookedUpByTagAndOrder) {
    const ScratchDatabase db;
    db.addPerson(1);
    const CKivOrder order{kScoreTag, kNameTag, kKivIdentityTag};
    // Person comes with indices on ID, age and name at the offsets 0 to 2, so this one gets offset
    // 3.
    db->addIndex(Person::kClassID, new CKivIndex(0, 0, order));

    CKivIndex* index = db->getIndexByOffset(Person::kClassID, 3);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(db->getIndex(Person::kClassID, kScoreTag), index);
    EXPECT_EQ(db->getIndex(Person::kClassID, &order), index);
    EXPECT_EQ(db->getIndexByOffset(Person::kClassID, 4), nullptr);
    EXPECT_EQ(db->getTagIndex(Person::kClassID, kScoreTag), 3);

    db->removeIndex(Person::kClassID, kNameTag);
    EXPECT_EQ(db->getTagIndex(Person::kClassID, kNameTag), -1);
    // The name is still the second tag of the index by score, and stays a key until that index is
    // removed as well.
    EXPECT_TRUE(db->isTagKey(Person::kClassID, kNameTag));
    db->removeIndex(Person::kClassID, &order);
    EXPECT_FALSE(db->isTagKey(Person::kClassID, kNameTag));

    EXPECT_KIV_FAILURE(db->addIndex(699, kAgeTag), "OS Error!");
    EXPECT_KIV_FAILURE(db->addIndex(Person::kClassID, kKivNullTag), "OS Error!");
}

TEST(IndexDefinition, AnIndexIsFoundByTheOrderItWasDeclaredWith) {
    const ScratchDatabase db;
    db->addIndex(Person::kClassID, new CKivIndex(0, 0, CKivOrder{kScoreTag, kNameTag}));
    const struct {
        CKivOrder order;
        int16_t offset;  // -1 for none
    } cases[] = {
        {{kKivIdentityTag}, 0},
        {{kAgeTag}, 1},
        {{kAgeTag, kKivIdentityTag}, 1},
        {{kNameTag}, 2},
        {{kScoreTag, kNameTag}, 3},
        {{kScoreTag, kNameTag, kKivIdentityTag}, 3},
        {{kScoreTag}, -1},
        {{kNameTag, kAgeTag}, -1},
        {{}, -1},
    };
    // A closing ID tag makes no difference to the match, but the other tags must be the same and
    // in the same order: the score alone does not find the index by score and name.
    for (const auto& c : cases) {
        const CKivIndex* expected =
            c.offset >= 0 ? db->getIndexByOffset(Person::kClassID, c.offset) : nullptr;
        ASSERT_TRUE(c.offset < 0 || expected != nullptr);
        EXPECT_EQ(db->getIndex(Person::kClassID, &c.order), expected)
            << c.order.getCount() << " tags, first " << c.order.getFirstTag();
    }
}

TEST(Walk, EveryObjectIsVisitedOnceItIsLoaded) {
    const ScratchDatabase db;
    for (int32_t age = 0; age < 50; ++age) db.addPerson(age);
    db->removeObject(db.find(1));
    db.commit();
    db.reopen(kKivReadPermission);

    const auto countPeople = [&](bool load) {
        int count = 0;
        CKivSwizzler result;
        const auto visitor = [](CKivSwizzler&, CKivPersist* object, void* data, int32_t, int32_t) {
            if (object->getClassID() == Person::kClassID) ++*static_cast<int*>(data);
            return 0U;
        };
        db->doUntil(result, visitor, &count, load);
        return count;
    };
    // The walk that does not load goes first, while no person has been loaded since the reopening,
    // and finds none. The second loads the 50 people less the one removed.
    EXPECT_EQ(countPeople(false), 0);
    EXPECT_EQ(countPeople(true), 49);
}

TEST(Walk, AnOrderThatBeginsWithTheNullTagIsNoOrder) {
    const ScratchDatabase db;
    for (const int32_t age : {3, 1, 2}) db.addPerson(age);
    // By age the order would be 2, 3, 1; the result is the order of the IDs instead.
    EXPECT_EQ(db.idsBy(kKivNullTag), (IDs{1, 2, 3}));
}

}  // namespace
