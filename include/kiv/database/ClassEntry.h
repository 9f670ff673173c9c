#pragma once

#include <cstdint>
#include <span>

#include "kiv/database/ClassWalk.h"
#include "kiv/indextrees/Head.h"
#include "kiv/metadata/Order.h"
#include "kiv/objectmodel/MetaClass.h"
#include "kiv/storage/ContainerLocation.h"
#include "kiv/storage/TypedIDSwizzler.h"

class CKivClass;
class CKivIndexOwnerList;

/// The use count of an index whose sharers have not been counted yet.
inline constexpr int16_t kKivNotCounted = -1;

/// One index of a class, as a database holds it.
///
/// The class that declares an index is its owner, and only the owner's record anchors a tree.
/// Each class that inherits the index has a record with the same node class, order and owner, and
/// enters its objects into the owner's tree. A record with owner 0 takes no objects.
class EKivClassIndex : public EKivHeadHeavy {
public:
    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

    /// The class-tree node that holds this record, and so the parent of the tree's root.
    CKivClass* getContainer() const { return fContainer; }
    void setContainer(CKivClass* container) { fContainer = container; }

    KivClassID getOwnerID() const { return fOwnerID; }
    void setOwnerID(KivClassID ownerID) { fOwnerID = ownerID; }

    const CKivOrder& getOrder() const { return fOrder; }

    /// How many classes share the tree. Read it through `CKivClass::getIndexUseCnt`, which counts
    /// when it is `kKivNotCounted`.
    int16_t getUseCount() const { return fUseCount; }
    void setUseCount(int16_t useCount) { fUseCount = useCount; }

    /// While it is set, the tree is neither searched nor kept up to date. It is never stored.
    bool needsRebuild() const { return fRebuild != 0; }
    void setRebuild(bool rebuild) { fRebuild = rebuild ? 1 : 0; }

    /// Makes this the record of `descriptor`. It must not anchor a tree.
    void describe(const CKivIndex& descriptor);

    /// Whether node class, owner and order are those of `descriptor`.
    bool matches(const CKivIndex& descriptor) const;

    /// Whether both records stand for the same tree.
    bool sharesTreeWith(const EKivClassIndex& other) const;

    /// Whether the entries of an object depend on its field `tag`.
    bool dependsOn(KivTag tag) const;

    /// Copies `source`, whose loaded tree moves here. The container stays.
    void fill(EKivClassIndex& source);

    /// Forgets the tree without freeing it, and everything else but the container.
    void clear();

    /// Frees the tree. `position` is the class record's place in the container.
    void dropTree(int32_t position);

    /// Takes the index out of use and frees its tree.
    void retire(int32_t position);

    /// The form without member descriptors; see `EKivClassEntry::readObject`.
    void readObject(CKivContainerStream* stream);
    void writeObject(CKivContainerStream* stream);
    void readOldObject(CKivContainerStream* stream, KivClassID recordID);
    void writeOldObject(CKivContainerStream* stream);

private:
    CKivClass* fContainer = nullptr;
    KivClassID fOwnerID = 0;
    CKivOrder fOrder;
    int16_t fUseCount = kKivNotCounted;
    int16_t fRebuild = 0;
};

/// The head of a class's list of direct subclasses, a tree of `CKivSubclass` nodes.
class EKivClassSubclass : public EKivHead {
public:
    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

    /// Where the count lies, for the layouts that store it apart from the head.
    static int32_t CountOffset() { return KivOffsetOf(&EKivClassSubclass::fCount); }

    int16_t getCount() const { return fCount; }
    void setCount(int32_t count) { fCount = static_cast<int16_t>(count); }

    /// The form without member descriptors; see `EKivClassEntry::readObject`.
    void readObject(CKivContainerStream* stream);
    void writeObject(CKivContainerStream* stream);

private:
    int16_t fCount = 0;
};

/// What a database knows of one class: how many objects it has, where they live, its indices and
/// its subclasses. Records live in `CKivClass` nodes and move when a class is added, so a
/// reference to one is good only until then. Whoever changes a record reports its node changed.
class EKivClassEntry : public EKivEntry {
public:
    using LocationRef = TKivIDSwizzler<CKivContainerLocation>;

    EKivClassEntry() = default;
    EKivClassEntry(const EKivClassEntry&) = delete;
    EKivClassEntry& operator=(const EKivClassEntry&) = delete;

    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

    KivClassID getID() const { return fID; }

    /// A temporary class loses its objects when the database is closed or opened for writing.
    bool isTemporary() const { return fTemporary; }
    void setTemporary(bool temporary) { fTemporary = temporary; }

    /// The objects of exactly this class.
    uint32_t getObjectCount() const { return fObjectCount; }
    void changeObjectCount(int32_t difference) {
        fObjectCount += static_cast<uint32_t>(difference);
    }

    /// The database that stores the objects which are only linked here; empty for none.
    LocationRef& getTargetLocation() { return fTargetLocation; }

    /// That database, opened; null for none. Fails with "OS Error!" if it is not the one expected.
    CKivDatabase* openTargetDatabase() const;

    /// Where new objects of the class are sent; empty for none.
    LocationRef& getAddLocation() { return fAddLocation; }

    EKivClassSubclass& getSubclasses() { return fSubclasses; }
    const EKivClassSubclass& getSubclasses() const { return fSubclasses; }

