/*
 * Puts a container stream on top of one file, held by descriptor from `open` to `close`. Block
 * transfers end in `reallyReadAvailable` and `reallyWriteChunk`, which rely on a file size that
 * the stream tracks itself and on one range known to hold zeros, so that `readsAsZeros` can answer
 * without touching the file. Open streams are linked in a shared list, by which a second use of
 * the same file is detected. Paths are left to the location, which is made when a path or type is
 * first set.
 */
#include "kiv/storage/FileStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/Environment.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/storage/FileLocation.h"
#include "storage/PosixFile.h"

namespace {

bool IsKnownPermission(int32_t permission) {
    return permission == kKivReadPermission || permission == kKivAlternateReadPermission ||
           permission == kKivWritePermission || permission == kKivReadWritePermission;
}

bool IsAllowedLength(uint32_t length) {
    const CKivEnvironment* environment = CKivEnvironment::FEnvironment;
    return environment == nullptr || length <= double{environment->getMaxFileLength()};
}

}  // namespace

// Head of a list linked through `fNextOpen`. It owns nothing: a stream enters in `open` and leaves
// in `close`, which the destructor runs too, so no entry outlives its stream.
constinit CKivFileStream* CKivFileStream::FOpenStreams = nullptr;

CKivFileStream::CKivFileStream(CKivDatabase* database) : CKivContainerStream(database) {}

CKivFileStream::~CKivFileStream() {
    // An exception that left the destructor would end the program.
    try {
        CKivFileStream::close();
    } catch (...) {
        // The failure has printed its message, and the stream is closed all the same.
    }
}

// --- The file

void CKivFileStream::create() {
    requireLocation().create(getCreator());
}

void CKivFileStream::open(int32_t permission) {
    close();
    setReadOnly((permission & kKivWritePermission) == 0);
    if (!IsKnownPermission(permission)) {
        KivFail("Error, could not understand file open permission string");
    }
    // A writer reads too: the cache completes what it writes from the file.
    fDescriptor = KivPosix::Open(getFileSpec(), !isReadOnly());
    // From here on the descriptor is held, so a refusal by `enterOpenList` or a failure to get the
    // size must give it back.
    const TKivScopeFailure closeAgain([this] { close(); });
    enterOpenList();
    fFileSize = KivPosix::Size(fDescriptor);
    fZerosFrom = fZerosTo = 0;
    // The base is named because this class's own `setLength` would resize the file.
    CKivContainerStream::setLength(static_cast<uint32_t>(fFileSize), true);
}

void CKivFileStream::close() {
    if (!isOpen()) return;
    // Runs after the base has closed, whether that succeeds or throws, so the descriptor stays
    // usable until then and is given up in either case.
    const TKivScopeExit closeFile([this] {
        leaveOpenList();
        KivPosix::Close(std::exchange(fDescriptor, -1));
    });
    CKivContainerStream::close();
}

void CKivFileStream::enterOpenList() {
    // Device and inode identify the file, so two different paths to it still match. The search
    // comes before linking, so a stream that is refused never enters the list.
    const KivPosix::FileID id = KivPosix::Identify(fDescriptor);
    for (const CKivFileStream* other = FOpenStreams; other != nullptr; other = other->fNextOpen) {
        // Each writer would take the file for its own and write over what the other wrote.
        if (!isReadOnly() && other->fDevice == id.device && other->fInode == id.inode) {
            KivFail("File open failed!");
        }
    }
    fDevice = id.device;
    fInode = id.inode;
    fNextOpen = std::exchange(FOpenStreams, this);
}

void CKivFileStream::leaveOpenList() {
    // `link` points at the pointer that leads to a stream, so the head needs no case of its own.
    // Finding nothing is normal after `enterOpenList` has refused the stream.
    for (CKivFileStream** link = &FOpenStreams; *link != nullptr; link = &(*link)->fNextOpen) {
        if (*link == this) {
            *link = std::exchange(fNextOpen, nullptr);
            return;
        }
    }
}

