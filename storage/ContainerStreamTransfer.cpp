// How a container stream encodes plain values and moves their bytes through the block cache.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "kiv/metadata/LongLong.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/storage/ByteOrder.h"
#include "kiv/storage/ContainerStream.h"

namespace {

constexpr int32_t kNarrowMarkSize = sizeof(KivMark);

int32_t OffsetInBlock(KivMark mark) {
    return static_cast<int32_t>(mark % kKivIOBlockSize);
}

KivMark BlockStart(KivMark mark) {
    return mark - static_cast<KivMark>(OffsetInBlock(mark));
}

/// How many of the bytes at `mark` are whole blocks, which bypass the cache. 0 within a block.
int32_t BulkLength(KivMark mark, int32_t byteCount) {
    return OffsetInBlock(mark) == 0 ? byteCount - byteCount % kKivIOBlockSize : 0;
}

bool HasWideMarks(const CKivFormat* format) {
    return format != nullptr && format->fMarkSize > kNarrowMarkSize;
}

}  // namespace

// --- Bytes

CKivIOState& CKivContainerStream::currentState() const {
    CKivIOState* state = CKivIOState::FIOState;
    KivRequire(state != nullptr && state->getStream() == this);
    return *state;
}

KivMark CKivContainerStream::getMark() const {
    return currentState().getMark();
}

void CKivContainerStream::setMark(KivMark mark) {
    currentState().setMark(mark);
}

bool CKivContainerStream::holdsExtent(KivMark mark, int32_t byteCount) const {
    const int64_t end = int64_t{mark} + byteCount;
    return end <= fPhysicalLength || end <= CKivStream::getLength();
}

// Without this a flush would drop the bytes as lying past the end.
void CKivContainerStream::lengthenTo(KivMark end) {
    fPhysicalLength = std::max(fPhysicalLength, end);
    CKivStream::setLength(std::max(CKivStream::getLength(), end), false);
}

// Most values lie inside the block that the last one left the state with.
inline void CKivContainerStream::readData(void* buffer, int32_t byteCount) {
    CKivIOState& state = currentState();
    CKivIOBlock* block = state.getIOBlock();
    const int32_t offset = OffsetInBlock(state.getMark());
    if (block != nullptr && !state.isWriting() && byteCount > 0 &&
        byteCount < kKivIOBlockSize - offset && block->isValidFrom(offset) &&
        holdsExtent(state.getMark(), byteCount)) {
        std::memcpy(buffer, block->getData() + offset, static_cast<size_t>(byteCount));
        state.advance(byteCount);
    } else {
        readPiecewise(state, static_cast<char*>(buffer), byteCount);
    }
}

// Most values carry on a run of fresh bytes, whose granules need nothing from the device.
inline void CKivContainerStream::writeData(const void* bytes, int32_t byteCount) {
    CKivIOState& state = currentState();
    CKivIOBlock* block = state.getIOBlock();
    const int32_t offset = OffsetInBlock(state.getMark());
    if (block != nullptr && state.hasUnreportedBytes() && !state.needsContents() && byteCount > 0 &&
        byteCount < kKivIOBlockSize - offset) {
        std::memcpy(block->getData() + offset, bytes, static_cast<size_t>(byteCount));
        state.advance(byteCount);
        lengthenTo(state.getMark());
    } else {
        writePiecewise(state, static_cast<const char*>(bytes), byteCount);
    }
}

