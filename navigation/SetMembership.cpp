// How objects enter and leave a set.

#include "kiv/database/Class.h"
#include "kiv/database/InvertVerb.h"
#include "kiv/indextrees/Entry.h"
#include "kiv/indextrees/IDKey.h"
#include "kiv/indextrees/KeyManager.h"
#include "kiv/keys/ComplexKey.h"
#include "kiv/keys/ObjectKey.h"
#include "kiv/navigation/SetIterator.h"
#include "kiv/navigation/SetValue.h"
#include "kiv/objectmodel/PersistGate.h"
#include "navigation/SetLeaves.h"
#include "navigation/TreeContext.h"

namespace {

/// Asks the key manager of the set's leaves for the key of an entry. The set's order is current.
void MakeEntryKey(TKivSwizzler<CKivKey>& key, const CKivDoDBVerb& tree, const CKivPersist* object,
                  const void* value = nullptr, KivBaseType type = kKivNullType) {
    key.reset();
    const KivKeyManager keyManager =
        CKivCollection::GetKeyManager(tree.fDatabase, tree.fNodeClassID);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the type travels in a pointer argument.
    keyManager(&key, kKivKeyManagerObjectKey, object, value,
               reinterpret_cast<void*>(uintptr_t{type}));
}

/// Stands in for an object that lacks the sort field. Its entry holds zero or the empty text.
class Blank : public CKivPersist {
public:
    explicit Blank(KivObjectID id) { storeID(id); }

    bool getValue(KivTag /*tag*/, KivBaseType type, void* out) const override {
        // A key starts out as zero, and only the text keys have to be told.
        if (type == kKivStringPtrType) *static_cast<const char**>(out) = "";
        if (type == kKivUnicodePtrType) *static_cast<const char16_t**>(out) = u"";
        return true;
    }
};

void AddInvertedToSet(CKivPersist* object, const void* value, KivBaseType type, void* data) {
    auto& set = *static_cast<EKivSet*>(data);
    CKivDoInvertVerb verb(set.makeVerb());
    TKivSwizzler<CKivKey> key;
    MakeEntryKey(key, verb, object, value, type);
    if (!key) return;

    TKivSwizzler<CKivCollection> root;
    TKivSwizzler<CKivCollection> leaf;
    int32_t index = 0;
    int32_t code = kKivBetween;
    int32_t answer = kKivBetween;
    set.getSetRoot(root, true);
    root->findEntry(leaf, key, index, &code, &answer);
    if (code == kKivEqual) return;
    if (!leaf) leaf = root;
    const CKivPersistGate pin(leaf, kKivPinning);
    verb.fPosition = index;
    leaf->insertInvertedObject(verb, index, object, value, type);
}

void RemoveInvertedFromSet(CKivPersist* object, const void* value, KivBaseType type, void* data) {
    auto& set = *static_cast<EKivSet*>(data);
    TKivSwizzler<CKivCollection> root;
    set.getSetRoot(root);
    if (!root) return;
    CKivDoDBVerb verb = set.makeVerb();
    TKivSwizzler<CKivKey> key;
    MakeEntryKey(key, verb, object, value, type);
    if (!key) return;

    TKivSwizzler<CKivCollection> leaf;
    int32_t index = 0;
    root->getExactEntry(leaf, key, index);
    if (leaf) leaf->removeObject(verb, index, object);
}

}  // namespace

void KivPublishInvertCallbacks() {
    AddInvertedToSetPtr = AddInvertedToSet;
    RemoveInvertedFromSetPtr = RemoveInvertedFromSet;
}

void EKivSet::getKey(TKivSwizzler<CKivKey>& key, CKivPersist* object) const {
    const CKivHold hold(fOwner);
    const CKivSetLayoutContext context(*this);
    const CKivDoDBVerb verb = makeVerb();
    MakeEntryKey(key, verb, object);
    if (key) return;
    const Blank blank(object->getID());
    // Under the null tag the key manager asks for a plain value, even where the field is a blob.
    CKivMetaClassBase::FSysOrder.clear();
    MakeEntryKey(key, verb, &blank);
    if (key) key->getFirstLeafTerm()->setTag(fOrder.getFirstTag());
}

TKivSwizzler<CKivPersist> EKivSet::findMember(KivObjectID id) const {
    TKivSwizzler<CKivPersist> object;
    CKivPersist::FindByID(object, getTargetDatabase(), fObjClassID, id);
    return object;
}

/// The database in which the ID of `object` names it, or null if it has none. An object that is
/// not stored yet will be stored beside the owner.
CKivDatabase* EKivSet::getHomeOf(const CKivPersist* object) const {
    return object->getDatabase() != nullptr ? object->getDatabase() : getOwnerDatabase();
}

