/*
 * Presents an owner's relatives without storing a list of them: they are found by searching the
 * owner's database for objects whose reference field matches a key built from the owner. Iterating
 * and counting both start from getRelationKey, and a key that comes back empty stands for no
 * relatives. Adopting and orphaning change the relative's own field instead, so there is no second
 * copy of the relation to keep in step. Since the relative's side can call back into this one,
 * both hold a relation focus that ends the recursion.
 */
#include "kiv/navigation/PseudoSetMember.h"

#include <vector>

#include "kiv/database/Database.h"
#include "kiv/keys/Key.h"
#include "kiv/metadata/RelationFocus.h"
#include "kiv/navigation/Select.h"
#include "kiv/navigation/SetIterator.h"
#include "kiv/objectmodel/MetaClass.h"

namespace {

/// The owner's field whose value a relative holds in `reference`; null if there is none.
CKivMember* DesignatedField(const CKivMember& reference, const CKivPersist* owner) {
    // A stored reference that names no other field holds the object ID.
    const bool holdsID =
        reference.getRelativeTag() == kKivNullTag && reference.getBaseType() == kKivIDSwizzlerType;
    // A null relative tag on an ID swizzler becomes kKivIdentityTag, while a null tag on a field
    // of another type stays null and yields no field.
    const KivTag tag = holdsID ? kKivIdentityTag : reference.getRelativeTag();
    return tag != kKivNullTag ? owner->getMemberByTag(tag) : nullptr;
}

/// A key of the type of `reference` with the owner's value of `field`; empty if none can be made.
void GetReferenceKey(TKivSwizzler<CKivKey>& key, const CKivMember& reference, CKivMember& field,
                     const CKivPersist* owner) {
    const KivBaseType type = field.getBaseType();
    // With equal types the owner's field can supply the key itself. If it supplies none, or the
    // types differ, the reference's own key is taken and the owner's value is converted into it.
    if (type == reference.getBaseType()) field.getValueKey(key, owner);
    if (key) return;
    key = reference.getKey();
    const void* value = field.getValuePtr(owner, type);
    // A key that did not take the value would search for something else, so it is dropped and the
    // caller sees an empty key.
    if (key && (value == nullptr || !key->setValue(type, value))) key.reset();
}

}  // namespace

// The base class gets offset 0 because the relation occupies no storage in the owner, which is
// also why the image arguments below go unused.
CKivPseudoSetMember::CKivPseudoSetMember(KivTag tag, const char* name, KivTag relativeTag,
                                         KivTag inverseTag, KivClassID relativeClassID,
                                         bool includeSubclasses)
    : CKivMember(0, tag, name) {
    fRelativeTag = relativeTag;
    fInverseTag = inverseTag;
    fRelativeClassID = relativeClassID;
    fIncludeSubclasses = includeSubclasses;
}

/// The key that the owner's relatives match; empty when it can have none.
void CKivPseudoSetMember::getRelationKey(TKivSwizzler<CKivKey>& key,
                                         const CKivPersist* owner) const {
    // The key is left as it was passed in when the owner, its database or the relative tag is
    // missing, so callers hand over an empty one.
    const CKivDatabase* database = owner != nullptr ? owner->getDatabase() : nullptr;
    if (database == nullptr || fRelativeTag == kKivNullTag) return;
    // kKivPersistID names no particular class in which to look up the field, so the owner's own
    // class is used then. An owner of class 70 with that setting has the field looked up in class
    // 70.
    const CKivMetaClass* relativeClass = CKivMetaClassBase::GetMetaClass(
        database, fRelativeClassID != kKivPersistID ? fRelativeClassID : owner->getClassID());
    const CKivMember* reference =
        relativeClass != nullptr ? relativeClass->getMember(fRelativeTag) : nullptr;
    if (reference == nullptr) return;

    if (reference->getDataType() == kKivPseudoSetDataType) {
        // Many on both sides: only an application's own key class can search for that.
        CKivKeyBase::GetByClassID(key, KivValueKeyID(kKivSetType), reference->getRelativeTag(),
                                  fieldAddress(owner));
    } else if (CKivMember* field = DesignatedField(*reference, owner)) {
        GetReferenceKey(key, *reference, *field, owner);
        // The key was made from another field, so it is given the relative's tag; the search has
        // to compare that field of the candidates and not the owner's.
        if (key) key->setTag(fRelativeTag);
    }
}

void CKivPseudoSetMember::getIterator(TKivSwizzler<CKivIterator>& out, const void* /*image*/,
                                      const CKivPersist* owner, const CKivSelect* selection,
                                      bool ascending, int32_t callerValue) const {
    TKivSwizzler<CKivKey> key;
    getRelationKey(key, owner);
    if (key) {
        GetKeyedIterator(out, owner->getDatabase(), key, selection, ascending, callerValue);
    } else {
        // An iterator over no set has no entries, which lets getRelativeCount and orphanRelatives
        // walk the result without a null check.
        out = new CKivSetIterator(nullptr);
    }
}

