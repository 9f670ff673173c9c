#include "kiv/objectmodel/PersistGate.h"

#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/Focus.h"

namespace {

bool IsBeingCommitted(const CKivPersist& object) {
    const CKivDatabaseServices* database = KivServicesOf(object.getDatabase());
    return database != nullptr && database->isCommitting();
}

}  // namespace

void CKivPersistGate::record(const CKivPersistBase* object) {
    if (object == nullptr || object == fObject) return;
    auto* const next = static_cast<CKivPersist*>(const_cast<CKivPersistBase*>(object));
    if (!isPinning()) {
        fObject = next;
        return;
    }

    // Reporting the earlier object may recycle or release the next one.
    const CKivHold hold(next);
    end();
    fObject = next;
    fWasOwned = hold.wasOwned();
    fWasBusy = next->isBusy();
    next->addRef();
    next->setBusy(true);
}

void CKivPersistGate::end() {
    CKivPersist* const object = std::exchange(fObject, nullptr);
    const bool unchanged = std::exchange(fUnchanged, false);
    if (object == nullptr || !isPinning()) return;

    const TKivScopeExit release([object, wasOwned = fWasOwned] {
        wasOwned ? object->release() : object->releaseWithoutDestroying();
    });
    if (!fWasBusy) object->setBusy(false);
    if (!unchanged || !IsBeingCommitted(*object)) object->setDirty(kKivChanged, nullptr);
}
