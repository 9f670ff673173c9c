// A blob's bytes in memory. BlobRecord.cpp takes them through the life of the owner's record.

#include "kiv/storage/Blob.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/Persist.h"
#include "kiv/objectmodel/Recyclable.h"
#include "kiv/storage/ByteOrder.h"
#include "kiv/storage/ContainerStream.h"

namespace {

constexpr int32_t kUnitSize = sizeof(char16_t);

/// Enough for an aligned zero unit even behind an odd number of bytes.
constexpr size_t kSpareZeros = 2 * kUnitSize - 1;

}  // namespace

CKivBlobBusyFocus::CKivBlobBusyFocus(const EKivBlob* blob)
    : fBlob(blob),
      fOwner(blob->getOwner()),
      fBlobWasBusy(blob->isBusy()),
      fOwnerWasBusy(fOwner != nullptr && fOwner->isBusy()) {
    fBlob->setBusy(true);
    if (fOwner != nullptr) fOwner->setBusy(true);
}

// Foci may nest: an inner one finds the flags set and leaves them set, so only the outermost
// clears them.
CKivBlobBusyFocus::~CKivBlobBusyFocus() {
    fBlob->setBusy(fBlobWasBusy);
    if (fOwner != nullptr && !fOwnerWasBusy) fOwner->setBusy(false);
}

// The dirty and busy flags describe the other blob's state and are not taken over. The bytes are
// copied, so the two blobs never share a buffer.
EKivBlob::EKivBlob(const EKivBlob& other) : EKivBlob(other.fOwner) {
    fFlags = other.fFlags & ~(kKivBlobDirty | kKivBlobBusy);
    const CKivBlobBusyFocus busy(&other);
    const char* bytes = other.getBlob();
    createBlob(bytes, bytes != nullptr ? other.fLength : 0);
}

// The zeros behind the bytes end a text even if its length is odd. For length 5, 8 bytes are
// allocated and bytes 5 to 7 are zero, so the aligned unit at 6 is a whole zero.
char* EKivBlob::Allocate(int32_t length) {
    KivRequire(length >= 0);
    auto* bytes = static_cast<char*>(std::malloc(static_cast<size_t>(length) + kSpareZeros));
    if (bytes == nullptr) KivFail(kKivOutOfMemoryMessage);
    std::memset(bytes + length, 0, kSpareZeros);
    return bytes;
}

void EKivBlob::ChangeCacheUsed(int32_t byteCount) {
    if (byteCount > 0) CKivRecyclable::MakeRoom(byteCount);
    CKivRecyclable::FCacheUsed += byteCount;
}

CKivDatabase* EKivBlob::getDatabase() const {
    return fOwner != nullptr ? fOwner->getDatabase() : nullptr;
}

char* EKivBlob::load(CKivDatabase* database) const {
    // With no mark there is nothing stored to read, and an empty blob has no bytes.
    if (fMark == 0 || fLength == 0) return nullptr;
    if (database == nullptr) database = getDatabase();
    KivRequire(database != nullptr && KivServicesOf(database)->getStream() != nullptr);

    // Making room for the bytes must not drop the owner.
    const CKivBlobBusyFocus busy(this);
    fData = static_cast<char*>(
        KivServicesOf(database)->getStream()->readBlob(fMark, fLength, isText(), kKivNullTag));
    // The units are put in order in place. An odd last byte belongs to no unit and is not counted:
    // length 5 gives 2 units.
    if (holdsUnits()) KivReorderUnits(fData, static_cast<size_t>(fLength / kUnitSize));
    return fData;
}

