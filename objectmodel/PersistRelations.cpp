// How a persistent object stands to others: uses, relations, and making and finding objects.

#include "kiv/indextrees/IDKey.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/navigation/Iterator.h"
#include "kiv/navigation/Select.h"
#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/MetaClass.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/storage/String.h"

// Whether this is the first use has to be settled before the count goes up, because afterwards it
// could not be told from a later one. Only a first use of an object whose mark is 0 adds it to the
// database, so `database` may be null in every other case.
void CKivPersistBase::addUse(CKivDatabase* database) {
    const bool needsAdding = getUseCnt() == 0 && fMark == 0;
    KivRequire(!needsAdding || database != nullptr);
    incrementUseCnt();
    if (needsAdding) KivServicesOf(database)->addObject(self(), false, nullptr);
}

// Dropping the last use takes the object out of its database. `database` may be null, since
// `removeObject` then falls back on the object's own.
void CKivPersistBase::removeUse(CKivDatabase* database) {
    if (decrementUseCnt() == 0) removeObject(database);
}

void CKivPersistBase::removeObject(CKivDatabase* database) {
    // A mark of 0 means there is nothing to remove. The test comes before a database is demanded,
    // so such an object may lose its last use without having one.
    if (fMark == 0) return;
    if (database == nullptr) database = getDatabase();
    KivRequire(database != nullptr);
    KivServicesOf(database)->removeObject(self(), false);
}

bool CKivPersistBase::adopt(KivTag tag, CKivPersist* relative) {
    CKivMember* member = getMemberByTag(tag);
    if (member == nullptr || getDatabase() == nullptr) return false;
    const CKivPersistGate pin(this, kKivPinning);
    return member->adopt(this, self(), relative);
}

// A null tag addresses the record as a whole, any other tag just one member. An unknown tag, or an
// object without a database, is answered with false before anything is pinned.
bool CKivPersistBase::orphan(KivTag tag, CKivPersist* relative, bool direct) {
    CKivMember* member = tag == kKivNullTag ? getRecord() : getMemberByTag(tag);
    if (member == nullptr || getDatabase() == nullptr) return false;
    const CKivPersistGate pin(this, kKivPinning);
    return member->orphan(this, self(), relative, direct);
}

// Quietly does nothing for an object with mark 0 or without a database.
void CKivPersistBase::orphanAll() {
    if (fMark == 0 || getDatabase() == nullptr) return;
    const CKivPersistGate pin(this, kKivPinning);
    getRecord()->orphanAll(this, self(), false);
}

// An unknown tag empties `out`, so that the caller does not take what it held before for the
// relative.
void CKivPersistBase::getRelative(CKivSwizzler& out, KivTag tag) const {
    // `out` may be what holds this object.
    const CKivHold hold(this);
    if (const CKivMember* member = getMemberByTag(tag)) {
        member->getRelative(out, this, self());
    } else {
        out.reset();
    }
}

// An unknown tag counts as 0, which the caller cannot tell from a member without relatives.
int32_t CKivPersistBase::getRelativeCount(KivTag tag) const {
    const CKivMember* member = getMemberByTag(tag);
    return member != nullptr ? member->getRelativeCount(this, self()) : 0;
}

// Visits what the record leads to first and this object last. The first answer other than 0 ends
// the walk and is returned: if the record's walk answers 5, the result is 5 and this object is not
// visited. Without a visitor the record's answer, 0, is the result.
uint32_t CKivPersistBase::doUntil(CKivSwizzler& out, KivObjectVisitor visitor, void* data,
                                  bool load, int32_t callerValue) {
    // The record's walk may overwrite `out`, and if that was the last holder, `self()` would be
    // gone before its own visit.
    const CKivHold hold(this);
    const uint32_t answer = getRecord()->doUntil(out, this, visitor, data, load, callerValue);
    if (answer != 0 || visitor == nullptr) return answer;
    return visitor(out, self(), data, load ? 1 : 0, callerValue);
}

void CKivPersistBase::getIterator(TKivSwizzler<CKivIterator>& out, KivTag tag,
                                  const CKivSelect* selection, bool ascending,
                                  int32_t callerValue) const {
    if (const CKivMember* member = getMemberByTag(tag)) {
        member->getIterator(out, this, self(), selection, ascending, callerValue);
    } else {
        out.reset();
    }
}

