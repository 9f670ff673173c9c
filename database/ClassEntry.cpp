/*
 * Implements the record of one class and the index slots inside it. A record owns no memory for
 * its trees but anchors their roots, so it is moved rather than copied: update sets the new
 * container, fill takes over trees and fields, and clear empties the source. Commit, convert and
 * purge pass the node's calls on to the trees, with the class ID or index order that those rely on
 * set beforehand. Slots beyond the index count are kept empty.
 */
#include "kiv/database/ClassEntry.h"

#include <algorithm>

#include "kiv/database/Class.h"
#include "kiv/database/Subclass.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/objectmodel/Recyclable.h"

namespace {

/// Above this level a record gives up its locations even while its objects may still need them.
constexpr KivDesperation kKeepsLocationsUpTo = 3;

/// Assigning a reference would count uses and look objects up, in a catalogue that is in flux.
void CopyLocation(CKivIDSwizzler& to, const CKivIDSwizzler& from) {
    to.store(from.getID(), from.getLoaded());
}

// Lets go of the tree without setting a new root, unlike dropTree. Clearing the source of a move
// must leave the tree to the record that has taken it over.
void ForgetTree(EKivHead& head) {
    head.forgetRoot();
    head.setMark(0);
}

}  // namespace

// Only for a slot without a tree; an old root would otherwise be read under the new class and
// order. The use count starts as not counted.
void EKivClassIndex::describe(const CKivIndex& descriptor) {
    assert(getMark() == 0 && getLoadedRoot() == nullptr);
    setClassID(descriptor.fIndexClassID);
    fOwnerID = descriptor.fClassID;
    fOrder = descriptor.fOrder;
    fUseCount = kKivNotCounted;
    fRebuild = 0;
}

bool EKivClassIndex::matches(const CKivIndex& descriptor) const {
    return getClassID() == descriptor.fIndexClassID && fOwnerID == descriptor.fClassID &&
           fOrder == descriptor.fOrder;
}

// Owner, kind and order must all agree. Two subclasses that inherit an index from the same owner
// match here, although each has its own slot for it.
bool EKivClassIndex::sharesTreeWith(const EKivClassIndex& other) const {
    return fOwnerID == other.fOwnerID && getClassID() == other.getClassID() &&
           fOrder == other.fOrder;
}

bool EKivClassIndex::dependsOn(KivTag tag) const {
    // Every entry holds the ID, also when the order had no room left to name it.
    return tag == kKivIdentityTag || fOrder.getTagOffset(tag) >= 0;
}

void EKivClassIndex::fill(EKivClassIndex& source) {
    // Whatever this slot had loaded is let go before the source's tree takes its place.
    forgetRoot();
    update(fContainer, &source);
    fOwnerID = source.fOwnerID;
    fOrder = source.fOrder;
    fUseCount = source.fUseCount;
    fRebuild = source.fRebuild;
}

void EKivClassIndex::clear() {
    // Has to come before describe, which asserts that neither a mark nor a root is left.
    ForgetTree(*this);
    describe(CKivIndex());
}

void EKivClassIndex::dropTree(int32_t position) {
    setRoot(nullptr, getClassID(), fContainer, position);
}

// The slot itself stays and the count does not change, so the numbers of the indices after it
// remain valid.
void EKivClassIndex::retire(int32_t position) {
    // First the owner, so that a tree that is only half freed is never used again.
    fOwnerID = 0;
    fRebuild = 0;
    fContainer->setDirty();
    dropTree(position);
}

CKivDatabase* EKivClassEntry::openTargetDatabase() const {
    // Null means that no other database is named. One that is named but cannot be opened fails
    // instead, so the two cases cannot be confused.
    if (!fTargetLocation) return nullptr;
    const TKivSwizzler<CKivContainerLocation> location = fTargetLocation.get();
    CKivDatabase* database = location ? location->openTargetDatabase() : nullptr;
    KivRequire(database != nullptr);
    return database;
}

bool EKivClassEntry::holdsRoot(const CKivPersistBase* node) const {
    const auto holds = [node](const EKivHead& head) { return head.getLoadedRoot() == node; };
    const auto indices = getIndices();
    return node != nullptr && (std::any_of(indices.begin(), indices.end(), holds) ||
                               holds(fSubclasses) || holds(fLocks));
}

int16_t EKivClassEntry::findSharedIndex(const EKivClassIndex& index) const {
    // The search starts at 1, so index 0 is never the answer, and -1 means none.
    for (int16_t number = 1; number < fIndexCount; ++number) {
        if (fIndices[number].sharesTreeWith(index)) return number;
    }
    return -1;
}

void EKivClassEntry::setContainer(CKivClass* node) {
    fTargetLocation.setOwner(node);
    fAddLocation.setOwner(node);
    for (EKivClassIndex& index : fIndices) index.setContainer(node);
}

