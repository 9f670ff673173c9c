#include "kiv/objectmodel/Recyclable.h"

#include <algorithm>
#include <limits>

#include "kiv/objectmodel/Focus.h"
#include "module/StaticInit.h"

namespace {

int32_t Saturated(int64_t bytes) {
    return static_cast<int32_t>(std::clamp<int64_t>(bytes, 0, std::numeric_limits<int32_t>::max()));
}

/// A pass walks the loaded nodes, and there are more of them the larger the budget, so a pass
/// frees no less than this share of the budget: the walks then cost the same for each byte freed.
constexpr int32_t kPassesPerBudget = 32;

/// Always more than was asked for, so that a run of small allocations does not start a pass each.
int64_t InWholeQuanta(int32_t bytes) {
    const int64_t quantum =
        std::max(CKivRecyclable::FRecycleQuantum, CKivRecyclable::FCacheSize / kPassesPerBudget);
    return quantum * (bytes / quantum + 1);
}

/// The counted object behind a recyclable. It may have no other reference, as a database on the
/// stack or one that is being destroyed, so the one taken here is given back without effect.
const CKivRefCnt* OwnerOf(const CKivRecyclable& recyclable) {
    TKivSwizzler<CKivRefCnt> reference;
    recyclable.getRefCntObj(reference);
    const CKivRefCnt* owner = reference.detach();
    if (owner != nullptr) owner->releaseWithoutDestroying();
    return owner;
}

void RecycleWhatExceedsTheBudget() {
    using R = CKivRecyclable;
    if (R::FCacheSize != 0) R::Recycle(Saturated(R::FCacheUsed - R::FCacheSize - R::FReserveSize));
}

}  // namespace

CKivRecyclable::CKivRecyclable() {
    if (!std::exchange(FInited, true)) {
        if (FReserveSize == 0) FReserveSize = kDefaultReserveSize;
        if (FCacheSize == 0) FCacheSize = kDefaultCacheSize;
    }
    fNextRecyclable =
        FRecycleHead != nullptr ? std::exchange(FRecycleHead->fNextRecyclable, this) : this;
    FRecycleHead = this;
    ++FRecyclableCount;
    NotePurgeable();
}

CKivRecyclable::~CKivRecyclable() {
    --FRecyclableCount;
    CKivRecyclable* previous = FRecycleHead;
    while (previous->fNextRecyclable != this) previous = previous->fNextRecyclable;
    previous->fNextRecyclable = fNextRecyclable;
    if (FRecycleHead == this) FRecycleHead = fNextRecyclable != this ? fNextRecyclable : nullptr;
    NotePurgeable();
}

/// Goes once round the ring, and answers whether the goal was reached. The caller holds `start`.
bool CKivRecyclable::AskEveryone(CKivRecyclable* start, int32_t& amount) {
    CKivRecyclable* next = start;
    for (int32_t asked = 0; asked < FRecyclableCount; ++asked) {
        const CKivHold hold(OwnerOf(*next));
        if (next->recycle(amount)) return true;
        next = next->fNextRecyclable;
        if (next == start) break;
    }
    return false;
}

void CKivRecyclable::Recycle(int32_t bytes) {
    // A purge or an early commit may allocate. A pass inside it would overwrite the goal and the
    // level, and drop the nodes that the outer one is working on.
    if (bytes <= 0 || FRecycling) return;
    if (FRecycleHead == nullptr) KivFail(kKivOutOfMemoryMessage);

    // Passes start in turn, so that the databases share the cost.
    CKivRecyclable* const start = std::exchange(FRecycleHead, FRecycleHead->fNextRecyclable);
    const int64_t usedAtEntry = FCacheUsed;
    const int32_t amount = Saturated(InWholeQuanta(bytes));
    FRecycleGoal = std::max<int64_t>(usedAtEntry - amount, 0);

    // With the budget full of changed objects, a walk of every loaded node on each allocation would
    // make adding quadratic. A pass that could free nothing is answered at once until it may.
    if (FFruitless.holds(FPurgeableChanges)) {
        FRecycleDesperation = kKivDesperate;
    } else if (AskAtEveryLevel(start, amount, usedAtEntry)) {
        return;
    }
    if (FCacheUsed >= FCacheSize && FCacheUsed >= usedAtEntry && !FOverdrawing) {
        KivFail(kKivOutOfMemoryMessage);
    }
}

