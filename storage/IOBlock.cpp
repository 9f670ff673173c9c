/*
 * Holds one block of a container stream in memory and tracks, granule by granule, which bytes are
 * known and which still have to be written. Attached states report late what they wrote into the
 * block, so a flush first collects their reports. It then turns the dirty granules into runs,
 * which go straight to the stream or into a batch that gathers neighbouring runs, even of
 * different blocks, into one write. Granules count as written only once that write has returned.
 */
#include "kiv/storage/IOBlock.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "kiv/objectmodel/Prefetch.h"
#include "kiv/storage/ContainerStream.h"
#include "kiv/storage/IOState.h"

bool CKivIOBlock::Bitmap::test(int32_t granule) const {
    return (fWords[granule / kWordBits] >> granule % kWordBits & 1) != 0;
}

// Works a word at a time on the range up to but not including to: 60 to 70 changes 4 bits of one
// word, then 6 of the next. The count is at least 1, so no shift reaches the full word width,
// which would be undefined.
void CKivIOBlock::Bitmap::set(int32_t from, int32_t to, bool value) {
    while (from < to) {
        const int32_t shift = from % kWordBits;
        const int32_t count = std::min(to - from, kWordBits - shift);
        const uint64_t mask = UINT64_MAX >> (kWordBits - count) << shift;
        uint64_t& word = fWords[from / kWordBits];
        word = value ? word | mask : word & ~mask;
        from += count;
    }
}

int32_t CKivIOBlock::Bitmap::find(int32_t from, bool value) const {
    while (from < kKivIOBlockGranules) {
        const int32_t shift = from % kWordBits;
        const uint64_t word = fWords[from / kWordBits];
        // The shift brings in zeros at the top, and these never count as matches, even when clear
        // bits are sought.
        const uint64_t matches = (value ? word : ~word) >> shift;
        if (matches != 0) return from + std::countr_zero(matches);
        from += kWordBits - shift;
    }
    return kKivIOBlockGranules;
}

// Gives the position after the last set granule below to, or 0 if there is none. For to = 70 the
// second word is shifted left by 58, which drops granules 70 and up; if granule 69 is set, the
// result is 70.
int32_t CKivIOBlock::Bitmap::endBefore(int32_t to) const {
    while (to > 0) {
        const int32_t count = (to - 1) % kWordBits + 1;
        const uint64_t matches = fWords[(to - 1) / kWordBits] << (kWordBits - count);
        if (matches != 0) return to - std::countl_zero(matches);
        to -= count;
    }
    return 0;
}

void CKivIOBlock::Bitmap::merge(const Bitmap& other) {
    for (size_t i = 0; i < fWords.size(); ++i) fWords[i] |= other.fWords[i];
}

void CKivIOBlock::assign(CKivContainerStream* stream, KivMark offset) {
    assert(fStream == nullptr && offset % kKivIOBlockSize == 0);
    fStream = stream;
    fOffset = offset;
    // Granules are written whole, and their padding must not come from another file.
    std::memset(fData, 0, sizeof fData);
}

// Drops the dirty bits without writing them, so whatever must reach the stream has to be flushed
// before.
void CKivIOBlock::IKivIOBlock() {
    assert(fUsers == nullptr);
    fStream = nullptr;
    fDirty = false;
    fDirtyBits = {};
    setValid(false);
}

CKivIOBlock* CKivIOBlock::recycle() {
    if (fStream != nullptr) {
        fStream->releaseIOBlock(this);
        IKivIOBlock();
    }
    return this;
}

// fValidFrom is where the valid tail of the block begins; the block size means that there is none.
void CKivIOBlock::setValid(bool valid) {
    fWhollyValid = valid;
    fValidFrom = valid ? 0 : kKivIOBlockSize;
    fValidBits.set(0, kKivIOBlockGranules, valid);
}

bool CKivIOBlock::isValidAtOffset(int32_t offset) const {
    const int32_t granule = offset / kKivIOGranule;
    // A dirty granule, or one that an outer state is writing, holds newer bytes than the device,
    // and reading it in would destroy them.
    if (fValidBits.test(granule) || fDirtyBits.test(granule)) return true;
    const CKivIOState* state = CKivIOState::FIOState;
    return state != nullptr && state->isWritingToOffset(this, offset);
}

void CKivIOBlock::setValidAtOffset(int32_t offset) {
    fValidBits.set(offset / kKivIOGranule, offset / kKivIOGranule + 1, true);
}

void CKivIOBlock::setDirtyBits(int32_t first, int32_t last) {
    assert(0 <= first && first <= last && last < kKivIOBlockSize);
    fDirtyBits.set(first / kKivIOGranule, last / kKivIOGranule + 1, true);
    fDirty = true;
}

