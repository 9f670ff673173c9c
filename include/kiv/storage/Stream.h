#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "kiv/metadata/TypeCodes.h"
#include "kiv/objectmodel/Swizzler.h"
#include "kiv/objectmodel/Types.h"
#include "kiv/storage/String.h"

class CKivFormat;
class CKivIOStateBase;
class CKivKey;
class CKivPersistBase;
class CKivRangeKey;
struct EKivLongLong;

// The permission words of `open`.
inline constexpr int32_t kKivReadPermission = static_cast<int32_t>(0x80000000);
inline constexpr int32_t kKivWritePermission = 0x40000000;
inline constexpr int32_t kKivReadWritePermission = kKivReadPermission | kKivWritePermission;
/// Means the same as `kKivReadPermission`.
inline constexpr int32_t kKivAlternateReadPermission = kKivReadPermission | 1;

/// The current tag of a list in which no tag has been looked at yet.
inline constexpr KivTag kKivListTag = pKivListType;

/// What every object, key and node reads and writes itself through, one typed value at a time.
///
/// A stream keeps no type information: a value is read with the operation, and the length or field
/// size, with which it was written. The `tag` of each transfer names the field, or is
/// `kKivNullTag`; only filters look at it.
///
/// A concrete stream supplies `readChunk`, `writeChunk`, `getMark` and `setMark`. The forms given
/// here are built on those and put the most significant byte first.
class CKivStream {
public:
    CKivStream() = default;
    CKivStream(const CKivStream&) = delete;
    CKivStream& operator=(const CKivStream&) = delete;
    virtual ~CKivStream() noexcept(false) {}  // NOLINT(modernize-use-equals-default)

    // What kind of stream this is

    virtual KivClassID getClassID() const = 0;

    /// Whether the stream lays out a database file, where blobs and objects lie at their marks.
    virtual bool isContainerStream() const { return false; }
    virtual bool isFilterStream() const { return false; }

    /// Whether the stream carries key ranges whole, through `writeRange`.
    virtual bool isRPCStream() const { return false; }

    virtual uint32_t getCreator() const { return 0; }
    virtual uint32_t getType() const { return 0; }
    virtual void setCreator(uint32_t /*creator*/) {}
    virtual void setType(uint32_t /*type*/) {}

    // The medium

    virtual void create() {}
    virtual void open(int32_t /*permission*/) {}
    virtual void close() {}

    /// Writes what is buffered. With `toDevice` it also waits until the medium holds it.
    virtual void flush(bool /*toDevice*/) {}

    virtual bool isOpen() const { return true; }
    virtual bool isReadOnly() const { return false; }

    /// How often the stream's database has been opened and not yet closed. The database counts.
    int32_t getOpenCount() const { return fOpenCount; }
    void setOpenCount(int32_t count) { fOpenCount = count; }

    /// The logical length: the end of the space that the engine has handed out.
    virtual uint32_t getLength() const { return fLength; }

    /// Sets the logical length, and with `physical` the length of the medium too.
    virtual void setLength(uint32_t length, bool /*physical*/) { fLength = length; }

    virtual KivMark getMark() const = 0;
    virtual void setMark(KivMark mark) = 0;

    /// A new cursor for transfers under the given permission. The caller owns it.
    virtual CKivIOStateBase* getNewIOState(int32_t permission);

    // The layouts being read and written. Either may be null, and they may be one object.

    CKivFormat* getInputFormat() const { return fInputFormat.get(); }
    CKivFormat* getOutputFormat() const { return fOutputFormat.get(); }
    const std::shared_ptr<CKivFormat>& shareInputFormat() const { return fInputFormat; }
    const std::shared_ptr<CKivFormat>& shareOutputFormat() const { return fOutputFormat; }

    /// These fail with "OS Error!" unless IDs and tags take 4 bytes, and marks 4 or 8.
    void setInputFormat(std::shared_ptr<CKivFormat> format);
    void setOutputFormat(std::shared_ptr<CKivFormat> format);

    // Counted lists. A writer calls `incrementListCount` for each item between `openList` and
    // `closeList`; a nested list counts itself. A reader uses `countItems`, or `firstItem` and
    // `nextItem`. On a stream without lists every list reads as empty.

    virtual void openList(KivTag /*tag*/) {}
    virtual void closeList() {}
    virtual void incrementListCount() {}
    virtual int32_t countItems() const { return 0; }
    virtual bool firstItem() { return false; }
    virtual bool nextItem() { return false; }

    /// Looks at the tag stored at the current position without consuming it.
    virtual KivTag getKeyTag(KivTag /*tag*/) { return 0; }

    /// The tag last looked at in the innermost list.
    virtual KivTag getCurrentTag() const { return kKivNullTag; }

    // Keys. A key writes its own fields inside a comparison record or, when it combines other
    // keys, inside a logical record.