bool CKivFileStream::IsOpenAnywhere(const char* path) {
    KivPosix::FileID id;
    // A path that cannot be identified, such as one that names no file, counts as not open.
    if (!KivPosix::Identify(path, id)) return false;
    for (const CKivFileStream* open = FOpenStreams; open != nullptr; open = open->fNextOpen) {
        if (open->fDevice == id.device && open->fInode == id.inode) return true;
    }
    return false;
}

void CKivFileStream::flush(bool toDevice) {
    if (!isOpen()) return;
    CKivContainerStream::flush(toDevice);
    // Comes after the base's flush, so that what the base writes is covered as well.
    if (toDevice) KivPosix::Sync(fDescriptor);
}

void CKivFileStream::setLength(uint32_t length, bool physical) {
    KivRequire(IsAllowedLength(length));
    CKivContainerStream::setLength(length, false);
    if (!physical) return;
    // The tracked size changes after this call, so a resize that throws leaves it as it was.
    KivPosix::Resize(fDescriptor, length);
    // A file grows by a hole and one byte that ends it.
    if (length > fFileSize) {
        // The range excludes its end. Growing from 1000 to 5000 gives 1000 to 4999, leaving out
        // the last byte; cutting to 3000 then gives 1000 to 3000.
        fZerosFrom = fFileSize;
        fZerosTo = length - 1;
    } else {
        fZerosTo = std::min<uint64_t>(fZerosTo, length);
    }
    fFileSize = length;
    CKivContainerStream::setLength(length, true);
}

uint32_t CKivFileStream::getCurrentLength() const {
    if (!isOpen()) return kKivHeaderMinLength;
    return static_cast<uint32_t>(std::min<uint64_t>(KivPosix::Size(fDescriptor), UINT32_MAX));
}

int32_t CKivFileStream::reallyReadAvailable(void* buffer, KivMark mark, int32_t byteCount) {
    if (!isOpen() || byteCount < 0) KivFail(kKivReadFailedMessage);
    const auto count = static_cast<size_t>(byteCount);
    // Tested first because the unsigned difference would wrap for a mark past the end.
    const uint64_t available = fFileSize > mark ? fFileSize - mark : 0;
    const auto stored = static_cast<size_t>(std::min<uint64_t>(count, available));
    const size_t read = KivPosix::Read(fDescriptor, buffer, mark, stored);
    // A short read returns before the zero fill. With a size of 1000, 512 bytes at 800 are 200
    // stored and 312 zeros, and the result is 512; if the file yields just 150, the result is 150.
    if (read != stored) return static_cast<int32_t>(read);
    std::fill_n(static_cast<char*>(buffer) + stored, count - stored, 0);
    return byteCount;
}

// Fewer bytes than asked for means that somebody else has cut the file.
void CKivFileStream::reallyReadChunk(void* buffer, KivMark mark, int32_t byteCount) {
    if (CKivFileStream::reallyReadAvailable(buffer, mark, byteCount) != byteCount) {
        KivFail(kKivReadFailedMessage);
    }
}

void CKivFileStream::reallyWriteChunk(const void* bytes, KivMark mark, int32_t byteCount) {
    if (!isOpen() || byteCount < 0) KivFail(kKivWriteFailedMessage);
    const auto count = static_cast<size_t>(byteCount);
    KivPosix::Write(fDescriptor, bytes, mark, count);
    // An empty write is not noted, since at a mark past the end it would raise the tracked size
    // with nothing written.
    if (count > 0) noteWritten(mark, uint64_t{mark} + count);
}

bool CKivFileStream::readsAsZeros(KivMark from, KivMark to) const {
    // Past the end counts as zeros because reads fill in zeros there. False means merely that
    // zeros are not certain.
    return from >= fFileSize || (from >= fZerosFrom && to <= fZerosTo);
}

