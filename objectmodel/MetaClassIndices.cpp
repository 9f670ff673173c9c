// The index descriptors of a metaclass.

#include <algorithm>
#include <memory>

#include "kiv/indextrees/IndexID.h"
#include "kiv/navigation/Query.h"
#include "kiv/navigation/Set.h"
#include "kiv/objectmodel/MetaClass.h"
#include "kiv/objectmodel/MetaClassTable.h"
#include "kiv/storage/BlobObject.h"
#include "kiv/storage/FileLocation.h"

namespace {

/// Whether objects of the class can be added to a database by themselves.
bool HasDefaultIndex(KivClassID classID) {
    return KivIsDomainClass(classID) || classID == kKivPersistID || classID == kKivBlobID ||
           classID == kKivQueryID || classID == kKivSetID || classID == kKivFileLocationID;
}

CKivIndex* NewDefaultIndex(KivClassID classID) {
    return new CKivIndex(kKivIDIndexClassID, classID, CKivOrder{kKivIdentityTag});
}

bool Matches(KivClassID wanted, KivClassID actual) {
    return wanted == 0 || wanted == actual;
}

template <class Predicate>
CKivIndex* FindIndex(CKivIndex* list, Predicate accepts) {
    while (list != nullptr && !accepts(*list)) list = list->fNext;
    // Null if no descriptor was accepted; otherwise the first one in list order.
    return list;
}

/// The link that leads to `index`; for null the one that ends the list.
CKivIndex*& LinkTo(CKivIndex*& list, const CKivIndex* index) {
    // Walks over the links and not the descriptors, so the head of the list needs no special case
    // when something is appended or taken out. A non-null `index` must be in the list, as the walk
    // has no other end.
    CKivIndex** link = &list;
    while (*link != index) link = &(*link)->fNext;
    return *link;
}

CKivMetaClassTable& GlobalTable() {
    KivRequire(CKivMetaClassBase::GetGlobalMetaClassTable() != nullptr);
    return *CKivMetaClassBase::GetGlobalMetaClassTable();
}

}  // namespace

bool CKivIndex::isPrimary() const {
    return KivClassKind(fIndexClassID) == kKivIndexClassKind &&
           CKivIndexID(fIndexClassID).isPrimary();
}

// Ends the order of a secondary index with the identity tag, so that objects with equal values are
// still told apart: {T} becomes {T, identity}. An order that already has the tag is left alone, so
// calling this twice does no harm.
void CKivIndex::completeOrder() {
    if (!isPrimary() && fOrder.getTagOffset(kKivIdentityTag) < 0) fOrder.addTag(kKivIdentityTag);
}

// Accepts a declared order with or without the identity tag, since the stored one was completed
// when it was added. A declared {T} matches a stored {T, identity}.
bool CKivIndex::hasOrder(const CKivOrder& declared) const {
    if (fOrder == declared) return true;
    CKivIndex completed(fIndexClassID, fClassID, declared);
    completed.completeOrder();
    return fOrder == completed.fOrder;
}

void CKivMetaClassBase::addDefaultIndex() {
    if (HasDefaultIndex(fID)) addIndex(NewDefaultIndex(fID));
}

// The limit is the smaller of `room` and kKivMaxIndices, but three cases pass regardless of it:
// the first index of a class, a primary index, and one that is already covered and would add
// nothing.
bool CKivMetaClassBase::hasRoomFor(const CKivIndex* index, int16_t room) const {
    return fIndexCount < std::min(room, kKivMaxIndices) || fIndices == nullptr ||
           index->isPrimary() || getIndex(index) != nullptr;
}

// Takes over `index`, which may be deleted before the call returns, so the caller must not use it
// afterwards. The room is checked before the list is touched.
void CKivMetaClassBase::addIndex(CKivIndex* index) {
    if (getIndex(index) != nullptr) {
        delete index;
        return;
    }
    KivRequire(hasRoomFor(index));
    index->completeOrder();
    // A primary index goes to the front and replaces the one there, which is why other methods
    // look for it only at the head. Secondary ones go to the end and keep the order in which they
    // were added.
    if (index->isPrimary()) {
        if (fIndices != nullptr && fIndices->isPrimary()) deleteIndex(fIndices);
        index->fNext = std::exchange(fIndices, index);
    } else {
        index->fNext = nullptr;
        LinkTo(fIndices, nullptr) = index;
    }
    ++fIndexCount;
}

void CKivMetaClassBase::deleteIndex(CKivIndex* index) {
    // The list is closed around the descriptor before it is deleted, because its fNext is still
    // needed here.
    LinkTo(fIndices, index) = index->fNext;
    --fIndexCount;
    delete index;
}

void CKivMetaClassBase::deleteIndices() {
    while (fIndices != nullptr) deleteIndex(fIndices);
}

void CKivMetaClassBase::removeIndex(const CKivIndex* pattern) {
    // The pattern is not read after this search, so it may be the very descriptor that gets
    // deleted.
    CKivIndex* index = getIndex(pattern);
    if (index == nullptr) return;
    if (index != fIndices || !index->isPrimary()) return deleteIndex(index);

    // The objects have to be held somewhere.
    fIndices = NewDefaultIndex(fID);
    // The new descriptor takes over the rest of the list. One replaces one, so fIndexCount stays
    // as it is.
    fIndices->fNext = index->fNext;
    delete index;
}

