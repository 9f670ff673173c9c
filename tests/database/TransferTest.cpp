/*
 * Copies people from one scratch database to another, through a list file or by a direct clone,
 * and checks that the copy holds the same objects. CountingFilter writes and reads the list file
 * and can be told to fail at one ID, which shows how far an export or import got. The fixture owns
 * both databases: populate fills and commits the source, a test moves the objects, and
 * expectSameAsSource reopens the copy and compares it in words. An import has to be committed by
 * the test before that comparison, while a clone commits with its last batch.
 */
#include <gtest/gtest.h>

#include <map>

#include "kiv/navigation/SetMember.h"
#include "kiv/navigation/SetValue.h"
#include "tests/database/Diarist.h"
#include "tests/support/ExpectFailure.h"
#include "tests/support/ListFilter.h"
#include "tests/support/Scenarios.h"

namespace {

using IDs = std::vector<KivObjectID>;

constexpr KivTag kFriendsTag = KivFourCharCode("frnd");
// KivThrowCode throws this as a long, so the tests below expect or catch a long when the filter
// refuses an object.
constexpr long kRefused = 17;

class Socialite : public TKivPersistClass<Socialite, Person, 711> {
public:
    using TKivPersistClass::TKivPersistClass;

    // The friends set is joined to the record before Person adds its own members, so reading and
    // writing a Socialite covers both.
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        record = CKivRecordMember::Join(
            record, std::make_unique<CKivSetMember>(KivOffsetOf(&Socialite::fFriends), kFriendsTag,
                                                    "Friends"));
        return Person::CreateMetadata(record, classID);
    }

    EKivSet& friends() { return fFriends; }

private:
    EKivSet fFriends{this};
};

/// A list file that can refuse one object, leave IDs out, and tells what it wrote.
class CountingFilter : public ListFilter {
public:
    using ListFilter::ListFilter;

    // The refusal comes before the heading, so a refused object leaves neither bytes in the list
    // nor an ID in written. The ID is noted only after the body has been written, which makes
    // written the exact order of completed objects.
    void writeObjectSafely(CKivPersist* object, uint32_t, uint32_t) override {
        if (object->getID() == refusedID) KivThrowCode(kRefused);
        writeHeading(*object, carriesIDs ? object->getID() : 0);
        object->writeObject(this, kKivNullTag);
        written.push_back(object->getID());
    }

    void readNextObject(TKivSwizzler<CKivPersist>& object, CKivDatabase*, int32_t, uint32_t,
                        uint32_t) override {
        // Without a heading there is no object to read, so the call ends with the swizzler as
        // readHeading left it.
        if (!readHeading(object, nullptr)) return;
        // The ID is known only once the heading has been read. Here 0 means that nothing is
        // refused, so an object whose heading carries no ID gets past this check.
        if (object->getID() == refusedID && refusedID != 0) KivThrowCode(kRefused);
        object->readObject(this, kKivNullTag);
    }

    // Writing compares with this value without a check for 0. An object that was never stored has
    // ID 0 and would be refused at the default.
    KivObjectID refusedID = 0;
    bool carriesIDs = true;
    IDs written;
};

/// Every person in words, by ID.
std::map<KivObjectID, std::string> Describe(const ScratchDatabase& db) {
    std::map<KivObjectID, std::string> people;
    TKivSwizzler<CKivIterator> cursor;
    db->getIterator(cursor, Person::kClassID);
    TKivSwizzler<Person> person;
    // The cursor starts on its first object, so currentObject comes before the first test of
    // more(), and an empty database gives an empty map.
    for (cursor->currentObject(person); cursor->more(); cursor->nextObject(person)) {
        testing::Message text;
        text << person->getClassID() << ' ' << person->age() << ' ' << person->name();
        // The casts add what only the subclasses hold. A plain Person ends after its name.
        if (const auto* diarist = dynamic_cast<Diarist*>(person.get())) text << diarist->diary();
        if (auto* socialite = dynamic_cast<Socialite*>(person.get())) {
            TKivSwizzler<CKivIterator> friends;
            socialite->friends().getIterator(friends);
            // Both the count and the listed IDs go into the text, so a set whose count disagrees
            // with its contents shows up as a difference.
            text << socialite->friends().getCount() << testing::PrintToString(IDsOf(friends));
        }
        // With the ID as the key, comparing two maps also compares the IDs, whatever order the
        // cursors took.
        people[person->getID()] = text.GetString();
    }
    return people;
}

class Transfer : public testing::Test {
protected:
    ~Transfer() noexcept override {}  // NOLINT(modernize-use-equals-default)

    // Runs once before the first fixture is built, so both classes are registered before any test
    // of this suite has its databases.
    static void SetUpTestSuite() {
        Socialite::RegisterClass("Socialite");
        Diarist::Register();
    }

