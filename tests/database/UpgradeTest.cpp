/*
 * Opens files in older formats and checks that they are upgraded to format 0x600 with all their
 * objects, or are left byte for byte as they were. An OldFile supplies the bytes, and install puts
 * them under the closed database's path and records its notifications. The upgrade writes a copy
 * ending in .tmp6, moves the original to .old and gives the copy the original's name. Tests make
 * one of these steps fail, then use expectUntouched or expectEverything to judge what is left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "kiv/storage/FileLocation.h"
#include "tests/database/OldFile.h"
#include "tests/support/ExpectFailure.h"
#include "tests/support/Scenarios.h"

namespace {

// The engine's own classes under the numbers that old files give them: the root class, the query
// and the three kinds of location. In the order of the table, as unsigned numbers.
constexpr uint32_t kLegacyIDs[] = {1, 0xFFFFFFD8, 0xFFFFFFD9, 0xFFFFFFDA, 0xFFFFFFF7};

class Upgrade : public testing::Test {
protected:
    ~Upgrade() noexcept override {}  // NOLINT(modernize-use-equals-default)

    static void SetUpTestSuite() { Diarist::Register(); }

    /// Leaves the database closed, on a file with these bytes.
    void install(const Bytes& bytes) {
        // The database has to be closed before its file is replaced, and it stays closed so that
        // the test's own open starts the upgrade.
        db->close();
        WriteFile(db.path(), bytes);
        // A plain function pointer is wanted, so the lambda captures nothing and gets the fixture
        // through the cookie.
        db->setNotifyFunc(
            [](uint32_t event, const CKivDatabase*, void*, uintptr_t cookie) {
                reinterpret_cast<Upgrade*>(cookie)->events.push_back(event);
                return 0;
            },
            reinterpret_cast<uintptr_t>(this));
    }

    void expectUntouched(const Bytes& original) const {
        EXPECT_FALSE(db->isOpen());
        EXPECT_EQ(ReadFile(db.path()), original);
        // A .old file from an earlier round in the same test would fail this check, so such a test
        // has to remove it first.
        EXPECT_FALSE(std::filesystem::exists(db.path() + ".old"));
    }

    bool hasTemporaryFile() const { return std::filesystem::exists(db.path() + ".tmp6"); }

    void expectEverything(const OldFile& old) const {
        EXPECT_EQ(db->getFormatVersion(), 0x600U);
        // The one extra object is the Diarist.
        EXPECT_EQ(db->getObjectCount(), old.people() + 1);
        // The expected order by age is the Diarist first, then the people from the last to the
        // first.
        std::vector<KivObjectID> byAge = {old.diaristID()};
        for (int32_t i = old.people() - 1; i >= 0; --i) {
            byAge.push_back(OldPersonID(i));
            const TKivSwizzler<Person> person = db.findByName(OldPersonName(i));
            // ASSERT leaves only this helper, not the test that called it.
            ASSERT_TRUE(person) << i;
            EXPECT_EQ(person->getID(), OldPersonID(i));
            // Dividing by 4.0 keeps the fraction: age 5 gives a score of 1.25.
            EXPECT_EQ(person->score(), OldPersonAge(i) / 4.0);
        }
        EXPECT_EQ(db.idsBy(kAgeTag), byAge);
        EXPECT_EQ(db.find<Diarist>(old.diaristID())->diary(), kOldDiary);
    }

    std::vector<uint32_t> events;
    const ScratchDatabase db;
};

TEST_F(Upgrade, EveryOlderVersionKeepsItsObjects) {
    for (const uint32_t version : {0x200, 0x300, 0x301, 0x400, 0x500, 0x501}) {
        SCOPED_TRACE(testing::Message() << std::hex << version);
        const OldFile old(version);
        install(old.bytes());
        // events gathers over all rounds, so each version starts with an empty list.
        events.clear();
        // Set before the open, to show that the upgrade, which replaces the file underneath, keeps
        // the database's own settings.
        db->setCloseAction(kKivCloseNoSelfReference | kKivCloseCommit);
        ASSERT_EQ(db->open(kKivReadWritePermission), 0);
        EXPECT_EQ(db->getCloseAction(), kKivCloseNoSelfReference | kKivCloseCommit);
        EXPECT_EQ(events,
                  (std::vector{kKivNotifyUpgradeBegin, kKivNotifyUpgradeEnd, kKivNotifyOpened}));
        // From the second round on, a .old file from the round before is already there and has to
        // be replaced by this version's bytes.
        EXPECT_EQ(ReadFile(db.path() + ".old"), old.bytes());
        EXPECT_FALSE(hasTemporaryFile());
        expectEverything(old);

        db->close();
        EXPECT_FALSE(db->isOpen());
        // Old formats are refused when opened for reading, so this open succeeds only if the file
        // itself is now in the new format.
        db.open(kKivReadPermission);
        expectEverything(old);
        // The ID counter comes over with the objects, so no old ID is handed out again.
        EXPECT_EQ(db->getUniqueID(), old.nextID());
    }
}

TEST_F(Upgrade, TreesWithBranchesBelowTheRootKeepTheirObjects) {
    // With 32 entries to a node, a root over 32 leaves reaches 1024 people. These 1124 need
    // another level between them.
    constexpr int32_t kThreeLevels = 32 * 32 + 100;
    for (const uint32_t version : {0x200, 0x501}) {
        SCOPED_TRACE(testing::Message() << std::hex << version);
        const OldFile old(version, Diarist::kClassID, kThreeLevels);
        install(old.bytes());
        db.open();
        expectEverything(old);
        EXPECT_EQ(db->getUniqueID(), old.nextID());
    }
}

TEST_F(Upgrade, ACallbackThatClosesTheDatabaseAsItUpgradesLeavesOpenAnsweringSo) {
    for (const uint32_t event : {kKivNotifyUpgradeBegin, kKivNotifyUpgradeEnd}) {
        SCOPED_TRACE(event);
        const OldFile old(0x501);
        install(old.bytes());
        // The successful open at the end of the first round leaves a .old file, which
        // expectUntouched would reject. In the first round there is none, and remove then does
        // nothing.
        std::filesystem::remove(db.path() + ".old");
        ExpectAnOpenThatItsCallbackClosesSaysSo(db, event);
        expectUntouched(old.bytes());
        EXPECT_FALSE(hasTemporaryFile());
        // The interrupted upgrade must not stand in the way of a later one.
        db.open();
        expectEverything(old);
        db->close();
        EXPECT_FALSE(db->isOpen());
    }
}

TEST_F(Upgrade, AFileOpenedForReadingIsRefused) {
    const OldFile old(0x500);
    install(old.bytes());
    // Upgrading needs to write, so a database opened for reading returns the error code and
    // creates no files.
    EXPECT_EQ(db->open(kKivReadPermission), kKivOldFormatError);
    expectUntouched(old.bytes());
}

TEST_F(Upgrade, ADamagedFileFailsAndStaysAsItWas) {
    const OldFile old(0x400);
    Bytes damaged = old.bytes();
    // One more than the 32 entries that a node holds, so the upgrade meets the damage only when it
    // comes to this last leaf.
    damaged[old.lastLeaf() + 6] = 33;  // its entry count
    install(damaged);
    // Damage is thrown as a failure, unlike the cases below, where open returns a code.
    EXPECT_KIV_FAILURE(db->open(kKivReadWritePermission), "OS Error!");
    expectUntouched(damaged);
    EXPECT_FALSE(hasTemporaryFile());

    install(old.bytes());
    db.open();
    expectEverything(old);
}

TEST_F(Upgrade, ObjectsOfAnUnknownClassAreNotLeftBehind) {
    // The second argument is the class ID given to the diary object. No class is registered as
    // 798, so that object cannot be brought over.
    const OldFile old(0x501, 798);
    install(old.bytes());
    EXPECT_EQ(db->open(kKivReadWritePermission), kKivOldFormatError);
    // The end is announced even when the upgrade fails, but kKivNotifyOpened does not follow.
    EXPECT_EQ(events, (std::vector{kKivNotifyUpgradeBegin, kKivNotifyUpgradeEnd}));
    expectUntouched(old.bytes());
    EXPECT_FALSE(hasTemporaryFile());
}

TEST_F(Upgrade, ALinkPassesOnTheCodeOfAFailedOpen) {
    const OldFile old(0x501, 798);
    install(old.bytes());
    const TKivSwizzler<CKivFileLocation> link = new CKivFileLocation(0, 0);
    link->setPathName(CKivString(db.path().c_str()));
    // Stays 0 if nothing is thrown, which the check below then reports.
    long code = 0;
    try {
        // open returns its error code, whereas the link throws the same code as a long.
        link->openTargetDatabase();
    } catch (long thrown) {
        code = thrown;
    }
    EXPECT_EQ(code, kKivOldFormatError);
    EXPECT_FALSE(db->isOpen());
}

TEST_F(Upgrade, TheOldFileStaysWhenItCannotBeMovedAside) {
    const OldFile old(0x500);
    install(old.bytes());
    // A directory with something in it cannot be replaced by renaming a file to its name, so the
    // first move fails.
    std::filesystem::create_directories(db.path() + ".old/occupied");
    EXPECT_KIV_FAILURE(db->open(kKivReadWritePermission), "File rename failed!");
    // expectUntouched does not fit here, since the directory made above has the .old name.
    EXPECT_EQ(ReadFile(db.path()), old.bytes());
}

TEST_F(Upgrade, TheOldFileComesBackWhenTheCopyCannotTakeItsPlace) {
    const OldFile old(0x500);
    install(old.bytes());
    // The finished copy goes missing before it can be moved to the file's name.
    std::string copyPath = db.path() + ".tmp6";
    db->setNotifyFunc(
        [](uint32_t event, const CKivDatabase*, void*, uintptr_t cookie) {
            // At this event the copy is finished but not yet moved. The original then goes to
            // .old, the copy's move fails, and the original has to come back.
            if (event == kKivNotifyUpgradeEnd) {
                std::filesystem::remove(*reinterpret_cast<std::string*>(cookie));
            }
            return 0;
        },
        reinterpret_cast<uintptr_t>(&copyPath));
    EXPECT_KIV_FAILURE(db->open(kKivReadWritePermission), "File rename failed!");
    ASSERT_TRUE(std::filesystem::exists(db.path()));
    expectUntouched(old.bytes());

    // The callback would remove the next copy too, so it is taken out before the open that should
    // succeed.
    db->setNotifyFunc(nullptr);
    db.open();
    expectEverything(old);
}

TEST_F(Upgrade, TheCopyIsMadeWithTheOldClassesInTheSortedTable) {
    const OldFile old(0x501);
    install(old.bytes());
    std::vector<uint32_t> walked;
    db->setNotifyFunc(
        [](uint32_t event, const CKivDatabase* database, void*, uintptr_t cookie) {
            // The class table is read at the start of the upgrade, before any object has been
            // brought over.
            if (event != kKivNotifyUpgradeBegin) return 0;
            TKivSwizzler<CKivIterator> cursor;
            database->getMetaIterator(cursor, nullptr, true);
            TKivSwizzler<CKivMetaClass> meta;
            for (cursor->currentObject(meta); cursor->more(); cursor->nextObject(meta)) {
                reinterpret_cast<std::vector<uint32_t>*>(cookie)->push_back(
                    static_cast<uint32_t>(meta->getID()));
            }
            return 0;
        },
        reinterpret_cast<uintptr_t>(&walked));
    db.open();

    // std::includes needs both ranges sorted, so the order is asserted before it is used.
    ASSERT_TRUE(std::is_sorted(walked.begin(), walked.end()));
    EXPECT_TRUE(
        std::includes(walked.begin(), walked.end(), std::begin(kLegacyIDs), std::end(kLegacyIDs)));
}

TEST_F(Upgrade, APathWithoutRoomForTheSuffixIsRefused) {
    const OldFile old(0x500);
    db->close();
    // These are lengths of the whole path, with the separator counted by the - 1 below. At 251
    // characters .tmp6 makes 256, and at 254 even .old makes 258.
    for (const size_t length : {251, 254}) {
        const std::string path =
            db.directory().file(std::string(length - db.directory().path().size() - 1, 'p'));
        WriteFile(path, old.bytes());
        EXPECT_EQ(db->open(CKivString(path.c_str()), kKivReadWritePermission), kKivOldFormatError);
        // The refusal comes before anything is moved, so the bytes are still under their own name.
        EXPECT_EQ(ReadFile(path), old.bytes());
    }
}

}  // namespace
