#pragma once

#include <cstdint>

#include "kiv/indextrees/Collection.h"

class CKivFormat;
class CKivRecordMember;

// The layouts through which a leaf refers to an object. Each `CreateMetadata` puts the layout's
// members in front of those of `record`, and gives the result the offset, tag and name.

/// The object's ID alone. The object is looked up by it in the current object class, in the current
/// target database or else the node's own.
class EKivEntryIndirect : public EKivEntry {
public:
    EKivEntryIndirect() = default;
    explicit EKivEntryIndirect(KivObjectID id) : fID(id) {}

    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

    KivObjectID getID() const { return fID; }
    void setID(KivObjectID id) { fID = id; }

    /// Answers `kKivIdentityTag` only.
    bool getValue(KivTag tag, KivBaseType type, void* value) const {
        if (tag != kKivIdentityTag) return false;
        if (type != kKivLongType && type != kKivULongType) return convertID(type, value);
        *static_cast<KivObjectID*>(value) = fID;
        return true;
    }

    /// The ID, for `kKivIdentityTag` as a Long; else null.
    const void* getValueAddress(KivTag tag, KivBaseType type) const {
        return tag == kKivIdentityTag && type == kKivLongType ? &fID : nullptr;
    }

    /// Leaves `out` empty if there is no such object.
    void getObject(CKivSwizzler& out, const CKivCollection* node, int32_t index,
                   CKivPersistGate* gate) const;

protected:
    static int32_t IDOffset() { return KivOffsetOf(&EKivEntryIndirect::fID); }

private:
    bool convertID(KivBaseType type, void* value) const;

    KivObjectID fID = 0;
};

/// The ID and the object last found by it, which serves for as long as it is attached to an owner.
class EKivEntrySwizzled : public EKivEntryIndirect {
public:
    EKivEntrySwizzled() = default;
    explicit EKivEntrySwizzled(CKivPersist* object)
        : EKivEntryIndirect(object->getID()), fPointer(object) {}

    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

    void getObject(CKivSwizzler& out, const CKivCollection* node, int32_t index,
                   CKivPersistGate* gate) const;

    /// Takes the ID of `source` and moves its cached object here.
    void update(const EKivEntrySwizzled& source);

    void forgetObject() const { fPointer.assign(nullptr); }

private:
    mutable TKivSwizzler<CKivPersist> fPointer;
};

/// The ID, the mark of the object's record and, while it is loaded, the object. A leaf of such
/// entries owns its objects and is their parent. An entry without a mark stands for an object that
/// is not stored yet, or is a link to an object of another database, which it does not own.
class EKivEntryDirect : public EKivEntryIndirect {
public:
    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

    KivMark getMark() const { return fMark; }
    void setMark(KivMark mark) { fMark = mark; }

    /// The object if it is in memory.
    CKivPersist* getLoadedObject() const { return fPointer.get(); }

    /// Whether the loaded object has its record in another database.
    bool isLink() const { return fMark == 0 && fPointer && fPointer->isPermanent(); }

    /// Takes the object with its ID and its mark.
    void fill(CKivPersist* object);

    /// Takes the ID and mark of `source` and moves its loaded object here.
    void update(const EKivEntryDirect& source);

    /// Answers the object, which it reads from the mark as an object of the current object class,
    /// or finds in the current target database. With neither, `out` is left alone. Fails with "OS
    /// Error!" if the object cannot be made or found.
    void getObject(CKivSwizzler& out, const CKivCollection* node, int32_t index,
                   CKivPersistGate* gate, bool converting) const;

    /// Lets go of the loaded object, which loses its parent if that is `node`.
    void forgetObject(const CKivCollection* node) const;

    /// Lets go of the loaded object and detaches it, unless it is only linked. Answers true.
    bool revert();

    /// With `deep`, commits the object, which `force` loads if need be. Answers as the object does.
    bool commit(CKivCollection* node, int32_t index, CKivContainerStream* stream, bool force,
                bool compact, bool deep);

    /// Gives an object that has no record its file space.
    void add(CKivDatabase* database);

    /// Frees the object's record. The object stays loaded.
    void remove(CKivCollection* node, int32_t index, CKivDatabase* database);

    /// Lets recycling drop the object, if it can be had again. Answers whether it is gone.
    bool purge(int32_t* budget) const;

    /// Converts the object's record. Answers whether it moved.
    bool convert(CKivCollection* node, int32_t index, CKivFormat* from, CKivFormat* to);

protected:
    static CKivRecordMember* JoinPointerAndMark(CKivRecordMember* record);

private:
    TKivSwizzler<CKivPersist> readFromMark(const CKivCollection* node, bool converting) const;

    KivMark fMark = 0;
    mutable TKivSwizzler<CKivPersist> fPointer;
};

/// A cached object for an application's own leaves, in which one other reference to the object
/// does not keep it.
class EKivEntryRingSwizzled : public EKivEntry {
public:
    CKivPersist* getLoadedObject() const { return fPointer.get(); }
    void fill(CKivPersist* object) { fPointer.assign(object); }

    /// Lets go of an object that is clean, not busy and held by at most one other reference.
    bool purge(int32_t* budget) const;

private:
    mutable TKivSwizzler<CKivPersist> fPointer;
};

/// Chooses `EKivEntryIndirect` as the part of a typed entry that finds the object.
struct PKivIndirectEntry {
    using Entry = EKivEntryIndirect;
};
