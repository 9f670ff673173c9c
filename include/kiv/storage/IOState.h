#pragma once

#include <cstdint>

#include "kiv/objectmodel/Types.h"

class CKivContainerStream;
class CKivIOBlock;

enum KivIOType {
    kKivIORead = 0,
    /// Writes fresh contents. The rest of the last granule written is taken to be padding.
    kKivIOWrite = 1,
    /// Patches bytes inside existing contents.
    kKivIOUpdate = 2,
};

/// The cursor of a stream that needs none.
class CKivIOStateBase {
public:
    CKivIOStateBase() = default;
    CKivIOStateBase(const CKivIOStateBase&) = delete;
    CKivIOStateBase& operator=(const CKivIOStateBase&) = delete;
    virtual ~CKivIOStateBase() noexcept(false) = default;

    virtual void enter() {}
    virtual void leave() {}
};

/// The cursor of one operation on a container stream: its position, its mode and the cached block
/// that it is using.
///
/// Entered states form one stack for the process, and a container stream transfers through the
/// innermost. So a nested operation leaves the position of the enclosing one alone.
class CKivIOState : public CKivIOStateBase {
public:
    CKivIOState(CKivContainerStream* stream, KivMark mark, KivIOType type)
        : fStream(stream), fMark(mark), fRunStart(mark), fType(type) {}

    /// Leaves the state if it is still entered. A state that ends while one entered after it is
    /// still entered is taken out of the stack, and fails with "OS Error!".
    ~CKivIOState() noexcept(false) override;

    /// Entering a state that is entered fails with "OS Error!".
    void enter() override;

    /// States are left in the reverse order of entering; leaving any other fails with "OS Error!"
    /// and changes nothing.
    void leave() override;

    bool isEntered() const { return fEntered; }
    CKivContainerStream* getStream() const { return fStream; }

    KivMark getMark() const { return fMark; }
    virtual void setMark(KivMark mark);

    KivIOType getType() const { return fType; }

    /// The state must not be entered.
    void setType(KivIOType type);

    bool isWriting() const { return fType != kKivIORead; }

    /// Whether the bytes behind the mark must survive a write: when updating, and when a writer
    /// has gone back into what it wrote.
    bool needsContents() const { return fType != kKivIOWrite || fMark < fFurthestMark; }

    // For the container stream and its blocks

    /// The block that holds the mark, or null. The cache may take it away between transfers.
    CKivIOBlock* getIOBlock() const { return fBlock; }
    void useIOBlock(CKivIOBlock* block);
    void releaseIOBlock();

    /// Moves the mark over bytes just transferred. At its end the block has to be released.
    void advance(int32_t byteCount) { fMark += static_cast<uint32_t>(byteCount); }

    /// Whether the bytes in front of the mark were written and are not yet reported to the block.
    bool hasUnreportedBytes() const { return isWriting() && fMark != fRunStart; }

    /// Tells the block what has been written into it since the last report.
    void updateDirtyBits();

    /// Whether a state enclosing this one has unreported bytes in that granule of `block`.
    bool isWritingToOffset(const CKivIOBlock* block, int32_t offset) const;

    /// The link in the block's chain of users.
    CKivIOState* getNextUser() const { return fNextUser; }
    void setNextUser(CKivIOState* state) { fNextUser = state; }

    /// The innermost entered state; null while no container operation is under way.
    static CKivIOState* FIOState;

private:
    CKivContainerStream* fStream;
    CKivIOBlock* fBlock = nullptr;
    CKivIOState* fPrevious = nullptr;
    CKivIOState* fNextUser = nullptr;
    KivMark fMark;
    KivMark fRunStart;          // where the unreported bytes begin
    KivMark fFurthestMark = 0;  // the highest mark that `setMark` has moved away from
    KivIOType fType;
    bool fEntered = false;
};

/// An I/O state that is entered for the length of a scope. Lists that an exception leaves open in
/// that scope are abandoned.
class CKivIOFocus final : public CKivIOState {
public:
    CKivIOFocus(CKivContainerStream* stream, KivMark mark, KivIOType type);
    ~CKivIOFocus() noexcept(false) override;

private:
    int16_t fListDepth;
};

/// Moves a state to another mark and mode for the length of a scope. The state must be the
/// innermost one or not entered.
class CKivIORefocus {
public:
    CKivIORefocus(CKivIOState* state, KivMark mark, KivIOType type);
    CKivIORefocus(const CKivIORefocus&) = delete;
    CKivIORefocus& operator=(const CKivIORefocus&) = delete;
    ~CKivIORefocus() noexcept(false);

private:
    CKivIOState* fState;
    bool fWasEntered;
    KivIOType fSavedType;
    KivMark fSavedMark;
};