/// Called with the overdraft still open, so that it cannot fail: what an overdraft covered has been
/// done, and whatever cannot be freed now will be asked for again by the next allocation.
void CKivRecyclable::GiveBackOverdraft() {
    if (ReachesIntoReserve() && FRecycleHead != nullptr) {
        Recycle(Saturated(FCacheUsed - (int64_t{FCacheSize} - FReserveSize)));
    }
}

/// Goes round the ring at each level in turn, and answers whether the goal was reached.
bool CKivRecyclable::AskAtEveryLevel(CKivRecyclable* start, int32_t amount, int64_t usedAtEntry) {
    const CKivHold hold(OwnerOf(*start));
    const TKivFocus<bool> recycling(FRecycling, true);
    const uint32_t changesAtEntry = FPurgeableChanges;
    bool keptForNow = false;
    for (const KivDesperation level : {kKivPolite, kKivInsistent, kKivDesperate}) {
        FRecycleDesperation = level;
        FKeptForNow = false;
        // Polite passes drop only objects, which are few beside the nodes that they walk.
        if (level == kKivPolite) {
            if (AskPolitely(start, amount)) return true;
        } else if (AskEveryone(start, amount)) {
            return true;
        }
        keptForNow |= FKeptForNow;
    }
    FFruitless.fKnown = FCacheUsed >= usedAtEntry && !keptForNow &&
                        FPurgeableChanges == changesAtEntry && AllFreeOnlyByPurging(start);
    FFruitless.fChanges = changesAtEntry;
    return false;
}

/// Asks everyone politely, unless that is known to free nothing, and records whether it did.
bool CKivRecyclable::AskPolitely(CKivRecyclable* start, int32_t& amount) {
    if (FPoliteFruitless.holds(FPoliteChanges)) return false;
    const int64_t usedBefore = FCacheUsed;
    const uint32_t changesBefore = FPoliteChanges;
    if (AskEveryone(start, amount)) return true;
    FPoliteFruitless.fKnown = FCacheUsed >= usedBefore && !FKeptForNow &&
                              FPoliteChanges == changesBefore && AllFreeOnlyByPurging(start);
    FPoliteFruitless.fChanges = changesBefore;
    return false;
}

bool CKivRecyclable::AllFreeOnlyByPurging(CKivRecyclable* start) {
    for (const CKivRecyclable* next = start;;) {
        if (!next->freesOnlyByPurging()) return false;
        next = next->fNextRecyclable;
        if (next == start) return true;
    }
}

void CKivRecyclable::SetCacheSize(int32_t cacheSize, int32_t reserveSize) {
    if (cacheSize != kKeepSize) FCacheSize = cacheSize;
    if (reserveSize != kKeepSize) FReserveSize = reserveSize;
    RecycleWhatExceedsTheBudget();
}

void CKivRecyclable::SetReserveSize(int32_t reserveSize) {
    FReserveSize = reserveSize;
    RecycleWhatExceedsTheBudget();
}

void CKivRecyclable::ConfigureRecycle(int32_t bytes, KivDesperation desperation) {
    FRecycleGoal = FCacheUsed - InWholeQuanta(bytes);
    FRecycleDesperation = desperation;
}

void CKivRecyclable::OutOfMemHandler() {
    const int64_t usedAtEntry = FCacheUsed;
    if (FRecycleHead != nullptr) Recycle(1);
    if (FCacheUsed < usedAtEntry) return;

    // Returning with nothing freed would only have the allocator call again, for ever.
    if (FOldNewHandler == nullptr) KivFail(kKivOutOfMemoryMessage);
    FOldNewHandler();
}

int32_t CKivRecyclable::RecycleHandler(int32_t bytes) {
    try {
        Recycle(bytes);
    } catch (long) {
        if (FOldNewHandler != nullptr) FOldNewHandler();
    }
    return 1;
}

void RecyclableFileStaticInit(int startUp, int priority) {
    if (KivIsStartUp(startUp, priority)) {
        CKivRecyclable::FOldNewHandler = std::set_new_handler(CKivRecyclable::OutOfMemHandler);
    }
    if (KivIsShutdown(startUp, priority) &&
        std::get_new_handler() == CKivRecyclable::OutOfMemHandler) {
        std::set_new_handler(std::exchange(CKivRecyclable::FOldNewHandler, nullptr));
    }
}
