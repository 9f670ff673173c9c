#pragma once

#include <cstddef>

#include "kiv/objectmodel/Cache.h"

/// Keeps a few freed blocks of one size for reuse; short-lived keys are made in them.
///
/// A pool is meant to be a `constinit` static. It has no destructor, so that it still works while
/// an application's statics are destroyed: its owner calls `end` instead.
class CKivPoolBase : public CKivCacheBase {
public:
    static constexpr int32_t kDefaultCapacity = 10;

    constexpr explicit CKivPoolBase(int32_t capacity = kDefaultCapacity)
        : CKivCacheBase(nullptr, capacity) {}

    void* getEntryObject(CKivCacheEntry* entry) override { return PayloadOf(entry); }

    /// The oldest block kept, or else a new one, aligned for any type. Every caller of one pool
    /// must ask for the same size.
    void* alloc(std::size_t size);

    /// Takes back a block that `alloc` of this pool handed out.
    void free(void* block, std::size_t size);

    /// Frees the blocks kept.
    void clear();

    /// Frees the blocks kept, and from now on keeps none.
    void end();

private:
    struct alignas(std::max_align_t) Header : CKivCacheEntry {};

    static void* PayloadOf(CKivCacheEntry* entry) { return static_cast<Header*>(entry) + 1; }
    CKivCacheEntry* takeOldest();
};
