/*
 * Keeps the catalogue of a database: a tree of nodes, sorted by class ID, whose records anchor
 * each class's index trees and its list of subclasses. Lookups go from the root through Locate to
 * a node and a position, and that pair is what the other methods work on. AddClass enters a class
 * after its superclass and then links the two. The node protocol below (purge, commit, convert,
 * revert, doUntil) passes each call on to the records in use as well as to the base node, in an
 * order that matters. The start-up function at the end fills the function pointers through which
 * walks reach their callbacks.
 */
#include "kiv/database/Class.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "database/Catalogue.h"
#include "database/ClassListMember.h"
#include "database/DatabaseParts.h"
#include "database/IndexUpkeep.h"
#include "kiv/database/InvertVerb.h"
#include "kiv/database/Subclass.h"
#include "kiv/indextrees/IDKey.h"
#include "kiv/metadata/Convert.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/objectmodel/PersistGate.h"
#include "module/StaticInit.h"

namespace {

/// Finds the leaf and the position at which the record of a class is or belongs, and answers
/// whether it is there.
bool Locate(CKivCollection* root, KivClassID classID, TKivSwizzler<CKivClass>& node,
            int32_t& position) {
    if (root->isLeaf()) {
        // Every add and find comes here, and most catalogues are one node: spare them the key.
        node = static_cast<CKivClass*>(root);
        // A binary search for the first ID that is not smaller. With IDs 3, 7 and 9, looking for 7
        // gives position 1 and true; looking for 8 gives position 2 and false, which is where 8
        // has to be inserted.
        const EKivClassEntry* first = &node->getRecord(0);
        const EKivClassEntry* last = first + node->getCount();
        const EKivClassEntry* found = std::partition_point(
            first, last,
            [classID](const EKivClassEntry& entry) { return entry.getID() < classID; });
        position = static_cast<int32_t>(found - first);
        return found != last && found->getID() == classID;
    }
    // A root that is not a leaf is searched by key. Only kKivEqual counts as found; otherwise the
    // leaf and position tell where the record belongs.
    TKivLocalKey<CKivIDKey> key(classID);
    key.setMatchAll(false);
    TKivSwizzler<CKivCollection> leaf;
    int32_t code = kKivBetween;
    int32_t answer = kKivBetween;
    root->findEntry(leaf, &key, position, &code, &answer);
    node = leaf;
    return code == kKivEqual;
}

/// The largest object ID among the entries of a tree that holds a class's objects.
KivObjectID LargestIDIn(const CKivCollection* tree, KivClassID indexClassID) {
    // Stays 0 for a tree without entries, and an entry that cannot give its ID is passed over.
    KivObjectID largest = 0;
    const auto read = [&largest](const CKivCollection* leaf, int32_t index) {
        KivObjectID id = 0;
        if (leaf->getEntryValue(index, kKivIdentityTag, kKivLongType, &id)) {
            largest = std::max(largest, id);
        }
    };
    TKivSwizzler<CKivCollection> leaf;
    if (indexClassID == kKivIDIndexClassID) {
        // In ascending order of ID: the last entry holds the largest.
        for (tree->getLastLeaf(leaf); leaf && leaf->getCount() == 0; leaf->getPrevious(leaf)) {
        }
        // The loop steps back over empty leaves at the end, so `leaf` is null here only when no
        // leaf has an entry.
        if (leaf) read(leaf, leaf->getCount() - 1);
        return largest;
    }
    // Hashed, or ordered by something else: every entry may hold it.
    for (tree->getFirstLeaf(leaf); leaf; leaf->getNext(leaf)) {
        for (int32_t index = 0; index < leaf->getCount(); ++index) read(leaf, index);
    }
    return largest;
}

// Without `create` the result is null as long as the database has no catalogue, so such callers
// have to test it.
TKivSwizzler<CKivCollection> GetCatalogueRoot(CKivDatabase* database, bool create) {
    TKivSwizzler<CKivCollection> root;
    CKivDatabaseParts::FileOf(*database).getClassRoot().getRoot(root, kKivClassNodeID, database,
                                                                create, kKivClassRootOffset);
    return root;
}

// The class must not be in the catalogue yet: the answer of Locate is dropped, and just the
// position is used. AddClass checks this beforehand.
void InsertRecord(CKivDatabase* database, CKivMetaClass* meta) {
    TKivSwizzler<CKivClass> node;
    int32_t position = 0;
    Locate(GetCatalogueRoot(database, true), meta->getID(), node, position);

    // Filling the record looks up the owners of inherited indices, which can load other nodes. The
    // pin keeps this node in memory until the entry is in.
    const CKivPersistGate pin(node, kKivPinning);
    EKivClassEntry record;
    record.addClass(node, meta);
    CKivDoDBVerb verb(database, &CKivDatabaseParts::FileOf(*database).getClassRoot(), database, 0,
                      {kKivNullTag}, kKivClassNodeID);
    // The record is built outside the node and moved into its slot by updateEntry, which leaves
    // the local one empty.
    node->insertEntry(verb, position, &record, nullptr);
}

/// Runs `edit(verb, root)` on the subclass list of a record, which is made if need be.
template <class Edit>
void EditSubclassList(CKivClass* node, int32_t position, Edit edit) {
    // The list's head lies inside the record, so a change to its root or count is a change of the
    // node, which is marked dirty at the end.
    EKivClassSubclass& head = node->getRecord(position).getSubclasses();
    CKivDoDBVerb verb(node->getDatabase(), &head, node, kKivPersistID, {}, kKivSubclassNodeID);
    TKivSwizzler<CKivCollection> root;
    head.getRoot(root, kKivSubclassNodeID, node, true, position);
    // `edit` answers by how much the number of subclasses changed: 1, 0 or -1.
    const int32_t difference = edit(verb, root);
    head.setCount(head.getCount() + difference);
    node->setDirty();
}

}  // namespace

