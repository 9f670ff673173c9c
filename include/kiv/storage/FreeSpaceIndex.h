#pragma once

#include <cstddef>
#include <cstdint>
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

    /// The extents by length, then by mark, as packed keys in sorted runs of bounded size, so
    /// that a change moves few bytes and a search touches few cache lines.
    class LengthOrder {
    public:
        void insert(uint32_t length, KivMark mark);
        /// The extent must be held.
        void erase(uint32_t length, KivMark mark);
        /// The mark of the first extent of exactly `length` bytes at or after `from`, or 0.
        KivMark find(uint32_t length, KivMark from) const;

        size_t size() const { return fSize; }
        /// What the runs take, about.
        int64_t bytes() const;

    private:
        using Key = uint64_t;
        using Run = std::vector<Key>;

        static Key KeyOf(uint32_t length, KivMark mark) { return uint64_t{length} << 32 | mark; }
        /// The run that holds `key`, or that would take it.
        size_t runFor(Key key) const;
        void split(size_t at);
        /// Joins the run at `at` with the next one when together they fill at most half a run,
        /// so that runs do not dwindle after many removals.
        void joinNext(size_t at);
        void dropRun(size_t at);
        void noteCapacity(const Run& run, size_t before);

        std::vector<Run> fRuns;
        /// The first key of each run, apart, so that searching them stays in a few cache lines.
        std::vector<Key> fFirsts;
        size_t fSize = 0;
        /// Keys that the runs have room for.
        size_t fCapacity = 0;
    };

    static size_t BucketOf(KivMark mark) { return mark / kBucketBytes; }

    Extent findFirstFit(uint32_t length, KivMark from) const;
    /// The first bucket from `start` on that holds an extent of at least `length` bytes.
    size_t firstBucketWith(uint32_t length, size_t start) const;
    void growTo(size_t bucket);
    void updateLongest(size_t bucket);
    void charge();

    LengthOrder fByLength;
    std::vector<Bucket> fBuckets;
    /// A tree over the buckets, stored by level from the root at 1: each node holds the longest
    /// extent of the buckets below it. The leaves start at `fBuckets.size()`, a power of two.
    std::vector<uint32_t> fLongest;
    int64_t fCharged = 0;
    bool fGivenUp = false;
};
