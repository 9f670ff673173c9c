// Damaged files give answers or a reported failure, and nothing else: no crash, no sanitizer
// report, no endless loop and no unbounded allocation.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/system/DamagedFile.h"

namespace {

TEST(DamagedFile, EveryStoredInputIsHandled) {
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KIV_CORPUS_DIRECTORY)) {
        SCOPED_TRACE(entry.path().string());
        const Bytes bytes = ReadFile(entry.path().string());
        (void)ExerciseDamagedFile(bytes.data(), bytes.size());
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

TEST(DamagedFile, EveryTruncationIsHandled) {
    const Bytes seed = MakeSeedDatabase();
    // The whole file is sound, and every object in it is walked: the group and its twelve roots.
    EXPECT_EQ(ExerciseDamagedFile(seed.data(), seed.size()), 13);
    // Every length in the header, and then one in each granule of the records.
    for (size_t length = 0; length < seed.size(); length += length < 300 ? 1 : 7) {
        SCOPED_TRACE(length);
        (void)ExerciseDamagedFile(seed.data(), length);
    }
}

}  // namespace