void CKivContainerStream::readPiecewise(CKivIOState& state, char* buffer, int32_t byteCount) {
    KivRequire(byteCount >= 0);
    if (byteCount > 0 && !holdsExtent(state.getMark(), byteCount)) KivFail(kKivReadFailedMessage);
    while (byteCount > 0) {
        const KivMark mark = state.getMark();
        int32_t count = BulkLength(mark, byteCount);
        if (count > 0) {
            fBlocks.dumpBlocks(mark, mark + static_cast<KivMark>(count - 1));
            reallyReadChunk(buffer, mark, count);
        } else {
            count = std::min(byteCount, kKivIOBlockSize - OffsetInBlock(mark));
            const char* source = reallyGetReadBlock(state)->getData() + OffsetInBlock(mark);
            std::memcpy(buffer, source, static_cast<size_t>(count));
        }
        // Not `advance`, after which a state that writes would report these bytes as written.
        state.setMark(mark + static_cast<KivMark>(count));
        buffer += count;
        byteCount -= count;
    }
}

void CKivContainerStream::writePiecewise(CKivIOState& state, const char* bytes, int32_t byteCount) {
    KivRequire(state.isWriting() && byteCount >= 0 &&
               int64_t{state.getMark()} + byteCount <= UINT32_MAX);
    // A block that can never be flushed would fail whichever stream needs it next.
    if (fReadOnly || !isOpen()) KivFail(kKivWriteFailedMessage);
    while (byteCount > 0) {
        const KivMark mark = state.getMark();
        int32_t count = BulkLength(mark, byteCount);
        if (count > 0) {
            fBlocks.dumpBlocks(mark, mark + static_cast<KivMark>(count - 1));
            reallyWriteChunk(bytes, mark, count);
            state.setMark(mark + static_cast<KivMark>(count));
        } else {
            count = std::min(byteCount, kKivIOBlockSize - OffsetInBlock(mark));
            writeDataToBuffer(state, bytes, count);
        }
        lengthenTo(state.getMark());
        bytes += count;
        byteCount -= count;
    }
}

void CKivContainerStream::writeDataToBuffer(CKivIOState& state, const char* bytes,
                                            int32_t byteCount) {
    CKivIOBlock* block = reallyGetWriteBlock(state);
    const int32_t start = OffsetInBlock(state.getMark());
    const int32_t end = start + byteCount;

    // Granules reach the device whole, so one that is covered only in part is completed first.
    state.updateDirtyBits();
    if (start % kKivIOGranule != 0) block->fillGranule(start);
    if (end % kKivIOGranule != 0 && state.needsContents()) block->fillGranule(end);

    std::memcpy(block->getData() + start, bytes, static_cast<size_t>(byteCount));
    state.advance(byteCount);
    if (end == kKivIOBlockSize) state.releaseIOBlock();
}

// --- Blocks

CKivIOBlock* CKivContainerStream::reallyGetReadBlock(CKivIOState& state) {
    const int32_t offset = OffsetInBlock(state.getMark());
    CKivIOBlock* block = state.getIOBlock();
    if (block != nullptr && block->isValidFrom(offset)) return block;

    if (fBlocks.findBlock(BlockStart(state.getMark())) == nullptr && gKivIOBlockQueue != nullptr &&
        gKivIOBlockQueue->hasFreeBlock()) {
        block = readBlocksFrom(state.getMark());
    } else {
        block = getBlockHolding(state.getMark());
        if (!block->isValidFrom(offset)) {
            detachIOBlock(block);
            block->fillFrom(offset);
        }
    }
    state.useIOBlock(block);
    return block;
}

