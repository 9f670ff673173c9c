#pragma once

#include <cstdint>

#include "kiv/database/ClassEntry.h"
#include "kiv/database/ClassWalk.h"
#include "kiv/indextrees/Node.h"
#include "kiv/objectmodel/PersistClass.h"

class CKivIndexIterator;
class CKivTraversingInfo;

inline constexpr KivClassID kKivClassNodeID = static_cast<KivClassID>(0x81000093);
inline constexpr int32_t kKivMaxClassesPerNode = 16;

/// The child offset under which a database anchors its class tree.
inline constexpr int32_t kKivClassRootOffset = 3;

/// A leaf of a database's class catalogue: up to 16 class records in ascending signed class ID.
///
/// The static operations are the catalogue itself, through which every stored object is indexed,
/// found and counted. Applications reach them through `CKivDatabase`, which keeps requests from
/// entering the catalogue while it is being changed.
class CKivClass : public TKivPersistClass<CKivClass, CKivNode, kKivClassNodeID> {
public:
    CKivClass();

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    /// Makes an empty node and adds it to `database`.
    static void GetOne(TKivSwizzler<CKivClass>& node, CKivDatabase* database);

    // Class records.

    /// Finds the record of a class; `node` comes back empty when there is none. `create` makes the
    /// class tree if that is missing, but no record. `searchGate` records the node found.
    static void GetEntry(TKivSwizzler<CKivClass>& node, CKivDatabase* database, KivClassID classID,
                         int32_t& position, bool create = false,
                         CKivPersistGate* rootGate = nullptr,
                         CKivPersistGate* searchGate = nullptr);

    EKivClassEntry& getRecord(int32_t position) { return fEntries[position]; }
    const EKivClassEntry& getRecord(int32_t position) const { return fEntries[position]; }

    /// Gives a class and its superclasses their records. Answers false if it had one already.
    static bool AddClass(CKivDatabase* database, CKivMetaClass* meta);

    /// Splits the nodes that hold more records than the output format has room for, as they do
    /// when a file is converted to a format with fewer records a node.
    static void FitToCapacity(CKivDatabase* database);

    /// Can only turn a class temporary, and only one that has a record.
    static void MarkClassTemporary(CKivDatabase* database, KivClassID classID, bool temporary);

    void addSubclass(int32_t position, KivClassID subclassID);
    void removeSubclass(int32_t position, KivClassID subclassID);

    /// The root of a record's subclass list; empty when it has none.
    TKivSwizzler<CKivCollection> getSubclassRoot(int32_t position);

    /// The class whose subclass list has the root `list`; 0 when it is none of this node's.
    KivClassID getIDOfSubclass(const CKivCollection* list);

    // Adding and removing objects. Adding does nothing for a class that the database does not know.

    /// Enters `object` into every index of its class. A new object is stored in `target` or else
    /// in the add destination, if there is one; an object of another database is linked. The links
    /// of a class all come from one database: one from another fails with "OS Error!", before a
    /// new object is stored anywhere.
    static void AddObject(CKivDatabase* database, CKivPersist* object, CKivDatabase* target);

    static void RemoveObject(CKivDatabase* database, CKivPersist* object);

    /// Whether the class or one of its subclasses may hold links to objects of other databases,
    /// which can have the IDs of its own objects. Class 0 stands for the root of all classes.
    static bool MayHoldLinks(CKivDatabase* database, KivClassID classID);

    /// Take `object` out of the indices that depend on its field `tag`, and put it back. In
    /// between, the class counts one object less. `IndexObject` adds an object that is not stored.
    static void UnindexObject(CKivDatabase* database, CKivPersist* object, KivTag tag);
    static void IndexObject(CKivDatabase* database, CKivPersist* object, KivTag tag);

