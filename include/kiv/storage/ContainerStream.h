#pragma once

#include <array>
#include <cstdint>

#include "kiv/objectmodel/Swizzler.h"
#include "kiv/storage/IOBlock.h"
#include "kiv/storage/IOState.h"
#include "kiv/storage/Stream.h"

class CKivContainerLocation;
class CKivDatabase;

inline constexpr char kKivReadFailedMessage[] = "File read failed!";
inline constexpr char kKivWriteFailedMessage[] = "File write failed!";

/// A shorter file holds no database header.
inline constexpr uint32_t kKivHeaderMinLength = 256;

/// The stream over the file of one database. It fixes how values are laid out there and moves
/// them through the shared block cache; a subclass supplies the device.
///
/// The position and the direction belong to the current I/O state, so every transfer runs inside a
/// `CKivIOFocus` on this stream. Without one, or writing under one that reads, it fails with
/// "OS Error!". Objects and blobs bring their own focus.
///
/// A write past the end lengthens the stream; a read past the end fails with "File read failed!".
class CKivContainerStream : public CKivStream {
public:
    /// The most lists that can be open at once.
    static constexpr int16_t kMaxListDepth = 10;

    /// Takes creator, type and length from `database`, which may be null.
    explicit CKivContainerStream(CKivDatabase* database);

    /// Unbinds the location and drops the blocks that `close` has not given back.
    ~CKivContainerStream() noexcept override;

    bool isContainerStream() const final { return true; }
    uint32_t getCreator() const override { return fCreator; }
    uint32_t getType() const override;
    void setCreator(uint32_t creator) override { fCreator = creator; }
    void setType(uint32_t type) override;

    // The container

    void create() override = 0;
    void open(int32_t permission) override = 0;

    /// Flushes the cached blocks and gives them back. If that fails they are dropped.
    void close() override;
    void flush(bool toDevice) override;

    bool isReadOnly() const override { return fReadOnly; }
    void setReadOnly(bool readOnly) { fReadOnly = readOnly; }

    void setLength(uint32_t length, bool physical) override;

    /// The physical length: how far the container reaches once the cache is flushed.
    virtual uint32_t getRealLength() const { return fPhysicalLength; }

    /// The length that the device reports now.
    virtual uint32_t getCurrentLength() const = 0;

    /// Whether the device holds nothing but zeros from `from` up to `to`, since nothing has been
    /// written there. The blocks may then write those bytes as zeros in passing. False is always
    /// safe, and is what the base answers.
    virtual bool readsAsZeros(KivMark /*from*/, KivMark /*to*/) const { return false; }

    virtual bool existsOnDisk() const = 0;

    /// Deletes the container.
    virtual void remove() = 0;

    // Where the container is

    /// The stream's own location, or null.
    CKivContainerLocation* getLocation() const;

    /// Keeps a copy of `location`; null drops the present one.
    void setLocation(CKivContainerLocation* location);

    /// The database that the location names, or null. None is made.
    CKivDatabase* getDatabase() const;

    /// The native path, or null without a location.
    virtual const char* getFileSpec() const = 0;
    virtual void setFileSpec(const CKivString* path) = 0;
    virtual void getName(CKivString& name) const = 0;
    virtual void getName(CKivUnicode& name) const = 0;
    virtual void getPathName(CKivString& path) const = 0;
    virtual void getPathName(CKivUnicode& path) const = 0;
    virtual void setPathName(const CKivString& path) = 0;
    virtual void setPathName(const CKivUnicode& path) = 0;

    // The position

    KivMark getMark() const override;
    void setMark(KivMark mark) override;

    /// A state at mark 0 that reads under a read permission and writes under any other.
    CKivIOStateBase* getNewIOState(int32_t permission) override;

    // Lists: a 16-bit count, patched when the list is closed, then the items. A count outside 0 to
    // 32767, or nesting beyond `kMaxListDepth`, fails with "OS Error!".

    void openList(KivTag tag) override;
    void closeList() override;
    void incrementListCount() override;
    int32_t countItems() const override { return fLists[fListDepth].count; }
    bool firstItem() override { return countItems() > 0; }
    bool nextItem() override;
    KivTag getKeyTag(KivTag tag) override;
    KivTag getCurrentTag() const override { return fLists[fListDepth].tag; }

    /// The number of open lists.
    int16_t getListDepth() const { return fListDepth; }

    /// Forgets the open lists beyond the first `depth`, without patching their counts.
    void abandonLists(int16_t depth);

    // Keys

    void openComparision(KivClassID classID, const CKivKey* key, KivTag tag) override;
    void closeComparision() override { closeList(); }
    void openLogical(KivClassID classID, KivTag tag) override;

    /// Fails with "OS Error!" when the stored class is not a key class that can be made.
    void readKey(TKivSwizzler<CKivKey>& key, KivTag keyTag, bool nested, KivTag tag) override;

    // Values. Numbers are little-endian; enumerations, UTF-16 units and long doubles are not.

