#pragma once

#include <memory>

#include "kiv/metadata/ComplexMember.h"

class CKivCollection;
class CKivDoDBVerb;
class CKivPlainLayout;

/// Describes an array of fixed capacity inside an object. Only the live entries are read and
/// written, but a record has room for all, so that it never moves when entries are added.
///
/// Constructing, adding, removing, committing, updating, reverting and purging the entries is left
/// to the class that holds the array.
class CKivListMember : public CKivComplexMember {
public:
    /// Takes ownership of `entryMember`, whose offsets count from the start of an entry.
    CKivListMember(int32_t offset, int32_t entrySize, int32_t maxEntries, KivTag tag,
                   const char* name, CKivMember* entryMember);

    /// Names the member that holds the number of live entries. It must come before the list in the
    /// same record. Without one, all entries are live. A `CKivCountMember` learns the capacity.
    void setCountMember(CKivMember* countMember);

    CKivMember* getEntryMember() const { return fEntryMember.get(); }
    int32_t getMaxEntries() const { return fMaxEntries; }

    /// The number of live entries. False if it does not come from a count member.
    virtual bool getCount(const void* image, int32_t* count) const;

    virtual void* entryAddress(const void* image, int32_t index) const;

    /// Reads one entry in place. `verb` and `mode` are for lists that insert what they read.
    virtual void readEntry(void* image, CKivCollection* node, CKivDoDBVerb& verb, int32_t index,
                           CKivStream* stream, uint8_t mode);
    virtual void writeEntry(void* image, CKivCollection* node, int32_t index, CKivStream* stream);

    /// The value of an entry as a whole, provided that its descriptor has or is a member with the
    /// tag. A record has no such value, so for records the answer is false.
    bool getEntryValue(const void* image, int32_t index, KivTag tag, KivBaseType type,
                       void* out) const;
    bool setEntryValue(const void* image, int32_t index, KivTag tag, KivBaseType type,
                       void* in) const;

    KivDataType getDataType() const override { return kKivListDataType; }
    int32_t getFileLength(const void* image, const CKivFormat* format) const override;

    /// The array's address, for `kKivListType` and `kKivPointerType`.
    bool getValue(const void* image, KivBaseType type, void* out) const override;
    bool setValue(void*, KivBaseType, const void*) override { return false; }
    bool getDefaultValue(KivBaseType, void*) const override { return false; }
    void* getValuePtr(const void* image, KivBaseType) override { return fieldAddress(image); }
    const void* getDefaultValuePtr() const override { return nullptr; }

    void update(void*, CKivParent*, const void*) override {}
    void add(void*, CKivDatabase*, CKivPersist*) override {}
    void remove(void*, CKivPersist*, CKivDatabase*) override {}

    /// Fails with "OS Error!" if the count just read is negative or above the capacity, and sets
    /// that count to 0.
    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;

    // Handed to each live entry.
    void writeObject(const void* image, CKivStream* stream) override;
    void resetValue(void* image, CKivParent* parent) override;
    void convert(void* image, CKivFormat* inFormat, CKivFormat* outFormat) override;
    void lock(const void* image) override;
    void unlock(const void* image) override;
    bool orphanAll(void* image, CKivPersist* owner, bool direct) override;

private:
    template <class Action>
    void forEachEntry(const void* image, Action action) const;

    /// Whether the entries go to a container stream as their own bytes, and so can move in one
    /// transfer; `layout` then describes one.
    bool isPlain(const CKivStream* stream, CKivPlainLayout& layout) const;
    void readPlainly(void* image, const CKivPlainLayout& layout, CKivStream* stream) const;
    void writePlainly(const void* image, const CKivPlainLayout& layout, CKivStream* stream) const;

    bool entryHasTag(KivTag tag) const;

    int32_t fEntrySize;
    int32_t fMaxEntries;
    std::unique_ptr<CKivMember> fEntryMember;
    const CKivRecordMember* fEntryRecord;  ///< `fEntryMember`, if it is a record.
    CKivMember* fCountMember = nullptr;
};

/// The list member of an array of `Entry`.
template <class Entry>
class TKivListMember : public CKivListMember {
public:
    using CKivListMember::CKivListMember;

    TKivListMember(int32_t offset, int32_t maxEntries, KivTag tag, const char* name,
                   CKivMember* entryMember)
        : CKivListMember(offset, sizeof(Entry), maxEntries, tag, name, entryMember) {}
};
