#include "kiv/storage/FreeSpaceIndex.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <utility>

#include "kiv/objectmodel/Recyclable.h"

namespace {

constexpr size_t kNoBucket = SIZE_MAX;

/// What a set of the standard library allocates for each element, about.
constexpr int64_t kSetNodeBytes = 48;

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
    fByLength.emplace(length, mark);
    updateLongest(bucket);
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
    fByLength.erase({length, mark});
    updateLongest(bucket);
    charge();
}

CKivFreeSpaceIndex::Extent CKivFreeSpaceIndex::find(uint32_t length, bool exactFit,
                                                    KivMark from) const {
    if (!exactFit) return findFirstFit(length, from);
    const auto found = fByLength.lower_bound({length, from});
    if (found == fByLength.end() || found->first != length) return {};
    return {found->second, length};
}

CKivFreeSpaceIndex::Extent CKivFreeSpaceIndex::findFirstFit(uint32_t length, KivMark from) const {
    for (size_t bucket = firstBucketWith(length, BucketOf(from)); bucket != kNoBucket;
         bucket = firstBucketWith(length, bucket + 1)) {
        for (const Extent& free : fBuckets[bucket]) {
            if (free.mark >= from && free.length >= length) return free;
        }
    }
    return {};
}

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
        extents * (kSetNodeBytes + int64_t{sizeof(Extent)}) +
        static_cast<int64_t>(fBuckets.size() * sizeof(Bucket) + fLongest.size() * sizeof(uint32_t));
    CKivRecyclable::FCacheUsed += bytes - fCharged;
    fCharged = bytes;
    const int32_t budget = CKivRecyclable::FCacheSize;
    if (budget != 0 && fCharged > budget / kShareOfBudget) giveUp();
}

void CKivFreeSpaceIndex::giveUp() {
    fGivenUp = true;
    CKivRecyclable::FCacheUsed -= std::exchange(fCharged, 0);
    fByLength = {};
    fBuckets = {};
    fLongest = {};
}
