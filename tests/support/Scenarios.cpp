#include "tests/support/Scenarios.h"

#include <gtest/gtest.h>

void ExpectAnOpenThatItsCallbackClosesSaysSo(CKivDatabase* database) {
    const auto closeOnOpen = [](uint32_t event, const CKivDatabase* opened, void*, uintptr_t) {
        if (event == kKivNotifyOpened) const_cast<CKivDatabase*>(opened)->close();
        return int32_t{0};
    };
    database->setNotifyFunc(closeOnOpen);
    EXPECT_EQ(database->open(kKivReadWritePermission), kKivClosedWhileOpening);
    EXPECT_FALSE(database->isOpen());
}