void CKivPseudoSetMember::getRelatives(TKivSwizzler<CKivIterator>& out,
                                       const CKivPersist* owner) const {
    // The selection carries only the class and the subclass flag; getIterator adds the key that
    // ties the result to this owner.
    const CKivSelect selection(fRelativeClassID, fIncludeSubclasses);
    getIterator(out, owner, owner, &selection, true, kKivNoCallerValue);
}

void CKivPseudoSetMember::getRelative(CKivSwizzler& out, const void* /*image*/,
                                      CKivPersist* owner) const {
    out.reset();
    const CKivDatabase* database = owner != nullptr ? owner->getDatabase() : nullptr;
    if (database == nullptr) return;

    TKivSwizzler<CKivKey> key;
    const CKivMember* field = owner->getMemberByTag(fRelativeTag);
    // Without an inverse tag the key stays empty, and the first object found through the relation
    // is the answer. With one, the owner's value is sought in the relatives' field of that tag.
    if (field != nullptr && fInverseTag != kKivNullTag) field->getValueKey(key, owner);
    if (key) {
        key->setTag(fInverseTag);
        database->findObject(out, fRelativeClassID, fIncludeSubclasses, key);
    } else {
        TKivSwizzler<CKivIterator> relatives;
        getRelatives(relatives, owner);
        relatives->currentObject(out);
    }
}

// The number is not kept anywhere: a fresh iterator walks the relatives at each call, so the cost
// grows with their number.
int32_t CKivPseudoSetMember::getRelativeCount(const void* /*image*/, CKivPersist* owner) const {
    TKivSwizzler<CKivIterator> relatives;
    getRelatives(relatives, owner);
    int32_t count = 0;
    for (; relatives->more(); relatives->nextEntry()) ++count;
    return count;
}

void CKivPseudoSetMember::add(void* image, CKivDatabase* database, CKivPersist* owner) {
    if (owner->isRekeying()) return;
    // The owner gets one use for each relative that already refers to it, three relatives giving
    // three uses. For relatives that are not owned, orphanRelatives gives back as many as it
    // counts.
    for (int32_t uses = getRelativeCount(image, owner); uses > 0; --uses) owner->addUse(database);
}

void CKivPseudoSetMember::remove(void* image, CKivPersist* owner, CKivDatabase* /*database*/) {
    orphanOnRemove(image, owner);
}

// Fails if the relative is null or lacks the reference field. A nested call for the same relation
// answers true, because the outer call is still doing the work.
bool CKivPseudoSetMember::adopt(void* /*image*/, CKivPersist* owner, CKivPersist* relative) {
    CKivMember* reference = relative != nullptr ? relative->getMemberByTag(fRelativeTag) : nullptr;
    if (reference == nullptr) return false;
    const CKivRelationFocus focus(owner, this);
    if (focus.isReentry()) return true;

    // The default value marks a reference that is attached to nothing. Any other value may name a
    // former owner, who has to be fetched and told before the adoption below overwrites the field,
    // since afterwards the field no longer leads there.
    const void* unattached = reference->getDefaultValuePtr();
    if (unattached != nullptr &&
        reference->isDifferentValue(relative, reference->getBaseType(), unattached)) {
        TKivSwizzler<CKivPersist> formerOwner;
        reference->getRelative(formerOwner, relative, relative);
        // Adoption by the present owner must not cut the link first, hence the comparison.
        if (formerOwner && formerOwner.get() != owner) formerOwner->orphan(fTag, relative, false);
    }
    return relative->adopt(fRelativeTag, owner);
}

// A given relative is cut alone through its own reference field, and a null one stands for the
// whole relation.
bool CKivPseudoSetMember::orphan(void* /*image*/, CKivPersist* owner, CKivPersist* relative,
                                 bool direct) {
    const CKivRelationFocus focus(owner, this);
    if (focus.isReentry()) return true;
    // For the null tag, an object's `orphan` would cut all its relations.
    if (relative != nullptr) {
        return fRelativeTag != kKivNullTag && relative->orphan(fRelativeTag, owner, direct);
    }
    orphanRelatives(owner);
    return true;
}

void CKivPseudoSetMember::orphanRelatives(CKivPersist* owner) {
    CKivDatabase* database = owner->getDatabase();
    if (!fOwnsRelative) {
        // The count is taken once, before the first use is released, so the number of rounds
        // cannot shift while removeUse works. The relatives themselves are left in place.
        for (int32_t uses = getRelativeCount(owner, owner); uses > 0; --uses) {
            owner->removeUse(database);
        }
        return;
    }
    // Removing one relative may remove others, so all are found before the first goes.
    std::vector<TKivSwizzler<CKivPersist>> owned;
    TKivSwizzler<CKivIterator> relatives;
    for (getRelatives(relatives, owner); relatives->more(); relatives->nextEntry()) {
        relatives->currentObject(owned.emplace_back());
    }
    for (const TKivSwizzler<CKivPersist>& relative : owned) {
        // An entry that yielded no object left an empty holder in the vector, which is passed
        // over.
        if (relative) database->removeObject(relative, true);
    }
}
