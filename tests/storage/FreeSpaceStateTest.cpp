#include <gtest/gtest.h>

#include <functional>

#include "kiv/objectmodel/Focus.h"
#include "kiv/storage/FreeSpaceState.h"
#include "tests/support/TestDatabase.h"

namespace {

CKivFreeSpaceState& FreeSpaceOf(const ScratchDatabase& db) {
    return KivServicesOf(db.get())->getFreeSpace();
}

/// Space that the database has handed out and then taken back, so that the tree lists it.
KivMark FreeExtent(const ScratchDatabase& db, int32_t length) {
    const KivMark mark = db->getSpace(length);
    db->getSpace(length);  // So that the extent does not end the file.
    db->freeSpace(mark, length);
    return mark;
}

TEST(FreeSpaceState, FastAllocationNestsAndTakesTheEndOfTheFile) {
    const ScratchDatabase db;
    const KivMark free = FreeExtent(db, 64);
    db->setFastAllocation(true);
    db->setFastAllocation(true);
    db->setFastAllocation(false);
    EXPECT_TRUE(FreeSpaceOf(db).isFastAllocation());
    const uint32_t end = db->getLength();
    EXPECT_EQ(db->getSpace(64), end);
    db->setFastAllocation(false);
    EXPECT_EQ(db->getSpace(64), free);
}

TEST(FreeSpaceState, AWaitingReleaseKeepsTheDatabaseDirtyUntilACommitRunsIt) {
    const ScratchDatabase db;
    const KivMark mark = db->getSpace(64);
    db->getSpace(64);
    db.commit();
    CKivFreeSpaceState& state = FreeSpaceOf(db);
    {
        const TKivFocus<bool> busy(state.getBusyFlag(), true);
        db->freeSpace(mark, 32);
        db->freeSpace(mark + 32, 32);
    }
    EXPECT_EQ(state.getPending(), 1) << "the second release joins the first";
    EXPECT_EQ(state.getWaiting().size(), 1U);
    EXPECT_TRUE(db->isDirty());
    db.commit();
    EXPECT_EQ(state.getPending(), 0);
    EXPECT_TRUE(state.getWaiting().empty());
    EXPECT_FALSE(db->isDirty());
}

TEST(FreeSpaceState, TheIndexGoesWheneverTheTreeMayBeReadFromTheFileAgain) {
    const struct {
        const char* name;
        std::function<void(const ScratchDatabase&)> action;
    } cases[] = {
        {"revert", [](const ScratchDatabase& db) { db->revert(); }},
        {"close", [](const ScratchDatabase& db) { db->close(); }},
        {"header", [](const ScratchDatabase& db) { db->readHeader(false); }},
    };
    for (const auto& c : cases) {
        const ScratchDatabase db;
        FreeExtent(db, 64);
        db.commit();
        db->getSpace(16);
        ASSERT_NE(FreeSpaceOf(db).getIndex(), nullptr) << c.name;
        c.action(db);
        EXPECT_EQ(FreeSpaceOf(db).getIndex(), nullptr) << c.name;
    }
}

}  // namespace
