#pragma once

#include <cstdint>

#include "kiv/database/Class.h"
#include "kiv/database/Database.h"
#include "kiv/objectmodel/Focus.h"

// What the catalogue's operations have in common: a handle on a class record, one on an index
// tree, and the choice of the tree in which to look for a class's objects.

/// Refers to a class record, or to none. It keeps the record's node in memory without pinning it,
/// so that recycling still reaches the trees below, and it follows the record when that moves.
class CKivClassRef {
public:
    CKivClassRef() = default;

    /// Empty when the class has no record.
    CKivClassRef(CKivDatabase* database, KivClassID classID)
        : fDatabase(database), fClassID(classID) {
        CKivClass::GetEntry(fNode, database, classID, fPosition);
    }

    CKivClassRef(CKivClass* node, int32_t position)
        : fDatabase(node->getDatabase()),
          fClassID(node->getRecord(position).getID()),
          fNode(node),
          fPosition(position) {}

    explicit operator bool() const { return static_cast<bool>(fNode); }

    CKivDatabase* getDatabase() const { return fDatabase; }
    KivClassID getClassID() const { return fClassID; }

    CKivClass* getNode() const {
        follow();
        return fNode;
    }

    int32_t getPosition() const {
        follow();
        return fPosition;
    }

    EKivClassEntry& operator*() const {
        follow();
        return fNode->getRecord(fPosition);
    }

    EKivClassEntry* operator->() const { return &**this; }

    /// Whether the database has a metaclass for it, without which no object can be loaded.
    bool isKnown() const { return fDatabase->getMetaClass(fClassID) != nullptr; }

    void setChanged() const { getNode()->setDirty(kKivChanged, fDatabase); }

private:
    void follow() const {
        if (fNode->getRecord(fPosition).getID() != fClassID) [[unlikely]] {
            findAgain();
        }
    }

    void findAgain() const;

    CKivDatabase* fDatabase = nullptr;
    KivClassID fClassID = 0;
    mutable TKivSwizzler<CKivClass> fNode;
    mutable int32_t fPosition = 0;
};

/// The tree behind an index of a class, which the record of the index's owner anchors.
class CKivIndexTree {
public:
    /// Sets the statics on which the tree's keys and entries rely.
    class Context {
    public:
        /// Entries that are links find their objects in `target`.
        explicit Context(const CKivIndexTree& tree, CKivDatabase* target = nullptr)
            : fClass(CKivMetaClassBase::FObjClassID, tree.fHolder.getClassID()),
              fOrder(CKivMetaClassBase::FSysOrder, tree.getIndex().getOrder()),
              fTarget(CKivDatabaseBase::FTarget, target) {}

    private:
        TKivFocus<KivClassID> fClass;
        TKivFocus<CKivOrder> fOrder;
        TKivFocus<CKivDatabase*> fTarget;
    };

    CKivIndexTree() = default;

    /// The tree that `holder` itself anchors.
    CKivIndexTree(const CKivClassRef& holder, int16_t number) : fHolder(holder), fNumber(number) {}

    /// The tree of a secondary index. Empty when the index has no owner, or its owner lacks it.
    static CKivIndexTree Find(CKivDatabase* database, const EKivClassIndex& index);

    /// The tree of any index of a class. Empty also when the class has no such index, and while
    /// the tree waits to be rebuilt.
    static CKivIndexTree FindUsable(const CKivClassRef& record, int16_t number);

    explicit operator bool() const { return static_cast<bool>(fHolder); }

    const CKivClassRef& getHolder() const { return fHolder; }
    int16_t getNumber() const { return fNumber; }
    EKivClassIndex& getIndex() const { return fHolder->getIndex(fNumber); }

    /// Whether classes other than the holder have their objects in it.
    bool isShared() const;

    TKivSwizzler<CKivCollection> getRoot(bool create = false) const;
    CKivDoDBVerb makeVerb() const;

    /// The database of the linked objects, opened. Only index 0 needs it, because the entries of
    /// all others find their objects through that one.
    CKivDatabase* openTarget() const;

    /// Enters an object that is not in the tree.
    void insert(CKivPersist* object) const;

    /// These two are for secondary indices, and do nothing if there is nothing to do.
    void insertIfMissing(CKivPersist* object) const;
    void remove(CKivPersist* object) const;

private:
    bool isInverted() const;
    void invert(CKivPersist* object, KivInvertFunc callback) const;

    CKivClassRef fHolder;
    int16_t fNumber = 0;
};

/// The place of an object in its class's object-ID index; without a leaf when it is not there.
struct CKivIDEntry {
    CKivIDEntry(const CKivClassRef& record, CKivPersist* object);

    explicit operator bool() const { return static_cast<bool>(fLeaf); }

    TKivSwizzler<CKivCollection> fLeaf;
    int32_t fIndex = 0;
};

/// Where and how to look for the objects of one class of a selection.
struct CKivIndexPlan {
    /// Empty when there is nothing to look at, because the class is unknown, has no index, or has
    /// its objects in a tree that a superclass within the selection searches.
    CKivIndexTree fTree;
    /// Whether the key has to be tested against every entry.
    bool fScan = true;
    /// If not 0, the tree also holds objects that are not of this class or, if the selection
    /// includes subclasses, below it.
    KivClassID fFilterClassID = 0;
    /// Clear when the filter takes the filter class alone, because some of its subclasses have
    /// their objects delivered through the tree of a superclass.
    bool fFilterSubclasses = true;
};

/// Plans the search of `record`, a class of `selection`, and arranges the key's terms for it. The
/// plans for all classes of a selection yield each object once, in whatever order they are made.
/// A walk that meets superclasses first can list in `searched` the owners of the shared trees that
/// it has searched, which spares looking at the superclasses of other classes.
CKivIndexPlan KivPlanSearch(const CKivClassRef& record, const CKivSelect& selection,
                            const CKivIndexOwnerList* searched = nullptr);

/// The plain find of one object by ID, when the walk of the selected class and its subclasses would
/// begin by searching that class's own object-ID index: answers whether that search found it, and
/// leaves it in `result`. Otherwise the walk has to be made.
bool KivFindInOwnIDIndex(CKivSwizzler& result, CKivDatabase* database, const CKivSelect& selection,
                         int32_t callerValue);

/// Visits the classes below `record`, but not the record itself.
uint32_t KivDoUntilSubclass(const CKivClassRef& record, KivClassVisitor visitor, void* data);

// The callbacks of the catalogue's own walks, and the holders that start-up fills with them.

/// Adds the class's objects to the `int32_t` at `count`.
uint32_t SubclassCountObjects(CKivClass* node, int32_t position, KivClassID parentID, void* count);

/// Counts the class as a sharer of the indices that it inherits from the `CKivClassRef` `owner`.
uint32_t SubclassRecalcIndexUseCounts(CKivClass* node, int32_t position, KivClassID parentID,
                                      void* owner);

uint32_t ClassGetDenominator(CKivClass* node, int32_t position, KivClassID parentID, void* info);

/// Tests an entry against the key of the `CKivDoFindVerb` `request`, and delivers a match.
uint32_t LinearSearch(CKivSwizzler& result, const CKivCollection* leaf, int32_t index,
                      int32_t callerValue, void* request);

inline constinit KivClassVisitor SubclassCountObjectsPtr = nullptr;
inline constinit KivClassVisitor SubclassRecalcIndexUseCountsPtr = nullptr;
inline constinit KivClassVisitor ClassGetDenominatorPtr = nullptr;
inline constinit KivClassVisitor ClassFindObjectPtr = nullptr;
inline constinit KivEntryVisitor LinearSearchPtr = nullptr;
