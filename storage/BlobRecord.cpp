// How a blob follows its owner's record into and out of streams and databases.

#include <algorithm>
#include <utility>

#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/storage/Blob.h"
#include "kiv/storage/ByteOrder.h"
#include "kiv/storage/ContainerStream.h"
#include "kiv/storage/Filter.h"
#include "kiv/storage/FreeSpaceState.h"

namespace {

/// Holds a blob's bytes in memory, in the order in which streams carry them, for a scope.
class StoredBytes {
public:
    explicit StoredBytes(const EKivBlob& blob)
        : fBusy(&blob),
          fBytes(blob.getBlob()),
          fLength(fBytes != nullptr ? blob.getLength() : 0),
          fUnitCount(blob.holdsUnits() ? static_cast<size_t>(fLength) / sizeof(char16_t) : 0) {
        KivReorderUnits(fBytes, fUnitCount);
    }

    ~StoredBytes() { KivReorderUnits(fBytes, fUnitCount); }

    const char* data() const { return fBytes; }
    int32_t length() const { return fLength; }

private:
    CKivBlobBusyFocus fBusy;
    char* fBytes;
    int32_t fLength;
    size_t fUnitCount;
};

/// Never searches the free-space list, which a commit under way may already have written.
KivMark AppendExtent(CKivDatabase* database, int32_t length) {
    KivServicesOf(database)->getFreeSpace().setFastAllocation(true);
    const TKivScopeExit restore(
        [database] { KivServicesOf(database)->getFreeSpace().setFastAllocation(false); });
    return KivServicesOf(database)->getSpace(length);
}

KivMark AppendExtent(CKivContainerStream* stream, int32_t length) {
    const auto rounded = [](int64_t size) {
        return (size + kKivIOGranule - 1) / kKivIOGranule * kKivIOGranule;
    };
    const int64_t mark = rounded(std::max(stream->getLength(), kKivHeaderMinLength));
    const int64_t end = mark + rounded(length);
    KivRequire(end <= UINT32_MAX);
    stream->setLength(static_cast<uint32_t>(end), false);
    return static_cast<KivMark>(mark);
}

CKivFilter* AsFilter(CKivStream* stream) {
    return stream->isFilterStream() ? dynamic_cast<CKivFilter*>(stream) : nullptr;
}

}  // namespace

int32_t EKivBlob::getFileLength(const CKivFormat* format) const {
    return format->fMarkSize + int32_t{sizeof fLength};
}

void EKivBlob::readObject(CKivStream* stream, KivTag tag) {
    if (!stream->isContainerStream()) {
        int32_t length = fLength;
        void* bytes = stream->readBlob(fMark, length, isText(), tag);
        return takeStreamed(bytes, length);
    }

    KivMark mark = 0;
    static_cast<CKivContainerStream*>(stream)->readMark(mark, kKivBlobMarkTag);
    const int32_t length = stream->readLong(kKivBlobLengthTag);
    KivRequire(length >= 0);

    freeBlob();
    setFlag(kKivBlobDirty, false);
    // Half a handle names no bytes.
    fMark = length != 0 ? mark : 0;
    fLength = mark != 0 ? length : 0;
}

void EKivBlob::readText(CKivStream* stream, KivTag tag) {
    CKivFilter* filter = AsFilter(stream);
    if (filter == nullptr) return readObject(stream, tag);
    int32_t length = fLength;
    void* bytes = filter->readBlobString(length, isText(), tag);
    takeStreamed(bytes, length);
}

// No bytes and an untouched length mean that the stream does not carry this blob.
void EKivBlob::takeStreamed(void* bytes, int32_t length) {
    if (bytes == nullptr && (length != 0 || fLength == 0)) return;
    if (holdsUnits() && length > 0) {
        KivReorderUnits(bytes, static_cast<size_t>(length) / sizeof(char16_t));
    }
    setBlob(static_cast<char*>(bytes), length);
}

void EKivBlob::writeObject(CKivStream* stream, KivTag tag) {
    if (!stream->isContainerStream()) return writeBytes(stream, tag);

    auto* container = static_cast<CKivContainerStream*>(stream);
    ensureExtent(container);
    container->writeMark(fMark, kKivBlobMarkTag);
    container->writeLong(fLength, kKivBlobLengthTag);
    if (isDirty() && !isBusy()) writeBytes(container, tag);
}

void EKivBlob::writeText(CKivStream* stream, KivTag tag) {
    CKivFilter* filter = AsFilter(stream);
    if (filter == nullptr) return writeObject(stream, tag);
    const StoredBytes bytes(*this);
    filter->writeBlobString(bytes.data(), bytes.length(), tag);
}

void EKivBlob::ensureExtent(CKivContainerStream* stream) {
    if (fMark != 0 || fData == nullptr) return;
    CKivDatabase* database = stream->getDatabase();
    fMark = database != nullptr && KivServicesOf(database)->getStream() == stream
                ? AppendExtent(database, fLength)
                : AppendExtent(stream, fLength);
    setFlag(kKivBlobDirty, true);
}

void EKivBlob::writeBytes(CKivStream* stream, KivTag tag) {
    const StoredBytes bytes(*this);
    stream->writeBlob(bytes.data(), fMark, bytes.length(), tag);
    if (stream->isContainerStream()) setFlag(kKivBlobDirty, false);
}

bool EKivBlob::commit(CKivContainerStream* stream, bool force, bool relocate) {
    // A clean blob is written only when it moves.
    if (isBusy() || fMark == 0 || (!isDirty() && !force && !relocate)) return false;
    const CKivBlobBusyFocus busy(this);
    CKivDatabase* database = stream->getDatabase();
    CKivDatabase* source = getDatabase() != nullptr ? nullptr : database;

    // The bytes have to be in memory before they leave the extent that they could be read from.
    if (isDirty() || force) getBlob(nullptr, source);
    if (force) setDirty(true);
    if (!relocate || database == nullptr) return false;

    const KivMark earlier = KivServicesOf(database)->getSpaceBefore(fLength, fMark, false);
    if (earlier == 0) return false;
    {
        const TKivScopeFailure giveBack(
            [&] { KivServicesOf(database)->freeSpace(earlier, fLength); });
        getBlob(nullptr, source);
    }
    // Dirty first: should giving the old extent back fail, the next commit still writes the bytes
    // and the owner's record at the new mark.
    const KivMark old = std::exchange(fMark, earlier);
    setDirty(true);
    KivServicesOf(database)->freeSpace(old, fLength);
    return true;
}

void EKivBlob::add(CKivDatabase* database) {
    if (isLocked() || fData == nullptr) return;
    const CKivBlobBusyFocus busy(this);
    if (fMark == 0) fMark = KivServicesOf(database)->getSpace(fLength);
    setFlag(kKivBlobDirty, true);
}

void EKivBlob::remove(CKivDatabase* database) {
    if (fMark == 0 || isLocked()) return;
    const CKivBlobBusyFocus busy(this);
    getBlob(nullptr, database);
    KivServicesOf(database)->freeSpace(std::exchange(fMark, 0), fLength);
}

bool EKivBlob::revert() {
    setFlag(kKivBlobDirty, false);
    if (fMark != 0) {
        freeBlob();
        // The extent may have been reserved since the last commit, and is then free again.
        fMark = 0;
        fLength = 0;
    }
    return true;
}
