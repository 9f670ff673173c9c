/*
 * Checks CKivEntryCopies, which keeps packed copies of leaf entries by slot and unpacks them into
 * a scratch leaf. The tests put copies of varying lengths, compare each slot with a plain map or a
 * known value, and watch the memory counter. PackedOf makes the input, and ExpectUnpacked compares
 * the first entry of the returned leaf with it, filled up with zeros.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <vector>

#include "kiv/indextrees/EntryCopies.h"
#include "kiv/indextrees/TypedNode.h"
#include "kiv/objectmodel/Recyclable.h"

namespace {

using Bytes = std::vector<std::byte>;
using TextLeaf = PKivStringIndirectIndexClassTraits::Node;
using LongLeaf = PKivLongIndirectIndexClassTraits::Node;

TKivSwizzler<CKivCollection> ScratchOf(const TKivSwizzler<CKivCollection>& leaf) {
    return leaf->getScratchLeaf();
}

template <class Leaf>
TKivSwizzler<CKivCollection> NewLeaf() {
    TKivSwizzler<CKivCollection> leaf;
    Leaf::New(leaf);
    return leaf;
}

/// `length` bytes that end in a non-zero one, as a packed entry does.
Bytes PackedOf(std::mt19937& random, size_t length) {
    Bytes bytes(length);
    // Values from 0 to 3 put zeros inside the entry too, so a zero byte cannot be taken for its
    // end.
    for (std::byte& b : bytes) b = static_cast<std::byte>(random() % 4);
    // The length must be at least 1, since an empty vector has no last byte.
    bytes.back() = std::byte{1};
    return bytes;
}

/// The bytes of the scratch leaf's first entry: `packed`, then zeros.
template <class Leaf>
void ExpectUnpacked(const CKivCollection* copy, const Bytes& packed, int32_t slot) {
    ASSERT_NE(copy, nullptr) << slot;
    // The cast is not checked, so Leaf has to be the class of the scratch leaf that was given to
    // put.
    const auto entry = std::as_bytes(std::span(&static_cast<const Leaf*>(copy)->entryAt(0), 1));
    // The vector starts as zeros over the whole entry, so bytes left from a longer copy unpacked
    // earlier would show as a difference.
    Bytes expected(entry.size());
    std::copy(packed.begin(), packed.end(), expected.begin());
    EXPECT_EQ(Bytes(entry.begin(), entry.end()), expected) << slot;
}

}  // namespace

TEST(EntryCopies, EverySlotKeepsItsLastCopyWhateverTheOrderAndLengthsOfChanges) {
    const TKivSwizzler<CKivCollection> leaf = NewLeaf<TextLeaf>();
    const TKivSwizzler<CKivCollection> scratch = ScratchOf(leaf);
    constexpr int32_t kSlots = kKivIndexNodeMaxEntries;
    CKivEntryCopies copies;
    std::map<int32_t, Bytes> expected;
    // A fixed seed gives the same slots and bytes on each run, so a failure can be repeated.
    std::mt19937 random(11);
    const auto putAndCheck = [&](int32_t slot, size_t length) {
        const Bytes packed = PackedOf(random, length);
        ASSERT_TRUE(copies.put(scratch, slot, packed));
        expected[slot] = packed;
        // Every slot is checked after every change, since a record that grows or moves could
        // damage its neighbours. The last round asks for slot kSlots, one past the end, which is
        // never filled and must give nullptr.
        for (int32_t each = 0; each <= kSlots; ++each) {
            const CKivCollection* const copy = copies.unpack(each);
            if (const auto known = expected.find(each); known == expected.end()) {
                EXPECT_EQ(copy, nullptr) << each;
            } else {
                // Whatever the slot, its copy is read from entry 0 of the returned leaf, so it is
                // compared before the next unpack.
                ExpectUnpacked<TextLeaf>(copy, known->second, each);
            }
        }
    };

    // Slots passed over hold nothing, whether the records grow in place or move.
    for (const int32_t slot : {0, 2, 5, 30}) putAndCheck(slot, 5);
    // Copies of one length, as of texts that are all alike, and then of any length.
    constexpr size_t kAlikeLength = 20;
    for (int step = 0; step < 100; ++step) putAndCheck(random() % kSlots, kAlikeLength);
    for (int step = 0; step < 500; ++step) {
        // Lengths run from 1 to the size of a whole entry, so records both shrink and grow.
        putAndCheck(random() % kSlots, 1 + random() % sizeof(TextLeaf::Entry));
    }
    // An empty copy and a missing scratch leaf are both refused with false.
    EXPECT_FALSE(copies.put(scratch, 0, Bytes{}));
    EXPECT_FALSE(copies.put({}, 0, Bytes{std::byte{1}}));
}

TEST(EntryCopies, CopiesOfAnotherClassAreDroppedAndAllMemoryIsGivenBack) {
    // Read before any leaf exists, so the leaves themselves count as well. The block below ends
    // the life of everything made in it before the counter is read again.
    const int64_t usedBefore = CKivRecyclable::FCacheUsed;
    {
        std::mt19937 random(5);
        const TKivSwizzler<CKivCollection> text = NewLeaf<TextLeaf>();
        const TKivSwizzler<CKivCollection> number = NewLeaf<LongLeaf>();
        CKivEntryCopies copies;
        const Bytes first = PackedOf(random, 20);
        const Bytes second = PackedOf(random, 6);
        ASSERT_TRUE(copies.put(ScratchOf(text), 3, first));
        // A leaf of another class changes the layout of the entries, so the text copy in slot 3
        // has to go and only slot 5 is left.
        ASSERT_TRUE(copies.put(ScratchOf(number), 5, second));
        EXPECT_EQ(copies.unpack(3), nullptr);
        ExpectUnpacked<LongLeaf>(copies.unpack(5), second, 5);
        // Shows that the counter does move, without which the equality at the end would prove
        // nothing.
        EXPECT_GT(CKivRecyclable::FCacheUsed, usedBefore);
    }
    // The scratch leaves go with the last copies that hold them.
    EXPECT_EQ(CKivRecyclable::FCacheUsed, usedBefore);
}
