// Keeps the indices that a database stores in step with those that its metaclasses declare.
//
// An update first marks the trees that a class with objects is about to join or to leave, then
// gives each record its declared indices, and last fills every marked tree from all its sharers.

#include "database/IndexUpkeep.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "database/Catalogue.h"
#include "kiv/objectmodel/MetaClassTable.h"

namespace {

using Descriptors = std::vector<const CKivIndex*>;

Descriptors GetDescriptors(const CKivMetaClass& meta) {
    Descriptors descriptors;
    for (const CKivIndex* index = meta.getIndexList(); index != nullptr; index = index->fNext) {
        descriptors.push_back(index);
    }
    return descriptors;
}

bool IsDeclared(const EKivClassIndex& index, std::span<const CKivIndex* const> descriptors) {
    return std::any_of(descriptors.begin(), descriptors.end(),
                       [&index](const CKivIndex* declared) { return index.matches(*declared); });
}

/// The record of `declared` among `indices`, or null.
EKivClassIndex* FindRecordOf(const CKivIndex& declared, std::span<EKivClassIndex> indices) {
    const auto found =
        std::find_if(indices.begin(), indices.end(),
                     [&declared](const EKivClassIndex& index) { return index.matches(declared); });
    return found != indices.end() ? &*found : nullptr;
}

void MarkForRebuild(CKivDatabase* database, const EKivClassIndex& index) {
    if (const CKivIndexTree tree = CKivIndexTree::Find(database, index)) {
        tree.getIndex().setRebuild(true);
    }
}

uint32_t WalkEveryClass(CKivDatabase* database, KivClassVisitor visitor, void* data) {
    CKivDoFindVerb request(database, 0, false, visitor, data);
    return CKivClass::DoUntilClass(request);
}

/// All class records. Holding them keeps the rebuild marks, which are not stored, from being
/// recycled with their nodes.
std::vector<CKivClassRef> HoldEveryClass(CKivDatabase* database) {
    std::vector<CKivClassRef> records;
    const KivClassVisitor collect = [](CKivClass* node, int32_t position, KivClassID, void* data) {
        static_cast<std::vector<CKivClassRef>*>(data)->emplace_back(node, position);
        return 0U;
    };
    WalkEveryClass(database, collect, &records);
    return records;
}

std::vector<CKivIndexTree> GetMarkedTrees(const std::vector<CKivClassRef>& records) {
    std::vector<CKivIndexTree> trees;
    for (const CKivClassRef& record : records) {
        for (int16_t number = 1; number < record->getIndexCount(); ++number) {
            if (record->getIndex(number).needsRebuild()) trees.emplace_back(record, number);
        }
    }
    return trees;
}

void Rebuild(CKivIndexTree tree) {
    const CKivClassRef& holder = tree.getHolder();
    if (tree.getIndex().getOwnerID() == holder.getClassID()) {
        tree.getIndex().dropTree(holder.getPosition());
        WalkEveryClass(holder.getDatabase(), ClassUpdateIndicesPtr, &tree);
    }
    tree.getIndex().setRebuild(false);
}

/// Takes trees that could not be filled out of use, in a way that lasts in the file and makes the
/// next update try again.
void GiveUp(const std::vector<CKivIndexTree>& trees) {
    // Freeing a tree can fail too, so all are disowned before the first is freed.
    for (const CKivIndexTree& tree : trees) tree.getIndex().setOwnerID(0);
    for (const CKivIndexTree& tree : trees) tree.getHolder().setChanged();
    for (const CKivIndexTree& tree : trees) tree.getIndex().retire(tree.getHolder().getPosition());
}

uint32_t EnterObject(CKivSwizzler& /*result*/, const CKivCollection* leaf, int32_t index,
                     int32_t /*callerValue*/, void* tree) {
    TKivSwizzler<CKivPersistBase> object;
    leaf->getObject(object, index);
    if (object) static_cast<const CKivIndexTree*>(tree)->insert(object.as<CKivPersist>());
    return 0;
}

/// Stops at a class whose metaclass declares more indices than the output format has room for.
uint32_t FindCrowdedDeclaration(CKivClass* node, int32_t position, KivClassID /*parentID*/,
                                void* /*data*/) {
    CKivDatabase* database = node->getDatabase();
    const CKivMetaClass* meta = database->getMetaClass(node->getRecord(position).getID());
    return meta != nullptr && meta->getIndexCount() > database->getIndicesPerClass() ? 1 : 0;
}

/// Declares `pattern` for one class of the database, unless it has it. Answers whether it was new.
bool Declare(CKivDatabase* database, KivClassID classID, const CKivIndex& pattern) {
    const CKivMetaClass* meta = database->getMetaClass(classID);
    if (meta == nullptr || meta->getIndex(&pattern) != nullptr) return false;
    KivRequire(meta->hasRoomFor(&pattern));
    database->getMetaClassTable()->addIndex(classID, new CKivIndex(pattern), false);
    return true;
}

/// Runs `work` between two events. The second is also sent when a result code is thrown.
template <class Work>
void Announce(const CKivDatabaseBase& database, uint32_t begin, void* data, uint32_t end,
              Work work) {
    database.notify(begin, data);
    try {
        work();
    } catch (long) {
        database.notify(end, nullptr);
        throw;
    }
    database.notify(end, nullptr);
}

}  // namespace

