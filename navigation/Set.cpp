/*
 * Defines the metadata of a persistent object that holds a single set, and publishes the set
 * callbacks at start-up before it passes the call on to register the class.
 */
#include "kiv/navigation/Set.h"

#include <memory>

#include "kiv/metadata/RecordMember.h"
#include "kiv/navigation/SetMember.h"
#include "module/StaticInit.h"
#include "navigation/SetLeaves.h"

CKivRecordMember* CKivSet::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivSetMember>(KivOffsetOf(&CKivSet::fSet), pKivSetType, "Set"));
    return CKivPersist::CreateMetadata(record, classID);
}

void SetFileStaticInit(int startUp, int priority) {
    // The callbacks are published only in the start-up pass of the matching priority, whereas
    // StaticInit below is called regardless and gets both arguments.
    if (KivIsStartUp(startUp, priority)) {
        KivPublishInvertCallbacks();
        KivPublishEntryWriter();
    }
    CKivSet::StaticInit(startUp, priority, "CKivSet", kKivPersistID, CKivPersistBase::KeyManager);
}
