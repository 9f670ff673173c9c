#pragma once

#include <cstdint>

#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/Types.h"

class CKivLaborer;

// The chore classes, by which a pass selects its work.
inline constexpr int32_t kKivAnyChoreID = 0;
inline constexpr int32_t kKivFreeSpaceChoreID = -5;
inline constexpr int32_t kKivAddObjectChoreID = -13;
inline constexpr int32_t kKivRemoveObjectChoreID = -21;
inline constexpr int32_t kKivDestructObjectChoreID = -29;

/// One piece of deferred work. A chore can leave its queue finished, failed or never run, and is
/// deleted in each case; so one that is counted somewhere lowers that count in its destructor.
class CKivChore {
public:
    /// Does not queue the chore: its maker calls `addChore`.
    explicit CKivChore(CKivLaborer* laborer) : fLaborer(laborer) {}
    CKivChore(const CKivChore&) = delete;
    CKivChore& operator=(const CKivChore&) = delete;
    virtual ~CKivChore() noexcept(false) {}  // NOLINT(modernize-use-equals-default)

    /// The chore class.
    virtual int32_t getClassID() const { return kKivAnyChoreID; }

    /// Does the work and answers non-zero, or answers 0 when it cannot be done yet.
    virtual int32_t perform(int32_t* /*budget*/) { return 1; }

    virtual bool operator==(const CKivChore& other) const { return this == &other; }

    CKivLaborer* getLaborer() const { return fLaborer; }
    bool isRunning() const { return fRunning; }

private:
    friend class CKivLaborer;  // The links are the laborer's queue.

    bool fRunning = false;
    CKivLaborer* fLaborer;
    CKivChore* fNext = nullptr;
    CKivChore* fPrevious = nullptr;
    uint64_t fUnfinishedInRound = 0;
};

/// A queue of work that has to wait until it is safe to do.
/// Every laborer is on one process-wide ring for as long as it lives.
class CKivLaborer {
public:
    CKivLaborer();
    CKivLaborer(const CKivLaborer&) = delete;
    CKivLaborer& operator=(const CKivLaborer&) = delete;

    /// Deletes the chores still queued. A derived class whose chores refer to it calls
    /// `removeAllChores` in its own destructor.
    ~CKivLaborer() noexcept(false);

    /// Takes ownership of `chore` and queues it last.
    void addChore(CKivChore* chore);

    /// Takes a queued chore off the queue and hands it to the caller.
    void removeChore(CKivChore* chore);

    /// Deletes every queued chore without running it.
    void removeAllChores();

    /// Takes the first idle chore of a class off the queue and hands it to the caller, flagged as
    /// running until `running` ends. Null when there is none.
    CKivChore* getChore(int32_t choreClass, TKivFocus<bool>& running);

    bool hasChores() const { return fHead != nullptr; }

    /// Runs the queued chores of one class, or of any class for 0, including those queued
    /// meanwhile. A finished chore is deleted. One that answers 0 or throws a `long` goes to the
    /// back of the queue, and the pass ends once every chore left has done so since the last one
    /// finished. Any other exception deletes the chore and passes on.
    void doChores(int32_t choreClass);

    /// Runs `doChores` on every laborer.
    static void DoChores(int32_t choreClass);

    /// The entry point of the ring: the newest laborer.
    static inline constinit CKivLaborer* FLaborerList = nullptr;

protected:
    /// Moves all of another laborer's chores to the back of this queue.
    void takeChoresFrom(CKivLaborer& other);

private:
    /// The first idle chore of a class that has not waited in `round` or a later one.
    CKivChore* findChore(int32_t choreClass, uint64_t round) const;
    bool runChore(CKivChore* chore);

    CKivChore* fHead = nullptr;
    CKivLaborer* fNextLaborer = nullptr;
};
