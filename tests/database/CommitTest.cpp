/*
 * Checks what a database's file and indices hold after changes are committed, reverted, dropped by
 * a reopen or saved under another name. Many tests keep an Ages map of ID to age beside the
 * database and compare the two at the end. Names are derived from ages, so that one map predicts
 * the order of the identity, age and name indices. A ScopedBudget makes memory scarce, and the
 * onWrite hook of a Hooked object runs code in the middle of a commit. Running out of memory is
 * caught as an int, while KivThrowCode throws a long.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "database/DatabaseParts.h"
#include "kiv/database/Laundry.h"
#include "kiv/database/Transaction.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/storage/BlobObject.h"
#include "tests/database/Hooked.h"
#include "tests/support/ExpectFailure.h"

namespace {

using Ages = std::map<KivObjectID, int32_t>;

// Names sort in the opposite order of ages: age 1 gives n899999 and age 2 gives n899998. Text
// order agrees with number order only while the number keeps six digits, which holds for ages from
// -99999 to 800000.
std::string NameFor(int32_t age) {
    return "n" + std::to_string(900000 - age);
}

/// Checks the count, every object and all three indices.
void ExpectContents(const ScratchDatabase& db, const Ages& ages) {
    ASSERT_EQ(db->getObjectCount(Person::kClassID), static_cast<int32_t>(ages.size()));
    IDs ids;
    // The map iterates by ascending ID, so ids starts out in the order expected of the identity
    // index.
    for (const auto& [id, age] : ages) {
        const TKivSwizzler<Person> person = db.find(id);
        ASSERT_TRUE(person) << id;
        ASSERT_EQ(person->age(), age) << id;
        ids.push_back(id);
    }
    ASSERT_EQ(db.idsBy(kKivIdentityTag), ids);
    // A stable sort keeps people of equal age in ascending ID order, which is the order the index
    // must give for equal keys.
    std::stable_sort(ids.begin(), ids.end(),
                     [&](auto a, auto b) { return ages.at(a) < ages.at(b); });
    ASSERT_EQ(db.idsBy(kAgeTag), ids);
    // This sorts the list already ordered by age. People of equal age still stand in ascending ID
    // order there, and they share a name too, so the tie rule is the same for the name index.
    std::stable_sort(ids.begin(), ids.end(),
                     [&](auto a, auto b) { return ages.at(a) > ages.at(b); });
    ASSERT_EQ(db.idsBy(kNameTag), ids);
}

// Makes one change to the database and the same change to the map. Out of ten calls about the
// given number add a person. Of the others two thirds remove one and a third change one, so 8 lets
// the database grow and 1 lets it shrink.
void ChangeAtRandom(const ScratchDatabase& db, Ages& ages, std::mt19937& random, uint32_t adds) {
    const auto age = static_cast<int32_t>(random() % 500);
    // The drawn number lies between 0 and the largest ID in the map, so lower_bound finds an entry
    // whenever the map has one. With IDs 2 and 7, a draw of 3 picks 7. The end is reached only
    // when the map is empty, and then the call has to add.
    const auto victim = ages.lower_bound(static_cast<KivObjectID>(
        ages.empty() ? 0 : random() % static_cast<uint32_t>(ages.rbegin()->first + 1)));
    if (victim == ages.end() || random() % 10 < adds) {
        ages[db.addPerson(age, NameFor(age))->getID()] = age;
    } else if (random() % 3 != 0) {
        db->removeObject(db.find(victim->first));
        ages.erase(victim);
    } else {
        const TKivSwizzler<Person> person = db.find(victim->first);
        // Age and name change together, because ExpectContents works out the name order from the
        // ages alone.
        person->setAge(age);
        person->setName(NameFor(age));
        victim->second = age;
    }
}

TEST(Commit, TheFileFollowsCommitsAndRevertsOfRandomChanges) {
    const ScratchDatabase db;
    const ScopedBudget recycleOften(160 * 1024);
    // The fixed seed makes each run take the same path.
    std::mt19937 random(1);
    Ages committed;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        // The changes go into a copy, so a round that ends without a commit just drops it and the
        // committed map stays right.
        Ages ages = committed;
        for (int change = 0; change < 60; ++change) {
            // Rounds 0 to 34 add in about 80% of the changes. Later ones add in 10%, remove in 60%
            // and change in 30%, so the trees and the file also go through shrinking.
            ChangeAtRandom(db, ages, random, round < 35 ? 8 : 1);
        }
        // Of the eight endings, 0 reverts and 1 reopens without a commit, which must lose the same
        // changes. 2, 4 and 6 commit the changes, 3, 5 and 7 commit all, and 6 and 7 then also
        // reopen, so that later rounds start from what the file holds.
        const uint32_t ending = random() % 8;
        if (ending == 0) {
            db->revert();
        } else if (ending == 1) {
            db.reopen();
        } else {
            db.commit(ending % 2 == 0 ? kKivCommitChanges : kKivCommitAll);
            ASSERT_FALSE(db->isDirty());
            committed = ages;
            if (ending > 5) db.reopen();
        }
        if (round % 10 == 9) {
            ASSERT_NO_FATAL_FAILURE(ExpectContents(db, committed));
        }
    }
}

TEST(Commit, ChangesAfterAnyKindOfCommitAreStillRecorded) {
    for (const bool hasFreeSpace : {false, true}) {
        const ScratchDatabase db;
        for (int32_t age = 0; age < 40; ++age) db.addPerson(age);
        if (hasFreeSpace) db->removeObject(db.find(1));
        // Keeping the object referenced over the commit is the point: the change is made to the
        // instance that the commit has already dealt with, not to one read afresh.
        const TKivSwizzler<Person> held = db.find(40);
        db.commit(kKivCommitAll);
        // Object 40 was added with age 39. An age of -1 puts it at the front of the age index, so
        // the reopened file shows whether both the record and the index entry were written.
        held->setAge(-1);
        db.commitAndReopen();
        EXPECT_EQ(db.idsBy(kAgeTag).front(), 40);
        EXPECT_EQ(db.find(40)->age(), -1);
    }
}

TEST(Commit, AnObjectThatNamesAListOfChangesWithoutItIsRefused) {
    const ScratchDatabase db;
    db.addPerson(1);
    db.addPerson(2);
    db.commit();
    const TKivSwizzler<Person> changed = db.find(1);
    const TKivSwizzler<Person> clean = db.find(2);
    changed->setAge(10);
    ASSERT_NE(changed->getLaundry(), nullptr);
    // The clean object now points to a laundry whose list does not hold it. Were its change
    // accepted on the strength of that pointer, no list would lead a commit to the object.
    clean->setLaundry(changed->getLaundry());
    EXPECT_KIV_FAILURE(clean->setAge(20), "OS Error!");
    // The false pointer is taken back before the commit, which then has to write the one real
    // change.
    clean->setLaundry(nullptr);
    db.commitAndReopen();
    EXPECT_EQ(db.find(1)->age(), 10);
}

TEST(Commit, CommittingAllMovesLoadedRecordsIntoFreeSpace) {
    const ScratchDatabase db;
    Ages ages;
    for (int32_t age = 0; age < 600; ++age) ages[db.addPerson(age, NameFor(age))->getID()] = age;
    db.commit();
    // The IDs run from 1 to 600, so the people 501 to 600 stay. Their records were added last,
    // with the space of 500 removed ones to move into.
    for (KivObjectID id = 1; id <= 500; ++id) {
        db->removeObject(db.find(id));
        ages.erase(id);
    }
    db.commit();
    const size_t before = ReadFile(db.path()).size();
    db.commit(kKivCommitAll);
    // A sixth of the people is left, so half the old size leaves ample room for the indices and
    // for space that cannot be used.
    EXPECT_LT(ReadFile(db.path()).size(), before / 2);
    db.reopen();
    ExpectContents(db, ages);
}

TEST(Commit, UncommittedWorkBeyondTheBudgetFailsAndCanBeReverted) {
    const ScratchDatabase db;
    db.addPerson(1, NameFor(1));
    db.commit();
    const ScopedBudget small(64 * 1024);
    // The loop has no other way out than the failure. Work that is not committed cannot be dropped
    // from memory to make room, so the adds have to hit the budget.
    EXPECT_KIV_FAILURE(while (true) db.addPerson(2), "Out of memory!");
    db->revert();
    ExpectContents(db, {{1, 1}});
}

TEST(Commit, AnAddThatRunsOutOfMemoryLeavesTheDatabaseAsItWas) {
    // Several budgets make the memory run out at different points of an add.
    for (const int32_t budget : {64 * 1024, 96 * 1024, 160 * 1024, 256 * 1024}) {
        const ScratchDatabase db;
        const ScopedBudget small(budget);
        Ages ages;
        for (int32_t age = 0;; ++age) {
            TKivSwizzler<Person> person;
            try {
                // The person is made here and not by addPerson, so that the handler can still look
                // at it. It is null there if making the object itself failed, and otherwise must
                // not have kept an ID.
                person = new Person(age % 500, NameFor(age % 500));
                db->addObject(person);
            } catch (int) {
                EXPECT_FALSE(person && person->isPermanent()) << budget;
                break;
            }
            // The map learns of a person only after addObject has returned, so the one that failed
            // is not expected in the file.
            ages[person->getID()] = person->age();
        }
        // What the failed add leaves in memory must not go into the file.
        db.commit();
        db.reopen();
        ExpectContents(db, ages);
    }
}

// A field that an index orders is changed by taking the object out of the index, changing the
// field and entering the object again. Running out of memory in the last step would leave the
// object out of the index, where no search finds it.
TEST(Commit, AChangeOfAnIndexedFieldThatRunsOutOfMemoryLeavesTheObjectIndexed) {
    constexpr int32_t kPeople = 3000;
    constexpr int32_t kAges = 500;
    // The budget goes up in steps of 4 KB, so that the failure falls on different steps of taking
    // out, changing and entering.
    for (int32_t budget = 64 * 1024; budget <= 128 * 1024; budget += 4 * 1024) {
        SCOPED_TRACE(budget);
        const ScratchDatabase db;
        std::map<KivObjectID, std::string> names;
        for (int32_t i = 0; i < kPeople; ++i) {
            names[db.addPerson(i % kAges, NameFor(i % kAges))->getID()] = NameFor(i % kAges);
        }
        db.commit();
        KivObjectID failed = 0;
        std::string wanted;
        {
            const ScopedBudget small(budget);
            for (auto& [id, name] : names) {
                // Each new name differs from the old one. Object 1 starts with the name for age 0
                // and gets the one for 251, object 2 goes from 1 to 252, and so on, wrapping at
                // 500. Every change therefore has to move an index entry.
                wanted = NameFor((id + kAges / 2) % kAges);
                try {
                    db.find(id)->setName(wanted);
                } catch (int) {
                    failed = id;
                    break;
                }
                // This is reached only if setName returned, so after a failure the map still has
                // the old name of that object.
                name = wanted;
            }
            // The commit runs while the budget is still small, and has to write the changes made
            // before the failure.
            db.commit();
        }
        ASSERT_NE(failed, 0U) << "the changes fit into the budget";
        db.reopen();

        // The change that failed may have happened or not; the index has to agree with the field.
        if (db.find(failed)->name() == wanted) names[failed] = wanted;
        IDs ids;
        for (const auto& [id, name] : names) {
            ASSERT_EQ(db.find(id)->name(), name) << id;
            ids.push_back(id);
        }
        EXPECT_EQ(db->getObjectCount(Person::kClassID), kPeople);
        std::stable_sort(ids.begin(), ids.end(),
                         [&](auto a, auto b) { return names.at(a) < names.at(b); });
        EXPECT_EQ(db.idsBy(kNameTag), ids);
    }
}

// Records are written in place, so a commit that stopped for want of memory after it began to
// write would leave a file that is neither the last commit nor this one. Here what the commit
// needs as it writes is held till its end, and passes the budget.
TEST(Commit, ACommitThatRunsOutOfBudgetAsItWritesFinishes) {
    const ScratchDatabase db;
    Ages ages;
    for (int32_t age = 0; age < 300; ++age) ages[db.addPerson(age, NameFor(age))->getID()] = age;
    db.commit();
    constexpr int32_t kBudget = 64 * 1024;
    const ScopedBudget small(kBudget);
    // Every fourth person gets an age 1000 higher and the name that goes with it, which moves the
    // entries to the other ends of the two indices.
    for (auto& [id, age] : ages) {
        if (id % 4 != 0) continue;
        age += 1000;
        const TKivSwizzler<Person> person = db.find(id);
        person->setAge(age);
        person->setName(NameFor(age));
    }
    // The vector lives outside the hook, so the people made during the write stay referenced until
    // the commit has ended. Were they let go within the hook, their memory could be used again and
    // the budget would not stay exceeded.
    std::vector<TKivSwizzler<Person>> needed;
    const TKivSwizzler<Hooked> hooked = db.add<Hooked>(500, NameFor(500));
    ages[hooked->getID()] = 500;
    hooked->onWrite = [&] {
        while (CKivRecyclable::FCacheUsed <= kBudget * 2) needed.emplace_back(new Person);
    };
    EXPECT_TRUE(db->commit());
    EXPECT_FALSE(db->isDirty());
    // The memory is given back first, as the reopen and the checks run under the small budget
    // again.
    needed.clear();
    db.reopen();
    ExpectContents(db, ages);
}

TEST(Commit, ABulkOperationCommitsEarlyAndAgainWhenItFails) {
    const ScratchDatabase db;
    const ScopedBudget small(96 * 1024);
    Ages ages;
    // The test itself calls no commit. Adding 1500 people overruns the budget unless the bulk
    // commits on the way, and what was added since the last early commit has to be written as the
    // exception destroys the bulk focus.
    EXPECT_THROW(
        {
            const CKivBulkFocus bulk(db);
            for (int32_t i = 0; i < 1500; ++i) {
                // 37 and 1000 share no factor, so the first 1000 ages are all different and come
                // in scattered order: 0, 37, 74 and so on. The last 500 repeat earlier ages and
                // test equal keys.
                const int32_t age = i * 37 % 1000;
                ages[db.addPerson(age, NameFor(age))->getID()] = age;
            }
            KivThrowCode(1);
        },
        long);
    db.reopen();
    ExpectContents(db, ages);
}

TEST(Commit, AFailedCommitCanBeTriedAgain) {
    const ScratchDatabase db;
    db.addPerson(1, NameFor(1));
    // The hook first tries a commit within the commit, which has to answer false and not start
    // over. Then it breaks off the outer one with an exception.
    db.add<Hooked>(2, NameFor(2))->onWrite = [&] {
        EXPECT_FALSE(db->commit());
        KivThrowCode(5);
    };
    db.addPerson(3, NameFor(3));
    EXPECT_THROW(db->commit(), long);
    // The database has to stay dirty after the failure, or the next commit would find nothing to
    // do.
    EXPECT_TRUE(db->isDirty());
    db.commitAndReopen();
    EXPECT_EQ(db.idsBy(kAgeTag), (IDs{1, 2, 3}));
}

TEST(Commit, NeitherABusyObjectNorOneChangedMeanwhileIsLost) {
    const ScratchDatabase db;
    const TKivSwizzler<Person> busy = db.addPerson(1);
    const TKivSwizzler<Person> bystander = db.addPerson(2);
    db.commit();

    busy->setScore(1);
    // The bystander is clean when the commit starts and changes while the commit is writing.
    db.add<Hooked>(3)->onWrite = [&] { bystander->setScore(2); };
    {
        // A pinned object cannot be written, but that does not make the commit fail: it returns
        // true and leaves the object dirty.
        const CKivPin pin(busy);
        EXPECT_TRUE(db->commit());
    }
    EXPECT_TRUE(busy->isDirty());
    // The one change left is that of the busy object, so the bystander was written by the same
    // commit. The pin is gone by now, and the next commit can write the busy one.
    EXPECT_EQ(CKivDatabaseParts::CommitOf(*db.get()).getChangedCount(), 1);
    db.commitAndReopen();
    EXPECT_EQ(db.find(1)->score(), 1);
    EXPECT_EQ(db.find(2)->score(), 2);
}

TEST(Commit, AnObjectMovedToAnotherDatabaseIsWrittenOnlyThere) {
    const ScratchDatabase from;
    const ScratchDatabase to;
    for (int32_t age = 1; age <= 2; ++age) from.addPerson(age, NameFor(age));
    from.commit();
    const TKivSwizzler<Person> mover = from.find(2);
    // The mover must leave the first database before it joins the second. It arrives there as ID
    // 2, the ID it already had.
    from->removeObject(mover);
    to->addObject(mover);
    // The first database commits while the mover already belongs to the second, so its list of
    // changes must not lead it to write an object that is no longer its own.
    from.commitAndReopen();
    to.commitAndReopen();
    ExpectContents(from, {{1, 1}});
    ExpectContents(to, {{2, 2}});
}

TEST(SaveAs, TheNewFileGetsEverythingAndTheOldOneStaysAsItWas) {
    const struct {
        uint16_t flags;
        bool openFirst;
        int32_t permission;
    } cases[] = {{kKivCommitChanges, false, kKivReadWritePermission},
                 {kKivCommitAll, false, kKivReadWritePermission},
                 {kKivCommitChanges, true, kKivReadWritePermission},
                 {kKivCommitChanges, false, kKivReadPermission}};
    for (const auto& c : cases) {
        const ScratchDatabase db;
        std::mt19937 random(2);
        Ages ages;
        for (int i = 0; i < 600; ++i) ChangeAtRandom(db, ages, random, 9);
        db.commit();
        // In the last case the old file is open for reading only. The database still takes
        // changes, since its first commit writes to the new name.
        db.reopen(c.permission);
        const Bytes oldFile = ReadFile(db.path());

        // The changes and the copying into the new file have to get by with little memory, so the
        // contents cannot all be loaded at once.
        const ScopedBudget smallerThanTheFile(96 * 1024);
        for (int i = 0; i < 10; ++i) ChangeAtRandom(db, ages, random, 3);
        const std::string newPath = db.directory().file("new.kiv");
        db->setFileSpec(newPath.c_str());
        if (c.openFirst) {
            // Here the new file is made and opened before the commit. In the other cases the
            // commit itself has to make it.
            db->create();
            ASSERT_EQ(db->open(kKivReadWritePermission), 0);
        }
        db.commit(c.flags);
        // With 10 as the share this call always adds. The second commit shows that the database
        // goes on working on the new file after the move.
        ChangeAtRandom(db, ages, random, 10);
        db.commit();
        db->close();
        ASSERT_FALSE(db->isOpen());

        EXPECT_EQ(ReadFile(db.path()), oldFile);
        ASSERT_EQ(db->open(newPath.c_str(), kKivReadPermission, false), 0);
        ExpectContents(db, ages);
    }
}

TEST(SaveAs, AFileManyTimesTheDefaultBudgetSurvivesEveryKindOfCommit) {
    constexpr int32_t kBlobSize = 32 * 1024;
    constexpr int kBlobCount = 800;
    // The byte depends on the ID and runs from 1 to 100, so neighbouring blobs differ and a record
    // read from the wrong place, or left as zeros, is noticed.
    const auto filling = [](KivObjectID id) { return static_cast<char>(id % 100 + 1); };
    const ScratchDatabase db;
    std::mt19937 random(3);
    Ages ages;
    std::vector<KivObjectID> blobs;
    for (int i = 1; i <= kBlobCount; ++i) {
        char* bytes = EKivBlob::Allocate(kBlobSize);
        const TKivSwizzler<CKivBlob> blob = db.add<CKivBlob>();
        std::memset(bytes, filling(blob->getID()), kBlobSize);
        blob->getBlob().setBlob(bytes, kBlobSize);
        blobs.push_back(blob->getID());
        if (i % 2 == 0) ChangeAtRandom(db, ages, random, 9);
        // At most 50 blobs, about 1.6 MB of the 25 MB in total, wait for a commit at any time.
        if (i % 50 == 0) db.commit();
    }
    db.commit(kKivCommitAll);
    // Takes blobs from the front of the list but leaves the list as it is. After a revert it is
    // therefore still right, and after a removal that counts the caller has to erase the same
    // number from it.
    const auto removeBlobsAndPeople = [&](size_t count) {
        for (size_t i = 0; i < count; ++i) {
            db->removeObject(db.find<CKivBlob>(blobs[i]));
            ChangeAtRandom(db, ages, random, 3);
        }
    };

    // What is reverted leaves no trace, in the objects or in any index.
    const Ages committed = ages;
    removeBlobsAndPeople(40);
    db->revert();
    ages = committed;

    removeBlobsAndPeople(20);
    blobs.erase(blobs.begin(), blobs.begin() + 20);
    const std::string newPath = db.directory().file("new.kiv");
    db->setFileSpec(newPath.c_str());
    db.commit();
    for (int i = 0; i < 30; ++i) ChangeAtRandom(db, ages, random, 3);
    db.commit(kKivCommitAll);
    db->close();

    ASSERT_EQ(db->open(newPath.c_str(), kKivReadPermission, false), 0);
    EXPECT_EQ(db->getObjectCount(kKivBlobID), static_cast<int32_t>(blobs.size()));
    for (const KivObjectID id : blobs) {
        const TKivSwizzler<CKivBlob> blob = db.find<CKivBlob>(id);
        ASSERT_TRUE(blob) << id;
        const std::string bytes(blob->getBlob().getBlob(), blob->getBlob().getLength());
        // Comparing inside ASSERT_TRUE keeps a failure from printing two strings of 32 KB.
        ASSERT_TRUE(bytes == std::string(kBlobSize, filling(id))) << id;
    }
    ExpectContents(db, ages);
    EXPECT_LE(CKivRecyclable::FCacheUsed, CKivRecyclable::kDefaultCacheSize);
}

TEST(SaveAs, TheOpenFileSurvivesOddNamesAndFailures) {
    const ScratchDatabase db;
    db.addPerson(1, NameFor(1));
    db.commit();

    db.addPerson(2, NameFor(2));
    // The directory in this path does not exist, so the file cannot be created. The added person
    // has to remain uncommitted and go into the old file once its name is set again.
    db->setFileSpec(db.directory().file("missing/new.kiv").c_str());
    EXPECT_KIV_FAILURE(db->commit(), "File create failed!");
    db->setFileSpec(db.path().c_str());
    db.commit();

    db.addPerson(3, NameFor(3));
    db->setFileSpec(db.directory().file("./test.kiv").c_str());
    db.commitAndReopen();

    const std::string unused = db.directory().file("unused.kiv");
    // A new name alone must not create anything. The reopen follows without a commit, so no file
    // may appear there.
    db->setFileSpec(unused.c_str());
    db.reopen();
    EXPECT_FALSE(std::filesystem::exists(unused));
    ExpectContents(db, {{1, 1}, {2, 2}, {3, 3}});
}

TEST(SaveAs, AnOpenMakesTheNewFileAndItsCommitReplacesWhatIsThere) {
    const Bytes junk(9000, 0xEE);
    for (const bool fileThere : {false, true}) {
        SCOPED_TRACE(fileThere);
        const ScratchDatabase db;
        db.addPerson(1, NameFor(1));
        db.commit();
        const Bytes oldFile = ReadFile(db.path());
        const std::string newPath = db.directory().file("new.kiv");
        if (fileThere) WriteFile(newPath, junk);

        db->setFileSpec(newPath.c_str());
        ASSERT_EQ(db->open(kKivReadWritePermission), 0);
        // Until a commit, what is at the new name stays.
        EXPECT_EQ(ReadFile(newPath), fileThere ? junk : Bytes{});
        const TKivSwizzler<Person> added = db.addPerson(2, NameFor(2));
        db.commit();
        while (db->isOpen()) db->close();

        EXPECT_EQ(ReadFile(db.path()), oldFile);
        ASSERT_EQ(db->open(newPath.c_str(), kKivReadWritePermission, false), 0);
        // The file has to be exactly as long as the database says. Junk that reached further than
        // the new contents must have been cut off.
        EXPECT_EQ(ReadFile(newPath).size(), db->getLength());
        ExpectContents(db, {{1, 1}, {added->getID(), 2}});
    }
}

TEST(Revert, HeldObjectsGetTheirValuesBackAndAddedOnesLoseTheirIDs) {
    const ScratchDatabase db;
    const TKivSwizzler<Person> changed = db.addPerson(1, NameFor(1));
    const TKivSwizzler<Person> readded = db.addPerson(2, NameFor(2));
    db.commit();

    changed->setAge(9);
    // The object is removed and added again before the revert, so it counts as added: it loses its
    // ID but keeps its values, while the file still has its own record 2.
    db->removeObject(readded);
    const TKivSwizzler<Person> added = db.addPerson(3, NameFor(3));
    db->addObject(readded);
    db->revert();

    EXPECT_EQ(changed->age(), 1);
    // The held object gets its old values but is cut off from the database, which reads its own
    // copy when asked again.
    EXPECT_EQ(changed->getDatabase(), nullptr);
    EXPECT_FALSE(readded->isPermanent());
    EXPECT_EQ(readded->age(), 2);
    EXPECT_FALSE(db->isDirty());

    // IDs given since the last commit are free again. This person gets 3, the ID that the reverted
    // one had, and the reverted one then enters as 4, hence the pairs 3 to 4 and 4 to 3 below.
    db.addPerson(4, NameFor(4));
    db->addObject(added);
    db.commitAndReopen();
    ExpectContents(db, {{1, 1}, {2, 2}, {3, 4}, {4, 3}});
}

TEST(Revert, ANewDatabaseStillGetsItsHeaderAndKeepsItsSettings) {
    for (const bool withChanges : {false, true}) {
        const ScratchDatabase db;
        db->setCloseAction(kKivCloseNoSelfReference | kKivCloseCommit);
        if (withChanges) db.addPerson(1);
        // Nothing was ever committed, so there is no earlier state in the file to go back to. The
        // close that follows still has to write the header, and the person must add nothing to its
        // 256 bytes.
        db->revert();
        db->close();
        EXPECT_TRUE(db->isKivDB());
        EXPECT_EQ(ReadFile(db.path()).size(), 256U);
    }
}

TEST(Revert, TheCallbackStillHearsWhatFollows) {
    const ScratchDatabase db;
    db.addPerson(1);
    db.commit();
    db.addPerson(2);
    EventLog log(db);
    db->revert();
    // Events of the revert itself do not matter here. The log was attached before it, and has to
    // hear the index update that comes after.
    log.events.clear();

    db->updateIndices(Person::kClassID, true);
    EXPECT_EQ(log.events, (std::vector{kKivNotifyIndexUpdateBegin, kKivNotifyIndexUpdateEnd}));
}

TEST(Revert, EndsTheCursorsThatStandInTheTrees) {
    const ScratchDatabase db;
    for (int32_t age = 0; age < 50; ++age) db.addPerson(age);
    db.commit();
    for (int32_t age = 50; age < 100; ++age) db.addPerson(age);
    const CKivOrder byAge{kAgeTag};
    TKivSwizzler<CKivIterator> cursor;
    db->getIterator(cursor, Person::kClassID, true, nullptr, &byAge);
    TKivSwizzler<Person> person;
    // The cursor stops at age 70, on an object that was never committed, in a tree that the revert
    // throws away. It has to end there and not walk on through nodes that are gone.
    for (cursor->currentObject(person); person->age() < 70;) cursor->nextObject(person);
    db->revert();
    EXPECT_EQ(IDsOf(cursor), IDs{});
    EXPECT_EQ(cursor->getState(), kKivNoTree);
    EXPECT_EQ(db.idsBy(kAgeTag).size(), 50U);
}

TEST(Revert, AResetOfAnOpenDatabaseGoesBackToTheFile) {
    const ScratchDatabase db;
    db.addPerson(1, NameFor(1));
    db.commit();
    db.addPerson(5);
    db->reset();
    // The person of age 5 was dropped by the reset, so this one takes ID 2.
    db.addPerson(2, NameFor(2));
    db.commitAndReopen();
    ExpectContents(db, {{1, 1}, {2, 2}});
}

}  // namespace
