// How a set is made, described, walked and copied.

#include "kiv/navigation/SetValue.h"

#include <algorithm>
#include <utility>

#include "database/DatabaseParts.h"
#include "kiv/indextrees/IndexID.h"
#include "kiv/navigation/SetIterator.h"
#include "kiv/objectmodel/PersistGate.h"
#include "navigation/SetLeaves.h"
#include "navigation/SetMemberList.h"
#include "navigation/TargetLocation.h"
#include "navigation/TreeContext.h"

// A null order means sorting by identity. The owner also goes to fTarget, which attach() later
// keeps in step with fOwner.
EKivSet::EKivSet(CKivPersist* owner, KivClassID objClassID, KivClassID leafClassID,
                 const CKivOrder* order, bool duplicates, bool random, bool useCounts)
    : fOwner(owner),
      fObjClassID(objClassID),
      fOrder(order != nullptr ? *order : CKivOrder{kKivIdentityTag}),
      fTarget(owner) {
    IKivSet(leafClassID, duplicates, random, useCounts);
}

EKivSet::EKivSet(CKivPersist* owner, KivClassID objClassID, KivClassID leafClassID, KivTag sortTag,
                 bool duplicates, bool random, bool useCounts)
    : fOwner(owner), fObjClassID(objClassID), fOrder{sortTag}, fTarget(owner) {
    IKivSet(leafClassID, duplicates, random, useCounts);
}

// Settles the leaf class and the options. A leaf class of 0 asks for one derived from the first
// sort tag, and an empty order then becomes an order by identity.
void EKivSet::IKivSet(KivClassID leafClassID, bool duplicates, bool random, bool useCounts) {
    // The ID list class is set before anything is derived, because leafClassFor() falls back on
    // the present leaf class when the tag leads to none.
    setClassID(leafClassID != 0 ? leafClassID : kKivIDListClassID);
    if (leafClassID == 0) {
        if (fOrder.getFirstTag() == kKivNullTag) {
            fOrder.addTag(kKivIdentityTag);
        } else {
            setClassID(leafClassFor(fOrder.getFirstTag()));
        }
    }
    setOption(kKivSetDuplicates, duplicates);
    setOption(kKivSetRandom, random);
    setOption(kKivSetUseCounts, useCounts);
}

// The second loop ends only because followSet() takes each cursor off this set's list; cutLoose()
// leaves it there.
EKivSet::~EKivSet() noexcept(false) {
    // A cursor keeps the owner alive, so only a set without one can have any left.
    cutCursorsLoose();
    while (fCursors != nullptr) fCursors->followSet(nullptr);
}

// The owner is recorded in three places: here, in the target reference and as parent of the root.
// A root that is not loaded is left alone.
void EKivSet::attach(CKivPersist* owner, KivTag memberTag) {
    fOwner = owner;
    fMemberTag = memberTag;
    fTarget.setOwner(owner);
    if (CKivCollection* root = getLoadedRoot()) root->setParent(owner);
    refreshCursors();
}

CKivDatabase* EKivSet::getOwnerDatabase() const {
    return fOwner != nullptr ? fOwner->getDatabase() : nullptr;
}

CKivDoDBVerb EKivSet::makeVerb() const {
    return {getOwnerDatabase(), const_cast<EKivSet*>(this), fOwner, fObjClassID, fOrder,
            getLeafClassID()};
}

// Finds the root of the tree, or creates it on request. A set with a mark but no database yields
// an empty root, and asking to create one in that state is a failure.
void EKivSet::getSetRoot(TKivSwizzler<CKivCollection>& root, bool create,
                         CKivPersistGate* gate) const {
    // The stored tree of an owner that a revert or a close has detached is out of reach.
    if (getMark() != 0 && getOwnerDatabase() == nullptr) {
        KivRequire(!create);
        root.reset();
        return;
    }
    getRoot(root, getLeafClassID(), fOwner, create, static_cast<int32_t>(fMemberTag), gate);
}

bool EKivSet::isInverted() const {
    return CKivIndexID(getLeafClassID()).isInverted();
}

bool EKivSet::ownsMembers() const {
    return KivIsPrimaryIndex(getLeafClassID());
}

/// Whether each member holds a use for being in the set.
bool EKivSet::keepsUses() const {
    return hasUseCounts() && getMark() != 0 && fObjClassID != 0 && !ownsMembers();
}

