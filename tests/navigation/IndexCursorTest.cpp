/*
 * Checks cursors over a scratch database by comparing where they stand and what they count and
 * remove with plain lists, a sorted set and hand-worked values. People opens a cursor, by age
 * unless another order is passed; with a null order the walk goes class by class. CurrentID and
 * WalkBack turn positions into object IDs, and AddOfClass spreads objects over four classes. A
 * helper that walks a cursor leaves it past the end, so the steps that follow it start from there.
 */
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "kiv/keys/ComplexKey.h"
#include "tests/navigation/Fixtures.h"

namespace {

using Cursor = TKivSwizzler<CKivIterator>;
using IDs = std::vector<KivObjectID>;

const CKivOrder kByAge{kAgeTag};

// A null key selects everything in the class scope. A null order is not the same as leaving the
// argument out: it gives the walk by class, while the default gives the walk by age.
Cursor People(const ScratchDatabase& db, CKivKey* key = nullptr, const CKivOrder* order = &kByAge,
              bool ascending = true, KivClassID classID = Person::kClassID,
              bool subclasses = true) {
    Cursor cursor;
    db->getIterator(cursor, classID, subclasses, key, order, ascending);
    return cursor;
}

// Gives 0 when the cursor stands on no object, and callers read that as no match.
KivObjectID CurrentID(CKivIterator* cursor) {
    TKivSwizzler<CKivPersist> object;
    cursor->currentObject(object);
    return object ? object->getID() : 0;
}

/// The IDs met on the way back from wherever the cursor stands.
IDs WalkBack(CKivIterator* cursor) {
    // previousEntry moves before the ID is read, so the object under the cursor at the call is
    // left out. After a finished walk the first step back lands on the last object, and the result
    // is the whole walk reversed.
    IDs ids;
    while (cursor->previousEntry() != nullptr) ids.push_back(CurrentID(cursor));
    return ids;
}

IDs Reversed(IDs ids) {
    std::reverse(ids.begin(), ids.end());
    return ids;
}

// The remainder picks the class, and tests count on this order: choices 0 to 3 make a Person, a
// Pupil, a Graduate and a Teacher. A Graduate also counts as a Pupil, so a walk over pupils with
// subclasses meets remainders 1 and 2.
TKivSwizzler<Person> AddOfClass(const ScratchDatabase& db, unsigned choice, int32_t age,
                                double score = 0) {
    switch (choice % 4) {
        case 0:
            return db.add<Person>(age, "", score);
        case 1:
            return db.add<Pupil>(age, "", score);
        case 2:
            return db.add<Graduate>(age, "", score);
        default:
            return db.add<Teacher>(age, "", score);
    }
}

TKivSwizzler<CKivKey> Both(CKivKey* first, CKivKey* second) {
    const TKivSwizzler<CKivAndKey> key = new CKivAndKey;
    key->addTerm(first);
    key->addTerm(second);
    return key;
}

/// An age key that counts how often it is asked.
class CountingKey : public TKivTypeKey<PKivLongType> {
public:
    CountingKey(int32_t age, int32_t mask) : TKivTypeKey(kAgeTag, age, mask) {}

    // Counts the call and leaves the answer to the base class, so a search goes as it would with a
    // plain age key.
    int32_t compare(const CKivPersistBase* target, int32_t index, int32_t* order) const override {
        ++fComparisons;
        return TKivTypeKey::compare(target, index, order);
    }

    mutable int fComparisons = 0;
};

/// Calls back, once, from inside its own adding: there the database only queues other requests.
class Host : public TKivPersistClass<Host, CKivPersist, 820> {
public:
    void add(CKivDatabase* database) override {
        CKivPersist::add(database);
        // The base class's add comes first, so the callback runs with the object's own adding
        // under way. The exchange empties onAdd before the call, so a further add, even one made
        // by the callback, does not run it again.
        if (onAdd) std::exchange(onAdd, nullptr)();
    }

