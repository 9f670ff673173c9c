#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kiv/objectmodel/Swizzler.h"

class CKivCollection;

/// A branch's copies of the first entries below its children, one per child slot, each packed to
/// the bytes of its entry up to its trailing zeros: a short text costs about its own length rather
/// than the width of an entry. A copy is compared by unpacking it into the first entry of a leaf of
/// its class that belongs to no tree, which all branches share.
///
/// The memory is charged to the budget of loaded objects.
class CKivEntryCopies {
public:
    /// The longest packed entry that is kept.
    static constexpr int32_t kMaxPackedLength = UINT8_MAX;
    /// One more than the highest slot.
    static constexpr int32_t kMaxSlots = UINT8_MAX;

    CKivEntryCopies() = default;
    CKivEntryCopies(const CKivEntryCopies&) = delete;
    CKivEntryCopies& operator=(const CKivEntryCopies&) = delete;
    ~CKivEntryCopies();

    bool empty() const { return fBlock == nullptr; }

    /// Keeps `packed` in `slot`, as a copy of an entry of the class of `scratch`, the shared leaf
    /// of that class. Copies of another class are dropped first. False if `packed` is empty or too
    /// long to keep, or the slot is out of range.
    bool put(const TKivSwizzler<CKivCollection>& scratch, int32_t slot,
             std::span<const std::byte> packed);

    /// Starts bringing the copies into the processor cache, for a search that bisects them.
    void prefetch() const;

    /// The shared leaf with the copy in `slot` unpacked into its first entry; null if the slot
    /// holds none. It holds the copy until the next unpacking of any branch's copies.
    CKivCollection* unpack(int32_t slot) const;

private:
    struct Block;

    /// Gives every slot below `slots` a record of `stride` bytes, keeping the copies there are.
    void reshape(int32_t stride, int32_t slots);
    void release();

    Block* fBlock = nullptr;
};
