#pragma once

#include "kiv/metadata/DelegateMember.h"

/// A descriptor without a field.
class CKivVoidMember : public CKivMember {
public:
    constexpr explicit CKivVoidMember(int32_t offset = 0, KivTag tag = kKivNullTag,
                                      const char* name = "NoOp")
        : CKivMember(offset, tag, name) {}

    bool getValue(const void*, KivBaseType, void*) const override { return false; }
    bool setValue(void*, KivBaseType, const void*) override { return false; }
    bool getDefaultValue(KivBaseType, void*) const override { return false; }
    void* getValuePtr(const void*, KivBaseType) override { return nullptr; }
    const void* getDefaultValuePtr() const override { return nullptr; }
    void update(void*, CKivParent*, const void*) override {}
};

/// A field whose stored form depends on the format of the file: a chain of alternatives, each for
/// a range of engine formats and a range of user formats, ends included.
///
/// Streams and databases get the first alternative that covers their format. If none does, the
/// field is not stored and keeps the value it was constructed with. Everything else goes to the
/// first alternative.
class CKivFormatMember : public CKivDelegateMember {
public:
    /// The upper end of a range that has none.
    static constexpr uint32_t kLastFormat = UINT32_MAX;

    /// Stands for a field in the formats that do not store it.
    static TKivImmortal<CKivVoidMember> FNoOp;

    /// An alternative for all formats, until the ranges are set.
    using CKivDelegateMember::CKivDelegateMember;

    /// An alternative for a range of engine formats and every user format.
    CKivFormatMember(std::unique_ptr<CKivMember> member, uint32_t engineLow, uint32_t engineHigh,
                     std::unique_ptr<CKivFormatMember> nextFormat = nullptr);

    void setKivFormats(uint32_t low, uint32_t high);
    void setUserFormats(uint32_t low, uint32_t high);

    /// Sets the alternative that is tried after this one.
    void setNextFormat(std::unique_ptr<CKivFormatMember> next) { fNextFormat = std::move(next); }

    /// The descriptor of the field in a format; `FNoOp` if no alternative covers it.
    CKivMember* getMember(uint32_t userFormat, uint32_t engineFormat) const;

    int32_t getFileLength(const void* image, const CKivFormat* format) const override;
    CKivKey* getKey() const override;
    void update(void* image, CKivParent* parent, const void* sourceImage) override;
    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
    void writeObject(const void* image, CKivStream* stream) override;
    void add(void* image, CKivDatabase* database, CKivPersist* owner) override;
    void remove(void* image, CKivPersist* owner, CKivDatabase* database) override;
    bool commit(const void* image, CKivContainerStream* stream, bool force, bool compact,
                bool deep) override;
    void getIterator(TKivSwizzler<CKivIterator>& out, const void* image, const CKivPersist* owner,
                     const CKivSelect* selection, bool ascending,
                     int32_t callerValue) const override;

private:
    CKivMember* memberFor(const CKivFormat* format) const;

    uint32_t fKivFormatLow = 0;
    uint32_t fKivFormatHigh = kLastFormat;
    uint32_t fUserFormatLow = 0;
    uint32_t fUserFormatHigh = kLastFormat;
    std::unique_ptr<CKivFormatMember> fNextFormat;
};
