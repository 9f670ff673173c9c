/*
 * Finds or makes the counterpart, in a given database, of a location that may belong to another
 * one. A search compares the stored locations with the one at hand through CompareLocations, and a
 * clone is added when none of them is equal. The same code registers the location classes at
 * start-up and describes the stored type field.
 */
#include "kiv/storage/Location.h"

#include "kiv/indextrees/Collection.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/storage/ContainerLocation.h"
#include "module/StaticInit.h"

namespace {

// Puts an equal object in the slot and answers 1, or empties the slot and answers 0. The searched
// location comes through the untyped last argument, so callers must pass a CKivLocation there.
uint32_t CompareLocations(CKivSwizzler& slot, const CKivCollection* node, int32_t index,
                          int32_t /*callerValue*/, void* searched) {
    TKivSwizzler<CKivPersistBase> object;
    node->getObject(object, index);
    const auto* stored = dynamic_cast<const CKivLocation*>(object.get());
    const bool found =
        stored != nullptr && stored->operator==(*static_cast<const CKivLocation*>(searched));
    slot.assign(found ? stored : nullptr);
    return found ? 1 : 0;
}

}  // namespace

void StreamFileStaticInit(int startUp, int priority) {
    if (KivIsStartUp(startUp, priority)) CKivLocation::CompareLocationsPtr = CompareLocations;
    CKivLocation::StaticInit(startUp, priority, "CKivLocation", kKivPersistID,
                             &CKivPersistBase::KeyManager);
    CKivContainerLocation::StaticInit(startUp, priority, "CKivContainerLocation", kKivLocationID,
                                      &CKivPersistBase::KeyManager);
}

CKivLocation::CKivLocation(uint32_t type) : fType(static_cast<int32_t>(type)) {
    setFlag(kKivEngineObjectFlag, true);
}

CKivRecordMember* CKivLocation::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivLongMember>(KivOffsetOf(&CKivLocation::fType),
                                                 kKivLocationTypeTag, "Type"));
    record = CKivPersist::CreateMetadata(record, classID);
    // Comes last, so that it also reaches what the base class has just added.
    record->removeEmbeddedMemberByTag(kKivReferenceCountTag);
    return record;
}

void CKivLocation::update(const CKivPersist* source) {
    const auto& other = RequireSource<CKivLocation>(source);
    setID(other.getID());
    fType = other.fType;
    setDirty();
}

// Without a database `result` stays as it was; a search that matches nothing leaves it empty.
void CKivLocation::findLocalEquivalent(TKivSwizzler<CKivLocation>& result,
                                       const CKivDatabase* database) const {
    if (database == nullptr) return;
    auto* self = const_cast<CKivLocation*>(this);
    if (isPermanent() && getDatabase() == database) {
        result = self;
        return;
    }
    // `result` may hold the only reference to this location, so it is filled last.
    TKivSwizzler<CKivLocation> found;
    KivServicesOf(database)->doUntilObject(found, nullptr, kKivLocationID, 0, true,
                                           CompareLocations, self);
    result = found;
}

void CKivLocation::getLocalEquivalent(TKivSwizzler<CKivLocation>& result,
                                      CKivDatabase* database) const {
    TKivSwizzler<CKivLocation> equivalent;
    findLocalEquivalent(equivalent, database);
    if (!equivalent) {
        // Without a database the clone is handed out as it is, with no new ID and in no database.
        clone(equivalent);
        if (database != nullptr) {
            // Of two successive IDs one is odd.
            equivalent->setID(KivServicesOf(database)->getUniqueID(2) | 1);
            // The odd ID is already in place here: a pair that starts at 40 and one that starts at
            // 41 both give 41.
            KivServicesOf(database)->addObject(equivalent, true, database);
        }
    }
    result = equivalent;
}
