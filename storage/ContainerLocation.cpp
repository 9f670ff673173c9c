/*
 * Describes where a container is found and how it is opened: its type, close action, permissions
 * and expected database. The settings are held as members for the metadata, and the setters of
 * stored ones mark the object dirty. Permissions are kept as two 16-bit halves that getPermissions
 * and setPermissions split and join. Looking up an object by ID is turned into a selection that
 * findObject carries out.
 */
#include "kiv/storage/ContainerLocation.h"

#include "kiv/indextrees/IDKey.h"
#include "kiv/metadata/CharMember.h"
#include "kiv/metadata/DelegateMember.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/navigation/Select.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/storage/Stream.h"

namespace {

constexpr int kHalfWordBits = 16;

}  // namespace

CKivContainerLocation::CKivContainerLocation(uint32_t type, signed char closeAction)
    : TKivPersistClass(type), fCloseAction(static_cast<char>(closeAction)) {
    // Goes through the setter so that both halves start out set.
    setPermissions(kKivReadWritePermission);
}

// The permissions member covers the high half alone and is transient, so the low half is reached
// only through getPermissions.
CKivRecordMember* CKivContainerLocation::CreateMetadata(CKivRecordMember* record,
                                                        KivClassID classID) {
    using Self = CKivContainerLocation;
    record = CKivRecordMember::Join(
        record,
        std::make_unique<CKivBooleanMember>(KivOffsetOf(&Self::fMatchDatabaseID),
                                            kKivMatchDatabaseIDTag, "Match Database ID?"),
        std::make_unique<CKivBooleanMember>(KivOffsetOf(&Self::fPromptOnMismatch),
                                            kKivPromptOnMismatchTag, "Prompt on Mismatch?"),
        std::make_unique<CKivTransientMember>(std::make_unique<CKivShortMember>(
            KivOffsetOf(&Self::fPermissionsHigh), kKivPermissionsTag, "Permissions")),
        std::make_unique<CKivCharMember>(KivOffsetOf(&Self::fCloseAction),
                                         kKivLocationCloseActionTag, "Close Action"),
        std::make_unique<CKivLongMember>(KivOffsetOf(&Self::fTargetDatabaseID),
                                         kKivTargetDatabaseIDTag, "Target Database ID"));
    return CKivLocation::CreateMetadata(record, classID);
}

void CKivContainerLocation::setMatchDatabaseID(bool match) {
    fMatchDatabaseID = match;
    setDirty();
}

void CKivContainerLocation::setPromptOnMismatch(bool prompt) {
    fPromptOnMismatch = prompt;
    setDirty();
}

void CKivContainerLocation::setCloseAction(signed char action) {
    fCloseAction = static_cast<char>(action);
    setDirty();
}

// The low half is unsigned and so adds no sign bits over the high one. For -2 the halves are -1
// and 0xFFFE, and -65536 | 65534 gives -2 again.
int32_t CKivContainerLocation::getPermissions() const {
    return int32_t{fPermissionsHigh} << kHalfWordBits | fPermissionsLow;
}

// Does not mark the location dirty, in keeping with the transient member.
void CKivContainerLocation::setPermissions(int32_t permission) {
    fPermissionsHigh = static_cast<int16_t>(permission >> kHalfWordBits);
    fPermissionsLow = static_cast<uint16_t>(permission);
}

// The source's class is checked before anything changes. Afterwards both locations refer to the
// same target database; the permissions are not among the fields copied here.
void CKivContainerLocation::update(const CKivPersist* source) {
    const auto& other = RequireSource<CKivContainerLocation>(source);
    CKivLocation::update(source);
    fMatchDatabaseID = other.fMatchDatabaseID;
    fPromptOnMismatch = other.fPromptOnMismatch;
    fCloseAction = other.fCloseAction;
    fTargetDatabaseID = other.fTargetDatabaseID;
    fTargetDatabase = other.fTargetDatabase;
}

void CKivContainerLocation::getObject(CKivSwizzler& out, KivClassID classID, KivObjectID id,
                                      bool includeSubclasses) {
    // The key is declared before the selection that points to it, so it outlives the search.
    TKivLocalKey<CKivIDKey> key(id);
    CKivSelect selection(classID, includeSubclasses, &key);
    findObject(out, &selection, kKivNoCallerValue);
}
