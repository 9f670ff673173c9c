/*
 * Keeps the free extents of a file in two orders at once, by mark and by length. The order by mark
 * is cut into buckets under a tree of maxima, so that a first-fit search can skip buckets whose
 * extents are all too short. The order by length is a list of short sorted runs for exact-fit
 * searches. Once its memory passes a share of the cache budget, the index empties itself and
 * ignores later changes, so a failed search does not prove that nothing is free.
 */
#include "kiv/storage/FreeSpaceIndex.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <utility>

#include "kiv/objectmodel/Recyclable.h"

namespace {

constexpr size_t kNoBucket = SIZE_MAX;

/// The most keys that a run of the length order holds. A change moves at most this many.
constexpr size_t kRunKeys = 256;

}  // namespace

CKivFreeSpaceIndex::CKivFreeSpaceIndex(uint32_t fileLength) {
    // Recycling can free something again: this index.
    CKivRecyclable::NotePurgeable(false);
    growTo(BucketOf(fileLength));
}

CKivFreeSpaceIndex::~CKivFreeSpaceIndex() {
    CKivRecyclable::FCacheUsed -= fCharged;
}

void CKivFreeSpaceIndex::add(KivMark mark, uint32_t length) {
    if (fGivenUp) return;
    const size_t bucket = BucketOf(mark);
    growTo(bucket);
    Bucket& extents = fBuckets[bucket];
    const auto place = std::partition_point(
        extents.begin(), extents.end(), [mark](const Extent& free) { return free.mark < mark; });
    assert(place == extents.end() || place->mark != mark);
    extents.insert(place, {mark, length});
    fByLength.insert(length, mark);
    updateLongest(bucket);
    // This comes last because it may give up and empty the buckets, one of which the reference
    // above still names.
    charge();
}

void CKivFreeSpaceIndex::remove(KivMark mark, uint32_t length) {
    if (fGivenUp) return;
    const size_t bucket = BucketOf(mark);
    assert(bucket < fBuckets.size());
    Bucket& extents = fBuckets[bucket];
    const auto place = std::partition_point(
        extents.begin(), extents.end(), [mark](const Extent& free) { return free.mark < mark; });
    assert(place != extents.end() && place->mark == mark && place->length == length);
    extents.erase(place);
    fByLength.erase(length, mark);
    updateLongest(bucket);
    charge();
}

CKivFreeSpaceIndex::Extent CKivFreeSpaceIndex::find(uint32_t length, bool exactFit,
                                                    KivMark from) const {
    if (!exactFit) return findFirstFit(length, from);
    const KivMark found = fByLength.find(length, from);
    if (found == 0) return {};
    return {found, length};
}

CKivFreeSpaceIndex::Extent CKivFreeSpaceIndex::findFirstFit(uint32_t length, KivMark from) const {
    for (size_t bucket = firstBucketWith(length, BucketOf(from)); bucket != kNoBucket;
         bucket = firstBucketWith(length, bucket + 1)) {
        for (const Extent& free : fBuckets[bucket]) {
            // The tree vouches for the length only. With from = 200, an extent of 50 at mark 100
            // lets a search for 30 into the bucket but does not count, so the search may have to
            // go on.
            if (free.mark >= from && free.length >= length) return free;
        }
    }
    return {};
}

// Node 1 is the root, node n has the children 2n and 2n + 1, and the buckets are the last row.
// With 4 leaves, start 1 and only bucket 2 long enough, the walk goes from node 5 up to 2, across
// to 3 and down to 6, which is bucket 6 - 4 = 2.
size_t CKivFreeSpaceIndex::firstBucketWith(uint32_t length, size_t start) const {
    const size_t leaves = fBuckets.size();
    if (start >= leaves) return kNoBucket;
    size_t node = leaves + start;
    // Up and to the right until a subtree holds one, then down to its leftmost such bucket.
    while (fLongest[node] < length) {
        while (node % 2 == 1) {
            if (node == 1) return kNoBucket;
            node /= 2;
        }
        ++node;
    }
    while (node < leaves) {
        node *= 2;
        if (fLongest[node] < length) ++node;
    }
    return node - leaves;
}

void CKivFreeSpaceIndex::growTo(size_t bucket) {
    if (bucket < fBuckets.size()) return;
    // A power of two keeps the leaves on one row, in bucket order: bucket 5 gives 8 leaves.
    fBuckets.resize(std::bit_ceil(bucket + 1));
    const size_t leaves = fBuckets.size();
    fLongest.assign(2 * leaves, 0);
    for (size_t each = 0; each < leaves; ++each) {
        for (const Extent& free : fBuckets[each]) {
            fLongest[leaves + each] = std::max(fLongest[leaves + each], free.length);
        }
    }
    for (size_t node = leaves - 1; node > 0; --node) {
        fLongest[node] = std::max(fLongest[2 * node], fLongest[2 * node + 1]);
    }
    charge();
}

// A removal can lower the maximum, so the bucket is scanned again before its ancestors are
// recomputed up to the root.
void CKivFreeSpaceIndex::updateLongest(size_t bucket) {
    size_t node = fBuckets.size() + bucket;
    fLongest[node] = 0;
    for (const Extent& free : fBuckets[bucket])
        fLongest[node] = std::max(fLongest[node], free.length);
    for (node /= 2; node > 0; node /= 2) {
        fLongest[node] = std::max(fLongest[2 * node], fLongest[2 * node + 1]);
    }
}

