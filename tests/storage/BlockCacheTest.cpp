/*
 * Tests the block cache between file streams and the device, and the stack of I/O states that a
 * transfer needs. A stream that logs device calls lets the tests check both the bytes that end up
 * in a file and the reads and writes that carried them. Blocks are 4096 bytes and are tracked in
 * granules of 8, so expected runs start and end on multiples of 8 unless the file ends sooner.
 * Several tests shrink the cache or the disk to force evictions and failures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <utility>

#include "tests/storage/ScratchFile.h"
#include "tests/support/ExpectFailure.h"

namespace {

using Runs = std::vector<std::pair<KivMark, int32_t>>;

/// A file stream that notes what reaches the device.
class WatchedStream : public CKivFileStream {
public:
    using CKivFileStream::CKivFileStream;

    void reallyReadChunk(void* buffer, KivMark mark, int32_t byteCount) override {
        // Noted before the call is passed on, so an attempt that fails is in the log as well.
        reads.emplace_back(mark, byteCount);
        CKivFileStream::reallyReadChunk(buffer, mark, byteCount);
    }

    int32_t reallyReadAvailable(void* buffer, KivMark mark, int32_t byteCount) override {
        reads.emplace_back(mark, byteCount);
        return CKivFileStream::reallyReadAvailable(buffer, mark, byteCount);
    }

    void reallyWriteChunk(const void* bytes, KivMark mark, int32_t byteCount) override {
        writes.emplace_back(mark, byteCount);
        CKivFileStream::reallyWriteChunk(bytes, mark, byteCount);
    }

    Runs reads;
    Runs writes;
};

/// `contents` with `bytes` copied in at `mark`, grown as needed.
Bytes Placed(Bytes contents, KivMark mark, const Bytes& bytes) {
    // Growing fills with zeros, so bytes placed at 8 in an empty vector leave eight zeros in
    // front, just as a hole in a file reads.
    contents.resize(std::max<size_t>(contents.size(), mark + bytes.size()));
    std::copy(bytes.begin(), bytes.end(), contents.begin() + mark);
    return contents;
}

}  // namespace

TEST(BlockCache, AFlushJoinsDirtyGranulesOnlyAcrossValidOnes) {
    // With every granule valid, dirty granules 3 to 100 join into one run from 24 to 808, which is
    // 784 bytes. With only 0 to 50 valid, 3 to 10 give 64 bytes at 24, and 60 is written alone
    // because the bytes before it are unknown. In a file of 1001 bytes, granule 125 holds the last
    // byte and is written, while 126 and 200 start past the end and are left out.
    const struct {
        const char* name;
        uint32_t physicalLength;
        std::pair<int, int> valid;  // first and last granule
        std::vector<int> dirty;
        Runs writes;
    } cases[] = {
        {"all valid", 4096, {0, 511}, {3, 4, 5, 100}, {{24, 784}}},
        {"some valid", 4096, {0, 50}, {3, 4, 10, 60}, {{24, 64}, {480, 8}}},
        {"across words", 4096, {60, 130}, {63, 128, 511}, {{504, 528}, {4088, 8}}},
        {"ragged end", 1001, {0, 511}, {120, 125, 126, 200}, {{960, 48}}},
        {"past the end", 0, {0, 511}, {0}, {}},
    };
    for (const auto& c : cases) {
        ScratchFile<WatchedStream> file{Bytes(c.physicalLength)};
        CKivIOBlock block;
        block.assign(file.get(), 0);
        for (int i = c.valid.first; i <= c.valid.second; ++i) block.setValidAtOffset(8 * i);
        // Both offsets name the same granule, so exactly one becomes dirty and the joining is left
        // to flush.
        for (const int granule : c.dirty) block.setDirtyBits(8 * granule, 8 * granule);
        block.flush();
        // The second flush must add nothing, since the first one left the block clean.
        block.flush();
        EXPECT_EQ(file->writes, c.writes) << c.name;
    }
}

TEST(BlockCache, FreshSpaceIsWrittenInOneRunWithZerosBetweenTheRecords) {
    ScratchFile<WatchedStream> empty;
    empty.write(8, Pattern(10));
    empty.write(100, Pattern(10, 2));
    empty.write(1000, Pattern(5, 3));
    const Bytes spread =
        Placed(Placed(Placed({}, 8, Pattern(10)), 100, Pattern(10, 2)), 1000, Pattern(5, 3));
    EXPECT_EQ(empty.stored(), spread);
    // The last record ends at 1005, and its granule at 1008, so the run covers 8 to 1008.
    EXPECT_EQ(empty->writes, (Runs{{8, 1000}}));

    // A file grows by a hole and a last byte of its own, which the run must leave alone.
    ScratchFile<WatchedStream> grown{Pattern(16)};
    // Growing to 4000 puts a '0' at 3999. A run of assumed zeros from 3008 to 4040 would wipe it
    // out, so the writes have to stop and start again around it.
    grown->setLength(4000, true);
    grown.write(16, Pattern(8));
    grown.write(3000, Pattern(8, 2));
    grown.write(4040, Pattern(8, 3));
    Bytes expected = Placed(Placed(Pattern(16), 16, Pattern(8)), 3000, Pattern(8, 2));
    expected = Placed(Placed(expected, 3999, {'0'}), 4040, Pattern(8, 3));
    EXPECT_EQ(grown.stored(), expected);
    EXPECT_EQ(grown->writes, (Runs{{16, 2992}, {4040, 8}}));
}

TEST(BlockCache, RunsOnEitherSideOfABlockEdgeShareAWriteWhenTheBytesBetweenAreKnown) {
    // Records at 4000 and 4200 lie in neighbouring blocks. They share a write of 208 bytes if
    // everything between is known, either read before or fresh and hence zero. If the rest of the
    // first block or the start of the second is unknown, two writes are needed. From 4000 to 8400
    // a whole block without changes lies between.
    const struct {
        const char* name;
        size_t fileSize;
        bool read;  // while blocks are free, a read fills the blocks after its own too
        std::pair<KivMark, size_t> first;
        KivMark second;
        Runs writes;
    } cases[] = {
        {"both blocks read", 3 * 4096, true, {4000, 8}, 4200, {{4000, 208}}},
        {"fresh space", 0, false, {4000, 8}, 4200, {{4000, 208}}},
        {"the first block unread", 3 * 4096, false, {4000, 8}, 4096, {{4000, 8}, {4096, 8}}},
        {"the second block unread", 3 * 4096, false, {4000, 96}, 4400, {{4000, 96}, {4400, 8}}},
        {"blocks apart", 3 * 4096, true, {4000, 8}, 8400, {{4000, 8}, {8400, 8}}},
    };
    for (const auto& c : cases) {
        ScratchFile<WatchedStream> file{Pattern(c.fileSize)};
        // This one read fills all three blocks, which makes the bytes between the later records
        // known.
        if (c.read) file.read(0, 8);
        const auto [mark, length] = c.first;
        file.write(mark, Pattern(length, 2));
        file.write(c.second, Pattern(8, 3));
        const Bytes expected =
            Placed(Placed(Pattern(c.fileSize), mark, Pattern(length, 2)), c.second, Pattern(8, 3));
        EXPECT_EQ(file.stored(), expected) << c.name;
        EXPECT_EQ(file->writes, c.writes) << c.name;
    }
}

TEST(BlockCache, BytesWrittenSinceTheFileGrewAreNotTakenForZeros) {
    const ScopedBlockCount one(1);
    ScratchFile other{Bytes(4096)};
    ScratchFile<WatchedStream> file{Pattern(16)};
    file->setLength(8192, true);
    file.write(96, Pattern(16, 2));
    // The single cache block passes to the other file, which forces the bytes at 96 out to the
    // device.
    other.read(0, 1);
    file.write(40, Pattern(8, 3));
    // The records at 40 and 200 enclose the bytes written at 96. Nothing in the cache tells of
    // those any more, so the gap must not be filled with zeros, and the two records go out
    // separately.
    file.write(200, Pattern(8, 4));
    Bytes expected = Placed(Placed(Pattern(16), 40, Pattern(8, 3)), 96, Pattern(16, 2));
    expected = Placed(Placed(expected, 200, Pattern(8, 4)), 8191, {'0'});
    EXPECT_EQ(file.stored(), expected);
    EXPECT_EQ(file->writes, (Runs{{96, 16}, {40, 8}, {200, 8}}));
}

TEST(BlockCache, WholeBlocksBypassItAndFreshRecordsReadNothing) {
    ScratchFile<WatchedStream> file{Bytes(16384)};
    file.write(4000, Pattern(10000));
    // Of the range 4000 to 14000, the two whole blocks from 4096 to 12288 go straight to the
    // device. The partial blocks at both ends wait in the cache.
    EXPECT_EQ(file->writes, (Runs{{4096, 8192}}));
    {
        const CKivIOFocus focus(file.get(), 16, kKivIOWrite);
        file->writeChar('a', kKivNullTag);
        file->openList(kKivNullTag);
        // The count is patched into a list head written a moment ago, and even that must not cause
        // a read.
        file->incrementListCount();
        file->closeList();
    }
    EXPECT_EQ(file->reads, Runs{});
    // After the letter comes the list count 1 in two bytes, low byte first.
    EXPECT_EQ(file.read(16, 3), (Bytes{'a', 1, 0}));
    EXPECT_EQ(file.read(4000, 10000), Pattern(10000));
}

TEST(BlockCache, WhileBlocksAreFreeOneReadFillsTheUncachedBlocksAfterTheOneNeeded) {
    const Bytes contents = Pattern(6 * 4096 + 100);
    const auto slice = [&](KivMark mark, size_t count) {
        return Bytes(contents.begin() + mark, contents.begin() + mark + count);
    };
    ScratchFile<WatchedStream> file{contents};
    EXPECT_EQ(file.read(3 * 4096 + 10, 4), slice(3 * 4096 + 10, 4));
    // The read starts with the needed block 3 and runs to the end of the file, two more blocks and
    // 100 bytes.
    EXPECT_EQ(file->reads, (Runs{{3 * 4096, 3 * 4096 + 100}}));
    EXPECT_EQ(file.read(4096 + 5, 4), slice(4096 + 5, 4));
    // Blocks 1 and 2 are fetched together; the run stops at block 3, which is cached already.
    EXPECT_EQ(file->reads, (Runs{{3 * 4096, 3 * 4096 + 100}, {4096, 2 * 4096}}));
    EXPECT_EQ(file.read(8, 4096), slice(8, 4096));
    // The request covers 8 to 4104, but block 1 is in the cache, so only block 0 is read.
    EXPECT_EQ(file->reads, (Runs{{3 * 4096, 3 * 4096 + 100}, {4096, 2 * 4096}, {0, 4096}}));

    // A file cut short by somebody else fails only the blocks that reach past its new end.
    std::filesystem::resize_file(file.path(), 4096 + 100);
    // Otherwise the cached blocks would answer the reads below and the shorter file would go
    // unnoticed.
    file->discardIOBlocks();
    EXPECT_EQ(file.read(0, 100), slice(0, 100));
    // Byte 4096 still exists, but the stream expects its block to reach further than the file now
    // does, so the whole block fails.
    EXPECT_KIV_FAILURE(file.read(4096, 1), "File read failed!");
}

// Once the cache is full, a record is read from its start on: a block is fetched from the granule
// where a read starts, and the bytes in front of that only once a read needs them.
TEST(BlockCache, ABlockIsFetchedFromWhereTheFirstReadOfItStarts) {
    const Bytes contents = Pattern(4096 + 1500);
    const auto slice = [&](KivMark mark, size_t count) {
        return Bytes(contents.begin() + mark, contents.begin() + mark + count);
    };
    const ScopedBlockCount one(1);
    ScratchFile other{Bytes(4096)};
    // Occupies the only block, so the reads below find none free.
    other.read(0, 1);
    ScratchFile<WatchedStream> file{contents};
    EXPECT_EQ(file.read(4096 + 1003, 10), slice(4096 + 1003, 10));
    EXPECT_EQ(file.read(4096 + 1200, 300), slice(4096 + 1200, 300));
    // Offset 1003 lies in the granule at 1000, and the file ends at 1500, hence 500 bytes. The
    // second read falls inside them and costs nothing.
    EXPECT_EQ(file->reads, (Runs{{4096 + 1000, 500}}));
    EXPECT_EQ(file.read(4096 + 10, 1000), slice(4096 + 10, 1000));
    EXPECT_EQ(file.read(4096 + 3, 2), slice(4096 + 3, 2));
    // Going back to offset 10 fetches only the missing 992 bytes from 8 to 1000, and offset 3 the
    // first granule.
    EXPECT_EQ(file->reads, (Runs{{4096 + 1000, 500}, {4096 + 8, 992}, {4096, 8}}));

    // A write in front of what was read reaches the file with the bytes around it.
    file.write(4096 + 2, Bytes{'a'}, kKivIOUpdate);
    Bytes expected = contents;
    expected[4096 + 2] = 'a';
    EXPECT_EQ(file.stored(), expected);
}

TEST(BlockCache, BytesCutOffTheFileReadAsZerosWhenTheLengthGrowsAgain) {
    ScratchFile file;
    file.write(0, Pattern(100));
    file->setLength(40, true);
    file->setLength(100, false);
    // The cached block may still hold the old bytes 40 to 99, which must not come back when the
    // length covers them again.
    Bytes expected = Pattern(40);
    expected.resize(100);
    EXPECT_EQ(file.read(0, 100), expected);
}

TEST(BlockCache, AWriterKeepsEveryByteButThePaddingOfItsLastGranule) {
    const ScopedBlockCount one(1);
    ScratchFile other{Bytes(4096, 0xEE)};
    ScratchFile file{Bytes(24, 9)};
    // Reading the other file takes over the only block, so each piece below starts with its block
    // gone from the cache.
    const auto loseTheBlock = [&] { other.read(0, 1); };
    {
        loseTheBlock();
        const CKivIOFocus focus(file.get(), 2, kKivIOWrite);
        file->writeChunk("\1\2\3", 3, kKivNullTag);
        loseTheBlock();
        file->writeChunk("\4\5\6\7\10", 5, kKivNullTag);
        loseTheBlock();
        // Steps back into a granule that has been written out and evicted; its other seven bytes
        // must come through unharmed.
        file->setMark(3);
        file->writeChar('x', kKivNullTag);
    }
    // Bytes 0 and 1 precede the writer and keep their 9s. The writer ends at 10, so 10 to 15 are
    // the zero padding of its last granule, and from 16 on the old bytes remain.
    EXPECT_EQ(file.stored(),
              (Bytes{9, 9, 1, 'x', 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9}));
}

TEST(BlockCache, RandomTransfersOnTwoFilesAgreeWithPlainMemory) {
    constexpr size_t kSize = 6 * 4096;
    // With one block, a transfer elsewhere evicts what the writer was using; with three, blocks
    // survive some of the nested transfers.
    for (const int32_t blockCount : {1, 3}) {
        const ScopedBlockCount blocks(blockCount);
        Bytes models[2] = {Pattern(kSize, 1), Pattern(kSize, 2)};
        ScratchFile<> files[2] = {ScratchFile<>(models[0]), ScratchFile<>(models[1])};
        std::mt19937 random(blockCount);

        const auto readOrPatch = [&](unsigned step) {
            const size_t which = random() % 2;
            // One transfer in eight can reach 10,000 bytes and so take in whole blocks; the rest
            // stay within 20 bytes.
            const size_t count = 1 + random() % (random() % 8 == 0 ? 10000 : 20);
            const auto mark = static_cast<KivMark>(random() % (kSize - count));
            const auto inModel = models[which].begin() + mark;
            if (random() % 2 == 0) {
                // A failed assertion leaves just this lambda, so the loop over the steps checks
                // HasFailure itself.
                ASSERT_EQ(files[which].read(mark, count), Bytes(inModel, inModel + count)) << step;
            } else {
                const Bytes bytes = Pattern(count, step);
                files[which].write(mark, bytes, kKivIOUpdate);
                std::copy(bytes.begin(), bytes.end(), inModel);
            }
        };

        // Each step writes a record in pieces, with other transfers nested between them.
        for (unsigned step = 0; step < 1500 && !HasFailure(); ++step) {
            const size_t which = random() % 2;
            // Four pieces of at most 30 bytes need 120, so starting 256 short of the end keeps the
            // record inside the file.
            const auto start = static_cast<KivMark>(random() % (kSize - 256));
            const CKivIOFocus focus(files[which].get(), start, kKivIOUpdate);
            for (int piece = 0; piece < 4; ++piece) {
                const Bytes bytes = Pattern(1 + random() % 30, step);
                // The model is updated first because writeChunk moves the mark that says where the
                // piece goes.
                std::copy(bytes.begin(), bytes.end(),
                          models[which].begin() + files[which]->getMark());
                files[which]->writeChunk(bytes.data(), int32_t(bytes.size()), kKivNullTag);
                // The nested transfer may hit the same file and even the same bytes. Afterwards
                // the outer state must carry on at its own position.
                if (random() % 2 == 0) readOrPatch(step);
            }
        }
        EXPECT_EQ(files[0].stored(), models[0]);
        EXPECT_EQ(files[1].stored(), models[1]);
    }
}

TEST(BlockCache, EachFlushWritesWhatWasWrittenSinceTheLastOneAndNothingElse) {
    ScratchFile<WatchedStream> file{Pattern(3 * 4096, 1)};
    Bytes model = Pattern(3 * 4096, 1);
    const auto patch = [&](KivMark mark, unsigned seed) {
        file.write(mark, Pattern(8, seed), kKivIOUpdate);
        model = Placed(model, mark, Pattern(8, seed));
    };
    const auto flushed = [&] {
        // Clearing first leaves only what this flush wrote.
        file->writes.clear();
        file->flush(false);
        return file->writes;
    };

    file.read(9000, 8);
    patch(100, 2);
    // Bytes 100 to 108 touch the granules at 96 and 104, which makes a run of 16.
    EXPECT_EQ(flushed(), (Runs{{96, 16}}));
    EXPECT_EQ(flushed(), Runs{});
    // Written again after a flush found it clean.
    patch(100, 3);
    patch(4100, 4);
    EXPECT_EQ(flushed(), (Runs{{96, 16}, {4096, 16}}));
    {
        // A writer that is under way at a flush keeps the block it writes into.
        const CKivIOFocus focus(file.get(), 5000, kKivIOUpdate);
        file->writeChunk(Pattern(8, 5).data(), 8, kKivNullTag);
        EXPECT_EQ(flushed(), (Runs{{5000, 8}}));
        // The flush has just cleaned the block the writer still holds, so this piece has to mark
        // it dirty anew or it would never reach the file.
        file->writeChunk(Pattern(8, 6).data(), 8, kKivNullTag);
    }
    model = Placed(Placed(model, 5000, Pattern(8, 5)), 5008, Pattern(8, 6));
    EXPECT_EQ(flushed(), (Runs{{5008, 8}}));
    EXPECT_EQ(ReadFile(file.path()), model);
}

TEST(BlockCache, RunsThatMeetAtABlockEdgeAreWrittenTogetherOrNotAtAll) {
    ScratchFile<WatchedStream> file;
    // Covers 20476 to 20484 and so puts four bytes on either side of the block edge at 20480.
    file.write(20476, Pattern(8));
    {
        const ScopedDiskSize disk(10000);
        EXPECT_KIV_FAILURE(file->flush(false), "File write failed!");
    }
    // The failed attempt is in the log too and has to go before the next write is checked.
    file->writes.clear();
    const Bytes stored = file.stored();
    // One run from 20472 to 20488 shows that both blocks stayed dirty after the failure and still
    // go out together.
    EXPECT_EQ(file->writes, (Runs{{20472, 16}}));
    EXPECT_EQ(Bytes(stored.begin() + 20476, stored.end()), Pattern(8));
}

TEST(BlockCache, FailedFlushesLoseNeitherDataNorBlocks) {
    const ScopedBlockCount two(2);
    ScratchFile healthy(Pattern(4096));
    ScratchFile file;
    file.write(20000, Pattern(8));
    {
        const ScopedDiskSize disk(10000);
        // Repeated failures must neither mark the bytes clean nor take the block out of the cache.
        for (int i = 0; i < 3; ++i) EXPECT_KIV_FAILURE(file->flush(false), "File write failed!");
        file.write(0, Pattern(8));
        // Both blocks are dirty now. Making room means writing the one at 20000, which does not
        // fit on the disk.
        EXPECT_KIV_FAILURE(healthy.read(0, 8), "File write failed!");
        // The second attempt succeeds because the other dirty block, with its 8 bytes at 0, can be
        // written and given up.
        EXPECT_EQ(healthy.read(0, 8), Pattern(8));
    }
    const Bytes stored = file.stored();
    EXPECT_EQ(Bytes(stored.begin() + 20000, stored.end()), Pattern(8));
}

TEST(BlockCache, AStreamWhoseCloseFailedLeavesNoBlockBehind) {
    const ScopedBlockCount two(2);
    const Bytes contents = Pattern(3 * 4096);
    ScratchFile healthy(contents);
    {
        ScratchFile file;
        file.write(20000, Pattern(8));
        // Declared after the file, so the limit is lifted before the file is destroyed.
        const ScopedDiskSize disk(10000);
        EXPECT_KIV_FAILURE(file->close(), "File write failed!");
    }
    // Three blocks pass through a cache of two, so each cache block is needed. One still tied to
    // the closed stream would have to be written out first.
    for (const KivMark mark : {0, 4096, 8192}) {
        EXPECT_EQ(healthy.read(mark, 8),
                  Bytes(contents.begin() + mark, contents.begin() + mark + 8));
    }
}

TEST(BlockCache, TheLeastRecentlyUsedBlockMakesRoom) {
    const ScopedBlockCount three(3);
    ScratchFile<WatchedStream> file{Pattern(5 * 4096)};
    const auto readBlocks = [&](std::initializer_list<KivMark> blocks) {
        for (const KivMark block : blocks) file.read(block * 4096, 8);
    };
    readBlocks({0, 1, 2, 0, 3});  // block 1 is the least recent when block 3 needs room
    file->reads.clear();
    readBlocks({0, 2, 3});
    // Blocks 0, 2 and 3 are all cached, which singles out block 1 as the one that was evicted.
    EXPECT_EQ(file->reads, Runs{});
    readBlocks({1});
    EXPECT_EQ(file->reads, (Runs{{4096, 4096}}));
}

TEST(BlockCache, TheLastBlockIsKept) {
    EXPECT_EQ(gKivIOBlockQueue->deallocateBlocks(100), kKivDefaultIOBlockCount - 1);
    // Besides checking the count, this gives the shared queue back its blocks for the tests that
    // follow.
    EXPECT_EQ(gKivIOBlockQueue->allocateBlocks(kKivDefaultIOBlockCount - 1), 15);

    CKivIOBlockQueue empty(0);
    EXPECT_KIV_FAILURE(empty.removeLRUBlock(), "OS Error!");
}

TEST(BlockCache, TheQueueLeavesAloneWhatIsNotInIt) {
    CKivIOBlockQueue queue(2);
    CKivIOBlockQueue other(1);
    CKivIOBlock stranger;
    // Taken out but still owned by its queue, unlike the stranger and the block from the other
    // queue.
    CKivIOBlock* const taken = queue.removeLRUBlock();
    CKivIOBlock* const foreign = other.removeLRUBlock();
    queue.touchBlock(nullptr);
    EXPECT_FALSE(queue.removeBlock(nullptr));
    for (CKivIOBlock* block : {&stranger, taken, foreign}) {
        // Touching a block that is not linked in must not insert it, as the refused removals then
        // show.
        queue.touchBlock(block);
        EXPECT_FALSE(queue.removeBlock(block));
        EXPECT_FALSE(other.removeBlock(block));
    }
    for (CKivIOBlock* block : {&stranger, foreign}) {
        EXPECT_KIV_FAILURE(queue.addMRUBlock(block), "OS Error!");
    }
    queue.addMRUBlock(nullptr);
    queue.addMRUBlock(taken);
    // Being linked in twice would corrupt the order, so the second attempt is refused.
    EXPECT_KIV_FAILURE(queue.addMRUBlock(taken), "OS Error!");
    other.addMRUBlock(foreign);

    // The order is whole: the block that stayed is the least recent, then the one put back.
    CKivIOBlock* const stayed = queue.removeLRUBlock();
    EXPECT_NE(stayed, taken);
    queue.addMRUBlock(stayed);
    queue.touchBlock(stayed);
    // Putting stayed back and touching it made it the most recent, so taken comes out first.
    EXPECT_EQ(queue.removeLRUBlock(), taken);
    EXPECT_EQ(queue.removeLRUBlock(), stayed);
    for (CKivIOBlock* block : {taken, stayed}) queue.addMRUBlock(block);
}

TEST(IOState, NestedAndRefocusedStatesPutThePositionBack) {
    ScratchFile file({0, 1, 2, 3, 4, 5, 6, 7});
    CKivIOFocus outer(file.get(), 1, kKivIORead);
    EXPECT_EQ(file->readChar(kKivNullTag), 1);
    // A complete transfer of its own inside the outer state, which afterwards is still at position
    // 2.
    file.write(2, {20}, kKivIOUpdate);
    {
        const CKivIORefocus patch(&outer, 3, kKivIOUpdate);
        file->writeChar(30, kKivNullTag);
    }
    // Reads bytes 2 and 3, low byte first, so both nested writes are visible and the outer
    // position was put back twice.
    EXPECT_EQ(file->readUShort(kKivNullTag), 30 << 8 | 20);
    EXPECT_EQ(file.stored(), (Bytes{0, 1, 20, 30, 4, 5, 6, 7}));
}

TEST(IOState, StatesAreLeftInTheReverseOrderOfEnteringOrNotAtAll) {
    ScratchFile file({0, 1, 2, 3, 4, 5, 6, 7});
    // Held by hand: ending it may throw, which a smart pointer's reset may not.
    auto* outer = new CKivIOFocus(file.get(), 1, kKivIORead);
    CKivIOFocus inner(file.get(), 4, kKivIORead);
    // The inner state is on top, so the outer one may not leave yet, and a state already entered
    // may not be entered again.
    EXPECT_KIV_FAILURE(outer->leave(), "OS Error!");
    EXPECT_KIV_FAILURE(inner.enter(), "OS Error!");
    // The refused calls have not disturbed the inner state, which still reads from its own mark.
    EXPECT_EQ(file->readChar(kKivNullTag), 4);

    // An outer state that ends first leaves the stack sound.
    EXPECT_KIV_FAILURE(delete outer, "OS Error!");
    EXPECT_EQ(file->readChar(kKivNullTag), 5);
    inner.leave();
    // Leaving the last state empties the stack, and leaving it once more is an error.
    EXPECT_EQ(CKivIOState::FIOState, nullptr);
    EXPECT_KIV_FAILURE(inner.leave(), "OS Error!");
}

TEST(IOState, ATransferNeedsAFittingState) {
    ScratchFile file{Bytes(8)};
    ScratchFile other{Bytes(8)};
    // Without a current state there is no position to read from.
    EXPECT_KIV_FAILURE(file->readChar(kKivNullTag), "OS Error!");

    const CKivIOFocus reading(file.get(), 0, kKivIORead);
    // A state serves the stream it was made for and the direction it was given, so another stream
    // and a write are both refused.
    EXPECT_KIV_FAILURE(other->readChar(kKivNullTag), "OS Error!");
    EXPECT_KIV_FAILURE(file->writeChar(1, kKivNullTag), "OS Error!");
}