// A leaf class that sorts by ID ignores fOrder, so the order the entries really have can differ
// from the one the set was given.
CKivOrder EKivSet::getTreeOrder() const {
    return KivSortsByID(getLeafClassID()) ? CKivOrder{kKivIdentityTag} : fOrder;
}

// An empty order asks for nothing, so even a random set serves it. Any other order needs a sorted
// tree whose own order covers it.
bool EKivSet::servesOrder(const CKivOrder& order) const {
    return order.isEmpty() || (!isRandom() && getTreeOrder().isSuperSet(&order));
}

/// The present leaf class stands in for one that cannot be told.
KivClassID EKivSet::leafClassFor(KivTag sortTag) const {
    const KivClassID derived = KivLeafClassForTag(getOwnerDatabase(), fObjClassID, sortTag);
    return derived != 0 ? derived : getLeafClassID();
}

// The three setters for leaf class, order and randomness all end in redescribe(), which decides
// whether the tree has to be rebuilt.
void EKivSet::setLeafClassID(KivClassID leafClassID) {
    redescribe(leafClassID, fOrder, isRandom());
}

void EKivSet::setOrder(const CKivOrder* order) {
    const CKivOrder wanted = order != nullptr ? *order : CKivOrder{kKivIdentityTag};
    redescribe(leafClassFor(wanted.getFirstTag()), wanted, isRandom());
}

void EKivSet::setSortTag(KivTag sortTag) {
    const CKivOrder order{sortTag != kKivNullTag ? sortTag : kKivIdentityTag};
    setOrder(&order);
}

void EKivSet::setRandom(bool random) {
    redescribe(getLeafClassID(), fOrder, random);
}

// Unlike redescribe(), this leaves tree and leaf class as they are and just passes the new class
// on to the cursors.
void EKivSet::setObjClassID(KivClassID objClassID) {
    const CKivPersistGate pin(fOwner, kKivPinning);
    fObjClassID = objClassID;
    refreshCursors();
}

// Returns the former state, so that a caller can put it back afterwards.
bool EKivSet::setLocked(bool locked) {
    const bool wasLocked = hasOption(kKivSetLocked);
    setOption(kKivSetLocked, locked);
    return wasLocked;
}

// Changes how the set is laid out. If the present entries would not fit the new layout, the
// members are listed, the tree is discarded and each member is added again.
void EKivSet::redescribe(KivClassID leafClassID, const CKivOrder& order, bool random) {
    const CKivPersistGate pin(fOwner, kKivPinning);
    const auto describe = [&] {
        setClassID(leafClassID);
        fOrder = order;
        setOption(kKivSetRandom, random);
        refreshCursors();
    };
    // Giving up sorting keeps the entries, while taking it up does not: from sorted to random the
    // last condition is true, from random to sorted it is false || !true, and the tree is rebuilt.
    const bool entriesStillFit = leafClassID == getLeafClassID() &&
                                 order.getFirstTag() == fOrder.getFirstTag() &&
                                 (random || !isRandom());
    // With no loaded root and a mark of 0 there is no tree, so changing the description is enough.
    if (entriesStillFit || (getLoadedRoot() == nullptr && getMark() == 0)) {
        describe();
        return;
    }
    // The list and the answer about uses must be taken now: both read the tree through the old
    // leaf class, which describe() replaces.
    const MemberList members(*this);
    const bool hadUses = keepsUses();
    discardTree(getOwnerDatabase());
    describe();
    members.forEach([&](CKivPersist* member) {
        // The new use comes first, so that the member never stands at none.
        addToSet(member);
        if (hadUses) member->removeUse();
    });
}

// An empty target stands for the owner's own database. Any other may have to be opened, so this
// call can be slow or fail.
CKivDatabase* EKivSet::getTargetDatabase() const {
    return KivOpenTarget(fTarget, getOwnerDatabase());
}

// A null location, or one that names the owner's database, empties the reference. The entries stay
// as they are, but their IDs are looked up in the new target from now on.
void EKivSet::setTargetLocation(CKivContainerLocation* location) {
    const CKivPersistGate pin(fOwner, kKivPinning);
    KivSetTargetLocation(fTarget, location, getOwnerDatabase());
    refreshCursors();
}

void EKivSet::setTargetDatabase(CKivDatabase* database) {
    const CKivPersistGate pin(fOwner, kKivPinning);
    KivSetTargetDatabase(fTarget, database, getOwnerDatabase());
    refreshCursors();
}

