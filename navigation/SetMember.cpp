/*
 * Lets the generic member operations of an object reach the EKivSet that lies inside the object's
 * memory image. Methods that need the set first ask isInMemory(); without one they do nothing or
 * answer with a neutral result, and reading and writing use a temporary empty set instead. Where
 * an owner is passed along with a change, the call usually goes through setOf, which attaches an
 * ownerless set before it is used. fDefault is a set without members that carries the relative's
 * class and sort tag, and it supplies the default value, the reset state and the file length.
 */
#include "kiv/navigation/SetMember.h"

#include "kiv/metadata/Convert.h"
#include "kiv/navigation/Query.h"
#include "kiv/navigation/Select.h"
#include "kiv/navigation/SetIterator.h"

namespace {

bool IsSetPointer(KivBaseType type) {
    return type == kKivSetType || type == kKivPointerType;
}

/// A cursor over a copy of the members that match, sorted in the selection's order.
void GetSortedIterator(TKivSwizzler<CKivIterator>& out, const EKivSet& set,
                       const CKivSelect& selection, bool ascending, int32_t callerValue) {
    // The list has to find every member, so it takes the set's class and not the selection's.
    const TKivSwizzler<CKivQuery> query =
        new CKivQuery(set.getObjClassID(), true, selection.getKey(), nullptr);
    query->setFlag(kKivTemporaryFlag, true);

    TKivSwizzler<CKivIterator> members;
    set.getIterator(members, selection.getKey(), ascending, callerValue);
    // The result list belongs to the database in which the members are found, which need not be
    // that of the set's owner.
    CKivDatabase* database = members->getTargetDatabase();
    query->addList(&selection.getOrder(), database);
    query->execute(database, members);
    // The key has already picked the members, so the cursor over the sorted result takes none.
    query->getIterator(out, nullptr, ascending, callerValue);
}

}  // namespace

CKivSetMember::CKivSetMember(int32_t offset, KivTag tag, const char* name)
    : CKivComplexMember(offset, tag, name) {}

EKivSet& CKivSetMember::setOf(const void* image, CKivParent* owner) const {
    // Only objects from the factory are constructed, so this may be the set's first word of it.
    EKivSet& field = set(image);
    // A parent that is no persistent object leaves the set unattached. The test of
    // isPersistObject() is also what makes the cast below valid.
    if (field.getOwner() == nullptr && owner != nullptr && owner->isPersistObject()) {
        field.attach(static_cast<CKivPersist*>(owner), fTag);
    }
    return field;
}

// The length depends on the format and not on the members, so fDefault can answer for any image,
// even for a member that is not in memory.
int32_t CKivSetMember::getFileLength(const void* /*image*/, const CKivFormat* format) const {
    return fDefault.getFileLength(format);
}

void CKivSetMember::construct(const void* image, CKivPersist* owner) {
    if (!isInMemory()) return;
    set(image).attach(owner, fTag);
    set(image).setObjClassID(fRelativeClassID);
}

void CKivSetMember::setRelativeInfo(KivTag relativeTag, KivClassID relativeClassID,
                                    bool includeSubclasses) {
    // fDefault has to follow the relative's class and sort tag, because resetValue brings a set
    // back to whatever fDefault holds.
    CKivComplexMember::setRelativeInfo(relativeTag, relativeClassID, includeSubclasses);
    fDefault.setObjClassID(relativeClassID);
    fDefault.setSortTag(relativeTag);
}

// Stores a pointer to the live set in `out`, not a copy, so changes made through it are changes to
// the owner's set.
bool CKivSetMember::getValue(const void* image, KivBaseType type, void* out) const {
    if (!isInMemory() || !IsSetPointer(type)) return false;
    *static_cast<EKivSet**>(out) = &set(image);
    return true;
}

void* CKivSetMember::getValuePtr(const void* image, KivBaseType /*type*/) {
    return isInMemory() ? &set(image) : nullptr;
}

bool CKivSetMember::setValue(void* image, KivBaseType type, const void* in) {
    if (!isInMemory() || !IsSetPointer(type)) return false;
    // `in` points to a pointer to the source set. A null pointer there is refused and the set
    // stays as it was.
    const EKivSet* source = *static_cast<const EKivSet* const*>(in);
    if (source == nullptr) return false;
    set(image).update(source);
    return true;
}

bool CKivSetMember::getDefaultValue(KivBaseType type, void* out) const {
    const EKivSet* source = &fDefault;
    // Unlike in getValue, `out` must already hold a pointer to a set of the caller's, which is
    // then updated from the default. Other types go through the general conversion.
    if (type != kKivSetType) return CKivType::Convert(kKivSetType, &source, type, out);
    (*static_cast<EKivSet**>(out))->update(source);
    return true;
}

void CKivSetMember::update(void* image, CKivParent* parent, const void* sourceImage) {
    if (isInMemory()) setOf(image, parent).update(&set(sourceImage));
}

