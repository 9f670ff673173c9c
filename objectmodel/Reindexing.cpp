#include "kiv/objectmodel/Reindexing.h"

#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/Focus.h"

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
    KivCleanUp([this] { KivServicesOf(fDatabase)->indexObject(fObject, fTag); });
}
