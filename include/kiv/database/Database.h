#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kiv/database/ClassWalk.h"
#include "kiv/database/CommitState.h"
#include "kiv/database/DatabaseFile.h"
#include "kiv/database/DatabaseLife.h"
#include "kiv/database/DatabaseRing.h"
#include "kiv/database/Events.h"
#include "kiv/database/RequestState.h"
#include "kiv/indextrees/Head.h"
#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/Environment.h"
#include "kiv/objectmodel/Laborer.h"
#include "kiv/objectmodel/Persist.h"
#include "kiv/objectmodel/Recyclable.h"
#include "kiv/storage/ContainerLocation.h"
#include "kiv/storage/ContainerStream.h"
#include "kiv/storage/FreeSpaceState.h"

class CKivFilter;
class CKivMetaClassTable;
class CKivSet;
class CKivTransaction;
struct CKivIndex;

/// What `getClassID` answers for a database: 'data'.
inline constexpr KivClassID kKivDatabaseID = 0x64617461;

/// The kinds of database. A local file is the only one.
using KivDBType = int32_t;
inline constexpr KivDBType kKivAnyDBType = 0;
inline constexpr KivDBType kKivLocalDBType = 1;

/// The flags of `commit`. `kKivCommitAll` also goes through the loaded trees: it moves what it
/// writes towards the start of the file or, if no space is free, writes every record afresh.
inline constexpr uint16_t kKivCommitChanges = 0;
inline constexpr uint16_t kKivCommitAll = 1;

/// What `open` answers for a file older than the current format that it cannot upgrade.
inline constexpr long kKivOldFormatError = -84;

/// What `open` answers when the callback closed the database on hearing that it opened.
inline constexpr long kKivClosedWhileOpening = -85;

/// An upgrade builds the new file under the first suffix, and leaves the old one under the second.
inline constexpr char kKivTempFileSuffix[] = ".tmp6";
inline constexpr char kKivOldFileSuffix[] = ".old";

/// The child offset of a database's metaclass table.
inline constexpr int32_t kKivMetaClassTableOffset = 7;

/// As a batch size: no limit.
inline constexpr uint32_t kKivAllObjects = 0xFFFFFFFF;

/// The values of `CKivDatabaseBase::FAddRemoveState`.
inline constexpr int32_t kKivAddRemoveIdle = 1;
inline constexpr int32_t kKivAddRemoveBusy = 2;
inline constexpr int32_t kKivAddRemoveDraining = 4;

