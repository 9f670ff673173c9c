#pragma once

#include "kiv/metadata/ComplexMember.h"
#include "kiv/navigation/SetValue.h"

/// Describes an `EKivSet` field. The owner's relatives through it are the members of the set. As a
/// value it is passed as the address of a pointer to the set, with `kKivSetType` or
/// `kKivPointerType`.
class CKivSetMember : public CKivComplexMember {
public:
    CKivSetMember(int32_t offset, KivTag tag, const char* name);

    KivDataType getDataType() const override { return kKivSetDataType; }
    int32_t getFileLength(const void* image, const CKivFormat* format) const override;

    /// Makes the set know its owner, this member's tag and the relative class.
    void construct(const void* image, CKivPersist* owner) override;

    /// The default set takes the class as that of its members, and sorts by the tag. With a
    /// relative tag, removing the owner also empties the set.
    void setRelativeInfo(KivTag relativeTag, KivClassID relativeClassID,
                         bool includeSubclasses) override;

    bool getValue(const void* image, KivBaseType type, void* out) const override;
    void* getValuePtr(const void* image, KivBaseType type) override;

    /// These three copy as `EKivSet::update` does.
    bool setValue(void* image, KivBaseType type, const void* in) override;
    bool getDefaultValue(KivBaseType type, void* out) const override;
    void update(void* image, CKivParent* parent, const void* sourceImage) override;

    const void* getDefaultValuePtr() const override { return &fDefault; }
    void resetValue(void* image, CKivParent* parent) override;

    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
    void writeObject(const void* image, CKivStream* stream) override;
    void add(void* image, CKivDatabase* database, CKivPersist* owner) override;
    void remove(void* image, CKivPersist* owner, CKivDatabase* database) override;
    bool commit(const void* image, CKivContainerStream* stream, bool force, bool compact,
                bool deep) override;
    bool revert(void* image) override;
    void convert(void* image, CKivFormat* inFormat, CKivFormat* outFormat) override;
    bool purge(const void* image, int32_t* budget) const override;
    void lock(const void* image) override;
    void unlock(const void* image) override;

    bool adopt(void* image, CKivPersist* owner, CKivPersist* relative) override;

    /// Takes `relative` out of the set. For null it empties the set, and with `fOwnsRelative` also
    /// removes the members from their database.
    bool orphan(void* image, CKivPersist* owner, CKivPersist* relative, bool direct) override;

    /// The first member.
    void getRelative(CKivSwizzler& out, const void* image, CKivPersist* owner) const override;
    int32_t getRelativeCount(const void* image, CKivPersist* owner) const override;

    /// A cursor over the members that match the selection's key; its class does not restrict them.
    /// For an order that the set does not have, the cursor walks a sorted copy, and edits through
    /// it do not reach the set.
    void getIterator(TKivSwizzler<CKivIterator>& out, const void* image, const CKivPersist* owner,
                     const CKivSelect* selection, bool ascending,
                     int32_t callerValue) const override;

    uint32_t doUntil(CKivSwizzler& out, void* image, KivObjectVisitor visitor, void* data,
                     bool load, int32_t callerValue) override;

private:
    EKivSet& set(const void* image) const { return fieldOf<EKivSet>(image); }
    EKivSet& setOf(const void* image, CKivParent* owner) const;

    EKivSet fDefault;
};