CKivClass::CKivClass() {
    setPosition(kKivClassNodeID);
    // Unused slots get their container too, since a record may be moved into any of them later.
    for (EKivClassEntry& record : fEntries) record.setContainer(this);
}

CKivRecordMember* CKivClass::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    auto list = std::make_unique<CKivClassEntryMember>(
        KivOffsetOf(&CKivClass::fEntries), kKivMaxClassesPerNode, kKivEntryListTag, "Entry",
        EKivClassEntry::CreateMetadata(0, 0, "", nullptr));
    // This reference outlasts the move of `list` below, because only the pointer moves and not the
    // member. It is needed afterwards: the count member can be looked up only once the node's
    // metadata has been made.
    CKivListMember& entries = *list;
    record = CKivNode::CreateMetadata(CKivRecordMember::Join(record, std::move(list)), classID);
    entries.setCountMember(record->getEmbeddedMemberByTag(kKivEntryCountTag));
    return record;
}

void CKivClass::GetOne(TKivSwizzler<CKivClass>& node, CKivDatabase* database) {
    New(node);
    node->add(database);
}

// Whether the class was found shows in `node` alone. Position is also set when the class is
// missing from an existing catalogue, and is left as it was when there is no catalogue.
void CKivClass::GetEntry(TKivSwizzler<CKivClass>& node, CKivDatabase* database, KivClassID classID,
                         int32_t& position, bool create, CKivPersistGate* /*rootGate*/,
                         CKivPersistGate* searchGate) {
    const TKivSwizzler<CKivCollection> root = GetCatalogueRoot(database, create);
    if (!root || !Locate(root, classID, node, position)) {
        node = nullptr;
    } else if (searchGate != nullptr) {
        searchGate->record(node);
    }
}

// Classes and their subclass lists

bool CKivClass::AddClass(CKivDatabase* database, CKivMetaClass* meta) {
    // False means that nothing was added, because the ID is 0 or the class already has a record.
    const KivClassID classID = meta->getID();
    if (classID == 0 || CKivClassRef(database, classID)) return false;
    // Before its superclass gets a record, so that a refusal adds none.
    KivRequire(meta->getIndexCount() <= database->getIndicesPerClass());

    // The superclass comes first, so that a failure leaves no class that walks cannot reach.
    const KivClassID superID = meta->getSuperID() != classID ? meta->getSuperID() : 0;
    // A class that names itself as its superclass counts as having none. If C derives from B and B
    // from A, adding C first asks the database to add B, which in turn needs A.
    if (superID != 0 && !CKivClassRef(database, superID)) {
        if (CKivMetaClass* superMeta = database->getMetaClass(superID)) {
            database->addClass(superMeta);
        }
    }
    InsertRecord(database, meta);
    // The superclass is looked up only after the insertion, which can move records to other
    // positions or nodes. The reference is empty if it has no record, and the class then stays
    // unlinked; this covers ID 0, which AddClass refuses.
    if (const CKivClassRef super{database, superID}) {
        super.getNode()->addSubclass(super.getPosition(), classID);
    }
    return true;
}

