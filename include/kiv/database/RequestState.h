#pragma once

#include <cstdint>

#include "kiv/objectmodel/Swizzler.h"
#include "kiv/objectmodel/Types.h"

class CKivChore;
class CKivContainerLocation;
class CKivDatabaseBase;
class CKivPersist;

/// Where one database stands with its add, remove and index requests, and where its new objects
/// go. The database owns one, and serves its requests through it.
///
/// What holds between calls:
/// - While the database serves a request, the serving flag is set. A request that arrives
///   meanwhile, for this database or another, waits as a chore and runs once the outermost
///   request has returned.
/// - The waiting requests of each kind count themselves in and out, each from when it is queued
///   until it has run or been dropped.
/// - While `drainsBothKinds`, the next drain runs the waiting requests of both kinds, removals
///   first, as when one request is half of a change. A drain that finds nothing left, and a
///   database that forgets its changes, clear it.
/// - The add destination, when there is one, is a copy of another database's location. The record
///   that stands for it in this database's file is made at the first add while it is open, and
///   dropped whenever the database forgets what came from its file.
/// - No two objects of one family of classes hold the same ID in this database, and the counter
///   of IDs stays above every ID that an object was given here.
class CKivRequestState {
public:
    bool& getServingFlag() { return fServing; }
    bool isServing() const { return fServing; }

    int32_t getPendingAdds() const { return fPendingAdds; }
    int32_t getPendingRemoves() const { return fPendingRemoves; }
    bool hasPending() const { return fPendingAdds != 0 || fPendingRemoves != 0; }
    void countPendingAdds(int32_t difference) { fPendingAdds += difference; }
    void countPendingRemoves(int32_t difference) { fPendingRemoves += difference; }

    bool drainsBothKinds() const { return fDrainBothKinds; }
    void setDrainBothKinds(bool both) { fDrainBothKinds = both; }

    // --- Serving requests. `database` is the one that owns this part.

    /// Runs `work` as the request that `database` is serving, and then marks its header changed.
    template <class Work>
    void serve(CKivDatabaseBase& database, Work work);

    /// Runs the queued requests of `database`, and answers whether there was anything to run.
    /// One that fails is dropped, and its failure passes on.
    bool drain(CKivDatabaseBase& database, int32_t choreClass);
    void doAddObjectChores(CKivDatabaseBase& database);
    void doRemoveObjectChores(CKivDatabaseBase& database);

    /// Ends a change of an indexed field that was made while a request was running.
    void reenterIndices(CKivDatabaseBase& database, CKivPersist* object, KivTag tag);

    // --- The add destination

    /// A copy of the destination's location, and the record that stands for it in the file; null
    /// for none. A revert can take the second away.
    const TKivSwizzler<CKivContainerLocation>& getAddDestination() const { return fAddDestination; }
    /// Takes `destination`, which may be null, in place of the destination and its record.
    void setAddDestination(const TKivSwizzler<CKivContainerLocation>& destination) {
        fAddLocation.reset();
        fAddDestination = destination;
    }
    void dropAddDestination() { fAddDestination.reset(); }
    void forgetAddLocation() { fAddLocation.reset(); }

    /// Makes the record that stands for the destination in `database`, if there is none.
    void storeAddLocation(CKivDatabase* database);

private:
    // Steps of the database's requests that act on the whole database, or on all of them, so only
    // the database and the engine, through `CKivDatabaseParts`, call them.
    friend class CKivDatabaseBase;
    friend class CKivDatabaseParts;

    // --- Queueing

    /// Takes ownership of `request` and queues it on `database` until the outermost request ends.
    static void Enqueue(CKivDatabaseBase& database, CKivChore* request);

    /// Once no request is running, runs what any database has queued, of the class `choreClass`
    /// unless both kinds are to go.
    static void DrainIfOutermost(int32_t choreClass);

    // --- IDs

    /// A new ID for an object that goes to `target`, or to its add destination: one that is new in
    /// every database on the way too.
    static KivObjectID DrawID(CKivDatabaseBase& database, const CKivPersist* object,
                              CKivDatabase* target);

    /// Takes the object's ID for `database`, where no other object of its family holds it, and
    /// keeps the counter above it. Fails with "OS Error!" otherwise.
    static void ClaimID(CKivDatabaseBase& database, const CKivPersist* object);

    /// Fails for an imported object whose ID is taken here, or that has none and names others.
    static void AdmitImported(CKivDatabaseBase& database, CKivPersist* object);

    /// The highest superclass of a class below the persistent root: where a lookup by ID starts.
    static KivClassID GetFamilyRoot(const CKivDatabaseBase& database, KivClassID classID);

    bool fServing = false;
    bool fDrainBothKinds = false;
    int32_t fPendingAdds = 0;
    int32_t fPendingRemoves = 0;
    TKivSwizzler<CKivContainerLocation> fAddDestination;
    TKivSwizzler<CKivContainerLocation> fAddLocation;
};
