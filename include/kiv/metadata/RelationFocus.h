#pragma once

class CKivMember;
class CKivPersist;

/// Notes, for the length of a scope, that a member is changing a relation of one owner. The two
/// sides of a link tell each other of every change; this is how a side knows the echo of its own.
class CKivRelationFocus {
public:
    CKivRelationFocus(const CKivPersist* owner, const CKivMember* member)
        : fOwner(owner), fMember(member), fOuter(FInnermost) {
        FInnermost = this;
    }
    CKivRelationFocus(const CKivRelationFocus&) = delete;
    CKivRelationFocus& operator=(const CKivRelationFocus&) = delete;
    ~CKivRelationFocus() { FInnermost = fOuter; }

    /// Whether an enclosing scope is already at work on the same owner and member.
    bool isReentry() const {
        for (const CKivRelationFocus* focus = fOuter; focus != nullptr; focus = focus->fOuter) {
            if (focus->fOwner == fOwner && focus->fMember == fMember) return true;
        }
        return false;
    }

private:
    static inline constinit const CKivRelationFocus* FInnermost = nullptr;

    const CKivPersist* fOwner;
    const CKivMember* fMember;
    const CKivRelationFocus* fOuter;
};