    std::function<void()> onAdd;
};

TEST(IndexCursor, YieldsEachMatchOnceForEverySelectionInBothDirections) {
    struct Row {
        KivObjectID id;
        KivClassID classID;
        int32_t age;
        int32_t score;
    };
    const ScratchDatabase db;
    std::vector<Row> rows;
    std::mt19937 random(1);
    for (int i = 0; i < 120; ++i) {
        // The first draw makes a third of the people 20 and the second adds a few, so about 42 of
        // the 120 share that age and the index has a long run of equal keys.
        const auto age = static_cast<int32_t>(random() % 3 == 0 ? 20 : random() % 40);
        const auto score = static_cast<int32_t>(random() % 3);
        const TKivSwizzler<Person> person = AddOfClass(db, random(), age, score);
        rows.push_back({person->getID(), person->getClassID(), age, score});
    }
    db.commitAndReopen();

    const auto score = [](int32_t value) {
        return new TKivTypeKey<PKivDoubleType>(kScoreTag, value);
    };
    // Each key is paired with a plain predicate on a row, so the expected matches do not come from
    // the cursor being tested.
    const struct {
        const char* name;
        TKivSwizzler<CKivKey> key;
        std::function<bool(const Row&)> matches;
    } keys[] = {
        {"none", nullptr, [](auto&) { return true; }},
        {"equal", LongKey(kAgeTag, 20), [](auto& r) { return r.age == 20; }},
        {"below", LongKey(kAgeTag, 20, kKivLess), [](auto& r) { return r.age < 20; }},
        {"above", LongKey(kAgeTag, 20, kKivGreater), [](auto& r) { return r.age > 20; }},
        {"other", LongKey(kAgeTag, 20, kKivLess | kKivGreater),
         [](auto& r) { return r.age != 20; }},
        {"nobody", LongKey(kAgeTag, 99), [](auto&) { return false; }},
        {"range", new CKivRangeKey(LongKey(kAgeTag, 18), LongKey(kAgeTag, 25)),
         [](auto& r) { return r.age >= 18 && r.age <= 25; }},
        {"unindexed", score(1), [](auto& r) { return r.score == 1; }},
        {"and", Both(score(2), LongKey(kAgeTag, 20)),
         [](auto& r) { return r.age == 20 && r.score == 2; }},
        {"and, indexed first", Both(LongKey(kAgeTag, 20), score(2)),
         [](auto& r) { return r.age == 20 && r.score == 2; }},
    };
    const struct {
        KivClassID classID;
        bool subclasses;
        std::set<KivClassID> admits;
    } scopes[] = {
        {Person::kClassID,
         true,
         {Person::kClassID, Pupil::kClassID, Graduate::kClassID, Teacher::kClassID}},
        {kKivPersistID,
         true,
         {Person::kClassID, Pupil::kClassID, Graduate::kClassID, Teacher::kClassID}},
        {Person::kClassID, false, {Person::kClassID}},
        {Pupil::kClassID, true, {Pupil::kClassID, Graduate::kClassID}},
        {Pupil::kClassID, false, {Pupil::kClassID}},
    };
    for (const auto& scope : scopes) {
        for (const auto& key : keys) {
            SCOPED_TRACE(testing::Message()
                         << scope.classID << ' ' << scope.subclasses << ' ' << key.name);
            std::vector<Row> matching;
            std::copy_if(rows.begin(), rows.end(), std::back_inserter(matching),
                         [&](const Row& row) {
                             return scope.admits.count(row.classID) != 0 && key.matches(row);
                         });
            IDs byID;
            for (const Row& row : matching) byID.push_back(row.id);
            // The rows lie in the order of adding, and the stable sort keeps that order among
            // people of equal age. The test thus demands that ties in the age index come in ID
            // order.
            std::stable_sort(matching.begin(), matching.end(),
                             [](auto& a, auto& b) { return a.age < b.age; });
            IDs byAge;
            for (const Row& row : matching) byAge.push_back(row.id);

            for (const CKivOrder* order : {&kByAge, static_cast<const CKivOrder*>(nullptr)}) {
                const Cursor up = People(db, key.key, order, true, scope.classID, scope.subclasses);
                const Cursor down =
                    People(db, key.key, order, false, scope.classID, scope.subclasses);
                EXPECT_EQ(up->getCount(), static_cast<int32_t>(byID.size()));
                // The walk up leaves its cursor past the last object, which is where WalkBack has
                // to start to meet the whole selection again. The cursor that runs down must give
                // the mirror image both ways.
                IDs ids = IDsOf(up);
                EXPECT_EQ(WalkBack(up), Reversed(ids));
                EXPECT_EQ(IDsOf(down), Reversed(ids));
                EXPECT_EQ(WalkBack(down), ids);
                // In a walk by class the IDs can fall at the step from one class to the next. They
                // are sorted first, so just the selection is compared; by age the exact sequence
                // counts.
                if (order == nullptr) std::sort(ids.begin(), ids.end());
                EXPECT_EQ(ids, order != nullptr ? byAge : byID);
            }
        }
    }
}

TEST(IndexCursor, FollowsItsObjectThroughRandomEdits) {
    // Without an order the cursor walks each class's own index, which a change of age leaves alone.
    for (const CKivOrder* order : {&kByAge, static_cast<const CKivOrder*>(nullptr)}) {
        SCOPED_TRACE(order != nullptr ? "by age" : "by class");
        const ScratchDatabase db;
        std::mt19937 random(2);
        using Entry = std::pair<int32_t, KivObjectID>;
        // Holds pairs of age and ID, or of class number and ID, so that it sorts as the walk does.
        // The entry `at` is where the cursor ought to stand, and an action changes the model and
        // `at` in the same way as the database and the cursor.
        std::set<Entry> model;
        unsigned added = 0;
        const auto add = [&] {
            const auto age = static_cast<int32_t>(random() % 50);
            // The first four make the class records in the order in which the classes are walked.
            const unsigned drawn = random();
            const unsigned choice = added < 4 ? added : drawn;
            ++added;
            const KivObjectID id = AddOfClass(db, choice, age)->getID();
            model.emplace(order != nullptr ? age : static_cast<int32_t>(choice % 4), id);
        };
        for (int i = 0; i < 150; ++i) add();
        const Cursor cursor = People(db, nullptr, order);
        Entry at = *model.begin();

        for (int step = 0; step < 900; ++step) {
            const auto here = model.find(at);
            // Of the eight actions two add, one removes the current object, one removes and one
            // ages a random object, two step on and one steps back. A step on from the last entry
            // turns into a step back, and a step back from the first does nothing.
            const unsigned action = random() % 8;
            if (action < 2) {
                add();
            } else if (action < 5) {
                const Entry victim =
                    action == 2 ? at : *std::next(model.begin(), random() % model.size());
                // By age, an object changed from 20 to 35 counts as leaving its place. A cursor
                // that stood on it is expected on the neighbour, not at 35.
                const bool leavesIndex = action != 4 || order != nullptr;
                // The cursor moves to the next entry, or to the one before when it stood on the
                // last. The neighbour is read before the erase, which makes `here` invalid.
                if (leavesIndex && victim == at)
                    at = std::next(here) != model.end() ? *std::next(here) : *std::prev(here);
                if (leavesIndex) model.erase(victim);
                if (action == 4) {
                    const auto age = static_cast<int32_t>(random() % 50);
                    db.find(victim.second)->setAge(age);
                    if (leavesIndex) model.emplace(age, victim.second);
                } else {
                    db->removeObject(db.find(victim.second));
                }
            } else if (action < 7 && std::next(here) != model.end()) {
                at = *std::next(here);
                cursor->nextEntry();
            } else if (here != model.begin()) {
                at = *std::prev(here);
                cursor->previousEntry();
            }
            // Steps 0, 200, 400, 600 and 800 commit, so the cursor also has to keep its place
            // across a commit.
            if (step % 200 == 0) db.commit();
            ASSERT_EQ(CurrentID(cursor), at.second) << step;
            if (order == nullptr) continue;
            ASSERT_EQ(cursor->getEntryPosition(), std::distance(model.begin(), model.find(at)))
                << step;
        }
    }
}

TEST(IndexCursor, AWalkThatHasEndedStaysEndedWhenItsLastObjectGoes) {
    const ScratchDatabase db;
    for (const int32_t age : {1, 2, 3}) db.addPerson(age);
    const Cursor cursor = People(db, nullptr, &kByAge, true, Person::kClassID, false);
    EXPECT_EQ(ValuesOf(cursor, kAgeTag), (Values{1, 2, 3}));
    EXPECT_EQ(cursor->removeCurrent(), 0);

    // Age 3 was the last object met. Its removal must not pull the ended cursor back onto age 2;
    // the walk back then starts with 2.
    db->removeObject(db.findByAge(3));
    EXPECT_FALSE(cursor->more());
    EXPECT_EQ(cursor->removeCurrent(), 0);
    EXPECT_EQ(WalkBack(cursor), (IDs{db.findByAge(2)->getID(), db.findByAge(1)->getID()}));
}

TEST(IndexCursor, RemovingInsideAnotherRequestMovesOnEachTime) {
    Host::RegisterClass("Host");
    // By age the entry goes at once; by class it stays in the ID index until the removal runs.
    for (const CKivOrder* order : {&kByAge, static_cast<const CKivOrder*>(nullptr)}) {
        SCOPED_TRACE(order != nullptr ? "by age" : "by class");
        const ScratchDatabase db;
        IDs people;
        for (const int32_t age : {1, 2, 3}) people.push_back(db.addPerson(age)->getID());
        const Cursor cursor = People(db, nullptr, order, true, Person::kClassID, false);

        IDs removed;
        const TKivSwizzler<Host> host = new Host;
        host->onAdd = [&] {
            // The counter bounds the loop: were the cursor to stay on an object whose removal is
            // still queued, more() alone would not end it.
            for (size_t i = 0; i < people.size() && cursor->more(); ++i) {
                removed.push_back(CurrentID(cursor));
                EXPECT_EQ(cursor->removeCurrent(), 1);
            }
            EXPECT_FALSE(cursor->more());
        };
        db->addObject(host);
        EXPECT_EQ(removed, people);
        db.commit();
        EXPECT_EQ(db->getObjectCount(Person::kClassID), 0);
    }
}

TEST(IndexCursor, AWalkCanRemoveOrChangeWhatItMeets) {
    const CKivOrder byName{kNameTag};
    for (const CKivOrder* order : {&kByAge, &byName, static_cast<const CKivOrder*>(nullptr)}) {
        SCOPED_TRACE(order == &kByAge ? "by age" : order != nullptr ? "by name" : "by class");
        const ScratchDatabase db;
        for (int32_t age = 0; age < 200; ++age) {
            AddOfClass(db, age, age)->setName(std::to_string(1000 - age));
        }

        // Removing through the cursor leaves it on the next object, which is then current.
        Values kept;
        TKivSwizzler<Person> person;
        const Cursor cursor = People(db, nullptr, order);
        // The step expression just reads the current object again, because the body does the
        // moving: removeCurrent for an even age, nextEntry for an odd one. A nextEntry after
        // removeCurrent would skip an object.
        for (cursor->currentObject(person); cursor->more(); cursor->currentObject(person)) {
            if (person->age() % 2 == 0) {
                cursor->removeCurrent();
            } else {
                kept.push_back(person->age());
                cursor->nextEntry();
            }
        }
        EXPECT_EQ(kept.size(), 100U);
        EXPECT_EQ(db->getObjectCount(Person::kClassID), 100);
        // The next loop changes ages, which would move entries in the very index that a walk by
        // age follows.
        if (order == &kByAge) continue;

        // A change to a field of another order moves nothing under the cursor.
        int32_t visits = 0;
        const Cursor changing = People(db, nullptr, order);
        for (changing->currentObject(person); changing->more(); changing->nextObject(person)) {
            // The odd ages 1 to 199 become 1001 to 1199, all above the 1000 of the closing count.
            // A person met twice would show in visits.
            person->setAge(person->age() + 1000);
            ++visits;
        }
        EXPECT_EQ(visits, 100);
        EXPECT_EQ(People(db, LongKey(kAgeTag, 1000, kKivGreater), nullptr)->getCount(), 100);
    }
}

TEST(IndexCursor, RemoveAllTakesTheSelectionAndNothingElse) {
    for (const CKivOrder* order : {&kByAge, static_cast<const CKivOrder*>(nullptr)}) {
        const ScratchDatabase db;
        // Gives each class 40 objects, one for each age from 0 to 39.
        for (int32_t i = 0; i < 160; ++i) AddOfClass(db, i, i / 4);
        const Cursor bystander = People(db, nullptr, order, true, Graduate::kClassID);

        const Cursor pupils = People(db, nullptr, order, true, Pupil::kClassID);
        // The cursor stands in the middle of its 80 matches, and removeAll must still take the
        // whole selection, 40 pupils and 40 graduates, not just what lies ahead.
        pupils->leap(50);
        EXPECT_EQ(pupils->removeAll(), 80);
        EXPECT_FALSE(bystander->more());
        // Of the 80 objects left, those aged 10 to 39 go, 30 from each of the two classes. The ten
        // aged 0 to 9 stay in both.
        EXPECT_EQ(People(db, LongKey(kAgeTag, 9, kKivGreater), order, false)->removeAll(), 60);
        EXPECT_EQ(db->getObjectCount(Person::kClassID, false), 10);
        EXPECT_EQ(db->getObjectCount(Teacher::kClassID), 10);

        const Cursor rest = People(db, nullptr, order);
        EXPECT_EQ(rest->removeAll(), 20);
        EXPECT_EQ(rest->getState(), kKivNoTree);
        rest->addHere(TKivSwizzler<Person>(new Teacher(7)), true);
        EXPECT_EQ(ValuesOf(rest, kAgeTag), Values{7});
    }
}

TEST(IndexCursor, CrossesToTheNextClassWhenItsOwnLosesItsLastObject) {
    const ScratchDatabase db;
    const TKivSwizzler<Person> only = db.addPerson(1);
    db.add<Pupil>(2);
    const Cursor wide = People(db, nullptr, nullptr);
    const Cursor narrow = People(db, nullptr, nullptr, true, Person::kClassID, false);

    // Both cursors stand on this object. Its removal leaves narrow with nothing to walk, while
    // wide must go on to the Pupil.
    db->removeObject(only);
    EXPECT_EQ(narrow->getState(), kKivNoTree);
    EXPECT_EQ(ValuesOf(wide, kAgeTag), Values{2});
}

TEST(IndexCursor, LeapsLandWhereStepsWould) {
    const ScratchDatabase db;
    // The classes get uneven shares, as i % 7 leads to the remainders 0, 1, 2, 3, 0, 1, 2: one
    // teacher to two of each other class. Each age occurs six times.
    for (int32_t i = 0; i < 300; ++i) AddOfClass(db, i % 7, i % 50);
    const struct {
        const char* name;
        TKivSwizzler<CKivKey> key;
        const CKivOrder* order;
        KivClassID classID;
    } cases[] = {
        {"one tree", nullptr, &kByAge, Person::kClassID},
        {"across classes", nullptr, nullptr, Person::kClassID},
        {"shared index", nullptr, &kByAge, Pupil::kClassID},
        {"keyed", LongKey(kAgeTag, 10, kKivGreater), &kByAge, Person::kClassID},
    };
    std::mt19937 random(3);
    for (const auto& c : cases) {
        for (const bool ascending : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << ' ' << ascending);
            const Cursor cursor = People(db, c.key, c.order, ascending, c.classID);
            const IDs ids = IDsOf(cursor);
            const auto count = static_cast<int32_t>(ids.size());
            // Coming back in from the end is no move of its own.
            ASSERT_TRUE(cursor->leap(-1));
            int32_t position = count - 2;
            for (int i = 0; i < 12; ++i) {
                ASSERT_EQ(CurrentID(cursor), ids[position]);
                const auto target = static_cast<int32_t>(random() % count);
                // The exchange gives the old position and stores the new one. From 298 to a target
                // of 40 the leap is -258; an equal target gives a leap of 0, which must succeed
                // too.
                ASSERT_TRUE(cursor->leap(target - std::exchange(position, target)));
            }
            // Aims one place beyond the last object: with 300 objects and the cursor at 298, a
            // leap of 2 would need index 300.
            EXPECT_FALSE(cursor->leap(count - position));
            EXPECT_EQ(cursor->getState(), kKivNextDone);
            cursor->reset();
            // INT32_MIN has no positive counterpart in 32 bits, so the distance cannot simply be
            // negated to count the steps back.
            EXPECT_FALSE(cursor->leap(INT32_MIN));
            EXPECT_EQ(cursor->getState(), kKivPreviousDone);
        }
    }
}

