#include "kiv/database/ClassWalk.h"

#include <algorithm>
#include <vector>

#include "database/Catalogue.h"
#include "database/DatabaseParts.h"
#include "kiv/database/Subclass.h"
#include "kiv/navigation/IndexIterator.h"
#include "kiv/navigation/TraversingInfo.h"

namespace {

uint32_t WalkEveryRecord(CKivDoFindVerb& request) {
    CKivDatabase* database = request.fDatabase;
    TKivSwizzler<CKivCollection> root;
    CKivDatabaseParts::FileOf(*database).getClassRoot().getRoot(root, kKivClassNodeID, database,
                                                                false, kKivClassRootOffset);
    if (!root) return 0;

    const bool forward = request.fForward;
    TKivSwizzler<CKivCollection> leaf;
    forward ? root->getFirstLeaf(leaf) : root->getLastLeaf(leaf);
    while (leaf) {
        auto* node = leaf.as<CKivClass>();
        for (int32_t position = forward ? 0 : node->getCount() - 1;
             position >= 0 && position < node->getCount(); position += forward ? 1 : -1) {
            const uint32_t answer = node->getRecord(position).doUntilClass(request, node, position);
            if (answer != 0) return answer;
        }
        forward ? leaf->getNext(leaf) : leaf->getPrevious(leaf);
    }
    return 0;
}

std::vector<KivClassID> GetSubclassIDs(const CKivClassRef& record, bool forward) {
    if (!record) return {};
    return CKivSubclass::GetClassIDs(record.getNode()->getSubclassRoot(record.getPosition()),
                                     forward);
}

/// Fails if `classID` is on the path already, and so its own subclass.
void RequireNoCycle(const CKivTraversingInfo& path, KivClassID classID) {
    for (int32_t depth = 1; depth <= path.getDepth(); ++depth) {
        KivRequire(path.getClassAt(depth) != classID);
    }
}

/// A walk that can be taken up at any class, because it keeps its place in a path.
class CKivSubtreeWalk {
public:
    CKivSubtreeWalk(CKivDatabase* database, CKivTraversingInfo& path, bool forward,
                    KivClassVisitor visitor, void* data)
        : fDatabase(database), fPath(path), fForward(forward), fVisitor(visitor), fData(data) {}

    /// Takes the top class off the path and answers it.
    KivClassID climb() {
        const KivClassID left = fPath.getTop();
        fPath.stepBack();
        return left;
    }

    /// Visits what is left to do at the top class: its subclasses after `resumeAfter`, or for 0
    /// all of them, and going backward then the class itself.
    uint32_t finishTop(KivClassID resumeAfter) {
        const std::vector<KivClassID> subclasses =
            GetSubclassIDs({fDatabase, fPath.getTop()}, fForward);
        // Resuming after the last occurrence ends the walk even if a class is listed twice.
        auto next = std::find(subclasses.rbegin(), subclasses.rend(), resumeAfter).base();
        for (; next != subclasses.end(); ++next) {
            if (const uint32_t answer = walkSubclass(*next)) return answer;
        }
        return fForward ? 0 : visitTop();
    }

private:
    uint32_t walkSubclass(KivClassID classID) {
        RequireNoCycle(fPath, classID);
        fPath.push(classID);
        uint32_t answer = fForward ? visitTop() : 0;
        if (answer == 0) answer = finishTop(0);
        if (answer == 0) climb();
        return answer;
    }

    uint32_t visitTop() {
        const CKivClassRef record(fDatabase, fPath.getTop());
        if (!record) return 0;
        const int32_t depth = fPath.getDepth();
        const TKivFocus objectClass(CKivMetaClassBase::FObjClassID, record.getClassID());
        return fVisitor(record.getNode(), record.getPosition(),
                        depth > 1 ? fPath.getClassAt(depth - 1) : 0, fData);
    }

