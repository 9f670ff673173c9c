#pragma once

#include <cstdint>

#include "kiv/keys/Key.h"

class CKivPersist;

// A key manager is the function, kept in the metaclass of an index's leaves, that ties keys to the
// index whose order is `CKivMetaClassBase::FSysOrder`. It takes (out, request, argument, extra,
// extra2); callers pass null for the last two.

/// 'ncsp': can the index position a search with this key, or with none? `out` is one byte. The
/// terms of an AND key are brought into the index's order, and those that follow it are counted in
/// the key.
inline constexpr uint32_t kKivKeyManagerCanServe = 0x6E637370;

/// 'ngky': the key of exactly this `CKivPersist`'s entry. `out` is a `TKivSwizzler<CKivKey>`, left
/// empty when the object has no value to be indexed. The key does not refer to the object.
inline constexpr uint32_t kKivKeyManagerObjectKey = 0x6E676B79;

/// 'ngek': the same for an entry of the index's leaves.
inline constexpr uint32_t kKivKeyManagerEntryKey = 0x6E67656B;

/// The member that the current index is ordered by, or `otherwise` when no order is current.
inline KivTag KivGetIndexedTag(KivTag otherwise = kKivNullTag) {
    const CKivOrder& order = CKivMetaClassBase::FSysOrder;
    return order.isEmpty() ? otherwise : order.getFirstTag();
}

/// Answers `kKivKeyManagerCanServe` for an index ordered by `indexedTag`, whose entries hold it as
/// `indexType`, and then by object ID.
void KivAnswerCanServe(void* out, const void* key, KivTag indexedTag, KivBaseType indexType);

/// An index entry of any layout, as far as its unique key is concerned.
struct EKivKeySource {
    KivObjectID fID;
    const void* fEntry;
    bool (*fGetValue)(const void* entry, KivTag tag, KivBaseType type, void* value);
};

/// The key manager of the secondary indices whose keys hold a `T`. A unique key is an AND key of
/// the value and the object ID.
template <class T>
class TKivValueKeyManager {
public:
    static void GetObjectKey(TKivSwizzler<CKivKey>& key, const CKivPersist* object);
    static void GetEntryKey(TKivSwizzler<CKivKey>& key, const EKivKeySource& entry);
};

/// The key manager of one leaf class. `IndexTraits::Entry` is the entry of its leaves.
template <class EntryTraits, class T, class IndexTraits>
class TKivKeyManager {
public:
    static void KeyManager(void* out, uint32_t request, const void* argument, const void*,
                           const void*) {
        if (request == kKivKeyManagerCanServe) {
            KivAnswerCanServe(out, argument, KivGetIndexedTag(),
                              IndexTraits::Class::Type::FBaseType);
            return;
        }
        auto& key = *static_cast<TKivSwizzler<CKivKey>*>(out);
        if (request == kKivKeyManagerObjectKey) {
            TKivValueKeyManager<T>::GetObjectKey(key, static_cast<const CKivPersist*>(argument));
        } else if (request == kKivKeyManagerEntryKey) {
            const KivObjectID id = static_cast<const Entry*>(argument)->getID();
            TKivValueKeyManager<T>::GetEntryKey(key, {id, argument, GetEntryValue});
        } else {
            key = nullptr;
        }
    }

private:
    using Entry = typename IndexTraits::Entry;

    static bool GetEntryValue(const void* entry, KivTag tag, KivBaseType type, void* value) {
        return static_cast<const Entry*>(entry)->getValue(tag, type, value);
    }
};
