// A query as a persistent object. The list member only reads, writes, converts and locks the
// lists; the rest is done here.

#include <memory>
#include <utility>

#include "kiv/indextrees/Node.h"
#include "kiv/metadata/FormatMember.h"
#include "kiv/metadata/IDSwizzlerMember.h"
#include "kiv/metadata/ListMember.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/SelectMember.h"
#include "kiv/metadata/SwizzlerMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/navigation/Query.h"
#include "kiv/navigation/SetMember.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/storage/ContainerLocation.h"
#include "module/StaticInit.h"
#include "navigation/TargetLocation.h"

namespace {

// These tags carry the data type of their field, so they have to agree with the members created
// under them below: a boolean, a list and a swizzler.
constexpr KivTag kDeeplyTag = KivTypedTag(kKivBooleanDataType, 'd', 'p');
constexpr KivTag kListsTag = KivTypedTag(kKivListDataType, 'q', 'l');
constexpr KivTag kSelectionKeyTag = KivTypedTag(kKivSwizzlerDataType, 'q', 'k');

/// Old formats store nothing of the selection here, and only know of its key in memory.
std::unique_ptr<CKivFormatMember> MakeSelectionMember(int32_t offset) {
    // The offset points at the key inside the selection, so this member and the one for newer
    // formats describe the same memory.
    auto keyOnly = std::make_unique<CKivFormatMember>(
        std::make_unique<CKivSwizzlerMember>(offset + CKivSelect::KeyOffset(), kSelectionKeyTag,
                                             "Selection Key"),
        0, kKivFormat501);
    return std::make_unique<CKivFormatMember>(
        std::make_unique<CKivSelectMember>(offset, pKivSelectType, "Query Select"), kKivFormat600,
        CKivFormatMember::kLastFormat, std::move(keyOnly));
}

std::unique_ptr<CKivFormatMember> MakeTargetMember(int32_t offset) {
    // The target location is part of the record from kKivFormat501 on.
    return std::make_unique<CKivFormatMember>(
        std::make_unique<CKivIDSwizzlerMember>(offset, kKivTargetLocationTag, "Target Location",
                                               kKivContainerLocationID),
        kKivFormat501, CKivFormatMember::kLastFormat);
}

}  // namespace

CKivRecordMember* CKivQuery::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    const int32_t select = KivOffsetOf(&CKivQuery::fSelect);
    auto count = std::make_unique<CKivCountMember>(KivOffsetOf(&CKivQuery::fCount),
                                                   kKivEntryCountTag, "Count");
    auto lists = std::make_unique<TKivListMember<EKivSet>>(
        KivOffsetOf(&CKivQuery::fLists), kMaxLists, kListsTag, "Results List",
        new CKivSetMember(0, kListsTag, "Query List"));
    // The list member learns its length from the count member. The plain pointer has to be taken
    // before the count is moved into the record, and it stays good because the move hands over
    // ownership without relocating the object.
    lists->setCountMember(count.get());

    record = CKivRecordMember::Join(
        record, std::move(count),
        std::make_unique<CKivBooleanMember>(select + CKivSelect::IncludeSubclassesOffset(),
                                            kDeeplyTag, "Deeply"),
        MakeTargetMember(KivOffsetOf(&CKivQuery::fTarget)), std::move(lists),
        MakeSelectionMember(select));
    return CKivPersist::CreateMetadata(record, classID);
}

std::span<EKivSet> CKivQuery::listsInUse() {
    // The count is also a member that can be set by its tag.
    KivRequire(fCount >= 0 && fCount <= kMaxLists);
    // The span looks straight into fLists with the length of this moment, so it must be fetched
    // again after lists are claimed or deleted.
    return {fLists, static_cast<size_t>(fCount)};
}

// Returns the former state, with which a caller can restore the lock later.
bool CKivQuery::setLocked(bool locked) {
    return std::exchange(fLocked, locked);
}

