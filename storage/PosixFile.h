#pragma once

#include <cstddef>
#include <cstdint>

/// Every call that the engine makes to the file system.
///
/// Paths are native ones, in which '\' and '/' both separate components. Interrupted calls are
/// retried. Unless it answers whether it worked, a call that fails prints its message and throws
/// -3.
namespace KivPosix {

/// What tells one file from another, whichever path names it.
struct FileID {
    uint64_t device = 0;
    uint64_t inode = 0;

    bool operator==(const FileID& other) const = default;
};

/// Whether `path` names a regular file.
bool Exists(const char* path);

/// Makes an empty file, in place of a regular file that is there.
void Create(const char* path);

void Remove(const char* path);

/// Answers false, and leaves `id` alone, when `path` names no file.
bool Identify(const char* path, FileID& id);

FileID Identify(int descriptor);

/// Answers whether it worked.
bool Rename(const char* from, const char* to);

/// Opens a regular file that marks can cover, and answers its descriptor.
int Open(const char* path, bool writable);

/// The descriptor is gone even when this fails.
void Close(int descriptor);

uint64_t Size(int descriptor);

/// Makes the file exactly `size` bytes long.
void Resize(int descriptor, uint64_t size);

/// Answers the number of bytes read, which is less than `count` only at the end of the file.
size_t Read(int descriptor, void* buffer, uint64_t offset, size_t count);

void Write(int descriptor, const void* bytes, uint64_t offset, size_t count);

/// Waits until the medium holds the file's data.
void Sync(int descriptor);

}  // namespace KivPosix
