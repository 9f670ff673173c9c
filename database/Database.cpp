// The life of a database object, the list of databases, and the naming of the file.

#include "kiv/database/Database.h"

#include <exception>
#include <utility>

#include "database/DatabaseParts.h"
#include "database/IndexUpkeep.h"
#include "kiv/database/Class.h"
#include "kiv/database/Transaction.h"
#include "kiv/objectmodel/MetaClassTable.h"
#include "kiv/storage/FileLocation.h"
#include "kiv/storage/FileStream.h"
#include "module/StaticInit.h"

namespace {

template <class Text, class Char>
bool HasName(const CKivDatabase& database, const Char* wanted, bool serversOnly) {
    if (serversOnly && !database.isServer()) return false;
    Text name;
    database.getName(name);
    return name == Text(wanted);
}

/// The record that stands for `database` inside `other`; it is added if `add` is set.
TKivSwizzler<CKivContainerLocation> LinkTo(const CKivDatabaseBase& database,
                                           const CKivDatabase* other, bool add) {
    TKivSwizzler<CKivContainerLocation> location;
    database.getLocation(location);
    KivRequire(location != nullptr);
    TKivSwizzler<CKivLocation> link;
    if (add) {
        location->getLocalEquivalent(link, other->getDatabase());
    } else {
        location->findLocalEquivalent(link, other);
    }
    return link.as<CKivContainerLocation>();
}

}  // namespace

void DatabaseFileStaticInit(int startUp, int priority) {
    if (!KivIsStartUp(startUp, priority)) return;
    ClassUpdateConsistencyTablePtr = CKivClass::UpdateConsistencyTableFunc;
    ClassUnreferSubclassesPtr = ClassUnreferSubclasses;
    ClassUpdateMetaClassTablePtr = CKivClass::UpdateMetaClassTableFunc;
}

// The work of construction and destruction is done for `CKivDatabase`, because it hands the
// database to code that takes it for one.

CKivDatabaseBase::CKivDatabaseBase() = default;
CKivDatabaseBase::~CKivDatabaseBase() noexcept(false) {}  // NOLINT(modernize-use-equals-default)

void CKivDatabaseLife::StartUp(CKivDatabase& database) {
    const CKivHold hold(&database);
    CKivEnvironment::GetCurrent();  // Sees to it that there is a format manager.
    CKivDatabaseParts::ToClosedState(database);
    CKivDatabaseParts::RingOf(database).join(&database);
}

void CKivDatabaseLife::ShutDown(CKivDatabase& database) {
    database.addRef();  // The releases that follow must not destroy the database again.
    KivCleanUp([&database] {
        const TKivScopeExit releaseTheRest([&database] {
            CKivDatabaseParts::CommitOf(database).releaseTransactions();
            const TKivSwizzler<CKivMetaClassTable>& table =
                CKivDatabaseParts::MetaClassTableOf(database);
            if (table != nullptr) table->setParent(nullptr);
            CKivDatabaseParts::FileOf(database).deleteStream();
        });
        Retire(database);
    });
}

void CKivDatabaseLife::Retire(CKivDatabase& database) {
    const TKivScopeExit letGo([&database] {
        CKivDatabaseParts::RingOf(database).leave(&database);
        CKivDatabaseParts::RequestsOf(database).dropAddDestination();
        database.setCloseAction(kKivCloseNoSelfReference);
        const CKivContainerStream* stream = database.getStream();
        if (stream != nullptr && stream->getLocation() != nullptr) {
            stream->getLocation()->setTargetDatabase(nullptr);
        }
    });
    const TKivScopeExit close([&database] { CloseFile(database); });
    CKivDatabaseParts::LifeOf(database).commitForClose(database);
}

// The ring

void CKivDatabaseRing::join(CKivDatabase* database) {
    CKivDatabase*& head = CKivDatabaseParts::RingHead();
    fNext = head != nullptr ? std::exchange(CKivDatabaseParts::RingOf(*head).fNext, database)
                            : database;
    head = database;
}

void CKivDatabaseRing::leave(CKivDatabase* database) {
    if (fNext == nullptr) return;
    CKivDatabaseRing* previous = this;
    while (previous->fNext != database) previous = &CKivDatabaseParts::RingOf(*previous->fNext);
    previous->fNext = fNext;
    CKivDatabase*& head = CKivDatabaseParts::RingHead();
    if (head == database) head = fNext != database ? fNext : nullptr;
    fNext = nullptr;
}

CKivDatabase* CKivDatabaseRing::getNext() const {
    return fNext != GetHead() ? fNext : nullptr;
}

CKivDatabase* CKivDatabaseRing::GetHead() {
    return CKivDatabaseParts::RingHead();
}

void CKivDatabaseBase::Cleanup() {
    std::exception_ptr firstFailure;
    while (CKivDatabase* database = CKivDatabaseRing::GetHead()) {
        try {
            const CKivHold hold(database);
            CKivDatabaseLife::Retire(*database);
        } catch (...) {
            // One database that cannot be committed must not keep the others from it.
            if (firstFailure == nullptr) firstFailure = std::current_exception();
        }
    }
    if (firstFailure != nullptr) std::rethrow_exception(firstFailure);
}