    /// People of all three classes. The last one has more friends than one node holds.
    void populate(int32_t count) const {
        // Makes count - 1 people here and the Socialite after them, so on a fresh database the IDs
        // run from 1 to count and the Socialite has the last. For i = 3 the age is 111 % 101 = 10
        // and the diary "ddd". Ages repeat after 101 people, which gives the age index duplicates,
        // and i = 600 gives an empty diary.
        for (int32_t i = 1; i < count; ++i) {
            if (i % 3 == 0) {
                source.add<Diarist>(i * 37 % 101, std::string(i % 200, 'd'));
            } else {
                source.addPerson(i * 37 % 101, "name " + std::to_string(i));
            }
        }
        const TKivSwizzler<Socialite> socialite = source.add<Socialite>(33);
        // The friends are IDs 1 to 39 in a large population, and everyone but the Socialite itself
        // in one of fewer than 40: populate(5) gives 1 to 4.
        for (int32_t id = 1; id < std::min(count, 40); ++id) {
            socialite->friends().addToSet(source.find(id));
        }
        source.commitAndReopen();
    }

    void expectSameAsSource() const {
        // Reopening makes the comparison read what reached the file. Anything that was not
        // committed would be missing here.
        copy.reopen();
        EXPECT_EQ(Describe(copy), Describe(source));
        // The index is compared as well as the objects, including the order of people who share an
        // age.
        EXPECT_EQ(copy.idsBy(kAgeTag), source.idsBy(kAgeTag));
        EXPECT_EQ(copy->getObjectCount(), source->getObjectCount());
    }

    CKivString listPath() const { return source.directory().file("list").c_str(); }

    const ScratchDatabase source;
    const ScratchDatabase copy;
};

TEST_F(Transfer, AnExportLargerThanTheBudgetImportsAsTheSameObjects) {
    populate(1200);
    // Set after populate, so the budget of 196608 bytes applies to the export, the import and the
    // comparison but not to filling the source.
    const ScopedBudget budget(192 * 1024);
    CountingFilter out(listPath());
    out.create();
    source->exportObjects(&out);
    EXPECT_FALSE(out.isOpen());

    // A fresh filter on the same path, left closed: importObjects opens it, and closes it when
    // done.
    CountingFilter in(listPath());
    copy->importObjects(&in);
    EXPECT_FALSE(in.isOpen());
    copy.commit();
    expectSameAsSource();
}

TEST_F(Transfer, AnImportReadsThroughAFilterOpenedForWritingToo) {
    populate(5);
    CountingFilter out(listPath());
    out.create();
    source->exportObjects(&out);
    const Bytes exported = ReadFile(listPath().c_str());

    CountingFilter in(listPath());
    // The filter is already open, and for writing too, when the import gets it. The comparison of
    // bytes below shows that importing through it leaves the list as it was.
    in.open(kKivReadWritePermission);
    copy->importObjects(&in);
    EXPECT_EQ(ReadFile(listPath().c_str()), exported);
    copy.commit();
    expectSameAsSource();
}

TEST_F(Transfer, AnImportKeepsTheIDsThatItsRelationsNameOrRefusesTheObject) {
    populate(6);
    CountingFilter out(listPath());
    out.create();
    source->exportObjects(&out);

    // Without the IDs, the friends would be others in the copy.
    CountingFilter anonymous(listPath());
    anonymous.carriesIDs = false;
    anonymous.create();
    source->exportObjects(&anonymous);
    // With 0 in the headings, the imported objects would get new IDs and the Socialite's set would
    // name the wrong people, so the import has to fail.
    EXPECT_KIV_FAILURE(copy->importObjects(&anonymous), "OS Error!");
    // Drops whatever was imported before the failure, so that the next import starts from an empty
    // copy.
    copy->revert();
    EXPECT_EQ(copy->getObjectCount(), 0);

    // The anonymous export went to the same path, so the list has to be written again with its
    // IDs.
    out.create();
    source->exportObjects(&out);
    CountingFilter in(listPath());
    copy->importObjects(&in);
    // The import moves the copy's ID counter along with the IDs it keeps. IDs 1 to 6 are taken, so
    // both sides hand out 7.
    EXPECT_EQ(copy.addPerson(1)->getID(), source->getUniqueID());
    // Takes out the extra person, who would otherwise make the copy differ. The others have ages
    // 37, 74, 10, 47, 84 and 33, so age 1 finds only this one.
    copy->removeObject(copy.findByAge(1));
    copy.commit();
    expectSameAsSource();

    // A second import would give two objects one ID.
    EXPECT_KIV_FAILURE(copy->importObjects(&in), "OS Error!");
}

