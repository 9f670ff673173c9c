// Which index serves a key or an order, and how a tree that several classes share is divided up.

#include <algorithm>
#include <vector>

#include "database/Catalogue.h"
#include "kiv/indextrees/KeyManager.h"
#include "kiv/keys/ComplexKey.h"
#include "kiv/navigation/TraversingInfo.h"

namespace {

/// How well an index serves `key`; 0 for not at all. Asking arranges an AND key for that index.
uint8_t Score(const CKivDatabase* database, const EKivClassIndex& index, const CKivKey* key) {
    const TKivFocus systemOrder(CKivMetaClassBase::FSysOrder, index.getOrder());
    uint8_t score = 0;
    const KivKeyManager manager = CKivCollection::GetKeyManager(database, index.getClassID());
    manager(&score, kKivKeyManagerCanServe, key, nullptr, nullptr);
    return score;
}

/// Whether an index of a record has a tree that can be trusted to hold all its objects.
bool IsUsable(const EKivClassEntry& record, int16_t number) {
    if (number == 0) return true;
    const EKivClassIndex& index = record.getIndex(number);
    if (index.getOwnerID() == record.getID()) return !index.needsRebuild();
    const CKivIndexTree tree = CKivIndexTree::Find(index.getContainer()->getDatabase(), index);
    return tree && !tree.getIndex().needsRebuild();
}

/// Hands out a chosen index, and answers whether its tree is still to be searched.
bool Report(const EKivClassEntry& record, int16_t chosen, const CKivIndexOwnerList* searched,
            int16_t& indexNumber, KivClassID& ownerID) {
    indexNumber = chosen;
    ownerID = chosen == 0 ? record.getID() : record.getIndex(chosen).getOwnerID();
    return searched == nullptr || !searched->isOnTheList(ownerID);
}

/// The best index so far for one key.
class CKivBestIndex {
public:
    CKivBestIndex(const CKivDatabase* database, const EKivClassEntry& record, const CKivKey* key,
                  int32_t goodEnough)
        : fDatabase(database), fRecord(record), fKey(key), fGoodEnough(goodEnough) {}

    /// -1 for none.
    int16_t getNumber() const { return fNumber; }
    bool isGoodEnough() const { return fNumber >= 0 && fScore >= fGoodEnough; }