int32_t CKivIOBlock::bytesWithinPhysicalLength() const {
    const int64_t remaining = int64_t{fStream->getRealLength()} - fOffset;
    return static_cast<int32_t>(std::clamp<int64_t>(remaining, 0, kKivIOBlockSize));
}

void CKivIOBlock::fill() {
    // The flush has to come before the valid bits go, because it uses them to tell which granules
    // between dirty ones may be written.
    flush();
    setValid(false);
    fillFrom(0);
}

void CKivIOBlock::fillFrom(int32_t offset) {
    // The read would overwrite bytes not yet written. The flush may also lower fValidFrom, so that
    // is looked at afterwards.
    flush();
    const int32_t start = offset - offset % kKivIOGranule;
    const int32_t end = fValidFrom;
    if (start >= end) return;
    // What lies past the physical end becomes zeros. With start 1024, end 4096 and 3000 bytes in
    // the file, 1976 are read and the last 1096 cleared.
    const int32_t inFile = std::clamp(bytesWithinPhysicalLength(), start, end);
    if (inFile > start) fStream->reallyReadChunk(fData + start, fOffset + start, inFile - start);
    std::fill(fData + inFile, fData + end, 0);
    fValidBits.set(start / kKivIOGranule, end / kKivIOGranule, true);
    fValidFrom = start;
    fWhollyValid = start == 0 || fValidBits.find(0, false) == kKivIOBlockGranules;
}

void CKivIOBlock::takeContents(const char* bytes, int32_t count) {
    assert(!fDirty && fValidFrom == kKivIOBlockSize && 0 <= count && count <= kKivIOBlockSize);
    std::fill(std::copy_n(bytes, count, fData), fData + kKivIOBlockSize, 0);
    setValid(true);
}

void CKivIOBlock::fillGranule(int32_t offset) {
    if (isValidAtOffset(offset)) return;
    const int32_t start = offset - offset % kKivIOGranule;
    fStream->reallyReadChunk(fData + start, fOffset + static_cast<KivMark>(start), kKivIOGranule);
    setValidAtOffset(offset);
}

void CKivIOBlock::flush(CKivIOBatch* batch) {
    // Until the states have reported, fDirty can be false although they have written into the
    // block.
    for (CKivIOState* user = fUsers; user != nullptr; user = user->getNextUser()) {
        user->updateDirtyBits();
    }
    if (!fDirty) return;

    const int32_t inFile = (bytesWithinPhysicalLength() + kKivIOGranule - 1) / kKivIOGranule;
    // Dirty granules wholly beyond the physical end are dropped rather than written; one that the
    // end cuts through stays.
    fDirtyBits.set(inFile, kKivIOBlockGranules, false);
    // Dirty contents count as known from here on. Otherwise a run could stop at its own first
    // granule, and zeroUnreadGranules would wipe the new bytes.
    fValidBits.merge(fDirtyBits);
    fDirty = fDirtyBits.find(0, true) < kKivIOBlockGranules;
    writeDirtyRuns(batch);
}

void CKivIOBlock::prefetchForWriting(int32_t offset, int32_t length) const {
    // The header is read and written on every use too: the queue slot and the granule bits.
    constexpr auto kWriting = KivPrefetchUse::kWriting;
    KivPrefetchRange<kWriting>(this, fData);
    KivPrefetchRange<kWriting>(fData + offset, fData + std::min(offset + length, kKivIOBlockSize));
}

void CKivIOBlock::setWritten(int32_t first, int32_t end) {
    fValidBits.set(first, end, true);
    fDirtyBits.set(first, end, false);
    fWhollyValid = fValidBits.find(0, false) == kKivIOBlockGranules;
    if (fWhollyValid) fValidFrom = 0;
    fDirty = fDirtyBits.find(0, true) < kKivIOBlockGranules;
}

KivMark CKivIOBlock::markOf(int32_t granule) const {
    return fOffset + static_cast<KivMark>(granule * kKivIOGranule);
}

int32_t CKivIOBlock::endOfKnownGranules(int32_t from) const {
    int32_t granule = fValidBits.find(from, false);
    while (granule < kKivIOBlockGranules &&
           fStream->readsAsZeros(markOf(granule), markOf(granule) + kKivIOGranule)) {
        granule = fValidBits.find(granule + 1, false);
    }
    return granule;
}

