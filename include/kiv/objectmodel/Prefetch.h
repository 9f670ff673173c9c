#pragma once

#include <cstdint>

/// The line size of the processor caches, as prefetching assumes it.
inline constexpr int32_t kKivCacheLineSize = 64;

/// What the prefetched bytes are about to be used for.
enum class KivPrefetchUse { kReading = 0, kWriting = 1 };

/// Starts bringing the bytes from `first` up to `end` into the processor cache. For data that a
/// search is about to read in an order that depends on what it finds: each line it misses would
/// otherwise wait for the one before.
template <KivPrefetchUse Use = KivPrefetchUse::kReading>
inline void KivPrefetchRange(const void* first, const void* end) {
    for (auto* line = static_cast<const char*>(first); line < static_cast<const char*>(end);
         line += kKivCacheLineSize) {
        __builtin_prefetch(line, static_cast<int>(Use));
    }
}