void CKivFileStream::noteWritten(uint64_t from, uint64_t to) {
    // A write past the end leaves a gap, which replaces the range known so far. With a size of
    // 1000, writing 3000 to 3500 makes the zeros 1000 to 3000 and the size 3500.
    if (from > fFileSize) {
        fZerosFrom = fFileSize;
        fZerosTo = from;
    } else if (from < fZerosTo && to > fZerosFrom) {
        // One range cannot describe both sides of a write in its middle, so the part behind is
        // kept. Writing 1500 to 2000 into zeros from 1000 to 3000 leaves 2000 to 3000; forgetting
        // the rest loses a shortcut, not correctness.
        if (to < fZerosTo) {
            fZerosFrom = to;
        } else {
            fZerosTo = std::min(fZerosTo, from);
        }
    }
    fFileSize = std::max(fFileSize, to);
}

bool CKivFileStream::existsOnDisk() const {
    return getLocation() != nullptr && getLocation()->exists();
}

void CKivFileStream::remove() {
    requireLocation().removeContainer();
}

// --- The location

CKivFileLocation* CKivFileStream::getFileLocation() const {
    return dynamic_cast<CKivFileLocation*>(getLocation());
}

CKivContainerLocation& CKivFileStream::requireLocation() const {
    KivRequire(getLocation() != nullptr);
    return *getLocation();
}

CKivContainerLocation& CKivFileStream::getOrMakeLocation() {
    // `getType` still finds no location here, so it takes the base's answer.
    if (getLocation() == nullptr) adoptLocation(new CKivFileLocation(getType(), 0));
    return *getLocation();
}

const char* CKivFileStream::getFileSpec() const {
    // Null both without a location and with one of another kind.
    const CKivFileLocation* location = getFileLocation();
    return location != nullptr ? location->getFileSpec() : nullptr;
}

void CKivFileStream::setFileSpec(const CKivString* path) {
    setPathName(path != nullptr ? *path : CKivString());
}

void CKivFileStream::setPathName(const CKivString& path) {
    // Before a location is made for it.
    KivRequire(!path.isCut());
    getOrMakeLocation().setPathName(path);
}

void CKivFileStream::setPathName(const CKivUnicode& path) {
    setPathName(CKivString(static_cast<const char*>(path)));
}

void CKivFileStream::getName(CKivString& name) const {
    // Cleared first, so that a stream without a location gives an empty name.
    name.clear();
    if (getLocation() != nullptr) getLocation()->getName(name);
}

void CKivFileStream::getName(CKivUnicode& name) const {
    name.clear();
    if (getLocation() != nullptr) getLocation()->getName(name);
}

void CKivFileStream::getPathName(CKivString& path) const {
    path.clear();
    if (getLocation() != nullptr) getLocation()->getPathName(path);
}

void CKivFileStream::getPathName(CKivUnicode& path) const {
    path.clear();
    if (getLocation() != nullptr) getLocation()->getPathName(path);
}

uint32_t CKivFileStream::getCreator() const {
    if (getLocation() == nullptr) return CKivContainerStream::getCreator();
    const CKivDatabase* database = getDatabase();
    return database != nullptr ? KivServicesOf(database)->getCreator() : kKivNullTag;
}

uint32_t CKivFileStream::getType() const {
    if (getLocation() == nullptr) return CKivContainerStream::getType();
    const CKivDatabase* database = getDatabase();
    return database != nullptr ? KivServicesOf(database)->getType() : 0;
}

void CKivFileStream::setCreator(uint32_t creator) {
    if (CKivDatabase* database = getDatabase()) KivServicesOf(database)->setCreator(creator);
}

void CKivFileStream::setType(uint32_t type) {
    // The location keeps a type of its own, so it is set even when there is no database to tell.
    getOrMakeLocation().setType(type);
    if (CKivDatabase* database = getDatabase()) KivServicesOf(database)->setType(type);
}
