// Ways in which committed work could be lost, or a failure pass for success. Each scenario ends
// with the file opened afresh and every object committed before it checked, with its values and
// in the index of its class.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ExpectFailure.h"
#include "tests/support/TestDatabase.h"
#include "tests/system/Schema.h"

namespace {

[[maybe_unused]] const bool gRegistered = (RegisterSchema(), true);

struct Values {
    KivClassID classID;
    int32_t rank;
    std::string note;
    std::string data;
};

/// What a file should hold, by object ID.
using Contents = std::map<KivObjectID, Values>;

/// A database object of its own on a file, let go of at the end of the scope.
class Handle {
public:
    Handle() : fDatabase(new CKivDatabase()) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        // Without its stream nothing else keeps it alive.
        fDatabase->setCloseAction(kKivCloseNoSelfReference);
        fDatabase->setStream(nullptr);
    }

    CKivDatabase* operator->() const { return fDatabase; }
    operator CKivDatabase*() const { return fDatabase; }

private:
    TKivSwizzler<CKivDatabase> fDatabase;
};

/// Adds objects of all three classes with a rank, a note and some data, and commits them.
void AddAndCommit(CKivDatabase* database, Contents& contents, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const auto rank = static_cast<int32_t>(contents.size()) * 7 % 101;
        TKivSwizzler<Root> object;
        switch (i % 3) {
            case 0:
                object = new Root(rank);
                break;
            case 1:
                object = new Middle(rank);
                break;
            default:
                object = new Leaf(rank);
                break;
        }
        database->addObject(object);
        const std::string note = "note " + std::to_string(object->getID());
        const std::string data(static_cast<size_t>(rank) * 3 + 1, static_cast<char>('a' + i % 26));
        object->setNote(note);
        object->setData(data);
        contents[object->getID()] = {object->getClassID(), rank, note, data};
    }
    ASSERT_TRUE(database->commit());
}

/// Opens `path` for reading in a database object of its own and checks that it holds exactly
/// `contents`.
void ExpectHolds(const std::string& path, const Contents& contents) {
    const Handle reader;
    ASSERT_EQ(reader->open(CKivString(path.c_str()), kKivReadPermission, false), 0);
    ASSERT_EQ(reader->getObjectCount(Root::kClassID, true), static_cast<int32_t>(contents.size()));
    std::vector<std::pair<int32_t, KivObjectID>> byRank;
    for (const auto& [id, values] : contents) {
        TKivSwizzler<Root> object;
        CKivPersist::FindByID(object, reader, Root::kClassID, id);
        ASSERT_TRUE(object) << id;
        EXPECT_EQ(object->getClassID(), values.classID) << id;
        EXPECT_EQ(object->rank(), values.rank) << id;
        EXPECT_EQ(object->note(), values.note) << id;
        EXPECT_EQ(object->data(), values.data) << id;
        byRank.emplace_back(values.rank, id);
    }
    std::sort(byRank.begin(), byRank.end());
    const CKivOrder order{kRankTag};
    TKivSwizzler<CKivIterator> cursor;
    reader->getIterator(cursor, Root::kClassID, true, nullptr, &order);
    std::vector<KivObjectID> ids;
    for (const auto& entry : byRank) ids.push_back(entry.second);
    EXPECT_EQ(IDsOf(cursor), ids);
}

/// While it lives, databases are written in a format that `adjust` makes of the usual one.
class AdjustedFormats : public CKivFormatMgr {
public:
    explicit AdjustedFormats(void (*adjust)(CKivFormat&)) : CKivFormatMgr(1, 0), fAdjust(adjust) {}

    CKivFormat* getFormat(CKivStream* stream, bool forOutput, uint32_t kivFormat,
                          uint32_t userFormat) override {
        CKivFormat* format = CKivFormatMgr::getFormat(stream, forOutput, kivFormat, userFormat);
        if (forOutput) fAdjust(*format);
        return format;
    }

private:
    void (*fAdjust)(CKivFormat&);
};

class NothingLost : public testing::Test {
protected:
    ~NothingLost() noexcept override {}  // NOLINT(modernize-use-equals-default)

    std::string file(const std::string& name) const { return fDirectory.file(name); }

    ScratchDirectory fDirectory;
    Contents fContents;
};

