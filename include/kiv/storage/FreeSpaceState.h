#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "kiv/storage/FreeSpaceIndex.h"

class CKivFreeSpace;

/// What a database knows of its free space besides the free-space tree: whether that tree is
/// being changed, the releases that wait for it, the extents gathered in memory, and how deeply
/// fast allocation is nested. Each database owns one, and `CKivFreeList` keeps it; the layers
/// below the database reach it through `CKivDatabaseServices::getFreeSpace`.
///
/// What holds between calls:
/// - While the tree is busy, only the operation that made it so changes it. A release waits as a
///   chore of the database, and a request for space is answered from the end of the file.
/// - `getPending` counts the waiting releases, each from when it is queued until it has run or
///   has been dropped; a database with any is dirty, since its commit runs them.
/// - `getWaiting` holds every waiting release that is not running, by its mark. No two of them
///   touch: a release that would touch one joins it instead.
/// - The index, while there is one, lists the extents of the tree as they are. It is dropped
///   whenever the tree may be read again from the file: at a revert, a close, or a new header.
/// - Fast allocation nests. While it is on, new space comes from the end of the file without a
///   search of the tree.
class CKivFreeSpaceState {
public:
    /// Set while the free-space tree is being changed.
    bool& getBusyFlag() { return fBusy; }
    bool isBusy() const { return fBusy; }

    /// Null while the extents have not been gathered since the tree was last read from the file.
    CKivFreeSpaceIndex* getIndex() const { return fIndex.get(); }
    void setIndex(std::unique_ptr<CKivFreeSpaceIndex> index) { fIndex = std::move(index); }

    /// The queued releases, which count themselves in and out.
    int32_t getPending() const { return fPending; }
    void countPending(int32_t difference) { fPending += difference; }

    /// The waiting releases that are not running, which enter and leave it themselves.
    std::map<KivMark, CKivFreeSpace*>& getWaiting() { return fWaiting; }

    /// Calls nest.
    void setFastAllocation(bool on) { fFastAllocation += on ? 1 : -1; }
    bool isFastAllocation() const { return fFastAllocation > 0; }
    void endFastAllocation() { fFastAllocation = 0; }

private:
    bool fBusy = false;
    std::unique_ptr<CKivFreeSpaceIndex> fIndex;
    int32_t fPending = 0;
    std::map<KivMark, CKivFreeSpace*> fWaiting;
    int32_t fFastAllocation = 0;
};
