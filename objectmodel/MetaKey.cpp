// The keys that select metaclasses, and the cursors that walk them.

#include "kiv/objectmodel/MetaKey.h"

#include "kiv/navigation/Iterator.h"
#include "kiv/objectmodel/DatabaseServices.h"

namespace {

/// The metaclass of a table's entry; null for anything else.
const CKivMetaClass* MetaClassAt(const CKivPersistBase* table, int32_t position, KivTag tag) {
    if (position < 0) return nullptr;
    void* pointer = nullptr;
    static_cast<const CKivCollection*>(table)->getEntryValue(position, tag, kKivPointerType,
                                                             &pointer);
    return static_cast<const CKivMetaClass*>(pointer);
}

void GetKindIterator(TKivSwizzler<CKivIterator>& out, uint8_t kind, uint32_t typeMask,
                     const CKivDatabase* database) {
    const TKivSwizzler<CKivMetaKey> key(new CKivMetaKey);
    key->setDomainMode(false);
    key->setKind(kind, typeMask);
    CKivMetaClassBase::GetIterator(out, key, database);
}

}  // namespace

int32_t CKivMetaTableKey::compare(const CKivPersistBase* table, int32_t position,
                                  int32_t* order) const {
    if (isMatchAll()) return answer(kKivEqual, order);
    const CKivMetaClass* metaClass = MetaClassAt(table, position, getTag());
    if (metaClass == nullptr) return answer(kKivNoSide, order);

    const auto entryID = static_cast<uint32_t>(metaClass->getID());
    const auto keyID = static_cast<uint32_t>(getValue());
    if (entryID == keyID) return answer(kKivEqual, order);
    return answer(entryID < keyID ? kKivLess : kKivGreater, order);
}

CKivMetaKey::CKivMetaKey(KivClassID domainClassID) : fDomainClassID(domainClassID) {
    CKivKey::setTag(kKivMetaEntryTag);
}

bool CKivMetaKey::selectsFromDomain(const CKivMetaClassBase& metaClass) const {
    if (fMatchNone || (fCreatable && metaClass.getFactory() == nullptr)) return false;
    return fDomainClassID == 0 || (fIncludeSubclasses && metaClass.isA(fDomainClassID));
}

bool CKivMetaKey::selects(const CKivMetaClassBase& metaClass) const {
    const KivClassID classID = metaClass.getID();
    if (classID == fDomainClassID) return true;
    if (fDomainMode && KivIsDomainClass(classID)) return selectsFromDomain(metaClass);
    if (fCreatable && metaClass.getFactory() != nullptr) return true;
    return classID < 0 && KivClassKind(classID) == fKind &&
           (KivTypeOfClassID(classID) & fTypeMask) == fTypeMask;
}

int32_t CKivMetaKey::compare(const CKivMetaClassBase* metaClass, int32_t /*position*/,
                             int32_t* order) const {
    const bool selected = isMatchAll() || (metaClass != nullptr && selects(*metaClass));
    return answer(selected ? kKivEqual : kKivNoSide, order);
}

int32_t CKivMetaKey::compare(const CKivPersistBase* table, int32_t position, int32_t* order) const {
    return compare(MetaClassAt(table, position, getTag()), position, order);
}

void CKivMetaClassTable::getIterator(TKivSwizzler<CKivIterator>& out, const CKivKey* key,
                                     bool forward) {
    constexpr int32_t kNoChildOffset = -1;
    out = new CKivIterator(nullptr, 0, nullptr, getMultiSemaphore(), kNoChildOffset,
                           const_cast<CKivKey*>(key), forward, kKivNoCallerValue, false);
    out->setNode(this, forward ? 0 : getCount() - 1);
    out->reset();
}

void CKivMetaClassBase::GetIterator(TKivSwizzler<CKivIterator>& out, const CKivKey* key,
                                    const CKivDatabase* database) {
    if (database != nullptr) return KivServicesOf(database)->getMetaIterator(out, key, true);
    if (FGlobalMetaClassTable == nullptr) CreateMetaClassTable();
    FGlobalMetaClassTable->getIterator(out, key, true);
}

void CKivMetaClassBase::GetAttributeIterator(TKivSwizzler<CKivIterator>& out, uint32_t typeMask,
                                             const CKivDatabase* database) {
    GetKindIterator(out, kKivAttributeClassKind, typeMask, database);
}

void CKivMetaClassBase::GetIndexIterator(TKivSwizzler<CKivIterator>& out, uint32_t typeMask,
                                         const CKivDatabase* database) {
    GetKindIterator(out, kKivIndexClassKind, typeMask, database);
}

void CKivMetaClassBase::GetKeyIterator(TKivSwizzler<CKivIterator>& out, uint32_t typeMask,
                                       const CKivDatabase* database) {
    GetKindIterator(out, kKivKeyClassKind, typeMask, database);
}

void CKivMetaClassBase::GetIteratorIterator(TKivSwizzler<CKivIterator>& out,
                                            const CKivDatabase* database) {
    GetKindIterator(out, kKivIteratorClassKind, 0, database);
}

void CKivMetaClassBase::GetDynaIterator(TKivSwizzler<CKivIterator>& out,
                                        const CKivDatabase* database) {
    GetKindIterator(out, kKivDynamicClassKind, 0, database);
}

void CKivMetaClassBase::GetDomainIterator(TKivSwizzler<CKivIterator>& out, KivClassID classID,
                                          bool includeSubclasses, bool /*reserved*/,
                                          const CKivDatabase* database) {
    const TKivSwizzler<CKivMetaKey> key(new CKivMetaKey(classID));
    key->setIncludeSubclasses(includeSubclasses);
    GetIterator(out, key, database);
}

void CKivMetaClassBase::GetDomainIterator(TKivSwizzler<CKivIterator>& out,
                                          const CKivDatabase* database, KivClassID classID,
                                          bool includeSubclasses, bool reserved) {
    GetDomainIterator(out, classID, includeSubclasses, reserved, database);
}