KivObjectID CKivClass::GetLargestID(CKivDatabase* database) {
    TKivSwizzler<CKivCollection> root;
    CKivDatabaseParts::FileOf(*database).getClassRoot().getRoot(root, kKivClassNodeID, database,
                                                                false, kKivClassRootOffset);
    // The answer for a database without a catalogue or without objects.
    KivObjectID largest = 0;
    // Subclasses may share their superclass's tree, which is read once.
    std::vector<const CKivCollection*> readTrees;
    TKivSwizzler<CKivCollection> leaf;
    if (root) root->getFirstLeaf(leaf);
    for (; leaf; leaf->getNext(leaf)) {
        auto* node = leaf.as<CKivClass>();
        for (int32_t position = 0; position < node->getCount(); ++position) {
            // Empty for a class without a usable object-ID index, which the test below skips.
            const CKivIndexTree tree = CKivIndexTree::FindUsable(CKivClassRef(node, position), 0);
            const TKivSwizzler<CKivCollection> objects = tree ? tree.getRoot() : nullptr;
            if (!objects || std::ranges::find(readTrees, objects.get()) != readTrees.end())
                continue;
            readTrees.push_back(objects);
            largest = std::max(largest, LargestIDIn(objects, tree.getIndex().getClassID()));
        }
    }
    return largest;
}

// Describes the class from its metaclass, without any tree yet. `node` has to belong to the
// database already, because the owners of inherited indices are looked up there.
void EKivClassEntry::addClass(CKivClass* node, CKivMetaClass* meta) {
    clear();
    setContainer(node);
    fID = meta->getID();
    fTemporary = meta->isTemporary();
    for (const CKivIndex* declared = meta->getIndexList(); declared != nullptr;
         declared = declared->fNext) {
        assert(fIndexCount < kKivMaxIndices);
        EKivClassIndex& index = fIndices[fIndexCount++];
        index.describe(*declared);
        if (const CKivIndexTree inherited = CKivIndexTree::Find(node->getDatabase(), index)) {
            // The new class is one more sharer of this tree, so the owner's count no longer holds
            // and has to be taken again.
            inherited.getIndex().setUseCount(kKivNotCounted);
        }
    }
}

void CKivClass::MarkClassTemporary(CKivDatabase* database, KivClassID classID, bool temporary) {
    const CKivClassRef record(database, classID);
    // The mark can be set here but not taken back: passing false changes nothing, and neither does
    // a class without a record.
    if (!record || record->isTemporary() || !temporary) return;
    record->setTemporary(true);
    record.setChanged();
}

void CKivClass::addSubclass(int32_t position, KivClassID subclassID) {
    EditSubclassList(this, position, [subclassID](CKivDoDBVerb& verb, CKivCollection* root) {
        // The count goes up without a check for duplicates, so the subclass must not be in the
        // list yet. AddClass ensures this by returning early for a class that has a record.
        CKivSubclass::AddSubclass(verb, root, subclassID);
        return 1;
    });
}

void CKivClass::removeSubclass(int32_t position, KivClassID subclassID) {
    EditSubclassList(this, position, [subclassID](CKivDoDBVerb& verb, CKivCollection* root) {
        // A subclass that was not in the list leaves the count as it was.
        return CKivSubclass::RemoveSubclass(verb, root, subclassID) ? -1 : 0;
    });
}

// Null for a class whose subclass list was never made, since looking does not create one.
TKivSwizzler<CKivCollection> CKivClass::getSubclassRoot(int32_t position) {
    TKivSwizzler<CKivCollection> root;
    fEntries[position].getSubclasses().getRoot(root, kKivSubclassNodeID, this, false, position);
    return root;
}