void CKivSetMember::resetValue(void* image, CKivParent* parent) {
    if (isInMemory()) setOf(image, parent).resetTo(fDefault);
}

void CKivSetMember::readObject(void* image, CKivStream* stream, CKivPersist* owner) {
    if (isInMemory()) {
        setOf(image, owner).readObject(stream, fTag);
    } else {
        // The set's fields must still be consumed, or whatever follows them in the stream would be
        // read from the wrong place. What was read is dropped with the temporary set.
        EKivSet().readObject(stream, fTag);
    }
}

void CKivSetMember::writeObject(const void* image, CKivStream* stream) {
    if (isInMemory()) {
        set(image).writeObject(stream, fTag);
    } else {
        // Writes the fields of an empty set, so that the record keeps the layout that readObject
        // expects.
        EKivSet().writeObject(stream, fTag);
    }
}

void CKivSetMember::add(void* image, CKivDatabase* database, CKivPersist* owner) {
    if (isInMemory()) setOf(image, owner).add(database);
}

void CKivSetMember::remove(void* image, CKivPersist* owner, CKivDatabase* database) {
    // Orphaning has to come before the set's own remove, which takes the tree out of the database
    // and the members out of reach.
    if (!isInMemory()) return;
    // Only a set that is still stored lets go of its members.
    if (orphansOnRemove(owner) && !set(image).isLocked()) orphanAll(image, owner, true);
    set(image).remove(database);
}

bool CKivSetMember::commit(const void* image, CKivContainerStream* stream, bool force, bool compact,
                           bool deep) {
    return isInMemory() && set(image).commit(stream, force, compact, deep);
}

bool CKivSetMember::revert(void* image) {
    // A member without a set in memory has nothing to undo and answers true, as purge does,
    // whereas commit answers false.
    return !isInMemory() || set(image).revert();
}

void CKivSetMember::convert(void* image, CKivFormat* inFormat, CKivFormat* outFormat) {
    if (isInMemory()) set(image).convert(inFormat, outFormat);
}

bool CKivSetMember::purge(const void* image, int32_t* budget) const {
    return !isInMemory() || set(image).purge(budget);
}

void CKivSetMember::lock(const void* image) {
    // While the set is locked, its add and remove leave the tree where it is, and the remove above
    // does not orphan the members.
    if (isInMemory()) set(image).lock();
}

void CKivSetMember::unlock(const void* image) {
    if (isInMemory()) set(image).unlock();
}

bool CKivSetMember::adopt(void* image, CKivPersist* owner, CKivPersist* relative) {
    // False can mean that the set refused the relative, for example as a duplicate that it does
    // not allow.
    return isInMemory() && setOf(image, owner).addToSet(relative);
}

bool CKivSetMember::orphan(void* image, CKivPersist* /*owner*/, CKivPersist* relative,
                           bool /*direct*/) {
    if (!isInMemory()) return false;
    // A relative takes out that one member, while null empties the whole set. fOwnsRelative then
    // decides whether the members are deleted or just lose a use.
    if (relative != nullptr) return set(image).deleteFromSet(relative);
    set(image).removeSet(nullptr, true, fOwnsRelative);
    return true;
}

void CKivSetMember::getRelative(CKivSwizzler& out, const void* image, CKivPersist* owner) const {
    const CKivHold hold(owner);
    CKivSetIterator cursor(isInMemory() ? &set(image) : nullptr);
    // An entry can name an object that is no longer found. The loop moves on until one is found,
    // and `out` stays empty if the cursor runs out first.
    cursor.currentObject(out);
    while (!out && cursor.more()) cursor.nextObject(out);
}

int32_t CKivSetMember::getRelativeCount(const void* image, CKivPersist* /*owner*/) const {
    // In an inverted set this counts objects and not entries: adding an object that makes three
    // entries raises the count by one.
    return isInMemory() ? static_cast<int32_t>(set(image).getCount()) : 0;
}

void CKivSetMember::getIterator(TKivSwizzler<CKivIterator>& out, const void* image,
                                const CKivPersist* /*owner*/, const CKivSelect* selection,
                                bool ascending, int32_t callerValue) const {
    if (!isInMemory()) {
        // The caller gets a cursor without members rather than a null one, and so needs no special
        // case.
        out = new CKivSetIterator(nullptr);
    } else if (selection != nullptr && selection->isOrdered() &&
               !set(image).servesOrder(selection->getOrder())) {
        GetSortedIterator(out, set(image), *selection, ascending, callerValue);
    } else {
        set(image).getIterator(out, selection != nullptr ? selection->getKey() : nullptr, ascending,
                               callerValue);
    }
}

uint32_t CKivSetMember::doUntil(CKivSwizzler& out, void* image, KivObjectVisitor visitor,
                                void* data, bool load, int32_t callerValue) {
    // Cleared first, so that `out` does not keep an earlier object when there is no set to walk.
    out.reset();
    return isInMemory() ? set(image).doUntil(out, visitor, data, load, callerValue) : 0;
}
