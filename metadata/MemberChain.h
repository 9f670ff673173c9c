/*
 * Lets a range-based loop walk linked descriptors through getNext until it meets null, so a null
 * first member gives an empty loop. The members are borrowed and not owned.
 */
#pragma once

#include "kiv/metadata/Member.h"

/// The descriptors from `first` on, for a range-based loop.
class CKivMemberChain {
public:
    class Position {
    public:
        explicit Position(CKivMember* member) : fMember(member) {}
        CKivMember& operator*() const { return *fMember; }
        // The link is read after the loop's body has run, so the body must not delete the member
        // it is looking at.
        void operator++() { fMember = fMember->getNext(); }
        bool operator==(const Position&) const = default;

    private:
        CKivMember* fMember;
    };

    explicit CKivMemberChain(CKivMember* first) : fFirst(first) {}
    Position begin() const { return Position(fFirst); }
    static Position end() { return Position(nullptr); }

private:
    CKivMember* fFirst;
};
