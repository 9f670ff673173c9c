#pragma once

#include <cstdint>

#include "kiv/objectmodel/Failure.h"
#include "kiv/objectmodel/Format.h"

/// Adds two leaf counts. They come from a file, so a sum that overflows fails with "OS Error!".
inline int32_t KivAddCounts(int32_t count, int32_t other) {
    const int64_t sum = int64_t{count} + other;
    KivRequire(sum > INT32_MIN && sum <= INT32_MAX);
    return static_cast<int32_t>(sum);
}

/// Whether branches read in `format` hold their leaf counts. Files before format 0x500 have none,
/// and those before 0x600 only if their application asked for them; a missing count reads as 0.
inline bool KivHasFruitCounts(const CKivFormat& format) {
    return !format.isLegacy() || (format.fKivFormat >= kKivFormat500 && format.fUseFruitCount);
}
