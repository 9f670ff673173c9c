/*
 * Checks that opening a file for writing converts it when the format manager asks for another
 * layout, and that a save under a new name can change the layout too. Fill builds a closed file
 * with gaps, a format manager that lives for one scope changes what is asked for, and ExpectIntact
 * compares the objects and the age index afterwards. The scope matters: once the manager is gone,
 * the next writable open converts the file back. The last test checks that a version older than
 * the engine's own is refused for output and leaves the files as they were.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/database/Hooked.h"
#include "tests/database/OldFile.h"
#include "tests/support/AdjustedFormats.h"
#include "tests/support/ExpectFailure.h"
#include "tests/support/Scenarios.h"

namespace {

/// While it lives, the formats that databases are written in name an older engine version.
class OlderVersionManager : public CKivFormatMgr {
public:
    explicit OlderVersionManager(uint32_t version) : CKivFormatMgr(1, 0), fVersion(version) {}

    // Only output is redirected: whatever version is asked for, fVersion takes its place. A file
    // that is read keeps the version it names, so reading works while this manager lives.
    CKivFormat* getFormat(CKivStream* stream, bool forOutput, uint32_t kivFormat,
                          uint32_t userFormat) override {
        return CKivFormatMgr::getFormat(stream, forOutput, forOutput ? fVersion : kivFormat,
                                        userFormat);
    }

private:
    uint32_t fVersion;
};

constexpr KivObjectID kCount = 1200;

/// Leaves every third object out, so that the free list has many nodes.
IDs Fill(const ScratchDatabase& db) {
    // The age is the negated ID and the score is the ID itself, so each person can be checked
    // without a map.
    for (KivObjectID id = 1; id <= kCount; ++id) db.addPerson(-id, std::to_string(id), id);
    IDs byAge;
    // Counting down gives ascending ages, from -1199 to -1, so byAge is filled in index order. Of
    // the 1200 people 800 stay, and 1200 itself is the first to go.
    for (KivObjectID id = kCount; id > 0; --id) {
        if (id % 3 == 0) {
            db->removeObject(db.find(id));
        } else {
            byAge.push_back(id);
        }
    }
    db.commit();
    db->close();
    return byAge;
}

void ExpectIntact(const ScratchDatabase& db, const IDs& byAge) {
    ASSERT_EQ(db.idsBy(kAgeTag), byAge);
    for (const KivObjectID id : byAge) ASSERT_EQ(db.find(id)->score(), id);
}

TEST(Convert, AFileLargerThanTheBudgetTakesAnotherLayoutAndComesBack) {
    // Each case changes one property of the layout and names a header byte that shows it, so the
    // file itself tells which layout it is in.
    const struct {
        const char* name;
        void (*adjust)(CKivFormat&);
        uint32_t userFormat;
        size_t headerOffset;
        uint8_t headerByte;
    } cases[] = {
        {"no versions", [](CKivFormat& format) { format.fHasVersion = false; }, 0, 32, 0},
        {"wide marks", [](CKivFormat& format) { format.fMarkSize = 8; }, 0, 24, 8},
        {"user format", [](CKivFormat&) {}, 3, 0, 3},
    };
    const std::vector<uint32_t> converted = {kKivNotifyConvertBegin, kKivNotifyConvertEnd,
                                             kKivNotifyOpened};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDatabase db;
        const IDs byAge = Fill(db);
        const ScopedBudget small(96 * 1024);
        {
            const AdjustedFormats manager(c.adjust, c.userFormat);
            const EventLog log(db);
            db.open();
            EXPECT_EQ(log.events, converted);
            db->close();
            const Bytes file = ReadFile(db.path());
            EXPECT_EQ(file[c.headerOffset], c.headerByte);

            const EventLog second(db);
            db.open();
            // The file already has the layout asked for, so the second open must not convert, and
            // it must leave every byte as it was.
            EXPECT_EQ(second.events, std::vector<uint32_t>{kKivNotifyOpened});
            db->close();
            EXPECT_EQ(ReadFile(db.path()), file);
        }
        // The manager is gone, yet a file in the other layout can still be read. The open for
        // reading does not convert it. The writable reopen below does, which the header byte then
        // shows.
        db.open(kKivReadPermission);
        ASSERT_NO_FATAL_FAILURE(ExpectIntact(db, byAge));
        db.reopen();
        db.reopen(kKivReadPermission);
        EXPECT_NE(ReadFile(db.path())[c.headerOffset], c.headerByte);
        ExpectIntact(db, byAge);
    }
}

TEST(Convert, ACallbackThatClosesTheDatabaseAsItConvertsLeavesOpenAnsweringSo) {
    for (const uint32_t event : {kKivNotifyConvertBegin, kKivNotifyConvertEnd}) {
        SCOPED_TRACE(event);
        const ScratchDatabase db;
        const IDs byAge = Fill(db);
        {
            // The manager asks for wider marks, so the open has to convert and the event comes up.
            // It ends with this block, and the open after it finds the usual formats again.
            const AdjustedFormats manager([](CKivFormat& format) { format.fMarkSize = 8; });
            ExpectAnOpenThatItsCallbackClosesSaysSo(db, event);
        }
        db.open();
        ExpectIntact(db, byAge);
        // The open that was closed left no open behind it.
        db->close();
        EXPECT_FALSE(db->isOpen());
    }
}

TEST(Convert, ASaveAsCanHaveAnotherLayout) {
    const ScratchDatabase db;
    const IDs byAge = Fill(db);
    const Bytes oldFile = ReadFile(db.path());
    db.open();

    // The manager comes after the open, so the old file is open in its own layout and only the new
    // one is made with wide marks.
    const AdjustedFormats manager([](CKivFormat& format) { format.fMarkSize = 8; });
    const std::string newPath = db.directory().file("wide.kiv");
    db->setFileSpec(newPath.c_str());
    db->create();
    ASSERT_EQ(db->open(kKivReadWritePermission), 0);
    while (db->isOpen()) db->close();

    EXPECT_EQ(ReadFile(db.path()), oldFile);
    ASSERT_EQ(db->open(newPath.c_str(), kKivReadPermission), 0);
    EXPECT_EQ(db->getInputFormat()->fMarkSize, 8);
    ExpectIntact(db, byAge);
}

TEST(Convert, NoFileIsWrittenInAnOlderVersion) {
    Diarist::Register();
    for (const uint32_t version : {0x501U, 0x500U, 0x400U, 0x301U}) {
        SCOPED_TRACE(version);
        const ScratchDatabase db;
        for (int32_t age = 1; age <= 3; ++age) db.addPerson(age);
        // The diarist gets age 4 and so stands last in the age index, as expectCurrentIntact
        // assumes.
        const KivObjectID diaristID = db.add<Diarist>(4, kOldDiary)->getID();
        db.commit();
        db->close();
        const Bytes current = ReadFile(db.path());
        const std::string oldPath = db.directory().file("old.kiv");
        const OldFile old(0x501);
        WriteFile(oldPath, old.bytes());
        const std::string newPath = db.directory().file("new.kiv");
        const auto expectCurrentIntact = [&] {
            EXPECT_EQ(db.idsBy(kAgeTag), (IDs{1, 2, 3, diaristID}));
            EXPECT_EQ(db.find<Diarist>(diaristID)->diary(), kOldDiary);
        };
        {
            const OlderVersionManager manager(version);
            // A current file, an old one that would be upgraded, a new one.
            EXPECT_KIV_FAILURE(db.open(), "OS Error!");
            EXPECT_FALSE(db->isOpen());
            EXPECT_EQ(ReadFile(db.path()), current);
            const TKivSwizzler<CKivDatabase> other = new CKivDatabase();
            EXPECT_KIV_FAILURE(other->open(CKivString(oldPath.c_str()), kKivReadWritePermission),
                               "OS Error!");
            EXPECT_EQ(ReadFile(oldPath), old.bytes());
            // A refused upgrade must leave neither a changed old file nor a temporary one beside
            // it.
            EXPECT_FALSE(std::filesystem::exists(oldPath + ".tmp6"));
            EXPECT_KIV_FAILURE(other->open(CKivString(newPath.c_str()), kKivReadWritePermission),
                               "OS Error!");
            EXPECT_EQ(ReadFile(newPath), Bytes{});
            other->setStream(nullptr);

            db.open(kKivReadPermission);  // Reading is no writing.
            expectCurrentIntact();
            db->close();
        }
        // The database is opened before the manager exists, so this open succeeds and the refusal
        // below comes from the new file alone.
        db.open();
        {
            const OlderVersionManager manager(version);
            db->setFileSpec(newPath.c_str());
            EXPECT_KIV_FAILURE(db->open(kKivReadWritePermission), "OS Error!");
            EXPECT_EQ(ReadFile(newPath), Bytes{});
        }
        db->close();
        // The failed save under the new name must not have touched the file that was open.
        EXPECT_EQ(ReadFile(db.path()), current);
        db.open();
        expectCurrentIntact();
    }
}

}  // namespace
