#pragma once

#include <cstdint>

#include "kiv/objectmodel/Types.h"

class CKivBlobGate;
class CKivContainerStream;
class CKivDatabase;
class CKivFormat;
class CKivMember;
class CKivPersist;
class CKivRecordMember;
class CKivStream;

inline constexpr KivTag kKivBlobMarkTag = 0xF2C0626C;
inline constexpr KivTag kKivBlobLengthTag = 0x5AC0626C;
inline constexpr KivTag kKivBlobDataTag = 0x01C0626C;

// The flags of a blob. None of them is stored.
inline constexpr uint32_t kKivBlobOwnsData = 0x80000000;  ///< the destructor frees the buffer
inline constexpr uint32_t kKivBlobLocked = 0x40000000;    ///< left alone by purge, add and remove
inline constexpr uint32_t kKivBlobText = 0x20000000;
inline constexpr uint32_t kKivBlobDirty = 0x10000000;  ///< to be written with the owner's record
inline constexpr uint32_t kKivBlobBusy = 0x08000000;   ///< in use: left alone by purge and commit
inline constexpr uint32_t kKivBlobUnits = 0x04000000;  ///< UTF-16: big-endian outside memory

/// A run of bytes that belongs to a record but lies at an extent of its own. The record stores
/// only the extent's mark and the length.
///
/// The bytes are read when first asked for, count against the memory budget while they are in
/// memory, and may be dropped again once they are stored. Whatever has to reach the file fails
/// with "OS Error!" when the blob has no owner or its owner no database.
class EKivBlob {
public:
    constexpr explicit EKivBlob(CKivPersist* owner = nullptr, bool text = false)
        : EKivBlob(owner, text, false) {}

    /// The copy has the same owner and its own bytes; if the owner is stored, its own extent too.
    EKivBlob(const EKivBlob& other);

    /// Copies the bytes, as `update` does.
    EKivBlob& operator=(const EKivBlob& other) {
        update(&other);
        return *this;
    }

    ~EKivBlob() {
        if (ownsData()) freeBlob();
    }

    CKivPersist* getOwner() const { return fOwner; }
    void setOwner(CKivPersist* owner) { fOwner = owner; }

    /// 0 while the blob has no extent.
    KivMark getMark() const { return fMark; }
    int32_t getLength() const { return fLength; }

    // The bytes

    /// The bytes, read from `database` (by default the owner's) if they are not in memory; null
    /// when there are none. Anything that allocates may drop them again, unless a
    /// `CKivBlobBusyFocus` holds the blob. After changing them, call `setDirty`.
    char* getBlob(CKivBlobGate* /*gate*/ = nullptr, CKivDatabase* database = nullptr) const {
        return fData != nullptr ? fData : load(database);
    }

    bool isResident() const { return fData != nullptr; }

    /// Copies up to `count` bytes from `offset` on, without loading the rest. Answers false when
    /// there are no bytes at `offset`.
    bool getBlobChunk(int32_t offset, int32_t count, void* buffer) const;

    /// Takes over `buffer`, which comes from `malloc`, also when the call fails. A stored blob
    /// keeps its extent if the length is unchanged and gets a new one otherwise. Bytes that would
    /// not fit the memory budget fail with "Out of memory!", and a failure leaves the blob as it
    /// was.
    void setBlob(const char* buffer, int32_t length);

    /// Takes a copy of `bytes`, or for null that many zeros. The text flag stays as it is.
    void createBlob(const char* bytes, int32_t length, bool text = false);

    /// Takes a copy of the other blob's bytes.
    void update(const EKivBlob* other);

    /// Takes the other blob's owner, bytes and extent, and leaves it empty.
    void steal(const EKivBlob* other);

    /// Drops the bytes from memory, stored or not.
    void freeBlob() const;

    /// A buffer for `setBlob`, followed by enough zeros to end any text. Fails with
    /// "Out of memory!".
    static char* Allocate(int32_t length);

    /// Charges the memory budget, recycling first if the bytes would not fit.
    static void ChangeCacheUsed(int32_t byteCount);

    // Flags

    bool isDirty() const { return hasFlag(kKivBlobDirty); }

    /// A blob that becomes dirty marks its owner changed.
    void setDirty(bool dirty);

    bool isBusy() const { return hasFlag(kKivBlobBusy); }
    void setBusy(bool busy) const { setFlag(kKivBlobBusy, busy); }

    bool isLocked() const { return hasFlag(kKivBlobLocked) || fLockCount > 0; }

    /// Sets the locked flag and answers what it was.
    bool setLocked(bool locked);

    /// Locks the blob until the matching `unlock`, whatever the flag says. Calls nest.
    void lock() const { ++fLockCount; }
    void unlock() const {
        if (fLockCount > 0) --fLockCount;
    }

