#pragma once

#include <cstdint>

#include "kiv/objectmodel/Types.h"

inline constexpr KivClassID kKivInodeClassID = static_cast<KivClassID>(0x81000080);
inline constexpr KivClassID kKivHnodeClassID = static_cast<KivClassID>(0x81000480);
inline constexpr KivClassID kKivIDIndexClassID = static_cast<KivClassID>(0x815A0097);
inline constexpr KivClassID kKivIDListClassID = static_cast<KivClassID>(0x815A008B);
inline constexpr KivClassID kKivIDSwizzledIndexClassID = static_cast<KivClassID>(0x815A00A9);

/// The bits of an index class ID that describe the index and not the class of its leaves.
inline constexpr uint32_t kKivIndexIDMask = 0xFC20;

/// In an index class ID: the tree grows hash nodes above its leaves, not branches.
inline constexpr uint32_t kKivHashIndexFlag = 0x0400;

/// The registered class of the leaves of a tree with this index class ID.
constexpr KivClassID KivLeafClassID(KivClassID indexClassID) {
    // One of the masked bits is part of the swizzled index's own class ID.
    constexpr auto kSwizzled = static_cast<uint32_t>(kKivIDSwizzledIndexClassID);
    const auto bits = static_cast<uint32_t>(indexClassID);
    if ((bits & (~kKivIndexIDMask | kSwizzled)) == kSwizzled) return kKivIDSwizzledIndexClassID;
    return static_cast<KivClassID>(bits & ~kKivIndexIDMask);
}

/// The class of the leaves of secondary indices on values of this type.
constexpr KivClassID KivTypedLeafClassID(KivBaseType type) {
    constexpr uint32_t kUntyped = 0x81000080;
    return static_cast<KivClassID>(kUntyped | uint32_t{type} << 16);
}

/// Whether this is the class of the leaves of a secondary index on a value type. Their entries
/// hold values and IDs only, never a loaded object.
constexpr bool KivIsTypedLeafClass(KivClassID classID) {
    constexpr uint32_t kTypeMask = 0x00FF0000;
    const auto leaf = static_cast<uint32_t>(classID);
    return (leaf & ~kTypeMask) == static_cast<uint32_t>(KivTypedLeafClassID(0)) &&
           (leaf & kTypeMask) != 0;
}

/// Whether a tree with this index class ID has the leaves of a secondary index on a value type.
/// Polite recycling leaves those in memory, as it does every branch.
constexpr bool KivHasTypedLeaves(KivClassID indexClassID) {
    return KivIsTypedLeafClass(KivLeafClassID(indexClassID));
}

/// Whether this is the class ID of one of the engine's tree nodes.
constexpr bool KivIsNodeClass(KivClassID classID) {
    constexpr uint32_t kNodeKind = 0x81;
    return static_cast<uint32_t>(classID) >> 24 == kNodeKind;
}

/// Whether the leaves of such a tree own their objects, as those of the object-ID index do.
constexpr bool KivIsPrimaryIndex(KivClassID indexClassID) {
    // The catalogue's and the free list's nodes have the same entry kind, but no value type.
    constexpr uint32_t kValueTypeMask = 0x00FF0000;
    constexpr uint32_t kEntryKindMask = 0x70;
    constexpr uint32_t kPrimaryKind = 0x10;
    const auto bits = static_cast<uint32_t>(indexClassID);
    return (bits & kEntryKindMask) == kPrimaryKind && (bits & kValueTypeMask) != 0;
}

constexpr bool KivIsHashIndex(KivClassID indexClassID) {
    return (static_cast<uint32_t>(indexClassID) & kKivHashIndexFlag) != 0;
}