    /// Index 0 is the object-ID index, which holds the objects and is never shared.
    int16_t getIndexCount() const { return fIndexCount; }
    EKivClassIndex& getIndex(int32_t number) { return fIndices[number]; }
    const EKivClassIndex& getIndex(int32_t number) const { return fIndices[number]; }

    /// The index records in use.
    std::span<EKivClassIndex> getIndices() { return {fIndices, fIndices + fIndexCount}; }
    std::span<const EKivClassIndex> getIndices() const {
        return {fIndices, fIndices + fIndexCount};
    }

    /// Whether `node` is the loaded root of one of this record's trees.
    bool holdsRoot(const CKivPersistBase* node) const;

    /// The number of the secondary index that stands for the same tree as `index`, or -1.
    int16_t findSharedIndex(const EKivClassIndex& index) const;

    CKivClass* getContainer() const { return fIndices[0].getContainer(); }
    void setContainer(CKivClass* node);

    // The life cycle. `position` is this record's place in its node.

    /// Commits the loaded subclass list and index trees; the flags are those of
    /// `CKivPersistBase::commit`.
    bool commit(CKivContainerStream* stream, int32_t position, bool force, bool compact, bool deep);

    /// Converts every tree. Fails for an inherited index if `to` is too old to describe one.
    /// Leaves the system order changed.
    void convert(CKivFormat* from, CKivFormat* to, int32_t position);

    /// Drops loaded trees while the budget lasts, and answers whether all are gone.
    bool purge(int32_t* budget) const;

    /// Lets go of everything loaded, so that it is read again.
    void revert(CKivClass* node, int32_t position);

    /// Drops the loaded trees without writing them.
    void forgetChildren();

    /// Forgets everything but the container. Nothing is freed in the file.
    void clear();

    /// Copies `source`, whose loaded trees move here.
    void fill(EKivClassEntry* source);

    /// Moves `source` into this slot of `node`, and leaves it blank.
    void update(CKivClass* node, EKivClassEntry* source);

    /// Checks a record that was just read from a file of engine format `version`, and supplies
    /// what that format does not store.
    void finishReading(uint32_t version);

    /// Reads and writes a record without member descriptors, in a layout of its own. The class
    /// tree does not use it: its records go through `CreateMetadata`.
    void readObject(CKivContainerStream* stream);
    void writeObject(CKivContainerStream* stream);

    // Classes and objects.

    /// Makes this the record of a class that has no objects yet, for insertion into `node`.
    void addClass(CKivClass* node, CKivMetaClass* meta);

    /// Takes `object` out of one index, if it is there. Leaving index 0 takes an object of this
    /// database out of the file.
    void removeObject(CKivPersist* object, CKivClass* node, int32_t position, int16_t indexNumber);

    /// Empties a temporary class. With `all`, any other class loses its temporary objects.
    void removeTemps(CKivClass* node, int32_t position, bool all);

    // Walks.

    /// Visits this record and then, if the request includes subclasses, the records below it.
    uint32_t doUntilClass(CKivDoFindVerb& request, CKivClass* node, int32_t position);

    /// Runs `doUntil` on each index tree and then on the subclass list.
    uint32_t doUntil(CKivSwizzler& result, int32_t position, KivObjectVisitor visitor, void* data,
                     bool load, int32_t callerValue);

    // Choosing an index. Both answer whether one was chosen. An index whose owner is on `searched`
    // is reported through `indexNumber` and `ownerID`, but the answer is false.

    /// Chooses the index that serves `key` best, and arranges the terms of an AND key for it.
    bool optimize(const CKivClass* node, const CKivIndexOwnerList* searched, CKivKey* key,
                  int16_t& indexNumber, KivClassID& ownerID) const;

    /// Chooses the first index whose order begins with `order`, which must not be empty.
    bool optimizeOnOrder(const CKivIndexOwnerList* searched, const CKivOrder* order,
                         int16_t& indexNumber, KivClassID& ownerID) const;

    // Keeping records and metaclasses in step.

    /// Gives this record, and if asked those below it, the indices that their metaclasses declare,
    /// and answers whether anything changed. A tree that has to be filled afresh is only marked
    /// for rebuilding; `CKivClass::UpdateIndices` does the whole job.
    bool updateIndices(CKivDatabase* database, CKivMetaClass* meta, bool includeSubclasses,
                       int32_t position);

    /// Marks for rebuilding the trees that this class is about to join or to leave.
    void updateConsistencyTable(CKivClass* node, int32_t position);

    /// Declares in the database's metaclass table the indices that only this record has.
    void updateMetaClassTable(CKivClass* node) const;

private:
    void readOldObject(CKivContainerStream* stream);
    void writeOldObject(CKivContainerStream* stream);
    void dropAllObjects(CKivClass* node, int32_t position);
    bool alignIndices(CKivDatabase* database, const CKivMetaClass& meta, int32_t position);

    KivClassID fID = 0;
    bool fTemporary = false;
    uint32_t fObjectCount = 0;
    LocationRef fTargetLocation;
    LocationRef fAddLocation;
    EKivClassSubclass fSubclasses;
    int16_t fIndexCount = 0;
    EKivClassIndex fIndices[kKivMaxIndices];
    /// Stored with the record, but the engine takes no locks and never makes this tree.
    EKivHead fLocks;
};