// The next cursor is read after cutLoose(), so that call must not take the cursor off the list.
void EKivSet::cutCursorsLoose() {
    for (CKivSetIterator* cursor = fCursors; cursor != nullptr; cursor = cursor->getNextOnSet()) {
        cursor->cutLoose();
    }
}

// Needed after each change to owner, description or target, since cursors work from their own verb
// and database.
void EKivSet::refreshCursors() {
    for (CKivSetIterator* cursor = fCursors; cursor != nullptr; cursor = cursor->getNextOnSet()) {
        cursor->refreshFromSet();
    }
}

void EKivSet::getIterator(TKivSwizzler<CKivIterator>& out, CKivKey* key, bool ascending,
                          int32_t callerValue) const {
    out = new CKivSetIterator(this, key, ascending, callerValue);
}

// The owner is held for the whole walk, whatever the callback lets go of.
uint32_t EKivSet::doUntilSet(CKivSwizzler& result, KivEntryVisitor callback, void* data) const {
    const CKivHold hold(fOwner);
    return CKivSetIterator(this).doUntil(result, callback, data);
}

// Without load, just a root already in memory is walked, and a set without one returns 0. The
// result is cleared first, so it is empty on that path too.
uint32_t EKivSet::doUntil(CKivSwizzler& result, KivObjectVisitor visitor, void* data, bool load,
                          int32_t callerValue) {
    result.reset();
    TKivSwizzler<CKivCollection> root = getLoadedRoot();
    if (load) getSetRoot(root);
    if (!root) return 0;
    // Only leaves that own their objects lead to any, so no other tree needs its target opened.
    const CKivSetLayoutContext context(*this);
    const TKivFocus<CKivDatabase*> target(CKivDatabaseBase::FTarget,
                                          ownsMembers() ? getTargetDatabase() : nullptr);
    return root->doUntil(result, visitor, data, load, callerValue);
}

// Copies the membership out of the tree so that it outlasts the tree. Leaves that own their
// objects yield references that keep them alive; others yield bare IDs along with the database to
// look them up in.
EKivSet::MemberList::MemberList(const EKivSet& set) : fClassID(set.fObjClassID) {
    TKivSwizzler<CKivCollection> root;
    set.getSetRoot(root);
    if (!root) return;
    fDatabase = set.getTargetDatabase();
    const CKivSetContext context(set);
    TKivSwizzler<CKivCollection> leaf;
    for (root->getFirstLeaf(leaf); leaf; leaf->getNext(leaf)) {
        for (int32_t index = 0; index < leaf->getCount(); ++index) {
            if (set.ownsMembers()) {
                TKivSwizzler<CKivPersistBase> object;
                leaf->getObject(object, index);
                if (object) fOwned.emplace_back(object);
            } else if (KivObjectID id = 0;
                       leaf->getEntryValue(index, kKivIdentityTag, kKivLongType, &id)) {
                fIDs.push_back(id);
            }
        }
    }
    // An inverted tree can list a member under several keys, but uses are given and taken once per
    // member. IDs 7, 3, 7 are sorted to 3, 7, 7 and cut to 3, 7; std::unique drops only
    // neighbours, hence the sort.
    if (set.isInverted()) {
        std::sort(fIDs.begin(), fIDs.end());
        fIDs.erase(std::unique(fIDs.begin(), fIDs.end()), fIDs.end());
    }
}

// Options and target are not part of this; reallyUpdate() copies those itself.
void EKivSet::copyDescription(const EKivSet& source) {
    setClassID(source.getLeafClassID());
    fObjClassID = source.fObjClassID;
    fOrder = source.fOrder;
}

// The tree goes first, while the description that it was built under still stands.
void EKivSet::resetTo(const EKivSet& model) {
    const CKivPersistGate pin(fOwner, kKivPinning);
    removeSet();
    copyDescription(model);
    refreshCursors();
}

