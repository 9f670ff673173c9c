#pragma once

#include "Engine.h"

inline constexpr std::array kPhaseNames = {"insert", "by_id", "by_id_warm", "by_name",
                                           "range",  "scan",  "update",     "delete"};

/// What one run of the workload measured.
struct Measurement {
    /// Microseconds an operation. In `range` an operation is a whole range, in `scan` a record.
    std::array<double, kPhaseNames.size()> microseconds;
    /// Of everything that was read, and of what was left at the end.
    uint64_t digest;
    double fileMegabytes;
    /// Of the whole process.
    double peakMegabytes;
};

using Opener = std::unique_ptr<Engine> (*)(const std::string& path, const Setting& setting);

/// The record with this ID in a database of `count`. It is computed, so the workload needs next to
/// no memory of its own.
Record MakeRecord(int32_t id, int32_t count);

/// Runs all phases on a new file at `path`, and removes the file.
Measurement RunWorkload(Opener open, const std::string& path, const Setting& setting,
                        int32_t count);
