/*
 * Keeps freed blocks in a ring and hands out the oldest again before turning to the heap, with a
 * capacity limiting how many wait.
 */
#include "kiv/objectmodel/Pool.h"

#include <new>

CKivCacheEntry* CKivPoolBase::takeOldest() {
    CKivCacheEntry* oldest = fFirst;
    Unlink(oldest);
    fFirst = oldest->fNext != oldest ? oldest->fNext : nullptr;
    --fCount;
    return oldest;
}

void* CKivPoolBase::alloc(std::size_t size) {
    // A waiting block is reused whatever `size` asks for, so one pool must serve one size.
    if (fFirst != nullptr) return PayloadOf(takeOldest());
    return PayloadOf(new (::operator new(sizeof(Header) + size)) Header);
}

void CKivPoolBase::free(void* block, std::size_t /*size*/) {
    Header* header = static_cast<Header*>(block) - 1;
    // With capacity 0, as after `end`, each block goes straight back to the heap.
    if (fCount >= fCapacity) {
        ::operator delete(header);
        return;
    }
    if (fFirst == nullptr) {
        fFirst = header->fNext = header->fPrevious = header;
    } else {
        linkLast(header);
    }
    ++fCount;
}

void CKivPoolBase::clear() {
    while (fFirst != nullptr) ::operator delete(takeOldest());
}

void CKivPoolBase::end() {
    clear();
    fCapacity = 0;
}