// Answers the class whose subclass list has `list` as its root. Only loaded roots are compared,
// and nothing is read from the file; 0 means that no record here holds it.
KivClassID CKivClass::getIDOfSubclass(const CKivCollection* list) {
    for (int32_t position = 0; list != nullptr && position < getCount(); ++position) {
        const EKivClassEntry& record = fEntries[position];
        if (record.getSubclasses().getLoadedRoot() == list) return record.getID();
    }
    return 0;
}

// The node protocol

bool CKivClass::purge(CKivSwizzler& holder, int32_t* budget) const {
    if (isBusy()) return false;
    bool allGone = true;
    for (int32_t position = 0; position < getCount(); ++position) {
        // `&=` has no short circuit, so the later records are asked too after one of them kept
        // something. The node itself may go only when none of its records holds anything back.
        allGone &= fEntries[position].purge(budget);
    }
    return allGone && CKivNode::purge(holder, budget);
}

int32_t CKivClass::getChildOffset(const CKivPersistBase* child) const {
    for (int32_t position = 0; position < getCount(); ++position) {
        // The offset of a child is the position of its record, whichever of the record's trees it
        // is the root of.
        if (fEntries[position].holdsRoot(child)) return position;
    }
    return -1;
}

// Answers whether anything moved. The hold keeps the node from being dropped while its trees are
// written.
bool CKivClass::commit(CKivContainerStream* stream, bool force, bool compact, bool deep) {
    if (isBusy()) return false;
    const CKivHold hold(this);
    bool moved = false;
    for (int32_t position = 0; deep && position < getCount(); ++position) {
        // The trees go before the node, whose records store where their roots lie.
        moved |= fEntries[position].commit(stream, position, force, compact, deep);
    }
    // The base call has to stand first: with `moved` in front, a moved tree would keep the node
    // from being written.
    return CKivNode::commit(stream, force, compact, deep) || moved;
}

void CKivClass::readObject(CKivStream* stream, KivTag tag) {
    // Reading fills only the slots in use, and only the fields that the format has.
    for (EKivClassEntry& record : fEntries) record.clear();
    CKivNode::readObject(stream, tag);
    for (int32_t position = 0; position < getCount(); ++position) {
        fEntries[position].finishReading(stream->getInputFormat()->fKivFormat);
    }
}

void CKivClass::writeObject(CKivStream* stream, KivTag tag) {
    // A format may reserve room for fewer classes or indices than a node can hold.
    const CKivMember* list = getMemberByTag(kKivEntryListTag);
    const CKivFormat* format = stream->getOutputFormat();
    CKivFormat oneRecord = *format;
    // Each record is measured as a list of one class with just the indices it uses. The sum may
    // thus fit although one class has more indices than the format plans for, if others have
    // fewer.
    oneRecord.fClassesPerNode = 1;
    int32_t needed = 0;
    for (int32_t position = 0; position < getCount(); ++position) {
        oneRecord.fIndicesPerClass = static_cast<uint16_t>(fEntries[position].getIndexCount());
        needed += list->getFileLength(this, &oneRecord);
    }
    // Fails before the first byte of the node is written.
    KivRequire(needed <= list->getFileLength(this, format));
    CKivNode::writeObject(stream, tag);
}

int32_t CKivClass::getMaxCount() const {
    const CKivDatabase* database = getDatabase();
    const CKivFormat* format =
        database != nullptr ? CKivDatabaseParts::FileOf(*database).findOutputFormat() : nullptr;
    // A node without a database or an output format takes as many records as it has slots.
    if (format == nullptr) return kKivMaxClassesPerNode;
    // A format that names 0 classes still gets 1, and one that names more than the slots in memory
    // gets kKivMaxClassesPerNode.
    return static_cast<int32_t>(
        std::clamp<uint32_t>(format->fClassesPerNode, 1, kKivMaxClassesPerNode));
}

// Makes the existing nodes respect what getMaxCount answers for the present output format. A
// database without a catalogue has nothing to fit, and none is made.
void CKivClass::FitToCapacity(CKivDatabase* database) {
    const TKivSwizzler<CKivCollection> root = GetCatalogueRoot(database, false);
    if (!root) return;
    CKivDoDBVerb verb(database, &CKivDatabaseParts::FileOf(*database).getClassRoot(), database, 0,
                      {kKivNullTag}, kKivClassNodeID);
    TKivSwizzler<CKivCollection> leaf;
    for (root->getFirstLeaf(leaf); leaf; leaf->getNext(leaf)) {
        leaf.as<CKivClass>()->fitCapacity(verb);
    }
}

