#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "kiv/objectmodel/Types.h"

/// The free extents of one database, held in memory so that a request for space finds the extent
/// that a walk of the free-space tree in file order would find, without that walk. It only
/// mirrors the tree: the tree's changes are reported to it, and it is dropped whenever the tree
/// may be read again from the file. Its memory is charged to the cache budget; when it would take
/// more than a share of the budget, or recycling needs the room, it gives up, and the tree is
/// walked as before.
class CKivFreeSpaceIndex {
public:
    struct Extent {
        KivMark mark = 0;
        uint32_t length = 0;
    };

    /// Covers a file of `fileLength` bytes, and grows with it.
    explicit CKivFreeSpaceIndex(uint32_t fileLength);
    CKivFreeSpaceIndex(const CKivFreeSpaceIndex&) = delete;
    CKivFreeSpaceIndex& operator=(const CKivFreeSpaceIndex&) = delete;
    ~CKivFreeSpaceIndex();

    /// False once the index has given up. It then holds and charges nothing, and ignores changes.
    bool isUsable() const { return !fGivenUp; }

    void add(KivMark mark, uint32_t length);
    /// The extent must be in the index.
    void remove(KivMark mark, uint32_t length);

    /// The first extent at or after `from`, in file order, of exactly `length` bytes or, unless
    /// `exactFit`, of at least `length` bytes. Mark 0 when there is none.
    Extent find(uint32_t length, bool exactFit, KivMark from) const;

    /// Lets go of the extents and their charge for good: after this, `find` finds nothing.
    void giveUp();

private:
    /// Extents are grouped by the stretch of the file that they start in.
    static constexpr uint32_t kBucketBytes = 16384;
    /// The index may take this part of the cache budget.
    static constexpr int32_t kShareOfBudget = 4;
    /// Sorted by mark.
    using Bucket = std::vector<Extent>;

    static size_t BucketOf(KivMark mark) { return mark / kBucketBytes; }

    Extent findFirstFit(uint32_t length, KivMark from) const;
    /// The first bucket from `start` on that holds an extent of at least `length` bytes.
    size_t firstBucketWith(uint32_t length, size_t start) const;
    void growTo(size_t bucket);
    void updateLongest(size_t bucket);
    void charge();

    /// By length, then by mark.
    std::set<std::pair<uint32_t, KivMark>> fByLength;
    std::vector<Bucket> fBuckets;
    /// A tree over the buckets, stored by level from the root at 1: each node holds the longest
    /// extent of the buckets below it. The leaves start at `fBuckets.size()`, a power of two.
    std::vector<uint32_t> fLongest;
    int64_t fCharged = 0;
    bool fGivenUp = false;
};
