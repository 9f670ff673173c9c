#pragma once

#include "kiv/metadata/Member.h"

/// Describes the "many" side of a one-to-many relation that only the other side stores. The
/// relatives are the objects whose field of the relative tag refers to the owner. The member has no
/// field; every request searches the database, which scans the relative class unless that field is
/// indexed.
///
/// An owner has no relatives while it has no database, or when the relatives' field cannot be
/// searched for.
class CKivPseudoSetMember : public CKivMember {
public:
    /// With `kKivPersistID` as the relative class, the relatives' field is looked up in the owner's
    /// own class.
    CKivPseudoSetMember(KivTag tag, const char* name, KivTag relativeTag = kKivNullTag,
                        KivTag inverseTag = kKivNullTag, KivClassID relativeClassID = kKivPersistID,
                        bool includeSubclasses = true);

    KivDataType getDataType() const override { return kKivPseudoSetDataType; }

    // There is no value.
    bool getValue(const void*, KivBaseType, void*) const override { return false; }
    bool setValue(void*, KivBaseType, const void*) override { return false; }
    bool getDefaultValue(KivBaseType, void*) const override { return true; }
    void* getValuePtr(const void*, KivBaseType) override { return nullptr; }
    const void* getDefaultValuePtr() const override { return nullptr; }
    bool isEqual(const void*, const void*) const override { return false; }
    void update(void*, CKivParent*, const void*) override {}

    /// Counts one use of the owner for each relative that it has already.
    void add(void* image, CKivDatabase* database, CKivPersist* owner) override;
    /// Orphans the relatives only: the inverse tag does not name a side that `add` joined.
    void remove(void* image, CKivPersist* owner, CKivDatabase* database) override;

    /// Makes `relative` refer to the owner, after its former owner has orphaned it.
    bool adopt(void* image, CKivPersist* owner, CKivPersist* relative) override;

    /// Resets the field of `relative`. For null it goes through all relatives: with
    /// `fOwnsRelative` it removes them from the database; otherwise the owner loses one use for
    /// each, and their fields stay as they are.
    bool orphan(void* image, CKivPersist* owner, CKivPersist* relative, bool direct) override;

    /// The object of the relative class whose field of the inverse tag holds the owner's value of
    /// the relative tag. Where no such key can be made, as for a reference, the first relative.
    void getRelative(CKivSwizzler& out, const void* image, CKivPersist* owner) const override;
    int32_t getRelativeCount(const void* image, CKivPersist* owner) const override;

    /// A cursor over the relatives that `selection` admits, of any class for null.
    void getIterator(TKivSwizzler<CKivIterator>& out, const void* image, const CKivPersist* owner,
                     const CKivSelect* selection, bool ascending,
                     int32_t callerValue) const override;

private:
    void getRelationKey(TKivSwizzler<CKivKey>& key, const CKivPersist* owner) const;
    void getRelatives(TKivSwizzler<CKivIterator>& out, const CKivPersist* owner) const;
    void orphanRelatives(CKivPersist* owner);
};
