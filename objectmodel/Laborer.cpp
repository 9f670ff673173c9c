#include "kiv/objectmodel/Laborer.h"

namespace {

constexpr int32_t kChoreBudget = 10;

/// A round is a stretch of a pass in which no chore finishes. Numbering them process-wide lets a
/// pass recognise the chores that it, or a pass inside it, has already tried in vain.
constinit uint64_t gLastRound = 0;

/// Later than every round, so that every idle chore qualifies.
constexpr uint64_t kAnyRound = UINT64_MAX;

}  // namespace

CKivLaborer::CKivLaborer() {
    fNextLaborer = FLaborerList != nullptr ? std::exchange(FLaborerList->fNextLaborer, this) : this;
    FLaborerList = this;
}

CKivLaborer::~CKivLaborer() noexcept(false) {
    CKivLaborer* previous = FLaborerList;
    while (previous->fNextLaborer != this) previous = previous->fNextLaborer;
    previous->fNextLaborer = fNextLaborer;
    if (FLaborerList == this) FLaborerList = fNextLaborer != this ? fNextLaborer : nullptr;
    fNextLaborer = nullptr;

    KivCleanUp([this] { removeAllChores(); });
}

void CKivLaborer::addChore(CKivChore* chore) {
    chore->fLaborer = this;
    if (fHead == nullptr) {
        fHead = chore->fNext = chore->fPrevious = chore;
        return;
    }
    chore->fNext = fHead;
    chore->fPrevious = fHead->fPrevious;
    chore->fPrevious->fNext = chore;
    fHead->fPrevious = chore;
}

void CKivLaborer::removeChore(CKivChore* chore) {
    chore->fPrevious->fNext = chore->fNext;
    chore->fNext->fPrevious = chore->fPrevious;
    if (fHead == chore) fHead = chore->fNext != chore ? chore->fNext : nullptr;
}

void CKivLaborer::removeAllChores() {
    while (CKivChore* chore = fHead) {
        removeChore(chore);
        delete chore;
    }
}

void CKivLaborer::takeChoresFrom(CKivLaborer& other) {
    while (CKivChore* chore = other.fHead) {
        other.removeChore(chore);
        addChore(chore);
    }
}

CKivChore* CKivLaborer::findChore(int32_t choreClass, uint64_t round) const {
    if (fHead == nullptr) return nullptr;
    CKivChore* chore = fHead;
    do {
        const bool wanted = choreClass == kKivAnyChoreID || chore->getClassID() == choreClass;
        if (wanted && !chore->fRunning && chore->fUnfinishedInRound < round) return chore;
        chore = chore->fNext;
    } while (chore != fHead);
    return nullptr;
}

CKivChore* CKivLaborer::getChore(int32_t choreClass, TKivFocus<bool>& running) {
    CKivChore* chore = findChore(choreClass, kAnyRound);
    if (chore != nullptr) {
        running.focus(chore->fRunning, true);
        removeChore(chore);
    }
    return chore;
}

/// Takes a chore off the queue and answers whether it finished. The caller disposes of it, unless
/// it failed.
bool CKivLaborer::runChore(CKivChore* chore) {
    removeChore(chore);
    const TKivScopeFailure discard([chore] { delete chore; });
    const TKivFocus<bool> running(chore->fRunning, true);
    try {
        int32_t budget = kChoreBudget;
        return chore->perform(&budget) != 0;
    } catch (long) {
        return false;
    }
}

void CKivLaborer::doChores(int32_t choreClass) {
    uint64_t round = ++gLastRound;
    // A chore that waited in this round is passed over, not taken as the end: one queued behind it
    // meanwhile has not been tried yet.
    while (CKivChore* chore = findChore(choreClass, round)) {
        if (runChore(chore)) {
            delete chore;
            round = ++gLastRound;
        } else {
            chore->fUnfinishedInRound = round;
            addChore(chore);
        }
    }
}

void CKivLaborer::DoChores(int32_t choreClass) {
    if (FLaborerList == nullptr) return;
    CKivLaborer* laborer = FLaborerList;
    do {
        laborer->doChores(choreClass);
        laborer = laborer->fNextLaborer;
    } while (laborer != FLaborerList);
}
