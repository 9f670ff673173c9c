#pragma once

#include <cstdint>

#include "kiv/indextrees/Collection.h"
#include "kiv/indextrees/Head.h"
#include "kiv/metadata/Order.h"
#include "kiv/objectmodel/IDSwizzler.h"
#include "kiv/objectmodel/Persist.h"

class CKivContainerLocation;
class CKivSetIterator;

// The options of a set.

/// Adding and removing the owner leave the tree and the members' uses alone. Not stored.
inline constexpr uint32_t kKivSetLocked = 0x80000000;
/// A sorted set takes an object that is a member already.
inline constexpr uint32_t kKivSetDuplicates = 0x40000000;
/// The members stay in the order in which they were added.
inline constexpr uint32_t kKivSetRandom = 0x20000000;
/// Membership of a stored set counts as one use of the member. Not stored.
inline constexpr uint32_t kKivSetUseCounts = 0x10000000;

/// A set of persistent objects, kept in a field of its owner and described by a `CKivSetMember`.
///
/// The members' IDs lie in a tree of the set's own, sorted by the first tag of its order and then
/// by ID, or else in insertion order. An entry keeps the sort value that its member had when it
/// was added: take a member out before changing that field. All members live in one database,
/// which need not be the owner's.
///
/// With an inverted leaf class, a member has one entry for each value that its `invert` reports.
class EKivSet : public EKivHeadHeavy {
public:
    /// `objClassID` is the class, subclasses included, in which members are looked up. A
    /// `leafClassID` of 0 picks the node class that suits the first tag. A null `order` sorts by
    /// ID.
    explicit EKivSet(CKivPersist* owner = nullptr, KivClassID objClassID = kKivPersistID,
                     KivClassID leafClassID = 0, const CKivOrder* order = nullptr,
                     bool duplicates = false, bool random = false, bool useCounts = true);
    EKivSet(CKivPersist* owner, KivClassID objClassID, KivClassID leafClassID, KivTag sortTag,
            bool duplicates = false, bool random = false, bool useCounts = true);

    EKivSet(const EKivSet&) = delete;
    EKivSet& operator=(const EKivSet&) = delete;
    ~EKivSet() noexcept(false);

    // Members

    /// The number of members, a duplicate counting again.
    uint32_t getCount() const { return fCount; }

    /// Adds `object` and reports the owner changed. An object without an ID gets one from the
    /// owner's database, and a stored set that counts uses also adds it there.
    ///
    /// Answers false for a duplicate that the set does not allow, for an object of another
    /// database than the other members', and when no ID can be had. An inverted set always
    /// answers false.
    bool addToSet(CKivPersist* object);

    /// Adds the object with that ID; false if there is none. A use-counting ID list that has no
    /// database to ask takes the ID on trust, unless `needsObject` is set.
    bool addToSetByID(KivObjectID id, bool needsObject = false);

    /// Whether the set can name `object` by its ID, which `addToSet` asks first: not if the ID
    /// leads to another object in the database of the other members, nor if no ID can be had.
    bool canAdmit(const CKivPersist* object) const;

    /// Adds `object` at `index` of the leaf `node` of a set in insertion order. A sorted set is
    /// left as it is. Fails with "OS Error!" for an object that the set cannot admit.
    void insertEntry(CKivPersist* object, CKivCollection* node, int32_t index);

    /// Takes one occurrence of `object` out, and answers whether there was one. An inverted set
    /// always answers false.
    bool deleteFromSet(CKivPersist* object);

    /// The same by ID. Unless `needsObject` is set, a use-counting ID list also gives up an ID
    /// whose object no longer exists.
    bool deleteFromSetByID(KivObjectID id, bool needsObject = false);

    /// Deletes an entry of the leaf `node`. `object` is its member, or null if that has gone.
    void deleteEntry(CKivCollection* node, int32_t index, CKivPersist* object);

    /// Empties the set and frees its tree in `database`, or in the owner's for null. If the set is
    /// stored and counts uses, each member loses one, or with `deleteMembers` is removed from its
    /// database. The tree goes whatever `freeTree` says.
    void removeSet(CKivDatabase* database = nullptr, bool freeTree = true,
                   bool deleteMembers = false);