    /// Of two that serve equally well, the one met first stays.
    void tryIndices() {
        for (int16_t number = 0; number < fRecord.getIndexCount() && !isGoodEnough(); ++number) {
            const uint8_t score = Score(fDatabase, fRecord.getIndex(number), fKey);
            if (score > fScore && IsUsable(fRecord, number)) {
                fScore = score;
                fNumber = number;
            }
        }
    }

private:
    const CKivDatabase* fDatabase;
    const EKivClassEntry& fRecord;
    const CKivKey* fKey;
    int32_t fGoodEnough;
    uint8_t fScore = 0;
    int16_t fNumber = -1;
};

struct IndexChoice {
    /// 0 when no index serves; the number is then that of the object-ID index.
    KivClassID fOwnerID = 0;
    int16_t fNumber = 0;
    bool fScan = true;
};

bool HasSharedIndex(const CKivClassRef& record) {
    for (int16_t number = 1; number < record->getIndexCount(); ++number) {
        const CKivIndexTree tree = CKivIndexTree::FindUsable(record, number);
        if (tree && tree.isShared()) return true;
    }
    return false;
}

/// Chooses for an AND key without regard to the order of its terms, which each class rearranges.
/// A choice on which the subclasses' own depend has to come out the same whenever it is made.
IndexChoice ChooseForAnyTermOrder(const CKivClassRef& record, const CKivKey* key) {
    CKivBestIndex best(record.getDatabase(), *record, key, UINT8_MAX);
    best.tryIndices();
    IndexChoice choice;
    if (best.getNumber() >= 0) {
        choice.fScan = Score(record.getDatabase(), record->getIndex(best.getNumber()), key) == 0;
        Report(*record, best.getNumber(), nullptr, choice.fNumber, choice.fOwnerID);
    }
    return choice;
}

IndexChoice ChooseIndex(const CKivClassRef& record, const CKivSelect& selection) {
    IndexChoice choice;
    CKivKey* key = selection.getKey();
    if (selection.isOrdered()) {
        if (record->optimizeOnOrder(nullptr, &selection.getOrder(), choice.fNumber,
                                    choice.fOwnerID)) {
            const EKivClassIndex& index = record->getIndex(choice.fNumber);
            choice.fScan = key == nullptr || Score(record.getDatabase(), index, key) == 0;
        }
    } else if (key != nullptr) {
        if (key->asAndKey() != nullptr && selection.includesSubclasses() &&
            HasSharedIndex(record)) {
            return ChooseForAnyTermOrder(record, key);
        }
        choice.fScan =
            !record->optimize(record.getNode(), nullptr, key, choice.fNumber, choice.fOwnerID);
    }
    return choice;
}

/// The superclasses of a class that belong to the selection, the nearest first.
std::vector<KivClassID> GetSelectedSuperclasses(const CKivClassRef& record, KivClassID selectedID) {
    const CKivDatabase* database = record.getDatabase();
    std::vector<KivClassID> superclasses;
    const CKivMetaClass* meta = database->getMetaClass(record.getClassID());
    while (meta != nullptr && meta->getID() != selectedID) {
        // The program may have moved the class since the catalogue listed it.
        if (meta->getSuperID() == 0)
            return selectedID == 0 ? superclasses : std::vector<KivClassID>();
        meta = database->getMetaClass(meta->getSuperID());
        if (meta != nullptr) superclasses.push_back(meta->getID());
    }
    return superclasses;
}

bool SharesAny(const CKivClassRef& record, const std::vector<CKivIndexTree>& trees) {
    return std::any_of(trees.begin(), trees.end(), [&record](const CKivIndexTree& tree) {
        return record->findSharedIndex(tree.getIndex()) >= 0;
    });
}

/// What `ReachesCoveredSubclass` looks for below a class.
struct CKivCoverageTest {
    const CKivIndexTree& fTree;
    const std::vector<CKivIndexTree>& fCovering;
};

uint32_t IsCoveredSharer(CKivClass* node, int32_t position, KivClassID /*parentID*/, void* test) {
    const auto& coverage = *static_cast<const CKivCoverageTest*>(test);
    const CKivClassRef record(node, position);
    const bool sharesTree = record->findSharedIndex(coverage.fTree.getIndex()) >= 0;
    return sharesTree && SharesAny(record, coverage.fCovering) ? 1 : 0;
}

/// Whether a search of `tree` for `record` and its subclasses would deliver a subclass whose
/// objects already come out of one of the `covering` trees.
bool ReachesCoveredSubclass(const CKivClassRef& record, const CKivIndexTree& tree,
                            const std::vector<CKivIndexTree>& covering) {
    if (covering.empty() || !tree.isShared()) return false;
    CKivCoverageTest test{tree, covering};
    return KivDoUntilSubclass(record, IsCoveredSharer, &test) != 0;
}

/// The trees whose searches for the selected superclasses of `record` also deliver the objects of
/// the classes below them that share the tree. A superclass whose search would deliver a class a
/// second time is narrowed to itself, and so covers nothing below it.
std::vector<CKivIndexTree> GetTreesSearchedAbove(const CKivClassRef& record,
                                                 const CKivSelect& selection) {
    std::vector<CKivIndexTree> trees;
    const std::vector<KivClassID> above = GetSelectedSuperclasses(record, selection.getClassID());
    for (auto classID = above.rbegin(); classID != above.rend(); ++classID) {
        const CKivClassRef superclass(record.getDatabase(), *classID);
        if (!superclass || SharesAny(superclass, trees)) continue;
        const int16_t number = ChooseIndex(superclass, selection).fNumber;
        if (number == 0) continue;
        const CKivIndexTree tree = CKivIndexTree::FindUsable(superclass, number);
        if (tree && !ReachesCoveredSubclass(superclass, tree, trees)) trees.push_back(tree);
    }
    return trees;
}

/// Whether a selection may find the objects of `record` in a tree of one of its superclasses.
bool MayBeCoveredFromAbove(const CKivClassRef& record, const CKivSelect& selection) {
    return selection.includesSubclasses() && record.getClassID() != selection.getClassID() &&
           (selection.getKey() != nullptr || selection.isOrdered());
}

/// Whether some index of `record` may have a tree that the walk has searched for another class.
bool MayHaveBeenSearched(const CKivClassRef& record, const CKivIndexOwnerList* searched) {
    const auto indices = record->getIndices();
    return std::any_of(indices.begin(), indices.end(), [&](const EKivClassIndex& index) {
        return index.getOwnerID() != record.getClassID() &&
               (searched == nullptr || searched->isOnTheList(index.getOwnerID()));
    });
}

/// The class to which a search of `tree` for `record` has to be narrowed; 0 for none.
KivClassID GetFilterClassID(const CKivClassRef& record, const CKivIndexTree& tree,
                            bool includeSubclasses) {
    if (tree.getNumber() == 0 || !tree.isShared()) return 0;
    if (!includeSubclasses) return record.getClassID();
    const EKivClassIndex& index = tree.getIndex();
    if (index.getOwnerID() == record.getClassID()) return 0;
    return CKivClass::GetDenominatorID(record.getDatabase(), record.getClassID(),
                                       index.getOwnerID(), index.getClassID(), &index.getOrder(),
                                       index.getUseCount());
}

/// The state of the walk of `GetDenominatorID`. The base names the index, its object class being
/// the owner.
struct CKivDenominatorInfo : CKivDoDBVerb {
    using CKivDoDBVerb::CKivDoDBVerb;

