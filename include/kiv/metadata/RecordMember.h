#pragma once

#include <initializer_list>
#include <memory>

#include "kiv/metadata/ComplexMember.h"

class CKivString;

/// The layout of a class, or of a record embedded in one: a list of descriptors, which it owns and
/// to which it hands every operation in stored order. Their offsets count from the record's own,
/// which is never negative.
///
///     static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
///         record = CKivRecordMember::Join(
///             record,
///             std::make_unique<CKivLongMember>(KivOffsetOf(&Person::fAge), kAgeTag, "Age"),
///             std::make_unique<CKivStringMember>(KivOffsetOf(&Person::fName), kNameTag, "Name",
///             32));
///         return CKivPersist::CreateMetadata(record, classID);
///     }
class CKivRecordMember : public CKivComplexMember {
public:
    /// Takes ownership of the chain `members`, which may be null.
    explicit CKivRecordMember(CKivMember* members = nullptr, KivTag tag = kKivNullTag,
                              const char* name = nullptr);
    ~CKivRecordMember() override;

    // Building

    /// Puts `members` in front of those of `record`, in the order given, and answers the record.
    /// For a null `record` it makes one, which the caller owns.
    template <class... Members>
    static CKivRecordMember* Join(CKivRecordMember* record, std::unique_ptr<Members>... members) {
        if (record == nullptr) record = new CKivRecordMember;
        return JoinMembers(Chain({members.release()...}), record);
    }

    /// The same for a chain linked with `setNext`, of which the record takes ownership.
    static CKivRecordMember* JoinMembers(CKivMember* chain, CKivRecordMember* record);

    /// Finishes the record of an entry or embedded value: places it, names it and validates it.
    /// Answers this record.
    CKivRecordMember* embedAs(int32_t offset, KivTag tag, const char* name);

    /// A class record carries its class ID as its tag, and the name of its class.
    void setTag(KivTag tag) { fTag = tag; }
    void setName(const char* name) { fName = name; }

    /// Builds the chain of complex members. An embedded record is finished before the record that
    /// holds it, where it is one link of the chain and constructs its own members.
    void validate();

    /// Deletes the first member with the tag. False if there is none.
    bool removeEmbeddedMemberByTag(KivTag tag);

    /// Stores the member with the tag only in files whose user format and engine format lie in the
    /// two ranges, ends included. Answers true, even if no member has the tag.
    bool setMemberFormat(KivTag tag, uint32_t userLow, uint32_t userHigh, uint32_t engineLow,
                         uint32_t engineHigh);

    // The members. Lookups do not descend into embedded records; for a tag or name that no member
    // has they answer null, the null type or false.

    CKivMember* getFirstMember() const { return fMembers; }
    CKivMember* getEmbeddedMemberByTag(KivTag tag) const;
    CKivMember* getEmbeddedMemberByName(const char* name) const;
    KivDataType getEmbeddedTagDataType(KivTag tag) const;
    KivBaseType getEmbeddedTagType(KivTag tag) const;
    const char* getEmbeddedTagName(KivTag tag) const;
    bool getEmbeddedTagName(KivTag tag, CKivString& out) const;

    /// The tag of the member at `index`, which is counted down on the way. The null tag past the
    /// last member.
    KivTag getEmbeddedTag(uint32_t& index) const;

    bool getEmbeddedValue(const void* image, KivTag tag, KivBaseType type, void* out) const;
    virtual bool setEmbeddedValue(void* image, KivTag tag, KivBaseType type, const void* in);

    /// The member with the tag, if an embedded value has been got or set through it.
    CKivMember* getValuedMemberByTag(KivTag tag) const;

    /// Null for a record at an offset other than 0, whose members do not work on the owner's image.
    CKivMember* getMemberByOffset(int32_t offset) const override;

    void lockAll(const void* image);
    void unlockAll(const void* image);

    /// The data type in the record's tag.
    KivDataType getDataType() const override;

    // A record has no value as a whole.
    bool getValue(const void*, KivBaseType, void*) const override { return false; }
    bool setValue(void*, KivBaseType, const void*) override { return false; }
    bool getDefaultValue(KivBaseType, void*) const override { return false; }
    void* getValuePtr(const void*, KivBaseType) override { return nullptr; }
    const void* getDefaultValuePtr() const override { return nullptr; }

    // Handed to the members.
    int32_t getFileLength(const void* image, const CKivFormat* format) const override;
    void construct(const void* image, CKivPersist* owner) override;
    void resetValue(void* image, CKivParent* parent) override;
    void update(void* image, CKivParent* parent, const void* sourceImage) override;
    void fill(void* image, CKivParent* parent, const CKivPersist* source) override;
    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
    void writeObject(const void* image, CKivStream* stream) override;
    bool describePlainly(CKivPlainLayout& layout, int32_t base) const override;
    void add(void* image, CKivDatabase* database, CKivPersist* owner) override;
    void remove(void* image, CKivPersist* owner, CKivDatabase* database) override;
    bool commit(const void* image, CKivContainerStream* stream, bool force, bool compact,
                bool deep) override;
    bool revert(void* image) override;
    void convert(void* image, CKivFormat* inFormat, CKivFormat* outFormat) override;
    bool purge(const void* image, int32_t* budget) const override;
    void lock(const void* image) override { lockAll(image); }
    void unlock(const void* image) override { unlockAll(image); }
    bool orphanAll(void* image, CKivPersist* owner, bool direct) override;
    uint32_t doUntil(CKivSwizzler& out, void* image, KivObjectVisitor visitor, void* data,
                     bool load, int32_t callerValue) override;

protected:
    /// Links `members` in order and answers the first.
    static CKivMember* Chain(std::initializer_list<CKivMember*> members);

    CKivMember* matchOffset(int32_t offset) const override { return getMemberByOffset(offset); }

private:
    CKivMember* findValuedMember(KivTag tag) const;

    /// Lets `replacement` follow where `member` did.
    void relink(const CKivMember* member, CKivMember* replacement);

    CKivMember* fMembers;
    mutable CKivMember* fValuedMembers = nullptr;
    bool fHasComplexMembers = false;
};
