// The header of a persistent object: allocation, identity, change reports and the stored record.

#include "kiv/objectmodel/Persist.h"

#include <cstring>

#include "kiv/indextrees/NodeClass.h"
#include "kiv/metadata/DelegateMember.h"
#include "kiv/metadata/MarkMember.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/HeaderMembers.h"
#include "kiv/objectmodel/PersistClass.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/objectmodel/Recyclable.h"
#include "kiv/objectmodel/Reindexing.h"
#include "kiv/storage/ContainerStream.h"
#include "kiv/storage/IOState.h"
#include "module/StaticInit.h"
#include "objectmodel/FlagMasks.h"

constinit TKivImmortal<CKivMetaSwizzler> CKivPersistBase::FMetaClass;

void* CKivPersistBase::operator new(std::size_t size) {
    CKivRecyclable::MakeRoom(static_cast<int32_t>(size));
    void* block = ::operator new(size);
    if (g_ConvertingKivORN) std::memset(block, 0, size);
    CKivRecyclable::FCacheUsed += static_cast<int64_t>(size);
    return block;
}

void CKivPersistBase::operator delete(void* block, std::size_t size) {
    CKivRecyclable::FCacheUsed -= static_cast<int64_t>(size);
    ::operator delete(block);
}

// A copy starts with a reference count of its own, so the counted base is made afresh.
// NOLINTNEXTLINE(bugprone-copy-constructor-init)
CKivPersistBase::CKivPersistBase(const CKivPersistBase& other)
    : CKivParent(), fFlags(other.fFlags & kKivCopiedFlags) {}

CKivDatabase* CKivPersistBase::getDatabase() const {
    return getParent() != nullptr ? getParent()->getDatabase() : nullptr;
}

void CKivPersistBase::setDirty(KivDirtyKind kind, CKivDatabase* database) {
    if (kind == getDirtyKind()) return;
    if (fMark == 0 && kind != kKivAdded && kind != kKivRemoved) return;
    if (database == nullptr) database = getDatabase();
    if (database != nullptr) {
        KivServicesOf(database)->objectChanged(self(), kind);
    } else if (kind == kKivChanged && isDetached() && !KivIsNodeClass(getClassID()) &&
               std::uncaught_exceptions() == 0) {
        KivFail(kKivOSErrorMessage);
    }
}

void CKivPersistBase::setID(KivObjectID id) {
    if (fMark == 0 || id == fID) {
        fID = id;
        return;
    }
    CKivDatabase* const database = getDatabase();
    KivRequire(database != nullptr);

    if (KivServicesOf(database)->isRequestRunning()) {
        // A queued removal would look for the object under its new ID. A queued unindexing keeps
        // the old keys.
        const CKivReindexing reindexing(database, self(), kKivIdentityTag);
        fID = id;
        return;
    }
    const CKivMemberLock lock(self());
    const TKivFocus<bool> rekeying(fRekeying, true);
    KivServicesOf(database)->removeObject(self(), true);
    fID = id;
    KivServicesOf(database)->addObject(self(), true, nullptr);
}

void CKivPersistBase::setTemporary(bool temporary) {
    if (temporary == isTemporary()) return;
    KivRequire(!isDetached());
    if (getDatabase() == nullptr) return;
    const CKivPersistGate pin(this, kKivPinning);
    setFlag(kKivTemporaryFlag, temporary);
}

int32_t CKivPersistBase::getFileLength(const CKivFormat* format) const {
    return static_cast<int32_t>(sizeof(fFlags)) + getRecord()->getFileLength(this, format);
}

void CKivPersistBase::setStoredFlags(uint16_t stored) {
    fFlags = (stored & kKivLoadedFlags) | kKivInMemoryFlag;
    notePurgeable();
}

void CKivPersistBase::readObject(CKivStream* stream, KivTag /*tag*/) {
    const bool isRecord = !stream->isFilterStream();
    if (isRecord) setStoredFlags(stream->readUShort(kKivFlagsTag));
    getRecord()->readObject(this, stream, self());
    if (isRecord && fMark != 0) fReservedLength = getFileLength(stream->getInputFormat());
}

void CKivPersistBase::writeObject(CKivStream* stream, KivTag /*tag*/) {
    if (!stream->isFilterStream()) stream->writeUShort(fFlags, kKivFlagsTag);
    getRecord()->writeObject(this, stream);
}

bool CKivPersistBase::IsLeaf(CKivContainerStream* stream, KivMark mark) {
    const CKivIOFocus focus(stream, mark, kKivIORead);
    return (stream->readUShort(kKivNullTag) & kKivLeafFlag) != 0;
}

CKivRecordMember* CKivPersistBase::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    using std::make_unique;
    record = CKivRecordMember::Join(
        record,
        make_unique<CKivObjectIDMember>(KivOffsetOf(&CKivPersistBase::fID), kKivIdentityTag,
                                        "Identity"),
        make_unique<CKivVersionMember>(KivOffsetOf(&CKivPersistBase::fVersion), kKivVersionTag,
                                       "Version"),
        make_unique<CKivTransientMember>(make_unique<CKivMarkMember>(
            KivOffsetOf(&CKivPersistBase::fMark), kKivMarkTag, "Database Mark")),
        make_unique<CKivTransientMember>(
            make_unique<CKivRefCntMember>(kKivReferenceCountTag, "Reference Count")));
    record->setTag(static_cast<KivTag>(classID));
    record->validate();
    CKivMember::RegisterClassMembers(record);

    // For an index class the lookup may fall back on a related class, which has its own record.
    CKivMetaClass* metaClass = CKivMetaClassBase::FindByID(classID);
    if (metaClass != nullptr && metaClass->getID() == classID) metaClass->setRecord(record);
    return record;
}

void PersistFileStaticInit(int startUp, int priority) {
    using Root = CKivPersistBase;
    if (KivIsStartUp(startUp, priority)) {
        KivRegisterClass(*Root::FMetaClass, kKivPersistID, 0, "CKivPersist", Root::FMembers,
                         Root::CreateMetadata, nullptr, nullptr);
    }
    if (KivIsShutdown(startUp, priority)) Root::FMetaClass->unregister();
}
