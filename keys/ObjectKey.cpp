/*
 * Two keys that test an object itself instead of a member's value: one by identity, the other by
 * class. Both first turn target and position into a subject, loading it if the target is an index
 * node. The identity key then orders subjects by address, while the class key only accepts or
 * rejects and so cannot guide a search by position.
 */
#include "kiv/keys/ObjectKey.h"

#include "keys/KeyInternals.h"
#include "kiv/metadata/Convert.h"
#include "kiv/objectmodel/MetaClass.h"

namespace {

/// The object that a comparison is about. `holder` keeps one that had to be loaded.
const CKivPersistBase* GetSubject(const CKivPersistBase* target, int32_t position,
                                  TKivSwizzler<CKivPersistBase>& holder) {
    if (position < 0) return target;
    // The caller's holder must outlive every use of the result, as it may be what keeps the loaded
    // object in memory.
    KivAsNode(target)->getObject(holder, position);
    return holder.get();
}

uintptr_t AddressOf(const CKivRefCntID* object) {
    // Both sides are converted to the same base pointer first, so equal numbers mean the same
    // object. Integers also have a defined order, which unrelated pointers lack.
    return reinterpret_cast<uintptr_t>(object);
}

}  // namespace

CKivObjectKey::CKivObjectKey(CKivRefCntID* object) : fObject(object) {
    CKivKey::setTag(kKivObjectKeyID);
}

void CKivObjectKey::New(CKivSwizzler& out) {
    out.assign(new CKivObjectKey);
}

CKivKey* CKivObjectKey::clone() const {
    return new CKivObjectKey(*this);
}

CKivKey* CKivObjectKey::getAnother() const {
    return new CKivObjectKey;
}

int32_t CKivObjectKey::compare(const CKivPersistBase* target, int32_t position,
                               int32_t* order) const {
    if (isMatchAll()) return answer(kKivEqual, order);
    TKivSwizzler<CKivPersistBase> holder;
    const uintptr_t subject = AddressOf(GetSubject(target, position, holder));
    const uintptr_t own = AddressOf(fObject.get());
    // A missing subject equals a key that has no object.
    if (subject == own) return answer(kKivEqual, order);
    return answer(subject < own ? kKivLess : kKivGreater, order);
}

void* CKivObjectKey::getValuePtr(KivBaseType) {
    return &fObject;
}

CKivClassKey::CKivClassKey(KivClassID classID, bool includeSubclasses)
    : fClassID(classID), fIncludeSubclasses(includeSubclasses) {
    CKivKey::setTag(kKivClassKeyID);
}

void CKivClassKey::New(CKivSwizzler& out) {
    out.assign(new CKivClassKey);
}

CKivKey* CKivClassKey::clone() const {
    return new CKivClassKey(*this);
}

CKivKey* CKivClassKey::getAnother() const {
    return new CKivClassKey;
}

void CKivClassKey::setClassID(KivClassID classID) {
    fClassID = classID;
    forgetHash();
}

bool CKivClassKey::accepts(const CKivPersistBase* target, int32_t position) const {
    TKivSwizzler<CKivPersistBase> holder;
    const CKivPersistBase* subject = GetSubject(target, position, holder);
    // This comes before the match-all test, so even a match-all class key rejects an entry whose
    // object cannot be had.
    if (subject == nullptr) return false;
    if (isMatchAll() || subject->getClassID() == fClassID) return true;
    if (!fIncludeSubclasses) return false;
    // Reached only if the class differs, so an exact match needs no metadata.
    const CKivMetaClass* metaClass =
        CKivMetaClassBase::GetMetaClass(target->getDatabase(), subject->getClassID());
    return metaClass != nullptr && metaClass->isA(fClassID);
}

int32_t CKivClassKey::compare(const CKivPersistBase* target, int32_t position,
                              int32_t* order) const {
    // The result is also stored, so `order` must not be null.
    return *order = accepts(target, position) ? kKivEqual : kKivNoSide;
}

bool CKivClassKey::canPositionSearch() const {
    return false;
}

bool CKivClassKey::setValue(KivBaseType type, const void* value) {
    // The hash is dropped even if the conversion then fails.
    forgetHash();
    return KivConvertKeyValue(type, value, kKivLongType, &fClassID);
}

void* CKivClassKey::getValuePtr(KivBaseType) {
    return &fClassID;
}