// While the cache still has blocks that hold nothing, filling them costs no other block its place,
// and a cold file is then read in a few long reads rather than in one short read a record.
CKivIOBlock* CKivContainerStream::readBlocksFrom(KivMark mark) {
    const KivMark start = BlockStart(mark);
    // Wide, so that the blocks after one near the end of the mark range cannot wrap round to the
    // start of the file; those that are taken lie within the physical length.
    const auto startOf = [start](int32_t index) {
        return int64_t{start} + int64_t{index} * kKivIOBlockSize;
    };
    const auto isFreeToRead = [&](int32_t index) {
        return startOf(index) < getRealLength() &&
               fBlocks.findBlock(static_cast<KivMark>(startOf(index))) == nullptr &&
               gKivIOBlockQueue->hasFreeBlock();
    };
    std::array<CKivIOBlock*, kReadAheadBlocks> blocks{};
    int32_t count = 0;
    do {
        blocks[count] = getBlockHolding(static_cast<KivMark>(startOf(count)));
        ++count;
    } while (count < kReadAheadBlocks && isFreeToRead(count));

    // What lies past the physical length reads as zeros, as it does for a single block.
    const int32_t inFile = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{getRealLength()} - start, 0, int64_t{count} * kKivIOBlockSize));
    const auto bytes = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(inFile));
    const int32_t held = inFile > 0 ? reallyReadAvailable(bytes.get(), start, inFile) : 0;
    for (int32_t index = 0; index < count; ++index) {
        const int32_t from = std::min(index * kKivIOBlockSize, inFile);
        const int32_t length = std::min(kKivIOBlockSize, inFile - from);
        if (from + length <= held) blocks[index]->takeContents(bytes.get() + from, length);
    }
    // A block that the device fell short of is read alone, and fails alone.
    if (!blocks[0]->isValid()) blocks[0]->fillFrom(OffsetInBlock(mark));
    gKivIOBlockQueue->touchBlock(blocks[0]);
    return blocks[0];
}

void CKivContainerStream::prefetchRecord(KivMark mark, int32_t length) const {
    if (const CKivIOBlock* block = fBlocks.findBlock(BlockStart(mark))) {
        block->prefetchForWriting(OffsetInBlock(mark), length);
    }
}

CKivIOBlock* CKivContainerStream::reallyGetWriteBlock(CKivIOState& state) {
    if (state.getIOBlock() == nullptr) state.useIOBlock(getBlockHolding(state.getMark()));
    fBlocks.noteWriting(state.getIOBlock());
    return state.getIOBlock();
}

CKivIOBlock* CKivContainerStream::getBlockHolding(KivMark mark) {
    const KivMark start = BlockStart(mark);
    if (CKivIOBlock* cached = fBlocks.findBlock(start)) {
        gKivIOBlockQueue->touchBlock(cached);
        return cached;
    }

    KivRequire(gKivIOBlockQueue != nullptr);
    // Blocks of a closed stream would outlive the file that they stand for.
    if (!isOpen()) KivFail(kKivReadFailedMessage);
    CKivIOBlock* block = gKivIOBlockQueue->removeLRUBlock();
    const TKivScopeExit requeue([block] { gKivIOBlockQueue->addMRUBlock(block); });
    const TKivScopeFailure giveUp([block] { block->IKivIOBlock(); });
    block->assign(this, start);
    fBlocks.addBlock(block);
    return block;
}

void CKivContainerStream::detachIOBlock(CKivIOBlock* block) {
    while (CKivIOState* user = block->getFirstUser()) user->releaseIOBlock();
}

CKivIOBlock* CKivContainerStream::releaseIOBlock(CKivIOBlock* block) {
    detachIOBlock(block);
    block->flush();
    fBlocks.removeBlock(block);
    return block;
}

void CKivContainerStream::discardIOBlocks() {
    for (CKivIOBlock* block = fBlocks.getFirst(); block != nullptr;
         block = fBlocks.getFirst(block->getOffset())) {
        detachIOBlock(block);
        fBlocks.removeBlock(block);
        block->IKivIOBlock();
    }
}

// --- Values

template <class Number>
Number CKivContainerStream::readNumber() {
    unsigned char bytes[sizeof(Number)];
    readData(bytes, sizeof bytes);
    return KivLoadLittle<Number>(bytes);
}

template <class Number>
void CKivContainerStream::writeNumber(Number value) {
    unsigned char bytes[sizeof(Number)];
    KivStoreLittle(bytes, value);
    writeData(bytes, sizeof bytes);
}

void CKivContainerStream::readChunk(void* buffer, int32_t byteCount, KivTag /*tag*/) {
    readData(buffer, byteCount);
}

