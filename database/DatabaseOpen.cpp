// Creating, opening and closing the file.

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include "database/DatabaseParts.h"
#include "kiv/database/Database.h"
#include "kiv/navigation/Iterator.h"
#include "kiv/navigation/Query.h"

long CKivDatabaseBase::create() {
    CKivContainerStream* stream = fFile.getOutputStream();
    KivRequire(stream != nullptr);
    stream->create();
    fFile.setCreated(true);
    const auto now = static_cast<int32_t>(std::time(nullptr));
    setID(std::rand() ^ now);
    CKivDatabaseFile::BindLocation(stream, self());
    return 0;
}

long CKivDatabaseBase::open(const CKivString& name, int32_t permission, bool create) {
    KivRequire(!name.isCut());
    if (isOpen()) {
        CKivContainerStream& stream = *fFile.getStream();
        stream.setOpenCount(stream.getOpenCount() + 1);
        return 0;
    }
    setFileSpec(name);
    if (!existsOnDisk()) this->create();
    return open(permission, create);
}

long CKivDatabaseBase::open(int32_t permission, bool create) {
    KivRequire(fFile.getStream() != nullptr);
    const CKivHold hold(this);
    const bool opensAFile = !isOpen() || fFile.getSaveAsStream() != nullptr;
    if (!isOpen()) {
        const long result = CKivDatabaseLife::OpenFile(*self(), permission, create);
        if (result != 0) return result;
    } else if (fFile.getSaveAsStream() != nullptr) {
        fFile.openSaveAsStream(permission, self());
        convert();
    }
    // A callback that closes the database on an event of the open, such as those of a conversion,
    // has its way, and no open is counted.
    if (!isOpen()) return kKivClosedWhileOpening;
    CKivContainerStream& stream = *fFile.getStream();
    stream.setOpenCount(stream.getOpenCount() + 1);
    if (opensAFile) {
        fFile.setCreated(false);
        notify(kKivNotifyOpened);
        if (!isOpen()) return kKivClosedWhileOpening;
    }
    return 0;
}

long CKivDatabaseLife::OpenFile(CKivDatabase& database, int32_t permission, bool create) {
    CKivDatabaseFile& file = CKivDatabaseParts::FileOf(database);
    const TKivScopeFailure close([&database] { CloseFile(database); });
    file.passOnInputFormat();
    CKivContainerStream& stream = *file.getStream();
    const uint32_t lengthInMemory = stream.getLength();
    bool isNew = false;
    try {
        stream.open(permission);
        isNew = stream.getLength() < kKivHeaderMinLength;
        if (!isNew || !file.isCreated()) {
            // What was added while the database was closed has no place in this file.
            ForgetContents(database);
            database.readHeader(create);
        }
    } catch (long code) {
        CloseFile(database);
        return code;
    }

    if (isNew) {
        KivRequire(create);
        StartNewFile(database, file.isCreated() ? lengthInMemory : 0);
    } else if (file.getFormatVersion() >= kKivCurrentFormat) {
        FinishOpening(database);
    } else if (!database.isReadOnly()) {
        return Upgrade(database, permission);
    } else {
        CloseFile(database);
        return kKivOldFormatError;
    }
    return 0;
}

void CKivDatabaseLife::StartNewFile(CKivDatabase& database, uint32_t length) {
    const CKivFormat& output = *database.getOutputFormat();
    if (!database.isReadOnly()) CKivDatabaseFile::RequireCurrentLayout(output);
    const auto headerLength = static_cast<uint32_t>(output.fHeaderLength);
    CKivContainerStream& stream = *database.getStream();
    stream.setInputFormat(stream.shareOutputFormat());
    database.setLength(std::max({length, headerLength, kKivHeaderMinLength}));
}

void CKivDatabaseLife::FinishOpening(CKivDatabase& database) {
    CKivDatabaseFile& file = CKivDatabaseParts::FileOf(database);
    if (file.convertsOnOpen() && !database.isReadOnly()) {
        database.convert();
    } else {
        std::shared_ptr<CKivFormat> output =
            file.makeFormat(file.getStream(), true, file.getOutputUserFormat());
        if (!database.isReadOnly()) CKivDatabaseFile::RequireCurrentLayout(*output);
        file.getStream()->setOutputFormat(std::move(output));
    }
    if (file.removesTemps() && !database.isReadOnly()) {
        // There may be more to remove than the object cache holds.
        const CKivBulkFocus bulk(&database);
        database.removeTempObjects(false);
        RemoveTempQueries(database);
    }
}

