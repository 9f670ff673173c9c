#pragma once

#include <cstdint>

/// Where one database stands with its add, remove and index requests. The database owns one.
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

private:
    bool fServing = false;
    bool fDrainBothKinds = false;
    int32_t fPendingAdds = 0;
    int32_t fPendingRemoves = 0;
};
