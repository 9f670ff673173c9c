#pragma once

#include "kiv/database/Database.h"

/// The engine's way to the parts that a database owns, and to the few operations of the database
/// that only the engine calls. This header is not installed: an application that includes
/// <kiv/Kiv.h> sees the parts only as the database's private state. The layers below the database
/// reach it through `CKivDatabaseServices` instead.
class CKivDatabaseParts {
public:
    static CKivDatabaseFile& FileOf(CKivDatabaseBase& database) { return database.fFile; }
    static const CKivDatabaseFile& FileOf(const CKivDatabaseBase& database) {
        return database.fFile;
    }
    static CKivCommitState& CommitOf(CKivDatabaseBase& database) { return database.fCommit; }
    static const CKivCommitState& CommitOf(const CKivDatabaseBase& database) {
        return database.fCommit;
    }
    static CKivRequestState& RequestsOf(CKivDatabaseBase& database) { return database.fRequests; }
    static CKivFreeSpaceState& FreeSpaceOf(CKivDatabaseBase& database) {
        return database.fFreeSpace;
    }

    /// Ends a change of an indexed field that was made while a request was running.
    static void ReenterIndices(CKivDatabaseBase& database, CKivPersist* object, KivTag tag) {
        database.fRequests.reenterIndices(database, object, tag);
    }

    static CKivDatabaseLife& LifeOf(CKivDatabaseBase& database) { return database.fLife; }
    static TKivSwizzler<CKivMetaClassTable>& MetaClassTableOf(CKivDatabaseBase& database) {
        return database.fMetaClassTable;
    }

    /// Gives every field of `database` the value that it has in a closed database.
    static void ToClosedState(CKivDatabaseBase& database) { database.IKivDatabaseBase(); }

    static CKivDatabaseRing& RingOf(CKivDatabaseBase& database) { return database.fRing; }

    /// Whether some database is serving a request, or running those that were queued: one of
    /// the `kKivAddRemove` values.
    static int32_t& AddRemoveState() { return CKivDatabaseBase::FAddRemoveState; }

    /// The head of the ring of databases.
    static CKivDatabase*& RingHead() { return CKivDatabaseBase::FDatabaseList; }

    /// The first database, from the newest on, that `matches`; null for none.
    template <class Predicate>
    static CKivDatabase* FindDatabase(Predicate matches) {
        return CKivDatabaseRing::Find(matches);
    }

    // --- The steps that the parts keep private and the engine's tests call. Their parts' headers
    // say what each does.

    static long OpenFile(CKivDatabase& database, int32_t permission, bool create) {
        return CKivDatabaseLife::OpenFile(database, permission, create);
    }
    static void CloseFile(CKivDatabase& database) { CKivDatabaseLife::CloseFile(database); }

    static void DrainIfOutermost(int32_t choreClass) {
        CKivRequestState::DrainIfOutermost(choreClass);
    }
    static void ClaimID(CKivDatabaseBase& database, const CKivPersist* object) {
        CKivRequestState::ClaimID(database, object);
    }
    static KivClassID GetFamilyRoot(const CKivDatabaseBase& database, KivClassID classID) {
        return CKivRequestState::GetFamilyRoot(database, classID);
    }
};

template <class Predicate>
CKivDatabase* CKivDatabaseRing::Find(Predicate matches) {
    // A match may make or end databases, so the head is looked at afresh.
    for (CKivDatabase* database = CKivDatabaseParts::RingHead(); database != nullptr;
         database = CKivDatabaseParts::RingOf(*database).fNext) {
        if (matches(*database)) return database;
        if (CKivDatabaseParts::RingOf(*database).fNext == CKivDatabaseParts::RingHead()) break;
    }
    return nullptr;
}

template <class Work>
void CKivRequestState::serve(CKivDatabaseBase& database, Work work) {
    // Set at the end, because an early commit clears it.
    CKivDatabaseFile& file = CKivDatabaseParts::FileOf(database);
    const TKivScopeExit noteChange([&file] { file.setHeaderDirty(true); });
    const TKivFocus<bool> busy(fServing, true);
    const TKivFocus<int32_t> state(CKivDatabaseParts::AddRemoveState(), kKivAddRemoveBusy);
    work();
}
