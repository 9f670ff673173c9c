#pragma once

#include <cstddef>
#include <new>

#include "kiv/objectmodel/Pool.h"

/// Makes the keys of class `Self` come from a pool and go back to it as soon as they are released:
/// several are made for every search and insertion. Subclasses of the same size share the pool.
template <class Self, class Base>
class TKivPooledKey : public Base {
public:
    using Base::Base;

    static void* operator new(size_t size) {
        return size == sizeof(Self) ? FPool.alloc(size) : ::operator new(size);
    }

    static void operator delete(void* block, size_t size) {
        if (size == sizeof(Self)) {
            FPool.free(block, size);
        } else {
            ::operator delete(block);
        }
    }

    void destruct() const override { delete this; }

    static inline constinit CKivPoolBase FPool;
};
