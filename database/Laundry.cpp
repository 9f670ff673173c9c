/*
 * Keeps lists of the persistent objects whose changes are still to be written. AddObject looks
 * each request up in a transition table, which gives the object's new dirty kind and says whether
 * it joins or leaves the list; Append and Remove carry that out. An entry holds the object, and
 * the object points back to its leaf, which is how the leaf is found again. The database's commit
 * count rises with an append and falls when an entry is emptied.
 */
#include "kiv/database/Laundry.h"

#include <cassert>
#include <memory>
#include <utility>

#include "database/DatabaseParts.h"
#include "kiv/database/Database.h"
#include "kiv/metadata/SwizzlerMember.h"
#include "kiv/objectmodel/PersistGate.h"
#include "module/StaticInit.h"

// One row of eight requests for each pair of dirty kind and transaction state, four states to a
// kind. The top two bits of a cell choose the list action, the next two the new kind. A clean
// object in state 0 with request 2 reads cell 2, 0x64: append, and the kind becomes changed. An
// added one with request 3 reads cell 35, 0x84: remove, and clean again.
const uint8_t kKivLaundryTransition[128] = {
    0x04, 0x50, 0x64, 0x74, 0x04, 0x50, 0x64, 0x74,  // clean
    0x04, 0x10, 0x24, 0x34, 0x84, 0xD4, 0x14, 0x84,  //
    0x04, 0xC4, 0x24, 0x34, 0x84, 0xE4, 0x24, 0x34,  //
    0x04, 0xC4, 0x24, 0x34, 0x84, 0x24, 0x34, 0xF4,  //
    0x84, 0xD4, 0x14, 0x84, 0x04, 0x10, 0x24, 0x34,  // added
    0x04, 0xD4, 0x14, 0x04, 0x04, 0xD4, 0x14, 0x04,  //
    0x04, 0xD4, 0x14, 0x04, 0x04, 0xE4, 0x24, 0x34,  //
    0x04, 0xD4, 0x14, 0x04, 0x04, 0x24, 0x34, 0xF4,  //
    0x84, 0xE4, 0x24, 0x34, 0x04, 0x14, 0x24, 0x34,  // changed
    0x04, 0xE4, 0x24, 0x34, 0x04, 0xE4, 0x14, 0x04,  //
    0x04, 0xE4, 0x24, 0x34, 0x04, 0xE4, 0x24, 0x34,  //
    0x04, 0xE4, 0x24, 0x34, 0x04, 0x20, 0x34, 0xF4,  //
    0x80, 0x20, 0x30, 0xF0, 0x00, 0x10, 0x20, 0x34,  // removed
    0x00, 0x20, 0x30, 0xF0, 0x00, 0xD0, 0x10, 0x00,  //
    0x00, 0x20, 0x30, 0x34, 0x00, 0xE0, 0x20, 0x34,  //
    0x00, 0x20, 0x30, 0xF0, 0x00, 0x20, 0x30, 0xF0,  //
};

namespace {

constexpr int kRequestCount = 8;
constexpr int kStateCount = 4;

enum class ListAction { kNone, kAppend, kRemove };

struct Transition {
    ListAction action;
    KivDirtyKind kind;
};

Transition TransitionOf(const CKivPersist& object, KivDirtyKind request) {
    const int state = (object.getFlags() & kKivTransactionStateMask) >> 2;
    const uint8_t cell =
        kKivLaundryTransition[(object.getDirtyKind() * kStateCount + state) * kRequestCount +
                              request];
    constexpr ListAction kActions[] = {ListAction::kNone, ListAction::kAppend, ListAction::kRemove,
                                       ListAction::kNone};
    return {kActions[cell >> 6], static_cast<KivDirtyKind>((cell >> 4) & kKivDirtyKindMask)};
}

CKivDoDBVerb VerbFor(CKivDatabase* database, EKivHead* head, CKivParent* owner) {
    return {database, head, owner, 0, CKivOrder{kKivNullTag}, kKivLaundryID};
}

}  // namespace

void LaundryFileStaticInit(int startUp, int priority) {
    CKivLaundry::StaticInit(startUp, priority, "CKivLaundry", kKivPersistID,
                            CKivCollection::KeyManager);
}

CKivRecordMember* EKivLaundryEntry::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                                   CKivRecordMember* record) {
    return CKivRecordMember::Join(
               record, std::make_unique<CKivSwizzlerMember>(KivOffsetOf(&EKivLaundryEntry::fObject),
                                                            kKivDirtyObjectTag, "Dirty Object"))
        ->embedAs(offset, tag, name);
}

CKivLaundry::CKivLaundry() {
    setPosition(kKivLaundryID);
}