TEST_F(NothingLost, ADatabaseNobodyHoldsKeepsItsFileFromAnyOtherWriter) {
    const std::string path = file("shared.kiv");
    {
        // Only its file's location holds it, and it would commit at its end.
        const TKivSwizzler<CKivDatabase> forgotten = new CKivDatabase();
        ASSERT_EQ(forgotten->open(CKivString(path.c_str()), kKivReadWritePermission), 0);
        forgotten->setCloseAction(kKivCloseNoSelfReference | kKivCloseCommit);
        AddAndCommit(forgotten, fContents, 5);
    }
    {
        const Handle second;
        EXPECT_KIV_FAILURE(second->open(CKivString(path.c_str()), kKivReadWritePermission),
                           "File open failed!");
        ExpectHolds(path, fContents);
    }
    CKivDatabase::Cleanup();
    ExpectHolds(path, fContents);

    const Handle second;
    ASSERT_EQ(second->open(CKivString(path.c_str()), kKivReadWritePermission), 0);
    AddAndCommit(second, fContents, 20);
    second->close();
    ExpectHolds(path, fContents);
}

TEST_F(NothingLost, AnOpenDatabaseKeepsItsFile) {
    const std::string path = file("open.kiv");
    const Handle database;
    ASSERT_EQ(database->open(CKivString(path.c_str()), kKivReadWritePermission), 0);
    AddAndCommit(database, fContents, 6);
    EXPECT_KIV_FAILURE(database->create(), "File create failed!");
    EXPECT_KIV_FAILURE(database->remove(), "File delete failed!");
    AddAndCommit(database, fContents, 6);
    database->close();
    ExpectHolds(path, fContents);
}

TEST_F(NothingLost, NoFileIsWrittenInAFormatThatCouldNotBeOpenedAgain) {
    const std::string path = file("current.kiv");
    {
        const Handle database;
        ASSERT_EQ(database->open(CKivString(path.c_str()), kKivReadWritePermission), 0);
        AddAndCommit(database, fContents, 9);
    }
    for (const auto adjust : {+[](CKivFormat& format) { format.fKivFormat = 0x501; },
                              +[](CKivFormat& format) { format.fKivFormat = 0x400; }}) {
        const AdjustedFormats manager(adjust);
        const Handle database;
        EXPECT_KIV_FAILURE(database->open(CKivString(path.c_str()), kKivReadWritePermission),
                           "OS Error!");
        ExpectHolds(path, fContents);
    }
    const Handle database;
    ASSERT_EQ(database->open(CKivString(path.c_str()), kKivReadWritePermission), 0);
    AddAndCommit(database, fContents, 3);
    database->close();
    ExpectHolds(path, fContents);
}

TEST_F(NothingLost, APathThatIsCutNamesNoOtherFile) {
    // Two paths that agree in all the characters that a path may have.
    std::string path = file(std::string(CKivString::kMaxLength, 'p'));
    path.resize(CKivString::kMaxLength);
    const std::string longer = path + ".kiv";
    {
        const Handle database;
        ASSERT_EQ(database->open(CKivString(path.c_str()), kKivReadWritePermission), 0);
        AddAndCommit(database, fContents, 10);
    }
    {
        const Handle other;
        EXPECT_KIV_FAILURE(other->open(CKivString(longer.c_str()), kKivReadWritePermission),
                           "OS Error!");
        EXPECT_KIV_FAILURE(other->setFileSpec(CKivString(longer.c_str())), "OS Error!");
    }
    EXPECT_FALSE(std::filesystem::exists(longer));
    ExpectHolds(path, fContents);
}

TEST_F(NothingLost, ASaveAsOpenedBeforeItsFirstCommitGetsEverything) {
    const std::string path = file("before.kiv");
    const std::string newPath = file("after.kiv");
    const Handle database;
    ASSERT_EQ(database->open(CKivString(path.c_str()), kKivReadWritePermission), 0);
    AddAndCommit(database, fContents, 8);
    const Contents before = fContents;
    database->setFileSpec(CKivString(newPath.c_str()));
    ASSERT_EQ(database->open(kKivReadWritePermission), 0);
    AddAndCommit(database, fContents, 8);
    while (database->isOpen()) database->close();
    ExpectHolds(path, before);
    ExpectHolds(newPath, fContents);
}

TEST_F(NothingLost, NodesOfFewerClassesSplitSoonerAndEveryCommitWorks) {
    const std::string path = file("small-nodes.kiv");
    // Made with small nodes, converted to the usual ones, and back to small ones.
    for (const bool small : {true, false, true}) {
        SCOPED_TRACE(small);
        std::optional<AdjustedFormats> manager;
        if (small) manager.emplace([](CKivFormat& format) { format.fClassesPerNode = 2; });
        const Handle database;
        ASSERT_EQ(database->open(CKivString(path.c_str()), kKivReadWritePermission), 0);
        for (int round = 0; round < 3; ++round) AddAndCommit(database, fContents, 4);
        database->close();
        ExpectHolds(path, fContents);
    }
}

}  // namespace
