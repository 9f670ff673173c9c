// Sending new objects to another database, for one class or for all.

#include "kiv/database/Class.h"
#include "kiv/database/Database.h"
#include "kiv/objectmodel/PersistGate.h"

namespace {

// Answers a record that is there, or fails: callers dereference the result without a test.
TKivSwizzler<CKivContainerLocation> LocationOf(const CKivDatabase& database) {
    TKivSwizzler<CKivContainerLocation> location;
    database.getLocation(location);
    KivRequire(location != nullptr);
    return location;
}

/// The record that stands for `location` inside `database` or, for null, a copy of it.
TKivSwizzler<CKivContainerLocation> EquivalentOf(const CKivContainerLocation& location,
                                                 CKivDatabase* database) {
    TKivSwizzler<CKivLocation> equivalent;
    location.getLocalEquivalent(equivalent, database);
    return equivalent.as<CKivContainerLocation>();
}

/// Fails rather than let objects that are meant for another database stay in this one.
CKivDatabase* OpenDestination(const TKivSwizzler<CKivContainerLocation>& location) {
    // A null location and one whose database does not open fail alike.
    CKivDatabase* destination = location != nullptr ? location->openTargetDatabase() : nullptr;
    KivRequire(destination != nullptr);
    return destination;
}

}  // namespace

// Class ID 0 stands for the whole database and sets the destination that getAddDestination falls
// back on; any other ID is passed on to the class records.
void CKivDatabaseBase::setAddDestination(const CKivDatabase* destination, KivClassID classID,
                                         bool includeSubclasses) {
    if (classID != 0) {
        return CKivClass::SetAddDestination(self(), destination, classID, includeSubclasses);
    }
    // The old destination goes first. Passing null or this database itself therefore just removes
    // it, and a failure in LocationOf leaves none behind.
    fRequests.setAddDestination(nullptr);
    if (destination == nullptr || destination == self()) return;
    fRequests.setAddDestination(EquivalentOf(*LocationOf(*destination), nullptr));
    // A database that is not open keeps just the free copy, made with a null database. The record
    // inside the database is made here only when it is open.
    if (isOpen()) fRequests.storeAddLocation(self());
}

// Does nothing without a destination or once the record exists, so repeated calls make no second
// one.
void CKivRequestState::storeAddLocation(CKivDatabase* database) {
    if (fAddDestination != nullptr && fAddLocation == nullptr) {
        fAddLocation = EquivalentOf(*fAddDestination, database);
    }
}

// The class's own destination wins over that of the database. Null means that new objects stay
// here. A class without a record, or whose record names no destination, falls through to the
// database's setting.
CKivDatabase* CKivDatabaseBase::getAddDestination(KivClassID classID) const {
    if (classID != 0) {
        TKivSwizzler<CKivClass> node;
        int32_t position = 0;
        CKivClass::GetEntry(node, self(), classID, position);
        CKivDatabase* destination = node != nullptr ? node->getAddDestination(position) : nullptr;
        if (destination != nullptr) return destination;
    }
    const TKivSwizzler<CKivContainerLocation>& destination = fRequests.getAddDestination();
    return destination != nullptr ? OpenDestination(destination) : nullptr;
}

void CKivClass::SetAddDestination(CKivDatabase* database, const CKivDatabase* destination,
                                  KivClassID classID, bool includeSubclasses) {
    CKivMetaClass* meta = database->getMetaClass(classID);
    KivRequire(meta != nullptr);
    TKivSwizzler<CKivContainerLocation> location;
    if (destination != nullptr && destination != database) {
        // `location` stays null for no destination or for the database itself, and the walk below
        // then clears the setting in the records it visits.
        location = EquivalentOf(*LocationOf(*destination), database);
    }
    // The class needs a record before the walk, which starts from it. `location` is handed over as
    // a bare pointer, so the local reference has to last until the walk ends.
    database->addClass(meta);
    database->doUntilClass(classID, includeSubclasses, SubclassSetAddDestinationPtr,
                           location.get());
}

uint32_t CKivClass::SetAddDestinationFunc(CKivClass* node, int32_t position,
                                          KivClassID /*parentID*/, void* location) {
    const CKivPersistGate changing(node, kKivPinning);
    auto* addLocation = static_cast<CKivContainerLocation*>(location);
    // ID 0 with a null pointer empties the reference. The result 0 lets the walk go on to the next
    // class.
    node->getRecord(position).getAddLocation().store(
        addLocation != nullptr ? addLocation->getID() : 0, addLocation);
    return 0;
}

CKivDatabase* CKivClass::getAddDestination(int32_t position) {
    const EKivClassEntry::LocationRef& location = getRecord(position).getAddLocation();
    if (!location) return nullptr;
    // Opening another database can load and recycle objects, so the node that holds `location` is
    // pinned until the call is over.
    const CKivPin pin(this);
    return OpenDestination(location.get());
}
