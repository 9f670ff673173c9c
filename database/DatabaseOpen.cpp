// Creating, opening and closing the file.

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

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
        if (const long result = openFile(permission, create); result != 0) return result;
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

long CKivDatabaseBase::openFile(int32_t permission, bool create) {
    const TKivScopeFailure close([this] { closeFile(); });
    fFile.passOnInputFormat();
    CKivContainerStream& stream = *fFile.getStream();
    const uint32_t lengthInMemory = stream.getLength();
    bool isNew = false;
    try {
        stream.open(permission);
        isNew = stream.getLength() < kKivHeaderMinLength;
        if (!isNew || !fFile.isCreated()) {
            // What was added while the database was closed has no place in this file.
            forgetContents();
            readHeader(create);
        }
    } catch (long code) {
        closeFile();
        return code;
    }

    if (isNew) {
        KivRequire(create);
        startNewFile(fFile.isCreated() ? lengthInMemory : 0);
    } else if (fFile.getFormatVersion() >= kKivCurrentFormat) {
        finishOpening();
    } else if (!isReadOnly()) {
        return upgrade(permission);
    } else {
        closeFile();
        return kKivOldFormatError;
    }
    return 0;
}

/// `length` covers the space handed out to what was added before the file was opened.
void CKivDatabaseBase::startNewFile(uint32_t length) {
    const CKivFormat& output = *getOutputFormat();
    if (!isReadOnly()) CKivDatabaseFile::RequireCurrentLayout(output);
    const auto headerLength = static_cast<uint32_t>(output.fHeaderLength);
    CKivContainerStream& stream = *fFile.getStream();
    stream.setInputFormat(stream.shareOutputFormat());
    setLength(std::max({length, headerLength, kKivHeaderMinLength}));
}

void CKivDatabaseBase::finishOpening() {
    if (fFile.convertsOnOpen() && !isReadOnly()) {
        convert();
    } else {
        std::shared_ptr<CKivFormat> output =
            fFile.makeFormat(fFile.getStream(), true, fFile.getOutputUserFormat());
        if (!isReadOnly()) CKivDatabaseFile::RequireCurrentLayout(*output);
        fFile.getStream()->setOutputFormat(std::move(output));
    }
    if (fFile.removesTemps() && !isReadOnly()) {
        // There may be more to remove than the object cache holds.
        const CKivBulkFocus bulk(this);
        removeTempObjects(false);
        removeTempQueries();
    }
}

/// Removes the queries that `getIterator` has stored for sorting.
void CKivDatabaseBase::removeTempQueries() {
    if (getObjectCount(kKivQueryID, false) == 0) return;
    std::vector<KivObjectID> ids;
    TKivSwizzler<CKivQuery> query;
    TKivSwizzler<CKivIterator> cursor;
    createIterator(cursor, kKivQueryID, false);
    for (cursor->currentObject(query); cursor->more(); cursor->nextObject(query)) {
        if (query != nullptr && query->isTemporary()) ids.push_back(query->getID());
    }
    cursor.reset();
    for (const KivObjectID id : ids) {
        CKivPersist::FindByID(query, self(), kKivQueryID, id, false);
        if (query == nullptr) continue;
        // A query read from the file would give back uses that this one never took.
        query->setUseCounts(false);
        removeObject(query);
    }
}

long CKivDatabaseBase::close(bool keepTrees) {
    if (!isOpen()) return 0;
    if (CKivContainerStream& stream = *fFile.getStream(); stream.getOpenCount() > 1) {
        stream.setOpenCount(stream.getOpenCount() - 1);
        return 0;
    }
    const CKivHold hold(this);
    commitForClose();
    const TKivScopeExit backToDefaults([this] { IKivDatabaseBase(); });
    fFile.setKeepTrees(keepTrees);
    closeFile();
    return 0;
}

void CKivDatabaseBase::commitForClose() {
    if ((fCloseAction & kKivCloseCommit) == 0 || !isOpen() || isReadOnly()) return;
    if (fFile.removesTemps()) {
        const CKivBulkFocus bulk(this);
        removeTempQueries();
    }
    commit((fCloseAction & kKivCloseCommitAll) != 0 ? kKivCommitAll : kKivCommitChanges);
}

/// Closes the file without a commit, and keeps the settings.
void CKivDatabaseBase::closeFile() {
    forgetContents();
    fFile.dropSaveAsStream();
    fFile.setCreated(false);
    fFile.closeStream();
}

void CKivDatabaseBase::reset() {
    if (isOpen() && fFile.getStream()->getOpenCount() > 1) return;
    const CKivHold hold(this);
    IKivDatabaseBase();
    fFile.returnToFile(self());
}

/// Forgets all that came from the file or is meant for it.
void CKivDatabaseBase::forgetContents() {
    fCommit.forgetChanges(*this, fRequests);
    if (!fFile.keepsTrees() && fFile.getClassRoot().getLoadedRoot() != nullptr) {
        // Objects that refer to each other would outlive the trees, and stay charged for good.
        const TKivFocus<bool> recycling(FRecycling, true);
        const TKivFocus<int64_t> goal(FRecycleGoal, -1);
        const TKivFocus<KivDesperation> desperation(FRecycleDesperation, kKivInsistent);
        int32_t budget = INT32_MAX;
        fFile.getClassRoot().purge(&budget);
        fCommit.forgetChanges(*this, fRequests);
    }
    fRequests.forgetAddLocation();
    fFreeSpace.setIndex(nullptr);
    fFile.forgetHeader();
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
