#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/support/ScratchDirectory.h"

/// Writes `size` bytes as a database file, opens it, walks every class and index, reads every
/// field, changes a few objects and commits. A damaged file may only give answers or a reported
/// failure. While it runs, the engine reaches no file outside its scratch directory. Answers the
/// number of objects walked, or -1 when something failed.
int ExerciseDamagedFile(const uint8_t* data, size_t size);

/// A small database that holds every kind of record the walk reads.
Bytes MakeSeedDatabase();