void CKivQuery::setID(KivObjectID id) {
    const CKivHold hold(this);
    // A permanent query counts as locked while its ID changes. A lock that was already set stays
    // set, and the focus puts the old value back on leaving.
    const TKivFocus<bool> locked(fLocked, fLocked || isPermanent());
    CKivPersist::setID(id);
}

void CKivQuery::add(CKivDatabase* database) {
    // First, because the target's member would store a location that belongs to no database.
    KivRehomeTarget(fTarget, database);
    CKivPersist::add(database);
    // The lists follow the query, so that their owner has already been added when they are.
    for (EKivSet& list : listsInUse()) list.add(database);
}

void CKivQuery::remove(CKivDatabase* database) {
    if (!isPermanent()) return;
    // The location is saved before the base class removes the query, and put back at the end with
    // no database, so a removed query still knows its target.
    const TKivSwizzler<CKivContainerLocation> target = KivGetTargetLocation(fTarget);
    // The lists go first, while the query that owns them has not yet been removed.
    for (EKivSet& list : listsInUse()) list.remove(database);
    CKivPersist::remove(database);
    fTarget.setOwner(this);
    KivSetTargetLocation(fTarget, target, nullptr);
}

// A busy query writes nothing and answers false. Otherwise the lists are committed ahead of the
// query's own record, which has them as a member.
bool CKivQuery::commit(CKivContainerStream* stream, bool force, bool compact, bool deep) {
    if (isBusy()) return false;
    bool moved = false;
    // The operator does not short-circuit, so a list is committed even if one before it has
    // already answered true.
    for (EKivSet& list : listsInUse()) moved |= list.commit(stream, force, compact, deep);
    // The base class stands on the left so that it runs whatever the lists answered.
    return CKivPersist::commit(stream, force, compact, deep) || moved;
}

bool CKivQuery::revert(CKivDatabase* database) {
    fTarget.store(0);
    for (EKivSet& list : fLists) {
        // A list that refuses ends the revert before the base class is called.
        if (!list.revert()) return false;
    }
    const bool readAgain = CKivPersist::revert(database);
    fTarget.setOwner(this);
    return readAgain;
}

// The source has to be a query too, and updating from itself changes nothing.
void CKivQuery::update(const CKivPersist* source) {
    const auto* other = dynamic_cast<const CKivQuery*>(source);
    KivRequire(other != nullptr);
    if (other == this) return;

    const CKivPersistGate pin(this, kKivPinning);
    while (fCount > other->fCount) deleteListAt(static_cast<int16_t>(fCount - 1));
    while (fCount < other->fCount) claimList(0);
    // By now the two queries have the same number of lists, which the loop below needs because it
    // pairs them by position.
    CKivPersist::update(source);
    fSelect = other->fSelect;
    KivCopyTarget(fTarget, other->fTarget);
    for (int16_t position = 0; position < fCount; ++position) {
        fLists[position].update(&other->fLists[position]);
    }
}

// One budget is shared by the lists and the base class. The first list that refuses ends the
// purge, and those before it stay purged.
bool CKivQuery::purge(CKivSwizzler& holder, int32_t* budget) const {
    if (isBusy()) return false;
    for (const EKivSet& list : fLists) {
        if (!list.purge(budget)) return false;
    }
    // The target's member lets go of the location.
    return CKivPersist::purge(holder, budget);
}

// The lists are searched before the query's other members, and the first answer that is not 0 ends
// the search and is returned.
uint32_t CKivQuery::doUntil(CKivSwizzler& out, KivObjectVisitor visitor, void* data, bool load,
                            int32_t callerValue) {
    for (EKivSet& list : listsInUse()) {
        if (const uint32_t answer = list.doUntil(out, visitor, data, load, callerValue)) {
            return answer;
        }
    }
    return CKivPersist::doUntil(out, visitor, data, load, callerValue);
}

void QueryFileStaticInit(int startUp, int priority) {
    CKivQuery::StaticInit(startUp, priority, "CKivQuery", kKivPersistID,
                          CKivPersistBase::KeyManager);
}