// From the metaclasses to the file

void CKivDatabaseBase::updateIndices(KivClassID classID, bool /*includeSubclasses*/) {
    // The subclasses are always looked at, since they may share a tree that comes or goes.
    const CKivBulkFocus bulk(this);
    const TKivScopeFailure headerMayDiffer([this] { setDirty(); });
    KivClassID announcedID = classID;
    Announce(*this, kKivNotifyIndexUpdateBegin, &announcedID, kKivNotifyIndexUpdateEnd, [&] {
        if (CKivClass::UpdateIndices(self(), classID, true)) setDirty();
    });
}

void CKivDatabaseBase::resetMetaClassInformation() {
    CKivDatabaseLife::TakeCopyOf(*self(), CKivMetaClassBase::GetGlobalMetaClassTable());
    updateIndices(kKivPersistID, true);
}

bool CKivClass::UpdateIndices(CKivDatabase* database, KivClassID classID, bool includeSubclasses) {
    const CKivClassRef record(database, classID);
    if (!record) return false;
    // Refused before the first mark, since a failure gives up the trees marked so far.
    CKivDoFindVerb checking(database, classID, includeSubclasses, FindCrowdedDeclaration, nullptr);
    KivRequire(DoUntilClass(checking) == 0);
    const std::vector<CKivClassRef> records = HoldEveryClass(database);
    const TKivScopeExit recount(
        [=] { WalkEveryClass(database, ClassUnreferSubclassesPtr, nullptr); });
    const TKivScopeFailure giveUp([&records] { GiveUp(GetMarkedTrees(records)); });

    CKivDoFindVerb marking(database, classID, includeSubclasses, ClassUpdateConsistencyTablePtr,
                           nullptr);
    DoUntilClass(marking);
    const bool changed = record->updateIndices(database, database->getMetaClass(classID),
                                               includeSubclasses, record.getPosition());
    const std::vector<CKivIndexTree> marked = GetMarkedTrees(records);
    for (const CKivIndexTree& tree : marked) Rebuild(tree);
    return changed || !marked.empty();
}

uint32_t CKivClass::UpdateConsistencyTableFunc(CKivClass* node, int32_t position,
                                               KivClassID /*parentID*/, void* /*data*/) {
    node->getRecord(position).updateConsistencyTable(node, position);
    return 0;
}

void EKivClassEntry::updateConsistencyTable(CKivClass* node, int32_t /*position*/) {
    CKivDatabase* database = node->getDatabase();
    const CKivMetaClass* meta = database->getMetaClass(fID);
    if (meta == nullptr || fObjectCount == 0) return;

    const Descriptors descriptors = GetDescriptors(*meta);
    for (const EKivClassIndex& index : getIndices()) {
        if (!IsDeclared(index, descriptors)) MarkForRebuild(database, index);
    }
    for (const CKivIndex* declared : descriptors) {
        if (FindRecordOf(*declared, getIndices()) != nullptr) continue;
        EKivClassIndex joined;
        joined.describe(*declared);
        MarkForRebuild(database, joined);
    }
}

bool EKivClassEntry::updateIndices(CKivDatabase* database, CKivMetaClass* meta,
                                   bool includeSubclasses, int32_t position) {
    bool changed = meta != nullptr && alignIndices(database, *meta, position);
    if (includeSubclasses) {
        KivDoUntilSubclass({getContainer(), position}, SubclassUpdateIndicesPtr, &changed);
    }
    return changed;
}

