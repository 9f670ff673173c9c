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
    CKivContainerStream* stream = getOutputStream();
    KivRequire(stream != nullptr);
    stream->create();
    fCreated = true;
    const auto now = static_cast<int32_t>(std::time(nullptr));
    setID(std::rand() ^ now);
    bindLocation(stream);
    return 0;
}

long CKivDatabaseBase::open(const CKivString& name, int32_t permission, bool create) {
    KivRequire(!name.isCut());
    if (isOpen()) {
        fStream->setOpenCount(fStream->getOpenCount() + 1);
        return 0;
    }
    setFileSpec(name);
    if (!existsOnDisk()) this->create();
    return open(permission, create);
}

long CKivDatabaseBase::open(int32_t permission, bool create) {
    KivRequire(fStream != nullptr);
    const CKivHold hold(this);
    const bool opensAFile = !isOpen() || fSaveAsStream != nullptr;
    if (!isOpen()) {
        if (const long result = openFile(permission, create); result != 0) return result;
    } else if (fSaveAsStream != nullptr) {
        openSaveAsStream(permission);
    }
    fStream->setOpenCount(fStream->getOpenCount() + 1);
    if (opensAFile) {
        fCreated = false;
        notify(kKivNotifyOpened);
        if (!isOpen()) return kKivClosedWhileOpening;
    }
    return 0;
}

long CKivDatabaseBase::openFile(int32_t permission, bool create) {
    const TKivScopeFailure close([this] { closeFile(); });
    if (fPendingInputFormat != nullptr) fStream->setInputFormat(std::move(fPendingInputFormat));
    const uint32_t lengthInMemory = fStream->getLength();
    bool isNew = false;
    try {
        fStream->open(permission);
        isNew = fStream->getLength() < kKivHeaderMinLength;
        if (!isNew || !fCreated) {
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
        startNewFile(fCreated ? lengthInMemory : 0);
    } else if (fFormatVersion >= kKivCurrentFormat) {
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
    if (!isReadOnly()) RequireCurrentLayout(output);
    const auto headerLength = static_cast<uint32_t>(output.fHeaderLength);
    fStream->setInputFormat(fStream->shareOutputFormat());
    setLength(std::max({length, headerLength, kKivHeaderMinLength}));
}

void CKivDatabaseBase::finishOpening() {
    if (fConvertOnOpen && !isReadOnly()) {
        convert();
    } else {
        std::shared_ptr<CKivFormat> output = makeFormat(fStream, true, fOutputUserFormat);
        if (!isReadOnly()) RequireCurrentLayout(*output);
        fStream->setOutputFormat(std::move(output));
    }
    if (fRemoveTemps && !isReadOnly()) {
        // There may be more to remove than the object cache holds.
        const CKivBulkFocus bulk(this);
        removeTempObjects(false);
        removeTempQueries();
    }
}

void CKivDatabaseBase::openSaveAsStream(int32_t permission) {
    const bool writable =
        permission == kKivWritePermission || permission == kKivReadWritePermission;
    std::shared_ptr<CKivFormat> output = fSaveAsStream->shareOutputFormat();
    if (output == nullptr) {
        output = makeFormat(fSaveAsStream, true, CKivFormatMgr::FFormatMgr->getUserFormat(self()));
    }
    if (writable) RequireCurrentLayout(*output);
    fSaveAsStream->setOutputFormat(std::move(output));
    if (!fSaveAsStream->isOpen()) {
        // The file is made as the commit that switches to it would make it. What is there stays
        // until that commit, which replaces all of it.
        if (writable && !fSaveAsStream->existsOnDisk()) fSaveAsStream->create();
        fSaveAsStream->open(permission);
    }
    fSaveAsStream->setOpenCount(fSaveAsStream->getOpenCount() + 1);
    convert();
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
    if (fStream->getOpenCount() > 1) {
        fStream->setOpenCount(fStream->getOpenCount() - 1);
        return 0;
    }
    const CKivHold hold(this);
    commitForClose();
    const TKivScopeExit backToDefaults([this] { IKivDatabaseBase(); });
    fKeepTrees = keepTrees;
    closeFile();
    return 0;
}

void CKivDatabaseBase::commitForClose() {
    if ((fCloseAction & kKivCloseCommit) == 0 || !isOpen() || isReadOnly()) return;
    if (fRemoveTemps) {
        const CKivBulkFocus bulk(this);
        removeTempQueries();
    }
    commit((fCloseAction & kKivCloseCommitAll) != 0 ? kKivCommitAll : kKivCommitChanges);
}

/// Closes the file without a commit, and keeps the settings.
void CKivDatabaseBase::closeFile() {
    forgetContents();
    dropSaveAsStream();
    fCreated = false;
    if (fStream == nullptr) return;
    fStream->setOpenCount(0);
    fStream->setInputFormat(nullptr);
    fStream->setOutputFormat(nullptr);
    fStream->close();
    fStream->setLength(kKivHeaderMinLength, false);
}

void CKivDatabaseBase::reset() {
    if (isOpen() && fStream->getOpenCount() > 1) return;
    const CKivHold hold(this);
    IKivDatabaseBase();
    returnToFile();
}

/// Forgets all that came from the file or is meant for it.
void CKivDatabaseBase::forgetContents() {
    forgetChanges();
    if (!fKeepTrees && fClassRoot.getLoadedRoot() != nullptr) {
        // Objects that refer to each other would outlive the trees, and stay charged for good.
        const TKivFocus<bool> recycling(FRecycling, true);
        const TKivFocus<int64_t> goal(FRecycleGoal, -1);
        const TKivFocus<KivDesperation> desperation(FRecycleDesperation, kKivInsistent);
        int32_t budget = INT32_MAX;
        fClassRoot.purge(&budget);
        forgetChanges();
    }
    fAddLocation.reset();
    fFreeSpace.setIndex(nullptr);
    for (EKivHead* head : {&fClassRoot, &fFreeRoot}) {
        head->forgetRoot();
        head->setMark(0);
    }
    fLength = kKivHeaderMinLength;
    fFormatVersion = kKivCurrentFormat;
    fClassCount = 0;
    fNextID = 1;
    fCommittedNextID = 1;
    fHeaderDirty = false;
}

/// Takes the length and the header from the file again, if it is open.
void CKivDatabaseBase::returnToFile() {
    if (fStream != nullptr) fStream->setLength(getCurrentLength(), false);
    if (isOpen()) readHeader(true);
}

bool CKivDatabaseBase::existsOnDisk() const {
    return fStream != nullptr && fStream->existsOnDisk();
}

void CKivDatabaseBase::remove() {
    KivRequire(fStream != nullptr);
    fStream->remove();
}

bool CKivDatabaseBase::isOpenForOutput() const {
    return fStream != nullptr && getOutputStream()->isOpen();
}

bool CKivDatabaseBase::isReadOnly() const {
    return fStream == nullptr || getOutputStream()->isReadOnly();
}

void CKivDatabaseBase::flush(bool toDevice) {
    if (fStream != nullptr) getOutputStream()->flush(toDevice);
}