// Copies a range without loading the whole blob. The count is cut at the end of the blob: with
// length 10, offset 8 and count 5, 2 bytes are copied and the answer is still true. An offset at
// or past the end gives false.
bool EKivBlob::getBlobChunk(int32_t offset, int32_t count, void* buffer) const {
    KivRequire(offset >= 0 && count >= 0);
    if (offset >= fLength || (fData == nullptr && fMark == 0)) return false;
    count = std::min(count, fLength - offset);
    auto* out = static_cast<char*>(buffer);

    if (fData != nullptr) {
        std::copy_n(fData + offset, count, out);
    } else if (!holdsUnits()) {
        readPart(offset, count, out);
    } else {
        // The range may begin or end in the middle of a unit.
        const int32_t start = offset - offset % kUnitSize;
        const int32_t end = offset + count;
        // Widens the range to whole units. With length 10, offset 3 and count 4, `start` is 2,
        // `end` is 7 and `span` is 5 + 1 = 6; the 4 bytes wanted then begin at index 1 of `units`.
        // At the end of the blob there is no further byte to add.
        const int32_t span = end - start + (end < fLength ? end % kUnitSize : 0);
        std::vector<char> units(static_cast<size_t>(span));
        readPart(start, span, units.data());
        KivReorderUnits(units.data(), units.size() / kUnitSize);
        std::copy_n(units.begin() + (offset - start), count, out);
    }
    return true;
}

void EKivBlob::readPart(int32_t offset, int32_t count, void* buffer) const {
    const CKivDatabase* database = getDatabase();
    KivRequire(database != nullptr && KivServicesOf(database)->getStream() != nullptr);
    // The sum is made in 64 bits, so a large mark and length cannot overflow it.
    KivRequire(int64_t{fMark} + fLength <= KivServicesOf(database)->getLength());

    const CKivBlobBusyFocus busy(this);
    const CKivIOFocus focus(KivServicesOf(database)->getStream(),
                            fMark + static_cast<KivMark>(offset), kKivIORead);
    KivServicesOf(database)->getStream()->readChunk(buffer, count, kKivNullTag);
}

void EKivBlob::MakeRoomFor(int32_t byteCount) {
    if (byteCount <= 0) return;
    CKivRecyclable::MakeRoom(byteCount);
    // Changed bytes stay in memory until they are committed, so they have to fit as a whole.
    if (CKivRecyclable::FCacheSize != 0 &&
        CKivRecyclable::FCacheUsed + byteCount > CKivRecyclable::FCacheSize) {
        KivFail(kKivOutOfMemoryMessage);
    }
}

// Takes over `buffer`, which must come from `malloc`, and frees it if the call fails. A null
// buffer empties the blob, whatever the length.
void EKivBlob::setBlob(const char* buffer, int32_t length) {
    auto* bytes = const_cast<char*>(buffer);
    // Set up before the first check, so that a failure there frees the buffer too. The blob's
    // earlier bytes are left out: after a failure they are still in use, and after a success they
    // have been kept or freed already.
    const TKivScopeExit discardUnlessKept([&, previous = fData] {
        if (bytes != fData && bytes != previous) std::free(bytes);
    });
    KivRequire(length >= 0);
    if (bytes == nullptr) length = 0;

    // All that can fail comes first, so that a failure leaves the blob as it was.
    const CKivBlobBusyFocus busy(this);
    CKivDatabase* database = getDatabase();
    KivRequire(fMark == 0 || length == fLength || database != nullptr);
    if (fOwner != nullptr) fOwner->setDirty();
    // Negative when the blob shrinks. `MakeRoomFor` ignores that, but adding it to `FCacheUsed`
    // below gives the difference back.
    const int32_t growth = length - getHeldLength();
    MakeRoomFor(growth);
    const KivMark mark = placeBytes(database, length);

    // Nothing from here on can fail, so the bytes, the length, the mark and the cache count change
    // together.
    CKivRecyclable::FCacheUsed += growth;
    char* kept = length > 0 ? bytes : nullptr;
    if (fData != kept) std::free(fData);
    fData = kept;
    setFlag(kKivBlobDirty, true);
    fLength = length;
    fMark = mark;
}

