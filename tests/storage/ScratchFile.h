#pragma once

#include <sys/resource.h>

#include <csignal>
#include <string>

#include "kiv/storage/FileStream.h"
#include "tests/support/ScratchDirectory.h"

/// A file stream, open on a new file with the given contents.
template <class Stream = CKivFileStream>
class ScratchFile {
public:
    explicit ScratchFile(const Bytes& contents = {}, int32_t permission = kKivReadWritePermission) {
        WriteFile(path(), contents);
        fStream.setPathName(CKivString(path().c_str()));
        fStream.open(permission);
    }

    std::string path() const { return fDirectory.file("stream"); }
    Stream* operator->() { return &fStream; }
    Stream& operator*() { return fStream; }
    Stream* get() { return &fStream; }

    void write(KivMark mark, const Bytes& bytes, KivIOType type = kKivIOWrite) {
        const CKivIOFocus focus(&fStream, mark, type);
        fStream.writeChunk(bytes.data(), static_cast<int32_t>(bytes.size()), kKivNullTag);
    }

    Bytes read(KivMark mark, size_t count) {
        const CKivIOFocus focus(&fStream, mark, kKivIORead);
        Bytes bytes(count);
        fStream.readChunk(bytes.data(), static_cast<int32_t>(count), kKivNullTag);
        return bytes;
    }

    /// What the file holds after a flush, up to the logical length.
    Bytes stored() {
        fStream.flush(false);
        Bytes bytes = ReadFile(path());
        bytes.resize(fStream.getLength());
        return bytes;
    }

private:
    ScratchDirectory fDirectory;
    Stream fStream{nullptr};
};

/// Shrinks the shared block cache for the length of a scope.
class ScopedBlockCount {
public:
    explicit ScopedBlockCount(int32_t count)
        : fTaken(gKivIOBlockQueue->deallocateBlocks(kKivDefaultIOBlockCount - count)) {}
    ~ScopedBlockCount() { gKivIOBlockQueue->allocateBlocks(fTaken); }

private:
    int32_t fTaken;
};

/// Makes writes beyond `size` fail for the length of a scope, first short and then outright, as
/// they do on a disk that fills up. The size must leave room for captured output.
class ScopedDiskSize {
public:
    explicit ScopedDiskSize(rlim_t size) : fHandler(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &fLimit);
        const rlimit limit = {size, fLimit.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }

    ~ScopedDiskSize() {
        setrlimit(RLIMIT_FSIZE, &fLimit);
        std::signal(SIGXFSZ, fHandler);
    }

private:
    void (*fHandler)(int);
    rlimit fLimit = {};
};

/// Bytes that differ from block to block and from seed to seed.
inline Bytes Pattern(size_t count, unsigned seed = 1) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251 + seed * 31);
    return bytes;
}
