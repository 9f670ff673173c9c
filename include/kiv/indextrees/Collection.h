#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kiv/indextrees/NodeClass.h"
#include "kiv/metadata/Order.h"
#include "kiv/objectmodel/MetaClass.h"
#include "kiv/objectmodel/Persist.h"
#include "kiv/objectmodel/Swizzler.h"

class CKivCollection;
class CKivContainerStream;
class CKivDatabase;
class CKivDoInvertVerb;
class CKivIteratorBase;
class CKivKey;
class CKivPersistGate;
class CKivStream;
class EKivHead;

/// The tag of a node's list of entries: 'NNet'.
inline constexpr KivTag kKivEntryListTag = 0x4E4E6574;

/// The position code of a key that lies between two entries. The other position codes are
/// `kKivLess` (every entry sorts before the key), `kKivEqual` and `kKivGreater` (every entry sorts
/// after it).
inline constexpr int32_t kKivBetween = 0;

/// The position word of a node that has been cut out of its tree.
inline constexpr int32_t kKivDetachedPosition = -1;

/// The directions of `moveEntries`: first to last closes a gap, last to first opens one.
inline constexpr int32_t kKivFirstToLast = 1;
inline constexpr int32_t kKivLastToFirst = -1;

/// The base of every entry layout. A node takes the entries it is given for its own layout.
struct EKivEntry {};

/// What every node needs to know about the tree that an operation works on.
class CKivDoDBVerb {
public:
    CKivDoDBVerb() = default;
    CKivDoDBVerb(CKivDatabase* database, EKivHead* head, CKivParent* owner, KivClassID objClassID,
                 const CKivOrder& order, KivClassID nodeClassID)
        : fDatabase(database),
          fHead(head),
          fOwner(owner),
          fObjClassID(objClassID),
          fOrder(order),
          fNodeClassID(nodeClassID) {}

    /// Where nodes get and give back their file space. Null for a tree that is only in memory.
    CKivDatabase* fDatabase = nullptr;
    /// The anchor through which a new root, or none, is installed.
    EKivHead* fHead = nullptr;
    /// The object whose record holds the head.
    TKivSwizzler<CKivParent> fOwner;
    /// The class of the objects that the tree indexes.
    KivClassID fObjClassID = kKivPersistID;
    CKivOrder fOrder;
    /// The tree's index class ID; `KivLeafClassID` makes the class of its leaves from it.
    KivClassID fNodeClassID = 0;
};

/// Called for an entry of a leaf. An answer other than 0 ends the walk and becomes its answer.
using KivEntryVisitor = uint32_t (*)(CKivSwizzler& out, const CKivCollection* leaf, int32_t index,
                                     int32_t callerValue, void* data);

/// The persistent base of collections. It has no semaphore: the engine takes no locks.
class CKivCollectionBase : public CKivPersist {};

/// A node of a tree, whatever its storage. Leaves hold the entries that stand for objects or
/// values; the nodes above them hold child nodes. The root hangs from an `EKivHead` in its owner.
///
/// A parent holds its loaded children by counted reference, and any call that may load or allocate
/// can drop a clean node that nobody else holds. So hold a node while you use it.
class CKivCollection : public CKivCollectionBase {
public:
    CKivCollection();
    CKivCollection(const CKivCollection&) = delete;
    CKivCollection& operator=(const CKivCollection&) = delete;

    // The node's place in its tree

    /// The node's index in its parent; in a root, the tree's index class ID.
    int32_t getPosition() const { return getID(); }
    void setPosition(int32_t position) { storeID(position); }

    /// Null for a root and for a node that has been cut out of its tree.
    CKivCollection* getParentNode() const {
        return isRoot() ? nullptr : static_cast<CKivCollection*>(getParent());
    }

    /// The topmost node above this one: the root, unless this part has been cut out of its tree.
    void getRoot(TKivSwizzler<CKivCollection>& root) const;

    virtual void getFirstLeaf(TKivSwizzler<CKivCollection>& leaf) const;
    virtual void getLastLeaf(TKivSwizzler<CKivCollection>& leaf) const;

    /// The leaf after or before this one; none at the end of the tree. The reference given may be
    /// the one that holds this node.
    virtual void getNext(TKivSwizzler<CKivCollection>& next) const;
    virtual void getPrevious(TKivSwizzler<CKivCollection>& previous) const;

    /// The node after or before child `index`, which may be a cousin. A leaf answers none.
    virtual void getNextChild(TKivSwizzler<CKivCollection>& child, int32_t index) const;
    virtual void getPrevChild(TKivSwizzler<CKivCollection>& child, int32_t index) const;

    /// Takes the node, with all below it, from its parent or owner, who is about to let go of it.
    void detach();

