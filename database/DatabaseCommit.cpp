// Recording changes, committing and reverting them, and giving memory back.

#include <algorithm>
#include <utility>
#include <vector>

#include "kiv/database/Database.h"
#include "kiv/database/Transaction.h"

namespace {

/// Writing can change more: a record moves, and with it its parent and the free list change. That
/// dies down in a few rounds, unless objects keep changing each other as they are written.
constexpr int kMaxSettlingRounds = 16;

/// Moving free-list nodes frees space again, so that tree gets only this many passes of its own.
constexpr int kMaxFreeTreePasses = 2;

void CopyContents(CKivContainerStream& from, CKivContainerStream& to) {
    constexpr uint32_t kChunkSize = 64 * 1024;
    from.flush(false);
    const uint32_t length = from.getCurrentLength();
    to.setLength(length, true);
    std::vector<char> chunk(kChunkSize);
    for (uint32_t done = 0; done < length;) {
        const auto count = static_cast<int32_t>(std::min(kChunkSize, length - done));
        from.reallyReadChunk(chunk.data(), done, count);
        to.reallyWriteChunk(chunk.data(), done, count);
        done += static_cast<uint32_t>(count);
    }
}

}  // namespace

// Recording changes

CKivTransaction* CKivDatabaseBase::getTransaction(CKivPersist* /*object*/) {
    if (fCurrentTransaction == nullptr) {
        fDefaultTransaction = new CKivTransaction(self());
        fCurrentTransaction = fDefaultTransaction;
    }
    return fCurrentTransaction;
}

void CKivDatabaseBase::objectChanged(CKivPersist* object, KivDirtyKind kind) {
    if (!fCommitting && !fReverting) return getTransaction(object)->objectChanged(object, kind);
    if (kind != kKivClean && object->getLaundry() == nullptr && !object->isDirty()) {
        fUnlisted.emplace_back(object);
    }
    object->setDirtyKind(kind);
}

/// An object that is dirty reports no further change, so it has to be in a laundry.
void CKivDatabaseBase::launderUnlisted() {
    for (const TKivSwizzler<CKivPersist>& object : std::exchange(fUnlisted, {})) {
        if (object->isDirty() && object->getLaundry() == nullptr) getTransaction()->takeOn(object);
    }
}

void CKivDatabaseBase::releaseCleanUnlisted() {
    for (const TKivSwizzler<CKivPersist>& object : std::exchange(fUnlisted, {})) {
        if (object->isDirty()) fUnlisted.push_back(object);
    }
}

bool CKivDatabaseBase::isDirty() const {
    return fHeaderDirty || fChangedCount > 0 || fFreeSpace.getPending() > 0;
}

// Committing

bool CKivDatabaseBase::commit(uint16_t flags, bool deep, CKivTransaction* transaction) {
    if (fCommitting || fReverting || !isOpen() || isReadOnly()) return false;
    for (const CKivTransaction* each : {transaction, fDefaultTransaction.get()}) {
        if (each != nullptr && each->isBusy()) return false;
    }
    const CKivHold hold(this);
    // An early commit interrupts other work, and so it only writes.
    const bool isEarly = fNoFreeSpaceChores;
    if (!isEarly && fRequests.hasPending()) {
        fRequests.setDrainBothKinds(true);
        DrainIfOutermost(kKivAddObjectChoreID);
    }
    if (fSaveAsStream != nullptr) switchToSaveAsStream();

    const bool compact = flags != kKivCommitChanges && fFreeRoot.getMark() != 0;
    const bool force = flags != kKivCommitChanges && !compact;
    // Records are written in place, so from here on a commit that stopped for want of memory would
    // leave the file neither as it was nor as it should be.
    const CKivRecyclable::Overdraft finishInAnyCase;
    const TKivScopeExit keepWhatIsLeft([this] { launderUnlisted(); });
    const TKivFocus<bool> committing(fCommitting, true);

    fStream->setLength(getLength(), true);
    runFreeSpaceChores();
    const bool isComplete = commitTransactions(transaction, deep, force, compact);
    if (flags != kKivCommitChanges || (!isComplete && !isEarly)) commitTrees(force, compact);
    writeUnlisted();
    if (fHeaderDirty) updateHeader(fStream, 0);
    fStream->flush(true);
    return true;
}

/// The new file starts as a copy of the old one, and then the commit is like any other.
void CKivDatabaseBase::switchToSaveAsStream() {
    CKivContainerStream& target = *fSaveAsStream;
    if (target.getOutputFormat() != nullptr) RequireCurrentLayout(*target.getOutputFormat());
    if (!target.isOpen()) {
        target.create();
        target.open(kKivReadWritePermission);
    }
    CopyContents(*fStream, target);
    target.setLength(getLength(), false);
    target.setInputFormat(fStream->shareInputFormat());
    if (target.getOutputFormat() == nullptr) target.setOutputFormat(fStream->shareInputFormat());
    // An open of the new file was counted on both, and takes the place of the one of the old file.
    target.setOpenCount(std::max(1, fStream->getOpenCount() - target.getOpenCount()));
    bindLocation(&target);
    delete std::exchange(fStream, std::exchange(fSaveAsStream, nullptr));
    fHeaderDirty = true;
}

void CKivDatabaseBase::runFreeSpaceChores() {
    if (fNoFreeSpaceChores || fFreeSpace.isBusy()) return;
    fFreeSpace.setFastAllocation(true);
    const TKivScopeExit append([this] { fFreeSpace.setFastAllocation(false); });
    for (int32_t rounds = fFreeSpace.getPending(); rounds > 0 && fFreeSpace.getPending() > 0;
         --rounds) {
        doChores(kKivFreeSpaceChoreID);
    }
}

