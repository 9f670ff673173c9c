/*
 * Checks two stores that keep things for reuse: a metadata cache that makes room by dropping the
 * entry longest unused, and a memory pool that hands freed blocks back oldest first. Both tests
 * run one long sequence on a single store, so later expectations depend on the earlier calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kiv/objectmodel/Cache.h"
#include "kiv/objectmodel/Pool.h"

namespace {

std::vector<int> CachedIDs(CKivMetaCache& cache) {
    std::vector<int> ids;
    for (int id = 1; id < 20; ++id) {
        if (cache.findEntryByID(id) != nullptr) ids.push_back(id);
    }
    return ids;
}

TEST(MRUCache, DropsTheLeastRecentlyUsed) {
    CKivMetaCache cache;
    const TKivSwizzler<CKivRefCntID> first(new CKivRefCntID(1));
    cache.useObject(first);
    for (int id = 2; id <= 5; ++id) cache.useObject(new CKivRefCntID(id));

    cache.useObject(first);
    EXPECT_EQ(cache.findObjectByID(2)->getID(), 2);
    EXPECT_EQ(cache.findObjectByID(9), nullptr);
    // The order of use is now 3, 4, 5, 1, 2, as finding 2 counted as a use, so 6 takes the place
    // of 3.
    cache.useObject(new CKivRefCntID(6));
    EXPECT_EQ(CachedIDs(cache), (std::vector{1, 2, 4, 5, 6}));

    // A forgotten object's entry is the next to be filled.
    cache.forgetObject(first);
    EXPECT_EQ(first->getRefCnt(), 1);
    cache.useObject(new CKivRefCntID(7));
    EXPECT_EQ(CachedIDs(cache), (std::vector{2, 4, 5, 6, 7}));
    // Listing the IDs did not count as use: the oldest entry is still 4, so 8 replaces 4 and not
    // 2.
    cache.useObject(new CKivRefCntID(8));
    EXPECT_EQ(CachedIDs(cache), (std::vector{2, 5, 6, 7, 8}));

    cache.clear();
    cache.useObject(first);
    EXPECT_EQ(CachedIDs(cache), (std::vector{1}));
}

TEST(Pool, ReusesUpToItsCapacityOldestFirstAndNothingAfterItsEnd) {
    constexpr size_t kSize = 24;
    CKivPoolBase pool(3);
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i) blocks.push_back(pool.alloc(kSize));
    for (void* block : blocks) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0U);
        pool.free(block, kSize);
    }
    EXPECT_EQ(pool.getCount(), 3);
    EXPECT_EQ(pool.alloc(kSize), blocks[0]);
    EXPECT_EQ(pool.alloc(kSize), blocks[1]);

    // The pool still holds blocks[2]. After end() it holds nothing and keeps no block that is
    // freed later.
    pool.free(blocks[0], kSize);
    pool.end();
    pool.free(blocks[1], kSize);
    pool.free(pool.alloc(kSize), kSize);
    EXPECT_EQ(pool.getCount(), 0);
}

}  // namespace
