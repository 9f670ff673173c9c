#pragma once

#include "kiv/metadata/ComplexMember.h"
#include "kiv/objectmodel/IDSwizzler.h"

/// Describes a `CKivIDSwizzler` field: a reference that is stored as the referent's object ID. As
/// a 32-bit number its value is that ID.
///
/// With an inverse tag, `adopt` and `orphan` keep the referent's side of the link in step; the two
/// sides may name each other. Both also keep an index on the field right.
class CKivIDSwizzlerMember : public CKivComplexMember {
public:
    /// Referents are looked up in `relativeClassID` and its subclasses.
    CKivIDSwizzlerMember(int32_t offset, KivTag tag, const char* name,
                         KivClassID relativeClassID = kKivPersistID);

    KivDataType getDataType() const override { return kKivIDSwizzlerDataType; }
    int32_t getFileLength(const void* image, const CKivFormat* format) const override;
    CKivKey* getKey() const override;
    void construct(const void* image, CKivPersist* owner) override;

    bool getValue(const void* image, KivBaseType type, void* out) const override;
    bool setValue(void* image, KivBaseType type, const void* in) override;
    bool getDefaultValue(KivBaseType type, void* out) const override;
    void* getValuePtr(const void* image, KivBaseType type) override;
    const void* getDefaultValuePtr() const override { return &fDefault; }
    bool isDifferentValue(void* image, KivBaseType type, const void* in) const override;
    bool setDifferentValue(void* image, KivBaseType type, const void* in) override;
    bool isEqual(const void* image, const void* otherImage) const override;
    void resetValue(void* image, CKivParent* parent) override;

    /// Copies the link, and counts no use of the referent.
    void update(void* image, CKivParent* parent, const void* sourceImage) override;

    /// Makes the field refer to `source` itself.
    void fill(void* image, CKivParent* parent, const CKivPersist* source) override;

    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
    void writeObject(const void* image, CKivStream* stream) override;
    void add(void* image, CKivDatabase* database, CKivPersist* owner) override;
    void remove(void* image, CKivPersist* owner, CKivDatabase* database) override;
    bool revert(void* image) override;
    bool purge(const void* image, int32_t* budget) const override;

    bool adopt(void* image, CKivPersist* owner, CKivPersist* relative) override;

    /// Empties the field, whatever it names.
    bool orphan(void* image, CKivPersist* owner, CKivPersist* relative, bool direct) override;
    void getRelative(CKivSwizzler& out, const void* image, CKivPersist* owner) const override;
    int32_t getRelativeCount(const void* image, CKivPersist* owner) const override;

    /// A cursor over the referent, if `selection` admits it.
    void getIterator(TKivSwizzler<CKivIterator>& out, const void* image, const CKivPersist* owner,
                     const CKivSelect* selection, bool ascending,
                     int32_t callerValue) const override;

private:
    CKivIDSwizzler& field(const void* image) const { return fieldOf<CKivIDSwizzler>(image); }
    CKivPersist* referent(const void* image) const;
    void repoint(void* image, CKivPersist* owner, CKivPersist* target) const;

    CKivIDSwizzler fDefault;
};
