#include "kiv/storage/ContainerLocation.h"

#include "kiv/database/Database.h"
#include "kiv/indextrees/IDKey.h"
#include "kiv/metadata/CharMember.h"
#include "kiv/metadata/DelegateMember.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/navigation/Select.h"
#include "kiv/objectmodel/Focus.h"

namespace {

constexpr int kHalfWordBits = 16;

}  // namespace

CKivContainerLocation::CKivContainerLocation(uint32_t type, signed char closeAction)
    : TKivPersistClass(type), fCloseAction(static_cast<char>(closeAction)) {
    setPermissions(kKivReadWritePermission);
}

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

int32_t CKivContainerLocation::getPermissions() const {
    return int32_t{fPermissionsHigh} << kHalfWordBits | fPermissionsLow;
}

void CKivContainerLocation::setPermissions(int32_t permission) {
    fPermissionsHigh = static_cast<int16_t>(permission >> kHalfWordBits);
    fPermissionsLow = static_cast<uint16_t>(permission);
}

void CKivContainerLocation::update(const CKivPersist* source) {
    const auto& other = RequireSource<CKivContainerLocation>(source);
    CKivLocation::update(source);
    fMatchDatabaseID = other.fMatchDatabaseID;
    fPromptOnMismatch = other.fPromptOnMismatch;
    fCloseAction = other.fCloseAction;
    fTargetDatabaseID = other.fTargetDatabaseID;
    fTargetDatabase = other.fTargetDatabase;
}

void CKivContainerLocation::setTargetDatabase(CKivDatabase* database) {
    fTargetDatabaseID = database != nullptr ? database->getID() : 0;
    // Last: the database that is let go of may own this location.
    fTargetDatabase = database;
}

CKivDatabase* CKivContainerLocation::findDatabase(bool anyID) {
    const TKivFocus<bool> match(fMatchDatabaseID, fMatchDatabaseID && !anyID);
    return CKivDatabaseBase::FindByLocation(this);
}

CKivDatabase* CKivContainerLocation::getTargetDatabase(bool create) {
    if (!fTargetDatabase) fTargetDatabase = findDatabase(false);
    // One file must never get a second database object, whatever its ID has become.
    if (!fTargetDatabase && create) fTargetDatabase = findDatabase(true);
    if (!fTargetDatabase && create) {
        fTargetDatabase = new CKivDatabase();
        const TKivScopeFailure unbind([this] { fTargetDatabase.reset(); });
        fTargetDatabase->setLocation(this);
    }
    if (fTargetDatabase) fTargetDatabaseID = fTargetDatabase->getID();
    return fTargetDatabase;
}

CKivDatabase* CKivContainerLocation::openTargetDatabase() {
    // Opening allocates, and recycling must not take a stored location meanwhile.
    const CKivHold hold(this);
    const TKivSwizzler<CKivDatabase> database = getTargetDatabase(true);
    if (!database->existsOnDisk()) {
        database->create();
        fTargetDatabaseID = database->getID();
    }
    if (!database->isOpen()) {
        if (const long code = database->open(kKivReadWritePermission, true)) KivThrowCode(code);
        if (fTargetDatabaseID == 0) fTargetDatabaseID = database->getID();
    }

    while (fMatchDatabaseID && fTargetDatabase && !hasExpectedID()) {
        if (!fPromptOnMismatch || !promptForAnother()) fTargetDatabase.reset();
    }
    return fTargetDatabase;
}

bool CKivContainerLocation::hasExpectedID() const {
    return fTargetDatabase->getID() == fTargetDatabaseID;
}

/// Answers whether the chooser changed anything, without which asking again is pointless.
bool CKivContainerLocation::promptForAnother() {
    CKivUnicode name;
    getName(name);
    CKivUnicode message;
    message.assign(name.c_str(), CKivUnicode::kMaxLength -
                                     CKivUnicode::Length(FChooseMessage, CKivUnicode::kMaxLength));
    message.append(FChooseMessage);

    const TKivSwizzler<CKivDatabase> rejected = fTargetDatabase;
    const int32_t expectedID = fTargetDatabaseID;
    chooseLocation(&message);
    return fTargetDatabase.get() != rejected.get() || fTargetDatabaseID != expectedID ||
           hasExpectedID();
}

void CKivContainerLocation::findObject(CKivSwizzler& out, CKivSelect* selection,
                                       int32_t callerValue) {
    if (const CKivDatabase* database = openTargetDatabase()) {
        database->findObject(out, selection, callerValue);
    } else {
        out.reset();
    }
}

void CKivContainerLocation::getObject(CKivSwizzler& out, KivClassID classID, KivObjectID id,
                                      bool includeSubclasses) {
    TKivLocalKey<CKivIDKey> key(id);
    CKivSelect selection(classID, includeSubclasses, &key);
    findObject(out, &selection, kKivNoCallerValue);
}