    // Entries

    virtual int32_t getCount() const = 0;
    virtual int32_t getMaxCount() const = 0;
    virtual void setCount(int32_t count) = 0;

    /// The number of leaf entries below this node.
    virtual int32_t getFruitCount() const { return getCount(); }
    virtual void incrementFruitCount(int32_t /*delta*/) {}

    virtual EKivEntry* getEntry(int32_t index) = 0;

    /// Starts bringing the entries into the processor cache, for a search about to bisect them.
    virtual void prefetchEntries() const {}

    /// The child node or the object of an entry, loaded if need be; empty if there is none.
    virtual void getObject(TKivSwizzler<CKivPersistBase>& out, int32_t index) const;

    /// The value of a field of the entry or, failing that, of its object.
    virtual bool getEntryValue(int32_t index, KivTag tag, KivBaseType type, void* value) const;

    /// The entry's own copy of member `tag`, where it holds one of exactly `type` (for a text, the
    /// array of units); else null. `getEntryValue` gives the same value, through more steps.
    virtual const void* getEntryValueAddress(int32_t /*index*/, KivTag /*tag*/,
                                             KivBaseType /*type*/) const {
        return nullptr;
    }

    /// Whether entry `index` settles every comparison with its indexed value by itself, without its
    /// object, so that a copy of it in a node of the same class may stand in for it.
    virtual bool isEntrySelfContained(int32_t /*index*/) const { return false; }

    /// Packs a self-contained entry `index` into `out` for a copy that `unpackEntry` makes it again
    /// from; the length, or 0 where the entry is not self-contained or `out` is too short.
    virtual int32_t packEntry(int32_t /*index*/, std::span<std::byte> /*out*/) const { return 0; }

    /// Makes entry `index` the one that `packEntry` packed into `packed`.
    virtual void unpackEntry(int32_t /*index*/, std::span<const std::byte> /*packed*/) {}

    /// A leaf of this class in no tree, shared by all, into which copies of its entries are
    /// unpacked; none for a class whose entries `packEntry` does not pack. It lasts while it is
    /// held.
    virtual TKivSwizzler<CKivCollection> getScratchLeaf() const { return {}; }

    /// How many leaf entries of the whole tree come before entry `index`, or else after it.
    virtual int32_t getEntryPosition(int32_t index, bool fromStart) const;

    /// Puts `entry` into slot `index`. A child or object that `entry` holds moves over with it.
    virtual void updateEntry(int32_t /*index*/, const EKivEntry* /*entry*/) {}

    /// Fills slot `index` from an entry of another tree and that entry's object.
    virtual void cloneEntry(int32_t index, const EKivEntry* entry, const CKivPersist* object);

    /// Moves a run of entries along this node, for a class that does it more cheaply than
    /// `updateEntry` one entry at a time; false, having done nothing, for the others.
    virtual bool shiftEntries(int32_t /*from*/, int32_t /*to*/, int32_t /*count*/) { return false; }

    /// Copies a run of entries, and moves leaf counts and cursors with them. The caller sets the
    /// entry counts.
    void moveEntries(int32_t from, CKivCollection* destination, int32_t to, int32_t count,
                     int32_t direction);

    /// Reads entry `index` in place. The slot must exist.
    virtual void readEntry(CKivDoDBVerb& verb, int32_t index, CKivStream* stream, uint8_t mode);
    virtual void writeEntry(int32_t index, CKivStream* stream);

    // Searching

    /// Finds the leaf below this node, and the index in it, at which an entry for `key` belongs.
    /// `code` receives the position code and `answer` the key's own answer. Among equal entries the
    /// search lands on any one. A null key equals the first entry; an empty node answers no leaf.
    /// The gate records the leaf.
    virtual void findEntry(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, int32_t& index,
                           int32_t* code, int32_t* answer, CKivPersistGate* gate = nullptr) const;

    /// As `findEntry`, but without an equal entry it answers no leaf and ends the gate.
    void getExactEntry(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, int32_t& index,
                       CKivPersistGate* gate = nullptr) const;

    /// Offers `filter` the matching entries of the run of equal entries around `index`: that one,
    /// those before it, then those after it. Without a filter it stops at the first object that it
    /// can load, and answers 1.
    uint32_t findObject(CKivSwizzler& out, int32_t index, CKivKey* key, KivEntryVisitor filter,
                        void* data, int32_t callerValue) const;

    /// Visits the entries of a tree in order, from the entry of `start` or else from the first.
    static uint32_t DoUntil(CKivSwizzler& out, CKivCollection* root, CKivPersist* start,
                            KivEntryVisitor visitor, void* data);

    // Inserting and deleting

