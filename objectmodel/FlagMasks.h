#pragma once

#include <cstdint>

// Which bits of a flag word travel with an object's values. None includes the busy bit, the
// transaction state or the dirty kind, which describe one object in one process.

/// Taken from a record that is read.
inline constexpr uint16_t kKivLoadedFlags = 0xF9C0;

/// Taken from the source by a copy that is not stored.
inline constexpr uint16_t kKivCopiedFlags = 0xE1F0;

/// Taken from the source by a stored object that is updated.
inline constexpr uint16_t kKivUpdatedFlags = 0xE1C0;
