// Damaged files give answers or a reported failure, and nothing else: no crash, no sanitizer
// report, no endless loop and no unbounded allocation.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "kiv/objectmodel/Failure.h"
#include "tests/system/DamagedFile.h"

namespace {

/// Every part that failed printed the one line of its refusal, and every other part nothing: a
/// failure that the engine settled itself is not reported. Answers the refusals.
int ExpectRefusalsReported(const std::vector<ExerciseStage>& stages) {
    int refusals = 0;
    for (const ExerciseStage& stage : stages) {
        SCOPED_TRACE(stage.name);
        const size_t lines = std::count(stage.printed.begin(), stage.printed.end(), '\n');
        switch (stage.ending) {
            case ExerciseStage::Ending::kThrewInt:
                ++refusals;
                EXPECT_EQ(stage.thrownInt, kKivFailure);
                EXPECT_TRUE(lines == 1 && stage.printed.size() > 1 && stage.printed.back() == '\n')
                    << "printed \"" << stage.printed << '"';
                break;
            default:
                EXPECT_EQ(stage.printed, "");
        }
    }
    return refusals;
}

/// Exercises a file, and answers the objects walked. Counts the refusals in `refusals`.
int Exercise(const Bytes& bytes, size_t size, int& refusals) {
    std::vector<ExerciseStage> stages;
    const int walked = ExerciseDamagedFile(bytes.data(), size, &stages);
    refusals += ExpectRefusalsReported(stages);
    return walked;
}

TEST(DamagedFile, EveryStoredInputIsHandled) {
    int inputs = 0;
    int refusals = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KIV_CORPUS_DIRECTORY)) {
        SCOPED_TRACE(entry.path().string());
        const Bytes bytes = ReadFile(entry.path().string());
        (void)Exercise(bytes, bytes.size(), refusals);
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
    EXPECT_GT(refusals, 0);
}

TEST(DamagedFile, EveryTruncationIsHandled) {
    const Bytes seed = MakeSeedDatabase();
    // The whole file is sound, and every object in it is walked: the group and its twelve roots.
    int refusals = 0;
    EXPECT_EQ(Exercise(seed, seed.size(), refusals), 13);
    EXPECT_EQ(refusals, 0);
    // Every length in the header, and then one in each granule of the records.
    for (size_t length = 0; length < seed.size(); length += length < 300 ? 1 : 7) {
        SCOPED_TRACE(length);
        (void)Exercise(seed, length, refusals);
    }
    EXPECT_GT(refusals, 0);
}

}  // namespace