// Answers where bytes of the new length will be stored, and leaves `fMark` for the caller to set.
// The same length keeps its space. Otherwise the new space is obtained before the old is freed, so
// that failing to get it costs nothing. An empty blob, or one whose owner is not permanent, gets
// 0.
KivMark EKivBlob::placeBytes(CKivDatabase* database, int32_t length) const {
    if (fMark != 0 && length == fLength) return fMark;
    const bool isStored = database != nullptr && fOwner->isPermanent();
    const KivMark mark = length > 0 && isStored ? KivServicesOf(database)->getSpace(length) : 0;
    if (fMark != 0) {
        // If freeing the old space fails, the new space would belong to nobody, so it goes back.
        const TKivScopeFailure giveBack([&] {
            if (mark != 0) KivServicesOf(database)->freeSpace(mark, length);
        });
        KivServicesOf(database)->freeSpace(fMark, fLength);
    }
    return mark;
}

void EKivBlob::createBlob(const char* bytes, int32_t length, bool /*text*/) {
    if (length == 0) return setBlob(nullptr, 0);
    // Bytes that cannot fit are refused before they are copied.
    MakeRoomFor(length - getHeldLength());
    char* copy = Allocate(length);
    // Null bytes with a length ask for a blob of that many zeros.
    if (bytes != nullptr) {
        std::copy_n(bytes, length, copy);
    } else {
        std::fill_n(copy, length, 0);
    }
    setBlob(copy, length);
}

void EKivBlob::update(const EKivBlob* other) {
    // Two empty blobs are left alone, which spares the owner from being marked as changed.
    if (other == this || (fLength == 0 && other->fLength == 0)) return;
    // Loading the other's bytes recycles.
    const CKivBlobBusyFocus busy(this);
    const CKivBlobBusyFocus otherBusy(other);
    const char* bytes = other->getBlob();
    createBlob(bytes, bytes != nullptr ? other->fLength : 0);
}

// Moves the bytes and the stored space without copying, and leaves `other` empty. `FCacheUsed`
// stays the same, as the bytes only change hands. Data of this blob's own must be freed first,
// while `fLength` still tells its size.
void EKivBlob::steal(const EKivBlob* other) {
    if (other == this) return;
    if (ownsData()) freeBlob();
    fOwner = other->fOwner;
    fFlags = other->fFlags & ~kKivBlobBusy;
    fMark = std::exchange(other->fMark, 0);
    fLength = std::exchange(other->fLength, 0);
    fData = std::exchange(other->fData, nullptr);
    // Comes after `fOwner` has been taken over, so it is the new owner that becomes dirty.
    setDirty(true);
}

void EKivBlob::freeBlob() const {
    // `fLength` may be set while no bytes are in memory. Without this test they would be
    // subtracted from the cache count though they are not in it.
    if (fData == nullptr) return;
    CKivRecyclable::FCacheUsed -= fLength;
    std::free(std::exchange(fData, nullptr));
}

void EKivBlob::setDirty(bool dirty) {
    setFlag(kKivBlobDirty, dirty);
    if (dirty && fOwner != nullptr) fOwner->setDirty();
}

// Returns the earlier state, so that a caller can restore it afterwards.
bool EKivBlob::setLocked(bool locked) {
    const bool wasLocked = hasFlag(kKivBlobLocked);
    setFlag(kKivBlobLocked, locked);
    return wasLocked;
}

// True means that no bytes are left in memory.
bool EKivBlob::purge(int32_t* goal) const {
    if (fData == nullptr) return true;
    // Without a mark, or with changes, memory has the only current copy of the bytes.
    if (fMark == 0 || isDirty()) return false;
    if (isBusy() || isLocked()) {
        // Busy and locked are passing states. Noting them keeps the recycler from recording the
        // pass as fruitless and skipping later ones.
        CKivRecyclable::NoteKeptForNow();
        return false;
    }
    freeBlob();
    // A goal of 0 tells the caller that enough has been freed.
    if (CKivRecyclable::FCacheUsed <= CKivRecyclable::GetRecycleGoal()) *goal = 0;
    return true;
}