TEST_F(Transfer, AnImportOfTheLastIDLeavesNoIDToHandOut) {
    const TKivSwizzler<Person> last = new Person;
    // The ID is set before the object is added, so the source stores it under INT32_MAX instead of
    // handing out a number.
    last->setID(INT32_MAX);
    source->addObject(last);
    CountingFilter out(listPath());
    out.create();
    source->exportObjects(&out);

    CountingFilter in(listPath());
    copy->importObjects(&in);
    // The next ID would lie beyond the largest int32_t, so adding fails, and the count below shows
    // that only the imported person is there.
    EXPECT_KIV_FAILURE(copy.addPerson(1), "OS Error!");
    EXPECT_EQ(copy->getObjectCount(), 1);
}

TEST_F(Transfer, AnImportRefusesANegativeID) {
    for (const KivObjectID id : {-1, INT32_MIN}) {
        SCOPED_TRACE(id);
        const TKivSwizzler<Person> negative = new Person;
        negative->setID(id);
        source->addObject(negative);
        CountingFilter out(listPath());
        out.create();
        source->exportObjects(&out);
        // The list is already written. Removing the person keeps the second round from exporting
        // two objects.
        source->removeObject(negative);

        CountingFilter in(listPath());
        EXPECT_KIV_FAILURE(copy->importObjects(&in), "OS Error!");
        copy->revert();
        EXPECT_EQ(copy->getObjectCount(), 0);
    }
}

TEST_F(Transfer, AnObjectThatFailsEndsAnExportUnlessTheFilterGoesOn) {
    for (int32_t age = 0; age < 4; ++age) source.addPerson(age);
    CountingFilter out(listPath());
    out.create();
    out.refusedID = 3;
    EXPECT_THROW(source->exportObjects(&out), long);
    // The export goes by ascending ID, so 1 and 2 are complete when 3 throws, and 4 is never
    // reached.
    EXPECT_EQ(out.written, (IDs{1, 2}));
    out.close();

    // The filter gathers IDs over all its exports, so the first two have to go before the second
    // export is judged.
    out.written.clear();
    out.setContinueOnFailure(true);
    TKivSwizzler<CKivIterator> descending;
    // The last argument, false, turns the order round. The export follows the cursor it is given,
    // so 4 comes first, 3 is passed over, and 2 and 1 follow.
    source->getIterator(descending, Person::kClassID, true, nullptr, nullptr, false);
    source->exportObjects(&out, descending);
    EXPECT_EQ(out.written, (IDs{4, 2, 1}));
}

TEST_F(Transfer, AnImportThatFailsClosesItsFilter) {
    populate(5);
    CountingFilter out(listPath());
    out.create();
    source->exportObjects(&out);

    CountingFilter in(listPath());
    in.refusedID = 2;
    EXPECT_THROW(copy->importObjects(&in), long);
    EXPECT_FALSE(in.isOpen());
    // Object 1 was added before object 2 failed. A failed import does not take back what it has
    // added; that is left to revert.
    EXPECT_EQ(copy->getObjectCount(), 1);

    // An object that the database cannot store must not be dropped in silence.
    in.refusedID = 0;
    copy->revert();
    // Object 3 is a Diarist, as 3 % 3 == 0, so the import now meets a class that the copy does not
    // know.
    copy->unregisterMeta(copy->getMetaClass(Diarist::kClassID));
    EXPECT_KIV_FAILURE(copy->importObjects(&in), "OS Error!");
    EXPECT_FALSE(in.isOpen());
}

TEST_F(Transfer, ASubtreeIsWrittenRelativesFirstAndLeavesNothingBehind) {
    // 1 knows 2 and 3, who both know 4, who knows 1. Nobody knows 5.
    std::vector<TKivSwizzler<Socialite>> people;
    for (int32_t i = 0; i < 5; ++i) people.push_back(source.add<Socialite>(i));
    for (const auto& [who, whom] : {std::pair{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 0}}) {
        people[who]->friends().addToSet(people[whom]);
    }
    // Taken before the exports and compared at the end, so that any trace they leave in the
    // friends or the data shows.
    const auto before = Describe(source);

    const struct {
        bool repeat;
        KivObjectID refusedID;
        IDs written;
    } cases[] = {{false, 0, {4, 2, 3, 1}}, {true, 0, {4, 2, 4, 3, 1}}, {false, 3, {4, 2}}};
    for (const auto& c : cases) {
        CountingFilter out(listPath());
        out.create();
        out.refusedID = c.refusedID;
        try {
            source->exportSubtree(&out, people[0], 0, c.repeat);
        } catch (long code) {
            EXPECT_EQ(code, kRefused);
        }
        EXPECT_EQ(out.written, c.written);
        EXPECT_EQ(source->getObjectCount(), 5);
    }
    EXPECT_EQ(Describe(source), before);
}

