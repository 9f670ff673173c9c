#include <algorithm>
#include <cassert>
#include <memory>
#include <utility>

#include "kiv/objectmodel/Focus.h"
#include "kiv/storage/ContainerStream.h"
#include "kiv/storage/IOBlock.h"
#include "module/StaticInit.h"

constinit CKivIOBlockQueue* gKivIOBlockQueue = nullptr;

void IOBlockFileStaticInit(int startUp, int priority) {
    // The environment's clean-up deletes the queue, after the last database has closed.
    if (KivIsStartUp(startUp, priority) && gKivIOBlockQueue == nullptr) {
        gKivIOBlockQueue = new CKivIOBlockQueue(kKivDefaultIOBlockCount);
    }
}

CKivIOBlockQueue::CKivIOBlockQueue(int32_t blockCount) {
    allocateBlocks(blockCount);
}

CKivIOBlockQueue::~CKivIOBlockQueue() {
    for (CKivIOBlock* block : fBlocks) {
        if (block == nullptr) continue;
        if (CKivContainerStream* stream = block->getStream()) stream->discardIOBlocks();
        delete block;
    }
}

int32_t CKivIOBlockQueue::allocateBlocks(int32_t count) {
    int32_t added = 0;
    try {
        for (; added < count; ++added) {
            auto block = std::make_unique<CKivIOBlock>();
            const int32_t slot = takeSlot();
            block->fQueueSlot = slot;
            fBlocks[slot] = block.release();
            insertBetween(slot, kNoSlot, fLeastRecent);
        }
    } catch (long) {
        // The recycler gave up without a failure: make do with the blocks made so far.
    }
    return added;
}

int32_t CKivIOBlockQueue::deallocateBlocks(int32_t count) {
    int32_t deleted = 0;
    for (; deleted < count && fLeastRecent != fMostRecent; ++deleted) destroy(removeLRUBlock());
    return deleted;
}

int32_t CKivIOBlockQueue::takeSlot() {
    if (fFreeSlot != kNoSlot) {
        const int32_t slot = fFreeSlot;
        fFreeSlot = std::exchange(fLinks[slot], Link{}).next;
        return slot;
    }
    // The link first: should the block's place fail to grow, a link to spare does no harm.
    fLinks.resize(fBlocks.size() + 1);
    fBlocks.push_back(nullptr);
    return static_cast<int32_t>(fBlocks.size()) - 1;
}

void CKivIOBlockQueue::destroy(CKivIOBlock* block) {
    removeBlock(block);
    const int32_t slot = block->fQueueSlot;
    fBlocks[slot] = nullptr;
    fLinks[slot].next = std::exchange(fFreeSlot, slot);
    delete block;
}

CKivIOBlock* CKivIOBlockQueue::removeLRUBlock() {
    KivRequire(fLeastRecent != kNoSlot);
    CKivIOBlock* block = fBlocks[fLeastRecent];
    // A block that cannot be flushed goes to the back, so that it does not fail every request.
    touchBlock(block);
    block->recycle();
    removeBlock(block);
    return block;
}

bool CKivIOBlockQueue::owns(const CKivIOBlock* block) const {
    // A block of another queue, or of none, has a slot that means nothing here.
    const int32_t slot = block != nullptr ? block->fQueueSlot : kNoSlot;
    return slot >= 0 && static_cast<size_t>(slot) < fBlocks.size() && fBlocks[slot] == block;
}

bool CKivIOBlockQueue::removeBlock(CKivIOBlock* block) {
    if (!owns(block) || !isQueued(block->fQueueSlot)) return false;
    unlink(block->fQueueSlot);
    return true;
}

void CKivIOBlockQueue::addMRUBlock(CKivIOBlock* block) {
    if (block == nullptr) return;
    KivRequire(owns(block) && !isQueued(block->fQueueSlot));
    insertBetween(block->fQueueSlot, fMostRecent, kNoSlot);
}

void CKivIOBlockQueue::touchBlock(CKivIOBlock* block) {
    // Every use of a block comes here, so its slot is checked once.
    if (!owns(block)) return;
    const int32_t slot = block->fQueueSlot;
    if (slot == fMostRecent || !isQueued(slot)) return;
    unlink(slot);
    insertBetween(slot, fMostRecent, kNoSlot);
}

void CKivIOBlockQueue::unlink(int32_t slot) {
    const Link link = std::exchange(fLinks[slot], Link{});
    (link.previous != kNoSlot ? fLinks[link.previous].next : fLeastRecent) = link.next;
    (link.next != kNoSlot ? fLinks[link.next].previous : fMostRecent) = link.previous;
}

void CKivIOBlockQueue::insertBetween(int32_t slot, int32_t previous, int32_t next) {
    fLinks[slot] = {previous, next};
    (previous != kNoSlot ? fLinks[previous].next : fLeastRecent) = slot;
    (next != kNoSlot ? fLinks[next].previous : fMostRecent) = slot;
}

namespace {

size_t FirstSlotFrom(KivMark offset) {
    return static_cast<size_t>((uint64_t{offset} + kKivIOBlockSize - 1) / kKivIOBlockSize);
}

}  // namespace

void CKivIOBlockList::addBlock(CKivIOBlock* block) {
    const size_t slot = block->getOffset() / kKivIOBlockSize;
    if (slot >= fSlots.size()) {
        fSlots.resize(slot + 1);
        fWriting.resize(slot + 1);
    }
    assert(fSlots[slot] == nullptr);
    fSlots[slot] = block;
    fWriting[slot] = false;
}

void CKivIOBlockList::removeBlock(CKivIOBlock* block) {
    assert(findBlock(block->getOffset()) == block);
    const size_t slot = block->getOffset() / kKivIOBlockSize;
    fSlots[slot] = nullptr;
    fWriting[slot] = false;
}

CKivIOBlock* CKivIOBlockList::getFirst(KivMark from) const {
    for (size_t slot = FirstSlotFrom(from); slot < fSlots.size(); ++slot) {
        if (fSlots[slot] != nullptr) return fSlots[slot];
    }
    return nullptr;
}

// A block becomes dirty only through a state that writes into it, and such a state notes the block
// first. A flush reports what the block's users have written, so they note it again before they
// write more; until then it has nothing to write. The notes stay until everything is written.
void CKivIOBlockList::flush() {
    CKivIOBatch batch;
    for (size_t slot = 0; slot < fSlots.size(); ++slot) {
        if (fWriting[slot]) fSlots[slot]->flush(&batch);
    }
    batch.write();
    fWriting.assign(fWriting.size(), false);
}

void CKivIOBlockList::dumpBlocks(KivMark from, KivMark to) {
    const size_t end = std::min<size_t>(to / kKivIOBlockSize + 1, fSlots.size());
    for (size_t slot = FirstSlotFrom(from); slot < end; ++slot) {
        if (CKivIOBlock* block = fSlots[slot]) gKivIOBlockQueue->touchBlock(block->recycle());
    }
}
