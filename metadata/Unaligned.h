#pragma once

#include <cstring>

// Values come and go through untyped addresses, which callers need neither align nor declare with
// exactly the type that the engine uses.

template <class Value>
Value KivTake(const void* address) {
    Value value;
    std::memcpy(static_cast<void*>(&value), address, sizeof value);
    return value;
}

template <class Value>
void KivPut(void* address, const Value& value) {
    std::memcpy(address, &value, sizeof value);
}

/// Stores a pointer at an address that may be declared as a pointer to anything.
inline void KivPutPointer(void* address, const void* pointer) {
    KivPut(address, pointer);
}