void CKivDatabaseLife::RemoveTempQueries(CKivDatabase& database) {
    if (database.getObjectCount(kKivQueryID, false) == 0) return;
    std::vector<KivObjectID> ids;
    TKivSwizzler<CKivQuery> query;
    TKivSwizzler<CKivIterator> cursor;
    database.createIterator(cursor, kKivQueryID, false);
    for (cursor->currentObject(query); cursor->more(); cursor->nextObject(query)) {
        if (query != nullptr && query->isTemporary()) ids.push_back(query->getID());
    }
    cursor.reset();
    for (const KivObjectID id : ids) {
        CKivPersist::FindByID(query, &database, kKivQueryID, id, false);
        if (query == nullptr) continue;
        // A query read from the file would give back uses that this one never took.
        query->setUseCounts(false);
        database.removeObject(query);
    }
}

long CKivDatabaseBase::close(bool keepTrees) {
    if (!isOpen()) return 0;
    if (CKivContainerStream& stream = *fFile.getStream(); stream.getOpenCount() > 1) {
        stream.setOpenCount(stream.getOpenCount() - 1);
        return 0;
    }
    const CKivHold hold(this);
    fLife.commitForClose(*self());
    const TKivScopeExit backToDefaults([this] { IKivDatabaseBase(); });
    fFile.setKeepTrees(keepTrees);
    CKivDatabaseLife::CloseFile(*self());
    return 0;
}

void CKivDatabaseLife::commitForClose(CKivDatabase& database) const {
    if ((fCloseAction & kKivCloseCommit) == 0 || !database.isOpen() || database.isReadOnly()) {
        return;
    }
    if (CKivDatabaseParts::FileOf(database).removesTemps()) {
        const CKivBulkFocus bulk(&database);
        RemoveTempQueries(database);
    }
    database.commit((fCloseAction & kKivCloseCommitAll) != 0 ? kKivCommitAll : kKivCommitChanges);
}

void CKivDatabaseLife::CloseFile(CKivDatabase& database) {
    CKivDatabaseFile& file = CKivDatabaseParts::FileOf(database);
    ForgetContents(database);
    file.dropSaveAsStream();
    file.setCreated(false);
    file.closeStream();
}

void CKivDatabaseBase::reset() {
    if (isOpen() && fFile.getStream()->getOpenCount() > 1) return;
    const CKivHold hold(this);
    IKivDatabaseBase();
    fFile.returnToFile(self());
}

void CKivDatabaseLife::ForgetContents(CKivDatabase& database) {
    CKivDatabaseFile& file = CKivDatabaseParts::FileOf(database);
    CKivCommitState& commit = CKivDatabaseParts::CommitOf(database);
    CKivRequestState& requests = CKivDatabaseParts::RequestsOf(database);
    commit.forgetChanges(database, requests);
    if (!file.keepsTrees() && file.getClassRoot().getLoadedRoot() != nullptr) {
        // Objects that refer to each other would outlive the trees, and stay charged for good.
        const TKivFocus<bool> recycling(CKivRecyclable::FRecycling, true);
        const TKivFocus<int64_t> goal(CKivRecyclable::FRecycleGoal, -1);
        const TKivFocus<KivDesperation> desperation(CKivRecyclable::FRecycleDesperation,
                                                    kKivInsistent);
        int32_t budget = INT32_MAX;
        file.getClassRoot().purge(&budget);
        commit.forgetChanges(database, requests);
    }
    requests.forgetAddLocation();
    CKivDatabaseParts::FreeSpaceOf(database).setIndex(nullptr);
    file.forgetHeader();
}

void CKivDatabaseFile::returnToFile(CKivDatabase* database) {
    if (fStream != nullptr) fStream->setLength(getCurrentLength(), false);
    if (isOpen()) database->readHeader(true);
}

bool CKivDatabaseBase::existsOnDisk() const {
    return fFile.getStream() != nullptr && fFile.getStream()->existsOnDisk();
}

void CKivDatabaseBase::remove() {
    CKivContainerStream* stream = fFile.getStream();
    KivRequire(stream != nullptr);
    stream->remove();
}

bool CKivDatabaseBase::isOpenForOutput() const {
    return fFile.getStream() != nullptr && fFile.getOutputStream()->isOpen();
}

bool CKivDatabaseBase::isReadOnly() const {
    return fFile.getStream() == nullptr || fFile.getOutputStream()->isReadOnly();
}

void CKivDatabaseBase::flush(bool toDevice) {
    if (fFile.getStream() != nullptr) fFile.getOutputStream()->flush(toDevice);
}