TEST(IndexCursor, LeapsAndKeysReadLittleOfALargeIndex) {
    constexpr int32_t kCount = 2500;
    const ScratchDatabase db;
    for (int32_t age = 0; age < kCount; ++age) db.addPerson(age);
    db.commitAndReopen();

    const Cursor cursor = People(db);
    const int64_t atStart = CKivRecyclable::FCacheUsed;
    ASSERT_TRUE(cursor->leap(2100));
    // Taken at once, before getEntryPosition and find can read more and blur the figure.
    const int64_t readByLeap = CKivRecyclable::FCacheUsed - atStart;
    EXPECT_EQ(cursor->getEntryPosition(), 2100);
    EXPECT_EQ(db.find(CurrentID(cursor))->age(), 2100);
    const int64_t beforeWalk = CKivRecyclable::FCacheUsed;
    while (cursor->previousEntry() != nullptr) {
    }
    EXPECT_LT(readByLeap * 4, CKivRecyclable::FCacheUsed - beforeWalk);

    // The last member is the age of the first match in the walk's direction, or -1 for none. Going
    // down to 1999 entry by entry would mean passing the 500 ages from 2499 to 2000, far more than
    // the 80 comparisons allowed.
    const struct {
        int32_t age;
        int32_t mask;
        bool ascending;
        int32_t first;
    } cases[] = {
        {2000, kKivLess, true, 0}, {2000, kKivLess, false, 1999},
        {5, kKivGreater, true, 6}, {5, kKivGreater, false, kCount - 1},
        {-1, kKivEqual, true, -1}, {kCount, kKivEqual, false, -1},
    };
    for (const auto& c : cases) {
        TKivLocalKey<CountingKey> key(c.age, c.mask);
        const KivObjectID id = CurrentID(People(db, &key, &kByAge, c.ascending));
        EXPECT_EQ(id != 0 ? db.find(id)->age() : -1, c.first);
        EXPECT_LT(key.fComparisons, 80) << c.age;
    }
}

