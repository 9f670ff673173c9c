// The entry point of the fuzzer: every input is a database file.

#include <cstddef>
#include <cstdint>

#include "tests/system/DamagedFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)ExerciseDamagedFile(data, size);
    return 0;
}
