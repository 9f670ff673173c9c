// A persistent object's life in a file, from being added to leaving memory.

#include "kiv/metadata/RecordMember.h"
#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/objectmodel/Recyclable.h"
#include "kiv/objectmodel/Reindexing.h"
#include "kiv/storage/ContainerStream.h"
#include "kiv/storage/FreeList.h"
#include "kiv/storage/FreeSpaceState.h"
#include "objectmodel/FlagMasks.h"

namespace {

bool TakeTheSameSpace(int32_t length, int32_t otherLength) {
    return KivRoundToGranule(length) == KivRoundToGranule(otherLength);
}

}  // namespace

int32_t CKivPersistBase::getReservedLength(const CKivFormat* format) const {
    return fReservedLength != 0 ? fReservedLength : getFileLength(format);
}

void CKivPersistBase::takePlace(KivMark mark, int32_t length) {
    fMark = mark;
    fReservedLength = length;
    fUnwritten = mark != 0;
}

void CKivPersistBase::add(CKivDatabase* database) {
    const CKivHold hold(this);
    const int32_t length = getFileLength(KivServicesOf(database)->getOutputFormat());
    const bool placedAtEnd = KivServicesOf(database)->getFreeSpace().isBusy();
    const KivMark mark = CKivFreeList::GetSpace(database, length);
    {
        const TKivScopeFailure giveBack([&] {
            takePlace(0, 0);
            CKivFreeList::FreeSpace(database, mark, length);
        });
        setDirty(kKivAdded, database);
        takePlace(mark, length);
        fPlacedAtEnd = placedAtEnd;
        if (fID == 0) fID = KivServicesOf(database)->getUniqueID(1);
    }
    getRecord()->add(this, database, self());
}

void CKivPersistBase::remove(CKivDatabase* database) {
    if (fMark == 0) return;
    const CKivHold hold(this);
    getRecord()->remove(this, self(), database);
    // Cutting its relations may have come back to remove the object itself.
    if (fMark == 0) return;

    const CKivPin pin(this);
    CKivFreeList::FreeSpace(database, fMark,
                            getReservedLength(KivServicesOf(database)->getOutputFormat()));
    setDirty(kKivRemoved, database);
    takePlace(0, 0);
}

/// Moves the record to space just taken from `database`, and gives the old space back.
void CKivPersistBase::moveRecord(CKivDatabase* database, KivMark mark, int32_t length) {
    const KivMark oldMark = fMark;
    const int32_t oldLength = getReservedLength(KivServicesOf(database)->getOutputFormat());
    takePlace(mark, length);
    setDirty(kKivChanged, database);
    // Giving the old space back can fail, and the parent must not go on naming it then.
    if (getParent() != nullptr) getParent()->childMoved(this);
    CKivFreeList::FreeSpace(database, oldMark, oldLength);
}

bool CKivPersistBase::fitRecord(CKivDatabase* database) {
    if (fMark == 0 || fReservedLength == 0) return false;
    // Such are the nodes that the free-space tree makes for itself. Left at the end, they would
    // keep the file from ever being cut back behind them.
    if (fPlacedAtEnd) {
        fPlacedAtEnd = false;
        // Pinned, a leaf of that tree does not hand out its own extents.
        const CKivPin pin(this);
        if (fUnwritten && moveForward(database)) return true;
    }
    const int32_t length = getFileLength(KivServicesOf(database)->getOutputFormat());
    if (TakeTheSameSpace(length, fReservedLength)) return false;

    const CKivPin pin(this);
    moveRecord(database, CKivFreeList::GetSpace(database, length), length);
    return true;
}

bool CKivPersistBase::compactRecord(CKivDatabase* database) {
    KivServicesOf(database)->flush(false);
    return moveForward(database);
}

bool CKivPersistBase::moveForward(CKivDatabase* database) {
    const int32_t length = getFileLength(KivServicesOf(database)->getOutputFormat());
    const KivMark mark = CKivFreeList::GetSpaceBefore(database, length, fMark, false);
    if (mark == 0) return false;

    if (fMark == 0) {
        // This is a node of the free-space list, and taking the space has emptied and removed it.
        // Given back at once, the space could need a new node of the tree that is being walked,
        // which would then be compacted in its turn, and so on without end.
        CKivFreeList::DeferFreeSpace(database, mark, length);
    } else {
        moveRecord(database, mark, length);
    }
    return true;
}