/// Whether a lookup by ID in `database` finds `object`. It finds the objects of others that are
/// linked into it as well as its own, and of several with one ID the first in the order of the
/// classes and of their entries, so that a link can hide an own object as well as the reverse.
/// Only a link can have the ID of an own object, and the entries of a set that owns its members
/// hold them rather than name them.
bool EKivSet::isFoundIn(CKivDatabase* database, const CKivPersist* object) const {
    if (database == getHomeOf(object) && (object->getID() == 0 || ownsMembers() ||
                                          !CKivClass::MayHoldLinks(database, fObjClassID))) {
        return true;
    }
    TKivSwizzler<CKivPersist> found;
    CKivPersist::FindByID(found, database, fObjClassID, object->getID());
    return found.get() == object;
}

/// Whether the target database would not find `object` by its ID.
bool EKivSet::isStranger(const CKivPersist* object, const CKivDatabase* home) const {
    return home != nullptr && !isFoundIn(getTargetDatabase(), object);
}

/// A set without a target, or an empty one, can move to the database of a stranger that is found
/// there by its ID.
bool EKivSet::canAdmit(const CKivPersist* object, CKivDatabase* home, bool stranger) const {
    if (stranger) {
        const CKivDatabase* target = getTargetDatabase();
        const bool canMove = target == nullptr || (fCount == 0 && home != target);
        if (!canMove || !isFoundIn(home, object)) return false;
    }
    return object->getID() != 0 || getOwnerDatabase() != nullptr || ownsMembers();
}

bool EKivSet::canAdmit(const CKivPersist* object) const {
    CKivDatabase* home = getHomeOf(object);
    return canAdmit(object, home, isStranger(object, home));
}

/// Sees to it that the ID of `object` will lead back to it, and answers whether that can be done.
bool EKivSet::admit(CKivPersist* object) {
    CKivDatabase* home = getHomeOf(object);
    const bool stranger = isStranger(object, home);
    if (!canAdmit(object, home, stranger)) return false;
    if (stranger) setTargetDatabase(home);
    CKivDatabase* own = getOwnerDatabase();
    if (object->getID() == 0 && own != nullptr) object->setID(own->getUniqueID(1));
    return object->getID() != 0 || ownsMembers();
}

/// Where the entry for `key` belongs, or for null the end of the tree. Makes the tree if need be,
/// and answers false for a duplicate that the set does not allow.
bool EKivSet::findPlace(CKivKey* key, TKivSwizzler<CKivCollection>& leaf, int32_t& index) {
    TKivSwizzler<CKivCollection> root;
    getSetRoot(root, true);
    if (key == nullptr) {
        root->getLastLeaf(leaf);
        index = leaf->getCount();
        return true;
    }
    int32_t code = kKivBetween;
    int32_t answer = kKivBetween;
    root->findEntry(leaf, key, index, &code, &answer);
    if (!leaf) leaf = root;
    return code != kKivEqual || allowsDuplicates();
}

bool EKivSet::addToSet(CKivPersist* object) {
    if (object == nullptr) return false;
    const CKivPersistGate pin(fOwner, kKivPinning);
    const CKivHold hold(object);
    if (!admit(object)) return false;
    if (isInverted()) {
        addInverted(object);
        return false;
    }

    TKivSwizzler<CKivCollection> leaf;
    int32_t index = 0;
    {
        const CKivSetContext context(*this);
        // An object that is still without an ID will get one above all others.
        TKivSwizzler<CKivKey> key;
        if (!isRandom() && object->getID() != 0) getKey(key, object);
        if (!findPlace(key, leaf, index)) return false;
    }
    insertMember(object, leaf, index);
    return true;
}

void EKivSet::insertEntry(CKivPersist* object, CKivCollection* node, int32_t index) {
    if (object == nullptr || !isRandom()) return;
    const CKivPersistGate pin(fOwner, kKivPinning);
    const CKivHold hold(object);
    KivRequire(admit(object));
    insertMember(object, node, index);
}

void EKivSet::insertMember(CKivPersist* object, CKivCollection* leaf, int32_t index) {
    {
        const CKivSetLayoutContext context(*this);
        const CKivPersistGate pin(leaf, kKivPinning);
        CKivDoDBVerb verb = makeVerb();
        leaf->insertObject(verb, index, object);
    }
    ++fCount;
    if (keepsUses()) object->addUse(getOwnerDatabase());
}

bool EKivSet::trustsIDs(bool needsObject) const {
    return !needsObject && hasUseCounts() && getLeafClassID() == kKivIDListClassID;
}