    /// Enters `object` under its unique key. An object that has no key is left out.
    static void AddObject(CKivDoDBVerb& verb, CKivCollection* root, CKivPersist* object);

    /// Inserts an entry at `index`, through `cloneEntry` if an object is given. Without an entry
    /// the caller fills the new slot.
    virtual void insertEntry(CKivDoDBVerb& verb, int32_t index, const EKivEntry* entry,
                             const CKivPersist* object) = 0;

    /// Leaf classes make an entry for the object and insert it.
    virtual void insertObject(CKivDoDBVerb& /*verb*/, int32_t /*index*/, CKivPersist* /*object*/) {}

    /// For an application's inverted leaves: inserts the entry for one of the object's values.
    virtual void insertInvertedObject(CKivDoInvertVerb& /*verb*/, int32_t /*index*/,
                                      CKivPersist* /*object*/, const void* /*value*/,
                                      KivBaseType /*type*/) {}

    /// Moves the cursors off an entry, deletes it and rebalances the tree.
    virtual void deleteEntry(CKivDoDBVerb& verb, int32_t index);

    /// The part of `deleteEntry` that comes after the cursors have left.
    virtual void reallyDeleteEntry(CKivDoDBVerb& verb, int32_t index) = 0;

    /// Deletes the entry of `object`. A leaf that owns the object also frees its record.
    void removeObject(CKivDoDBVerb& verb, int32_t index, CKivPersist* object);

    /// Removes the objects of temporary classes below this node or, with `all`, every temporary
    /// one.
    virtual void removeTemps(bool /*all*/) {}

    // Cursors

    /// The head of the list of cursors that stand on this leaf. The cursors link themselves.
    CKivIteratorBase* getFirstCursor() const { return fFirstCursor; }
    void setFirstCursor(CKivIteratorBase* cursor) { fFirstCursor = cursor; }

    /// Leaves every cursor on or below this node without a tree.
    virtual void cutCursorsLoose();

    // As a persistent object

    /// Also answers `kKivEntryListTag`, with the address of the first entry.
    bool getValue(KivTag tag, KivBaseType type, void* value) const override;

    void add(CKivDatabase* database) override;
    bool revert(CKivDatabase* database) override;

    /// Also has the branches above forget what they remember of this node's entries.
    void setDirty(KivDirtyKind kind = kKivChanged, CKivDatabase* database = nullptr) override;

    /// Walks the objects that the node owns, all of them if `loadAll`, and then the node.
    uint32_t doUntil(CKivSwizzler& out, KivObjectVisitor visitor, void* data, bool loadAll,
                     int32_t callerValue) override;

    /// Makes the node stored at `mark`, as child `position` of a node or as the root of an owner.
    /// Fails with "OS Error!" if the record cannot be such a node.
    static void ReadCollection(TKivSwizzler<CKivCollection>& out, CKivContainerStream* stream,
                               KivClassID indexClassID, KivMark mark, const CKivParent* parent,
                               int32_t position);

    /// The key manager of a tree's leaves. Fails with "OS Error!" if there is none.
    static KivKeyManager GetKeyManager(const CKivDatabase* database, KivClassID indexClassID);

    /// The default key manager of node classes.
    static void KeyManager(void* out, uint32_t request, const void* argument, const void* tagList,
                           const void* extra);

protected:
    /// Whether the object of an entry is in memory. Only leaves that own their objects are asked.
    virtual bool holdsObject(int32_t /*index*/) const { return false; }

    /// The number of leaf entries that a run of this node's entries stands for.
    int32_t countFruit(int32_t from, int32_t count) const;

    /// Forgets the first IDs that the entries of a branch remember of their children.
    virtual void forgetFirstIDs() const {}

    /// Forgets the first ID that each node above remembers of the subtree that holds this node.
    void forgetFirstIDsAbove() const;

    /// Marks the node changed where none of its entries moved or changed, as when only its count of
    /// leaf entries or a child's place in the file did: what the branches above remember stays.
    void setDirtyKeepingFirstIDs() { CKivCollectionBase::setDirty(kKivChanged, nullptr); }

    /// This node, for handing out from a search or walk, which do not change it.
    CKivCollection* self() const { return const_cast<CKivCollection*>(this); }

private:
    int32_t locate(const CKivKey* key, int32_t& code, int32_t& answer) const;
    bool moveCursorsOff(int32_t index);
    void moveFruit(CKivCollection* destination, int32_t fruit);

    CKivIteratorBase* fFirstCursor = nullptr;
};

/// Marks a stretch of code that walks or changes a node's list of cursors. The engine runs on one
/// thread, so there is nothing to lock.
class CKivNodeIteratorGate {
public:
    explicit CKivNodeIteratorGate(const CKivCollection*) { lock(); }

    void lock() {}
};
