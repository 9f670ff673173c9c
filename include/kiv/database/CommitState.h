#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "kiv/database/Transaction.h"
#include "kiv/objectmodel/Persist.h"
#include "kiv/objectmodel/Swizzler.h"

class CKivContainerStream;
class CKivDatabaseBase;
class CKivFreeSpaceState;
class CKivLaborer;
class CKivRequestState;
class EKivHead;

/// Which kind of long operation a database is in; see `CKivBulkFocus`.
using KivBulkState = int16_t;
inline constexpr KivBulkState kKivNoBulk = 0;
inline constexpr KivBulkState kKivBulkCopy = 1;
inline constexpr KivBulkState kKivBulkConvert = 2;

/// What one commit writes to: the stream, the roots of both trees and the header's changed flag,
/// and the free space whose queued releases it runs between its rounds.
struct EKivCommitTarget {
    CKivContainerStream* stream;
    EKivHead& classRoot;
    EKivHead& freeRoot;
    bool& headerDirty;
    CKivFreeSpaceState& freeSpace;
    CKivLaborer& chores;
};

/// Where one database stands with its changes, its commits and its reverts. The database owns one,
/// and its `commit` and `revert` run here the loops that settle what writing changes in turn.
///
/// What holds between calls:
/// - Every transaction of the database is attached from its construction to its end. The current
///   transaction, when there is one, records the changes that are reported; made on demand, it is
///   the default one, and both end with the commit that writes it.
/// - The changed count is the number of entries in all laundries, which count them in and out; a
///   database with any is dirty.
/// - While a commit or a revert runs, the laundries take no reports. An object that becomes dirty
///   meanwhile, in no laundry, is kept as unlisted, and goes to the current transaction when the
///   commit ends, however it ends; one that has become clean again is let go.
/// - An early commit only writes: it runs no queued free-space release, and it leaves a mark that
///   makes the end of the outermost bulk operation commit once more.
class CKivCommitState {
public:
    bool isCommitting() const { return fCommitting; }
    bool& getCommittingFlag() { return fCommitting; }
    bool isReverting() const { return fReverting; }
    bool& getRevertingFlag() { return fReverting; }

    /// Whether the laundries record what is reported; not while a commit or a revert runs.
    bool takesReports() const { return !fCommitting && !fReverting; }

    /// Set while an early commit runs, which must not run queued free-space releases.
    bool isEarly() const { return fOnlyWrites; }
    bool& getOnlyWritesFlag() { return fOnlyWrites; }

    /// A commit that fell in the middle of a change owes one more at the end of the bulk.
    void noteCommittedEarly() { fCommittedEarly = true; }

    KivBulkState getBulkState() const { return fBulkState; }
    KivBulkState beginBulk(KivBulkState state) { return std::exchange(fBulkState, state); }
    /// Answers whether the outermost bulk operation has ended with a commit owed.
    bool endBulk(KivBulkState previous) {
        fBulkState = previous;
        return previous == kKivNoBulk && std::exchange(fCommittedEarly, false);
    }

    // --- Transactions

    /// The transaction that records changes, made for `database` if there is none.
    CKivTransaction* getTransaction(CKivDatabase* database) {
        return fCurrentTransaction != nullptr ? fCurrentTransaction.get()
                                              : makeDefaultTransaction(database);
    }
    CKivTransaction* getCurrentTransaction() const { return fCurrentTransaction.get(); }
    CKivTransaction* getDefaultTransaction() const { return fDefaultTransaction.get(); }

    void attach(CKivTransaction* transaction) { fTransactions.push_back(transaction); }
    void detach(CKivTransaction* transaction) { std::erase(fTransactions, transaction); }

    /// For a database that ends: its transactions record nothing any more.
    void releaseTransactions();

    /// The entries of all laundries, which count them in and out.
    int32_t getChangedCount() const { return fChangedCount; }
    void countChanged(int32_t difference) { fChangedCount += difference; }

    // --- Reports while a commit or a revert runs

    /// Sets the object's dirty kind, and keeps it as unlisted if it has become dirty in no laundry.
    void noteUnlisted(CKivPersist* object, KivDirtyKind kind) {
        if (kind != kKivClean && object->getLaundry() == nullptr && !object->isDirty()) {
            fUnlisted.emplace_back(object);
        }
        object->setDirtyKind(kind);
    }
    bool hasUnlisted() const { return !fUnlisted.empty(); }

    /// Hands the unlisted objects that are still dirty to the current transaction of `database`.
    void launderUnlisted(CKivDatabase* database);
    /// Lets go of the unlisted objects that are clean again.
    void releaseCleanUnlisted();

    /// Makes every recorded and unlisted object clean without writing it, and ends the
    /// transactions. The mark of an early commit goes too.
    void forgetChanges();

    /// The same for a database that forgets what came from its file: its queued chores are
    /// dropped unrun, and its requests are no longer drained both kinds at once.
    void forgetChanges(CKivLaborer& chores, CKivRequestState& requests);

    // --- The rounds of a commit

    /// Commits what `database` has changed, in the middle of a bulk operation that would run out
    /// of memory otherwise. Nothing happens while a save-as waits, since the interrupted work may
    /// be reading from the stream that it would replace.
    void commitEarly(CKivDatabase* database);

    /// Runs the queued free-space releases, unless the commit is early or the tree busy.
    void runFreeSpaceChores(const EKivCommitTarget& target) const;

    /// Commits `transaction`, unless it is the default one, and then the default one, which ends
    /// with it. The header and the file's length cover every change, so the default transaction
    /// always takes part. Answers whether nothing was left.
    bool commitTransactions(const EKivCommitTarget& target, CKivTransaction* transaction, bool deep,
                            bool force, bool compact);

    /// Writes both trees until no record moves any more.
    void commitTrees(const EKivCommitTarget& target, bool force, bool compact) const;

    /// Writes what the commit itself has changed, round by round.
    void writeUnlisted(CKivDatabase* database, const EKivCommitTarget& target);

private:
    // It gathers the target from the whole database, so only the database calls it.
    friend class CKivDatabaseBase;

    /// What a commit of `database` writes to.
    static EKivCommitTarget TargetOf(CKivDatabaseBase& database);

    CKivTransaction* makeDefaultTransaction(CKivDatabase* database);

    bool fCommitting = false;
    bool fReverting = false;
    bool fOnlyWrites = false;
    bool fCommittedEarly = false;
    KivBulkState fBulkState = kKivNoBulk;
    int32_t fChangedCount = 0;
    TKivSwizzler<CKivTransaction> fDefaultTransaction;
    TKivSwizzler<CKivTransaction> fCurrentTransaction;
    std::vector<CKivTransaction*> fTransactions;
    /// What became dirty during a commit or revert, when the laundries take no reports.
    std::vector<TKivSwizzler<CKivPersist>> fUnlisted;
};