bool CKivPersistBase::commit(CKivContainerStream* stream, bool force, bool compact, bool deep) {
    if (isBusy()) return false;
    const CKivHold hold(this);
    bool result = getRecord()->commit(this, stream, force, compact, deep);

    if (fMark != 0 && (force || compact || isDirty())) {
        CKivDatabase* const database = stream->getDatabase();
        if (database != nullptr && (force || isDirty()) && fitRecord(database)) result = true;
        if (database != nullptr && compact && fMark != 0 && compactRecord(database)) result = true;
        if (fMark != 0 && (force || result || isDirty())) {
            const CKivPin pin(this);
            stream->writeObject(self(), kKivObjectRecordTag);
        }
    }
    setDirtyKind(kKivClean);
    return result;
}

bool CKivPersistBase::revert(CKivDatabase* database) {
    if (database == nullptr) database = getDatabase();
    const bool hasNoRecord = getDirtyKind() == kKivAdded || fUnwritten;
    if (!getRecord()->revert(this)) return false;

    // The list of changed objects lets go of this one when it is reported clean.
    const CKivHold hold(this);
    setDirty(kKivClean, database);
    const bool isHeldByOthers = getRefCnt() - 1 > 1;

    if (hasNoRecord && fMark != 0) {
        takePlace(0, 0);
    } else if (fMark != 0 && isHeldByOthers) {
        KivRequire(database != nullptr);
        KivServicesOf(database)->getStream()->readObject(self(), kKivObjectRecordTag);
        return true;
    } else if (isDirty()) {
        clearDirtyState();
    }
    return false;
}

void CKivPersistBase::update(const CKivPersist* source) {
    const CKivPersistGate pin(this, kKivPinning);
    if (fMark == 0) {
        storeFlags(kKivCopiedFlags, source->fFlags);
        getRecord()->update(this, this, source);
        return;
    }

    CKivDatabase* const database = getDatabase() != nullptr ? getDatabase() : source->getDatabase();
    KivRequire(database != nullptr);
    storeFlags(kKivUpdatedFlags, source->fFlags);
    for (CKivMember* member = getRecord()->getFirstMember(); member != nullptr;
         member = member->getNext()) {
        if (CKivReindexing::IsNeeded(database, self(), member->getTag()) &&
            !member->isEqual(this, source)) {
            const CKivReindexing reindexing(database, self(), member->getTag());
            member->update(this, this, source);
        } else {
            member->update(this, this, source);
        }
    }
}

KivMark CKivPersistBase::convert(CKivFormat* from, CKivFormat* to) {
    if (fMark == 0) return 0;
    CKivDatabase* const database = getDatabase();
    KivRequire(database != nullptr);
    const CKivHold hold(this);
    getRecord()->convert(this, from, to);

    // The layout changes even where the record keeps its place, so it is written in any case.
    const CKivPersistGate pin(this, kKivPinning);
    const int32_t oldLength = getReservedLength(from);
    const int32_t newLength = getFileLength(to);
    if (TakeTheSameSpace(oldLength, newLength)) {
        fReservedLength = newLength;
        return 0;
    }
    CKivFreeList::FreeSpace(database, fMark, oldLength);
    takePlace(CKivFreeList::GetSpace(database, newLength), newLength);
    return fMark;
}

bool CKivPersistBase::purge(CKivSwizzler& holder, int32_t* budget) const {
    // Whoever pinned the object may be working on its parts.
    if (isBusy() || !getRecord()->purge(this, budget)) return false;
    if (*budget == 0 || isDirty()) return false;
    if (getRefCnt() != 1) {
        CKivRecyclable::NoteKeptForNow();
        return false;
    }

    holder.reset();
    if (CKivRecyclable::FCacheUsed <= CKivRecyclable::GetRecycleGoal()) *budget = 0;
    return true;
}
