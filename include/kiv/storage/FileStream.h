#pragma once

#include <cstdint>

#include "kiv/storage/ContainerStream.h"

class CKivFileLocation;

inline constexpr KivClassID kKivFileStreamID = static_cast<KivClassID>(0x87000001);

/// The container stream over one regular file, which its `CKivFileLocation` names.
///
/// Whatever the file system refuses prints a message that names the step and throws -3.
class CKivFileStream : public CKivContainerStream {
public:
    /// The stream starts closed and without a location. `database` may be null.
    explicit CKivFileStream(CKivDatabase* database);

    /// Closes the file. A failure to do so is only printed.
    ~CKivFileStream() override;

    KivClassID getClassID() const override { return kKivFileStreamID; }

    // With a location, creator and type are those of the database that it names.
    uint32_t getCreator() const override;
    uint32_t getType() const override;
    void setCreator(uint32_t creator) override;
    void setType(uint32_t type) override;

    /// Makes an empty file, also in place of an existing one. It is not opened. A file that a
    /// file stream has open fails with "File create failed!" and stays as it is.
    void create() override;

    /// Opens the existing file, which must be shorter than 4 GiB. Both lengths become its size.
    /// A stream that is open is closed first. So that no file is written through two streams, an
    /// open for writing fails with "File open failed!" while another file stream has the file
    /// open.
    void open(int32_t permission) override;

    /// The stream ends closed even when this fails.
    void close() override;

    void flush(bool toDevice) override;
    bool isOpen() const override { return fDescriptor >= 0; }

    /// A length beyond the environment's maximum fails with "OS Error!".
    void setLength(uint32_t length, bool physical) override;

    /// A closed stream answers 256, the length of an empty database.
    uint32_t getCurrentLength() const override;

    /// True past the end of the file, and in the last stretch that the file grew by and that has
    /// not been written since, up to the byte that marks the new end.
    bool readsAsZeros(KivMark from, KivMark to) const override;

    bool existsOnDisk() const override;

    /// Deletes the file. A file that a file stream has open fails with "File delete failed!".
    void remove() override;

    /// Whether a file stream of this process has the file at `path` open.
    static bool IsOpenAnywhere(const char* path);

    const char* getFileSpec() const override;
    void setFileSpec(const CKivString* path) override;
    void getName(CKivString& name) const override;
    void getName(CKivUnicode& name) const override;
    void getPathName(CKivString& path) const override;
    void getPathName(CKivUnicode& path) const override;
    void setPathName(const CKivString& path) override;
    void setPathName(const CKivUnicode& path) override;

    void reallyReadChunk(void* buffer, KivMark mark, int32_t byteCount) override;
    /// Past the length that the stream gave the file, bytes read as zeros; fewer bytes than that
    /// come back when somebody else has cut the file.
    int32_t reallyReadAvailable(void* buffer, KivMark mark, int32_t byteCount) override;
    void reallyWriteChunk(const void* bytes, KivMark mark, int32_t byteCount) override;

private:
    CKivFileLocation* getFileLocation() const;
    CKivContainerLocation& getOrMakeLocation();
    CKivContainerLocation& requireLocation() const;

    /// Joins the list of open streams, unless that would let two of them write to one file.
    void enterOpenList();
    void leaveOpenList();

    /// Narrows the stretch of zeros by bytes just written. Of the two parts it keeps the one after
    /// them, since the cache flushes in file order.
    void noteWritten(uint64_t from, uint64_t to);

    /// The open file streams of the process, linked through `fNextOpen`.
    static CKivFileStream* FOpenStreams;

    int fDescriptor = -1;
    CKivFileStream* fNextOpen = nullptr;
    /// Which file is open, whatever path named it.
    uint64_t fDevice = 0;
    uint64_t fInode = 0;
    /// How far the file must reach. Less than the physical length while the cache holds its end.
    uint64_t fFileSize = 0;
    /// A stretch of the file that holds only zeros. Empty while none is known.
    uint64_t fZerosFrom = 0;
    uint64_t fZerosTo = 0;
};