/// The header and the file's length cover every change, so the default transaction always takes
/// part. Answers whether nothing was left.
bool CKivDatabaseBase::commitTransactions(CKivTransaction* transaction, bool deep, bool force,
                                          bool compact) {
    bool isComplete = true;
    if (transaction != nullptr && transaction != fDefaultTransaction) {
        isComplete = transaction->commit(fStream, deep, force, compact, false);
    }
    if (fDefaultTransaction == nullptr) return isComplete;
    if (!fDefaultTransaction->commit(fStream, deep, force, compact, false)) return false;
    fCurrentTransaction.reset();
    fDefaultTransaction.reset();
    return isComplete;
}

/// Goes through both trees until no record moves any more.
void CKivDatabaseBase::commitTrees(bool force, bool compact) {
    bool again = true;
    for (int freeTreePasses = 0; again && freeTreePasses < kMaxFreeTreePasses;) {
        again = commitTree(fClassRoot, force, compact);
        if (again) freeTreePasses = 0;
        runFreeSpaceChores();
        if (commitTree(fFreeRoot, force, compact)) {
            ++freeTreePasses;
            again = true;
        }
        runFreeSpaceChores();
    }
    if (compact) commitTree(fFreeRoot, force, false);
}

/// Answers whether a record moved. A tree that is not loaded has nothing to write.
bool CKivDatabaseBase::commitTree(EKivHead& head, bool force, bool compact) {
    const TKivSwizzler<CKivCollection> root = head.getLoadedRoot();
    // Giving space back may have replaced or moved the root, and may then have failed: the header
    // has to follow the root in any case.
    const TKivScopeExit followRoot([this, &head] {
        const CKivCollection* rootNow = head.getLoadedRoot();
        if (rootNow != nullptr && rootNow->getMark() != head.getMark()) {
            head.setMark(rootNow->getMark());
            fHeaderDirty = true;
        }
    });
    return root != nullptr && root->commit(fStream, force, compact, true);
}

/// Writes what the commit itself has changed.
void CKivDatabaseBase::writeUnlisted() {
    for (int round = 0; round < kMaxSettlingRounds; ++round) {
        runFreeSpaceChores();
        releaseCleanUnlisted();
        if (fUnlisted.empty()) return;
        launderUnlisted();
        commitTransactions(nullptr, true, false, false);
    }
}

// Reverting

void CKivDatabaseBase::revert(bool deep, CKivTransaction* transaction) {
    KivRequire(!fCommitting);
    const CKivHold hold(this);
    if (transaction == nullptr && fCurrentTransaction == nullptr) fAddDestination.reset();
    const TKivScopeExit goBack([this] {
        forgetContents();
        returnToFile();
    });
    if (!isOpen()) return;

    // Space that was cut off the end since the last commit still holds records to read.
    fStream->setLength(std::max(getLength(), getCurrentLength()), false);
    const TKivFocus<bool> reverting(fReverting, true);
    for (CKivTransaction* each : {transaction, fCurrentTransaction.get()}) {
        if (each == nullptr) continue;
        each->discardNodes();  // The trees are let go as a whole.
        each->commit(fStream, deep, false, false, true);
    }
}

void CKivDatabaseBase::forgetChanges() {
    const TKivFocus<bool> reverting(fReverting, true);
    removeAllChores();
    fRequests.setDrainBothKinds(false);
    fCommittedEarly = false;
    // By position, because letting go of an object may end a transaction.
    for (size_t i = 0; i < fTransactions.size(); ++i) fTransactions[i]->discard();
    fCurrentTransaction.reset();
    fDefaultTransaction.reset();
    for (const TKivSwizzler<CKivPersist>& object : std::exchange(fUnlisted, {})) {
        object->clearDirtyState();
    }
}

// Giving memory back

bool CKivDatabaseBase::recycle(int32_t& amount) const {
    CKivDatabase* database = self();
    const int64_t usedBefore = FCacheUsed;
    if (fBulkState != kKivNoBulk && GetDesperation() >= kKivDesperate) database->commitEarly();
    database->releaseCleanUnlisted();
    const int64_t freed = std::max<int64_t>(usedBefore - FCacheUsed, 0);
    amount = static_cast<int32_t>(std::max<int64_t>(amount - freed, 0));

    // A converted node that was dropped would be read back in the old format.
    if (amount > 0 && fBulkState != kKivBulkConvert) fFreeRoot.purge(&amount);
    if (amount > 0) fClassRoot.purge(&amount);

    // Changes have to stay in memory until they are committed, while the index only spares walks
    // of the free-space tree.
    CKivFreeSpaceIndex* const index = fFreeSpace.getIndex();
    if (index != nullptr && GetDesperation() >= kKivDesperate && ReachesIntoReserve()) {
        index->giveUp();
    }
    return FCacheUsed <= GetRecycleGoal();
}

void CKivDatabaseBase::commitEarly() {
    // The interrupted work may be reading from the stream that a save-as would replace.
    if (fChangedCount == 0 || fSaveAsStream != nullptr) return;
    const TKivFocus<bool> onlyWrite(fNoFreeSpaceChores, true);
    const TKivScopeFailure leftHalfDone([this] { fCommittedEarly = true; });
    if (commit(kKivCommitChanges, false, fDefaultTransaction)) fCommittedEarly = true;
}

void CKivDatabaseBase::endBulk(KivBulkState previous) {
    fBulkState = previous;
    if (previous == kKivNoBulk && std::exchange(fCommittedEarly, false)) commit();
}