    virtual void openComparision(KivClassID /*classID*/, const CKivKey* /*key*/, KivTag /*tag*/) {}
    virtual void closeComparision() {}
    virtual void openLogical(KivClassID /*classID*/, KivTag /*tag*/) {}
    virtual void closeLogical() {}

    /// The stream's own code for a comparison operator.
    virtual int32_t getCompOpFromOperator(int32_t comparison) const { return comparison; }

    /// Rebuilds a key from its record. `keyTag` is what `getKeyTag` answered for it.
    virtual void readKey(TKivSwizzler<CKivKey>& /*key*/, KivTag /*keyTag*/, bool /*nested*/,
                         KivTag /*tag*/) {}

    virtual void readRange(CKivRangeKey* /*range*/, KivTag /*tag*/) {}
    virtual void writeRange(const CKivKey* low, const CKivKey* high, KivTag tag);

    // Raw bytes

    virtual void readChunk(void* buffer, int32_t byteCount, KivTag tag) = 0;
    virtual void writeChunk(const void* bytes, int32_t byteCount, KivTag tag) = 0;
    virtual void readBits(void* buffer, int16_t byteCount, KivTag tag);
    virtual void writeBits(const void* bytes, int16_t byteCount, KivTag tag);

    // Numbers

    /// One byte: 0xFF or 0. Any byte but 0 reads as true.
    virtual bool readBoolean(KivTag tag);
    virtual void writeBoolean(bool value, KivTag tag);
    virtual char readChar(KivTag tag);
    virtual void writeChar(char value, KivTag tag);
    virtual int16_t readShort(KivTag tag);
    virtual void writeShort(int16_t value, KivTag tag);
    virtual uint16_t readUShort(KivTag tag);
    virtual void writeUShort(uint16_t value, KivTag tag);
    virtual int32_t readLong(KivTag tag);
    virtual void writeLong(int32_t value, KivTag tag);
    virtual uint32_t readULong(KivTag tag);
    virtual void writeULong(uint32_t value, KivTag tag);
    virtual EKivLongLong readLongLong(KivTag tag);
    virtual void writeLongLong(const EKivLongLong& value, KivTag tag);
    virtual float readFloat(KivTag tag);
    virtual void writeFloat(const float& value, KivTag tag);
    virtual double readDouble(KivTag tag);
    virtual void writeDouble(const double& value, KivTag tag);

    /// A long double is stored with the precision of a double.
    virtual long double readLongDouble(KivTag tag);
    virtual void writeLongDouble(const long double& value, KivTag tag);

    /// `value` is a 32-bit enumeration, of which the low 16 bits are stored.
    virtual void readEnum(void* value, KivTag tag);
    virtual void writeEnum(const void* value, KivTag tag);

    /// An object ID or a class ID.
    virtual int32_t readID(KivTag tag) { return readLong(tag); }
    virtual void writeID(int32_t id, KivTag tag) { writeLong(id, tag); }
    virtual KivTag readTag(KivTag tag) { return readULong(tag); }
    virtual void writeTag(KivTag value, KivTag tag) { writeULong(value, tag); }

    // Text

    /// Exactly `byteCount` bytes, whatever they hold. No terminator is added.
    virtual void readString(void* buffer, int32_t byteCount, KivTag tag);
    virtual void writeString(const void* text, int32_t byteCount, KivTag tag);

    /// Exactly `unitCount` UTF-16 units, which are in the host's order in memory.
    virtual void readUnicode(void* buffer, int32_t unitCount, KivTag tag);
    virtual void writeUnicode(const void* text, int32_t unitCount, KivTag tag);

    /// A count byte and at most `fieldSize` - 1 characters. The size is 1 to 255; 0 means 255.
    virtual void readNativeString(CKivString& text, int32_t fieldSize, KivTag tag);
    virtual void writeNativeString(const CKivString& text, int32_t fieldSize, KivTag tag);

    // Records and blobs

    virtual void readObject(CKivPersistBase* object, KivTag tag);
    virtual void writeObject(CKivPersistBase* object, KivTag tag);

    /// Reads `length` bytes at `mark` into a new buffer, which the caller frees with `free`.
    /// Answers null and sets `length` to 0 when there are none. The position does not move.
    virtual void* readBlob(KivMark mark, int32_t& length, bool text, KivTag tag);

    /// Writes the bytes at `mark`; nothing for null. The position does not move.
    virtual void writeBlob(const void* bytes, KivMark mark, int32_t length, KivTag tag);

protected:
    /// The most characters that a native text field of this size holds.
    static size_t NativeStringCapacity(int32_t fieldSize);

private:
    uint32_t fLength = 0;
    std::shared_ptr<CKivFormat> fInputFormat;
    std::shared_ptr<CKivFormat> fOutputFormat;
    int32_t fOpenCount = 0;
};