    void readChunk(void* buffer, int32_t byteCount, KivTag tag) override;
    void writeChunk(const void* bytes, int32_t byteCount, KivTag tag) override;
    int16_t readShort(KivTag tag) override;
    void writeShort(int16_t value, KivTag tag) override;
    uint16_t readUShort(KivTag tag) override;
    void writeUShort(uint16_t value, KivTag tag) override;
    int32_t readLong(KivTag tag) override;
    void writeLong(int32_t value, KivTag tag) override;
    uint32_t readULong(KivTag tag) override;
    void writeULong(uint32_t value, KivTag tag) override;
    EKivLongLong readLongLong(KivTag tag) override;
    void writeLongLong(const EKivLongLong& value, KivTag tag) override;
    float readFloat(KivTag tag) override;
    void writeFloat(const float& value, KivTag tag) override;
    double readDouble(KivTag tag) override;
    void writeDouble(const double& value, KivTag tag) override;

    /// Ten bytes: a big-endian double and two of filler.
    long double readLongDouble(KivTag tag) override;
    void writeLongDouble(const long double& value, KivTag tag) override;

    void readString(void* buffer, int32_t byteCount, KivTag tag) override;
    void readUnicode(void* buffer, int32_t unitCount, KivTag tag) override;

    /// The field is not padded to its size.
    void readNativeString(CKivString& text, int32_t fieldSize, KivTag tag) override;
    void writeNativeString(const CKivString& text, int32_t fieldSize, KivTag tag) override;

    /// Four bytes, and four more of zeros in a format with wide marks.
    virtual void readMark(KivMark& mark, KivTag tag);
    virtual void writeMark(KivMark mark, KivTag tag);

    // Records and blobs

    /// Transfers the object's record at the object's mark.
    void readObject(CKivPersistBase* object, KivTag tag) override;
    void writeObject(CKivPersistBase* object, KivTag tag) override;

    /// Starts bringing the cached block that holds `mark`, and the first `length` bytes from there
    /// within it, into the processor cache, for a record about to be written there.
    void prefetchRecord(KivMark mark, int32_t length) const;

    /// The buffer comes charged to the memory budget, and ends in zeros beyond `length`. An extent
    /// outside the container fails with "OS Error!".
    void* readBlob(KivMark mark, int32_t& length, bool text, KivTag tag) override;

    /// Mark 0 is the header's, and fails with "OS Error!".
    void writeBlob(const void* bytes, KivMark mark, int32_t length, KivTag tag) override;

    // For the block cache

    /// Reads from the device. What lies past its end reads as zeros.
    virtual void reallyReadChunk(void* buffer, KivMark mark, int32_t byteCount) = 0;

    /// The same for bytes that may never be needed, so that a device that holds fewer than it
    /// should is no failure: answers how many of them it held.
    virtual int32_t reallyReadAvailable(void* buffer, KivMark mark, int32_t byteCount) {
        reallyReadChunk(buffer, mark, byteCount);
        return byteCount;
    }

    virtual void reallyWriteChunk(const void* bytes, KivMark mark, int32_t byteCount) = 0;

    /// Makes every I/O state that uses the block let go of it.
    void detachIOBlock(CKivIOBlock* block);

    /// Detaches and flushes the block, and takes it off the stream's list.
    CKivIOBlock* releaseIOBlock(CKivIOBlock* block);

    /// Frees the stream's blocks without flushing them.
    void discardIOBlocks();

protected:
    /// Makes `location` itself the stream's location.
    void adoptLocation(CKivContainerLocation* location);

private:
    struct ListContext {
        int32_t count = 0;
        KivMark start = 0;  // of the stored count
        int32_t index = 0;
        KivTag tag = kKivListTag;
    };

    template <class Number>
    Number readNumber();
    template <class Number>
    void writeNumber(Number value);

    CKivIOState& currentState() const;
    bool holdsExtent(KivMark mark, int32_t byteCount) const;
    void lengthenTo(KivMark end);

    void readData(void* buffer, int32_t byteCount);
    void writeData(const void* bytes, int32_t byteCount);
    void readPiecewise(CKivIOState& state, char* buffer, int32_t byteCount);
    void writePiecewise(CKivIOState& state, const char* bytes, int32_t byteCount);
    void writeDataToBuffer(CKivIOState& state, const char* bytes, int32_t byteCount);
    CKivIOBlock* reallyGetReadBlock(CKivIOState& state);
    CKivIOBlock* reallyGetWriteBlock(CKivIOState& state);
    CKivIOBlock* getBlockHolding(KivMark mark);
    /// Reads the block that holds `mark`, which is not cached, together with the uncached blocks
    /// after it that the cache has free blocks for, in one read. Answers the block of `mark`.
    CKivIOBlock* readBlocksFrom(KivMark mark);

    /// The most blocks that one read fills.
    static constexpr int32_t kReadAheadBlocks = 16;

    bool fReadOnly = false;
    uint32_t fCreator = 0;
    uint32_t fType = 0;
    uint32_t fPhysicalLength = 0;
    int16_t fListDepth = 0;
    std::array<ListContext, kMaxListDepth + 1> fLists;  // the first serves outside any list
    TKivSwizzler<CKivContainerLocation> fLocation;
    CKivIOBlockList fBlocks;
};