TEST(IndexCursor, CopiesAndCursorsThatShareAKeyWalkIndependently) {
    const ScratchDatabase db;
    // Pupils get the ages 1, 5, 9 and 13, teachers 3, 7, 11 and 15. The key above 4 drops the
    // first of each.
    for (int32_t i = 0; i < 16; ++i) AddOfClass(db, i, i);
    const TKivSwizzler<CKivKey> key = LongKey(kAgeTag, 4, kKivGreater);
    const Cursor pupils = People(db, key, &kByAge, true, Pupil::kClassID, false);
    const Cursor teachers = People(db, key, &kByAge, true, Teacher::kClassID);
    EXPECT_EQ(pupils->getKey(), key.get());

    pupils->nextEntry();
    // Cloned with the cursor on age 9, the copy has to keep both that place and the old key when
    // the original gets a new key and is reset.
    const Cursor copy = pupils->clone();
    pupils->setKey(LongKey(kAgeTag, 4, kKivLess));
    pupils->reset();
    EXPECT_EQ(ValuesOf(pupils, kAgeTag), Values{1});
    EXPECT_EQ(ValuesOf(copy, kAgeTag), (Values{9, 13}));
    EXPECT_EQ(ValuesOf(teachers, kAgeTag), (Values{7, 11, 15}));
}