    /// The same for a field that changes while another request is running; the null tag stands for
    /// every field. They leave index 0 and the count alone, and can be repeated. Leaving is safe at
    /// once, while the old value is still there, because only work on index 0 calls out to
    /// objects. Entering has to wait, and does nothing if the object was removed meanwhile.
    static void LeaveSecondaryIndices(CKivDatabase* database, CKivPersist* object, KivTag tag);
    static void EnterSecondaryIndices(CKivDatabase* database, CKivPersist* object, KivTag tag);

    // Add destinations.

    /// Sends the new objects of a class, and if asked of the classes now below it, to
    /// `destination`. Null or `database` itself keeps them here.
    static void SetAddDestination(CKivDatabase* database, const CKivDatabase* destination,
                                  KivClassID classID, bool includeSubclasses);

    /// The class visitor that sets a record's add location to `location`.
    static uint32_t SetAddDestinationFunc(CKivClass* node, int32_t position, KivClassID parentID,
                                          void* location);

    /// The add destination of a record, opened; null when it has none.
    CKivDatabase* getAddDestination(int32_t position);

    // Walks. Each answers the first answer other than 0 that it gets, else 0. A class that is its
    // own subclass, which only a damaged file has, fails with "OS Error!".

    /// Depth first, a class before its subclasses.
    static uint32_t DoUntilClass(CKivDoFindVerb& request);

    /// Visits the record of one class.
    static uint32_t DoOnce(CKivDatabase* database, KivClassID classID, KivClassVisitor visitor,
                           void* data);

    /// Goes on from the class on top of `path`, or from its subclass `resumeAfter`, through the
    /// classes below the first class of `path`. Forward, a class comes before its subclasses;
    /// backward is the exact reverse. The class being visited is always on top of `path`.
    static uint32_t TraverseSubtree(CKivDatabase* database, CKivTraversingInfo& path, bool forward,
                                    KivClassID resumeAfter, KivClassVisitor visitor, void* data);

    /// Hands `callback` the entries of the tree that a class anchors as index `indexNumber`, and
    /// if asked those of its subclasses, unless `result` was filled. `start`, if given, names the
    /// class and the first entry.
    static uint32_t DoUntilObject(CKivSwizzler& result, CKivPersist* start, CKivDatabase* database,
                                  KivClassID classID, int16_t indexNumber, bool includeSubclasses,
                                  KivEntryVisitor callback, void* data);

    // Finding and counting.

    /// Fills `result` with the first object that the request names, or empties it.
    static uint32_t FindObject(CKivSwizzler& result, CKivDoFindVerb& request);

    /// Hands the request's callback every matching entry, class by class, until it leaves an object
    /// in the reference. An answer other than 0 without an object ends the current class only.
    static uint32_t DoUntilKey(CKivDoFindVerb& request);

    /// The class visitor of both; `request` is the caller's `CKivDoFindVerb`.
    static uint32_t FindObjectFunc(CKivClass* node, int32_t position, KivClassID parentID,
                                   void* request);

    /// The largest object ID in the object-ID indices of the classes; 0 when there is none.
    static KivObjectID GetLargestID(CKivDatabase* database);

    /// -1 for a class without a record.
    static int32_t GetObjectCount(CKivDatabase* database, KivClassID classID,
                                  bool includeSubclasses);

    // Placing index cursors.

    /// Puts `cursor` on the first tree with entries, in its direction, among its current class and
    /// the classes below that it includes. Answers whether there is one.
    static uint32_t ResetIterator(CKivIndexIterator* cursor);

    /// The same among the classes below the record at `position`.
    uint32_t getIterFirstSubclass(CKivIndexIterator* cursor, int32_t position);

    /// The class visitor that moves a cursor on; `crossing` is its `CKivCrossing`. Answers the
    /// class ID when the class has entries to offer that no superclass's tree covers.
    static uint32_t FindIndexFunc(CKivClass* node, int32_t position, KivClassID parentID,
                                  void* crossing);
    static inline constinit KivClassVisitor FindIndexFuncPtr = nullptr;

    // Choosing an index.