// The null tag accepts any first tag, but the index class must match exactly; 0 is no wildcard
// here as it is in getIndex.
void CKivMetaClassBase::removeIndexByID(KivTag tag, KivClassID indexClassID) {
    CKivIndex* found = FindIndex(fIndices, [=](const CKivIndex& index) {
        return index.fIndexClassID == indexClassID &&
               (tag == kKivNullTag || index.fOrder.getFirstTag() == tag);
    });
    if (found != nullptr) deleteIndex(found);
}

// Finds the first index that can serve for the pattern. A class ID of 0 in the pattern fits any,
// and the index's order may contain more tags than the pattern asks for.
CKivIndex* CKivMetaClassBase::getIndex(const CKivIndex* pattern) const {
    return FindIndex(fIndices, [=](const CKivIndex& index) {
        return Matches(pattern->fIndexClassID, index.fIndexClassID) &&
               Matches(pattern->fClassID, index.fClassID) &&
               index.fOrder.isSuperSet(&pattern->fOrder);
    });
}

CKivIndex* CKivMetaClassBase::getIndex(KivTag tag, KivClassID indexClassID) const {
    return FindIndex(fIndices, [=](const CKivIndex& index) {
        return Matches(indexClassID, index.fIndexClassID) && index.fOrder.getFirstTag() == tag;
    });
}

CKivIndex* CKivMetaClassBase::getIndex(const CKivOrder* order, KivClassID indexClassID) const {
    return FindIndex(fIndices, [=](const CKivIndex& index) {
        return Matches(indexClassID, index.fIndexClassID) && index.hasOrder(*order);
    });
}

int16_t CKivMetaClassBase::getIndexNum(KivClassID indexClassID, const CKivOrder* order) const {
    return getIndexOffset(getIndex(order, indexClassID));
}

int16_t CKivMetaClassBase::getIndexOffset(const CKivIndex* index) const {
    int16_t position = 0;
    for (const CKivIndex* own = fIndices; own != nullptr; own = own->fNext, ++position) {
        if (own == index) return position;
    }
    // Also the answer for a null `index`, which is how getIndexNum reports that no index fits.
    return -1;
}

// Compares the lists pair by pair, so the same indices in another sequence count as different.
bool CKivMetaClassBase::hasSameIndices(const CKivMetaClassBase& other) const {
    const CKivIndex* a = fIndices;
    const CKivIndex* b = other.fIndices;
    for (; a != nullptr && b != nullptr; a = a->fNext, b = b->fNext) {
        const bool same = a->fIndexClassID == b->fIndexClassID && a->fClassID == b->fClassID &&
                          a->fShareCount == b->fShareCount && a->fOrder == b->fOrder;
        if (!same) return false;
    }
    return a == nullptr && b == nullptr;
}

// Expects an empty list, since the count is taken over from the source and not added up.
void CKivMetaClassBase::copyIndices(const CKivMetaClassBase& source) {
    for (const CKivIndex* index = source.fIndices; index != nullptr; index = index->fNext) {
        LinkTo(fIndices, nullptr) = new CKivIndex(*index);
    }
    fIndexCount = source.fIndexCount;
}

void CKivMetaClassBase::update(const CKivMetaClass* source) {
    // Otherwise the descriptors would be deleted before they could be copied.
    if (source == this) return;
    deleteIndices();
    copyIndices(*source);
}

void CKivMetaClassBase::AddIndex(KivClassID classID, KivTag tag, KivClassID definingClassID,
                                 bool inherit, KivClassID indexClassID) {
    if (tag == kKivNullTag) return;
    auto index = std::make_unique<CKivIndex>(indexClassID, definingClassID, CKivOrder{tag});
    AddIndex(classID, index.get(), inherit);
    // On success the table has either linked the descriptor or deleted it, so the pointer must let
    // go without deleting. If the call throws, it is still the owner and frees it.
    static_cast<void>(index.release());
}

void CKivMetaClassBase::AddIndex(KivClassID classID, CKivIndex* index, bool inherit) {
    if (index->fOrder.isEmpty()) return;
    // An index class of 0 means that one is to be chosen by the type of the first tag.
    if (index->fIndexClassID == 0) {
        index->fIndexClassID =
            CKivIndexID::GetIDByDBNClassIDNTag(nullptr, classID, index->fOrder.getFirstTag());
    }
    GlobalTable().addIndex(classID, index, inherit);
}

void CKivMetaClassBase::RemoveIndexByID(KivClassID classID, KivTag tag, bool inherit,
                                        KivClassID indexClassID) {
    GlobalTable().removeIndexByID(classID, tag, inherit, indexClassID);
}

KivClassID CKivMetaClassBase::GetIndexIDByType(KivBaseType type) {
    if (type == kKivNullType) return 0;
    CKivIndexID indexID(KivSecondaryIndexID(type));
    indexID.setCaseSensitivity(kKivDefaultCaseSensitivity);
    return indexID;
}