bool EKivSet::addToSetByID(KivObjectID id, bool needsObject) {
    if (getTargetDatabase() != nullptr) return addToSet(findMember(id));
    if (id == 0 || !trustsIDs(needsObject)) return false;

    const CKivPersistGate pin(fOwner, kKivPinning);
    const CKivSetLayoutContext context(*this);
    TKivLocalKey<CKivIDKey> key(id);
    TKivSwizzler<CKivCollection> leaf;
    int32_t index = 0;
    if (!findPlace(isRandom() ? nullptr : &key, leaf, index)) return false;

    const CKivPersistGate leafPin(leaf, kKivPinning);
    CKivDoDBVerb verb = makeVerb();
    const EKivEntryIndirect entry(id);
    leaf->insertEntry(verb, index, &entry, nullptr);
    ++fCount;
    return true;
}

bool EKivSet::deleteFromSet(CKivPersist* object) {
    if (object == nullptr || (object->getID() == 0 && !ownsMembers())) return false;
    const CKivPin pin(fOwner);
    const CKivHold hold(object);

    // An object of another database is no member, even if one of the members has its ID.
    CKivDatabase* home = object->getDatabase();
    CKivDatabase* target = getTargetDatabase();
    if (home != nullptr && target != nullptr && home != target &&
        findMember(object->getID()).get() != object) {
        return false;
    }
    if (isInverted()) {
        deleteInverted(object);
        return false;
    }
    if (object->getID() == 0) {
        TKivLocalKey<CKivObjectKey> key(object);
        return deleteFirstMatch(&key, object);
    }
    if (isRandom()) {
        TKivLocalKey<CKivIDKey> key(object->getID());
        return deleteFirstMatch(&key, object);
    }

    TKivSwizzler<CKivCollection> root;
    getSetRoot(root);
    if (!root) return false;
    TKivSwizzler<CKivCollection> leaf;
    int32_t index = 0;
    {
        const CKivSetContext context(*this);
        TKivSwizzler<CKivKey> key;
        getKey(key, object);
        if (key) root->getExactEntry(leaf, key, index);
    }
    if (!leaf) return false;
    deleteEntry(leaf, index, object);
    return true;
}

bool EKivSet::deleteFromSetByID(KivObjectID id, bool needsObject) {
    if (id == 0) return false;
    const TKivSwizzler<CKivPersist> object = findMember(id);
    if (object || !trustsIDs(needsObject)) return deleteFromSet(object);
    const CKivHold hold(fOwner);
    TKivLocalKey<CKivIDKey> key(id);
    return deleteFirstMatch(&key, nullptr);
}

bool EKivSet::deleteFirstMatch(CKivKey* key, CKivPersist* object) {
    TKivSwizzler<CKivCollection> leaf;
    int32_t index = 0;
    // The cursor goes first: one that stood on the entry would search on for another match.
    if (CKivSetIterator cursor(this, key); cursor.more()) {
        leaf = cursor.getLeaf();
        index = cursor.getIndex();
    }
    if (!leaf) return false;
    deleteEntry(leaf, index, object);
    return true;
}

void EKivSet::deleteEntry(CKivCollection* node, int32_t index, CKivPersist* object) {
    const CKivPersistGate pin(fOwner, kKivPinning);
    const CKivHold hold(object);
    // Asked first, because the last entry takes the stored tree with it.
    const bool hadUse = object != nullptr && keepsUses();
    {
        const CKivSetLayoutContext context(*this);
        const CKivPersistGate nodePin(node, kKivPinning);
        CKivDoDBVerb verb = makeVerb();
        if (object != nullptr) {
            node->removeObject(verb, index, object);
        } else {
            node->deleteEntry(verb, index);
        }
    }
    countOneLess();
    if (hadUse) object->removeUse();
}

void EKivSet::countOneLess() {
    if (fCount > 0 && --fCount == 0 && countEntries() == 0) setTargetLocation(nullptr);
}

bool EKivSet::hasMatchingEntry(CKivKey* key) const {
    const CKivHold hold(fOwner);
    return CKivSetIterator(this, key).more();
}

int32_t EKivSet::countEntries() const {
    TKivSwizzler<CKivCollection> root;
    getSetRoot(root);
    return root ? root->getFruitCount() : 0;
}

// An object of an inverted set holds one use for all its entries.

void EKivSet::addInverted(CKivPersist* object) {
    const int32_t entriesBefore = countEntries();
    {
        const CKivSetContext context(*this);
        object->invert(AddInvertedToSetPtr, &fOrder, this);
    }
    ++fCount;
    if (keepsUses() && countEntries() > entriesBefore) object->addUse(getOwnerDatabase());
}

void EKivSet::deleteInverted(CKivPersist* object) {
    const CKivPersistGate pin(fOwner, kKivPinning);
    const int32_t entriesBefore = countEntries();
    const bool hadUse = keepsUses();
    {
        const CKivSetContext context(*this);
        object->invert(RemoveInvertedFromSetPtr, &fOrder, this);
    }
    countOneLess();
    if (hadUse && countEntries() < entriesBefore) object->removeUse();
}