// Takes in subclasses of the relative class whatever the member says. The overload with a key asks
// the member instead.
void CKivPersistBase::getIterator(TKivSwizzler<CKivIterator>& out, KivTag tag, bool ascending,
                                  int32_t callerValue) const {
    const CKivMember* member = getMemberByTag(tag);
    if (member == nullptr) return out.reset();
    const CKivSelect selection(member->getRelativeClassID(), true);
    member->getIterator(out, this, self(), &selection, ascending, callerValue);
}

void CKivPersistBase::getIterator(TKivSwizzler<CKivIterator>& out, KivTag tag, CKivKey* key,
                                  CKivOrder* order, bool ascending, int32_t callerValue) const {
    const CKivMember* member = getMemberByTag(tag);
    if (member == nullptr) return out.reset();
    const CKivSelect selection(member->getRelativeClassID(), member->includesSubclasses(), key,
                               order);
    member->getIterator(out, this, self(), &selection, ascending, callerValue);
}

void CKivPersistBase::GetByClassID(CKivSwizzler& out, KivClassID classID,
                                   const CKivDatabase* database) {
    KivCallGetOne(CKivMetaClassBase::FindByID(database, classID), out);
}

// A database that is passed in goes before the object's own, so that `getAnother` can look up the
// class in the database that the new object is to join.
CKivMetaClass* CKivPersistBase::getMetaClass(const CKivDatabase* database) const {
    return CKivMetaClassBase::GetMetaClass(database != nullptr ? database : getDatabase(),
                                           getClassID());
}

// The name becomes empty when the class is not found.
void CKivPersistBase::getClassName(CKivString& name) const {
    const CKivMetaClass* metaClass = CKivMetaClassBase::FindByID(getDatabase(), getClassID());
    name = metaClass != nullptr ? metaClass->getName() : "";
}

// Makes a new object of the same class. It joins `database` only if this object is permanent and a
// database was given; otherwise it stays outside, which is what `clone` relies on by passing null.
void CKivPersistBase::getAnother(CKivSwizzler& out, CKivDatabase* database) const {
    const bool needsAdding = isPermanent() && database != nullptr;
    CKivMetaClass* metaClass = getMetaClass(database);
    KivCallGetOne(metaClass, out);
    if (!out || !needsAdding) return;
    // `another` is only a plain pointer, so the reference in `out` has to stay until the object
    // has been added.
    CKivPersist* another = out.as<CKivPersist>();
    // An object of a class with indices is found only through them. A node needs only its space.
    if (metaClass->getIndexCount() > 0) {
        KivServicesOf(database)->addObject(another);
    } else {
        another->add(database);
    }
}

// The copy is built in a local holder and handed over last. `out` may be what holds this object,
// and filling it earlier could destroy the source before `update` has read it. If no new object
// can be made, `out` ends up empty.
void CKivPersistBase::clone(CKivSwizzler& out) const {
    TKivSwizzler<CKivPersist> copy;
    getAnother(copy, nullptr);
    if (copy) copy->update(self());
    out = copy;
}

// Without a database nothing can be found, so the result is empty rather than a failure. The other
// overload and `FindByID` end up here and share that answer.
void CKivPersistBase::Find(CKivSwizzler& out, CKivDatabase* database, CKivSelect* selection,
                           int32_t callerValue) {
    if (database == nullptr) return out.reset();
    KivServicesOf(database)->findObject(out, selection, callerValue);
}

void CKivPersistBase::Find(CKivSwizzler& out, CKivDatabase* database, KivClassID classID,
                           bool includeSubclasses, CKivKey* key, int32_t callerValue) {
    CKivSelect selection(classID, includeSubclasses, key);
    Find(out, database, &selection, callerValue);
}

// Turns the ID into a key on the stack, which has to live until the search is over. An ID of 0
// gives an empty result without a search.
void CKivPersistBase::FindByID(CKivSwizzler& out, CKivDatabase* database, KivClassID classID,
                               KivObjectID id, bool includeSubclasses, int32_t callerValue) {
    if (id == 0) return out.reset();
    TKivLocalKey<CKivIDKey> key(id);
    Find(out, database, classID, includeSubclasses, &key, callerValue);
}
