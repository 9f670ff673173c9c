#pragma once

#include "kiv/metadata/ComplexMember.h"
#include "kiv/storage/ContainerLocation.h"
#include "kiv/storage/OddIDSwizzler.h"

/// Describes a `TKivOddIDSwizzler<T>` field, which is stored as its ID. As `kKivOddIDSwizzlerType`
/// its value is a `uintptr_t`: the reference's word. It exists for container locations.
template <class T>
class TKivOddIDSwizzlerMember : public CKivComplexMember {
public:
    using Reference = TKivOddIDSwizzler<T>;
    using CKivComplexMember::CKivComplexMember;

    /// Null for a field that is not in memory.
    Reference* valueAddress(const void* image) const {
        return isInMemory() ? &fieldOf<Reference>(image) : nullptr;
    }

    KivDataType getDataType() const override { return kKivOddIDSwizzlerDataType; }
    int32_t getFileLength(const void* image, const CKivFormat* format) const override;

    /// The default is the empty reference.
    bool getDefaultValue(KivBaseType type, void* out) const override;
    void getDefaultValue(Reference& out) const { out.setWord(kDefaultWord); }
    const void* getDefaultValuePtr() const override { return &fDefault; }

    /// The 32-bit integer types give the ID.
    bool getValue(const void* image, KivBaseType type, void* out) const override;
    bool setValue(void* image, KivBaseType type, const void* in) override;
    void* getValuePtr(const void* image, KivBaseType type) override;
    bool isEqual(const void* image, const void* otherImage) const override;
    void resetValue(void* image, CKivParent* parent) override;
    void update(void* image, CKivParent* parent, const void* sourceImage) override;

    /// Makes the field name `source`. Anything but a `T` fails with "OS Error!".
    void fill(void* image, CKivParent* parent, const CKivPersist* source) override;

    /// Answers false if `relative` is not a `T`.
    bool adopt(void* image, CKivPersist* owner, CKivPersist* relative) override;
    bool orphan(void* image, CKivPersist* owner, CKivPersist* relative, bool direct) override;

    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
    void writeObject(const void* image, CKivStream* stream) override;
    void add(void* image, CKivDatabase* database, CKivPersist* owner) override;
    void remove(void* image, CKivPersist* owner, CKivDatabase* database) override;
    bool revert(void* image) override;
    bool purge(const void* image, int32_t* budget) const override;

protected:
    /// Makes the field name `object`, or nothing, in the database of `owner`.
    void refer(void* image, const CKivParent* owner, const T* object) const;

private:
    static constexpr uintptr_t kDefaultWord = 0;

    Reference fDefault;
};

extern template class TKivOddIDSwizzlerMember<CKivContainerLocation>;

/// Describes a field that names the database in which some object lies.
class TKivContainerLocationSwizzlerMember : public TKivOddIDSwizzlerMember<CKivContainerLocation> {
public:
    using TKivOddIDSwizzlerMember::TKivOddIDSwizzlerMember;

    /// Names the database of `source` through a location stored in the parent's database. The
    /// field is emptied when the two are the same.
    void fill(void* image, CKivParent* parent, const CKivPersist* source) override;
};
