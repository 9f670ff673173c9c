// Ways in which work was once dropped while the calls that did it answered success. After each,
// a fresh open of the file must find every object that was committed, with its values.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "kiv/Keys.h"
#include "tests/support/ExpectFailure.h"
#include "tests/support/TestDatabase.h"
#include "tests/system/Schema.h"

namespace {

[[maybe_unused]] const bool gRegistered = (RegisterSchema(), true);

struct Values {
    int32_t rank = 0;
    std::string note;
    std::string data;

    bool operator==(const Values&) const = default;
};

using Contents = std::map<KivObjectID, Values>;

void PrintTo(const Values& values, std::ostream* out) {
    *out << values.rank << " '" << values.note << "' " << values.data.size() << " bytes";
}

Values ValuesOf(const Root& root) {
    return {root.rank(), root.note(), root.data()};
}

/// Every root in the file at `path`, read by a database of its own.
Contents ReadContents(const std::string& path) {
    // A second database object reads the file, so the contents cannot come from objects that the
    // writing database still holds in memory.
    const TKivSwizzler<CKivDatabase> database = new CKivDatabase();
    EXPECT_EQ(database->open(CKivString(path.c_str()), kKivReadPermission, false), 0);
    Contents contents;
    TKivSwizzler<CKivIterator> cursor;
    database->getIterator(cursor, Root::kClassID);
    TKivSwizzler<Root> root;
    for (cursor->currentObject(root); cursor->more(); cursor->nextObject(root)) {
        if (root) contents[root->getID()] = ValuesOf(*root);
    }
    cursor.reset();
    // Entries that came back null were skipped above, and a repeated ID fills one slot of the map.
    // Either would leave the map smaller than the count the database gives, and show up here.
    EXPECT_EQ(database->getObjectCount(Root::kClassID), static_cast<int32_t>(contents.size()));
    database->close();
    return contents;
}

/// A file of roots, each a list of its class and its ID, and then its fields.
class RootFilter : public CKivFilter {
public:
    explicit RootFilter(const CKivString& path) : CKivFilter(&path) {
        setFormats(kKivCurrentFormat, 0);
    }

    void writeObjectSafely(CKivPersist* object, uint32_t, uint32_t) override {
        openList(kKivNullTag);
        // The class ID goes first and the object ID second, and readNextObject depends on that
        // order. Counting each item gives the list the length of two that the reader demands.
        for (const KivObjectID id : {object->getClassID(), object->getID()}) {
            writeID(id, kKivNullTag);
            incrementListCount();
        }
        closeList();
        object->writeObject(this, kKivNullTag);
    }

    void readNextObject(TKivSwizzler<CKivPersist>& object, CKivDatabase* database, int32_t,
                        uint32_t, uint32_t) override {
        // At the end of the file the caller's object is left untouched, which is the only way this
        // method ends without reading one.
        if (getMark() == getLength()) return;
        openList(kKivNullTag);
        KivRequire(countItems() == 2);
        // The object has to be made from its class ID before anything else can be read into it:
        // first its own ID, then, outside the list, its fields.
        CKivPersist::GetByClassID(object, readID(kKivNullTag), database);
        KivRequire(object != nullptr);
        object->setID(readID(kKivNullTag));
        closeList();
        object->readObject(this, kKivNullTag);
    }

    // Texts and other bytes alike come where their object's fields are, behind their length.

    void writeBlobString(const void* bytes, int32_t length, KivTag tag) override {
        // An empty value is written as its length alone. The reader stops at a zero length and
        // returns null, so both sides stay in step.
        writeLong(length, tag);
        if (length > 0) writeEncodedBlob(bytes, length, tag);
    }

    void* readBlobString(int32_t& length, bool, KivTag tag) override {
        length = readLong(tag);
        if (length == 0) return nullptr;
        char* bytes = EKivBlob::Allocate(length);
        readEncodedBlob(bytes, length, tag);
        return bytes;
    }

    void writeBlob(const void* bytes, KivMark, int32_t length, KivTag tag) override {
        // The mark is ignored, since the bytes sit in line with the fields and need no position of
        // their own.
        writeBlobString(bytes, length, tag);
    }

    void* readBlob(KivMark, int32_t& length, bool text, KivTag tag) override {
        return readBlobString(length, text, tag);
    }
};

/// A database with some committed roots, and what its file has to hold.
class DroppedWork : public testing::Test {
protected:
    DroppedWork() {
        for (int32_t rank = 1; rank <= 12; ++rank) add(rank);
        db.commit();
    }
    ~DroppedWork() noexcept override {}  // NOLINT(modernize-use-equals-default)

    TKivSwizzler<Root> add(int32_t rank) {
        const TKivSwizzler<Root> root = db.add<Root>(rank);
        root->setNote("note " + std::to_string(rank));
        root->setData(std::string(static_cast<size_t>(rank) * 100, static_cast<char>('a' + rank)));
        // The values are noted as committed before any commit has happened, so whoever calls this
        // must commit before calling expectCommitted.
        committed[root->getID()] = ValuesOf(*root);
        return root;
    }

