#pragma once

#include <cstdint>

#include "kiv/indextrees/Collection.h"
#include "kiv/keys/Key.h"
#include "kiv/metadata/Convert.h"
#include "kiv/metadata/TypeCodes.h"

/// What a logical record adds to the length of the key base, before its terms.
inline constexpr int32_t kKivLogicalRecordLength = 6;

/// The index node that `compare` is given together with an entry position.
inline const CKivCollection* KivAsNode(const CKivPersistBase* target) {
    return static_cast<const CKivCollection*>(target);
}

/// A member of an entry or, for a negative position, of the object `source`.
inline bool KivFetchValue(const CKivPersistBase* source, int32_t position, KivTag tag,
                          KivBaseType type, void* value) {
    return position >= 0 ? KivAsNode(source)->getEntryValue(position, tag, type, value)
                         : source->getValue(tag, type, value);
}

constexpr int32_t KivRelationOf(int difference) {
    if (difference == 0) return kKivEqual;
    return difference < 0 ? kKivLess : kKivGreater;
}

/// Keeps a hash off the two reserved values; 0 means that none is cached.
constexpr uint32_t KivUsableHash(uint32_t hash) {
    if (hash == 0) return 1;
    return hash == UINT32_MAX ? UINT32_MAX - 1 : hash;
}

/// Converts a value given to a key's `setValue`. A key takes a text of a pointer type as the text
/// itself, as the pointer keys do, where `CKivType::Convert` wants the place of the pointer.
inline bool KivConvertKeyValue(KivBaseType type, const void* value, KivBaseType keyType,
                               void* destination) {
    if (type == kKivStringPtrType || type == kKivUnicodePtrType) {
        return CKivType::Convert(type, &value, keyType, destination);
    }
    return CKivType::Convert(type, value, keyType, destination);
}
