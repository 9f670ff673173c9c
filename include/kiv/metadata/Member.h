#pragma once

#include "kiv/metadata/TypeCodes.h"
#include "kiv/objectmodel/Persist.h"

class CKivComplexMember;
class CKivPlainLayout;

/// The offset of a field that is in the file but not in the object. Such a field is read and
/// dropped, and is written as zero or empty; every other operation on it does nothing.
inline constexpr int32_t kKivNotInMemory = -1;

/// Describes one field of a persistent class: where it lies, its tag, name and type, and how it is
/// stored, converted, copied and related to other objects.
///
/// One descriptor serves all objects of its class. Its operations therefore take an `image`: the
/// address of the object, or of the entry or embedded record that the offset counts from. They
/// work on memory alone; `CKivPersist::setValue` is what keeps indices and change reports right.
class CKivMember {
public:
    /// `name` is not copied, and may be null.
    constexpr CKivMember(int32_t offset, KivTag tag, const char* name)
        : fTag(tag), fOffset(offset), fName(name) {}
    CKivMember(const CKivMember&) = delete;
    CKivMember& operator=(const CKivMember&) = delete;

    /// Derived descriptors hold counted references, whose release can throw.
    virtual ~CKivMember() noexcept(false);

    /// A new descriptor, owned by the caller, of the class that stores `dataType`. Fails with
    /// "OS Error!" if there is none.
    static CKivMember* GetByDataType(KivDataType dataType, int32_t offset, KivTag tag,
                                     const char* name);

    /// Takes ownership of a finished class record, until `Cleanup`.
    static void RegisterClassMembers(CKivRecordMember* record);

    /// Deletes every registered class record.
    static void Cleanup();

    // Description

    int32_t getOffset() const { return fOffset; }
    KivTag getTag() const { return fTag; }
    const char* getName() const { return fName; }
    bool isInMemory() const { return fOffset >= 0; }
    virtual KivDataType getDataType() const;
    KivBaseType getBaseType() const { return KivBaseTypeOf(getDataType()); }

    /// Sets the capacity of a text field; other descriptors ignore it.
    virtual void setStringLength(int16_t length);

    /// The room that the field needs in a record of `format`.
    virtual int32_t getFileLength(const void* image, const CKivFormat* format) const;

    /// A new, uncounted search key of the field's type, without tag or value; null if there is no
    /// such key.
    virtual CKivKey* getKey() const;

    // The chain. It belongs to the record that holds it, not to its first descriptor.

    CKivMember* getNext() const { return fNext; }
    virtual void setNext(CKivMember* next);
    CKivMember* getLast();

    /// The first match from this descriptor on, or null.
    CKivMember* getMemberByTag(KivTag tag) const;
    CKivMember* getMemberByName(const char* name) const;
    virtual CKivMember* getMemberByOffset(int32_t offset) const;

    /// One step of counting along a chain: the tag if `index` is 0; otherwise the null tag, with
    /// `index` lowered by one.
    KivTag getTag(uint32_t& index) const;

    /// The link of the record's list of members that have been used by tag.
    CKivMember* getNextValued() const { return fNextValued; }
    void setNextValued(CKivMember* next) { fNextValued = next; }

    /// This descriptor, if its field has parts to be constructed; otherwise null.
    virtual CKivComplexMember* getComplex();

    /// The next descriptor on the chain of complex members.
    virtual CKivComplexMember* getComplexMembers() const;

    // Values. An operation that takes a base type answers false if it cannot convert.

    virtual bool getValue(const void* image, KivBaseType type, void* out) const = 0;
    virtual bool setValue(void* image, KivBaseType type, const void* in) = 0;
    virtual bool getDefaultValue(KivBaseType type, void* out) const = 0;

    /// The address of the field in its own form, whatever `type` is; null if there is no field.
    virtual void* getValuePtr(const void* image, KivBaseType type) = 0;
    virtual const void* getDefaultValuePtr() const = 0;

    /// Whether the field differs from `in`, which is in the field's own form whatever `type` is.
    /// Descriptors that do not compare answer false.
    virtual bool isDifferentValue(void* image, KivBaseType type, const void* in) const;

    /// Sets the field and answers whether it changed. Descriptors that do not compare answer
    /// whether it was set.
    virtual bool setDifferentValue(void* image, KivBaseType type, const void* in);

    /// Whether two images are known to hold the same value.
    virtual bool isEqual(const void* image, const void* otherImage) const;

    virtual void resetValue(void* image, CKivParent* parent);

    /// Copies the field from another image of the same layout.
    virtual void update(void* image, CKivParent* parent, const void* sourceImage) = 0;

    /// Fills the field of an entry that stands for the object `source`.
    virtual void fill(void* image, CKivParent* parent, const CKivPersist* source);

    // The owner's life in a database

    virtual void readObject(void* image, CKivStream* stream, CKivPersist* owner);
    virtual void writeObject(const void* image, CKivStream* stream);

    /// Adds the field to `layout`, at `base` plus its offset, where it goes to a container stream
    /// as its own bytes. False for any other field, and for one that is not in memory.
    virtual bool describePlainly(CKivPlainLayout& layout, int32_t base) const;