    /// Closes the database without a commit, and checks its file.
    void expectCommitted() {
        while (db->isOpen()) db->close();
        EXPECT_EQ(ReadContents(db.path()), committed);
    }

    const ScratchDatabase db;
    Contents committed;
};

TEST_F(DroppedWork, ACloneWhoseSourceRevertsFailsAndLeavesBothFilesAlone) {
    const ScratchDatabase target;
    TKivSwizzler<CKivIterator> cursor;
    db->clone(target, cursor, 3);
    // This change is undone by the revert, so the expected contents keep the old rank.
    db.find<Root>(5)->setRank(50);
    db->revert();
    EXPECT_KIV_FAILURE(db->clone(target, cursor, 3), "OS Error!");
    expectCommitted();
    // The first clone call succeeded, yet nothing of it may have reached the target's file once
    // the second has failed.
    EXPECT_TRUE(ReadFile(target.path()).empty());
}

TEST_F(DroppedWork, AHeldObjectRefusesWhatACommitCouldNotWriteAfterARevertOrAClose) {
    const TKivSwizzler<Root> held = db.find<Root>(4);
    held->setRank(40);
    db->revert();
    // The object was held across the revert, so a change to it could no longer be written and must
    // be refused at once. The same is expected below after a close and a new open. Only an object
    // looked up afresh takes changes again.
    EXPECT_KIV_FAILURE(held->setRank(41), "OS Error!");
    db.commit();
    db->close();
    db.open();
    EXPECT_KIV_FAILURE(held->setNote("lost"), "OS Error!");

    const TKivSwizzler<Root> live = db.find<Root>(4);
    live->setRank(42);
    committed[4].rank = 42;
    db.commit();
    expectCommitted();
}

TEST_F(DroppedWork, AnotherObjectMadeFromAStoredOneIsStoredAndFound) {
    TKivSwizzler<Root> another;
    db.find<Root>(2)->getAnother(another, db);
    another->setRank(77);
    // The new object has an ID of its own, so the file must now hold thirteen roots, with the
    // source unchanged.
    committed[another->getID()] = ValuesOf(*another);
    db.commit();
    expectCommitted();
}

TEST_F(DroppedWork, AnImportThroughAFilterOpenedForWritingKeepsItsSource) {
    const CKivString exportPath(db.directory().file("roots").c_str());
    RootFilter out(exportPath);
    out.create();
    db->exportObjects(&out);
    const Bytes exported = ReadFile(exportPath.c_str());

    const ScratchDatabase copy;
    RootFilter in(exportPath);
    in.open(kKivReadWritePermission);
    copy->importObjects(&in);
    copy.commit();
    // The source was opened for writing, so its bytes are compared to show that the import altered
    // none of them.
    EXPECT_EQ(ReadFile(exportPath.c_str()), exported);
    copy->close();
    EXPECT_EQ(ReadContents(copy.path()), committed);
    expectCommitted();
}

TEST_F(DroppedWork, WhatRunsOutOfMemoryHasNotHappened) {
    for (const int32_t budget : {96 * 1024, 128 * 1024, 200 * 1024}) {
        const ScopedBudget small(budget);
        const TKivSwizzler<Root> root = db.find<Root>(3);
        // The text is 1,048,576 characters long, which is beyond even the largest of the three
        // budgets.
        EXPECT_KIV_FAILURE(root->setData(std::string(1 << 20, 'z')), "Out of memory!");
        // Only a thrown failure ends this loop. An object is added to the expected contents after
        // addObject has returned, so the one that failed is left out.
        for (int32_t rank = 100;; ++rank) {
            TKivSwizzler<Root> more;
            try {
                more = new Root(rank);
                db->addObject(more);
            } catch (int) {
                // If the constructor threw, there is no object to check. If addObject threw, the
                // object exists but must not count as stored.
                EXPECT_FALSE(more && more->isPermanent()) << budget;
                break;
            }
            committed[more->getID()] = ValuesOf(*more);
        }
        db.commit();
        expectCommitted();
        // The check has closed the database, so it is opened again for the next budget. Ranks
        // start from 100 again each time, which is harmless because the contents are keyed by ID.
        db.open();
    }
}

TEST_F(DroppedWork, AnOpenThatACallbackUndoesSaysSo) {
    db->close();
    const auto closeOnOpen = [](uint32_t event, const CKivDatabase* database, void*, uintptr_t) {
        // Closing inside the notification means that the open has been undone by the time it
        // returns, so it must answer kKivClosedWhileOpening instead of success.
        if (event == kKivNotifyOpened) const_cast<CKivDatabase*>(database)->close();
        return int32_t{0};
    };
    db->setNotifyFunc(closeOnOpen);
    EXPECT_EQ(db->open(kKivReadWritePermission), kKivClosedWhileOpening);
    EXPECT_FALSE(db->isOpen());
    expectCommitted();
}

}  // namespace
