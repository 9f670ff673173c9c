/*
 * Tracks a moving position in a stream together with the block that it lies in. Entered states
 * form a stack linked through fPrevious, with FIOState at the top, and have to leave in reverse
 * order. Bytes from fRunStart up to fMark are not yet reported; they become dirty bits when the
 * position is set anew, the block is released or a flush asks. The helper classes enter a state
 * for the length of a scope, or borrow one and then put it back.
 */
#include "kiv/storage/IOState.h"

#include <algorithm>
#include <cassert>
#include <exception>

#include "kiv/objectmodel/Failure.h"
#include "kiv/storage/ContainerStream.h"

constinit CKivIOState* CKivIOState::FIOState = nullptr;

CKivIOState::~CKivIOState() noexcept(false) {
    if (!fEntered) return;
    if (FIOState == this) {
        CKivIOState::leave();
        return;
    }
    // Ended before a state entered after it: the stack must not keep pointing here.
    releaseIOBlock();
    for (CKivIOState* inner = FIOState; inner != nullptr; inner = inner->fPrevious) {
        if (inner->fPrevious == this) inner->fPrevious = fPrevious;
    }
    KivCleanUp([] { KivFail(kKivOSErrorMessage); });
}

void CKivIOState::enter() {
    // Entering twice would make the stack a loop.
    KivRequire(!fEntered);
    fEntered = true;
    fPrevious = FIOState;
    FIOState = this;
}

void CKivIOState::leave() {
    // Leaving out of order would drop the states entered since from the stack.
    KivRequire(fEntered && FIOState == this);
    fEntered = false;
    // isWritingToOffset sees just the states on the stack, so unreported bytes go to the block
    // before this one leaves.
    releaseIOBlock();
    FIOState = fPrevious;
}

void CKivIOState::setMark(KivMark mark) {
    // The subtraction is unsigned: a mark before the block wraps to a huge number and fails the
    // test too.
    if (fBlock != nullptr && mark - fBlock->getOffset() < KivMark{kKivIOBlockSize}) {
        updateDirtyBits();
        gKivIOBlockQueue->touchBlock(fBlock);
    } else {
        releaseIOBlock();
    }
    // The old mark is about to be lost; going from 900 back to 200 records 900.
    fFurthestMark = std::max(fFurthestMark, fMark);
    fMark = fRunStart = mark;
}

void CKivIOState::setType(KivIOType type) {
    assert(!fEntered);
    fType = type;
}

void CKivIOState::useIOBlock(CKivIOBlock* block) {
    assert(fBlock == nullptr);
    fBlock = block;
    fRunStart = fMark;
    block->addIOState(this);
}

void CKivIOState::releaseIOBlock() {
    if (fBlock == nullptr) return;
    // A flush asks listed states only, so the report comes before the removal.
    updateDirtyBits();
    fBlock->removeIOState(this);
    fBlock = nullptr;
}

void CKivIOState::updateDirtyBits() {
    assert(fBlock != nullptr);
    if (hasUnreportedBytes()) {
        const KivMark start = fBlock->getOffset();
        // Both ends are inclusive: in a block at 8192, a run from 8200 to mark 8300 reports bytes
        // 8 to 107.
        fBlock->setDirtyBits(static_cast<int32_t>(fRunStart - start),
                             static_cast<int32_t>(fMark - start) - 1);
    }
    fRunStart = fMark;
}

bool CKivIOState::isWritingToOffset(const CKivIOBlock* block, int32_t offset) const {
    const KivMark granule = (block->getOffset() + static_cast<KivMark>(offset)) / kKivIOGranule;
    // The search starts below this state and compares whole granules, as a read replaces no less
    // than one.
    for (const CKivIOState* outer = fPrevious; outer != nullptr; outer = outer->fPrevious) {
        if (outer->fBlock == block && outer->hasUnreportedBytes() &&
            granule >= outer->fRunStart / kKivIOGranule &&
            granule <= (outer->fMark - 1) / kKivIOGranule) {
            return true;
        }
    }
    return false;
}

CKivIOFocus::CKivIOFocus(CKivContainerStream* stream, KivMark mark, KivIOType type)
    : CKivIOState(stream, mark, type), fListDepth(stream->getListDepth()) {
    enter();
}

CKivIOFocus::~CKivIOFocus() noexcept(false) {
    // When an exception ends the focus, lists opened inside it are abandoned; a normal end leaves
    // them alone.
    if (getStream()->getListDepth() > fListDepth && std::uncaught_exceptions() > 0) {
        getStream()->abandonLists(fListDepth);
    }
}

CKivIORefocus::CKivIORefocus(CKivIOState* state, KivMark mark, KivIOType type)
    : fState(state),
      fWasEntered(state->isEntered()),
      fSavedType(state->getType()),
      fSavedMark(state->getMark()) {
    // setType needs the state off the stack, and leave needs it on top.
    if (fWasEntered) state->leave();
    state->setType(type);
    state->enter();
    state->setMark(mark);
}

CKivIORefocus::~CKivIORefocus() noexcept(false) {
    KivCleanUp([this] {
        fState->setMark(fSavedMark);
        fState->leave();
        fState->setType(fSavedType);
        if (fWasEntered) fState->enter();
    });
}