// Makes this set a copy of the source, which must not be null. The description is copied before
// any entries, as both ways of filling the tree rely on it.
void EKivSet::reallyUpdate(const EKivSet* source, bool force) {
    if (source == this) return;
    const CKivPersistGate pin(fOwner, kKivPinning);
    const CKivPin sourcePin(source->fOwner);

    // The old members keep their uses until the new ones have theirs: some may be in both.
    const MemberList oldMembers(*this);
    const bool hadUses = keepsUses();
    discardTree(getOwnerDatabase());

    copyDescription(*source);
    setOption(kKivSetRandom, source->isRandom());
    setOption(kKivSetDuplicates, source->allowsDuplicates());

    // A clone of a database keeps every ID, and its objects bring their use counts with them.
    CKivDatabase* home = getOwnerDatabase();
    CKivDatabase* sourceHome = source->getOwnerDatabase();
    const bool changesDatabase = home != nullptr && sourceHome != nullptr && home != sourceHome;
    const bool cloning =
        changesDatabase && CKivDatabaseParts::CommitOf(*home).getBulkState() != kKivNoBulk;
    // Entries are bare IDs, so across databases the target must be named outright. If the source
    // lives in A with an empty target, its IDs mean objects in A; copied into B, the reference has
    // to name A, or they would be looked up in B.
    if (changesDatabase && !cloning && source->fCount != 0) {
        KivSetTargetDatabase(fTarget, source->getTargetDatabase(), home);
    } else {
        KivCopyTarget(fTarget, source->fTarget);
        if (home != nullptr && !cloning) KivRehomeTarget(fTarget, home);
    }

    // A source with no mark gives up its tree, despite the const, and is left with a count of 0.
    // With force, or when the source has a mark, the entries are copied and the source keeps them.
    if (source->getMark() == 0 && !force) {
        moveTreeFrom(const_cast<EKivSet&>(*source));
    } else {
        copyEntriesFrom(*source);
    }
    refreshCursors();
    if (!cloning) giveUses(home);
    if (hadUses) oldMembers.forEach([](CKivPersist* member) { member->removeUse(); });
}

// The source's cursors are cut loose before the tree they stand in changes hands.
void EKivSet::moveTreeFrom(EKivSet& source) {
    if (source.getLoadedRoot() == nullptr) return;
    source.cutCursorsLoose();
    EKivHead::update(fOwner, &source);
    fCount = std::exchange(source.fCount, 0);
    // A permanent owner needs the tree stored in its database at once. The layout context
    // suffices, since no member is looked up.
    if (CKivDatabase* database = getOwnerDatabase(); database != nullptr && fOwner->isPermanent()) {
        const CKivSetLayoutContext context(*this);
        EKivHead::add(database);
    }
}

// Appends the entries in the order of the source, with no sorting, so both sets must already share
// leaf class and order.
void EKivSet::copyEntriesFrom(const EKivSet& source) {
    TKivSwizzler<CKivCollection> root;
    source.getSetRoot(root);
    if (!root) return;
    CKivDoDBVerb verb = makeVerb();
    const CKivSetLayoutContext context(*this);
    TKivSwizzler<CKivCollection> from;
    for (root->getFirstLeaf(from); from; from->getNext(from)) {
        for (int32_t index = 0; index < from->getCount(); ++index) {
            TKivSwizzler<CKivPersistBase> original;
            if (ownsMembers()) from->getObject(original, index);
            TKivSwizzler<CKivCollection> leaf;
            int32_t end = 0;
            // The end is looked up for every entry, because the last leaf can change as the tree
            // grows.
            findPlace(nullptr, leaf, end);
            const CKivPersistGate pin(leaf, kKivPinning);
            leaf->insertEntry(verb, end, from->getEntry(index), original.as<CKivPersist>());
        }
    }
    fCount = source.fCount;
}

// Exchanges everything but the member tag, which belongs to the place and not to the contents.
// Both sets must have the same owner, so no parent needs changing.
void EKivSet::swap(EKivSet& other) {
    assert(fOwner == other.fOwner);
    EKivHeadHeavy spare;
    spare.fill(this);
    fill(&other);
    other.fill(&spare);

    std::swap(fOptions, other.fOptions);
    std::swap(fObjClassID, other.fObjClassID);
    std::swap(fCount, other.fCount);
    std::swap(fOrder, other.fOrder);
    std::swap(fTarget, other.fTarget);

    // Cursors follow their tree. With A on this set and B on the other, A waits on parked, B moves
    // here, then A moves to the other; without the stopover A and B would end up on one list.
    EKivSet parked;
    while (fCursors != nullptr) fCursors->followSet(&parked);
    while (other.fCursors != nullptr) other.fCursors->followSet(this);
    while (parked.fCursors != nullptr) parked.fCursors->followSet(&other);
}