    bool hasMatchingEntry(CKivKey* key) const;

    /// The key under which `object` is filed in the tree. A missing sort field counts as zero.
    void getKey(TKivSwizzler<CKivKey>& key, CKivPersist* object) const;

    // Walks

    /// A new cursor on the first member that matches `key`, which may be null.
    void getIterator(TKivSwizzler<CKivIterator>& out, CKivKey* key = nullptr, bool ascending = true,
                     int32_t callerValue = kKivNoCallerValue) const;

    /// Calls `callback` for each entry until it answers something other than 0, and answers that.
    uint32_t doUntilSet(CKivSwizzler& result, KivEntryVisitor callback, void* data) const;

    /// The same for the persistent objects that make up the tree. Without `load`, only for those
    /// in memory.
    uint32_t doUntil(CKivSwizzler& result, KivObjectVisitor visitor, void* data, bool load,
                     int32_t callerValue);

    // Description. A setter reports the owner changed, and files the members anew if it changes
    // where they belong.

    CKivPersist* getOwner() const { return fOwner; }
    KivTag getMemberTag() const { return fMemberTag; }

    /// Makes the set the field `memberTag` of `owner`.
    void attach(CKivPersist* owner, KivTag memberTag);

    KivClassID getLeafClassID() const { return getClassID(); }
    void setLeafClassID(KivClassID leafClassID);

    /// A class of 0 turns use counting off, and keeps the members out of exports.
    KivClassID getObjClassID() const { return fObjClassID; }
    void setObjClassID(KivClassID objClassID);

    /// Both also pick the node class that suits the first tag, if its type is known. The null tag
    /// sorts by ID.
    void setOrder(const CKivOrder* order);
    void setSortTag(KivTag sortTag);
    const CKivOrder& getOrder() const { return fOrder; }

    /// The order that the tree really follows, whatever was asked for: leaves that hold no values
    /// can only sort by ID.
    CKivOrder getTreeOrder() const;

    /// Whether walking the set yields the members in `order`.
    bool servesOrder(const CKivOrder& order) const;

    bool isRandom() const { return hasOption(kKivSetRandom); }
    void setRandom(bool random);
    bool allowsDuplicates() const { return hasOption(kKivSetDuplicates); }
    bool isInverted() const;

    /// The option only says what later changes do; it neither gives nor takes a use.
    bool hasUseCounts() const { return hasOption(kKivSetUseCounts); }
    void setUseCounts(bool useCounts) { setOption(kKivSetUseCounts, useCounts); }

    /// Sets or clears the locked option and answers what it was.
    bool setLocked(bool locked);

    /// Locks that nest, and hold whatever the option says.
    void lock() { ++fLockDepth; }
    void unlock() {
        if (fLockDepth > 0) --fLockDepth;
    }
    bool isLocked() const { return fLockDepth > 0 || hasOption(kKivSetLocked); }

    /// The database that holds the members, which is opened if need be. Null if there is none yet.
    CKivDatabase* getTargetDatabase() const;

    /// Names the database that holds the members; null stands for the owner's.
    void setTargetLocation(CKivContainerLocation* location);
    void setTargetDatabase(CKivDatabase* database);

    /// The root of the tree, read if need be. Empty if there is none, unless `create` is set.
    void getSetRoot(TKivSwizzler<CKivCollection>& root, bool create = false,
                    CKivPersistGate* gate = nullptr) const;

    /// The record that node operations on the tree take.
    CKivDoDBVerb makeVerb() const;

    // Copying

    /// Makes the set hold the members of `source`, in its order and with its options. A source
    /// whose tree was never stored hands that tree over and is left empty, unless `force` is set.
    void reallyUpdate(const EKivSet* source, bool force);
    void update(const EKivSet* source) { reallyUpdate(source, false); }

    /// Empties the set and gives it the classes and the order of `model`, but not its options.
    void resetTo(const EKivSet& model);

    /// Exchanges everything with another set of the same owner. Open cursors follow their members.
    void swap(EKivSet& other);

    // The life of the owner, which its set member hands on

    /// Stores the tree and gives the members their uses.
    void add(CKivDatabase* database);

