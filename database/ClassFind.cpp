// Finding and counting objects through the catalogue.

#include <algorithm>

#include "database/Catalogue.h"
#include "kiv/database/Subclass.h"
#include "kiv/indextrees/IDKey.h"
#include "kiv/keys/ComplexKey.h"
#include "kiv/keys/ObjectKey.h"
#include "kiv/objectmodel/MetaClassTable.h"

namespace {

/// Makes the key in force of a search accept only one class, for the length of a scope.
class CKivNarrowedKey {
public:
    CKivNarrowedKey(CKivSelectVerb& search, KivClassID classID, bool includeSubclasses)
        : fSearch(search), fCombined(new CKivAndKey) {
        const TKivSwizzler<CKivKey> classKey =
            new CKivClassKey(classID, search.fSelect.includesSubclasses() && includeSubclasses);
        fCombined->addTerm(search.fSelect.getKey());
        fCombined->addTerm(classKey);
        search.fKeyInForce = fCombined.get();
    }

    CKivNarrowedKey(const CKivNarrowedKey&) = delete;
    CKivNarrowedKey& operator=(const CKivNarrowedKey&) = delete;

    ~CKivNarrowedKey() noexcept(false) {
        // The selection's key goes back to its owner as no term of any key.
        fCombined->removeAllTerms();
        fSearch.fKeyInForce = nullptr;
    }

private:
    CKivSelectVerb& fSearch;
    TKivSwizzler<CKivAndKey> fCombined;
};

/// Descends to the run of entries that match, and delivers those of the planned class.
void SearchIndex(CKivDoFindVerb& request, const CKivCollection* root, const CKivIndexPlan& plan) {
    CKivSelectVerb& search = request.fSelectVerb;
    TKivSwizzler<CKivCollection> leaf;
    int32_t index = 0;
    root->getExactEntry(leaf, search.fSelect.getKey(), index);
    if (!leaf) return;

    const auto deliver = [&](CKivKey* key) {
        leaf->findObject(search.fFoundObject, index, key, request.fCallback, request.fData,
                         search.fCallerValue);
    };
    if (plan.fFilterClassID == 0) {
        deliver(search.fSelect.getKey());
    } else {
        const CKivNarrowedKey narrowed(search, plan.fFilterClassID, plan.fFilterSubclasses);
        deliver(search.fKeyInForce);
    }
}

/// Whether the plan for the selected class itself, once its metaclass is known, would be its
/// object-ID index, searched rather than scanned: that index comes first, and it serves any single
/// key on the object ID that can steer a search. Most finds are of one object by ID, so this spares
/// planning them.
bool SearchesOwnIDIndex(const CKivSelect& selection, const CKivClassRef& record) {
    CKivKey* key = selection.getKey();
    if (key == nullptr || record.getClassID() != selection.getClassID() ||
        key->getTag() != kKivIdentityTag || key->asAndKey() != nullptr ||
        !key->canPositionSearchIn(kKivObjectIDType) || record->getIndexCount() == 0) {
        return false;
    }
    const EKivClassIndex& index = record->getIndex(0);
    const KivTag firstTag = index.getOrder().getFirstTag();
    return index.getClassID() == kKivIDIndexClassID &&
           (firstTag == kKivNullTag || firstTag == kKivIdentityTag);
}

void SearchTree(CKivDoFindVerb& request, const CKivIndexPlan& plan) {
    const CKivIndexTree& tree = plan.fTree;
    const TKivSwizzler<CKivCollection> root = tree.getRoot();
    if (!root) return;

    const CKivIndexTree::Context context(tree, tree.openTarget());
    if (plan.fScan) {
        assert(plan.fFilterClassID == 0);
        CKivCollection::DoUntil(request.fSelectVerb.fFoundObject, root, nullptr, LinearSearchPtr,
                                &request);
    } else {
        SearchIndex(request, root, plan);
    }
}

void SearchClass(CKivDoFindVerb& request, const CKivClassRef& record) {
    CKivSelectVerb& search = request.fSelectVerb;
    const CKivSelect& selection = search.fSelect;
    if (SearchesOwnIDIndex(selection, record)) {
        // Asking whether the class is known may notify, so it is asked once, as planning would.
        if (!record.isKnown()) return;
        const CKivIndexPlan plan{CKivIndexTree::FindUsable(record, 0), false};
        if (plan.fTree) SearchTree(request, plan);
        return;
    }
    // A find promises no order, so only the key chooses the index.
    const CKivSelect unordered(selection.getClassID(), selection.includesSubclasses(),
                               selection.getKey());
    const CKivIndexPlan plan = KivPlanSearch(record, unordered, &search.fOwnerList);
    const CKivIndexTree& tree = plan.fTree;
    if (!tree) return;

    if (tree.getNumber() != 0 && selection.includesSubclasses() && tree.isShared()) {
        const KivClassID ownerID = tree.getHolder().getClassID();
        if (search.fOwnerList.updateTheList(ownerID, true)) search.fOwnerList.append(ownerID);
    }
    SearchTree(request, plan);
}

/// Never negative, although the count is one short while an object is being indexed anew.
int32_t CountOf(const EKivClassEntry& record) {
    return std::max(static_cast<int32_t>(record.getObjectCount()), 0);
}

/// Goes on with the walk of a find below the selected class, whose own search found nothing.
void SearchSubclasses(CKivSwizzler& result, CKivDatabase* database, const CKivSelect& selection,
                      const CKivClassRef& record, int32_t callerValue) {
    CKivDoFindVerb request(database, &selection, callerValue);
    const CKivDoFindVerb walk(database, request.fObjClassID, selection.includesSubclasses(),
                              ClassFindObjectPtr, &request, request.fForward);
    const uint32_t answer = CKivSubclass::DoUntilClass(
        walk, record.getNode()->getSubclassRoot(record.getPosition()), 0);
    result.assign(answer != 0 ? request.fSelectVerb.fFoundObject.get() : nullptr);
}

}  // namespace

