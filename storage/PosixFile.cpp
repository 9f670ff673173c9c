/*
 * Carries out file operations with POSIX calls and turns their failures into the engine's messages
 * and exceptions. Read and Write name their own offset, through pread and pwrite, so they neither
 * use nor move the descriptor's position; Size and Resize work through that position with lseek.
 * Paths pass through SystemPath before they reach the system, and Open admits just regular files
 * whose size fits in 32 bits.
 */
#include "storage/PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "kiv/objectmodel/Failure.h"
#include "kiv/storage/ContainerStream.h"

static_assert(sizeof(off_t) >= 8, "marks reach 4 GiB, so build with _FILE_OFFSET_BITS=64");

namespace {

constexpr mode_t kCreateMode = 0666;

/// What a file that has grown ends in, until a record is written there.
constexpr char kGrowthByte = '0';

constexpr char kSeekToEndFailed[] = "Failed to seek to the end of the file!";

// Turns `a\b/c` into `a/b/c`. A null path is replaced first, because std::string cannot be built
// from null.
std::string SystemPath(const char* path) {
    std::string converted = path != nullptr ? path : "";
    std::replace(converted.begin(), converted.end(), '\\', '/');
    return converted;
}

// errno counts only after a result of -1, since a successful call need not clear it.
template <class Call>
auto Retried(Call call) {
    auto result = call();
    while (result == -1 && errno == EINTR) result = call();
    return result;
}

uint64_t Seek(int descriptor, uint64_t offset, int origin, const char* failure) {
    const off_t position = lseek(descriptor, static_cast<off_t>(offset), origin);
    if (position == -1) KivFail(failure);
    return static_cast<uint64_t>(position);
}

/// Reports a positioned transfer that returned -1. It may be the position that was refused.
[[noreturn]] void FailTransfer(const char* failure) {
    KivFail(errno == ESPIPE || errno == EOVERFLOW ? "Set file mark failed!" : failure);
}

// The largest size accepted is 4,294,967,295 bytes; one byte more is refused. The check is made on
// the open descriptor, so it concerns the very file that will be used.
bool IsUsable(int descriptor) {
    struct stat status = {};
    return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_size <= off_t{UINT32_MAX};
}

}  // namespace

namespace KivPosix {

bool Exists(const char* path) {
    struct stat status = {};
    return stat(SystemPath(path).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void Create(const char* path) {
    // Unlinking first gives the path a new file, and whoever still has the old one open keeps its
    // contents.
    if (Exists(path)) Remove(path);
    const std::string name = SystemPath(path);
    const int descriptor = Retried(
        [&] { return open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kCreateMode); });
    if (descriptor == -1) KivFail("File create failed!");
    Close(descriptor);
}

void Remove(const char* path) {
    if (unlink(SystemPath(path).c_str()) == -1) KivFail("File delete failed!");
}

bool Identify(const char* path, FileID& id) {
    struct stat status = {};
    if (stat(SystemPath(path).c_str(), &status) != 0) return false;
    id = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
    return true;
}

FileID Identify(int descriptor) {
    struct stat status = {};
    if (fstat(descriptor, &status) != 0) KivFail("File open failed!");
    return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

bool Rename(const char* from, const char* to) {
    return std::rename(SystemPath(from).c_str(), SystemPath(to).c_str()) == 0;
}

int Open(const char* path, bool writable) {
    const std::string name = SystemPath(path);
    // O_NONBLOCK means nothing to a regular file, and keeps a pipe from waiting for its writer.
    const int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
    const int descriptor = Retried([&] { return open(name.c_str(), flags); });
    if (descriptor != -1 && IsUsable(descriptor)) return descriptor;
    if (descriptor != -1) close(descriptor);
    KivFail("File open failed!");
}

void Close(int descriptor) {
    // An interrupted close has released the descriptor too, so it must not be retried.
    if (close(descriptor) == -1 && errno != EINTR) KivFail("File close failed!");
}

uint64_t Size(int descriptor) {
    const uint64_t position = Seek(descriptor, 0, SEEK_CUR, "Failed to get current file position!");
    const uint64_t size = Seek(descriptor, 0, SEEK_END, kSeekToEndFailed);
    Seek(descriptor, position, SEEK_SET,
         "Failed to reset file position back to current after seeking to end!");
    return size;
}

// Leaves the position at the new end on each path. Growing from 10 to 100 bytes writes one byte at
// offset 99, and bytes 10 to 98 read as zeros. A size of 0 never reaches `size - 1`, as it cannot
// exceed the old size.
void Resize(int descriptor, uint64_t size) {
    const uint64_t oldSize = Seek(descriptor, 0, SEEK_END, kSeekToEndFailed);
    if (size > oldSize) {
        Seek(descriptor, size - 1, SEEK_SET,
             "Failed to seek to end of file position in KivSetFileLength!");
        if (Retried([&] { return write(descriptor, &kGrowthByte, 1); }) != 1) {
            KivFail(kKivWriteFailedMessage);
        }
    } else if (size < oldSize) {
        if (Retried([&] { return ftruncate(descriptor, static_cast<off_t>(size)); }) == -1) {
            KivFail("Failed to ftruncate file in KivSetFileLength!");
        }
        // ftruncate does not move the position, which would otherwise stay beyond the new end.
        Seek(descriptor, size, SEEK_SET, "Failed to seek to position in KivSetFileLength!");
    }
}

size_t Read(int descriptor, void* buffer, uint64_t offset, size_t count) {
    size_t done = 0;
    // pread may deliver less than was asked, so it is repeated from where it stopped. With 100
    // bytes in the file, 20 asked for at offset 90 give 10, then 0, and the answer is 10.
    while (done < count) {
        const ssize_t moved = Retried([&] {
            return pread(descriptor, static_cast<char*>(buffer) + done, count - done,
                         static_cast<off_t>(offset + done));
        });
        if (moved == -1) FailTransfer(kKivReadFailedMessage);
        if (moved == 0) break;
        done += static_cast<size_t>(moved);
    }
    return done;
}

void Write(int descriptor, const void* bytes, uint64_t offset, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t moved = Retried([&] {
            return pwrite(descriptor, static_cast<const char*>(bytes) + done, count - done,
                          static_cast<off_t>(offset + done));
        });
        if (moved == -1) FailTransfer(kKivWriteFailedMessage);
        // Without this, a call that wrote nothing would be repeated forever.
        if (moved == 0) KivFail(kKivWriteFailedMessage);
        done += static_cast<size_t>(moved);
    }
}

void Sync(int descriptor) {
    // fdatasync also flushes the metadata needed to read the data back, such as a changed size,
    // but need not flush timestamps.
    if (Retried([&] { return fdatasync(descriptor); }) == -1) KivFail("File flush buffer failed");
}

}  // namespace KivPosix
