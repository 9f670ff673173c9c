#pragma once

#include <cstddef>
#include <cstdint>

#include "kiv/objectmodel/Recyclable.h"
#include "kiv/objectmodel/Swizzler.h"

class CKivContainerStream;
class CKivFormat;
class CKivIterator;
class CKivKey;
class CKivLaundry;
class CKivMember;
class CKivMetaClass;
class CKivMetaSwizzler;
class CKivOrder;
class CKivPersist;
class CKivRecordMember;
class CKivSelect;
class CKivStream;
class CKivString;

/// The number of the root class, `kKivPersistID`, in files older than format 0x600.
inline constexpr KivClassID kKivOldPersistID = 1;

/// The tag under which a stream reads and writes a whole record: 'obj '.
inline constexpr KivTag kKivObjectRecordTag = 0x6F626A20;
/// The tag of the flag word with which every record begins.
inline constexpr KivTag kKivFlagsTag = 0x54C0666C;
/// The tag of the read-only member "Reference Count": 'NPrc'.
inline constexpr KivTag kKivReferenceCountTag = 0x4E507263;

// The flag word, which is stored as it is in memory.
inline constexpr uint16_t kKivLeafFlag = 0x8000;
inline constexpr uint16_t kKivRootFlag = 0x4000;
inline constexpr uint16_t kKivTemporaryFlag = 0x2000;
/// What sort of object it is: `kKivEngineObjectFlag` in tree nodes and locations.
inline constexpr uint16_t kKivObjectSortMask = 0x1800;
inline constexpr uint16_t kKivEngineObjectFlag = 0x0800;
inline constexpr uint16_t kKivBusyFlag = 0x0200;
inline constexpr uint16_t kKivInMemoryFlag = 0x0020;
inline constexpr uint16_t kKivTransactionStateMask = 0x000C;
inline constexpr uint16_t kKivDirtyKindMask = 0x0003;

/// The caller value of a search, cursor or walk whose caller has none to hand on.
inline constexpr int32_t kKivNoCallerValue = -1;

/// Called by `doUntil` for each object. A non-zero answer ends the walk.
using KivObjectVisitor = uint32_t (*)(CKivSwizzler& out, CKivPersist* object, void* data,
                                      int32_t load, int32_t callerValue);

/// Called by `invert` for each value under which an object enters an inverted index or set.
using KivInvertFunc = void (*)(CKivPersist* object, const void* value, KivBaseType type,
                               void* data);

/// While set, new persistent objects start as zero bytes, because a record in an older format may
/// not fill every field.
inline constinit bool g_ConvertingKivORN = false;

/// The header and the generic behaviour of everything that is stored. It reaches an object's fields
/// through the member record of its class. Classes derive from `CKivPersist`, as their first base
/// and most simply through `TKivPersistClass`.
class CKivPersistBase : public CKivParent {
public:
    static constexpr KivClassID kClassID = kKivPersistID;

    /// Persistent objects are charged to the object-cache budget, so making one may recycle others
    /// or fail with "Out of memory!".
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

    CKivPersistBase& operator=(const CKivPersistBase&) = delete;

    // --- The header

    KivClassID getClassID() const override { return kKivPersistID; }
    CKivDatabase* getDatabase() const override;
    CKivSemaphore* getMultiSemaphore() const override { return nullptr; }
    bool isPermanent() const override { return fMark != 0; }
    bool isPersistObject() const override { return true; }

    /// A stored object is taken out of its indices and put back under the new ID. Its relations
    /// and parts are kept.
    void setID(KivObjectID id) override;

    /// Reports a change of the dirty kind to the database, which records it. An object without a
    /// mark reports only that it was added or removed; one without a database reports nothing,
    /// except that a change of a detached object fails with "OS Error!".
    void setDirty(KivDirtyKind kind = kKivChanged, CKivDatabase* database = nullptr) override;

    /// Whether the object is stored but no database holds it any more: a revert or a close lets go
    /// of the objects that are held elsewhere. No commit would write its changes, so it refuses
    /// them; the object found again by its ID is the live one.
    bool isDetached() const { return fMark != 0 && getDatabase() == nullptr; }

    KivMark getMark() const { return fMark; }
    void setMark(KivMark mark) {
        const bool placed = fMark == 0 && mark != 0 && !hasFlag(kKeptInMemory);
        fMark = mark;
        if (placed) {
            notePurgeable();
            tellParentMayFree();
        }
    }
    uint32_t getVersion() const { return fVersion; }

    uint16_t getFlags() const { return fFlags; }
    void setFlags(uint16_t flags) { storeFlags(UINT16_MAX, flags); }
    bool hasFlag(uint16_t flag) const { return (fFlags & flag) != 0; }
    void setFlag(uint16_t flag, bool on) { storeFlags(flag, on ? flag : 0); }

