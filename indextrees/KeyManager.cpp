#include "kiv/indextrees/KeyManager.h"

#include <type_traits>
#include <vector>

#include "kiv/indextrees/Collection.h"
#include "kiv/indextrees/IDKey.h"
#include "kiv/indextrees/TypedEntry.h"
#include "kiv/keys/BlobKey.h"
#include "kiv/keys/ComplexKey.h"
#include "kiv/keys/TextKey.h"

namespace {

// Serving a key

/// A member by which an index is ordered, and the type in which its entries hold it.
struct OrderedMember {
    KivTag tag;
    KivBaseType type;
};

constexpr OrderedMember kOrderEnd = {kKivNullTag, kKivNullType};
constexpr OrderedMember kByObjectID = {kKivIdentityTag, kKivObjectIDType};

bool FitTerms(CKivAndKeyBase& key, const OrderedMember* members);

/// Whether a term can steer a search by the first of `members`.
bool FollowsOrder(CKivKey& term, const OrderedMember* members) {
    if (CKivAndKeyBase* nested = term.asAndKey()) return FitTerms(*nested, members);
    return term.getTag() == members->tag && term.canPositionSearchIn(members->type);
}

/// Whether all that a term lets through has one value, and so lies in the order of the next tag.
bool PinsValue(CKivKey& term) {
    return term.getMatchMask() == kKivEqual && !term.isMatchAll() &&
           !term.hasFlag(kKivKeyWildcard) && term.asAndKey() == nullptr;
}

/// Brings the terms that follow the order of `members` to the front, as far as the key allows, and
/// records their number in the key. Answers whether there are any.
bool FitTerms(CKivAndKeyBase& key, const OrderedMember* members) {
    int16_t placed = 0;
    for (bool pinned = key.canPositionSearch(); pinned && members->tag != kKivNullTag; ++members) {
        pinned = false;
        for (int16_t position = placed; position < key.getTermCount(); ++position) {
            if (position > placed && !key.hasFlag(kKivKeyReorderTerms)) break;
            CKivKey& term = *key.getTermAtOffset(position);
            if (!FollowsOrder(term, members)) continue;
            pinned = pinned || PinsValue(term);
            key.swapTerms(position, placed++);
        }
    }
    key.setOrderedTermCount(placed);
    return placed > 0;
}

/// The members of an order given as a list of tags. Of these only the object ID is known to be
/// held in its own type, so a term on any other steers no search.
std::vector<OrderedMember> MembersOf(const KivTag* tags) {
    std::vector<OrderedMember> members;
    for (; *tags != kKivNullTag; ++tags) {
        members.push_back({*tags, *tags == kKivIdentityTag ? kKivObjectIDType : kKivNullType});
    }
    members.push_back(kOrderEnd);
    return members;
}

CKivKey* AsKey(const void* argument) {
    return static_cast<CKivKey*>(const_cast<void*>(argument));
}

void Answer(void* out, bool serves) {
    *static_cast<uint8_t*>(out) = serves ? 1 : 0;
}

// Unique keys

using ValueKey = TKivSwizzler<CKivTypeKey>;

/// Whether keys of this type point to their text.
template <class T>
constexpr bool kIsPointerText = std::is_pointer_v<typename T::Value>;

template <class T>
using KeyOf = std::conditional_t<KivIsTextType(T::FBaseType), TKivKey<T>, TKivTypeKey<T>>;

/// A key that holds its value in itself. Empty unless `fetch` fills that in.
template <class T, class Fetch>
ValueKey KeyInPlace(KivTag tag, Fetch fetch) {
    ValueKey key = new KeyOf<T>(tag);
    if (!fetch(*static_cast<typename T::Value*>(key->getValuePtr(T::FBaseType)))) key.reset();
    return key;
}

/// The text is copied, since loading the nodes of a search may recycle the object's own.
template <class T>
ValueKey KeyOnText(KivTag tag, const typename T::Char* text) {
    ValueKey key = new TKivKey<T>(tag);
    key->setValue(T::FArrayType, text);
    return key;
}

template <class T>
bool IsBlobHeld(KivTag tag) {
    return std::is_same_v<T, PKivStringPtrType> &&
           KivIsBlobTextType(KivBaseTypeOf(KivDataTypeOfTag(tag)));
}

template <class T>
ValueKey KeyFromObject(const CKivPersist& object, KivTag tag) {
    if constexpr (kIsPointerText<T>) {
        if (IsBlobHeld<T>(tag)) return KivGetBlobStringKey(&object, tag);
        typename T::Value text = nullptr;
        return object.getValue(tag, T::FBaseType, &text) ? KeyOnText<T>(tag, text) : ValueKey();
    } else if constexpr (std::is_same_v<T, PKivNativeStringType>) {
        return KeyInPlace<T>(
            tag, [&](CKivString& text) { return object.getValue(tag, T::FBaseType, &text); });
    } else {
        return KeyInPlace<T>(
            tag, [&](auto& value) { return TKivTypeKey<T>::GetObjectValue(&object, tag, value); });
    }
}

template <class T>
ValueKey KeyFromEntry(const EKivKeySource& entry, KivTag tag) {
    if constexpr (kIsPointerText<T>) {
        // A cut entry has no terminator of its own.
        typename T::Char text[kKivEntryTextLength + 1] = {};
        if (IsBlobHeld<T>(tag) || !entry.fGetValue(entry.fEntry, tag, T::FArrayType, text)) {
            return {};
        }
        return KeyOnText<T>(tag, text);
    } else {
        return KeyInPlace<T>(tag, [&](auto& value) {
            return entry.fGetValue(entry.fEntry, tag, T::FBaseType, &value);
        });
    }
}

void MakeUniqueKey(TKivSwizzler<CKivKey>& out, const ValueKey& value, KivObjectID id) {
    out.reset();
    if (!value) return;
    value->markAsIndexKey(id);
    const TKivSwizzler<CKivAndKey> key = new CKivAndKey;
    key->addTerm(value);
    key->addTerm(CKivIDKey::NewExact(id));
    key->setOrderedTermCount(key->getTermCount());
    out = key.get();
}

}  // namespace

