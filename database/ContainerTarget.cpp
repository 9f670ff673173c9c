// The side of a container location that binds it to a database object, opens that database and
// searches it: a location is stored in the layers below, but what it stands for is a database.

#include "kiv/database/Database.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/storage/ContainerLocation.h"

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
