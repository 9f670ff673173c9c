#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kiv/objectmodel/Types.h"

class CKivContainerStream;
class CKivIOBatch;
class CKivIOState;

inline constexpr int32_t kKivIOBlockSize = 4096;

/// The unit in which a block tracks its bytes and in which file space is handed out.
inline constexpr int32_t kKivIOGranule = 8;

/// The granules of one block.
inline constexpr int32_t kKivIOBlockGranules = kKivIOBlockSize / kKivIOGranule;

inline constexpr int32_t kKivDefaultIOBlockCount = 16;

/// One aligned stretch of a container, cached.
///
/// A block knows for each granule whether it holds the file's contents (valid) and whether it must
/// be written (dirty). So it can be written into without being read first, and a flush never
/// writes a granule that it does not know. Offsets of type `int32_t` count from the block's start.
class CKivIOBlock {
public:
    CKivIOBlock() = default;
    CKivIOBlock(const CKivIOBlock&) = delete;
    CKivIOBlock& operator=(const CKivIOBlock&) = delete;

    /// Null while the block is free.
    CKivContainerStream* getStream() const { return fStream; }
    KivMark getOffset() const { return fOffset; }
    char* getData() { return fData; }

    /// Starts bringing the block's header, and its bytes from `offset` for `length`, into the
    /// processor cache, for a write there.
    void prefetchForWriting(int32_t offset, int32_t length) const;

    /// Gives a free block to a stream, with nothing valid yet.
    void assign(CKivContainerStream* stream, KivMark offset);

    /// Makes the block free, dropping whatever is dirty.
    void IKivIOBlock();

    /// Flushes the block, takes it from its stream and its users, and makes it free.
    CKivIOBlock* recycle();

    /// Whether every byte holds the file's contents.
    bool isValid() const { return fWhollyValid; }

    /// Whether every byte from `offset` to the end of the block holds the file's contents, as a
    /// read that starts there needs.
    bool isValidFrom(int32_t offset) const { return offset >= fValidFrom; }
    void setValid(bool valid);

    /// Also true for a granule that an enclosing I/O state is still writing.
    bool isValidAtOffset(int32_t offset) const;
    void setValidAtOffset(int32_t offset);

    /// Marks the granules of the bytes from `first` to `last`, both included.
    void setDirtyBits(int32_t first, int32_t last);

    /// Flushes the block, then reads all of it. Past the physical end it holds zeros.
    void fill();

    /// Flushes the block, then reads what it does not hold yet from the granule of `offset` to its
    /// end. A record is read from its start on, so the bytes in front of it are left to whoever
    /// needs them, which saves copying the rest of the block.
    void fillFrom(int32_t offset);

    /// Takes the block's contents from the first `count` bytes of `bytes`, as read from the device,
    /// and zeros after them. The block must hold nothing yet.
    void takeContents(const char* bytes, int32_t count);

    /// Reads the granule that holds `offset`, unless it is valid already.
    void fillGranule(int32_t offset);

    /// Writes the dirty granules that lie within the physical length, in as few runs as possible.
    /// What a failed write leaves unwritten stays dirty.
    void flush() { flush(nullptr); }

    /// The same, but the runs go to `batch`, to be written together with those of the blocks that
    /// follow. They stay dirty until the batch has written them.
    void flush(CKivIOBatch* batch);

    /// Takes the granules from `first` up to `end` as written.
    void setWritten(int32_t first, int32_t end);

    /// Where in the file the block's granule `granule` starts.
    KivMark markOf(int32_t granule) const;

    /// Whether the granules from `first` up to `end` hold the file's contents, as read or as zeros
    /// that the device holds, so that a write may take them in.
    bool knowsGranules(int32_t first, int32_t end) const {
        return endOfKnownGranules(first) >= end;
    }

    /// Zeros the granules from `first` up to `end` that were never read, before a write takes them
    /// in as the device's zeros.
    void zeroUnreadGranules(int32_t first, int32_t end);

