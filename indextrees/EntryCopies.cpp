#include "kiv/indextrees/EntryCopies.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kiv/indextrees/Collection.h"
#include "kiv/objectmodel/Prefetch.h"
#include "kiv/objectmodel/Recyclable.h"

namespace {

/// Blocks grow in steps of this many bytes, so that a branch learning its copies one by one
/// reallocates only now and then.
constexpr int32_t kGrowthStep = 64;

}  // namespace

/// The records follow the header, one for each slot from the first, all `stride` bytes long: a
/// byte with the length of the slot's copy, 0 for none, and then the copy. So a slot is found at
/// once, and copies of one length, as the texts of many indices are, waste nothing.
struct CKivEntryCopies::Block {
    TKivSwizzler<CKivCollection> scratch;
    uint16_t capacity;
    uint16_t stride;
    uint16_t slots;

    std::byte* records() { return reinterpret_cast<std::byte*>(this + 1); }
    const std::byte* records() const { return reinterpret_cast<const std::byte*>(this + 1); }
    std::byte* record(int32_t slot) { return records() + slot * stride; }
    const std::byte* record(int32_t slot) const { return records() + slot * stride; }
    static int32_t SizeFor(int32_t capacity) {
        return static_cast<int32_t>(sizeof(Block)) + capacity;
    }
};

CKivEntryCopies::~CKivEntryCopies() {
    release();
}

void CKivEntryCopies::release() {
    if (fBlock == nullptr) return;
    CKivRecyclable::FCacheUsed -= Block::SizeFor(fBlock->capacity);
    fBlock->~Block();
    ::operator delete(fBlock);
    fBlock = nullptr;
}

void CKivEntryCopies::reshape(int32_t stride, int32_t slots) {
    const int32_t length = stride * slots;
    if (fBlock != nullptr && stride == fBlock->stride && length <= fBlock->capacity) {
        std::fill(fBlock->record(fBlock->slots), fBlock->record(slots), std::byte{0});
        fBlock->slots = static_cast<uint16_t>(slots);
        return;
    }
    const int32_t capacity = (length + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
    auto* const block = new (::operator new(Block::SizeFor(capacity))) Block{};
    block->capacity = static_cast<uint16_t>(capacity);
    block->stride = static_cast<uint16_t>(stride);
    block->slots = static_cast<uint16_t>(slots);
    CKivRecyclable::FCacheUsed += Block::SizeFor(capacity);
    std::fill_n(block->records(), length, std::byte{0});
    if (fBlock != nullptr) {
        block->scratch = std::move(fBlock->scratch);
        for (int32_t slot = 0; slot < fBlock->slots; ++slot) {
            const std::byte* const old = fBlock->record(slot);
            std::copy_n(old, 1 + std::to_integer<int32_t>(old[0]), block->record(slot));
        }
        release();
    }
    fBlock = block;
}

bool CKivEntryCopies::put(const TKivSwizzler<CKivCollection>& scratch, int32_t slot,
                          std::span<const std::byte> packed) {
    if (!scratch || packed.empty() || packed.size() > kMaxPackedLength || slot < 0 ||
        slot >= kMaxSlots) {
        return false;
    }
    if (fBlock != nullptr && fBlock->scratch.get() != scratch.get()) release();
    const auto length = static_cast<int32_t>(packed.size());
    const int32_t stride = std::max(1 + length, fBlock != nullptr ? int32_t{fBlock->stride} : 0);
    const int32_t slots = std::max(slot + 1, fBlock != nullptr ? int32_t{fBlock->slots} : 0);
    if (fBlock == nullptr || stride != fBlock->stride || slots != fBlock->slots) {
        reshape(stride, slots);
    }
    fBlock->scratch = scratch;
    std::byte* const record = fBlock->record(slot);
    record[0] = static_cast<std::byte>(length);
    std::copy(packed.begin(), packed.end(), record + 1);
    return true;
}

void CKivEntryCopies::prefetch() const {
    if (fBlock != nullptr) KivPrefetchRange(fBlock->records(), fBlock->record(fBlock->slots));
}

CKivCollection* CKivEntryCopies::unpack(int32_t slot) const {
    if (fBlock == nullptr || slot < 0 || slot >= fBlock->slots) return nullptr;
    const std::byte* const record = fBlock->record(slot);
    const int32_t length = std::to_integer<int32_t>(record[0]);
    if (length == 0) return nullptr;
    CKivCollection* const scratch = fBlock->scratch.get();
    scratch->unpackEntry(0, {record + 1, static_cast<size_t>(length)});
    return scratch;
}
