/*
 * Describes a field that holds a counted reference to a key. In memory only the reference is
 * handed over, while on a stream the whole key is written out, or the null tag in its place.
 * getFileLength, writeObject and readObject must agree on when the null tag is used.
 */
#include "kiv/metadata/KeyMember.h"

#include "kiv/keys/Key.h"
#include "kiv/storage/Stream.h"
#include "metadata/Unaligned.h"

namespace {

/// No key is stored as the null tag, where a key would begin with its class ID.
constexpr int32_t kNoKeyLength = sizeof(KivTag);

bool Transfer(KivBaseType type, const void* source, void* destination) {
    if (type != kKivKeyType) return false;
    // The source is read as a bare pointer even when it is the field itself, so a swizzler must
    // begin with its pointer. The destination is assigned as a swizzler and must already be
    // constructed.
    static_cast<CKivSwizzler*>(destination)->assign(KivTake<const CKivRefCnt*>(source));
    return true;
}

}  // namespace

int32_t CKivKeyMember::getFileLength(const void* image, const CKivFormat* format) const {
    const TKivSwizzler<CKivKey> key = valueOrBlank(image);
    // This is the same test as in writeObject. If the two differed, the length announced would not
    // match the bytes written.
    return key && key->hasStoredForm() ? key->getFileLength(format) : kNoKeyLength;
}

bool CKivKeyMember::getValue(const void* image, KivBaseType type, void* out) const {
    return isInMemory() && Transfer(type, &field(image), out);
}

bool CKivKeyMember::setValue(void* image, KivBaseType type, const void* in) {
    if (type == kKivKeyType) {
        // The check comes before the test for memory, so an unfit key is refused even where no
        // field would take it. An object that is no key reaches the check as null.
        KivRequireStorableKey(dynamic_cast<const CKivKeyBase*>(KivTake<const CKivRefCnt*>(in)));
    }
    return isInMemory() && Transfer(type, in, &field(image));
}

bool CKivKeyMember::getDefaultValue(KivBaseType type, void* out) const {
    return Transfer(type, &fDefault, out);
}

void CKivKeyMember::readObject(void* image, CKivStream* stream, CKivPersist*) {
    const KivTag keyTag = stream->getKeyTag(pKivKeyType);
    // Leaving here keeps the field as it was, whereas the null tag below empties it.
    if (keyTag == 0) return;  // The stream does not carry keys.

    TKivSwizzler<CKivKey> key;
    if (keyTag == kKivNullTag) {
        // writeObject stored the null tag as one long. It is read here only to move past it, and
        // `key` stays empty.
        stream->readLong(pKivKeyType);
    } else {
        stream->readKey(key, keyTag, true, pKivKeyType);
    }
    store(image, key);
}

void CKivKeyMember::writeObject(const void* image, CKivStream* stream) {
    const TKivSwizzler<CKivKey> key = valueOrBlank(image);
    if (key && key->hasStoredForm()) {
        key->writeObject(stream, pKivKeyType);
    } else {
        stream->writeLong(kKivNullTag, pKivKeyType);
    }
}
