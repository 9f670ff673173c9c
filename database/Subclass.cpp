/*
 * Keeps a class's subclasses as a list of class IDs and walks the class tree through it.
 * ForEachEntry is the loop under removal, listing and walking; a visitor's nonzero answer ends it
 * and becomes the result. DoUntilClass recurses by way of CKivClass::DoUntilClass, giving each
 * subclass a request that links back to the one above. DoUntilObject runs on the same walk, with
 * WalkEntries searching the objects of each class it meets.
 */
#include "kiv/database/Subclass.h"

#include "kiv/database/Class.h"
#include "kiv/objectmodel/PersistGate.h"
#include "module/StaticInit.h"

namespace {

/// Calls `visit(leaf, position)` for each entry of a list until it answers something other than 0.
template <class Visit>
uint32_t ForEachEntry(const CKivCollection* root, bool forward, Visit visit) {
    if (root == nullptr) return 0;
    TKivSwizzler<CKivCollection> leaf;
    forward ? root->getFirstLeaf(leaf) : root->getLastLeaf(leaf);
    while (leaf) {
        const int32_t step = forward ? 1 : -1;
        // The count is read afresh on each step, and an empty leaf runs no step in either
        // direction: backward, the position starts at -1.
        for (int32_t position = forward ? 0 : leaf->getCount() - 1;
             position >= 0 && position < leaf->getCount(); position += step) {
            if (const uint32_t answer = visit(*leaf.as<CKivSubclass>(), position)) return answer;
        }
        forward ? leaf->getNext(leaf) : leaf->getPrevious(leaf);
    }
    return 0;
}

struct EntryWalk {
    CKivSwizzler& fResult;
    int16_t fIndexNumber;
    KivEntryVisitor fCallback;
    void* fData;
};

uint32_t WalkEntries(CKivClass* node, int32_t position, KivClassID /*parentID*/, void* data) {
    const auto& walk = *static_cast<EntryWalk*>(data);
    return CKivClass::DoUntilObject(walk.fResult, nullptr, node->getDatabase(),
                                    node->getRecord(position).getID(), walk.fIndexNumber, false,
                                    walk.fCallback, walk.fData);
}

}  // namespace

// Appends without looking for the ID, so a class added twice is listed twice.
void CKivSubclass::AddSubclass(CKivDoDBVerb& verb, CKivCollection* root, KivClassID classID) {
    TKivSwizzler<CKivCollection> leaf;
    root->getLastLeaf(leaf);
    const CKivPersistGate pin(leaf, kKivPinning);
    const EKivEntryIndirect entry(classID);
    leaf->insertEntry(verb, leaf->getCount(), &entry, nullptr);
}

bool CKivSubclass::RemoveSubclass(CKivDoDBVerb& verb, CKivCollection* root, KivClassID classID) {
    const auto removeIfListed = [&](CKivSubclass& leaf, int32_t position) -> uint32_t {
        if (leaf.getSubclassID(position) != classID) return 0;
        const CKivPersistGate pin(&leaf, kKivPinning);
        leaf.deleteEntry(verb, position);
        // A nonzero answer stops the walk at once, before it steps on through a leaf whose entries
        // have just changed.
        return 1;
    };
    return ForEachEntry(root, true, removeIfListed) != 0;
}

std::vector<KivClassID> CKivSubclass::GetClassIDs(const CKivCollection* root, bool forward) {
    std::vector<KivClassID> classIDs;
    ForEachEntry(root, forward, [&classIDs](const CKivSubclass& leaf, int32_t position) {
        classIDs.push_back(leaf.getSubclassID(position));
        return 0U;
    });
    return classIDs;
}

uint32_t CKivSubclass::DoUntilClass(const CKivDoFindVerb& request, const CKivCollection* root,
                                    KivClassID resumeAfter) {
    return ForEachEntry(root, request.fForward, [&](const CKivSubclass& leaf, int32_t position) {
        const KivClassID classID = leaf.getSubclassID(position);
        // Entries up to and including resumeAfter are skipped. With 31, 32, 33 and resumeAfter 32,
        // only 33 is visited; an ID that is not listed skips them all, and the answer is 0.
        if (resumeAfter != 0) {
            if (classID == resumeAfter) resumeAfter = 0;
            return 0U;
        }
        // Class 0 would start the walk all over again, and so would a class above this one.
        KivRequire(classID != 0);
        // If 5 lists 7 and 7 lists 5, the walk under 7 finds 5 among the enclosing requests and
        // fails instead of recursing without end.
        for (const CKivDoFindVerb* outer = &request; outer != nullptr; outer = outer->fEnclosing) {
            KivRequire(outer->fObjClassID != classID);
        }
        CKivDoFindVerb subclass(request.fDatabase, classID, true, request.fVisitor, request.fData,
                                request.fForward);
        subclass.fParentClassID = request.fObjClassID;
        // Points into the caller's frame, which outlives this nested walk.
        subclass.fEnclosing = &request;
        return CKivClass::DoUntilClass(subclass);
    });
}

uint32_t CKivSubclass::DoUntilObject(CKivSwizzler& result, CKivDatabase* database,
                                     const CKivCollection* root, int16_t indexNumber,
                                     KivEntryVisitor callback, void* data) {
    result.reset();
    EntryWalk walk{result, indexNumber, callback, data};
    // Class 0 heads the chain, and no listed class can match it, as 0 is refused.
    return DoUntilClass(CKivDoFindVerb(database, 0, true, WalkEntries, &walk), root, 0);
}

void CKivSubclass::readObject(CKivStream* stream, KivTag tag) {
    CKivNode::readObject(stream, tag);
    KivRequire(getCount() <= kKivMaxSubclassesPerNode);
    if (isRoot() && getPosition() != kKivSubclassNodeID) {
        setPosition(kKivSubclassNodeID);
        // Marked dirty so that the corrected position is written back.
        setDirty();
    }
}

void CKivSubclass::updateEntry(int32_t position, const EKivEntry* source) {
    entryAt(position) = *static_cast<const EKivEntryIndirect*>(source);
}

void SubclassFileStaticInit(int startUp, int priority) {
    CKivSubclass::StaticInit(startUp, priority, "CKivSubclass", kKivPersistID,
                             CKivCollection::KeyManager);
}