uint32_t SubclassUpdateIndices(CKivClass* node, int32_t position, KivClassID /*parentID*/,
                               void* changed) {
    CKivDatabase* database = node->getDatabase();
    EKivClassEntry& record = node->getRecord(position);
    if (record.updateIndices(database, database->getMetaClass(record.getID()), false, position)) {
        *static_cast<bool*>(changed) = true;
    }
    return 0;
}

bool EKivClassEntry::alignIndices(CKivDatabase* database, const CKivMetaClass& meta,
                                  int32_t position) {
    Descriptors declared = GetDescriptors(meta);
    if (database->getOutputFormat()->fKivFormat <= kKivFormat300) {
        for (const CKivIndex* index : declared) KivRequire(index->fClassID == fID);
    }

    // The index that holds the objects stays as long as there are any.
    const int16_t kept = fObjectCount != 0 && fIndexCount != 0 ? 1 : 0;
    if (kept != 0 && !declared.empty()) declared.erase(declared.begin());
    const auto stored = getIndices().subspan(kept);
    const auto same = [](const EKivClassIndex& index, const CKivIndex* descriptor) {
        return index.matches(*descriptor);
    };
    if (std::equal(stored.begin(), stored.end(), declared.begin(), declared.end(), same)) {
        return false;
    }

    const TKivFocus objectClass(CKivMetaClassBase::FObjClassID, fID);
    for (EKivClassIndex& index : stored) {
        if (!IsDeclared(index, declared)) index.retire(position);
    }

    // Nothing below loads or allocates, so no early commit sees the records in between.
    EKivClassIndex previous[kKivMaxIndices];
    for (size_t slot = 0; slot < stored.size(); ++slot) {
        previous[slot].fill(stored[slot]);
        stored[slot].clear();
    }
    fIndexCount = kept;
    for (const CKivIndex* descriptor : declared) {
        EKivClassIndex& index = fIndices[fIndexCount];
        if (EKivClassIndex* existing = FindRecordOf(*descriptor, {previous, stored.size()})) {
            index.fill(*existing);
            existing->clear();
        } else {
            index.describe(*descriptor);
            index.setRebuild(fIndexCount != 0 && index.getOwnerID() == fID);
        }
        ++fIndexCount;
    }
    getContainer()->setDirty(kKivChanged, database);
    return true;
}

uint32_t ClassUpdateIndices(CKivClass* node, int32_t position, KivClassID /*parentID*/,
                            void* tree) {
    const CKivClassRef record(node, position);
    const auto& filled = *static_cast<const CKivIndexTree*>(tree);
    const int16_t number = record->findSharedIndex(filled.getIndex());
    if (number < 0 || record->getObjectCount() == 0) return 0;

    if (record.isKnown()) {
        CKivSwizzler unused;
        CKivClass::DoUntilObject(unused, nullptr, record.getDatabase(), record.getClassID(), 0,
                                 false, EnterObject, tree);
        return 0;
    }
    // The objects of an unknown class cannot be loaded. It does without the index until a program
    // that knows it updates it; an owner has to take its sharers with it.
    record->getIndex(number).retire(position);
    return record.getClassID() == filled.getHolder().getClassID() ? 1 : 0;
}

uint32_t ClassUnreferSubclasses(CKivClass* node, int32_t position, KivClassID /*parentID*/,
                                void* /*data*/) {
    for (EKivClassIndex& index : node->getRecord(position).getIndices()) {
        index.setUseCount(kKivNotCounted);
    }
    return 0;
}

// From the file to the metaclasses

void CKivDatabaseBase::updateMetaClassTable() const {
    Announce(*this, kKivNotifyClassTableUpdate, nullptr, kKivNotifyClassTableUpdateEnd,
             [this] { doUntilClass(kKivPersistID, true, ClassUpdateMetaClassTablePtr, nullptr); });
}

uint32_t CKivClass::UpdateMetaClassTableFunc(CKivClass* node, int32_t position,
                                             KivClassID /*parentID*/, void* /*data*/) {
    node->getRecord(position).updateMetaClassTable(node);
    return 0;
}

void EKivClassEntry::updateMetaClassTable(CKivClass* node) const {
    CKivDatabase* database = node->getDatabase();
    for (const EKivClassIndex& index : getIndices()) {
        const KivClassID ownerID = index.getOwnerID();
        const CKivIndex pattern(index.getClassID(), ownerID, index.getOrder());
        if (ownerID == 0 || !Declare(database, fID, pattern) || ownerID == fID) continue;
        Declare(database, ownerID, pattern);
        database->getMetaClassTable()->countSharer(ownerID, &pattern);
    }
}
