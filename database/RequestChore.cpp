/*
 * Puts off requests to add, remove, index or unindex an object until a laborer performs them. A
 * chore keeps the object and the request's arguments, and perform hands them to the subclass's
 * request, which calls the database. Pending requests are counted from construction to
 * destruction, so a chore dropped unperformed is counted down too.
 */
#include "kiv/database/RequestChore.h"

#include "database/DatabaseParts.h"
#include "kiv/database/Database.h"

// The rekeying flag is taken now, since it may have changed by the time the chore is performed.
CKivRequestChore::CKivRequestChore(CKivLaborer* laborer, CKivPersist* object, KivTag tag,
                                   bool countUse)
    : CKivChore(laborer),
      fObject(object),
      fTag(tag),
      fCountUse(countUse),
      fRekeying(object->isRekeying()) {}

CKivDatabase* CKivRequestChore::getDatabase() const {
    return static_cast<CKivDatabase*>(getLaborer());
}

int32_t CKivRequestChore::perform(int32_t* /*budget*/) {
    // Nothing has been taken out yet, so the chore can be performed again later.
    if (CKivDatabaseParts::AddRemoveState() == kKivAddRemoveBusy) return 0;
    // Moving the object out makes a second call do nothing.
    const TKivSwizzler<CKivPersist> object = std::move(fObject);
    if (object != nullptr) {
        const TKivFocus<bool> rekeying(object->getRekeyingFlag(), fRekeying);
        request(object, fTag, fCountUse);
    }
    return 1;
}

CKivAddObjectChore::CKivAddObjectChore(CKivLaborer* laborer, CKivPersist* object, KivTag tag,
                                       bool addUse, CKivDatabase* target)
    : CKivRequestChore(laborer, object, tag, addUse), fTarget(target) {
    CKivDatabaseParts::RequestsOf(*getDatabase()).countPendingAdds(1);
}

CKivAddObjectChore::~CKivAddObjectChore() noexcept(false) {
    CKivDatabaseParts::RequestsOf(*getDatabase()).countPendingAdds(-1);
}

void CKivAddObjectChore::request(CKivPersist* object, KivTag tag, bool addUse) {
    // The null tag stands for the whole object, another tag for its place in one index.
    if (tag == kKivNullTag) {
        getDatabase()->addObject(object, addUse, fTarget);
    } else {
        getDatabase()->indexObject(object, tag);
    }
}

CKivRemoveObjectChore::CKivRemoveObjectChore(CKivLaborer* laborer, CKivPersist* object, KivTag tag,
                                             bool removeUse)
    : CKivRequestChore(laborer, object, tag, removeUse) {
    CKivDatabaseParts::RequestsOf(*getDatabase()).countPendingRemoves(1);
}

CKivRemoveObjectChore::~CKivRemoveObjectChore() noexcept(false) {
    CKivDatabaseParts::RequestsOf(*getDatabase()).countPendingRemoves(-1);
}

void CKivRemoveObjectChore::request(CKivPersist* object, KivTag tag, bool removeUse) {
    if (tag == kKivNullTag) {
        getDatabase()->removeObject(object, removeUse);
    } else {
        getDatabase()->unindexObject(object, tag);
    }
}
