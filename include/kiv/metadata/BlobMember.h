#pragma once

#include "kiv/metadata/RecordMember.h"
#include "kiv/storage/Blob.h"

/// Describes an `EKivBlob` field: a handle in the record, and bytes at an extent of their own.
class CKivBlobMember : public CKivComplexMember {
public:
    /// The default is no bytes.
    CKivBlobMember(int32_t offset, KivTag tag, const char* name);

    /// The default is `size` bytes. Unless `copy` is set, the member takes over `bytes`, which
    /// must come from `malloc`.
    CKivBlobMember(int32_t offset, KivTag tag, const char* name, const char* bytes, int32_t size,
                   bool isText, bool copy);

    KivDataType getDataType() const override { return kKivBlobDataType; }
    int32_t getFileLength(const void* image, const CKivFormat* format) const override;
    void construct(const void* image, CKivPersist* owner) override;

    /// `kKivBlobType` gives the address of the field. The pointer types give the address of the
    /// bytes, which recycling may free; the blob-text types give a copy.
    bool getValue(const void* image, KivBaseType type, void* out) const override;

    /// Copies the value. A blob-text field takes text of either width, and numbers as text.
    bool setValue(void* image, KivBaseType type, const void* in) override;

    /// For `kKivBlobType`, `out` is an `EKivBlob` that receives a copy.
    bool getDefaultValue(KivBaseType type, void* out) const override;
    void* getValuePtr(const void* image, KivBaseType type) override;
    const void* getDefaultValuePtr() const override { return &fDefault; }
    void resetValue(void* image, CKivParent* parent) override;
    void update(void* image, CKivParent* parent, const void* sourceImage) override;

    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
    void writeObject(const void* image, CKivStream* stream) override;
    void add(void* image, CKivDatabase* database, CKivPersist* owner) override;
    void remove(void* image, CKivPersist* owner, CKivDatabase* database) override;
    bool commit(const void* image, CKivContainerStream* stream, bool force, bool compact,
                bool deep) override;
    bool revert(void* image) override;
    bool purge(const void* image, int32_t* budget) const override;
    void lock(const void* image) override;
    void unlock(const void* image) override;

protected:
    EKivBlob& blob(const void* image) const { return fieldOf<EKivBlob>(image); }

    EKivBlob fDefault;
};

/// The record of a value that begins with an `EKivBlob`. Its list starts with the blob's own mark,
/// length and data, which can be got by tag; whatever changes or stores them goes through the blob.
class CKivBlobRecordMember : public CKivRecordMember {
public:
    /// Takes ownership of `members`. `dataMember` is one of them, or null, and is not needed.
    CKivBlobRecordMember(CKivMember* members, const CKivMember* dataMember, KivTag tag,
                         const char* name);

    /// As those of `CKivRecordMember`, but the record made for a null `record` is a blob record.
    template <class... Members>
    static CKivRecordMember* Join(CKivRecordMember* record, std::unique_ptr<Members>... members) {
        return CKivRecordMember::Join(JoinMembers(nullptr, record), std::move(members)...);
    }
    static CKivRecordMember* JoinMembers(CKivMember* chain, CKivRecordMember* record);

    /// The blob's bytes, loaded if need be.
    void getBlobData(const void* image, char** out) const;

    void construct(const void* image, CKivPersist* owner) override;
    void resetValue(void* image, CKivParent* parent) override;
    void update(void* image, CKivParent* parent, const void* sourceImage) override;
    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;

    /// Writes the bytes too, whether or not they have been reported changed.
    void writeObject(const void* image, CKivStream* stream) override;
    void add(void* image, CKivDatabase* database, CKivPersist* owner) override;
    void remove(void* image, CKivPersist* owner, CKivDatabase* database) override;
    bool revert(void* image) override;
    void lock(const void* image) override;
    void unlock(const void* image) override;

private:
    EKivBlob& blob(const void* image) const { return fieldOf<EKivBlob>(image); }

    /// Calls `action` for each member but the blob's own three.
    template <class Action>
    void forEachOtherMember(Action action) const;
};
