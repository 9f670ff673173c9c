// The database's own metaclasses and index definitions, and questions to the class catalogue.

#include <memory>

#include "kiv/database/Class.h"
#include "kiv/database/Database.h"
#include "kiv/indextrees/IndexID.h"
#include "kiv/objectmodel/MetaClassTable.h"
#include "kiv/storage/FreeList.h"

namespace {

CKivOrder OrderOf(KivTag tag) {
    return tag != kKivNullTag ? CKivOrder{tag} : CKivOrder();
}

/// The number of the class's first stored index whose order suits `matches`, or -1.
template <class Predicate>
int16_t FindStoredIndex(CKivDatabase* database, KivClassID classID, KivTag tag, Predicate matches) {
    if (classID == 0 || tag == kKivNullTag) return -1;
    TKivSwizzler<CKivClass> node;
    int32_t position = 0;
    CKivClass::GetEntry(node, database, classID, position);
    if (node == nullptr) return -1;
    const EKivClassEntry& record = node->getRecord(position);
    for (int16_t number = 0; number < record.getIndexCount(); ++number) {
        if (matches(record.getIndex(number).getOrder())) return number;
    }
    return -1;
}

}  // namespace

// Index definitions

void CKivDatabaseBase::addIndex(KivClassID classID, CKivIndex* index, bool inherit) {
    KivRequire(isValidID(classID) && index->fOrder.getFirstTag() != kKivNullTag);
    if (index->fIndexClassID == 0) {
        index->fIndexClassID =
            CKivIndexID::GetIDByDBNClassIDNTag(self(), classID, index->fOrder.getFirstTag());
    }
    fMetaClassTable->addIndex(classID, index, inherit, getIndicesPerClass());
    updateIndices(classID, inherit);
}

void CKivDatabaseBase::addIndex(KivClassID classID, KivTag tag, KivClassID ownerID, bool inherit,
                                KivClassID indexClassID) {
    KivRequire(isValidID(classID) && tag != kKivNullTag);
    if (indexClassID == 0) indexClassID = CKivIndexID::GetIDByDBNClassIDNTag(self(), classID, tag);
    auto index = std::make_unique<CKivIndex>(indexClassID, ownerID, CKivOrder{tag});
    fMetaClassTable->addIndex(classID, index.get(), inherit, getIndicesPerClass());
    static_cast<void>(index.release());  // The table has taken it.
    updateIndices(classID, inherit);
}

void CKivDatabaseBase::removeIndex(KivClassID classID, KivTag tag, bool inherit) {
    const CKivIndex pattern(CKivIndexID::GetIDByDBNClassIDNTag(self(), classID, tag, classID), 0,
                            OrderOf(tag));
    fMetaClassTable->removeIndex(classID, &pattern, inherit);
    updateIndices(kKivPersistID, true);
}

void CKivDatabaseBase::removeIndex(KivClassID classID, const CKivOrder* order, bool inherit) {
    CKivIndex pattern(
        CKivIndexID::GetIDByDBNClassIDNTag(self(), classID, order->getFirstTag(), classID), 0,
        *order);
    removeIndex(classID, &pattern, inherit);
}

void CKivDatabaseBase::removeIndex(KivClassID classID, CKivIndex* pattern, bool inherit) {
    fMetaClassTable->removeIndex(classID, pattern, inherit);
    updateIndices(classID, inherit);
}

void CKivDatabaseBase::removeIndexByID(KivClassID classID, KivTag tag, bool inherit,
                                       KivClassID indexClassID) {
    if (indexClassID != 0) {
        fMetaClassTable->removeIndexByID(classID, tag, inherit, indexClassID);
    } else {
        fMetaClassTable->removeIndexByDBNClassIDNTag(self(), classID, tag, inherit);
    }
    updateIndices(classID, inherit);
}

CKivIndex* CKivDatabaseBase::getIndex(KivClassID classID, const CKivOrder* order) const {
    const CKivMetaClass* meta = findByID(classID);
    return meta != nullptr ? meta->getIndex(order, 0) : nullptr;
}

