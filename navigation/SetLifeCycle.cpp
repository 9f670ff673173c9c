// How a set follows its owner into and out of a database, and how it is emptied.

#include <optional>

#include "kiv/navigation/SetValue.h"
#include "kiv/objectmodel/PersistGate.h"
#include "navigation/SetMemberList.h"
#include "navigation/TargetLocation.h"
#include "navigation/TreeContext.h"

/// Whether the owner's leaving and entering is none of the set's business.
bool EKivSet::staysPut() const {
    return isLocked() || (fOwner != nullptr && fOwner->isRekeying());
}

// Brings a set that was built in memory into the database along with its owner. The target is
// rehomed first and in every case. The tree and the uses are left alone if the set stays put, has
// no loaded root or already has a nonzero mark.
void EKivSet::add(CKivDatabase* database) {
    const CKivPin pin(fOwner);
    KivRehomeTarget(fTarget, database);
    fTarget.add(database, fOwner);
    if (staysPut() || getLoadedRoot() == nullptr || getMark() != 0) return;
    {
        const CKivSetLayoutContext context(*this);
        EKivHead::add(database);
    }
    refreshCursors();
    giveUses(database);
}

// Must run after the entries are in the tree, because the snapshot holds what it finds there. Both
// add and readMemberList therefore end with it.
void EKivSet::giveUses(CKivDatabase* database) {
    if (!keepsUses()) return;
    MemberList(*this).forEach([database](CKivPersist* member) { member->addUse(database); });
}

// The snapshot and the answer of keepsUses are both taken before EKivHead::remove, because the set
// cannot be relied on for them once its tree has left the database.
void EKivSet::remove(CKivDatabase* database) {
    if (staysPut()) return;
    const CKivPin pin(fOwner);
    const MemberList members(*this);
    const bool hadUses = keepsUses();
    {
        const CKivSetLayoutContext context(*this);
        EKivHead::remove(database, getLeafClassID(), fOwner, static_cast<int32_t>(fMemberTag));
    }
    // The owner is about to have no database through which to reach the members.
    KivSetTargetDatabase(fTarget, fCount != 0 ? KivOpenTarget(fTarget, database) : nullptr,
                         nullptr);
    if (hadUses) members.forEach([](CKivPersist* member) { member->removeUse(); });
}

// Without use counts no snapshot is taken, so deleteMembers has an effect only in a set that keeps
// uses.
void EKivSet::removeSet(CKivDatabase* database, bool /*freeTree*/, bool deleteMembers) {
    const CKivPersistGate pin(fOwner, kKivPinning);
    std::optional<MemberList> members;
    if (keepsUses()) members.emplace(*this);
    discardTree(database != nullptr ? database : getOwnerDatabase());
    setTargetLocation(nullptr);
    if (!members) return;
    // The set is already empty here, so code set off by a deletion or a lost use does not meet a
    // half-removed tree.
    members->forEach([deleteMembers](CKivPersist* member) {
        if (deleteMembers) {
            member->getDatabase()->removeObject(member, true);
        } else {
            member->removeUse();
        }
    });
}

/// Frees the tree and leaves the members' uses alone.
void EKivSet::discardTree(CKivDatabase* database) {
    cutCursorsLoose();
    // With a zero mark there is no stored tree to take out. With a null database the stored nodes
    // stay as they are and the set merely forgets them.
    if (getMark() != 0 && database != nullptr) {
        const CKivSetLayoutContext context(*this);
        EKivHead::remove(database, getLeafClassID(), fOwner, static_cast<int32_t>(fMemberTag));
    }
    forgetTree();
}

void EKivSet::forgetTree() {
    cutCursorsLoose();
    forgetRoot();
    setMark(0);
    fCount = 0;
}

bool EKivSet::revert() {
    fTarget.store(0);
    // An owner that has a stored record keeps the mark and the count, so the tree can be loaded
    // again. Otherwise there is nothing to go back to, and the set becomes empty.
    if (fOwner != nullptr && fOwner->isPermanent() && !fOwner->isUnwritten()) {
        cutCursorsLoose();
        forgetRoot();
    } else {
        forgetTree();
    }
    return true;
}

bool EKivSet::commit(CKivContainerStream* stream, bool force, bool compact, bool deep) {
    const CKivSetLayoutContext context(*this);
    return EKivHeadHeavy::commit(stream, fOwner, static_cast<int32_t>(fMemberTag), force, compact,
                                 deep);
}

void EKivSet::convert(CKivFormat* from, CKivFormat* to) {
    const CKivSetLayoutContext context(*this);
    EKivHeadHeavy::convert(from, to, fOwner, static_cast<int32_t>(fMemberTag));
}

bool EKivSet::purge(int32_t* budget) const {
    const bool purged = EKivHead::purge(budget);
    // The target is let go only if the tree has left some of the budget and no root is loaded. The
    // answer speaks for the tree alone.
    if (*budget != 0 && getLoadedRoot() == nullptr) KivPurgeTarget(fTarget);
    return purged;
}
