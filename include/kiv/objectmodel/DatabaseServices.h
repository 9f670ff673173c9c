#pragma once

#include <cstdint>

#include "kiv/objectmodel/RefCnt.h"
#include "kiv/objectmodel/Swizzler.h"

class CKivCollection;
class CKivContainerLocation;
class CKivContainerStream;
class CKivDatabaseBase;
class CKivFormat;
class CKivFreeSpaceState;
class CKivIterator;
class CKivKey;
class CKivLaborer;
class CKivMetaClass;
class CKivPersist;
class CKivSelect;
class EKivHead;

/// Called for an entry of a leaf; the same type as in Collection.h.
using KivEntryVisitor = uint32_t (*)(CKivSwizzler& out, const CKivCollection* leaf, int32_t index,
                                     int32_t callerValue, void* data);

/// What the layers below the database need of it: the object model, the members, storage, keys
/// and index trees hold a `CKivDatabase*` and reach the database only through this, so that none
/// of them depends on the database's own headers. `CKivDatabaseBase` implements it; Database.h
/// has what the application's operations among these do. The others are the engine's alone, and
/// the database keeps them private.
class CKivDatabaseServices {
public:
    // --- Requests and reports

    virtual void addObject(CKivPersist* object, bool addUse = false,
                           CKivDatabase* target = nullptr) = 0;
    virtual void removeObject(CKivPersist* object, bool removeUse = false) = 0;
    virtual void unindexObject(CKivPersist* object, KivTag tag) = 0;
    virtual void indexObject(CKivPersist* object, KivTag tag) = 0;
    virtual KivObjectID getUniqueID(int32_t count = 1) = 0;
    /// Records an object's new dirty kind.
    virtual void objectChanged(CKivPersist* object, KivDirtyKind kind) = 0;
    /// Whether an add, remove or index request would now be queued.
    virtual bool isRequestRunning() const = 0;
    virtual bool isCommitting() const = 0;

    // --- Finding

    virtual void findObject(CKivSwizzler& result, CKivSelect* selection,
                            int32_t callerValue) const = 0;
    virtual void findObject(CKivSwizzler& result, KivClassID classID, bool includeSubclasses,
                            CKivKey* key, int32_t callerValue) const = 0;
    virtual void getIterator(TKivSwizzler<CKivIterator>& cursor, const CKivSelect* selection,
                             bool ascending, int32_t callerValue, bool addQuery) = 0;
    virtual uint32_t doUntilObject(CKivSwizzler& result, CKivPersist* start, KivClassID classID,
                                   int16_t indexNumber, bool includeSubclasses,
                                   KivEntryVisitor callback, void* data) const = 0;

    // --- Classes

    virtual bool isTagKey(KivClassID classID, KivTag tag) const = 0;
    virtual CKivMetaClass* getMetaClass(KivClassID classID) const = 0;
    virtual void getMetaIterator(TKivSwizzler<CKivIterator>& cursor, const CKivKey* key,
                                 bool ascending) const = 0;
    virtual void registerMeta(const CKivMetaClass* meta) const = 0;

    // --- The file

    virtual CKivContainerStream* getStream() const = 0;
    virtual bool isOpen() const = 0;
    virtual CKivFormat* getOutputFormat() const = 0;
    virtual uint32_t getFormatVersion() const = 0;
    virtual void flush(bool toDevice) = 0;
    virtual uint32_t getCreator() const = 0;
    virtual uint32_t getType() const = 0;
    virtual void setCreator(uint32_t creator) = 0;
    virtual void setType(uint32_t type) = 0;
    virtual void getLocation(TKivSwizzler<CKivContainerLocation>& location) const = 0;

    // --- File space and the free-space tree

    virtual uint32_t getLength() const = 0;
    virtual void setLength(uint32_t length) = 0;
    virtual KivMark getSpace(int32_t length) = 0;
    virtual KivMark getSpaceBefore(int32_t length, KivMark limit, bool exactFit) = 0;
    virtual void freeSpace(KivMark mark, int32_t length) = 0;
    /// The anchor of the free-space tree.
    virtual EKivHead& getFreeHead() const = 0;
    /// What the free list keeps besides its tree. See `CKivFreeList`.
    virtual CKivFreeSpaceState& getFreeSpace() = 0;

    // --- The database as the owner of its trees, and as the queue of its chores

    virtual CKivParent& asParent() = 0;
    virtual CKivLaborer& asLaborer() = 0;

    // --- The databases of the process

    /// Where index entries look their objects up; null for the index's own database.
    static inline constinit CKivDatabase* FTarget = nullptr;

    /// `CKivDatabaseBase::Cleanup`, for the environment, which ends with it.
    static void CleanupDatabases();

    /// For the chores that a database queues on itself. These call nothing virtual, since a
    /// database that is being destroyed drops its chores.
    static CKivDatabase* DatabaseOf(CKivLaborer* laborer);
    static CKivFreeSpaceState& FreeSpaceOf(CKivLaborer* laborer);

protected:
    ~CKivDatabaseServices() = default;
};

/// A database as the layers below it see it; null for null.
CKivDatabaseServices* KivServicesOf(CKivDatabase* database);
const CKivDatabaseServices* KivServicesOf(const CKivDatabase* database);
const CKivDatabaseServices* KivServicesOf(const CKivDatabaseBase* database);