void CKivDatabaseBase::IKivDatabaseBase() {
    CKivDatabaseLife::ForgetContents(*self());
    fFile.dropSaveAsStream();
    fFile.resetSettings();
    fFreeSpace.endFastAllocation();
    fRequests.dropAddDestination();
    setNotifyFunc(nullptr);
    const uint32_t userFormat = CKivFormatMgr::FFormatMgr->getUserFormat(self());
    fFile.setUserFormats(userFormat, userFormat);
    CKivDatabaseLife::TakeCopyOf(*self(), CKivMetaClassBase::GetGlobalMetaClassTable());
    setCloseAction(kKivCloseNoSelfReference);
}

void CKivDatabaseLife::TakeCopyOf(CKivDatabase& database, const CKivMetaClassTable* table) {
    if (table == nullptr) return;
    TKivSwizzler<CKivMetaClassTable>& own = CKivDatabaseParts::MetaClassTableOf(database);
    own = new CKivMetaClassTable(*table);
    own->setParent(&database);
}

void CKivDatabaseBase::getRefCntObj(TKivSwizzler<CKivRefCnt>& owner) const {
    // The end of the reference would destroy a database that nobody owns yet.
    owner.assign(getRefCnt() > 0 ? this : nullptr);
}

// The list of databases

CKivDatabase* CKivDatabaseBase::FindDBByID(int32_t id) {
    return CKivDatabaseRing::Find(
        [&](const CKivDatabase& database) { return database.getID() == id; });
}

CKivDatabase* CKivDatabaseBase::FindDBByPosition(int32_t position) {
    int32_t visited = 0;
    return CKivDatabaseRing::Find(
        [&](const CKivDatabase& /*database*/) { return ++visited == position; });
}

CKivDatabase* CKivDatabaseBase::FindDBByName(const char* name, bool serversOnly) {
    return CKivDatabaseRing::Find([&](const CKivDatabase& database) {
        return HasName<CKivString>(database, name, serversOnly);
    });
}

CKivDatabase* CKivDatabaseBase::FindDBByName(const char16_t* name, bool serversOnly) {
    return CKivDatabaseRing::Find([&](const CKivDatabase& database) {
        return HasName<CKivUnicode>(database, name, serversOnly);
    });
}

CKivDatabase* CKivDatabaseBase::FindByLocation(const CKivContainerLocation* location) {
    if (location == nullptr) return nullptr;
    return CKivDatabaseRing::Find([&](const CKivDatabase& database) {
        TKivSwizzler<CKivContainerLocation> own;
        database.getLocation(own);
        return own != nullptr && location->operator==(*own);
    });
}

void CKivDatabaseBase::GetFirstDB(TKivSwizzler<CKivDatabase>& database) {
    database = CKivDatabaseRing::GetHead();
}

void CKivDatabaseBase::getNextDB(TKivSwizzler<CKivDatabase>& database) const {
    database = fRing.getNext();
}

void CKivDatabaseBase::GetDBByType(TKivSwizzler<CKivDatabase>& database, KivDBType kind,
                                   uint32_t creator, uint32_t type) {
    if (kind == kKivLocalDBType) {
        database = new CKivDatabase();
        database->setCreator(creator);
        database->setType(type);
    } else if (kind != kKivAnyDBType) {
        database.reset();
    }
}

// Naming the file

void CKivDatabaseBase::setFileSpec(const CKivString& name) {
    KivRequire(!name.isCut());  // It would name another file.
    const char* own = fFile.getStream() != nullptr ? fFile.getStream()->getFileSpec() : nullptr;
    // A save-as to another name of the open file would make it anew under its own stream.
    const bool isOwn = own != nullptr && (CKivFileLocation::IsSamePath(own, name) ||
                                          CKivFileLocation::IsSameFile(own, name));
    if (fFile.getStream() == nullptr) fFile.adoptStream(new CKivFileStream(self()));
    if (CKivContainerStream* stream = fFile.chooseStream(isOwn, self())) {
        stream->setFileSpec(&name);
    }
    CKivDatabaseFile::BindLocation(fFile.getStream(), self());
}

void CKivDatabaseBase::setLocation(CKivContainerLocation* location) {
    KivRequire(location != nullptr);
    const CKivContainerLocation* own =
        fFile.getStream() != nullptr ? fFile.getStream()->getLocation() : nullptr;
    const bool isOwn = own != nullptr && own->operator==(*location);
    const CKivHold hold(this);  // Replacing the stream's location drops its reference.
    if (fFile.getStream() == nullptr) fFile.adoptStream(location->getStream(self()));
    if (CKivContainerStream* stream = fFile.chooseStream(isOwn, self())) {
        stream->setLocation(location);
    }
    CKivDatabaseFile::BindLocation(fFile.getStream(), self());
}

