#pragma once

#include <vector>

#include "kiv/indextrees/Collection.h"
#include "kiv/indextrees/Entry.h"
#include "kiv/objectmodel/MetaCacheORN.h"
#include "kiv/objectmodel/MetaClass.h"

/// The tag under which an entry of a metaclass table answers its metaclass: 'mete'.
inline constexpr KivTag kKivMetaEntryTag = 0x6D657465;

/// One entry of a metaclass table. Its ID is the class ID.
struct EKivMetaEntry : EKivEntryIndirect {
    EKivMetaEntry() = default;
    explicit EKivMetaEntry(const CKivMetaClass* metaClass);

    /// Answers `kKivMetaEntryTag`, as a pointer only, and the ID.
    bool getValue(KivTag tag, KivBaseType type, void* out) const;

    /// Moves with the entry when the entry is copied to another slot.
    mutable TKivSwizzler<CKivMetaClass> fMetaClass;

    /// Whether the table made this metaclass itself, as a copy whose indices it may change.
    bool fIsPrivateCopy = false;
};

/// The metaclasses of one scope. There is a global table, and every database has a copy that shares
/// the global metaclasses until it changes the indices of one.
///
/// A table is a tree of one leaf, so that cursors can walk it, but it is never stored.
class CKivMetaClassTable : public CKivCollection {
public:
    CKivMetaClassTable() = default;
    CKivMetaClassTable(const CKivMetaClassTable& other);
    ~CKivMetaClassTable() noexcept(false) override;

    // Registration

    /// Appends a metaclass and holds it. It hides an earlier one with the same class ID. A class
    /// that would be its own superclass, directly or through others, fails with "OS Error!".
    void registerMeta(const CKivMetaClass* metaClass);

    /// Removes the entry of this metaclass, or else that of another with its class ID.
    void unregisterMeta(const CKivMetaClass* metaClass);

    /// Puts `replacement` where the class of `original` stands.
    void replaceMeta(const CKivMetaClass* original, const CKivMetaClass* replacement);

    /// Puts the entries in the order of their class IDs, taken as unsigned. Until then the classes
    /// registered since the last call are slower to find, and are walked last.
    void sortMetaClasses();
    bool isSorted() const { return fSortedCount == getCount(); }

    // Lookup. An unknown class gives null; the `find` forms first notify the environment.

    CKivMetaClass* getByID(KivClassID classID);
    CKivMetaClass* getByName(const char* name);
    CKivMetaClass* findByID(KivClassID classID);
    CKivMetaClass* findByName(const char* name);
    CKivMetaClass* getMetaClass(KivClassID classID) { return findByID(classID); }

    /// Whether the class is in the table, and if so its `position`.
    bool locateMetaEntry(KivClassID classID, int32_t& position) const;

    /// Whether a class is `classID` or derives from it, by the superclasses in this table.
    bool isA(const CKivMetaClass* metaClass, KivClassID classID);

    /// A cursor over the metaclasses that match `key`; over all for null.
    void getIterator(TKivSwizzler<CKivIterator>& out, const CKivKey* key, bool forward = true);

    // Indices. With `inherit` a change reaches all subclasses. An unknown class fails with
    // "OS Error!".

    /// Takes ownership of `index`, which must not be used afterwards. If any of the classes has no
    /// room for it, or would have more than `room` indices with it, this fails with "OS Error!",
    /// changes nothing and leaves it the caller's.
    void addIndex(KivClassID classID, CKivIndex* index, bool inherit,
                  int16_t room = kKivMaxIndices);

    /// Counts one more class as using an index of `classID`, if that class has such an index.
    void countSharer(KivClassID classID, const CKivIndex* pattern);

    /// An index that subclasses go on using stays in the list, with defining class 0.
    void removeIndex(KivClassID classID, const CKivIndex* pattern, bool inherit);

    /// Removes the index that begins with `tag`. An index class ID of 0 stands for the usual node
    /// class of the field's type.
    void removeIndexByID(KivClassID classID, KivTag tag, bool inherit, KivClassID indexClassID);
    void removeIndexByDBNClassIDNTag(const CKivDatabase* database, KivClassID classID, KivTag tag,
                                     bool inherit);

    // As a collection. Its objects are metaclasses, which are not persistent objects: they are
    // taken from a swizzler with `as<CKivMetaClass>()`.

    int32_t getCount() const override { return static_cast<int32_t>(fEntries.size()); }
    int32_t getMaxCount() const override { return kMaxCount; }
    void setCount(int32_t count) override;
    EKivEntry* getEntry(int32_t position) override { return &fEntries[position]; }
    int32_t getEntryPosition(int32_t position, bool forward) const override;
    void getObject(TKivSwizzler<CKivPersistBase>& out, int32_t position) const override;

    /// Also answers the attributes of the entry's metaclass.
    bool getEntryValue(int32_t position, KivTag tag, KivBaseType type, void* out) const override;

    void updateEntry(int32_t position, const EKivEntry* entry) override;
    void cloneEntry(int32_t position, const EKivEntry* entry, const CKivPersist* object) override;
    void insertEntry(CKivDoDBVerb& verb, int32_t position, const EKivEntry* entry,
                     const CKivPersist* object) override;
    void insertObject(CKivDoDBVerb& verb, int32_t position, const CKivMetaClass* metaClass);

    /// Fails with "OS Error!": a persistent object has no place here.
    void insertObject(CKivDoDBVerb& verb, int32_t position, CKivPersist* object) override;
    void reallyDeleteEntry(CKivDoDBVerb& verb, int32_t position) override;

    void getFirstLeaf(TKivSwizzler<CKivCollection>& leaf) const override { leaf = self(); }
    void getLastLeaf(TKivSwizzler<CKivCollection>& leaf) const override { leaf = self(); }
    void getNext(TKivSwizzler<CKivCollection>& next) const override { next.reset(); }
    void getPrevious(TKivSwizzler<CKivCollection>& previous) const override { previous.reset(); }

    // A table lives in memory only, and stays there.

    void add(CKivDatabase* /*database*/) override {}
    void remove(CKivDatabase* /*database*/) override {}
    bool revert(CKivDatabase* /*database*/) override { return false; }
    bool commit(CKivContainerStream*, bool, bool, bool) override { return false; }
    bool purge(CKivSwizzler& /*holder*/, int32_t* /*budget*/) const override { return false; }

private:
    static constexpr int32_t kMaxCount = 32767;

    bool isGlobal() const { return this == CKivMetaClassBase::GetGlobalMetaClassTable(); }
    void chargeForEntries(size_t capacity);
    bool wouldCloseALoop(const CKivMetaClass* metaClass);
    CKivMetaClass* requireClass(KivClassID classID);
    std::vector<KivClassID> getSubclassIDs(KivClassID classID);
    CKivMetaClass* getChangeable(KivClassID classID);
    void shareAgainIfUnchanged(KivClassID classID);

    /// The first `fSortedCount` are in order; the others follow as they were registered.
    std::vector<EKivMetaEntry> fEntries;
    int32_t fSortedCount = 0;
    int64_t fChargedBytes = 0;
    CKivMetaCacheORN fCache;
};
