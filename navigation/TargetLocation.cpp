#include "navigation/TargetLocation.h"

#include "kiv/database/Database.h"
#include "kiv/storage/ContainerLocation.h"

namespace {

bool IsEmpty(const CKivIDSwizzler& target) {
    return target.getLoaded() == nullptr && target.getStoredID() == 0;
}

bool HoldsUnstoredCopy(const CKivIDSwizzler& target) {
    return target.getLoaded() != nullptr && !target.getLoaded()->isPermanent();
}

}  // namespace

TKivSwizzler<CKivContainerLocation> KivGetTargetLocation(const CKivIDSwizzler& target) {
    if (IsEmpty(target)) return {};
    CKivPersist* location = target.getLoaded();
    if (location == nullptr) location = target.getIDSwizzlerObject(kKivContainerLocationID);
    // The ID may come from a file, where it can name anything.
    return dynamic_cast<CKivContainerLocation*>(location);
}

CKivDatabase* KivOpenTarget(const CKivIDSwizzler& target, CKivDatabase* home) {
    if (IsEmpty(target)) return home;
    const TKivSwizzler<CKivContainerLocation> location = KivGetTargetLocation(target);
    if (!location) {
        // Looking the members up at home instead would find other objects under their IDs.
        KivRequire(home == nullptr);
        return nullptr;
    }
    // Opening asks the file system whether the file exists, which is too slow for every member.
    CKivDatabase* database = location->getTargetDatabase(false);
    if (database != nullptr && database->isOpen()) return database;
    database = location->openTargetDatabase();
    KivRequire(database != nullptr);
    return database;
}

void KivSetTargetLocation(CKivIDSwizzler& target, CKivContainerLocation* location,
                          CKivDatabase* home) {
    if (location == nullptr || (home != nullptr && location->getTargetDatabase(false) == home)) {
        target.store(0);
        return;
    }
    TKivSwizzler<CKivLocation> equivalent;
    location->getLocalEquivalent(equivalent, home);
    target.store(home != nullptr ? equivalent->getID() : 0, equivalent);
}

void KivSetTargetDatabase(CKivIDSwizzler& target, CKivDatabase* database, CKivDatabase* home) {
    TKivSwizzler<CKivContainerLocation> location;
    if (database != nullptr && database != home) database->getLocation(location);
    KivSetTargetLocation(target, location, home);
}

void KivRehomeTarget(CKivIDSwizzler& target, CKivDatabase* home) {
    // A location that cannot be found may be one that a clone has yet to copy: keep its ID.
    if (const TKivSwizzler<CKivContainerLocation> location = KivGetTargetLocation(target)) {
        KivSetTargetLocation(target, location, home);
    }
}

void KivCopyTarget(CKivIDSwizzler& target, const CKivIDSwizzler& source) {
    if (HoldsUnstoredCopy(source)) {
        target.store(source.getStoredID(), source.getLoaded());
    } else {
        target.store(source.getID());
    }
}

void KivPurgeTarget(const CKivIDSwizzler& target) {
    if (!HoldsUnstoredCopy(target)) target.purge();
}