bool EKivClassEntry::commit(CKivContainerStream* stream, int32_t position, bool force, bool compact,
                            bool deep) {
    // The trees' entries depend on the current class, so its ID is set while they are written.
    const TKivFocus objectClass(CKivMetaClassBase::FObjClassID, fID);
    CKivClass* node = getContainer();
    bool moved =
        fSubclasses.commit(stream, kKivSubclassNodeID, node, position, force, compact, deep);
    for (EKivClassIndex& index : getIndices()) {
        moved |= index.commit(stream, node, position, force, compact, deep);
    }
    return moved;
}

void EKivClassEntry::convert(CKivFormat* from, CKivFormat* to, int32_t position) {
    const TKivFocus objectClass(CKivMetaClassBase::FObjClassID, fID);
    CKivClass* node = getContainer();
    fSubclasses.convert(from, to, kKivSubclassNodeID, node, position);
    for (EKivClassIndex& index : getIndices()) {
        // Formats up to kKivFormat300 take only indices that the class itself owns. Class 20 with
        // an index owned by class 10 fails here.
        KivRequire(to->fKivFormat > kKivFormat300 || index.getOwnerID() == fID);
        // Not restored here; the node's convert does that after its last record.
        CKivMetaClassBase::FSysOrder = index.getOrder();
        index.convert(from, to, node, position);
    }
}

bool EKivClassEntry::purge(int32_t* budget) const {
    // The object-ID index goes last, since every lookup through another index needs it.
    bool allGone = true;
    for (int32_t number = fIndexCount - 1; number >= 0; --number) {
        const EKivClassIndex& index = fIndices[number];
        // A polite walk of such a tree would look at every loaded node of it and drop none.
        if (CKivRecyclable::GetDesperation() == kKivPolite &&
            KivHasTypedLeaves(index.getClassID())) {
            // A typed tree that is loaded is left alone at this level, but still keeps the node in
            // memory.
            allGone &= index.getLoadedRoot() == nullptr;
            continue;
        }
        allGone &= index.purge(budget);
        // The budget is used up: stop, and answer that something remains.
        if (*budget == 0) return false;
    }
    allGone &= fSubclasses.purge(budget);
    if (*budget == 0) return false;

    // Loaded objects may still need the locations while the object-ID index is in memory. At level
    // 3 the record keeps them and answers false; at level 4 it gives them up, even if `allGone` is
    // false.
    if (fIndices[0].getLoadedRoot() != nullptr &&
        CKivRecyclable::GetDesperation() <= kKeepsLocationsUpTo) {
        return false;
    }
    fTargetLocation.purge();
    fAddLocation.purge();
    return allGone;
}

void EKivClassEntry::revert(CKivClass* /*node*/, int32_t /*position*/) {
    forgetChildren();
    // Storing the ID alone keeps the reference but drops the loaded object, which is then found
    // again by ID.
    fTargetLocation.store(fTargetLocation.getID());
    fAddLocation.store(fAddLocation.getID());
}

void EKivClassEntry::forgetChildren() {
    fSubclasses.forgetRoot();
    for (EKivClassIndex& index : getIndices()) {
        index.forgetRoot();
        // A count taken before may no longer be true for what is read next.
        index.setUseCount(kKivNotCounted);
    }
}

void EKivClassEntry::clear() {
    fID = 0;
    fTemporary = false;
    fObjectCount = 0;
    fTargetLocation.store(0);
    fAddLocation.store(0);
    ForgetTree(fSubclasses);
    fSubclasses.setCount(0);
    fIndexCount = 0;
    // Goes through all slots, not just those that were in use, so that none keeps an old tree.
    for (EKivClassIndex& index : fIndices) index.clear();
    ForgetTree(fLocks);
}

void EKivClassEntry::fill(EKivClassEntry* source) {
    // Clearing would otherwise wipe the source before it is read.
    if (source == this) return;
    clear();
    fID = source->fID;
    fTemporary = source->fTemporary;
    fObjectCount = source->fObjectCount;
    CopyLocation(fTargetLocation, source->fTargetLocation);
    CopyLocation(fAddLocation, source->fAddLocation);
    // Takes the tree over from the source, which must not go on using it; update therefore clears
    // the source afterwards.
    fSubclasses.update(getContainer(), &source->fSubclasses);
    fSubclasses.setCount(source->fSubclasses.getCount());
    fIndexCount = source->fIndexCount;
    for (int32_t number = 0; number < fIndexCount; ++number) {
        fIndices[number].fill(source->fIndices[number]);
    }
    fLocks.update(getContainer(), &source->fLocks);
}

void EKivClassEntry::update(CKivClass* node, EKivClassEntry* source) {
    if (source == this) return;
    // Comes before fill, which hands the container to the trees that it moves.
    setContainer(node);
    fill(source);
    source->clear();
}
