/*
 * Object-ID search keys are made, copied and written here; setting a value other than 0 makes a
 * key exact, while NewExact does so for 0 too.
 */
#include "kiv/indextrees/IDKey.h"

#include "kiv/storage/Stream.h"

void CKivIDKey::New(CKivSwizzler& out) {
    out.assign(new CKivIDKey);
}

CKivIDKey* CKivIDKey::NewExact(KivObjectID id) {
    auto* key = new CKivIDKey(id);
    key->setMatchAll(false);
    return key;
}

CKivKey* CKivIDKey::clone() const {
    return new CKivIDKey(*this);
}

CKivKey* CKivIDKey::getAnother() const {
    return new CKivIDKey;
}

bool CKivIDKey::setValue(KivBaseType type, const void* value) {
    if (!TKivTypeKey::setValue(type, value)) return false;
    if (getValue() != 0) setMatchAll(false);
    return true;
}

void CKivIDKey::writeObject(CKivStream* stream, KivTag itemTag) const {
    stream->openComparision(kKivIDKeyID, this, itemTag);
    // A key that ignores its value is written as a comparison without one.
    if (!ignoresValue()) stream->writeID(getValue(), kKivKeyValueTag);
    stream->closeComparision();
}