    CKivDatabase* fDatabase;
    CKivTraversingInfo& fPath;
    bool fForward;
    KivClassVisitor fVisitor;
    void* fData;
};

/// Puts `cursor` on the tree in which it finds the objects of `record`, if that has any entries.
bool PlaceCursor(CKivIndexIterator* cursor, const CKivClassRef& record) {
    const CKivSelect selection(cursor->getObjClassID(), cursor->includesSubclasses(),
                               cursor->getKey(), &cursor->getRequestedOrder());
    const CKivIndexPlan plan = KivPlanSearch(record, selection);
    if (!plan.fTree) return false;
    const TKivSwizzler<CKivCollection> root = plan.fTree.getRoot();
    if (!root || root->getCount() == 0) return false;

    CKivDatabase* target = plan.fTree.openTarget();
    cursor->enterIndex(plan.fTree.makeVerb(), plan.fTree.getHolder().getPosition(), target,
                       plan.fScan);
    cursor->setClassKey(plan.fFilterClassID, plan.fFilterSubclasses);
    cursor->setNode(root, cursor->isAscending() ? 0 : root->getCount() - 1);
    return true;
}

}  // namespace

CKivDoFindVerb::CKivDoFindVerb(CKivDatabase* database, KivClassID classID, bool includeSubclasses,
                               KivClassVisitor visitor, void* data, bool forward)
    : CKivDoDBVerb(database, nullptr, nullptr, classID, {}, 0),
      fForward(forward),
      fVisitor(visitor),
      fData(data),
      fSelectVerb(classID, includeSubclasses, nullptr, kKivNoCallerValue) {}

CKivDoFindVerb::CKivDoFindVerb(CKivDatabase* database, const CKivSelect* selection,
                               int32_t callerValue, KivEntryVisitor callback, void* data)
    : fCallback(callback), fData(data), fSelectVerb(selection, callerValue) {
    fDatabase = database;
    fSelectVerb.fSelect.setClassID(fSelectVerb.fSelect.getWalkedClassID());
    fObjClassID = fSelectVerb.fSelect.getClassID();
}

// Walks of class records

uint32_t CKivClass::DoUntilClass(CKivDoFindVerb& request) {
    if (request.fObjClassID == 0) return WalkEveryRecord(request);
    const CKivClassRef record(request.fDatabase, request.fObjClassID);
    return record ? record->doUntilClass(request, record.getNode(), record.getPosition()) : 0;
}

uint32_t EKivClassEntry::doUntilClass(CKivDoFindVerb& request, CKivClass* node, int32_t position) {
    // The visitor may add a class, after which this slot holds another record.
    const CKivClassRef record(node, position);
    const TKivFocus objectClass(CKivMetaClassBase::FObjClassID, fID);
    const uint32_t answer = request.fVisitor(node, position, request.fParentClassID, request.fData);
    if (answer != 0 || !request.fSelectVerb.fSelect.includesSubclasses()) return answer;
    return CKivSubclass::DoUntilClass(request,
                                      record.getNode()->getSubclassRoot(record.getPosition()), 0);
}

uint32_t KivDoUntilSubclass(const CKivClassRef& record, KivClassVisitor visitor, void* data) {
    const CKivDoFindVerb request(record.getDatabase(), record.getClassID(), true, visitor, data);
    return CKivSubclass::DoUntilClass(request,
                                      record.getNode()->getSubclassRoot(record.getPosition()), 0);
}

uint32_t CKivClass::DoOnce(CKivDatabase* database, KivClassID classID, KivClassVisitor visitor,
                           void* data) {
    const CKivClassRef record(database, classID);
    return record ? visitor(record.getNode(), record.getPosition(), 0, data) : 0;
}

uint32_t CKivClass::TraverseSubtree(CKivDatabase* database, CKivTraversingInfo& path, bool forward,
                                    KivClassID resumeAfter, KivClassVisitor visitor, void* data) {
    CKivSubtreeWalk walk(database, path, forward, visitor, data);
    // Going backward, the classes below the top one have had their turn before it.
    uint32_t answer = forward || resumeAfter != 0 ? walk.finishTop(resumeAfter) : 0;
    while (answer == 0 && path.getDepth() > 1) answer = walk.finishTop(walk.climb());
    return answer;
}

