#pragma once

#include "kiv/metadata/Member.h"

/// A descriptor whose field has parts that must learn their owner when an object is made: blobs,
/// sets, references, and the records and wrappers that hold such fields.
///
/// The complex members of a class form a chain that starts at the class record.
class CKivComplexMember : public CKivMember {
public:
    using CKivMember::CKivMember;

    /// Sets up the field of a new object.
    virtual void construct(const void* image, CKivPersist* owner);

    CKivComplexMember* getComplex() override { return this; }
    CKivComplexMember* getComplexMembers() const override { return fNextComplex; }

    /// Appends `member`, with whatever is chained behind it, and answers it.
    CKivComplexMember* addComplexMember(CKivComplexMember* member);
    CKivComplexMember* getLastComplex();

    /// Ends the chain at this member.
    void cutComplexChain() { fNextComplex = nullptr; }

private:
    CKivComplexMember* fNextComplex = nullptr;
};
