#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ScratchDirectory.h"

/// How one part of the exercise ended: what it threw, if anything, and what it printed.
struct ExerciseStage {
    const char* name;
    enum class Ending { kReturned, kThrewInt, kThrewLong } ending;
    int thrownInt;
    std::string printed;
};

/// Writes `size` bytes as a database file, opens it, walks every class and index, reads every
/// field, changes a few objects and commits. A damaged file may only give answers or a reported
/// failure. While it runs, the engine reaches no file outside its scratch directory. Answers the
/// number of objects walked, or -1 when something failed. With `stages`, what each part printed
/// is captured and told there.
int ExerciseDamagedFile(const uint8_t* data, size_t size,
                        std::vector<ExerciseStage>* stages = nullptr);

/// A small database that holds every kind of record the walk reads.
Bytes MakeSeedDatabase();