    /// The first of the I/O states that use the block.
    CKivIOState* getFirstUser() const { return fUsers; }
    void addIOState(CKivIOState* state);
    void removeIOState(CKivIOState* state);

private:
    friend class CKivIOBlockQueue;  // owns the queue links

    /// One bit a granule. Ranges are half-open.
    class Bitmap {
    public:
        bool test(int32_t granule) const;
        void set(int32_t from, int32_t to, bool value);

        /// The first granule from `from` on whose bit is `value`, or `kKivIOBlockGranules`.
        int32_t find(int32_t from, bool value) const;

        /// One past the last set bit in front of `to`, or 0.
        int32_t endBefore(int32_t to) const;

        void merge(const Bitmap& other);

    private:
        static constexpr int32_t kWordBits = 64;
        std::array<uint64_t, kKivIOBlockGranules / kWordBits> fWords{};
    };

    int32_t bytesWithinPhysicalLength() const;
    /// The first granule from `from` on that is neither valid nor held by the device as zeros.
    int32_t endOfKnownGranules(int32_t from) const;
    void writeDirtyRuns(CKivIOBatch* batch);

    /// The block's place in the queue's links, for as long as the queue owns the block.
    int32_t fQueueSlot = -1;
    CKivIOState* fUsers = nullptr;
    CKivContainerStream* fStream = nullptr;
    KivMark fOffset = 0;
    bool fWhollyValid = false;
    bool fDirty = false;
    /// Every byte from here to the end is valid; other valid granules may lie in front of it.
    int32_t fValidFrom = kKivIOBlockSize;
    Bitmap fValidBits;
    Bitmap fDirtyBits;
    char fData[kKivIOBlockSize] = {};
};

/// Owns blocks, free or in use, in the order of their last use.
///
/// The order is kept in links of its own, side by side, rather than in the blocks: a block is
/// touched on every use, and unlinking it would otherwise reach into two more blocks, far apart.
class CKivIOBlockQueue {
public:
    explicit CKivIOBlockQueue(int32_t blockCount);
    CKivIOBlockQueue(const CKivIOBlockQueue&) = delete;
    CKivIOBlockQueue& operator=(const CKivIOBlockQueue&) = delete;

    /// Deletes the blocks without flushing them. A stream that still has some loses them.
    ~CKivIOBlockQueue();

    /// Adds blocks, to be used first. Answers how many were added.
    int32_t allocateBlocks(int32_t count);

    /// Flushes and deletes the least recently used blocks, but never the last one. Answers how
    /// many were deleted.
    int32_t deallocateBlocks(int32_t count);

    /// Takes the least recently used block out of the queue, free. The caller puts it back with
    /// `addMRUBlock`. When its flush fails the block stays, as the most recently used. An empty
    /// queue fails with "OS Error!".
    CKivIOBlock* removeLRUBlock();

    /// Answers false, and changes nothing, for null or a block that is not in the queue.
    bool removeBlock(CKivIOBlock* block);

    /// Puts back a block of this queue that `removeLRUBlock` or `removeBlock` took out, as the most
    /// recently used. Null is ignored; a block that is queued already, or that this queue never
    /// owned, fails with "OS Error!".
    void addMRUBlock(CKivIOBlock* block);

    /// Makes a block of the queue the most recently used. Null, the most recent block and a block
    /// that is not in the queue are left alone.
    void touchBlock(CKivIOBlock* block);

    /// Whether the next block to be taken holds nothing, so that taking it evicts nothing.
    bool hasFreeBlock() const {
        return fLeastRecent != kNoSlot && fBlocks[fLeastRecent]->getStream() == nullptr;
    }

private:
    static constexpr int32_t kNoSlot = -1;

    struct Link {
        int32_t previous = kNoSlot;
        int32_t next = kNoSlot;
    };

