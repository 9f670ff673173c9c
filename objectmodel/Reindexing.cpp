#include "kiv/objectmodel/Reindexing.h"

#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/Recyclable.h"

bool CKivReindexing::IsNeeded(const CKivDatabase* database, const CKivPersist* object, KivTag tag) {
    return database != nullptr && object->isPermanent() &&
           KivServicesOf(database)->isTagKey(object->getClassID(), tag);
}

CKivReindexing::CKivReindexing(CKivDatabase* database, CKivPersist* object, KivTag tag)
    : fLock(object), fDatabase(database), fObject(object), fTag(tag) {
    const TKivFocus<bool> rekeying(fObject->getRekeyingFlag(), true);
    KivServicesOf(fDatabase)->unindexObject(fObject, fTag);
    fKeptItsMark = fObject->isPermanent();
}

CKivReindexing::~CKivReindexing() noexcept(false) {
    // The change itself may have removed the object, by dropping its last use.
    if (fKeptItsMark && !fObject->isPermanent()) return;
    const TKivFocus<bool> rekeying(fObject->getRekeyingFlag(), true);
    // The object has left its indices and the field has changed, so entering it again finishes a
    // change that has happened. Failing here for memory would leave the object where no search
    // finds it, and the class counting one object less.
    const CKivRecyclable::Overdraft overdraft;
    KivCleanUp([this] { KivServicesOf(fDatabase)->indexObject(fObject, fTag); });
}
