#pragma once

#include <cstdint>

#include "kiv/objectmodel/Swizzler.h"

/// The links with which every entry of a cache or pool begins.
struct CKivCacheEntry {
    CKivCacheEntry* fNext = nullptr;
    CKivCacheEntry* fPrevious = nullptr;
};

/// A ring of entries of which at most a fixed number are in use.
class CKivCacheBase {
public:
    CKivCacheBase(const CKivCacheBase&) = delete;
    CKivCacheBase& operator=(const CKivCacheBase&) = delete;

    /// What an entry stands for.
    virtual void* getEntryObject(CKivCacheEntry* entry) = 0;

    /// The entry in use that stands for `object`, or null.
    CKivCacheEntry* findEntryByObject(const CKivRefCnt* object);

    int32_t getCapacity() const { return fCapacity; }
    int32_t getCount() const { return fCount; }

protected:
    constexpr CKivCacheBase(CKivCacheEntry* first, int32_t capacity)
        : fCapacity(capacity), fFirst(first) {}
    ~CKivCacheBase() = default;

    static void Unlink(CKivCacheEntry* entry) {
        entry->fPrevious->fNext = entry->fNext;
        entry->fNext->fPrevious = entry->fPrevious;
    }

    /// Links `entry` in at the far end of the ring, which must not be empty.
    void linkLast(CKivCacheEntry* entry) {
        entry->fNext = fFirst;
        entry->fPrevious = fFirst->fPrevious;
        entry->fPrevious->fNext = entry;
        fFirst->fPrevious = entry;
    }

    int32_t fCapacity;
    int32_t fCount = 0;
    CKivCacheEntry* fFirst;
};

struct CKivMRUEntry : CKivCacheEntry {
    /// Empty while the entry is free.
    TKivSwizzler<CKivRefCntID> fObject;
};

/// Holds references to the objects used last, the most recent first.
class CKivMRUCacheBase : public CKivCacheBase {
public:
    /// `first` is one of `capacity` free entries, which the owner supplies and links into a ring.
    CKivMRUCacheBase(CKivMRUEntry* first, int32_t capacity) : CKivCacheBase(first, capacity) {}

    void* getEntryObject(CKivCacheEntry* entry) override;

    /// Makes `object` the most recent. A full cache drops its least recent one.
    void useObject(CKivRefCntID* object);

    /// The entry of the object with that ID, or null. Leaves the order alone.
    CKivMRUEntry* findEntryByID(int32_t id);

    /// The object with that ID, which becomes the most recent, or null.
    CKivRefCntID* findObjectByID(int32_t id);

    void forgetObject(CKivRefCntID* object);
    void promoteEntry(CKivMRUEntry* entry);
    void clear();
};

/// A cache of five metaclasses, for an application's own use.
class CKivMetaCache final : public CKivMRUCacheBase {
public:
    CKivMetaCache();

private:
    static constexpr int32_t kCapacity = 5;

    CKivMRUEntry fEntries[kCapacity];
};