void KivAnswerCanServe(void* out, const void* key, KivTag indexedTag, KivBaseType indexType) {
    const OrderedMember members[] = {{indexedTag, indexType},
                                     indexedTag == kKivIdentityTag ? kOrderEnd : kByObjectID,
                                     kOrderEnd};
    Answer(out, key == nullptr || FollowsOrder(*AsKey(key), members));
}

void CKivCollection::KeyManager(void* out, uint32_t request, const void* argument,
                                const void* tagList, const void*) {
    if (request == kKivKeyManagerCanServe) {
        static constexpr OrderedMember kByID[] = {kByObjectID, kOrderEnd};
        CKivAndKeyBase* key = argument != nullptr ? AsKey(argument)->asAndKey() : nullptr;
        if (key == nullptr) {
            Answer(out, false);
        } else if (tagList == nullptr) {
            Answer(out, FitTerms(*key, kByID));
        } else {
            Answer(out, FitTerms(*key, MembersOf(static_cast<const KivTag*>(tagList)).data()));
        }
    } else if (request == kKivKeyManagerObjectKey) {
        *static_cast<TKivSwizzler<CKivKey>*>(out) =
            CKivIDKey::NewExact(static_cast<const CKivPersist*>(argument)->getID());
    }
}

template <class T>
void TKivValueKeyManager<T>::GetObjectKey(TKivSwizzler<CKivKey>& key, const CKivPersist* object) {
    MakeUniqueKey(key, KeyFromObject<T>(*object, KivGetIndexedTag()), object->getID());
}

template <class T>
void TKivValueKeyManager<T>::GetEntryKey(TKivSwizzler<CKivKey>& key, const EKivKeySource& entry) {
    MakeUniqueKey(key, KeyFromEntry<T>(entry, KivGetIndexedTag()), entry.fID);
}

template class TKivValueKeyManager<PKivBooleanType>;
template class TKivValueKeyManager<PKivShortType>;
template class TKivValueKeyManager<PKivULongType>;
template class TKivValueKeyManager<PKivLongType>;
template class TKivValueKeyManager<PKivLongLongType>;
template class TKivValueKeyManager<PKivFloatType>;
template class TKivValueKeyManager<PKivDoubleType>;
template class TKivValueKeyManager<PKivLongDoubleType>;
template class TKivValueKeyManager<PKivGuidType>;
template class TKivValueKeyManager<PKivNativeStringType>;
template class TKivValueKeyManager<PKivStringPtrType>;
template class TKivValueKeyManager<PKivUnicodePtrType>;