void CKivContainerStream::writeChunk(const void* bytes, int32_t byteCount, KivTag /*tag*/) {
    writeData(bytes, byteCount);
}

int16_t CKivContainerStream::readShort(KivTag /*tag*/) {
    return readNumber<int16_t>();
}

void CKivContainerStream::writeShort(int16_t value, KivTag /*tag*/) {
    writeNumber(value);
}

uint16_t CKivContainerStream::readUShort(KivTag /*tag*/) {
    return readNumber<uint16_t>();
}

void CKivContainerStream::writeUShort(uint16_t value, KivTag /*tag*/) {
    writeNumber(value);
}

int32_t CKivContainerStream::readLong(KivTag /*tag*/) {
    return readNumber<int32_t>();
}

void CKivContainerStream::writeLong(int32_t value, KivTag /*tag*/) {
    writeNumber(value);
}

uint32_t CKivContainerStream::readULong(KivTag /*tag*/) {
    return readNumber<uint32_t>();
}

void CKivContainerStream::writeULong(uint32_t value, KivTag /*tag*/) {
    writeNumber(value);
}

EKivLongLong CKivContainerStream::readLongLong(KivTag /*tag*/) {
    EKivLongLong value;
    value.fLow = readNumber<uint32_t>();
    value.fHigh = readNumber<uint32_t>();
    return value;
}

void CKivContainerStream::writeLongLong(const EKivLongLong& value, KivTag /*tag*/) {
    writeNumber(value.fLow);
    writeNumber(value.fHigh);
}

float CKivContainerStream::readFloat(KivTag /*tag*/) {
    return readNumber<float>();
}

void CKivContainerStream::writeFloat(const float& value, KivTag /*tag*/) {
    writeNumber(value);
}

double CKivContainerStream::readDouble(KivTag /*tag*/) {
    return readNumber<double>();
}

void CKivContainerStream::writeDouble(const double& value, KivTag /*tag*/) {
    writeNumber(value);
}

long double CKivContainerStream::readLongDouble(KivTag tag) {
    const long double value = CKivStream::readLongDouble(tag);
    readNumber<uint16_t>();
    return value;
}

void CKivContainerStream::writeLongDouble(const long double& value, KivTag tag) {
    CKivStream::writeLongDouble(value, tag);
    writeNumber<uint16_t>(0);
}

void CKivContainerStream::readString(void* buffer, int32_t byteCount, KivTag /*tag*/) {
    readData(buffer, byteCount);
}

void CKivContainerStream::readUnicode(void* buffer, int32_t unitCount, KivTag tag) {
    // The base form would clear the first unit even of a buffer that is to receive none.
    if (unitCount != 0) CKivStream::readUnicode(buffer, unitCount, tag);
}

void CKivContainerStream::readNativeString(CKivString& text, int32_t fieldSize, KivTag /*tag*/) {
    const size_t length = std::min<size_t>(readNumber<uint8_t>(), NativeStringCapacity(fieldSize));
    text.data()[length] = 0;
    readData(text.data(), static_cast<int32_t>(length));
}

void CKivContainerStream::writeNativeString(const CKivString& text, int32_t fieldSize,
                                            KivTag /*tag*/) {
    const size_t length = std::min(text.length(), NativeStringCapacity(fieldSize));
    writeNumber(static_cast<uint8_t>(length));
    writeData(text.c_str(), static_cast<int32_t>(length));
}

void CKivContainerStream::readMark(KivMark& mark, KivTag /*tag*/) {
    mark = readNumber<KivMark>();
    if (HasWideMarks(getInputFormat())) readNumber<uint32_t>();
}

void CKivContainerStream::writeMark(KivMark mark, KivTag /*tag*/) {
    writeNumber(mark);
    if (HasWideMarks(getOutputFormat())) writeNumber<uint32_t>(0);
}