bool KivFindInOwnIDIndex(CKivSwizzler& result, CKivDatabase* database, const CKivSelect& selection,
                         int32_t callerValue) {
    if (selection.getClassID() == 0) return false;
    const CKivClassRef record(database, selection.getClassID());
    // Asked without notifying, so that a walk that follows notifies as often as ever.
    if (!record || !SearchesOwnIDIndex(selection, record) ||
        database->getMetaClassTable()->getByID(record.getClassID()) == nullptr) {
        return false;
    }
    const CKivIndexTree tree = CKivIndexTree::FindUsable(record, 0);
    if (!tree) return false;
    const TKivFocus objectClass(CKivMetaClassBase::FObjClassID, record.getClassID());
    const TKivSwizzler<CKivCollection> root = tree.getRoot();
    if (!root) return false;

    TKivSwizzler<CKivPersistBase> found;
    {
        const CKivIndexTree::Context context(tree, tree.openTarget());
        TKivSwizzler<CKivCollection> leaf;
        int32_t index = 0;
        const TKivSwizzler<CKivKey> key = selection.getKey();
        root->getExactEntry(leaf, key, index);
        // Without an entry, the walk repeats no more than this descent.
        if (!leaf) return false;
        try {
            leaf->findObject(found, index, key, nullptr, nullptr, callerValue);
        } catch (long code) {
            if (code != kKivNotFound) throw;
        }
    }
    if (!found && selection.includesSubclasses()) {
        SearchSubclasses(result, database, selection, record, callerValue);
    } else {
        result.assign(found.get());
    }
    return true;
}

uint32_t CKivClass::FindObject(CKivSwizzler& result, CKivDoFindVerb& request) {
    const uint32_t answer = DoUntilKey(request);
    result.assign(answer != 0 ? request.fSelectVerb.fFoundObject.get() : nullptr);
    return answer;
}

uint32_t CKivClass::DoUntilKey(CKivDoFindVerb& request) {
    CKivSelectVerb& search = request.fSelectVerb;
    search.fOwnerList.clear();
    search.fFoundObject = nullptr;
    CKivDoFindVerb walk(request.fDatabase, request.fObjClassID, search.fSelect.includesSubclasses(),
                        ClassFindObjectPtr, &request, request.fForward);
    return DoUntilClass(walk);
}

uint32_t CKivClass::FindObjectFunc(CKivClass* node, int32_t position, KivClassID /*parentID*/,
                                   void* request) {
    auto& find = *static_cast<CKivDoFindVerb*>(request);
    try {
        SearchClass(find, {node, position});
    } catch (long code) {
        if (code != kKivNotFound) throw;
        return 0;
    }
    const bool visitsEveryClass = find.fData != nullptr && find.fCallback == nullptr &&
                                  find.fSelectVerb.fSelect.includesSubclasses();
    return find.fSelectVerb.fFoundObject && !visitsEveryClass ? 1 : 0;
}

uint32_t LinearSearch(CKivSwizzler& result, const CKivCollection* leaf, int32_t index,
                      int32_t /*callerValue*/, void* request) {
    const auto& find = *static_cast<const CKivDoFindVerb*>(request);
    const CKivKey* key = find.fSelectVerb.fSelect.getKey();
    int32_t order = kKivEqual;
    if (key != nullptr && key->compare(leaf, index, &order) != kKivEqual) return 0;

    result.reset();
    if (find.fCallback != nullptr) {
        return find.fCallback(result, leaf, index, find.fSelectVerb.fCallerValue, find.fData);
    }
    TKivSwizzler<CKivPersistBase> object;
    leaf->getObject(object, index);
    result = object;
    return result ? 1 : 0;
}

int32_t CKivClass::GetObjectCount(CKivDatabase* database, KivClassID classID,
                                  bool includeSubclasses) {
    const CKivClassRef record(database, classID);
    if (!record) return -1;
    int32_t count = 0;
    SubclassCountObjects(record.getNode(), record.getPosition(), 0, &count);
    if (includeSubclasses) KivDoUntilSubclass(record, SubclassCountObjectsPtr, &count);
    return count;
}

uint32_t SubclassCountObjects(CKivClass* node, int32_t position, KivClassID /*parentID*/,
                              void* count) {
    int32_t& total = *static_cast<int32_t*>(count);
    total += std::min(CountOf(node->getRecord(position)), INT32_MAX - total);
    return 0;
}
