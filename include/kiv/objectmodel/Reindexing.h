#pragma once

#include "kiv/objectmodel/Persist.h"

/// Keeps an object's parts in memory for the length of a scope.
class CKivMemberLock {
public:
    explicit CKivMemberLock(CKivPersist* object) : fHold(object), fObject(object) {
        fObject->lockAllMembers();
    }

    ~CKivMemberLock() noexcept(false) {
        KivCleanUp([this] { fObject->unlockAllMembers(); });
    }

private:
    CKivHold fHold;
    CKivPersist* fObject;
};

/// Takes a stored object out of the indices on one field while that field is changed. It is put
/// back when the scope ends, also by an exception.
class CKivReindexing {
public:
    /// Whether a change of the field needs this. `database` may be null.
    static bool IsNeeded(const CKivDatabase* database, const CKivPersist* object, KivTag tag);

    CKivReindexing(CKivDatabase* database, CKivPersist* object, KivTag tag);
    ~CKivReindexing() noexcept(false);

private:
    CKivMemberLock fLock;
    CKivDatabase* fDatabase;
    CKivPersist* fObject;
    KivTag fTag;
    /// An object that leaves its primary index gives up its place in the file meanwhile.
    bool fKeptItsMark = false;
};