    /// Frees the stored tree and takes the uses back. The set keeps its members in memory.
    void remove(CKivDatabase* database);

    bool commit(CKivContainerStream* stream, bool force, bool compact, bool deep);
    void convert(CKivFormat* from, CKivFormat* to);

    /// Drops the loaded tree, for the owner to be read again. The set of an owner that has never
    /// been written becomes empty. Answers true.
    bool revert();

    /// Empties the set without freeing anything or taking any use back: for a tree that is no
    /// longer in the file.
    void forgetTree();

    /// Answers whether the tree has left memory.
    bool purge(int32_t* budget) const;

    int32_t getFileLength(const CKivFormat* format) const;

    /// A filter stream carries the members' entries, and neither the order, the options nor the
    /// target. A stored leaf class that cannot hold members fails with "OS Error!".
    void readObject(CKivStream* stream, KivTag tag);
    void writeObject(CKivStream* stream, KivTag tag) const;

    /// The first of the cursors that walk the set. They keep the list themselves.
    CKivSetIterator*& getCursorList() const { return fCursors; }

private:
    class MemberList;

    void IKivSet(KivClassID leafClassID, bool duplicates, bool random, bool useCounts);

    bool hasOption(uint32_t option) const { return (fOptions & option) != 0; }
    void setOption(uint32_t option, bool on) {
        fOptions = on ? fOptions | option : fOptions & ~option;
    }

    CKivDatabase* getOwnerDatabase() const;
    bool ownsMembers() const;
    bool keepsUses() const;
    bool trustsIDs(bool needsObject) const;
    KivClassID leafClassFor(KivTag sortTag) const;
    void redescribe(KivClassID leafClassID, const CKivOrder& order, bool random);
    void copyDescription(const EKivSet& source);

    CKivDatabase* getHomeOf(const CKivPersist* object) const;
    bool isFoundIn(CKivDatabase* database, const CKivPersist* object) const;
    bool isStranger(const CKivPersist* object, const CKivDatabase* home) const;
    bool canAdmit(const CKivPersist* object, CKivDatabase* home, bool stranger) const;
    bool admit(CKivPersist* object);
    bool findPlace(CKivKey* key, TKivSwizzler<CKivCollection>& leaf, int32_t& index);
    void insertMember(CKivPersist* object, CKivCollection* leaf, int32_t index);
    void addInverted(CKivPersist* object);
    void deleteInverted(CKivPersist* object);
    void countOneLess();
    bool deleteFirstMatch(CKivKey* key, CKivPersist* object);
    int32_t countEntries() const;
    TKivSwizzler<CKivPersist> findMember(KivObjectID id) const;

    void moveTreeFrom(EKivSet& source);
    void copyEntriesFrom(const EKivSet& source);
    void giveUses(CKivDatabase* database);
    void discardTree(CKivDatabase* database);
    bool staysPut() const;
    void cutCursorsLoose();
    void refreshCursors();

    void readCurrentFields(CKivStream* stream);
    void readLegacyFields(CKivStream* stream);
    void readOptionsAndTarget(CKivStream* stream, uint32_t engineFormat);
    void readMemberList(CKivStream* stream);
    void writeCurrentFields(CKivStream* stream) const;
    void writeLegacyFields(CKivStream* stream) const;
    void writeOptionsAndTarget(CKivStream* stream, uint32_t engineFormat) const;
    void writeMemberList(CKivStream* stream) const;

    CKivPersist* fOwner;
    uint32_t fOptions = 0;
    KivTag fMemberTag = pKivSetType;
    KivClassID fObjClassID;
    uint32_t fCount = 0;
    int32_t fLockDepth = 0;
    CKivOrder fOrder;
    /// The location of the members' database, if that is not the owner's.
    CKivIDSwizzler fTarget;
    mutable CKivSetIterator* fCursors = nullptr;
};

// Set once the engine has started. The first two are what an inverted set hands to an object's
// `invert`, with itself as the data; the last writes one entry of a set to a filter stream.
inline constinit KivInvertFunc AddInvertedToSetPtr = nullptr;
inline constinit KivInvertFunc RemoveInvertedFromSetPtr = nullptr;
inline constinit KivEntryVisitor WriteSetEntriesPtr = nullptr;