    bool isLeaf() const { return hasFlag(kKivLeafFlag); }
    bool isRoot() const { return hasFlag(kKivRootFlag); }
    bool isBusy() const { return hasFlag(kKivBusyFlag); }

    /// Prefer a `CKivPin` or a `CKivPersistGate`, which put the bit back.
    void setBusy(bool busy) const { storeFlags(kKivBusyFlag, busy ? kKivBusyFlag : 0); }

    bool isTemporary() const { return hasFlag(kKivTemporaryFlag); }

    /// Does nothing until the object has a database, and fails on a detached one.
    void setTemporary(bool temporary);

    KivDirtyKind getDirtyKind() const { return fFlags & kKivDirtyKindMask; }
    bool isDirty() const { return hasFlag(kKivDirtyKindMask); }

    /// Stores the dirty kind and reports nothing. It is the database that calls this, and with
    /// `kKivClean` once it has written the record.
    void setDirtyKind(KivDirtyKind kind) {
        storeFlags(kKivDirtyKindMask, kind);
        if (kind == kKivClean) fUnwritten = false;
    }

    /// Clears the dirty kind and the transaction state, and reports nothing.
    void clearDirtyState() {
        setDirtyKind(kKivClean);
        storeFlags(kKivTransactionStateMask, 0);
    }

    /// The laundry node that lists the object as changed, or null. Only that node sets it.
    CKivLaundry* getLaundry() const { return fLaundry; }
    void setLaundry(CKivLaundry* laundry) { fLaundry = laundry; }

    /// Whether the object has been given a place in the file to which it was not yet written.
    bool isUnwritten() const { return fUnwritten; }

    /// Whether the object has left its database only to enter it again under another key.
    /// Meanwhile its members neither cut its relations nor make them anew.
    bool isRekeying() const { return fRekeying; }

    /// For a `TKivFocus<bool>` around each half of a re-keying that was queued.
    bool& getRekeyingFlag() { return fRekeying; }

    // --- Members

    /// The address of the class's `FMembers`.
    virtual CKivRecordMember** getMembers() const { return &FMembers; }

    /// These answer null when the class has no such member.
    CKivMember* getMemberByTag(KivTag tag) const;
    CKivMember* getMemberByName(const char* name) const;
    CKivMember* getMemberByOffset(int32_t offset) const;

    /// The member through which a tag is read and set, and in `owner` the object that has the
    /// field. An override can answer for a field of another object.
    virtual CKivMember* getMemberInfoByTag(KivTag& tag, TKivSwizzler<CKivPersist>& owner);

    /// The tag of the member at `position`, which is used up; the null tag past the last member.
    virtual KivTag getTag(uint32_t& position);

    /// Keeps the object's parts, such as blobs and sets, in memory.
    void lockAllMembers();
    void unlockAllMembers();

    // --- Values by tag. The member converts between `type` and the field's own type. Without a
    // member of that tag, or a conversion, the answer is false or null.

    virtual bool getValue(KivTag tag, KivBaseType type, void* out) const;

    /// Keeps the indices on the field right, and reports the object changed.
    virtual bool setValue(KivTag tag, KivBaseType type, const void* in);

    /// As `setValue`, but answers whether the field changed.
    bool setDifferentValue(KivTag tag, KivBaseType type, const void* in);

    virtual bool isDifferentValue(KivTag tag, KivBaseType type, const void* in) const;

    /// The field's address. A change made through it is neither indexed nor reported.
    virtual void* getValuePtr(KivTag tag, KivBaseType type);

    /// As `getValuePtr`, and sets `type` to the field's own.
    virtual void* getValueInfo(KivTag tag, KivBaseType& type);

    // --- What a tag stands for. The static forms look the class up in `database`; without one
    // they use the global table, where an unknown class fails with "OS Error!".

    virtual KivDataType getTagDataType(KivTag tag) const;
    virtual KivBaseType getTagType(KivTag tag) const;
    virtual bool getTagName(KivTag tag, CKivString& name) const;
    static KivDataType GetTagDataType(const CKivDatabase* database, KivClassID classID, KivTag tag);
    static KivBaseType GetTagType(const CKivDatabase* database, KivClassID classID, KivTag tag);
    static bool GetTagName(const CKivDatabase* database, KivClassID classID, KivTag tag,
                           CKivString& name);

    /// A key for the objects whose field equals this object's. Leaves `key` alone when there is
    /// no such member.
    void getTagKey(TKivSwizzler<CKivKey>& key, KivTag tag) const;

    /// A key of the field's type, still without a value.
    static void GetTagKey(TKivSwizzler<CKivKey>& key, const CKivDatabase* database,
                          KivClassID classID, KivTag tag);

    /// The key of this object in its class's first index; empty for a class without indices.
    virtual void getUniqueKey(TKivSwizzler<CKivKey>& key);

