#pragma once

#include <cstdint>

#include "kiv/objectmodel/Failure.h"

/// Adds two leaf counts. They come from a file, so a sum that overflows fails with "OS Error!".
inline int32_t KivAddCounts(int32_t count, int32_t other) {
    const int64_t sum = int64_t{count} + other;
    KivRequire(sum > INT32_MIN && sum <= INT32_MAX);
    return static_cast<int32_t>(sum);
}