    /// Whether the block is one of this queue's, in the queue or taken out of it.
    bool owns(const CKivIOBlock* block) const;
    bool isQueued(int32_t slot) const {
        return fLinks[slot].previous != kNoSlot || slot == fLeastRecent;
    }
    void unlink(int32_t slot);
    void insertBetween(int32_t slot, int32_t previous, int32_t next);
    /// A slot given up before, or else a new one.
    int32_t takeSlot();
    /// Removes the block from the queue, gives up its slot and deletes it.
    void destroy(CKivIOBlock* block);

    /// By slot: the block that holds it, or null for a slot given up.
    std::vector<CKivIOBlock*> fBlocks;
    /// By slot: a block's neighbours in the queue. Those of slots given up chain them by `next`.
    std::vector<Link> fLinks;
    int32_t fFreeSlot = kNoSlot;
    int32_t fLeastRecent = kNoSlot;
    int32_t fMostRecent = kNoSlot;
};

/// The cache that all container streams share. Null once the environment has cleaned up.
extern CKivIOBlockQueue* gKivIOBlockQueue;

/// Runs of dirty granules that blocks of one stream hand over in file order. A run that continues
/// the one before it goes to the device in the same write.
class CKivIOBatch {
public:
    /// The most bytes that one write takes.
    static constexpr int32_t kMaxLength = 64 * kKivIOBlockSize;

    CKivIOBatch() = default;
    CKivIOBatch(const CKivIOBatch&) = delete;
    CKivIOBatch& operator=(const CKivIOBatch&) = delete;

    /// Takes the granules from `first` up to `end` of `block`, which stay as they are until they
    /// are written. A run that does not continue the gathered ones has them written first.
    void add(CKivIOBlock* block, int32_t first, int32_t end);

    /// Writes what is gathered and tells the blocks. After a failure all of it stays dirty.
    void write();

private:
    struct Run {
        CKivIOBlock* block;
        int32_t first;
        int32_t end;
    };

    /// Whether the run of `block` from `first` to `end` can join the gathered ones in one write.
    /// It may start earlier then, as `first` tells.
    bool continuesGathered(CKivIOBlock* block, int32_t& first, int32_t end);

    /// Stretches the last run to the end of its block and the run of `block` from `first` back to
    /// the block's start, when the two blocks meet and the granules between are known. Answers
    /// whether it did.
    bool joinAcrossEdge(CKivIOBlock* block, int32_t& first, int32_t end);

    std::vector<Run> fRuns;
    KivMark fStart = 0;
    int32_t fLength = 0;
    std::vector<char> fBytes;  // the runs copied side by side, when there are several
};

/// The blocks that hold data of one stream, by file offset. The queue owns them.
class CKivIOBlockList {
public:
    void addBlock(CKivIOBlock* block);
    void removeBlock(CKivIOBlock* block);

    /// The block that starts at exactly `offset`, or null.
    CKivIOBlock* findBlock(KivMark offset) const {
        const size_t slot = offset / kKivIOBlockSize;
        return offset % kKivIOBlockSize == 0 && slot < fSlots.size() ? fSlots[slot] : nullptr;
    }

    /// The first block that starts at or after `from`, or null.
    CKivIOBlock* getFirst(KivMark from = 0) const;

    /// Notes that a state is about to write into the block, which is on this list.
    void noteWriting(const CKivIOBlock* block) {
        fWriting[block->getOffset() / kKivIOBlockSize] = true;
    }

    /// Flushes every block that has been written into since the list was last flushed, in file
    /// order. The others would have nothing to write, and are left untouched.
    void flush();

    /// Flushes and frees the blocks that start from `from` to `to`, both included.
    void dumpBlocks(KivMark from, KivMark to);

private:
    /// One slot for each block of the file up to the last one cached.
    std::vector<CKivIOBlock*> fSlots;
    /// For each slot, whether its block may have been written into since it was last flushed.
    std::vector<bool> fWriting;
};
