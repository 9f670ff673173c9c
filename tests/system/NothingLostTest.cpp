// Ways in which committed work could be lost, or work be dropped while every call answered
// success. Each scenario ends with the file opened afresh and every object committed before it
// checked: found by its ID with its values, and in each index of its class.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/AdjustedFormats.h"
#include "tests/support/ExpectFailure.h"
#include "tests/support/ListFilter.h"
#include "tests/support/Scenarios.h"
#include "tests/support/TestDatabase.h"
#include "tests/system/Schema.h"

namespace {

[[maybe_unused]] const bool gRegistered = (RegisterSchema(), true);

struct Values {
    KivClassID classID = 0;
    int32_t rank = 0;
    std::string note;
    std::string data;

    bool operator==(const Values&) const = default;
};

void PrintTo(const Values& values, std::ostream* out) {
    *out << values.classID << ": " << values.rank << " '" << values.note << "' "
         << values.data.size() << " bytes";
}

Values ValuesOf(const Root& root) {
    return {root.getClassID(), root.rank(), root.note(), root.data()};
}

/// What a file should hold, by object ID.
using Contents = std::map<KivObjectID, Values>;

/// Objects with their values in the order of an index; ID 0 stands for an entry whose object is
/// missing.
using Walk = std::vector<std::pair<KivObjectID, Values>>;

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
        contents[object->getID()] = ValuesOf(*object);
    }
    ASSERT_TRUE(database->commit());
}

/// Every root and every object of its subclasses, in the order of the object-ID index or of
/// another.
Walk WalkRoots(CKivDatabase* database, const CKivOrder* order) {
    TKivSwizzler<CKivIterator> cursor;
    database->getIterator(cursor, Root::kClassID, true, nullptr, order);
    Walk walk;
    TKivSwizzler<Root> root;
    for (cursor->currentObject(root); cursor->more(); cursor->nextObject(root)) {
        walk.emplace_back(root ? root->getID() : 0, root ? ValuesOf(*root) : Values{});
    }
    return walk;
}

/// Opens `path` for reading in a database object of its own and checks that it holds exactly
/// `contents`: each object found by its ID, and all of them in the index of IDs and in that of
/// ranks.
void ExpectHolds(const std::string& path, const Contents& contents) {
    const Handle reader;
    ASSERT_EQ(reader->open(CKivString(path.c_str()), kKivReadPermission, false), 0);
    ASSERT_EQ(reader->getObjectCount(Root::kClassID, true), static_cast<int32_t>(contents.size()));
    for (const auto& [id, values] : contents) {
        TKivSwizzler<Root> object;
        CKivPersist::FindByID(object, reader, Root::kClassID, id);
        ASSERT_TRUE(object) << id;
        EXPECT_EQ(ValuesOf(*object), values) << id;
    }

    const Walk byID(contents.begin(), contents.end());
    Walk walked = WalkRoots(reader, nullptr);
    // Each class comes in the order of its own object-ID index, one class after another.
    std::sort(walked.begin(), walked.end(),
              [](const auto& left, const auto& right) { return left.first < right.first; });
    EXPECT_EQ(walked, byID);
    Walk byRank = byID;
    std::stable_sort(byRank.begin(), byRank.end(), [](const auto& left, const auto& right) {
        return left.second.rank < right.second.rank;
    });
    const CKivOrder rankOrder{kRankTag};
    EXPECT_EQ(WalkRoots(reader, &rankOrder), byRank);
}

class NothingLost : public testing::Test {
protected:
    ~NothingLost() noexcept override {}  // NOLINT(modernize-use-equals-default)

    std::string file(const std::string& name) const { return fDirectory.file(name); }

    /// A new database with twelve committed roots, which `fContents` describes.
    const ScratchDatabase& withCommittedRoots() {
        fDatabase.emplace();
        for (int32_t rank = 1; rank <= 12; ++rank) add(rank);
        fDatabase->commit();
        return *fDatabase;
    }