TEST_F(Transfer, ASubtreeMayStartAtAnObjectThatIsNotStored) {
    // A newcomer knows 2 and 3. Of the stored, 1 knows 2, who knows 4, who knows 1; 3 knows 4.
    std::vector<TKivSwizzler<Socialite>> people;
    for (int32_t i = 0; i < 4; ++i) people.push_back(source.add<Socialite>(i));
    for (const auto& [who, whom] : {std::pair{0, 1}, {1, 3}, {2, 3}, {3, 0}}) {
        people[who]->friends().addToSet(people[whom]);
    }
    const TKivSwizzler<Socialite> newcomer = new Socialite(9);
    newcomer->friends().addToSet(people[1]);
    newcomer->friends().addToSet(people[2]);
    const auto before = Describe(source);

    CountingFilter out(listPath());
    out.create();
    out.refusedID = 99;  // not the newcomer's ID, which is 0
    source->exportSubtree(&out, newcomer, 0, false);
    // The newcomer's friend 2 leads to 4 and on to 1, whose friend 2 is under way. So 1, 4 and 2
    // are written, then 3, whose friend 4 is done, and last the newcomer with ID 0.
    EXPECT_EQ(out.written, (IDs{1, 4, 2, 3, 0}));
    // Exporting must not add the newcomer to the database whose method was called.
    EXPECT_EQ(newcomer->getDatabase(), nullptr);
    EXPECT_EQ(Describe(source), before);
}

TEST_F(Transfer, ACloneLargerThanTheBudgetHoldsTheSameObjects) {
    populate(1200);
    const ScopedBudget budget(192 * 1024);
    TKivSwizzler<CKivIterator> cursor;
    source->clone(copy, cursor);
    // An empty cursor is the sign that the clone is complete. Without a batch size, one call gets
    // there.
    EXPECT_FALSE(cursor);
    // The source's Socialite is only read: copying its friends must not mark it as changed.
    EXPECT_FALSE(source.find<Socialite>(1200)->isDirty());
    expectSameAsSource();
    EXPECT_EQ(copy->getUniqueID(), 1201);
}

TEST_F(Transfer, ACloneInBatchesCommitsWithTheLastAndNeverReusesAnID) {
    populate(5);
    TKivSwizzler<CKivIterator> cursor;
    source->clone(copy, cursor, 0);
    // A batch of 0 copies nothing.
    EXPECT_EQ(copy->getObjectCount(), 0);
    source->clone(copy, cursor, 2);
    // Asking for an ID uses it up. The copy hands out 6 here, between batches, although it does
    // not yet hold all five objects.
    EXPECT_EQ(copy->getUniqueID(), 6);
    source->clone(copy, cursor, 2);
    EXPECT_TRUE(cursor);
    EXPECT_EQ(copy->getObjectCount(), 4);
    // Four of the five objects are in the copy, but its file stays empty until the last batch
    // commits.
    EXPECT_TRUE(ReadFile(copy.path()).empty());

    source->clone(copy, cursor, 2);
    EXPECT_FALSE(cursor);
    expectSameAsSource();
    // The source would go on with 6, but the copy has already handed that out, so it must go on
    // with 7.
    EXPECT_EQ(copy->getUniqueID(), 7);
}

TEST_F(Transfer, ACloneWhoseSourceWasRevertedBetweenBatchesFails) {
    populate(10);
    ExpectACloneRefusedAfterItsSourceReverts(source, copy);
}

TEST_F(Transfer, ACloneOfNothingIsComplete) {
    TKivSwizzler<CKivIterator> cursor;
    source->clone(copy, cursor);
    EXPECT_FALSE(cursor);
    TKivSwizzler<CKivIterator> people;
    source->getIterator(people, Person::kClassID);
    // The caller's own cursor, here over an empty class, is used up and released like one that
    // clone makes itself.
    source->clone(copy, people);
    EXPECT_FALSE(people);
    EXPECT_EQ(copy->getObjectCount(), 0);
}

TEST_F(Transfer, ACloneLinksWhatItsSourceOnlyLinks) {
    const ScratchDatabase third;
    third.addPerson(1);
    source.addPerson(5);
    source->addXDBLink(third.add<Diarist>(2, "elsewhere"));
    third.commit();
    source.commit();

    TKivSwizzler<CKivIterator> cursor;
    source->clone(copy, cursor);
    copy.reopen();
    EXPECT_EQ(Describe(copy), Describe(source));
    // The Diarist lives in the third database and the source only links to it. The copy must hold
    // such a link too, not a Diarist of its own.
    EXPECT_EQ(copy.findByAge(2)->getDatabase(), third.get());
}

}  // namespace