CKivIndex* CKivDatabaseBase::getIndex(KivClassID classID, KivTag tag) const {
    const CKivMetaClass* meta = findByID(classID);
    return meta != nullptr ? meta->getIndex(tag, 0) : nullptr;
}

CKivIndex* CKivDatabaseBase::getIndexByOffset(KivClassID classID, int16_t offset) const {
    const CKivMetaClass* meta = findByID(classID);
    CKivIndex* index = meta != nullptr && offset >= 0 ? meta->getIndexList() : nullptr;
    for (; index != nullptr && offset > 0; --offset) index = index->fNext;
    return index;
}

// The metaclass table

CKivMetaClassTable* CKivDatabaseBase::getMetaClassTable() const {
    return fMetaClassTable;
}

CKivMetaClass* CKivDatabaseBase::findByID(KivClassID classID) const {
    return fMetaClassTable->findByID(classID);
}

CKivMetaClass* CKivDatabaseBase::findByName(const char* name) const {
    return fMetaClassTable->findByName(name);
}

void CKivDatabaseBase::getMetaIterator(TKivSwizzler<CKivIterator>& cursor, const CKivKey* key,
                                       bool ascending) const {
    fMetaClassTable->getIterator(cursor, key, ascending);
}

void CKivDatabaseBase::registerMeta(const CKivMetaClass* meta) const {
    fMetaClassTable->registerMeta(meta);
}

void CKivDatabaseBase::unregisterMeta(const CKivMetaClass* meta) const {
    fMetaClassTable->unregisterMeta(meta);
}

void CKivDatabaseBase::sortMetaClasses() const {
    fMetaClassTable->sortMetaClasses();
}

KivBaseType CKivDatabaseBase::GetTagType(const CKivDatabase* database, KivClassID classID,
                                         KivTag tag) {
    return CKivMetaClassBase::GetTagType(database, classID, tag);
}

// The class catalogue

bool CKivDatabaseBase::addClass(CKivMetaClass* meta) {
    if (meta == nullptr || !CKivClass::AddClass(self(), meta)) return false;
    fFile.setClassCount(fFile.getClassCount() + 1);
    fFile.setHeaderDirty(true);
    return true;
}

int32_t CKivDatabaseBase::getObjectCount(KivClassID classID, bool includeSubclasses) const {
    const int32_t count = CKivClass::GetObjectCount(self(), classID != 0 ? classID : kKivPersistID,
                                                    includeSubclasses);
    return count != -1 ? count : 0;
}

void CKivDatabaseBase::markClassTemporary(KivClassID classID, bool temporary) {
    CKivClass::MarkClassTemporary(self(), classID, temporary);
}

int16_t CKivDatabaseBase::getTagIndex(KivClassID classID, KivTag tag) const {
    return FindStoredIndex(self(), classID, tag,
                           [&](const CKivOrder& order) { return order.getFirstTag() == tag; });
}

bool CKivDatabaseBase::isTagKey(KivClassID classID, KivTag tag) const {
    return FindStoredIndex(self(), classID, tag, [&](const CKivOrder& order) {
               return order.getTagOffset(tag) >= 0;
           }) >= 0;
}

void CKivDatabaseBase::childMoved(const CKivPersistBase* child) {
    for (EKivHead* head : {&fFile.getClassRoot(), &fFile.getFreeRoot()}) {
        if (child == head->getLoadedRoot() && child->getMark() != head->getMark()) {
            head->setMark(child->getMark());
            fFile.setHeaderDirty(true);
        }
    }
}

int32_t CKivDatabaseBase::getChildOffset(const CKivPersistBase* child) const {
    if (child == nullptr) return kKivNoChildOffset;
    if (child == fFile.getClassRoot().getLoadedRoot()) return kKivClassRootOffset;
    if (child == fFile.getFreeRoot().getLoadedRoot()) return kKivFreeListChildOffset;
    return child == getMetaClassTable() ? kKivMetaClassTableOffset : kKivNoChildOffset;
}
