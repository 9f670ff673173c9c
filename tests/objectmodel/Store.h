/*
 * Gives object-model tests a database file in a scratch directory, opened for reading and writing
 * before the test body runs and closed after it.
 */
#pragma once

#include <gtest/gtest.h>

#include "kiv/navigation/Iterator.h"
#include "tests/objectmodel/Schema.h"
#include "tests/support/ScratchDirectory.h"

using Names = std::vector<std::string>;

inline void SetWeight(Part* part, int32_t weight) {
    part->setValue(kWeightTag, kKivLongType, &weight);
}

/// A fresh, open database of parts and owners.
class Store : public testing::Test {
protected:
    Store() {
        RegisterSchema();
        db = new CKivDatabase;
        open();
    }
    ~Store() noexcept override { db->close(); }

    void open() { ASSERT_EQ(db->open(path.c_str(), kKivReadWritePermission), 0); }

    /// Commits first.
    void reopen() {
        EXPECT_TRUE(db->commit());
        db->close();
        open();
    }

    // Stays ahead of path and db: members are built in this order and destroyed in reverse, so
    // path can ask it for a file name.
    const ScratchDirectory directory;
    const std::string path = directory.file("parts");
    TKivSwizzler<CKivDatabase> db;
};