bool CKivClass::forgetChildren(int32_t position) const {
    fEntries[position].forgetChildren();
    return true;
}

// The records let go of their loaded trees and locations before the node itself is reverted.
bool CKivClass::revert(CKivDatabase* database) {
    for (int32_t position = 0; position < getCount(); ++position) {
        fEntries[position].revert(this, position);
    }
    return CKivNode::revert(database);
}

uint32_t CKivClass::doUntil(CKivSwizzler& result, KivObjectVisitor visitor, void* data, bool load,
                            int32_t callerValue) {
    const CKivHold hold(this);
    for (int32_t position = 0; position < getCount(); ++position) {
        const uint32_t answer =
            fEntries[position].doUntil(result, position, visitor, data, load, callerValue);
        // Any answer but 0 ends the walk at once and is passed up, so the remaining records and
        // the base node are not visited.
        if (answer != 0) return answer;
    }
    return CKivNode::doUntil(result, visitor, data, load, callerValue);
}

KivMark CKivClass::convert(CKivFormat* from, CKivFormat* to) {
    const CKivHold hold(this);
    // Converting a record sets FSysOrder anew for each index; this focus gives the caller its
    // value back at the end.
    const TKivFocus systemOrder(CKivMetaClassBase::FSysOrder);
    // The node goes first. A tree whose root moves reports it changed, and a commit made for want
    // of memory would then write the new layout before the node had a place for it.
    const KivMark newMark = CKivNode::convert(from, to);
    for (int32_t position = 0; position < getCount(); ++position) {
        fEntries[position].convert(from, to, position);
    }
    return newMark;
}

bool CKivClass::getEntryValue(int32_t position, KivTag tag, KivBaseType type, void* out) const {
    if (tag != kKivIdentityTag) return CKivNode::getEntryValue(position, tag, type, out);
    const KivClassID classID = fEntries[position].getID();
    // Both 32-bit integer types take the ID's bytes as they are, and other types go through the
    // conversion, which may fail.
    if (type != kKivLongType && type != kKivULongType) {
        return CKivType::Convert(kKivLongType, &classID, type, out);
    }
    std::memcpy(out, &classID, sizeof classID);
    return true;
}

void CKivClass::removeTemps(bool all) {
    const CKivHold hold(this);
    for (int32_t position = 0; position < getCount(); ++position) {
        fEntries[position].removeTemps(this, position, all);
    }
}

void CKivClass::updateEntry(int32_t position, const EKivEntry* source) {
    // The protocol hands entries over as constants, but what they hold moves with them.
    auto* record = static_cast<EKivClassEntry*>(const_cast<EKivEntry*>(source));
    // Empties the source as well, so that no two records anchor the same tree.
    fEntries[position].update(this, record);
}

void ClassFileStaticInit(int startUp, int priority) {
    // The holders declared in the catalogue's header are null until this has run, so no walk that
    // uses them may start earlier.
    if (KivIsStartUp(startUp, priority)) {
        AddInvertedObjectPtr = AddInvertedObject;
        RemoveInvertedObjectPtr = RemoveInvertedObject;
        LinearSearchPtr = LinearSearch;
        ClassUpdateIndicesPtr = ClassUpdateIndices;
        SubclassUpdateIndicesPtr = SubclassUpdateIndices;
        SubclassSetAddDestinationPtr = CKivClass::SetAddDestinationFunc;
        SubclassCountObjectsPtr = SubclassCountObjects;
        ClassFindObjectPtr = CKivClass::FindObjectFunc;
        ClassGetDenominatorPtr = ClassGetDenominator;
        SubclassRecalcIndexUseCountsPtr = SubclassRecalcIndexUseCounts;
        CKivClass::FindIndexFuncPtr = CKivClass::FindIndexFunc;
    }
    CKivClass::StaticInit(startUp, priority, "CKivClass", kKivPersistID,
                          CKivCollection::KeyManager);
}