// A run takes in the clean granules between dirty ones, as long as their contents are known. Those
// that the device holds as zeros are known too: records seldom fill the space that they reserve,
// and fresh space then costs one write a block rather than one a record.
void CKivIOBlock::writeDirtyRuns(CKivIOBatch* batch) {
    int32_t first = fDirtyBits.find(0, true);
    while (first < kKivIOBlockGranules) {
        // Trailing clean granules are cut off again. With 2 and 5 dirty, 3 and 6 valid, 4 zero on
        // the device and 7 unknown, the known stretch ends at 7 and the run at 6, so granules 2 to
        // 5 are written.
        const int32_t end = fDirtyBits.endBefore(endOfKnownGranules(first));
        zeroUnreadGranules(first, end);
        if (batch != nullptr) {
            batch->add(this, first, end);
        } else {
            fStream->reallyWriteChunk(fData + first * kKivIOGranule, markOf(first),
                                      (end - first) * kKivIOGranule);
            setWritten(first, end);
        }
        first = fDirtyBits.find(end, true);
    }
}

// The caller must know that granules without a valid bit read as zeros on the device, since the
// zeros put here are about to be written over them.
void CKivIOBlock::zeroUnreadGranules(int32_t first, int32_t end) {
    for (int32_t gap = fValidBits.find(first, false); gap < end;) {
        const int32_t gapEnd = std::min(fValidBits.find(gap, true), end);
        std::memset(fData + gap * kKivIOGranule, 0, size_t{kKivIOGranule} * (gapEnd - gap));
        gap = fValidBits.find(gapEnd, false);
    }
}

// Runs on the two sides of a block edge dirty the two pages that meet there, and the system writes
// its pages whole. Taking in the known granules between them costs the device nothing more and
// spares a call: small records that a commit writes all over a large file often lie that close.
bool CKivIOBatch::joinAcrossEdge(CKivIOBlock* block, int32_t& first, int32_t end) {
    Run& last = fRuns.back();
    const bool meet = block->getOffset() == last.block->getOffset() + kKivIOBlockSize;
    const int32_t joinedLength = (kKivIOBlockGranules - last.end + end) * kKivIOGranule;
    if (!meet || fLength > kMaxLength - joinedLength ||
        !last.block->knowsGranules(last.end, kKivIOBlockGranules) ||
        !block->knowsGranules(0, first)) {
        return false;
    }
    last.block->zeroUnreadGranules(last.end, kKivIOBlockGranules);
    block->zeroUnreadGranules(0, first);
    // Only the tail of the earlier block is counted here. The head of the new one is counted by
    // add, which finds first set to 0.
    fLength += (kKivIOBlockGranules - last.end) * kKivIOGranule;
    last.end = kKivIOBlockGranules;
    first = 0;
    return true;
}

bool CKivIOBatch::continuesGathered(CKivIOBlock* block, int32_t& first, int32_t end) {
    if (block->markOf(first) == fStart + static_cast<KivMark>(fLength)) {
        return fLength <= kMaxLength - (end - first) * kKivIOGranule;
    }
    return joinAcrossEdge(block, first, end);
}

// The blocks of a batch must share one stream, as write takes it from the first run, and must come
// in rising order of offset if their runs are to join.
void CKivIOBatch::add(CKivIOBlock* block, int32_t first, int32_t end) {
    if (!fRuns.empty() && !continuesGathered(block, first, end)) write();
    if (fRuns.empty()) fStart = block->markOf(first);
    fRuns.push_back({block, first, end});
    fLength += (end - first) * kKivIOGranule;
}

void CKivIOBatch::write() {
    if (fRuns.empty()) return;
    CKivContainerStream* stream = fRuns.front().block->getStream();
    const char* bytes = fRuns.front().block->getData() + fRuns.front().first * kKivIOGranule;
    if (fRuns.size() > 1) {
        fBytes.clear();
        for (const Run& run : fRuns) {
            const char* data = run.block->getData();
            fBytes.insert(fBytes.end(), data + run.first * kKivIOGranule,
                          data + run.end * kKivIOGranule);
        }
        bytes = fBytes.data();
    }
    stream->reallyWriteChunk(bytes, fStart, fLength);
    // This follows the write, so that a failure leaves the granules dirty.
    for (const Run& run : fRuns) run.block->setWritten(run.first, run.end);
    fRuns.clear();
    fLength = 0;
}

void CKivIOBlock::addIOState(CKivIOState* state) {
    state->setNextUser(fUsers);
    fUsers = state;
}

// The state must be in this block's list, as the walk stops at nothing else.
void CKivIOBlock::removeIOState(CKivIOState* state) {
    if (fUsers == state) {
        fUsers = state->getNextUser();
    } else {
        CKivIOState* before = fUsers;
        while (before->getNextUser() != state) before = before->getNextUser();
        before->setNextUser(state->getNextUser());
    }
    state->setNextUser(nullptr);
}