// Objects can outlive the list, so those left lose their dirty state and their pointer to this
// leaf, which would otherwise dangle.
CKivLaundry::~CKivLaundry() noexcept(false) {
    for (int32_t index = 0; index < getCount(); ++index) {
        if (CKivPersist* object = entryAt(index).fObject) {
            object->clearDirtyState();
            object->setLaundry(nullptr);
        }
    }
}

void CKivLaundry::AddObject(CKivDatabase* database, EKivHead* head, CKivParent* owner,
                            CKivPersist* object, KivDirtyKind request) {
    assert(request < kRequestCount);
    const bool isAdding = (request & kKivDirtyKindMask) == kKivAdded;
    if (!object->isPermanent() && !isAdding) return;
    // Striking the object off resets a list's reference to it, which may be the last one.
    const CKivHold hold(object);

    // An object that moves here from another database must not be written to that one's file.
    CKivLaundry* former = object->getLaundry();
    if (isAdding && former != nullptr && former->getDatabase() != database) {
        former->strikeOff(object);
        // The lookup below must start from clean. With the kind still added, an addition in state
        // 0 would read cell 33, 0xD4, which appends nothing, and the object would stand on no
        // list.
        object->clearDirtyState();
    }

    const Transition transition = TransitionOf(*object, request);
    object->setDirtyKind(transition.kind);
    if (transition.action == ListAction::kAppend) Append(database, head, owner, object);
    if (transition.action == ListAction::kRemove) Remove(database, head, owner, object);
}

void CKivLaundry::Append(CKivDatabase* database, EKivHead* head, CKivParent* owner,
                         CKivPersist* object) {
    // Changes are reported from anywhere, and one that failed to be listed would be lost. So the
    // list's nodes are charged to the budget, but leave recycling to the next allocation.
    const TKivFocus<bool> noRecycling(CKivRecyclable::FRecycling, true);
    EKivLaundryEntry entry;
    entry.fObject = object;
    // An object has one laundry pointer and so one place in a list. The old place is given up
    // first, because after the insertion the pointer names the new leaf.
    if (CKivLaundry* former = object->getLaundry()) former->strikeOff(object);

    TKivSwizzler<CKivCollection> root;
    head->getRoot(root, kKivLaundryID, owner, true, kKivNoChildOffset);
    TKivSwizzler<CKivCollection> leaf;
    root->getLastLeaf(leaf);
    CKivDoDBVerb verb = VerbFor(database, head, owner);
    // New entries go to the end, so a walk already under way in the transaction still reaches
    // them.
    leaf->insertEntry(verb, leaf->getCount(), &entry, nullptr);
    CKivDatabaseParts::CommitOf(*database).countChanged(1);
}

void CKivLaundry::Remove(CKivDatabase* database, EKivHead* head, CKivParent* owner,
                         CKivPersist* object) {
    const TKivSwizzler<CKivLaundry> leaf = object->getLaundry();
    if (leaf == nullptr) return;
    // The index is taken first, since strikeOff empties the entry that the search looks for.
    const int32_t index = leaf->indexOf(object);
    leaf->strikeOff(object);

    // The empty entry stays in another list, and in a leaf that is being walked.
    TKivSwizzler<CKivCollection> root;
    leaf->getRoot(root);
    if (root != head->getLoadedRoot() || leaf->isBusy()) return;
    CKivDoDBVerb verb = VerbFor(database, head, owner);
    leaf->deleteEntry(verb, index);
}

// The object must stand in this leaf, or indexOf fails. Its entry stays behind empty, so the
// positions of the others hold.
void CKivLaundry::strikeOff(CKivPersist* object) {
    forgetChildren(indexOf(object));
}

int32_t CKivLaundry::indexOf(const CKivPersist* object) const {
    // The object's own pointer to its leaf is what sent us here, and it may be wrong.
    int32_t index = 0;
    while (index < getCount() && entryAt(index).fObject != object) ++index;
    KivRequire(index < getCount());
    return index;
}

bool CKivLaundry::forgetChildren(int32_t index) const {
    TKivSwizzler<CKivPersist>& object = entryAt(index).fObject;
    // An entry already emptied is passed over, so that the commit count drops once for an object.
    if (object != nullptr) {
        if (CKivDatabase* database = getDatabase()) {
            CKivDatabaseParts::CommitOf(*database).countChanged(-1);
        }
        // The back pointer goes first, as the reset may release the object.
        object->setLaundry(nullptr);
        object.reset();
    }
    return false;
}

void CKivLaundry::getObject(TKivSwizzler<CKivPersistBase>& out, int32_t index) const {
    out.assign(entryAt(index).fObject);
}

void CKivLaundry::updateEntry(int32_t index, const EKivEntry* entry) {
    TKivSwizzler<CKivPersist>& object = entryAt(index).fObject;
    object = std::move(static_cast<const EKivLaundryEntry*>(entry)->fObject);
    if (object != nullptr) object->setLaundry(this);
}