    /// The sharers that have not been met yet.
    int32_t fRemaining = 0;
    /// From the start of the walk to the deepest class above all sharers met so far.
    CKivTraversingInfo fCommonPath;
    CKivTraversingInfo fCurrentPath;
};

/// The first index of `record` with this order and node class, whose variant bits may be left
/// out, and whose declaring class `isOwner` accepts; -1 for none.
template <class OwnerTest>
int16_t FindIndex(const EKivClassEntry& record, KivClassID nodeClassID, const CKivOrder& order,
                  OwnerTest isOwner) {
    for (int16_t number = 0; number < record.getIndexCount(); ++number) {
        const EKivClassIndex& index = record.getIndex(number);
        const bool sameClass =
            index.getClassID() == nodeClassID || KivLeafClassID(index.getClassID()) == nodeClassID;
        if (sameClass && index.getOrder() == order && isOwner(index.getOwnerID())) return number;
    }
    return -1;
}

void KeepCommonPrefix(CKivTraversingInfo& common, const CKivTraversingInfo& path) {
    const int32_t limit = std::min(common.getDepth(), path.getDepth());
    int32_t depth = 0;
    while (depth < limit && common.getClassAt(depth + 1) == path.getClassAt(depth + 1)) ++depth;
    common.truncate(depth);
}

}  // namespace

bool EKivClassEntry::optimize(const CKivClass* node, const CKivIndexOwnerList* searched,
                              CKivKey* key, int16_t& indexNumber, KivClassID& ownerID) const {
    const CKivDatabase* database = node->getDatabase();
    CKivAndKeyBase* andKey = key != nullptr ? key->asAndKey() : nullptr;
    CKivBestIndex best(database, *this, key, andKey != nullptr ? andKey->getOrderedTermCount() : 0);

    if (andKey != nullptr && andKey->hasFlag(kKivKeyReorderTerms)) {
        // An index that fits the terms as the caller put them is preferred.
        andKey->setFlag(kKivKeyReorderTerms, false);
        const TKivScopeExit allowAgain([andKey] { andKey->setFlag(kKivKeyReorderTerms, true); });
        best.tryIndices();
    }
    best.tryIndices();

    ownerID = 0;
    if (best.getNumber() < 0) return false;
    // Indices that were asked later have arranged the terms for themselves.
    if (andKey != nullptr) Score(database, fIndices[best.getNumber()], key);
    return Report(*this, best.getNumber(), searched, indexNumber, ownerID);
}

bool EKivClassEntry::optimizeOnOrder(const CKivIndexOwnerList* searched, const CKivOrder* order,
                                     int16_t& indexNumber, KivClassID& ownerID) const {
    ownerID = 0;
    for (int16_t number = 0; number < fIndexCount && !order->isEmpty(); ++number) {
        if (fIndices[number].getOrder().isSuperSet(order) && IsUsable(*this, number)) {
            return Report(*this, number, searched, indexNumber, ownerID);
        }
    }
    return false;
}

KivClassID CKivClass::GetOptimizerInfo(CKivDatabase* database, KivClassID classID, CKivKey* key,
                                       CKivOrder* order, int16_t& indexNumber, bool& scan) {
    const CKivSelect selection(classID, false, key, order);
    order->clear();
    indexNumber = 0;
    scan = true;
    if (key == nullptr && !selection.isOrdered()) return classID;

    const CKivClassRef record(database, classID);
    const IndexChoice choice = record ? ChooseIndex(record, selection) : IndexChoice();
    if (choice.fOwnerID == 0) return 0;
    *order =
        selection.isOrdered() ? selection.getOrder() : record->getIndex(choice.fNumber).getOrder();
    indexNumber = choice.fNumber;
    scan = choice.fScan;
    return choice.fOwnerID;
}

CKivIndexPlan KivPlanSearch(const CKivClassRef& record, const CKivSelect& selection,
                            const CKivIndexOwnerList* searched) {
    if (!record.isKnown()) return {};
    // Choosing for the superclasses arranges the key's terms for them, so it comes first.
    const bool mayBeCovered = MayHaveBeenSearched(record, searched);
    std::vector<CKivIndexTree> above;
    if (MayBeCoveredFromAbove(record, selection) && (mayBeCovered || HasSharedIndex(record))) {
        above = GetTreesSearchedAbove(record, selection);
    }
    if (mayBeCovered && SharesAny(record, above)) return {};

    const IndexChoice choice = ChooseIndex(record, selection);
    CKivIndexPlan plan{CKivIndexTree::FindUsable(record, choice.fNumber), choice.fScan};
    if (!plan.fTree) return plan;
    plan.fFilterClassID = GetFilterClassID(record, plan.fTree, selection.includesSubclasses());
    // A class that shares several trees comes out of the first that is searched from above.
    if (selection.includesSubclasses() && plan.fTree.getNumber() != 0 &&
        ReachesCoveredSubclass(record, plan.fTree, above)) {
        plan.fFilterClassID = record.getClassID();
        plan.fFilterSubclasses = false;
    }
    return plan;
}