    /// Called when the owner is added. With an inverse tag, the relative adopts the owner.
    virtual void add(void* image, CKivDatabase* database, CKivPersist* owner);

    /// Called when the owner is removed, undoing `add`: with an inverse tag, the relative lets go
    /// of the owner. With a relative tag, the relatives are orphaned. Neither happens when the
    /// owner only leaves to come back under another ID.
    virtual void remove(void* image, CKivPersist* owner, CKivDatabase* database);

    /// Commits what the field keeps outside the record. True if the record must be written.
    virtual bool commit(const void* image, CKivContainerStream* stream, bool force, bool compact,
                        bool deep);

    /// Drops unsaved changes of what the field keeps outside the record.
    virtual bool revert(void* image);

    /// Takes what the field keeps outside the record from one file format to another.
    virtual void convert(void* image, CKivFormat* inFormat, CKivFormat* outFormat);

    /// Gives back memory that the field holds. True if nothing keeps the owner in memory.
    virtual bool purge(const void* image, int32_t* budget) const;

    /// Keeps what the field holds in memory and in its place in the file. Locks nest.
    virtual void lock(const void* image);
    virtual void unlock(const void* image);

    // Relations. A plain field relates its owner to the object of the relative class whose field
    // of the relative tag holds the same value.

    virtual void setRelativeInfo(KivTag relativeTag, KivClassID relativeClassID,
                                 bool includeSubclasses);
    KivTag getRelativeTag() const { return fRelativeTag; }
    KivClassID getRelativeClassID() const { return fRelativeClassID; }
    bool includesSubclasses() const { return fIncludeSubclasses; }
    bool isRelation() const { return fRelativeTag != kKivNullTag || fInverseTag != kKivNullTag; }

    /// Makes the field name `relative`. A plain field that changes counts a use of the owner.
    virtual bool adopt(void* image, CKivPersist* owner, CKivPersist* relative);

    /// Resets the field and lets go of `relative`, or for null of the object that the field named.
    /// With `direct` the image is changed behind the owner's back, as suits an owner that is being
    /// removed. Without it, a field that is no relation is left alone.
    virtual bool orphan(void* image, CKivPersist* owner, CKivPersist* relative, bool direct);
    virtual bool orphanAll(void* image, CKivPersist* owner, bool direct);

    /// Finds the related object. Unless the relative tag is indexed, this scans its class.
    virtual void getRelative(CKivSwizzler& out, const void* image, CKivPersist* owner) const;
    virtual int32_t getRelativeCount(const void* image, CKivPersist* owner) const;

    /// A cursor over the objects of `selection`, or of all classes for null, that hold this
    /// field's value under this field's own tag. Empty if the owner has no database.
    virtual void getIterator(TKivSwizzler<CKivIterator>& out, const void* image,
                             const CKivPersist* owner, const CKivSelect* selection, bool ascending,
                             int32_t callerValue) const;

    /// Calls `visitor` for the objects of a set until it answers non-zero, and answers that.
    virtual uint32_t doUntil(CKivSwizzler& out, void* image, KivObjectVisitor visitor, void* data,
                             bool load, int32_t callerValue);

    /// A search key with the field's tag and its own copy of the field's value. Empty if the
    /// field's type has no key class.
    void getValueKey(TKivSwizzler<CKivKey>& out, const void* image) const;

    /// Whether orphaning removes the relative from its database. Set while the class is described.
    bool fOwnsRelative = false;

    /// The relative's member that refers back to the owner. Set while the class is described.
    KivTag fInverseTag = kKivNullTag;

protected:
    void* fieldAddress(const void* image) const {
        return const_cast<char*>(static_cast<const char*>(image)) + fOffset;
    }

    template <class Field>
    Field& fieldOf(const void* image) const {
        return *static_cast<Field*>(fieldAddress(image));
    }

    /// Whether removing `owner` lets go of the relatives.
    bool orphansOnRemove(const CKivPersist* owner) const;

    /// The two halves of `remove`, for a member that does not adopt through `add`, or that must
    /// leave the inverse while its field still names the relative.
    void leaveInverse(const void* image, CKivPersist* owner) const;
    void orphanOnRemove(void* image, CKivPersist* owner);

    /// A cursor over the objects of `selection` that also match `key`.
    static void GetKeyedIterator(TKivSwizzler<CKivIterator>& out, CKivDatabase* database,
                                 CKivKey* key, const CKivSelect* selection, bool ascending,
                                 int32_t callerValue);

    /// What `getMemberByOffset` finds in this descriptor alone, without the rest of the chain.
    virtual CKivMember* matchOffset(int32_t offset) const;

    KivTag fTag;
    int32_t fOffset;
    const char* fName;
    KivTag fRelativeTag = kKivNullTag;
    KivClassID fRelativeClassID = kKivPersistID;
    bool fIncludeSubclasses = true;

private:
    /// The registered class records, linked through `fNext`.
    static CKivRecordMember* FMemberHead;

    CKivMember* fNext = nullptr;
    CKivMember* fNextValued = nullptr;
};
