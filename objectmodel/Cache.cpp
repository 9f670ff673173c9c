/*
 * Keeps recently used objects in a ring of entries, where fFirst is the latest used and the fCount
 * entries from there on are occupied. Lookups walk just those, and using an object moves its entry
 * to the head. A new object takes the entry behind the head, which is free or, in a full ring, the
 * least recently used.
 */
#include "kiv/objectmodel/Cache.h"

namespace {

CKivMRUEntry* AsMRUEntry(CKivCacheEntry* entry) {
    return static_cast<CKivMRUEntry*>(entry);
}

}  // namespace

CKivCacheEntry* CKivCacheBase::findEntryByObject(const CKivRefCnt* object) {
    CKivCacheEntry* entry = fFirst;
    for (int32_t i = 0; i < fCount; ++i, entry = entry->fNext) {
        if (getEntryObject(entry) == object) return entry;
    }
    return nullptr;
}

void* CKivMRUCacheBase::getEntryObject(CKivCacheEntry* entry) {
    return AsMRUEntry(entry)->fObject.as<CKivRefCnt>();
}

void CKivMRUCacheBase::useObject(CKivRefCntID* object) {
    if (CKivCacheEntry* entry = findEntryByObject(object)) {
        promoteEntry(AsMRUEntry(entry));
        return;
    }
    // The far end of the ring is free, or in a full cache the least recently used.
    fFirst = fFirst->fPrevious;
    // With room for 3 and B, A held, C makes it C, B, A; D then takes over A's entry and the count
    // stays 3.
    if (fCount < fCapacity) ++fCount;
    AsMRUEntry(fFirst)->fObject = object;
}

CKivMRUEntry* CKivMRUCacheBase::findEntryByID(int32_t id) {
    CKivCacheEntry* entry = fFirst;
    // The count must bound the walk: the ring has no end, and free entries hold no object to ask
    // for an ID.
    for (int32_t i = 0; i < fCount; ++i, entry = entry->fNext) {
        if (AsMRUEntry(entry)->fObject->getID() == id) return AsMRUEntry(entry);
    }
    return nullptr;
}

CKivRefCntID* CKivMRUCacheBase::findObjectByID(int32_t id) {
    CKivMRUEntry* entry = findEntryByID(id);
    if (entry == nullptr) return nullptr;
    promoteEntry(entry);
    return entry->fObject;
}

void CKivMRUCacheBase::forgetObject(CKivRefCntID* object) {
    CKivMRUEntry* entry = AsMRUEntry(findEntryByObject(object));
    if (entry == nullptr) return;
    // Stepping past the head leaves the entry at the far end.
    promoteEntry(entry);
    fFirst = entry->fNext;
    --fCount;
    // The reference goes last, when the ring is already in order, in case the release destroys the
    // object.
    entry->fObject.reset();
}

void CKivMRUCacheBase::promoteEntry(CKivMRUEntry* entry) {
    if (entry == fFirst) return;
    Unlink(entry);
    linkLast(entry);
    fFirst = entry;
}

void CKivMRUCacheBase::clear() {
    while (fCount > 0) forgetObject(AsMRUEntry(fFirst)->fObject);
}

CKivMetaCache::CKivMetaCache() : CKivMRUCacheBase(fEntries, kCapacity) {
    // The remainder closes the ring: the last entry's next is entry 0.
    for (int32_t i = 0; i < kCapacity; ++i) {
        CKivMRUEntry& next = fEntries[(i + 1) % kCapacity];
        fEntries[i].fNext = &next;
        next.fPrevious = &fEntries[i];
    }
}