TEST(IndexCursor, DoUntilStaysOnTheEntryAtWhichItIsStopped) {
    const ScratchDatabase db;
    for (int32_t i = 0; i < 4; ++i) AddOfClass(db, i, i);
    Cursor cursor;
    db->getIterator(cursor, Person::kClassID, true, nullptr, nullptr, true, 77);
    // Each class's entries can only be resolved in that class's context.
    const KivEntryVisitor stopAtTwo = [](CKivSwizzler&, const CKivCollection* leaf, int32_t index,
                                         int32_t callerValue, void*) -> uint32_t {
        TKivSwizzler<CKivPersistBase> object;
        leaf->getObject(object, index);
        // A result other than 0 stops the walk and is what doUntil returns. Here callerValue is
        // the 77 given to getIterator.
        return object.as<Person>()->age() == 2 ? callerValue : 0;
    };
    CKivSwizzler result;
    EXPECT_EQ(cursor->doUntil(result, stopAtTwo, nullptr), 77U);
    EXPECT_EQ(db.find(CurrentID(cursor))->getClassID(), Graduate::kClassID);
}

TEST(IndexCursor, EndsWhenItsTreeHasGone) {
    const std::function<void(const ScratchDatabase&)> endings[] = {
        [](auto& db) { db->revert(); },
        [](auto& db) { db->close(); },
    };
    for (const auto& end : endings) {
        const ScratchDatabase db;
        for (int32_t i = 0; i < 100; ++i) AddOfClass(db, i, i);
        const TKivSwizzler<Box> box = db.add<Box>();
        Fill(db, box->items(), Sequence(70));
        db.commit();

        Cursor cursors[] = {People(db), People(db, nullptr, nullptr), People(db), nullptr};
        IDsOf(cursors[2]);
        box->items().getIterator(cursors[3]);
        // Added after the commit, so the revert has something to undo; the 100 counted at the end
        // leave this person out.
        db.addPerson(3);
        end(db);
        for (const Cursor& cursor : cursors) {
            EXPECT_FALSE(cursor->more());
            EXPECT_EQ(cursor->previousEntry(), nullptr);
            EXPECT_EQ(cursor->nextEntry(), nullptr);
            EXPECT_FALSE(cursor->leap(40));
            EXPECT_EQ(cursor->removeAll(), 0);
            EXPECT_EQ(cursor->getEntryPosition(), -1);
            EXPECT_EQ(cursor->getState(), kKivNoTree);
        }
        // After a revert the database is still open, and a reset lets the cursor find the stored
        // objects again. After a close there is nothing to find.
        cursors[0]->reset();
        EXPECT_EQ(IDsOf(cursors[0]).size(), db->isOpen() ? 100U : 0U);
    }
}

}  // namespace