    // --- Use counts. The base counts nothing and answers 1 for a stored object, else 0. A class
    // that counts overrides all three; the last two answer the new count.

    virtual int32_t getUseCnt() const { return fMark != 0 ? 1 : 0; }
    virtual int32_t incrementUseCnt() { return fMark != 0 ? 1 : 0; }
    virtual int32_t decrementUseCnt() { return fMark != 0 ? 1 : 0; }

    /// Counts a use. The first use of an object that is not stored adds it to `database`.
    void addUse(CKivDatabase* database);

    /// Counts a use less, and removes a stored object that has none left. Here and in
    /// `removeObject` null stands for the object's own database; if it has none, as after a close
    /// or a revert, the removal fails with "OS Error!".
    void removeUse(CKivDatabase* database = nullptr);

    /// Removes a stored object from its database.
    void removeObject(CKivDatabase* database = nullptr);

    // --- Relations, each through the member of a tag. Changing one needs a database.

    virtual bool adopt(KivTag tag, CKivPersist* relative);

    /// Cuts the relation to `relative`. With `direct` the member resets its field itself and not
    /// through `setDifferentValue`.
    bool orphan(KivTag tag, CKivPersist* relative, bool direct = false);

    /// Cuts all relations of a stored object. Other fields keep their values.
    void orphanAll();

    virtual void getRelative(CKivSwizzler& out, KivTag tag) const;
    virtual int32_t getRelativeCount(KivTag tag) const;

    /// Visits the related objects and then this one, and answers the first non-zero answer.
    virtual uint32_t doUntil(CKivSwizzler& out, KivObjectVisitor visitor, void* data, bool load,
                             int32_t callerValue);

    /// A cursor over the objects related through a member: those of a selection, all of them, or
    /// those that match a key, in an order. Empty when there is no such member.
    void getIterator(TKivSwizzler<CKivIterator>& out, KivTag tag, const CKivSelect* selection,
                     bool ascending = true, int32_t callerValue = kKivNoCallerValue) const;
    void getIterator(TKivSwizzler<CKivIterator>& out, KivTag tag, bool ascending = true,
                     int32_t callerValue = kKivNoCallerValue) const;
    void getIterator(TKivSwizzler<CKivIterator>& out, KivTag tag, CKivKey* key, CKivOrder* order,
                     bool ascending = true, int32_t callerValue = kKivNoCallerValue) const;

    /// A class with an inverted index or set overrides this to call `callback` once for each value
    /// under which the object is entered.
    virtual void invert(KivInvertFunc /*callback*/, const CKivOrder* /*order*/, void* /*data*/) {}

    /// Asks a tree node to let go of one entry's object, and answers whether it held one.
    virtual bool forgetChildren(int32_t /*position*/) const { return false; }

    // --- Making and finding objects

    /// A new object of a class that `database` knows, or for null the global table. Empty for an
    /// unknown class and for one without a factory.
    static void GetByClassID(CKivSwizzler& out, KivClassID classID,
                             const CKivDatabase* database = nullptr);

    /// The class's metaclass in `database`, or in the object's own for null.
    CKivMetaClass* getMetaClass(const CKivDatabase* database = nullptr) const;
    void getClassName(CKivString& name) const;

    /// A new, empty object of the same class. When this one is stored and a database is given, the
    /// new one is added there, as `addObject` adds it; of a class without indices, such as a tree
    /// node, it only gets file space.
    void getAnother(CKivSwizzler& out, CKivDatabase* database = nullptr) const;

    /// A copy that is not stored, with the same values and the same ID.
    void clone(CKivSwizzler& out) const;

    /// These leave `out` empty when nothing matches.
    static void Find(CKivSwizzler& out, CKivDatabase* database, CKivSelect* selection,
                     int32_t callerValue = kKivNoCallerValue);
    static void Find(CKivSwizzler& out, CKivDatabase* database, KivClassID classID,
                     bool includeSubclasses, CKivKey* key, int32_t callerValue = kKivNoCallerValue);
    static void FindByID(CKivSwizzler& out, CKivDatabase* database, KivClassID classID,
                         KivObjectID id, bool includeSubclasses = true,
                         int32_t callerValue = kKivNoCallerValue);

    // --- The record and its life cycle. The database calls these; an application goes through
    // the database, which also keeps the indices.

    /// The length of the record in `format`, flag word included.
    int32_t getFileLength(const CKivFormat* format) const;

    /// Leaves the object clean and not busy. A filter stream carries no flag word.
    virtual void readObject(CKivStream* stream, KivTag tag);
    virtual void writeObject(CKivStream* stream, KivTag tag);

    /// Whether the record at `mark` is a leaf, without loading it.
    static bool IsLeaf(CKivContainerStream* stream, KivMark mark);