    bool isText() const { return hasFlag(kKivBlobText); }
    bool ownsData() const { return hasFlag(kKivBlobOwnsData); }
    void setOwnsData(bool owns) { setFlag(kKivBlobOwnsData, owns); }

    /// Whether the bytes are UTF-16 units, which are in the host's order only while in memory.
    bool holdsUnits() const { return hasFlag(kKivBlobUnits); }
    void setHoldsUnits(bool units) { setFlag(kKivBlobUnits, units); }

    // Following the owner's record

    /// From a container this reads mark and length; from any other stream, the bytes.
    void readObject(CKivStream* stream, KivTag tag);

    /// To a container this writes mark and length, and the bytes if they are dirty. To any other
    /// stream it writes the bytes.
    void writeObject(CKivStream* stream, KivTag tag);

    /// Gives bytes that have no extent one at the end of the container, so that they can be
    /// written. To be called before the mark is written.
    void ensureExtent(CKivContainerStream* stream);

    /// Hands the bytes, dirty or not, to the stream's `writeBlob`. Once they are in a container
    /// the blob is clean.
    void writeBytes(CKivStream* stream, KivTag tag);

    /// Prepares for `writeObject`: `force` makes a clean blob dirty, and `relocate` moves a dirty
    /// one to free space earlier in the file. Answers whether it moved.
    bool commit(CKivContainerStream* stream, bool force, bool relocate);

    /// Takes an extent for bytes that have none.
    void add(CKivDatabase* database);

    /// Gives the extent back. The bytes stay in memory.
    void remove(CKivDatabase* database);

    /// Empties a blob that has an extent, until the owner's record is read again.
    bool revert();

    /// Drops bytes that can be read again, and sets `*goal` to 0 once recycling has freed enough.
    /// Answers whether no bytes are left in memory.
    bool purge(int32_t* goal) const;

    /// The width of mark and length in the owner's record.
    int32_t getFileLength(const CKivFormat* format) const;

    /// Describes the blob's own fields, in front of the members of `record`.
    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

    /// Puts `chain` in front of the members of `record`, or for null makes a blob record of it.
    static CKivRecordMember* JoinMembers(CKivMember* chain, CKivRecordMember* record);

protected:
    constexpr EKivBlob(CKivPersist* owner, bool text, bool units)
        : fOwner(owner),
          fFlags(kKivBlobOwnsData | (text ? kKivBlobText : 0) | (units ? kKivBlobUnits : 0)) {}

    /// Like `readObject` and `writeObject`, but a filter carries the bytes as a blob string.
    void readText(CKivStream* stream, KivTag tag);
    void writeText(CKivStream* stream, KivTag tag);

private:
    bool hasFlag(uint32_t flag) const { return (fFlags & flag) != 0; }
    void setFlag(uint32_t flag, bool on) const { fFlags = on ? fFlags | flag : fFlags & ~flag; }

    CKivDatabase* getDatabase() const;
    char* load(CKivDatabase* database) const;
    void readPart(int32_t offset, int32_t count, void* buffer) const;
    void takeStreamed(void* bytes, int32_t length);

    /// Recycles so that `byteCount` more bytes fit the budget, and fails with "Out of memory!" if
    /// they still do not.
    static void MakeRoomFor(int32_t byteCount);

    /// The bytes in memory, which the budget is charged for.
    int32_t getHeldLength() const { return fData != nullptr ? fLength : 0; }

    /// The extent that `length` bytes are to have, taken before the blob changes. The old one is
    /// given back.
    KivMark placeBytes(CKivDatabase* database, int32_t length) const;

    CKivPersist* fOwner;
    mutable uint32_t fFlags;
    mutable KivMark fMark = 0;
    mutable int32_t fLength = 0;
    mutable int32_t fLockCount = 0;
    mutable char* fData = nullptr;
};

/// Marks the scope in which a blob is loaded or changed. The engine takes no locks, so the hooks
/// have nothing to do.
class CKivBlobGate {
public:
    CKivBlobGate* lockBlob(const EKivBlob* /*blob*/, int32_t /*mode*/) { return this; }
    const EKivBlob* blobLoaded(const EKivBlob* blob) { return blob; }
};

/// Keeps a blob's bytes, and its owner, in memory for the length of a scope.
class CKivBlobBusyFocus {
public:
    explicit CKivBlobBusyFocus(const EKivBlob* blob);
    CKivBlobBusyFocus(const CKivBlobBusyFocus&) = delete;
    CKivBlobBusyFocus& operator=(const CKivBlobBusyFocus&) = delete;
    ~CKivBlobBusyFocus();

private:
    const EKivBlob* fBlob;
    CKivPersist* fOwner;
    bool fBlobWasBusy;
    bool fOwnerWasBusy;
};
