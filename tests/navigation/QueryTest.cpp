/*
 * Checks stored queries: a query holds a class scope, a key and a row of result lists, and execute
 * fills the lists with the objects that match. The tests add lists, run the query and read a list
 * by its offset through AgesIn. Several reopen the database in between and look the query up again
 * by ID, to see that key and lists were stored. AddPeople makes each score the negated age, so a
 * list by score shows the ages falling.
 */
#include <algorithm>

#include "kiv/indextrees/Node.h"
#include "kiv/keys/ComplexKey.h"
#include "kiv/keys/ObjectKey.h"
#include "kiv/keys/TextKey.h"
#include "tests/navigation/Fixtures.h"
#include "tests/support/ExpectFailure.h"

namespace {

using Cursor = TKivSwizzler<CKivIterator>;

const CKivOrder kByScore{kScoreTag};

/// Ages 0 to `count` - 1, whose scores run the other way.
void AddPeople(const ScratchDatabase& db, int32_t count) {
    for (const int32_t age : Sequence(count)) db.addPerson(age, "n" + std::to_string(age), -age);
}

TKivSwizzler<CKivQuery> AddQuery(const ScratchDatabase& db, CKivKey* key = nullptr) {
    return db.add<CKivQuery>(Person::kClassID, true, key, nullptr);
}

// Runs to the end in one call, as no batch size is given. A progress cursor left behind would mean
// that objects are still to come.
void RunQuery(CKivQuery* query, CKivDatabase* database = nullptr) {
    Cursor progress;
    query->execute(database, progress);
    EXPECT_FALSE(progress);
}

Values AgesIn(const CKivQuery* query, int16_t list) {
    Cursor cursor;
    query->getIterator(cursor, list, nullptr);
    return ValuesOf(cursor, kAgeTag);
}

TEST(Query, FillsItsListsInBatchesAndHasThemAfterReopening) {
    const ScratchDatabase db;
    AddPeople(db, 100);
    TKivSwizzler<CKivQuery> query = AddQuery(db, LongKey(kAgeTag, 70, kKivLess));
    query->addList(&kByScore);
    query->addList(kAgeTag);

    Cursor progress;
    for (const uint32_t expected : {0U, 35U, 70U}) {
        // The first call has a limit of 0 and takes nothing, but it sets up the progress cursor.
        // The next two take 35 each, and at 70 the cursor is released. The commits between batches
        // must not lose the place.
        query->execute(db, progress, expected == 0 ? 0 : 35);
        EXPECT_EQ(query->getList(1).getCount(), expected);
        EXPECT_EQ(static_cast<bool>(progress), expected < 70);
        db.commit();
    }
    db.reopen();
    query = db.find<CKivQuery>(query->getID());
    Values ages = Sequence(70);
    EXPECT_EQ(AgesIn(query, 1), ages);
    std::reverse(ages.begin(), ages.end());
    EXPECT_EQ(AgesIn(query, 0), ages);

    // A key picks the list that is in its order.
    Cursor cursor;
    // List 1 is by age and gives 0, 1, 2; list 0 is by score and would give 2, 1, 0.
    query->getIterator(cursor, LongKey(kAgeTag, 3, kKivLess));
    EXPECT_EQ(ValuesOf(cursor, kAgeTag), (Values{0, 1, 2}));

    // The stored key still selects, and a new run starts from nothing, under a cursor too.
    db.findByAge(0)->setAge(99);
    // This cursor stands in list 0 while the run empties and refills it. It has to end rather than
    // walk on, and after a reset it sees 69 people, since age 0 became 99 and left the selection
    // below 70.
    query->getIterator(cursor, 0, nullptr);
    RunQuery(query);
    EXPECT_EQ(cursor->nextEntry(), nullptr);
    cursor->reset();
    EXPECT_EQ(ValuesOf(cursor, kAgeTag).size(), 69U);
}

TEST(Query, DeletingAListKeepsTheOthersAndTheirCursors) {
    const ScratchDatabase db;
    AddPeople(db, 3);
    TKivSwizzler<CKivQuery> query = AddQuery(db);
    for (const KivTag tag : {kAgeTag, kNameTag, kScoreTag, kKivNullTag}) query->addList(tag);
    EXPECT_KIV_FAILURE(query->addList(kAgeTag), "OS Error!");
    RunQuery(query);
    Cursor byName;
    Cursor byScore;
    query->getIterator(byName, 1, nullptr);
    query->getIterator(byScore, 2, nullptr);

    const KivClassID textLeaves = query->getList(1).getLeafClassID();
    const KivClassID scoreLeaves = query->getList(2).getLeafClassID();
    // The leaf class and the tag must both match. Here the tag differs, so the name list stays at
    // offset 1.
    EXPECT_FALSE(query->deleteList(textLeaves, kKivNullTag));
    EXPECT_EQ(query->getListOffset(textLeaves, kKivNullTag), 1);
    EXPECT_TRUE(query->deleteList(textLeaves, kNameTag));
    // The lists behind the deleted one move down, score from 2 to 1, and byScore has to follow its
    // own list.
    EXPECT_EQ(query->getListOffset(scoreLeaves, &kByScore), 1);
    EXPECT_FALSE(byName->more());
    // The lowest score is -2, that of age 2, so this list keeps 1 and 0, while the untagged list,
    // now at offset 2, still holds all three.
    EXPECT_EQ(byScore->removeCurrent(), 1);

    db.commitAndReopen();
    query = db.find<CKivQuery>(query->getID());
    EXPECT_EQ(AgesIn(query, 1), (Values{1, 0}));
    EXPECT_EQ(AgesIn(query, 2), (Values{0, 1, 2}));
    EXPECT_EQ(AgesIn(query, 3), Values{});
    int32_t count = 0;
    CKivSwizzler result;
    query->doUntilList(result, scoreLeaves, &kByScore, CountObject, &count);
    EXPECT_EQ(count, 2);
}

TEST(Query, ACountBeyondItsListsIsRefusedWhenSetByTag) {
    const ScratchDatabase db;
    AddPeople(db, 3);
    const TKivSwizzler<CKivQuery> query = AddQuery(db);
    query->addList(kAgeTag);
    // 40000 also exceeds an int16_t, so cutting it to 16 bits would turn it into a negative count.
    for (const int32_t count : {-1, 5, 6, 40000}) {
        EXPECT_KIV_FAILURE(query->setValue(kKivEntryCountTag, kKivLongType, &count), "OS Error!")
            << count;
        EXPECT_EQ(query->getListCount(), 1);
    }
    const int16_t one = 1;
    EXPECT_TRUE(query->setValue(kKivEntryCountTag, kKivShortType, &one));
    query->addList(kScoreTag);
    RunQuery(query);
    EXPECT_EQ(AgesIn(query, 0), (Values{0, 1, 2}));
    db.commit();
}

TEST(Query, AKeyNestedDeeperThanItsRecordHoldsIsRefusedWhenSet) {
    const auto nested = [](int records) {
        TKivSwizzler<CKivKey> key = LongKey(kAgeTag, 1, kKivGreater);
        // One record is the plain key, and each further one wraps it in another CKivAndKey, so 10
        // records are nine wrappers round the age key. The inner key is added before `key` is
        // pointed at the wrapper.
        while (--records > 0) {
            const TKivSwizzler<CKivAndKey> outer = new CKivAndKey;
            outer->addTerm(key);
            key = outer.get();
        }
        return key;
    };
    const ScratchDatabase db;
    AddPeople(db, 4);
    const TKivSwizzler<CKivQuery> query = AddQuery(db);
    query->addList(kAgeTag);
    query->setKey(nested(10));
    const TKivSwizzler<CKivKey> tooDeep = nested(11);
    const CKivSelect selection(Person::kClassID, true, tooDeep);
    EXPECT_KIV_FAILURE(query->setKey(tooDeep), "OS Error!");
    EXPECT_KIV_FAILURE(query->setValue(pKivSelectType, kKivSelectType, &selection), "OS Error!");
    EXPECT_KIV_FAILURE(CKivQuery(Person::kClassID, true, tooDeep, nullptr), "OS Error!");

    db.commit();
    db.reopen();
    const TKivSwizzler<CKivQuery> stored = db.find<CKivQuery>(query->getID());
    // The refusals must have left the key of 10 records in place: ages above 1 are 2 and 3.
    RunQuery(stored);
    EXPECT_EQ(AgesIn(stored, 0), (Values{2, 3}));
}

TEST(Query, ANewKeyNeitherOverwritesNeighboursNorLeavesGarbage) {
    const ScratchDatabase db;
    TKivSwizzler<CKivQuery> query = AddQuery(db);
    query->addList(kAgeTag);
    AddPeople(db, 20);
    // The cases run in turn on one query, so each key replaces the one before. The class key would
    // match nobody, as no pupil is added; the 20 people found after reopening show that no key was
    // stored for it.
    const struct {
        TKivSwizzler<CKivKey> key;
        Values ages;
    } cases[] = {
        {new TKivKey<PKivStringPtrType>(kNameTag, "n7"), {7}},
        {new CKivClassKey(Pupil::kClassID), Sequence(20)},  // Has no stored form.
        {LongKey(kAgeTag, 2, kKivLess), {0, 1}},
        {nullptr, Sequence(20)},
    };
    for (const auto& c : cases) {
        db.commit();
        query->setKey(c.key);
        db.commitAndReopen();
        query = db.find<CKivQuery>(query->getID());
        // Setting a key empties the lists, so results of the old key cannot pass for those of the
        // new.
        EXPECT_EQ(query->getList(0).getCount(), 0U);
        RunQuery(query);
        EXPECT_EQ(AgesIn(query, 0), c.ages);
    }

    // A key that comes with the rest of a copy, as when a database is copied.
    TKivSwizzler<CKivQuery> copy;
    query->clone(copy);
    copy->setKey(new TKivKey<PKivStringPtrType>(kNameTag, "n12"));
    db.commit();
    query->update(copy);
    db.commitAndReopen();
    query = db.find<CKivQuery>(query->getID());
    RunQuery(query);
    EXPECT_EQ(AgesIn(query, 0), Values{12});
    EXPECT_EQ(db.idsBy(kAgeTag, Person::kClassID).size(), 20U);
}

TEST(Query, ListsSurviveRekeyingAndCopyingAndFollowARevert) {
    const ScratchDatabase db;
    AddPeople(db, 3);
    TKivSwizzler<CKivQuery> query = AddQuery(db);
    query->addList(kScoreTag);
    RunQuery(query);
    // The list was filled under another ID and must still be found under 700. The copy, stored as
    // 701, needs contents of its own.
    query->setID(700);
    TKivSwizzler<CKivQuery> copy;
    query->clone(copy);
    copy->setID(701);
    db->addObject(copy);
    db.commit();

    query->addList(kAgeTag);
    db.addPerson(9);
    RunQuery(query);
    // Goes back to the commit: the second list, the person aged 9 and the results of the second
    // run are all undone.
    db->revert();
    EXPECT_EQ(query->getListCount(), 1);
    for (const KivObjectID id : {700, 701}) {
        EXPECT_EQ(AgesIn(db.find<CKivQuery>(id), 0), (Values{2, 1, 0})) << id;
    }
}

TEST(Query, SearchesItsTargetDatabase) {
    // Declared first and so destroyed last, which makes the target outlive the database whose
    // query searches it.
    const ScratchDatabase other;
    const ScratchDatabase db;
    AddPeople(other, 3);
    other.commit();
    db.addPerson(50);
    TKivSwizzler<CKivQuery> query = new CKivQuery(Person::kClassID, true, nullptr, nullptr);
    query->setTargetDatabase(other);
    query->addList(kScoreTag);
    db->addObject(query);
    db.commitAndReopen();

    query = db.find<CKivQuery>(query->getID());
    // Although db is passed, the matches come from the query's target, so age 50 is missing until
    // the target is changed.
    RunQuery(query, db);
    db.commitAndReopen();
    query = db.find<CKivQuery>(query->getID());
    EXPECT_EQ(AgesIn(query, 0), (Values{2, 1, 0}));
    query->setTargetDatabase(db);
    db.commitAndReopen();
    query = db.find<CKivQuery>(query->getID());
    RunQuery(query);
    EXPECT_EQ(AgesIn(query, 0), Values{50});
}

TEST(Query, SortsOwnAndLinkedObjectsInAnOrderThatNoIndexHas) {
    const ScratchDatabase other;
    const ScratchDatabase db;
    db->setAddDestination(other, Person::kClassID);
    // This person lands in the other database, while the pupil and the teacher go into db. The
    // falling scores 30, 20, 10 give the ages 1, 3, 2.
    db.addPerson(1, "", 30);
    db->setAddDestination(nullptr, Person::kClassID);
    db.add<Pupil>(2, "", 10);
    db.add<Teacher>(3, "", 20);
    for (const bool stored : {false, true}) {
        Cursor cursor;
        db->getIterator(cursor, Person::kClassID, true, nullptr, &kByScore, false, 0, stored);
        EXPECT_EQ(ValuesOf(cursor, kAgeTag), (Values{1, 3, 2})) << stored;
    }
}

// A list names its members by ID in one database, as every index entry does. So a linked object
// may not share its ID with an object of that database's family: the link, or the own object that
// comes after it, is refused, and what was stored is held whole.
TEST(Query, ARunHoldsEveryLinkedObjectOrFails) {
    const struct {
        const char* name;
        KivObjectID firstLinkedID;  // this database's own people have the IDs 1 to 3
        bool pupils;                // whether the own people are pupils
        bool linkedFirst;           // whether the own people come after the links
        Values refused;             // the ages whose add fails
    } cases[] = {{"IDs apart", 4, false, false, {}},
                 {"IDs shared", 1, false, false, {10, 11, 12}},
                 {"IDs shared with pupils", 1, true, false, {10, 11, 12}},
                 {"one ID shared, links first", 3, false, true, {2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDatabase other;
        const ScratchDatabase db;
        Values all;
        // Keeps `all` equal to what the database must hold: an age counts if its add is expected
        // to succeed, and otherwise the add has to fail.
        const auto store = [&](int32_t age, const auto& add) {
            if (std::find(c.refused.begin(), c.refused.end(), age) == c.refused.end()) {
                add();
                all.push_back(age);
            } else {
                EXPECT_KIV_FAILURE(add(), "OS Error!") << age;
            }
        };
        const auto addOwn = [&] {
            for (const int32_t age : Sequence(3)) {
                const TKivSwizzler<Person> person =
                    c.pupils ? new Pupil(age, "", -age) : new Person(age, "", -age);
                person->setID(1 + age);
                store(age, [&] { db->addObject(person); });
            }
        };
        if (!c.linkedFirst) addOwn();
        for (int32_t age = 10; age < 13; ++age) {
            const TKivSwizzler<Person> linked = new Person(age, "", -age);
            // Age 10 gets firstLinkedID itself. When that is 3, the links take the IDs 3 to 5, so
            // of the own people just age 2, with ID 3, collides.
            linked->setID(c.firstLinkedID + age - 10);
            other->addObject(linked);
            store(age, [&] { db->addXDBLink(linked); });
        }
        if (c.linkedFirst) addOwn();
        std::sort(all.begin(), all.end());
        Cursor cursor;
        db->getIterator(cursor, Person::kClassID, true);
        Values walked = ValuesOf(cursor, kAgeTag);
        std::sort(walked.begin(), walked.end());
        EXPECT_EQ(walked, all);

        const TKivSwizzler<CKivQuery> query = AddQuery(db);
        query->addList(&kByScore);
        RunQuery(query, db);
        // Rising scores mean falling ages, as each score is the negated age.
        std::reverse(all.begin(), all.end());
        EXPECT_EQ(AgesIn(query, 0), all);
        db->getIterator(cursor, Person::kClassID, true, nullptr, &kByScore, true, 0, true);
        EXPECT_EQ(ValuesOf(cursor, kAgeTag), all);
    }
}

}  // namespace
