#pragma once

#include <cstdint>
#include <new>

#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/Swizzler.h"

/// How hard a recycling pass tries. The higher the level, the more an object is willing to drop.
using KivDesperation = int32_t;
inline constexpr KivDesperation kKivPolite = 0;
inline constexpr KivDesperation kKivInsistent = 1;
inline constexpr KivDesperation kKivDesperate = 2;

/// That a pass, or one level of it, freed nothing and kept nothing for now, as of a count of the
/// times that an object may have become purgeable. A pass is answered at once while that holds.
struct EKivFruitless {
    bool holds(uint32_t changes) const { return fKnown && fChanges == changes; }

    bool fKnown = false;
    uint32_t fChanges = 0;
};

/// Something that gives memory back when the object cache is full; every database is one.
///
/// Loaded objects and blob buffers are charged to one process-wide budget. An allocation that
/// would reach into the reserve first has the recyclables drop clean, unpinned objects, which are
/// read again when they are next needed.
class CKivRecyclable {
public:
    static constexpr int32_t kDefaultCacheSize = 4 * 1024 * 1024;
    static constexpr int32_t kDefaultReserveSize = 1024 * 1024;

    /// For `SetCacheSize`: leaves a value as it is.
    static constexpr int32_t kKeepSize = -1;

    CKivRecyclable(const CKivRecyclable&) = delete;
    CKivRecyclable& operator=(const CKivRecyclable&) = delete;

    /// Frees up to `amount` bytes, which it may lower as it goes. Answers true once usage is down
    /// to the recycle goal.
    virtual bool recycle(int32_t& /*amount*/) const { return false; }

    /// Whether `recycle` frees only by purging persistent objects and their parts, so that once it
    /// freed nothing it can free something again only after `NotePurgeable` or `NoteKeptForNow`.
    virtual bool freesOnlyByPurging() const { return false; }

    /// Points `owner` at the counted object that has to stay alive while this one recycles.
    virtual void getRefCntObj(TKivSwizzler<CKivRefCnt>& owner) const = 0;

    /// Frees at least `bytes`, rounded up to whole quanta, if it can. Fails with "Out of memory!"
    /// when there is no recyclable, or when the budget is used up and nothing could be freed,
    /// unless an overdraft is open. Does nothing inside another pass.
    static void Recycle(int32_t bytes);

    /// Lets usage pass the budget for its scope where a pass frees too little, rather than fail:
    /// a commit that has begun to write has to finish, as the file would hold part of it. At its
    /// end the outermost one recycles what reaches into the reserve, and never fails.
    class Overdraft {
    public:
        Overdraft() = default;
        Overdraft(const Overdraft&) = delete;
        Overdraft& operator=(const Overdraft&) = delete;
        ~Overdraft() noexcept(false) {
            if (fIsOutermost) KivCleanUp(GiveBackOverdraft);
        }

    private:
        bool fIsOutermost = !FOverdrawing;
        TKivFocus<bool> fOpen{FOverdrawing, true};
    };

    /// Tells the passes that an object may have become purgeable: it became clean, was unpinned or
    /// was read in. Until then a pass that freed nothing would free nothing again. Tree nodes and
    /// other engine objects are not purged politely, and say so.
    static void NotePurgeable(bool evenPolitely = true) {
        ++FPurgeableChanges;
        if (evenPolitely) ++FPoliteChanges;
    }

    /// Tells the running pass that it kept an object for a reason that can end without notice,
    /// such as a reference held elsewhere, so that a pass after it may yet free something.
    static void NoteKeptForNow() { FKeptForNow = true; }

    /// Whether `bytes` more would reach into the reserve.
    static bool ReachesIntoReserve(int32_t bytes = 0) {
        return FCacheSize != 0 && FCacheUsed + bytes > int64_t{FCacheSize} - FReserveSize;
    }

    /// Recycles if `bytes` more would reach into the reserve. Charges nothing.
    static void MakeRoom(int32_t bytes) {
        if (ReachesIntoReserve(bytes)) Recycle(bytes);
    }

    /// Sets the budget, 0 for none, and the part of it that allocation keeps free. Recycles when
    /// usage is above the two together.
    static void SetCacheSize(int32_t cacheSize, int32_t reserveSize = kKeepSize);
    static void SetReserveSize(int32_t reserveSize);

    /// Sets the goal and the level for a call of `recycle` outside a pass.
    static void ConfigureRecycle(int32_t bytes, KivDesperation desperation);

    static KivDesperation GetDesperation() { return FRecycleDesperation; }
    static void SetDesperation(KivDesperation desperation) { FRecycleDesperation = desperation; }
    static int64_t GetRecycleGoal() { return FRecycleGoal; }
    static void SetRecycleGoal(int64_t goal) { FRecycleGoal = goal; }
    static bool IsRecycling() { return FRecycling; }
    static void SetRecycling(bool recycling) { FRecycling = recycling; }
    static bool* GetIsRecyclingPtr() { return &FRecycling; }

    /// The engine's new-handler. When a pass frees nothing it calls the handler that it replaced,
    /// or fails with "Out of memory!" if there was none.
    static void OutOfMemHandler();

    /// `Recycle`, except that a thrown `long` calls the replaced new-handler instead. Answers 1.
    static int32_t RecycleHandler(int32_t bytes);

    /// The budget in bytes; 0 for none. The first recyclable sets the default if it is still 0.
    static inline constinit int32_t FCacheSize = 0;
    static inline constinit int32_t FReserveSize = 0;

    /// The bytes now charged.
    static inline constinit int64_t FCacheUsed = 0;

    static inline constinit int32_t FRecycleQuantum = 128 * 1024;

    /// The usage at which the running pass may stop.
    static inline constinit int64_t FRecycleGoal = 0;
    static inline constinit KivDesperation FRecycleDesperation = kKivPolite;
    static inline constinit bool FRecycling = false;

    /// The ring of recyclables; the next pass starts at its head.
    static inline constinit CKivRecyclable* FRecycleHead = nullptr;
    static inline constinit int32_t FRecyclableCount = 0;

    /// How often an object may have become purgeable, at any level and politely, and those counts
    /// when a whole pass, or its polite level, last freed nothing and kept nothing for now.
    static inline constinit uint32_t FPurgeableChanges = 0;
    static inline constinit uint32_t FPoliteChanges = 0;
    static inline constinit EKivFruitless FFruitless;
    static inline constinit EKivFruitless FPoliteFruitless;
    static inline constinit bool FKeptForNow = false;

    /// Whether an `Overdraft` is open.
    static inline constinit bool FOverdrawing = false;

    static inline constinit bool FInited = false;
    static inline constinit std::new_handler FOldNewHandler = nullptr;

protected:
    CKivRecyclable();
    ~CKivRecyclable();

private:
    static bool AskEveryone(CKivRecyclable* start, int32_t& amount);
    static bool AskAtEveryLevel(CKivRecyclable* start, int32_t amount, int64_t usedAtEntry);
    static bool AskPolitely(CKivRecyclable* start, int32_t& amount);
    static bool AllFreeOnlyByPurging(CKivRecyclable* start);
    static void GiveBackOverdraft();

    CKivRecyclable* fNextRecyclable = nullptr;
};
