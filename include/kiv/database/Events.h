#pragma once

#include <cstdint>

// What a database reports to its own notification callback or, if it has none, to the
// environment's. The parameter is null unless stated, and the answer is not used.

/// Around the conversion of a file to the output format.
inline constexpr uint32_t kKivNotifyConvertBegin = 0x100;
inline constexpr uint32_t kKivNotifyConvertEnd = 0x101;

/// Around the rebuilding of indices. The first one's parameter points at the class ID, a
/// `KivClassID`.
inline constexpr uint32_t kKivNotifyIndexUpdateBegin = 0x200;
inline constexpr uint32_t kKivNotifyIndexUpdateEnd = 0x201;

/// Around `updateMetaClassTable`.
inline constexpr uint32_t kKivNotifyClassTableUpdate = 0x400;
inline constexpr uint32_t kKivNotifyClassTableUpdateEnd = 0x401;

/// Around the copying of a file of an older format into a new one.
inline constexpr uint32_t kKivNotifyUpgradeBegin = 0x800;
inline constexpr uint32_t kKivNotifyUpgradeEnd = 0x801;

/// A file has been opened.
inline constexpr uint32_t kKivNotifyOpened = 0x1000401;
