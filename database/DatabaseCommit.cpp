// Recording changes, committing and reverting them, and giving memory back.

#include <algorithm>

#include "database/DatabaseParts.h"
#include "kiv/database/Database.h"
#include "kiv/database/Transaction.h"

// Recording changes

CKivTransaction* CKivDatabaseBase::getTransaction(CKivPersist* /*object*/) {
    return fCommit.getTransaction(self());
}

void CKivDatabaseBase::objectChanged(CKivPersist* object, KivDirtyKind kind) {
    if (fCommit.takesReports()) return getTransaction(object)->objectChanged(object, kind);
    fCommit.noteUnlisted(object, kind);
}

bool CKivDatabaseBase::isDirty() const {
    return fFile.isHeaderDirty() || fCommit.getChangedCount() > 0 || fFreeSpace.getPending() > 0;
}

// Committing

EKivCommitTarget CKivCommitState::TargetOf(CKivDatabaseBase& database) {
    CKivDatabaseFile& file = CKivDatabaseParts::FileOf(database);
    return {file.getStream(),
            file.getClassRoot(),
            file.getFreeRoot(),
            file.getHeaderDirtyFlag(),
            CKivDatabaseParts::FreeSpaceOf(database),
            database};
}

bool CKivDatabaseBase::commit(uint16_t flags, bool deep, CKivTransaction* transaction) {
    if (!fCommit.takesReports() || !isOpen() || isReadOnly()) return false;
    for (const CKivTransaction* each : {transaction, fCommit.getDefaultTransaction()}) {
        if (each != nullptr && each->isBusy()) return false;
    }
    const CKivHold hold(this);
    // An early commit interrupts other work, and so it only writes.
    const bool isEarly = fCommit.isEarly();
    if (!isEarly && fRequests.hasPending()) {
        fRequests.setDrainBothKinds(true);
        CKivRequestState::DrainIfOutermost(kKivAddObjectChoreID);
    }
    if (fFile.getSaveAsStream() != nullptr) fFile.switchToSaveAsStream(self());

    const bool compact = flags != kKivCommitChanges && fFile.getFreeRoot().getMark() != 0;
    const bool force = flags != kKivCommitChanges && !compact;
    // Records are written in place, so from here on a commit that stopped for want of memory would
    // leave the file neither as it was nor as it should be.
    const CKivRecyclable::Overdraft finishInAnyCase;
    const TKivScopeExit keepWhatIsLeft([this] { fCommit.launderUnlisted(self()); });
    const TKivFocus<bool> committing(fCommit.getCommittingFlag(), true);

    fFile.getStream()->setLength(getLength(), true);
    const EKivCommitTarget target = CKivCommitState::TargetOf(*this);
    fCommit.runFreeSpaceChores(target);
    const bool isComplete = fCommit.commitTransactions(target, transaction, deep, force, compact);
    if (flags != kKivCommitChanges || (!isComplete && !isEarly)) {
        fCommit.commitTrees(target, force, compact);
    }
    fCommit.writeUnlisted(self(), target);
    if (fFile.isHeaderDirty()) updateHeader(fFile.getStream(), 0);
    fFile.getStream()->flush(true);
    return true;
}

// Reverting

void CKivDatabaseBase::revert(bool deep, CKivTransaction* transaction) {
    KivRequire(!fCommit.isCommitting());
    const CKivHold hold(this);
    if (transaction == nullptr && fCommit.getCurrentTransaction() == nullptr) {
        fRequests.dropAddDestination();
    }
    const TKivScopeExit goBack([this] {
        CKivDatabaseLife::ForgetContents(*self());
        fFile.returnToFile(self());
    });
    if (!isOpen()) return;

    // Space that was cut off the end since the last commit still holds records to read.
    fFile.getStream()->setLength(std::max(getLength(), getCurrentLength()), false);
    const TKivFocus<bool> reverting(fCommit.getRevertingFlag(), true);
    for (CKivTransaction* each : {transaction, fCommit.getCurrentTransaction()}) {
        if (each == nullptr) continue;
        each->discardNodes();  // The trees are let go as a whole.
        each->commit(fFile.getStream(), deep, false, false, true);
    }
}

// Giving memory back

bool CKivDatabaseBase::recycle(int32_t& amount) const {
    CKivDatabase* database = self();
    const int64_t usedBefore = FCacheUsed;
    const KivBulkState bulk = fCommit.getBulkState();
    if (bulk != kKivNoBulk && GetDesperation() >= kKivDesperate)
        database->fCommit.commitEarly(database);
    database->fCommit.releaseCleanUnlisted();
    const int64_t freed = std::max<int64_t>(usedBefore - FCacheUsed, 0);
    amount = static_cast<int32_t>(std::max<int64_t>(amount - freed, 0));

    // A converted node that was dropped would be read back in the old format.
    if (amount > 0 && bulk != kKivBulkConvert) fFile.getFreeRoot().purge(&amount);
    if (amount > 0) fFile.getClassRoot().purge(&amount);

    // Changes have to stay in memory until they are committed, while the index only spares walks
    // of the free-space tree.
    CKivFreeSpaceIndex* const index = fFreeSpace.getIndex();
    if (index != nullptr && GetDesperation() >= kKivDesperate && ReachesIntoReserve()) {
        index->giveUp();
    }
    return FCacheUsed <= GetRecycleGoal();
}

void CKivCommitState::commitEarly(CKivDatabase* database) {
    // The interrupted work may be reading from the stream that a save-as would replace.
    if (fChangedCount == 0 || CKivDatabaseParts::FileOf(*database).getSaveAsStream() != nullptr) {
        return;
    }
    const TKivFocus<bool> onlyWrite(fOnlyWrites, true);
    const TKivScopeFailure leftHalfDone([this] { noteCommittedEarly(); });
    if (database->commit(kKivCommitChanges, false, fDefaultTransaction)) noteCommittedEarly();
}

// Bulk operations

CKivBulkFocus::CKivBulkFocus(CKivDatabaseBase* database, KivBulkState state)
    : fHold(database),
      fDatabase(database),
      fPrevious(database != nullptr ? CKivDatabaseParts::CommitOf(*database).beginBulk(state)
                                    : kKivNoBulk) {}

CKivBulkFocus::~CKivBulkFocus() noexcept(false) {
    if (fDatabase == nullptr) return;
    KivCleanUp([this] {
        if (CKivDatabaseParts::CommitOf(*fDatabase).endBulk(fPrevious)) fDatabase->commit();
    });
}