// Walks of entries and objects

uint32_t CKivClass::DoUntilObject(CKivSwizzler& result, CKivPersist* start, CKivDatabase* database,
                                  KivClassID classID, int16_t indexNumber, bool includeSubclasses,
                                  KivEntryVisitor callback, void* data) {
    const CKivClassRef record(database, start != nullptr ? start->getClassID() : classID);
    if (!record) return 0;

    if (indexNumber >= 0 && indexNumber < record->getIndexCount()) {
        const CKivIndexTree tree(record, indexNumber);
        if (const TKivSwizzler<CKivCollection> root = tree.getRoot()) {
            const CKivIndexTree::Context context(tree, tree.openTarget());
            const uint32_t answer = CKivCollection::DoUntil(result, root, start, callback, data);
            if (answer != 0 || result) return answer;
        }
    }
    if (!includeSubclasses) return 0;
    return CKivSubclass::DoUntilObject(result, database,
                                       record.getNode()->getSubclassRoot(record.getPosition()),
                                       indexNumber, callback, data);
}

uint32_t EKivClassEntry::doUntil(CKivSwizzler& result, int32_t position, KivObjectVisitor visitor,
                                 void* data, bool load, int32_t callerValue) {
    const CKivClassRef record(getContainer(), position);
    const auto walk = [&](const TKivSwizzler<CKivCollection>& root) {
        return root ? root->doUntil(result, visitor, data, load, callerValue) : 0;
    };
    for (int16_t number = 0; number < record->getIndexCount(); ++number) {
        const CKivIndexTree tree(record, number);
        const TKivSwizzler<CKivCollection> root =
            load ? tree.getRoot() : TKivSwizzler<CKivCollection>(tree.getIndex().getLoadedRoot());
        if (!root) continue;
        const CKivIndexTree::Context context(tree, load ? tree.openTarget() : nullptr);
        if (const uint32_t answer = walk(root)) return answer;
    }
    return load ? walk(record.getNode()->getSubclassRoot(record.getPosition()))
                : walk(record->fSubclasses.getLoadedRoot());
}

// Placing index cursors

uint32_t CKivClass::ResetIterator(CKivIndexIterator* cursor) {
    CKivTraversingInfo& path = cursor->getTraversal();
    const CKivClassRef record(cursor->getDatabase(), path.getTop());
    if (!record) return 0;

    const auto placeBelow = [&] {
        return cursor->includesSubclasses() &&
               record.getNode()->getIterFirstSubclass(cursor, record.getPosition()) != 0;
    };
    const bool placed = cursor->isAscending() ? PlaceCursor(cursor, record) || placeBelow()
                                              : placeBelow() || PlaceCursor(cursor, record);
    return placed ? 1 : 0;
}

uint32_t CKivClass::getIterFirstSubclass(CKivIndexIterator* cursor, int32_t position) {
    const CKivClassRef record(this, position);
    CKivTraversingInfo& path = cursor->getTraversal();
    // Only the direct subclasses, because each one tries those below it.
    for (const KivClassID classID : GetSubclassIDs(record, cursor->isAscending())) {
        RequireNoCycle(path, classID);
        const CKivClassRef subclass(record.getDatabase(), classID);
        if (subclass &&
            CKivIndexIterator::SubclassResetIteratorPtr(subclass.getNode(), subclass.getPosition(),
                                                        record.getClassID(), cursor) != 0) {
            return 1;
        }
        path.stepBackTo(record.getClassID());
    }
    return 0;
}

uint32_t CKivClass::FindIndexFunc(CKivClass* node, int32_t position, KivClassID /*parentID*/,
                                  void* crossing) {
    const CKivClassRef record(node, position);
    const bool placed = PlaceCursor(static_cast<CKivCrossing*>(crossing)->fCursor, record);
    return placed ? static_cast<uint32_t>(record.getClassID()) : 0;
}