// Indices and their sharers

int16_t CKivClass::getIndexNum(int32_t position, KivClassID nodeClassID,
                               const CKivOrder* order) const {
    return FindIndex(fEntries[position], nodeClassID, *order, [](KivClassID) { return true; });
}

int16_t CKivClass::getIndexNum(int32_t position, KivClassID nodeClassID, const CKivOrder* order,
                               KivClassID ownerID) const {
    return FindIndex(fEntries[position], nodeClassID, *order,
                     [ownerID](KivClassID declaring) { return declaring == ownerID; });
}

KivClassID CKivClass::GetIndexID(CKivDatabase* database, KivClassID classID, int16_t indexNumber) {
    const CKivClassRef record(database, classID);
    if (!record || indexNumber < 0 || indexNumber >= record->getIndexCount()) return 0;
    return record->getIndex(indexNumber).getClassID();
}

int16_t CKivClass::getIndexUseCnt(int32_t position, int16_t indexNumber) {
    if (indexNumber == 0) return 1;
    const EKivClassIndex& index = fEntries[position].getIndex(indexNumber);
    if (index.getUseCount() == kKivNotCounted) recalcIndexUseCounts(position);
    return index.getUseCount();
}

int16_t CKivClass::GetIndexUseCnt(const CKivDoDBVerb& verb) {
    const CKivClassRef record(verb.fDatabase, verb.fObjClassID);
    if (!record) return -1;
    CKivClass* node = record.getNode();
    const int16_t number =
        node->getIndexNum(record.getPosition(), verb.fNodeClassID, &verb.fOrder, verb.fObjClassID);
    return number < 0 ? number : node->getIndexUseCnt(record.getPosition(), number);
}

void CKivClass::recalcIndexUseCounts(int32_t position) {
    CKivClassRef record(this, position);
    const auto indices = record->getIndices();
    // A count that is too low would let the objects of other classes through.
    const TKivScopeFailure forget([indices] {
        for (EKivClassIndex& index : indices) index.setUseCount(kKivNotCounted);
    });
    for (EKivClassIndex& index : indices) {
        index.setUseCount(index.getOwnerID() == record.getClassID() ? 1 : 0);
    }
    KivDoUntilSubclass(record, SubclassRecalcIndexUseCountsPtr, &record);
}

uint32_t SubclassRecalcIndexUseCounts(CKivClass* node, int32_t position, KivClassID /*parentID*/,
                                      void* owner) {
    const auto& declaring = *static_cast<const CKivClassRef*>(owner);
    const EKivClassEntry& subclass = node->getRecord(position);
    for (EKivClassIndex& index : declaring->getIndices()) {
        if (index.getOwnerID() == declaring.getClassID() && subclass.findSharedIndex(index) >= 0) {
            index.setUseCount(static_cast<int16_t>(std::min(index.getUseCount() + 1, INT16_MAX)));
        }
    }
    return 0;
}

KivClassID CKivClass::GetDenominatorID(CKivDatabase* database, KivClassID startID,
                                       KivClassID ownerID, KivClassID nodeClassID,
                                       const CKivOrder* order, int16_t useCount) {
    CKivDenominatorInfo info(database, nullptr, nullptr, ownerID, *order, nodeClassID);
    info.fRemaining = useCount != kKivNotCounted ? useCount : GetIndexUseCnt(info);
    CKivDoFindVerb request(database, startID, true, ClassGetDenominatorPtr, &info);
    DoUntilClass(request);
    return info.fRemaining == 0 ? 0 : info.fCommonPath.getTop();
}

uint32_t ClassGetDenominator(CKivClass* node, int32_t position, KivClassID parentID, void* info) {
    auto& walk = *static_cast<CKivDenominatorInfo*>(info);
    const EKivClassEntry& record = node->getRecord(position);
    if (!walk.fCurrentPath.stepBackTo(parentID)) walk.fCurrentPath.clear();
    walk.fCurrentPath.push(record.getID());

    const int16_t number =
        node->getIndexNum(position, walk.fNodeClassID, &walk.fOrder, walk.fObjClassID);
    if (number > 0) {
        if (walk.fCommonPath.getDepth() == 0) {
            walk.fCommonPath = walk.fCurrentPath;
        } else {
            KeepCommonPrefix(walk.fCommonPath, walk.fCurrentPath);
        }
        --walk.fRemaining;
    }
    return walk.fRemaining == 0 ? 1 : 0;
}