    TKivSwizzler<Root> add(int32_t rank) {
        const TKivSwizzler<Root> root = fDatabase->add<Root>(rank);
        root->setNote("note " + std::to_string(rank));
        root->setData(std::string(static_cast<size_t>(rank) * 100, static_cast<char>('a' + rank)));
        fContents[root->getID()] = ValuesOf(*root);
        return root;
    }

    /// Closes that database without a commit, and checks its file.
    void expectCommitted() {
        while ((*fDatabase)->isOpen()) (*fDatabase)->close();
        ExpectHolds(fDatabase->path(), fContents);
    }

    ScratchDirectory fDirectory;
    std::optional<ScratchDatabase> fDatabase;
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

TEST_F(NothingLost, ACloneWhoseSourceRevertsFailsAndLeavesBothFilesAlone) {
    const ScratchDatabase& db = withCommittedRoots();
    const ScratchDatabase target;
    ExpectACloneRefusedAfterItsSourceReverts(db, target, [&db] { db.find<Root>(5)->setRank(50); });
    expectCommitted();
}

TEST_F(NothingLost, AHeldObjectRefusesWhatACommitCouldNotWriteAfterARevertOrAClose) {
    const ScratchDatabase& db = withCommittedRoots();
    const TKivSwizzler<Root> held = db.find<Root>(4);
    held->setRank(40);
    db->revert();
    EXPECT_KIV_FAILURE(held->setRank(41), "OS Error!");
    db.commit();
    db->close();
    db.open();
    EXPECT_KIV_FAILURE(held->setNote("lost"), "OS Error!");

    const TKivSwizzler<Root> live = db.find<Root>(4);
    live->setRank(42);
    fContents[4].rank = 42;
    db.commit();
    expectCommitted();
}

TEST_F(NothingLost, AnotherObjectMadeFromAStoredOneIsStoredAndFound) {
    const ScratchDatabase& db = withCommittedRoots();
    TKivSwizzler<Root> another;
    db.find<Root>(2)->getAnother(another, db);
    another->setRank(77);
    fContents[another->getID()] = ValuesOf(*another);
    db.commit();
    expectCommitted();
}

TEST_F(NothingLost, AnImportThroughAFilterOpenedForWritingKeepsItsSource) {
    const ScratchDatabase& db = withCommittedRoots();
    const CKivString exportPath(db.directory().file("roots").c_str());
    ListFilter out(exportPath);
    out.create();
    db->exportObjects(&out);
    const Bytes exported = ReadFile(exportPath.c_str());

    const ScratchDatabase copy;
    ListFilter in(exportPath);
    in.open(kKivReadWritePermission);
    copy->importObjects(&in);
    copy.commit();
    EXPECT_EQ(ReadFile(exportPath.c_str()), exported);
    copy->close();
    ExpectHolds(copy.path(), fContents);
    expectCommitted();
}

TEST_F(NothingLost, WhatRunsOutOfMemoryHasNotHappened) {
    const ScratchDatabase& db = withCommittedRoots();
    for (const int32_t budget : {96 * 1024, 128 * 1024, 200 * 1024}) {
        const ScopedBudget small(budget);
        const TKivSwizzler<Root> root = db.find<Root>(3);
        EXPECT_KIV_FAILURE(root->setData(std::string(1 << 20, 'z')), "Out of memory!");
        for (int32_t rank = 100;; ++rank) {
            TKivSwizzler<Root> more;
            try {
                more = new Root(rank);
                db->addObject(more);
            } catch (int) {
                EXPECT_FALSE(more && more->isPermanent()) << budget;
                break;
            }
            fContents[more->getID()] = ValuesOf(*more);
        }
        db.commit();
        expectCommitted();
        db.open();
    }
}

TEST_F(NothingLost, AnOpenThatACallbackUndoesSaysSo) {
    const ScratchDatabase& db = withCommittedRoots();
    db->close();
    ExpectAnOpenThatItsCallbackClosesSaysSo(db);
    expectCommitted();
}

}  // namespace