    /// Reserves file space, takes an ID if there is none yet, and adds the object's parts.
    virtual void add(CKivDatabase* database);

    /// Removes the object's parts and gives its file space back. Does nothing without a mark.
    virtual void remove(CKivDatabase* database);

    /// Key and selection fields vary in length. If the record no longer takes the space reserved
    /// for it, this moves it, tells the parent through `childMoved` and answers true. So it does
    /// before the first write of a record that was given space at the end of the file while the
    /// free list was busy, when there is free space in front. Whoever writes a changed record
    /// other than through `commit` calls it first.
    bool fitRecord(CKivDatabase* database);

    /// Writes the record if it is dirty or `force` is set, unless the object is busy. `compact`
    /// moves it to free space nearer the start of the file, if there is any; `deep` is for the
    /// members. Answers whether the record moved or the members committed something.
    virtual bool commit(CKivContainerStream* stream, bool force, bool compact, bool deep);

    /// Undoes unsaved changes. An object that others still hold is read again, and then the answer
    /// is true; one that was never written to its place loses its mark.
    virtual bool revert(CKivDatabase* database);

    /// Copies every field, the ID too, from an object of the same class and keeps the indices
    /// right.
    virtual void update(const CKivPersist* source);

    /// Marks a stored object to be written in another format. Answers its new mark if the record
    /// had to move, else 0.
    virtual KivMark convert(CKivFormat* from, CKivFormat* to);

    /// Drops the object's parts, and then the object if it is clean, not busy and held by `holder`
    /// alone.
    bool purge(CKivSwizzler& holder, int32_t* budget) const override;

    /// Tells the parent that a purge may now drop the object or something below it. This happens by
    /// itself when a stored object is no longer changed or pinned.
    void tellParentMayFree() const {
        if (const CKivParent* parent = getParent()) parent->childMayFree(this);
    }

    // --- The class

    /// Puts the root class's members in front of `record`, which may be null, and files the
    /// finished class record. Every class's `CreateMetadata` ends in its superclass's.
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    /// The key manager of a class that is not an index node: it does nothing.
    static void KeyManager(void* /*out*/, uint32_t /*selector*/, const void* /*subject*/,
                           const void* /*first*/, const void* /*second*/) {}

    static inline constinit CKivRecordMember* FMembers = nullptr;
    static TKivImmortal<CKivMetaSwizzler> FMetaClass;

protected:
    /// Takes a flag word as it was read from the file: for a class that reads its record itself.
    void setStoredFlags(uint16_t stored);

private:
    friend class CKivPersist;  // The only class that derives from this one.

    CKivPersistBase() = default;
    CKivPersistBase(const CKivPersistBase& other);

    /// Only a clean object that nobody pins, and that has a place in the file, can be purged.
    static constexpr uint16_t kKeptInMemory = kKivDirtyKindMask | kKivBusyFlag;

    void storeFlags(uint16_t mask, uint16_t bits) const {
        const bool wasKept = hasFlag(kKeptInMemory);
        fFlags = static_cast<uint16_t>((fFlags & ~mask) | (bits & mask));
        if (wasKept && !hasFlag(kKeptInMemory) && fMark != 0) {
            notePurgeable();
            tellParentMayFree();
        }
    }

    void notePurgeable() const { CKivRecyclable::NotePurgeable(!hasFlag(kKivEngineObjectFlag)); }

    CKivPersist* self() const;
    CKivRecordMember* getRecord() const { return *getMembers(); }
    int32_t getReservedLength(const CKivFormat* format) const;
    void takePlace(KivMark mark, int32_t length);
    void moveRecord(CKivDatabase* database, KivMark mark, int32_t length);
    bool compactRecord(CKivDatabase* database);
    /// Moves the record to the first free extent in front of it that takes it, if there is one. A
    /// node of the free-space tree may empty itself so, and then has no mark.
    bool moveForward(CKivDatabase* database);

    CKivLaundry* fLaundry = nullptr;
    uint32_t fVersion = 1;
    KivMark fMark = 0;
    /// The length for which the space at the mark was taken; 0 when it is not known.
    int32_t fReservedLength = 0;
    mutable uint16_t fFlags = kKivLeafFlag | kKivRootFlag | kKivInMemoryFlag;
    bool fUnwritten : 1 = false;
    /// Its space was taken while the free list was busy, and so from the end of the file.
    bool fPlacedAtEnd : 1 = false;
    bool fRekeying = false;
};

/// The class from which all persistent classes derive. A copy gets a fresh header: it has no ID
/// and is not stored.
class CKivPersist : public CKivPersistBase {
public:
    CKivPersist() = default;
    CKivPersist(const CKivPersist& other) = default;
};

inline CKivPersist* CKivPersistBase::self() const {
    return static_cast<CKivPersist*>(const_cast<CKivPersistBase*>(this));
}
