// The state of commits and reverts, and the rounds in which a commit settles.

#include "kiv/database/CommitState.h"

#include "kiv/database/RequestState.h"
#include "kiv/database/Transaction.h"
#include "kiv/indextrees/Collection.h"
#include "kiv/indextrees/Head.h"
#include "kiv/objectmodel/Laborer.h"
#include "kiv/storage/FreeSpaceState.h"

namespace {

/// Writing can change more: a record moves, and with it its parent and the free list change. That
/// dies down in a few rounds, unless objects keep changing each other as they are written.
constexpr int kMaxSettlingRounds = 16;

/// Moving free-list nodes frees space again, so that tree gets only this many passes of its own.
constexpr int kMaxFreeTreePasses = 2;

/// Answers whether a record moved. A tree that is not loaded has nothing to write.
bool CommitTree(const EKivCommitTarget& target, EKivHead& head, bool force, bool compact) {
    const TKivSwizzler<CKivCollection> root = head.getLoadedRoot();
    // Giving space back may have replaced or moved the root, and may then have failed: the header
    // has to follow the root in any case.
    const TKivScopeExit followRoot([&target, &head] {
        const CKivCollection* rootNow = head.getLoadedRoot();
        if (rootNow != nullptr && rootNow->getMark() != head.getMark()) {
            head.setMark(rootNow->getMark());
            target.headerDirty = true;
        }
    });
    return root != nullptr && root->commit(target.stream, force, compact, true);
}

}  // namespace

// Transactions

CKivTransaction* CKivCommitState::makeDefaultTransaction(CKivDatabase* database) {
    fDefaultTransaction = new CKivTransaction(database);
    fCurrentTransaction = fDefaultTransaction;
    return fCurrentTransaction;
}

void CKivCommitState::releaseTransactions() {
    for (CKivTransaction* transaction : std::exchange(fTransactions, {})) {
        transaction->forgetDatabase();
    }
}

// Reports while a commit or a revert runs

/// An object that is dirty reports no further change, so it has to be in a laundry.
void CKivCommitState::launderUnlisted(CKivDatabase* database) {
    for (const TKivSwizzler<CKivPersist>& object : std::exchange(fUnlisted, {})) {
        if (object->isDirty() && object->getLaundry() == nullptr) {
            getTransaction(database)->takeOn(object);
        }
    }
}

void CKivCommitState::releaseCleanUnlisted() {
    for (const TKivSwizzler<CKivPersist>& object : std::exchange(fUnlisted, {})) {
        if (object->isDirty()) fUnlisted.push_back(object);
    }
}

void CKivCommitState::forgetChanges() {
    const TKivFocus<bool> reverting(fReverting, true);
    fCommittedEarly = false;
    // By position, because letting go of an object may end a transaction.
    for (size_t i = 0; i < fTransactions.size(); ++i) fTransactions[i]->discard();
    fCurrentTransaction.reset();
    fDefaultTransaction.reset();
    for (const TKivSwizzler<CKivPersist>& object : std::exchange(fUnlisted, {})) {
        object->clearDirtyState();
    }
}

void CKivCommitState::forgetChanges(CKivLaborer& chores, CKivRequestState& requests) {
    const TKivFocus<bool> reverting(fReverting, true);
    chores.removeAllChores();
    requests.setDrainBothKinds(false);
    forgetChanges();
}

// The rounds of a commit

void CKivCommitState::runFreeSpaceChores(const EKivCommitTarget& target) const {
    CKivFreeSpaceState& freeSpace = target.freeSpace;
    if (fOnlyWrites || freeSpace.isBusy()) return;
    freeSpace.setFastAllocation(true);
    const TKivScopeExit append([&freeSpace] { freeSpace.setFastAllocation(false); });
    for (int32_t rounds = freeSpace.getPending(); rounds > 0 && freeSpace.getPending() > 0;
         --rounds) {
        target.chores.doChores(kKivFreeSpaceChoreID);
    }
}

bool CKivCommitState::commitTransactions(const EKivCommitTarget& target,
                                         CKivTransaction* transaction, bool deep, bool force,
                                         bool compact) {
    bool isComplete = true;
    if (transaction != nullptr && transaction != fDefaultTransaction) {
        isComplete = transaction->commit(target.stream, deep, force, compact, false);
    }
    if (fDefaultTransaction == nullptr) return isComplete;
    if (!fDefaultTransaction->commit(target.stream, deep, force, compact, false)) return false;
    fCurrentTransaction.reset();
    fDefaultTransaction.reset();
    return isComplete;
}

void CKivCommitState::commitTrees(const EKivCommitTarget& target, bool force, bool compact) const {
    bool again = true;
    for (int freeTreePasses = 0; again && freeTreePasses < kMaxFreeTreePasses;) {
        again = CommitTree(target, target.classRoot, force, compact);
        if (again) freeTreePasses = 0;
        runFreeSpaceChores(target);
        if (CommitTree(target, target.freeRoot, force, compact)) {
            ++freeTreePasses;
            again = true;
        }
        runFreeSpaceChores(target);
    }
    if (compact) CommitTree(target, target.freeRoot, force, false);
}

void CKivCommitState::writeUnlisted(CKivDatabase* database, const EKivCommitTarget& target) {
    for (int round = 0; round < kMaxSettlingRounds; ++round) {
        runFreeSpaceChores(target);
        releaseCleanUnlisted();
        if (fUnlisted.empty()) return;
        launderUnlisted(database);
        commitTransactions(target, nullptr, true, false, false);
    }
}