void CKivFreeSpaceIndex::charge() {
    const auto extents = static_cast<int64_t>(fByLength.size());
    const auto bytes =
        extents * int64_t{sizeof(Extent)} + fByLength.bytes() +
        static_cast<int64_t>(fBuckets.size() * sizeof(Bucket) + fLongest.size() * sizeof(uint32_t));
    CKivRecyclable::FCacheUsed += bytes - fCharged;
    fCharged = bytes;
    const int32_t budget = CKivRecyclable::FCacheSize;
    // A budget of 0 sets no limit.
    if (budget != 0 && fCharged > budget / kShareOfBudget) giveUp();
}

// Both kinds of search find nothing from now on, as there are neither runs nor buckets, and the
// flag keeps add and remove away from the emptied containers.
void CKivFreeSpaceIndex::giveUp() {
    fGivenUp = true;
    CKivRecyclable::FCacheUsed -= std::exchange(fCharged, 0);
    fByLength = {};
    fBuckets = {};
    fLongest = {};
}

// Between calls no run is empty, and fFirsts[i] equals the first key of fRuns[i]. Keys hold the
// length above the mark, so equal lengths are ordered by mark.
void CKivFreeSpaceIndex::LengthOrder::insert(uint32_t length, KivMark mark) {
    const Key key = KeyOf(length, mark);
    if (fRuns.empty()) {
        fRuns.emplace_back();
        fFirsts.push_back(key);
    }
    const size_t at = runFor(key);
    Run& run = fRuns[at];
    const size_t before = run.capacity();
    run.insert(std::lower_bound(run.begin(), run.end(), key), key);
    noteCapacity(run, before);
    fFirsts[at] = run.front();
    ++fSize;
    if (run.size() > kRunKeys) split(at);
}

void CKivFreeSpaceIndex::LengthOrder::erase(uint32_t length, KivMark mark) {
    const Key key = KeyOf(length, mark);
    const size_t at = runFor(key);
    Run& run = fRuns[at];
    const auto place = std::lower_bound(run.begin(), run.end(), key);
    assert(place != run.end() && *place == key);
    run.erase(place);
    --fSize;
    if (!run.empty()) {
        fFirsts[at] = run.front();
        joinNext(at);
        return;
    }
    dropRun(at);
}

KivMark CKivFreeSpaceIndex::LengthOrder::find(uint32_t length, KivMark from) const {
    if (fRuns.empty()) return 0;
    const Key key = KeyOf(length, from);
    size_t at = runFor(key);
    auto found = std::lower_bound(fRuns[at].begin(), fRuns[at].end(), key);
    if (found == fRuns[at].end()) {
        if (++at == fRuns.size()) return 0;
        found = fRuns[at].begin();
    }
    // The key found may belong to a longer extent. A search for length 100 from mark 500 gives 640
    // if (100, 640) comes next, but 0, for none, if (120, 40) does.
    return *found >> 32 == length ? static_cast<KivMark>(*found) : 0;
}

int64_t CKivFreeSpaceIndex::LengthOrder::bytes() const {
    return static_cast<int64_t>(fCapacity * sizeof(Key) + fRuns.capacity() * sizeof(Run) +
                                fFirsts.capacity() * sizeof(Key));
}

// Picks the last run whose first key is not above the key, or else run 0. With first keys 10, 50
// and 90, key 60 falls in run 1 and key 5 in run 0.
size_t CKivFreeSpaceIndex::LengthOrder::runFor(Key key) const {
    const auto after = std::upper_bound(fFirsts.begin(), fFirsts.end(), key);
    return after == fFirsts.begin() ? 0 : static_cast<size_t>(after - fFirsts.begin()) - 1;
}

// A run of 257 keys becomes runs of 128 and 129.
void CKivFreeSpaceIndex::LengthOrder::split(size_t at) {
    Run& run = fRuns[at];
    const auto middle = run.begin() + static_cast<std::ptrdiff_t>(run.size() / 2);
    Run upper(middle, run.end());
    run.erase(middle, run.end());
    fCapacity += upper.capacity();
    // The first key has to be read before upper is moved from.
    fFirsts.insert(fFirsts.begin() + static_cast<std::ptrdiff_t>(at + 1), upper.front());
    fRuns.insert(fRuns.begin() + static_cast<std::ptrdiff_t>(at + 1), std::move(upper));
}

void CKivFreeSpaceIndex::LengthOrder::joinNext(size_t at) {
    // Joining at half the limit leaves room: a joined run of 128 keys takes 129 more before it
    // splits.
    if (at + 1 == fRuns.size() || fRuns[at].size() + fRuns[at + 1].size() > kRunKeys / 2) return;
    Run& run = fRuns[at];
    Run& next = fRuns[at + 1];
    const size_t before = run.capacity();
    run.insert(run.end(), next.begin(), next.end());
    noteCapacity(run, before);
    dropRun(at + 1);
}

void CKivFreeSpaceIndex::LengthOrder::dropRun(size_t at) {
    fCapacity -= fRuns[at].capacity();
    fRuns.erase(fRuns.begin() + static_cast<std::ptrdiff_t>(at));
    fFirsts.erase(fFirsts.begin() + static_cast<std::ptrdiff_t>(at));
}

void CKivFreeSpaceIndex::LengthOrder::noteCapacity(const Run& run, size_t before) {
    fCapacity += run.capacity() - before;
}
