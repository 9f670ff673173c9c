/*
 * Puts a layer around a field descriptor so that a subclass can change some operations on the
 * field and leave the others as they were. The transient wrapper replaces the calls that size,
 * copy, read, write and commit the field with empty ones, while getting and setting values stay
 * with the base class. Its own subclass replaces the read once more, to reset the field.
 */
#pragma once

#include <memory>

#include "kiv/metadata/ComplexMember.h"

/// Wraps and owns another descriptor, whose place, tag, name and relation it takes on. Settings
/// made on the wrapper afterwards do not reach the wrapped descriptor.
class CKivDelegateMember : public CKivComplexMember {
public:
    explicit CKivDelegateMember(std::unique_ptr<CKivMember> member);
    // Takes ownership of a raw pointer, so `member` must come from `new`, and the caller must
    // neither delete it nor give it to a second wrapper.
    explicit CKivDelegateMember(CKivMember* member)
        : CKivDelegateMember(std::unique_ptr<CKivMember>(member)) {}

    // The wrapper keeps ownership, so the pointer is good only while the wrapper lives.
    CKivMember* getWrappedMember() const { return fMember.get(); }

    /// The wrapper is complex only if the wrapped descriptor is.
    CKivComplexMember* getComplex() override;
    // Present whatever is wrapped, so the static type `CKivComplexMember` does not tell whether
    // the field has parts to set up; `getComplex` does.
    void construct(const void* image, CKivPersist* owner) override;
    void setNext(CKivMember* next) override;

    KivDataType getDataType() const override;
    int32_t getFileLength(const void* image, const CKivFormat* format) const override;
    bool getValue(const void* image, KivBaseType type, void* out) const override;
    bool setValue(void* image, KivBaseType type, const void* in) override;
    bool getDefaultValue(KivBaseType type, void* out) const override;
    void* getValuePtr(const void* image, KivBaseType type) override;
    const void* getDefaultValuePtr() const override;
    bool isDifferentValue(void* image, KivBaseType type, const void* in) const override;
    bool setDifferentValue(void* image, KivBaseType type, const void* in) override;
    bool isEqual(const void* image, const void* otherImage) const override;
    void resetValue(void* image, CKivParent* parent) override;
    void update(void* image, CKivParent* parent, const void* sourceImage) override;
    void fill(void* image, CKivParent* parent, const CKivPersist* source) override;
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
    bool orphan(void* image, CKivPersist* owner, CKivPersist* relative, bool direct) override;
    void getRelative(CKivSwizzler& out, const void* image, CKivPersist* owner) const override;
    int32_t getRelativeCount(const void* image, CKivPersist* owner) const override;
    uint32_t doUntil(CKivSwizzler& out, void* image, KivObjectVisitor visitor, void* data,
                     bool load, int32_t callerValue) override;

private:
    std::unique_ptr<CKivMember> fMember;
};

/// A field that lives in memory only: it can be got and set, but is neither stored nor copied.
class CKivTransientMember : public CKivDelegateMember {
public:
    using CKivDelegateMember::CKivDelegateMember;

    // Zero agrees with `writeObject`, which writes nothing. A subclass that stores bytes has to
    // override the length, the read and the write together.
    int32_t getFileLength(const void*, const CKivFormat*) const override { return 0; }
    void update(void*, CKivParent*, const void*) override {}
    // Takes no bytes, as none were written, and the field keeps the value it had before the read.
    // Consuming even one byte would shift whatever is read next.
    void readObject(void*, CKivStream*, CKivPersist*) override {}
    void writeObject(const void*, CKivStream*) override {}
    void add(void*, CKivDatabase*, CKivPersist*) override {}
    void remove(void*, CKivPersist*, CKivDatabase*) override {}
    // `force` and `deep` make no difference here.
    bool commit(const void*, CKivContainerStream*, bool, bool, bool) override { return false; }
    void convert(void*, CKivFormat*, CKivFormat*) override {}
};

/// A transient field that goes back to its default whenever its object is read.
class CKivTransientInitMember : public CKivTransientMember {
public:
    using CKivTransientMember::CKivTransientMember;

    // The inherited length is 0, so the reset has to leave the stream's position alone.
    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
};
