#pragma once

#include <cstdint>
#include <memory>

#include "kiv/storage/IOState.h"
#include "kiv/storage/Stream.h"

class CKivDatabase;
class CKivPersist;

// How `readEncodedBlob` and `writeEncodedBlob` carry bytes.
inline constexpr uint16_t kKivRawBlobEncoding = 0;
inline constexpr uint16_t kKivLetterBlobEncoding = 1;

/// The stream through which a database exports and imports objects. It forwards to an inner stream;
/// an application derives from it to define its format.
///
/// A filter that imports supplies `readNextObject`, one that exports `writeObjectSafely`, and
/// either overrides the value forms that it wants to change. Left alone, objects and blobs are
/// forwarded too, and so lie at their marks.
///
/// The filter keeps the position in its inner stream, starting at 0 with each `open`. Under any
/// permission but `kKivReadPermission` its lists are written, not read, until `startReading`; an
/// import reads whatever the permission.
class CKivFilter : public CKivStream {
public:
    /// Takes ownership of `inner`.
    explicit CKivFilter(CKivStream* inner);

    /// Works on the file at `path`. To export, `create` the file first.
    explicit CKivFilter(const CKivString* path);

    /// Deletes the inner stream. A failure to finish its file is only printed.
    ~CKivFilter() override;

    /// Makes every transfer read until the next `open`, whatever permission the filter was opened
    /// with. The position stays.
    void startReading();

    /// Gives the filter and its inner stream formats from the registered format manager.
    virtual void setFormats(uint32_t kivFormat, uint32_t userFormat);

    /// Makes the next object of the medium without adding it to `database`, or empties `object`
    /// at the end. `argument` is the one given to the import.
    virtual void readNextObject(TKivSwizzler<CKivPersist>& object, CKivDatabase* database,
                                int32_t argument, uint32_t mask, uint32_t options) = 0;

    /// Reads or writes one whole object. A thrown `long` reports that this object failed.
    virtual void readObjectSafely(CKivPersist* /*object*/, uint32_t /*mask*/,
                                  uint32_t /*options*/) {}
    virtual void writeObjectSafely(CKivPersist* /*object*/, uint32_t /*mask*/,
                                   uint32_t /*options*/) {}

    /// Answers a text that `writeBlobString` wrote, in a buffer from `malloc`, and its `length`.
    /// The empty text is null with length 0.
    virtual void* readBlobString(int32_t& /*length*/, bool /*text*/, KivTag /*tag*/) {
        return nullptr;
    }

    /// `bytes` includes the terminator, and is null for the empty text. UTF-16 comes big-endian.
    virtual void writeBlobString(const void* /*bytes*/, int32_t /*length*/, KivTag /*tag*/) {}

    /// Whether an export skips an object that fails with a `long`, and goes on.
    bool continuesOnFailure() const { return fContinueOnFailure; }
    void setContinueOnFailure(bool proceed) { fContinueOnFailure = proceed; }

    uint16_t getBlobEncoding() const { return fBlobEncoding; }
    void setBlobEncoding(uint16_t encoding) { fBlobEncoding = encoding; }

    /// Transfers bytes in the blob encoding; nothing in an unknown one.
    void readEncodedBlob(void* buffer, int32_t byteCount, KivTag tag);
    void writeEncodedBlob(const void* bytes, int32_t byteCount, KivTag tag);

    /// Two letters from 'A' to 'P' a byte. Reading any other character fails with "OS Error!".
    void readASCIIBlob(void* buffer, int32_t byteCount, KivTag tag);
    void writeASCIIBlob(const void* bytes, int32_t byteCount, KivTag tag);

    bool isFilterStream() const override { return true; }

    // Forwarded to the inner stream

    KivClassID getClassID() const override;
    uint32_t getCreator() const override;
    uint32_t getType() const override;
    void setCreator(uint32_t creator) override;
    void setType(uint32_t type) override;

    void create() override;
    void open(int32_t permission) override;

    /// A container that was written is first cut to its logical length.
    void close() override;
    void flush(bool toDevice) override;
    bool isOpen() const override;
    uint32_t getLength() const override;
    void setLength(uint32_t length, bool physical) override;
    KivMark getMark() const override;
    void setMark(KivMark mark) override;

    void openList(KivTag tag) override;
    void closeList() override;
    void incrementListCount() override;
    int32_t countItems() const override;
    bool firstItem() override;
    bool nextItem() override;
    KivTag getKeyTag(KivTag tag) override;
    KivTag getCurrentTag() const override;

    void openComparision(KivClassID classID, const CKivKey* key, KivTag tag) override;
    void closeComparision() override;
    void openLogical(KivClassID classID, KivTag tag) override;
    void closeLogical() override;
    int32_t getCompOpFromOperator(int32_t comparison) const override;
    void readKey(TKivSwizzler<CKivKey>& key, KivTag keyTag, bool nested, KivTag tag) override;
    void readRange(CKivRangeKey* range, KivTag tag) override;
    void writeRange(const CKivKey* low, const CKivKey* high, KivTag tag) override;

    void readChunk(void* buffer, int32_t byteCount, KivTag tag) override;
    void writeChunk(const void* bytes, int32_t byteCount, KivTag tag) override;
    void readBits(void* buffer, int16_t byteCount, KivTag tag) override;
    void writeBits(const void* bytes, int16_t byteCount, KivTag tag) override;
    bool readBoolean(KivTag tag) override;
    void writeBoolean(bool value, KivTag tag) override;
    char readChar(KivTag tag) override;
    void writeChar(char value, KivTag tag) override;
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
    long double readLongDouble(KivTag tag) override;
    void writeLongDouble(const long double& value, KivTag tag) override;
    void readEnum(void* value, KivTag tag) override;
    void writeEnum(const void* value, KivTag tag) override;
    void readString(void* buffer, int32_t byteCount, KivTag tag) override;
    void writeString(const void* text, int32_t byteCount, KivTag tag) override;
    void readNativeString(CKivString& text, int32_t fieldSize, KivTag tag) override;
    void writeNativeString(const CKivString& text, int32_t fieldSize, KivTag tag) override;

    void readObject(CKivPersistBase* object, KivTag tag) override;
    void writeObject(CKivPersistBase* object, KivTag tag) override;
    void* readBlob(KivMark mark, int32_t& length, bool text, KivTag tag) override;
    void writeBlob(const void* bytes, KivMark mark, int32_t length, KivTag tag) override;

protected:
    /// The inner stream, at the filter's position for as long as this object lives.
    class Inner {
    public:
        Inner(CKivStream* stream, CKivIOStateBase* state);
        Inner(const Inner&) = delete;
        Inner& operator=(const Inner&) = delete;
        ~Inner();

        CKivStream* operator->() const { return fStream; }

    private:
        CKivStream* fStream;
        CKivIOStateBase* fState;
    };

    /// For transfers that bypass the filter's own forms: `inner()->writeLong(value, tag)`.
    Inner inner() const;

private:
    void finishContainer();

    /// The permission that a new I/O state of the inner stream is made for.
    int32_t getTransferPermission() const;

    bool fContinueOnFailure = false;
    uint16_t fBlobEncoding = kKivRawBlobEncoding;
    bool fReading = false;
    std::unique_ptr<CKivStream> fInner;
    mutable std::unique_ptr<CKivIOStateBase> fState;  // made by the first transfer after `open`
};
