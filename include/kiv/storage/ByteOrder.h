#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

// A database file is the same bytes on every host. Numbers are little-endian in it; UTF-16 units,
// enumerations, GUID fields and long doubles are big-endian. Memory is always in the host's order.

/// Turns a number from the host's byte order into `Order`, or back.
template <std::endian Order, class Number>
void KivReorder(std::array<unsigned char, sizeof(Number)>& bytes) {
    if constexpr (Order != std::endian::native) std::reverse(bytes.begin(), bytes.end());
}

/// Reads a number stored in `Order`. The bytes need not be aligned.
template <std::endian Order, class Number>
Number KivLoad(const void* stored) {
    std::array<unsigned char, sizeof(Number)> bytes;
    std::memcpy(bytes.data(), stored, bytes.size());
    KivReorder<Order, Number>(bytes);
    return std::bit_cast<Number>(bytes);
}

/// Stores a number in `Order`. The bytes need not be aligned.
template <std::endian Order, class Number>
void KivStore(void* stored, Number value) {
    auto bytes = std::bit_cast<std::array<unsigned char, sizeof(Number)>>(value);
    KivReorder<Order, Number>(bytes);
    std::memcpy(stored, bytes.data(), bytes.size());
}

template <class Number>
Number KivLoadLittle(const void* stored) {
    return KivLoad<std::endian::little, Number>(stored);
}

template <class Number>
Number KivLoadBig(const void* stored) {
    return KivLoad<std::endian::big, Number>(stored);
}

template <class Number>
void KivStoreLittle(void* stored, Number value) {
    KivStore<std::endian::little>(stored, value);
}

template <class Number>
void KivStoreBig(void* stored, Number value) {
    KivStore<std::endian::big>(stored, value);
}

/// Turns UTF-16 units from the host's order into the stored order, or back, in place.
inline void KivReorderUnits(void* units, size_t unitCount) {
    if constexpr (std::endian::native != std::endian::big) {
        auto* bytes = static_cast<unsigned char*>(units);
        for (size_t i = 0; i < unitCount; ++i) std::swap(bytes[2 * i], bytes[2 * i + 1]);
    }
}