    /// Chooses the index for `order` or, if that is empty, for `key`, and answers its owner; 0 when
    /// none serves. `order` comes back as the order that a walk will have, empty when none serves.
    /// `scan` comes back true when the key has to be tested against every entry.
    static KivClassID GetOptimizerInfo(CKivDatabase* database, KivClassID classID, CKivKey* key,
                                       CKivOrder* order, int16_t& indexNumber, bool& scan);

    /// The first index with this order and node class, whose variant bits may be left out; or -1.
    int16_t getIndexNum(int32_t position, KivClassID nodeClassID, const CKivOrder* order) const;

    /// The same among the indices that `ownerID` declares. A record may hold a second index of one
    /// order, left behind when its declaring class gave it up.
    int16_t getIndexNum(int32_t position, KivClassID nodeClassID, const CKivOrder* order,
                        KivClassID ownerID) const;

    /// How many classes share the tree of an index; 0 when the record only inherits it.
    int16_t getIndexUseCnt(int32_t position, int16_t indexNumber);

    /// The same for the index that `verb` names by object class, node class and order; or -1.
    static int16_t GetIndexUseCnt(const CKivDoDBVerb& verb);

    /// The node class of an index; 0 when there is no such record or index.
    static KivClassID GetIndexID(CKivDatabase* database, KivClassID classID, int16_t indexNumber);

    /// The deepest class at or below `startID` that has under it all of `startID`'s classes that
    /// share an index. 0 when the index has no other sharers, so that its entries need no
    /// filtering. `useCount` may be `kKivNotCounted`.
    static KivClassID GetDenominatorID(CKivDatabase* database, KivClassID startID,
                                       KivClassID ownerID, KivClassID nodeClassID,
                                       const CKivOrder* order, int16_t useCount);

    // Keeping records and metaclasses in step.

    /// Gives a class, and if asked those below it, the indices that their metaclasses declare, and
    /// fills the trees whose sharers changed. Answers whether anything changed. An index that
    /// cannot be filled is left out of use until the next call.
    static bool UpdateIndices(CKivDatabase* database, KivClassID classID, bool includeSubclasses);

    void recalcIndexUseCounts(int32_t position);

    /// Class visitors for the record operations of the same names.
    static uint32_t UpdateConsistencyTableFunc(CKivClass* node, int32_t position,
                                               KivClassID parentID, void* data);
    static uint32_t UpdateMetaClassTableFunc(CKivClass* node, int32_t position, KivClassID parentID,
                                             void* data);

    // The node protocol.

    bool purge(CKivSwizzler& holder, int32_t* budget) const override;
    int32_t getChildOffset(const CKivPersistBase* child) const override;
    bool commit(CKivContainerStream* stream, bool force, bool compact, bool deep) override;
    void readObject(CKivStream* stream, KivTag tag) override;

    /// Fails with "OS Error!" if the format leaves too little room for this node's records.
    void writeObject(CKivStream* stream, KivTag tag) override;

    bool forgetChildren(int32_t position) const override;
    bool revert(CKivDatabase* database) override;
    uint32_t doUntil(CKivSwizzler& result, KivObjectVisitor visitor, void* data, bool load,
                     int32_t callerValue) override;
    KivMark convert(CKivFormat* from, CKivFormat* to) override;
    bool getEntryValue(int32_t position, KivTag tag, KivBaseType type, void* out) const override;
    EKivEntry* getEntry(int32_t position) override { return &fEntries[position]; }
    /// No more than the output format has room for, so that the tree splits before a node
    /// outgrows its record.
    int32_t getMaxCount() const override;
    void removeTemps(bool all) override;
    void updateEntry(int32_t position, const EKivEntry* source) override;

private:
    /// Mutable because letting go of what is loaded does not count as a change.
    mutable EKivClassEntry fEntries[kKivMaxClassesPerNode];
};

/// Holds `CKivClass::SetAddDestinationFunc` from start-up on.
inline constinit KivClassVisitor SubclassSetAddDestinationPtr = nullptr;
