#pragma once

#include <cstdint>

#include "kiv/indextrees/NodeClass.h"
#include "kiv/keys/Key.h"

/// In an index class ID: an object has an entry for each of several values.
inline constexpr KivClassID kKivInvertedIndexFlag = 0x2000;

/// The ID of a secondary index on values of `type`.
constexpr KivClassID KivSecondaryIndexID(KivBaseType type) {
    constexpr uint32_t kUntyped = 0x810000A0;
    return static_cast<KivClassID>(kUntyped | uint32_t{type} << 16);
}

/// The class ID of an index. Besides the class of its leaves it tells the type of the values,
/// whether the index holds the objects themselves, whether it is inverted, and a case sensitivity
/// (which changes no order).
class CKivIndexID {
public:
    explicit constexpr CKivIndexID(KivClassID classID) : fClassID(classID) {}

    /// The ID of a secondary index on a member. A tag that does not carry its type is looked up in
    /// the class and then in `fallbackClassID`, if that is not 0. Fails with "OS Error!" when there
    /// is no such member, or no index for its type.
    static KivClassID GetIDByDBNClassIDNTag(const CKivDatabase* database, KivClassID classID,
                                            KivTag tag, KivClassID fallbackClassID = 0);

    constexpr operator KivClassID() const { return fClassID; }

    /// The base type of the values by which the index is ordered; 0 for the engine's own trees.
    constexpr KivBaseType getType() const { return KivTypeOfClassID(fClassID); }

    constexpr bool isInverted() const { return (fClassID & kKivInvertedIndexFlag) != 0; }

    /// Whether the leaves hold the objects themselves.
    constexpr bool isPrimary() const { return KivIsPrimaryIndex(fClassID); }

    /// The default stands for the environment's. An index on anything but text gets none.
    void setCaseSensitivity(KivCaseSensitivity sensitivity);

private:
    KivClassID fClassID;
};