void CKivDatabaseBase::setStream(CKivContainerStream* stream) {
    if (stream == fFile.getStream()) return;
    const CKivHold hold(this);
    if (fFile.getStream() != nullptr) {
        // What is loaded belongs to the old file, and so do the changes.
        if (isOpen()) CKivDatabaseLife::CloseFile(*self());
        fFile.deleteStream();
    }
    if (stream == nullptr) return;
    const uint32_t length = fFile.getLength();
    fFile.adoptStream(stream);
    setCreator(stream->getCreator());
    setType(stream->getType());
    stream->setLength(length, false);
}

void CKivDatabaseBase::getLocation(TKivSwizzler<CKivContainerLocation>& location) const {
    location = fFile.getStream() != nullptr ? fFile.getStream()->getLocation() : nullptr;
}

void CKivDatabaseBase::getName(CKivString& name) const {
    name.clear();
    if (CKivContainerStream* stream = fFile.getStream()) stream->getName(name);
}

void CKivDatabaseBase::getName(CKivUnicode& name) const {
    name.clear();
    if (CKivContainerStream* stream = fFile.getStream()) stream->getName(name);
}

void CKivDatabaseBase::getPathName(CKivString& path) const {
    path.clear();
    if (CKivContainerStream* stream = fFile.getStream()) stream->getPathName(path);
}

void CKivDatabaseBase::getPathName(CKivUnicode& path) const {
    path.clear();
    if (CKivContainerStream* stream = fFile.getStream()) stream->getPathName(path);
}

// Settings

void CKivDatabaseBase::setCloseAction(KivCloseAction action, CKivDatabase* other) {
    if (other != nullptr) return LinkTo(*this, other, true)->setCloseAction(action);
    fLife.setCloseAction(*self(), action);
}

void CKivDatabaseLife::setCloseAction(CKivDatabase& database, KivCloseAction action) {
    const bool heldItself = (fCloseAction & kKivCloseNoSelfReference) == 0;
    const bool holdsItself = (action & kKivCloseNoSelfReference) == 0;
    fCloseAction = action;
    if (holdsItself && !heldItself) database.addRef();
    if (heldItself && !holdsItself) database.release();
}

KivCloseAction CKivDatabaseBase::getCloseAction(const CKivDatabase* other) const {
    if (other == nullptr) return fLife.getCloseAction();
    const TKivSwizzler<CKivContainerLocation> link = LinkTo(*this, other, false);
    return link != nullptr ? link->getCloseAction() : KivCloseAction{0};
}

void CKivDatabaseBase::setNotifyFunc(KivNotifyFunc callback, uintptr_t cookie) {
    fNotifyFunc = callback;
    fNotifyCookie = cookie;
}

bool CKivDatabaseBase::notify(uint32_t event, void* data) const {
    if (fNotifyFunc != nullptr) return fNotifyFunc(event, self(), data, fNotifyCookie) != 0;
    CKivEnvironment* environment = CKivEnvironment::FEnvironment;
    return environment != nullptr &&
           static_cast<uint8_t>(environment->notify(event, self(), data)) != 0;
}

// Locks

bool CKivDatabaseBase::lockClass(KivClassID classID, int32_t mode, bool includeSubclasses,
                                 CKivPersist* requester) {
    return mode == 0 || reallyLockClass(classID, mode, includeSubclasses, requester, true);
}

bool CKivDatabaseBase::unlockClass(KivClassID classID, int32_t mode, bool includeSubclasses,
                                   CKivPersist* requester) {
    return mode == 0 || reallyLockClass(classID, mode, includeSubclasses, requester, false);
}

bool CKivDatabaseBase::lockObject(CKivPersist* object, int32_t mode, CKivPersist* requester) {
    return mode == 0 || reallyLockObject(object, mode, requester, true);
}

bool CKivDatabaseBase::unlockObject(CKivPersist* object, int32_t mode, CKivPersist* requester) {
    return mode == 0 || reallyLockObject(object, mode, requester, false);
}

bool CKivDatabaseBase::reallyLockClass(KivClassID /*classID*/, int32_t /*mode*/,
                                       bool /*includeSubclasses*/, CKivPersist* /*requester*/,
                                       bool /*lock*/) {
    return true;
}

bool CKivDatabaseBase::reallyLockObject(CKivPersist* /*object*/, int32_t /*mode*/,
                                        CKivPersist* /*requester*/, bool /*lock*/) {
    return true;
}

// As the layers below see a database

void CKivDatabaseServices::CleanupDatabases() {
    CKivDatabaseBase::Cleanup();
}

CKivDatabase* CKivDatabaseServices::DatabaseOf(CKivLaborer* laborer) {
    return static_cast<CKivDatabase*>(laborer);
}

CKivFreeSpaceState& CKivDatabaseServices::FreeSpaceOf(CKivLaborer* laborer) {
    return CKivDatabaseParts::FreeSpaceOf(*static_cast<CKivDatabaseBase*>(laborer));
}

CKivDatabaseServices* KivServicesOf(CKivDatabase* database) {
    return database;
}

const CKivDatabaseServices* KivServicesOf(const CKivDatabase* database) {
    return database;
}

const CKivDatabaseServices* KivServicesOf(const CKivDatabaseBase* database) {
    return database;
}
