#pragma once

#include "kiv/indextrees/LeafNode.h"
#include "kiv/objectmodel/PersistClass.h"

class CKivMember;

/// The tag under which the export form of an entry carries its whole object: 'all '.
inline constexpr KivTag kKivWholeObjectTag = 0x616C6C20;

/// The mode of `readEntry` in which the entry read replaces the one at its position.
inline constexpr uint8_t kKivReplaceEntry = 2;

/// The entry of the object-ID index.
///
/// The `readEntry` of this and the next two classes are for an application's own import: unlike a
/// node's `readEntry` they insert what they read. `descriptor` is the entry's member record.
class EKivIDIndexEntry : public EKivEntryDirect {
public:
    /// Reads an entry with its object, whose class is the stream's current tag, and adds the object
    /// to the database. This entry must be entry `index` of `node`.
    void readEntry(CKivMember* descriptor, CKivCollection* node, CKivDoDBVerb& verb, int32_t index,
                   CKivStream* stream, uint8_t mode);

    /// Writes this entry, which is entry `index` of `node`, and its object.
    void writeEntry(CKivMember* descriptor, CKivCollection* node, int32_t index,
                    CKivStream* stream) const;
};

class EKivIDListEntry : public EKivEntryIndirect {
public:
    static void readEntry(CKivMember* descriptor, CKivCollection* node, CKivDoDBVerb& verb,
                          int32_t index, CKivStream* stream, uint8_t mode);
};

class EKivIDSwizzledEntry : public EKivEntrySwizzled {
public:
    static void readEntry(CKivMember* descriptor, CKivCollection* node, CKivDoDBVerb& verb,
                          int32_t index, CKivStream* stream, uint8_t mode);
};

/// The entry of the object-ID index as formats before 0x600 store it: the mark before the ID.
class EKivOldIDIndexEntry : public EKivEntryDirect {
public:
    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);
};

/// The leaf of a class's primary index, ordered by object ID. It owns the class's objects: it loads
/// them, is their parent, and takes them through every step of its own life cycle. Whatever may
/// load one needs `CKivMetaClassBase::FObjClassID` set to their class.
class CKivIDIndex
    : public TKivPersistClass<CKivIDIndex, TKivLeafNode<EKivIDIndexEntry>, kKivIDIndexClassID> {
public:
    ~CKivIDIndex() noexcept(false) override;

    static void KeyManager(void* out, uint32_t request, const void* argument, const void* extra,
                           const void* extra2);

    void getObject(TKivSwizzler<CKivPersistBase>& out, int32_t index) const override;

    /// A stored leaf gives a new object its file space. An object of another database is only
    /// linked: it keeps its parent and its record there.
    void insertObject(CKivDoDBVerb& verb, int32_t index, CKivPersist* object) override;

    void updateEntry(int32_t index, const EKivEntry* entry) override;

    /// Along one leaf an object keeps its parent, so only the entries move.
    bool shiftEntries(int32_t from, int32_t to, int32_t count) override;

    /// Fills the slot with a new copy of `object`.
    void cloneEntry(int32_t index, const EKivEntry* entry, const CKivPersist* object) override;

    /// Answers true if the leaf owned the loaded object, whose record the entry then forgets.
    bool forgetChildren(int32_t index) const override;

    int32_t getChildOffset(const CKivPersistBase* object) const override;
    void childMoved(const CKivPersistBase* object) override;

    void readObject(CKivStream* stream, KivTag tag) override;
    void writeObject(CKivStream* stream, KivTag tag) override;
    bool commit(CKivContainerStream* stream, bool force, bool compact, bool deep) override;
    void add(CKivDatabase* database) override;
    void remove(CKivDatabase* database) override;
    bool revert(CKivDatabase* database) override;
    KivMark convert(CKivFormat* from, CKivFormat* to) override;

    /// Drops objects at any desperation, and itself unless recycling is polite.
    bool purge(CKivSwizzler& holder, int32_t* budget) const override;

protected:
    bool holdsObject(int32_t index) const override;

private:
    bool holdsNoObject() const;
    /// Whether this leaf is the parent of the entry's loaded object.
    bool isParentOf(const EKivIDIndexEntry& entry) const;
    void readEntries(CKivContainerStream& stream, int32_t count);
};

/// A leaf of bare object IDs: the usual leaf of a set.
class CKivIDList
    : public TKivPersistClass<CKivIDList, TKivLeafNode<EKivEntryIndirect>, kKivIDListClassID> {
public:
    static void KeyManager(void* out, uint32_t request, const void* argument, const void* extra,
                           const void* extra2);

    void getObject(TKivSwizzler<CKivPersistBase>& out, int32_t index) const override;
    void insertObject(CKivDoDBVerb& verb, int32_t index, CKivPersist* object) override;
    void updateEntry(int32_t index, const EKivEntry* entry) override;
};

/// A leaf of object IDs that remembers the objects it has found until recycling asks for them.
class CKivIDSwizzledIndex
    : public TKivPersistClass<CKivIDSwizzledIndex, TKivLeafNode<EKivEntrySwizzled>,
                              kKivIDSwizzledIndexClassID> {
public:
    static void KeyManager(void* out, uint32_t request, const void* argument, const void* extra,
                           const void* extra2);

    void getObject(TKivSwizzler<CKivPersistBase>& out, int32_t index) const override;
    void insertObject(CKivDoDBVerb& verb, int32_t index, CKivPersist* object) override;
    void updateEntry(int32_t index, const EKivEntry* entry) override;
    bool forgetChildren(int32_t index) const override;
    bool purge(CKivSwizzler& holder, int32_t* budget) const override;
};
