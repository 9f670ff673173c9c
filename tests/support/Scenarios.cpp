/*
 * Plays two sequences in which a database is disturbed halfway through an operation, by a close
 * during open and by a revert between clone batches, and checks the outcome.
 */
#include "tests/support/Scenarios.h"

#include <gtest/gtest.h>

#include "tests/support/ExpectFailure.h"

void ExpectAnOpenThatItsCallbackClosesSaysSo(CKivDatabase* database, uint32_t event) {
    // The lambda captures nothing; the awaited event reaches it as its last argument.
    const auto closeOnEvent = [](uint32_t heard, const CKivDatabase* opened, void*,
                                 uintptr_t awaited) {
        if (heard == awaited) const_cast<CKivDatabase*>(opened)->close();
        return int32_t{0};
    };
    database->setNotifyFunc(closeOnEvent, event);
    EXPECT_EQ(database->open(kKivReadWritePermission), kKivClosedWhileOpening);
    EXPECT_FALSE(database->isOpen());
}

void ExpectACloneRefusedAfterItsSourceReverts(const ScratchDatabase& source,
                                              const ScratchDatabase& target,
                                              const std::function<void()>& change) {
    constexpr uint32_t kBatch = 3;
    TKivSwizzler<CKivIterator> cursor;
    source->clone(target, cursor, kBatch);
    // A failure here leaves only this helper, and the caller runs on.
    ASSERT_TRUE(cursor);
    change();
    source->revert();
    EXPECT_KIV_FAILURE(source->clone(target, cursor, kBatch), "OS Error!");
    // `ReadFile` throws for a missing file, so the target's file must exist and have length 0.
    EXPECT_TRUE(ReadFile(target.path()).empty());
}
