#pragma once

#include <cstdint>

#include "kiv/metadata/Order.h"
#include "kiv/objectmodel/Types.h"

/// Describes one index of a class, or serves as a pattern to look for one. A descriptor that is to
/// be added is made with `new` and then belongs to the metaclass.
struct CKivIndex {
    CKivIndex() = default;
    CKivIndex(KivClassID indexClassID, KivClassID classID, const CKivOrder& order)
        : fIndexClassID(indexClassID), fClassID(classID), fOrder(order) {}

    /// A copy is in no list.
    CKivIndex(const CKivIndex& other)
        : fIndexClassID(other.fIndexClassID),
          fClassID(other.fClassID),
          fShareCount(other.fShareCount),
          fOrder(other.fOrder) {}
    CKivIndex& operator=(const CKivIndex&) = delete;

    /// Whether the index holds the objects themselves, as the object-ID index does. A class has at
    /// most one such index, and it comes first.
    bool isPrimary() const;

    /// Ends the order of a secondary index with the object ID, which sorts the equal values.
    void completeOrder();

    /// Whether this is the index of `declared`, an order that may lack the object ID which
    /// completes it.
    bool hasOrder(const CKivOrder& declared) const;

    /// The class of the index's leaf nodes. In a pattern 0 means any.
    KivClassID fIndexClassID = 0;
    /// The class that defines the index, also in a subclass's copy. In a pattern 0 means any.
    KivClassID fClassID = 0;
    /// How many classes use this definition.
    int16_t fShareCount = 1;
    CKivOrder fOrder;
    CKivIndex* fNext = nullptr;
};