/// One database file and the objects in it. Make a `CKivDatabase`:
///
///     TKivSwizzler<CKivDatabase> database = new CKivDatabase();
///     database->open(CKivString("people.kiv"), kKivReadWritePermission, true);
///     database->addObject(person);
///     database->commit();
///     database->close();
///
/// Changes stay in memory until `commit`, and more of them than the object cache holds fail with
/// "Out of memory!". Only the operations that say so commit early instead, and then with all that
/// is pending. A commit overwrites records in place and is not atomic.
///
/// Once it has a file name, a database lives until the environment ends, even without references.
///
/// Beside the application's interface, the database holds parts that keep its state: the file and
/// its header (`CKivDatabaseFile`), commits and reverts (`CKivCommitState`), requests and the add
/// destination (`CKivRequestState`), free space (`CKivFreeSpaceState`), the close action and the
/// steps of opening and closing (`CKivDatabaseLife`), and its place among the databases of the
/// process (`CKivDatabaseRing`). Their headers say what holds of each. Only the engine reaches
/// them.
class CKivDatabaseBase : public CKivParent,
                         public CKivLaborer,
                         public CKivRecyclable,
                         public CKivDatabaseServices {
public:
    ~CKivDatabaseBase() noexcept(false) override;

    // --- Naming the file

    /// Names the file. Renaming an open database is a save-as: the next commit writes the whole
    /// database to the new file, replacing any that is there, and goes on with that one. The old
    /// file stays as it was last committed. A name that was cut because it was too long fails
    /// with "OS Error!".
    void setFileSpec(const CKivString& name);
    void setLocation(CKivContainerLocation* location);

    /// Takes ownership of `stream`, which may be null, and deletes the present one.
    void setStream(CKivContainerStream* stream);

    /// The stream on the file; null until the database is named.
    CKivContainerStream* getStream() const final { return fFile.getStream(); }

    void getLocation(TKivSwizzler<CKivContainerLocation>& location) const override;
    virtual void getName(CKivString& name) const;
    virtual void getName(CKivUnicode& name) const;
    virtual void getPathName(CKivString& path) const;
    virtual void getPathName(CKivUnicode& path) const;

    // --- Opening and closing

    /// Makes an empty file, also in place of an existing one, and draws a database ID. Answers 0.
    virtual long create();

    /// Opens the file and answers 0. Opens nest, and each needs its `close`. A file without a
    /// header becomes a new database if `create` is set; any other file that is no database fails
    /// with "OS Error!". Opening for writing converts or upgrades the file and empties temporary
    /// classes. An old file that is read-only or cannot be upgraded answers `kKivOldFormatError`.
    /// After any failure the database is closed. A callback that closes the database on the open
    /// event has its way, and then the answer is `kKivClosedWhileOpening`.
    virtual long open(int32_t permission, bool create = true);

    /// Names the file, creates it if it is missing, and opens it. A name that was cut because it
    /// was too long fails with "OS Error!".
    virtual long open(const CKivString& name, int32_t permission, bool create = true);

    /// Undoes one `open` and answers 0. The last close discards what is not committed, unless the
    /// close action says otherwise, and does what `reset` does. With `keepTrees`, objects that are
    /// still held keep the blobs and referents that they have loaded. If the commit fails, the
    /// database stays open.
    virtual long close(bool keepTrees = false);

    /// Forgets all that was loaded or changed. Objects that are still held are detached, and
    /// cursors end. The close action, the callback, the metaclass table and the database-wide add
    /// destination go back to their defaults. Does nothing while opened more than once.
    void reset();

    virtual bool existsOnDisk() const;

    /// Deletes the file.
    virtual void remove();

    bool isOpen() const final { return fFile.isOpen(); }
    bool isOpenForOutput() const;

    /// A read-only database accepts changes in memory, but does not commit them.
    bool isReadOnly() const;

    /// Whether the file is a database of this user format and engine format version; 0 stands for
    /// any. A closed file is opened read-only for the test, which a file of an old format fails.
    bool isKivDB(uint32_t userFormat = 0, uint32_t version = 0);

    /// Sets this database's close action or, with `other`, the one recorded in the location that
    /// stands for it there. Giving up the self-reference may destroy the database.
    void setCloseAction(KivCloseAction action, CKivDatabase* other = nullptr);
    KivCloseAction getCloseAction(const CKivDatabase* other = nullptr) const;

    /// Sends the events of Events.h to `callback` in place of the environment's.
    void setNotifyFunc(KivNotifyFunc callback, uintptr_t cookie = 0);
    bool notify(uint32_t event, void* data = nullptr) const;

    // --- Adding and removing objects. A request that arrives while this database is serving
    // another one, as when adding an object adds its parts, is queued and runs afterwards.

    /// Stores and indexes a new object, giving it an ID if it has none. The object is stored in
    /// `target` or else in the add destination, if there is one, and then only linked here. Does
    /// nothing for an object that is stored already. Fails with "OS Error!", leaving the object
    /// without an ID, when its class has no metaclass, or while the database is closed, unless
    /// `create` has begun a new file since: the next open then keeps what was added.
    void addObject(CKivPersist* object, bool addUse = false,
                   CKivDatabase* target = nullptr) override;

    /// Removes a stored object, and with the link to an object of another database that object too.
    void removeObject(CKivPersist* object, bool removeUse = false) override;

    /// To be called before and after changing an indexed field other than through `setValue`.
    void unindexObject(CKivPersist* object, KivTag tag) override;
    void indexObject(CKivPersist* object, KivTag tag) override;

    /// Enters an object of another database into this one's indices, and takes it out again. The
    /// objects that a class links have to be of one database; others fail with "OS Error!".
    virtual void addXDBLink(CKivPersist* object, bool addUse = false);
    virtual void removeXDBLink(CKivPersist* object, bool removeUse = false);

    /// Count a use more or less. The first use adds the object, and the loss of the last removes
    /// it.
    void addUse(CKivPersist* object);
    void removeUse(CKivPersist* object);

    /// Empties the temporary classes and, with `all`, removes the temporary objects of the others.
    virtual void removeTempObjects(bool all);

    /// Sends the new objects of a class, or for class 0 of all classes, to `destination`. Null or
    /// this database keeps them here. Only a class's destination is stored in the file.
    virtual void setAddDestination(const CKivDatabase* destination, KivClassID classID = 0,
                                   bool includeSubclasses = false);

    /// The class's destination, else the database-wide one, opened; null for none.
    virtual CKivDatabase* getAddDestination(KivClassID classID = 0) const;

    /// Reserves `count` object IDs and answers the first.
    KivObjectID getUniqueID(int32_t count = 1) override;

    // --- Committing and reverting

    /// Writes the changes, those of `transaction` first, and syncs the file. Answers false, having
    /// done nothing, when the database is closed, read-only or committing. A busy object is left
    /// for the next commit, and so is all that a failure keeps from being written. `deep` is only
    /// handed on to the transactions.
    virtual bool commit(uint16_t flags = kKivCommitChanges, bool deep = true,
                        CKivTransaction* transaction = nullptr);

    /// Goes back to the last commit, dropping the changes of `transaction` too. Index definitions
    /// stay as they are. Objects that are still held get their stored values back but are detached,
    /// so that changing them stores nothing: find them again. Cursors end.
    virtual void revert(bool deep = true, CKivTransaction* transaction = nullptr);

    /// Whether a commit would write anything.
    virtual bool isDirty() const;

    /// Writes cached blocks to the file and, with `toDevice`, syncs it. This commits nothing.
    void flush(bool toDevice) override;

    /// The transaction that records changes, made if there is none. It ends with the next commit.
    CKivTransaction* getTransaction(CKivPersist* object = nullptr);

    // --- Finding and iterating

    /// Fills `result` with one object that matches, or empties it: the first that the search
    /// meets, class by class and in the tree of the index that serves the key best. That need not
    /// be the least by the key's order; a cursor with the same key starts at the least.
    void findObject(CKivSwizzler& result, CKivSelect* selection,
                    int32_t callerValue = kKivNoCallerValue) const override;
    void findObject(CKivSwizzler& result, KivClassID classID, bool includeSubclasses, CKivKey* key,
                    int32_t callerValue = kKivNoCallerValue) const override;

    /// A cursor on the first object that matches. If no index has the order asked for, all matches
    /// are sorted first. The sorted list has to fit into the object cache, unless `addQuery` lets
    /// it be stored in the file until the database is closed; that may commit early.
    void getIterator(TKivSwizzler<CKivIterator>& cursor, const CKivSelect* selection,
                     bool ascending = true, int32_t callerValue = kKivNoCallerValue,
                     bool addQuery = false) final;
    void getIterator(TKivSwizzler<CKivIterator>& cursor, KivClassID classID,
                     bool includeSubclasses = true, CKivKey* key = nullptr,
                     const CKivOrder* order = nullptr, bool ascending = true,
                     int32_t callerValue = kKivNoCallerValue, bool addQuery = false);

    /// A cursor over an index, whether or not one has the order asked for.
    virtual void createIterator(TKivSwizzler<CKivIterator>& cursor, KivClassID classID,
                                bool includeSubclasses = true, CKivKey* key = nullptr,
                                const CKivOrder* order = nullptr, bool ascending = true,
                                int32_t callerValue = kKivNoCallerValue);

    /// Walks of class records, of the index entries that match, and of all entries of one index;
    /// `CKivClass` has the details. Each answers its callback's first answer other than 0.
    uint32_t doUntilClass(KivClassID classID, bool includeSubclasses, KivClassVisitor visitor,
                          void* data) const;
    uint32_t doUntilKey(CKivSelect* selection, KivEntryVisitor callback, void* data,
                        int32_t callerValue = kKivNoCallerValue) const;
    uint32_t doUntilObject(CKivSwizzler& result, CKivPersist* start, KivClassID classID,
                           int16_t indexNumber, bool includeSubclasses, KivEntryVisitor callback,
                           void* data) const final;

    /// Visits every object and node, or without `load` those in memory.
    virtual uint32_t doUntil(CKivSwizzler& result, KivObjectVisitor visitor, void* data, bool load,
                             int32_t callerValue = kKivNoCallerValue);

    // --- Classes

    /// Gives a class and its superclasses their records. Answers false if it had one already.
    virtual bool addClass(CKivMetaClass* meta);

    /// The number of class records.
    virtual int32_t getClassCount() const { return fFile.getClassCount(); }

    /// Class 0 stands for the root of all classes.
    virtual int32_t getObjectCount(KivClassID classID = 0, bool includeSubclasses = true) const;

    /// A temporary class is emptied whenever the file is opened for writing. It cannot be unmarked.
    virtual void markClassTemporary(KivClassID classID, bool temporary = true);

    /// The number of the class's first stored index whose order begins with `tag`, or -1.
    int16_t getTagIndex(KivClassID classID, KivTag tag) const;

    /// Whether the order of any of the class's stored indices holds `tag`.
    bool isTagKey(KivClassID classID, KivTag tag) const final;

    static KivBaseType GetTagType(const CKivDatabase* database, KivClassID classID, KivTag tag);

    // --- Index definitions. These change this database's metaclasses alone, and then rebuild the
    // indices, which may commit early. `inherit` extends the change to the subclasses. An index
    // class ID of 0 is derived from the type of the first field.

    /// Takes ownership of `index`. Fails with "OS Error!", leaving it to the caller, for an unknown
    /// class, an empty order or a ninth index.
    void addIndex(KivClassID classID, CKivIndex* index, bool inherit = true);

    /// `ownerID` is the class that declares the index; 0 stands for `classID`.
    void addIndex(KivClassID classID, KivTag tag, KivClassID ownerID = 0, bool inherit = true,
                  KivClassID indexClassID = 0);

    void removeIndex(KivClassID classID, KivTag tag, bool inherit = true);
    void removeIndex(KivClassID classID, const CKivOrder* order, bool inherit = true);
    void removeIndex(KivClassID classID, CKivIndex* pattern, bool inherit = true);
    void removeIndexByID(KivClassID classID, KivTag tag, bool inherit, KivClassID indexClassID);

    /// The descriptor with just this order, with this first tag, or at this position; or null.
    CKivIndex* getIndex(KivClassID classID, const CKivOrder* order) const;
    CKivIndex* getIndex(KivClassID classID, KivTag tag) const;
    CKivIndex* getIndexByOffset(KivClassID classID, int16_t offset) const;

    /// Gives the stored class the indices that its metaclass declares.
    virtual void updateIndices(KivClassID classID, bool includeSubclasses);

    /// The reverse: declares the indices that only the file has.
    void updateMetaClassTable() const;

    /// Takes a fresh copy of the global metaclass table, and updates all indices to it.
    void resetMetaClassInformation();

    // --- This database's metaclass table: a copy of the global one, taken at construction and at
    // each close. The lookups answer null for an unknown class.

    CKivMetaClassTable* getMetaClassTable() const;
    CKivMetaClass* findByID(KivClassID classID) const;
    CKivMetaClass* getMetaClass(KivClassID classID) const final { return findByID(classID); }
    CKivMetaClass* findByName(const char* name) const;
    bool isValidID(KivClassID classID) const { return findByID(classID) != nullptr; }
    void getMetaIterator(TKivSwizzler<CKivIterator>& cursor, const CKivKey* key,
                         bool ascending = true) const final;
    void registerMeta(const CKivMetaClass* meta) const final;
    void unregisterMeta(const CKivMetaClass* meta) const;
    void sortMetaClasses() const;

    // --- Import, export and clone. A filter that is not open is opened, and closed at the end.
    // A `long` thrown for one object ends an export, unless the filter is set to go on.

    /// Writes the objects of `cursor` from its current one on, or for null all objects.
    void exportObjects(CKivFilter* filter, CKivIterator* cursor = nullptr);

    /// Writes `object` after all that it reaches through its sets and one-to-many relations. Each
    /// object is written once, which may commit early, or with `repeat` once for every path to it.
    void exportSubtree(CKivFilter* filter, CKivPersist* object, uint32_t value = 0,
                       bool repeat = false);

    /// The same into an open filter, leaving out the objects in `visited` and adding those written.
    /// A null set repeats objects.
    static void DoExportSubtree(CKivFilter* filter, CKivPersist* object, uint32_t value,
                                CKivSet* visited);

    /// Adds every object that the filter reads, and may commit early. `value` is for the filter.
    /// An object keeps the ID that the filter gives it, since references and set entries name
    /// objects by ID; one whose ID is taken here fails with "OS Error!", and so does one that comes
    /// without an ID but refers to others. Objects that are related are best copied with `clone`.
    void importObjects(CKivFilter* filter, int32_t value = 0);

    /// Copies up to `count` objects into `target` under their own IDs. Begin with an empty `cursor`
    /// and call again until it comes back empty; then `target` has been committed. It may also be
    /// committed early.
    void clone(CKivDatabase* target, TKivSwizzler<CKivIterator>& cursor,
               uint32_t count = kKivAllObjects);

    // --- Formats and the header

    CKivFormat* getInputFormat() const { return fFile.getInputFormat(); }
    CKivFormat* getOutputFormat() const final { return fFile.shareOutputFormat(self()).get(); }

    /// The most indices that a class may have: no more than a class record of the output format
    /// has room for. Whatever would give a class more fails with "OS Error!" and changes nothing.
    int16_t getIndicesPerClass() const;

    /// The engine format version of the file.
    uint32_t getFormatVersion() const final { return fFile.getFormatVersion(); }

    /// Marks the header changed. The user format that is stored is always the format manager's.
    void setUserFormat(uint32_t userFormat);

    /// Rewrites and commits the file where its format differs from the output format. Files are
    /// written in the current version only: an output format of an older one fails with
    /// "OS Error!" before anything changes, here and wherever a file is opened for writing.
    virtual void convert();

    /// Takes the header's values from the file, and lets go of both trees. The counter of object
    /// IDs is raised above the IDs stored. A file too short for a header gives those of a new
    /// database if `create` is set. Otherwise, and for a damaged header, it fails with "OS Error!".
    void readHeader(bool create);
    void updateHeader(CKivContainerStream* stream, KivMark mark);

    // --- File space

    /// The length that the file will have after the next commit, and the one it has now.
    uint32_t getLength() const final { return fFile.getLength(); }
    uint32_t getCurrentLength() const { return fFile.getCurrentLength(); }
    void setLength(uint32_t length) override;

    /// The position of the transfer that is under way.
    KivMark getMark() const;

    /// See `CKivFreeList`.
    KivMark getSpace(int32_t length) final;
    KivMark getSpaceBefore(int32_t length, KivMark limit, bool exactFit) final;
    void freeSpace(KivMark mark, int32_t length) final;

    /// While on, new space is taken from the end of the file without a search. Calls nest.
    void setFastAllocation(bool on) { fFreeSpace.setFastAllocation(on); }

    // --- The databases of the process, the newest first and then the others from the oldest on.
    // The lookups answer null when nothing matches.

    static CKivDatabase* FindDBByID(int32_t id);

    /// `position` counts from 1.
    static CKivDatabase* FindDBByPosition(int32_t position);

    /// Compares the last part of the path, with regard to case.
    static CKivDatabase* FindDBByName(const char* name, bool serversOnly = false);
    static CKivDatabase* FindDBByName(const char16_t* name, bool serversOnly = false);
    static CKivDatabase* FindByLocation(const CKivContainerLocation* location);

    /// A walk, which ends with an empty reference.
    static void GetFirstDB(TKivSwizzler<CKivDatabase>& database);
    void getNextDB(TKivSwizzler<CKivDatabase>& database) const;

    /// Makes a database of a kind. `kKivAnyDBType` leaves the reference as it is, and an unknown
    /// kind empties it.
    static void GetDBByType(TKivSwizzler<CKivDatabase>& database, KivDBType kind, uint32_t creator,
                            uint32_t type);

    /// Closes every database however often it is open, and takes it off the list. Those that the
    /// application does not hold are destroyed.
    static void Cleanup();

    // --- Fixed answers. A local file has no creator or type, no journal and no locks.

    virtual KivDBType getDBType() const { return kKivLocalDBType; }
    virtual bool isRemote() const { return false; }
    virtual bool isServer() const { return false; }
    uint32_t getCreator() const override { return 0; }
    uint32_t getType() const override { return 0; }
    void setCreator(uint32_t /*creator*/) override {}
    void setType(uint32_t /*type*/) override {}
    virtual void setJournalling(bool /*on*/) {}
    virtual long endTransaction(CKivTransaction* /*transaction*/, bool /*commit*/) { return 0; }
    bool mightBlock(int32_t /*gateMode*/) const { return false; }

    /// Every request is granted. Those with a mode other than 0 reach the two `really` forms.
    virtual bool lockClass(KivClassID classID, int32_t mode, bool includeSubclasses,
                           CKivPersist* requester);
    virtual bool unlockClass(KivClassID classID, int32_t mode, bool includeSubclasses,
                             CKivPersist* requester);
    virtual bool lockObject(CKivPersist* object, int32_t mode, CKivPersist* requester);
    virtual bool unlockObject(CKivPersist* object, int32_t mode, CKivPersist* requester);
    virtual bool reallyLockClass(KivClassID classID, int32_t mode, bool includeSubclasses,
                                 CKivPersist* requester, bool lock);
    virtual bool reallyLockObject(CKivPersist* object, int32_t mode, CKivPersist* requester,
                                  bool lock);
    virtual void unlockAllObjects(CKivPersist* /*requester*/) {}

    // --- As a parent and a recyclable

    KivClassID getClassID() const override { return kKivDatabaseID; }
    bool purge(CKivSwizzler& /*holder*/, int32_t* /*budget*/) const override { return false; }
    CKivDatabase* getDatabase() const override { return self(); }
    CKivSemaphore* getMultiSemaphore() const override { return nullptr; }
    bool isPermanent() const override { return true; }
    int32_t getChildOffset(const CKivPersistBase* child) const override;
    /// The header takes the new mark of a tree's root.
    void childMoved(const CKivPersistBase* child) override;

    /// Says whether the header has to be written.
    void setDirty(KivDirtyKind kind = kKivChanged, CKivDatabase* /*database*/ = nullptr) override {
        fFile.setHeaderDirty(kind != kKivClean);
    }

    bool recycle(int32_t& amount) const override;
    /// A database frees by purging, and also by giving up its free-space index.
    bool freesOnlyByPurging() const override {
        return fFreeSpace.getIndex() == nullptr || !fFreeSpace.getIndex()->isUsable();
    }
    void getRefCntObj(TKivSwizzler<CKivRefCnt>& owner) const override;

private:
    friend class CKivDatabase;       // The only class that derives from this one.
    friend class CKivDatabaseParts;  // The engine's way to the parts.

    /// The newest database; the others follow it in a ring. See `CKivDatabaseRing`.
    static inline constinit CKivDatabase* FDatabaseList = nullptr;

    /// Whether some database is serving a request, or running those that were queued.
    static inline constinit int32_t FAddRemoveState = kKivAddRemoveIdle;

    // What only the layers below call, through `CKivDatabaseServices`, which says what each does.
    void objectChanged(CKivPersist* object, KivDirtyKind kind) final;
    bool isCommitting() const final { return fCommit.isCommitting(); }
    bool isRequestRunning() const final {
        return fRequests.isServing() && FAddRemoveState == kKivAddRemoveBusy;
    }
    EKivHead& getFreeHead() const final { return fFile.getFreeRoot(); }
    CKivFreeSpaceState& getFreeSpace() final { return fFreeSpace; }
    CKivParent& asParent() final { return *this; }
    CKivLaborer& asLaborer() final { return *this; }

    /// Gives every field the value that it has in a closed database.
    void IKivDatabaseBase();

    CKivDatabaseBase();
    CKivDatabase* self() const;

    CKivDatabaseFile fFile;

    // Settings
    TKivSwizzler<CKivMetaClassTable> fMetaClassTable;
    KivNotifyFunc fNotifyFunc = nullptr;
    uintptr_t fNotifyCookie = 0;

    // Work in hand
    CKivRequestState fRequests;
    CKivFreeSpaceState fFreeSpace;
    CKivCommitState fCommit;

    CKivDatabaseRing fRing;
    CKivDatabaseLife fLife;
};

/// The class of databases. Destroying one that is open closes it.
class CKivDatabase : public CKivDatabaseBase {
public:
    CKivDatabase() { CKivDatabaseLife::StartUp(*this); }
    ~CKivDatabase() noexcept(false) override { CKivDatabaseLife::ShutDown(*this); }
};

inline CKivDatabase* CKivDatabaseBase::self() const {
    return static_cast<CKivDatabase*>(const_cast<CKivDatabaseBase*>(this));
}

/// Marks an operation that may change more than the object cache holds. While it lasts, the
/// database commits rather than run out of memory. Such a commit falls in the middle of a change,
/// so when the outermost focus ends, however that happens, the database commits once more.
class CKivBulkFocus {
public:
    /// Holds `database`, which may be null.
    explicit CKivBulkFocus(CKivDatabaseBase* database, KivBulkState state = kKivBulkCopy);
    CKivBulkFocus(const CKivBulkFocus&) = delete;
    CKivBulkFocus& operator=(const CKivBulkFocus&) = delete;
    ~CKivBulkFocus() noexcept(false);

private:
    CKivHold fHold;
    CKivDatabaseBase* fDatabase;
    KivBulkState fPrevious;
};
