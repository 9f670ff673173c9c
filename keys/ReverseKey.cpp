/*
 * Wraps another key and turns its order round: a comparison goes to the inner key, and less and
 * greater change places on the way back. The wrapper takes over some flags, the match mask and the
 * tag of the inner key when setKey is called, so that both agree from then on. Reading from a
 * stream also ends in setKey. Stored length, nesting depth and the stored record are built by
 * asking the inner key in turn.
 */
#include "kiv/keys/ReverseKey.h"

#include "keys/KeyInternals.h"
#include "kiv/storage/Stream.h"

namespace {

int32_t OtherSide(int32_t relation) {
    if (relation == kKivLess) return kKivGreater;
    return relation == kKivGreater ? kKivLess : relation;
}

}  // namespace

CKivReverseKeyBase::CKivReverseKeyBase(CKivKey* inner) {
    setKey(inner);
}

// The inner key is cloned, not shared, because setTag and getValuePtr reach through to it and
// would otherwise change both wrappers.
CKivReverseKeyBase::CKivReverseKeyBase(const CKivReverseKeyBase& other)
    : CKivKey(other), fInner(other.fInner ? other.fInner->clone() : nullptr) {}

void CKivReverseKeyBase::setKey(CKivKey* inner) {
    // A new key that is cloned instead goes when this reference does.
    const TKivSwizzler<CKivKey> given = inner;
    // A key that already contains this wrapper would close a loop in which holds and compare call
    // themselves without end. Its clone holds a copy of the wrapper instead: setKey(this) around a
    // key A gives the reverse of a reversed A.
    fInner = inner != nullptr && inner->holds(this) ? inner->clone() : inner;
    // Without an inner key the flags, mask and tag stay as they were.
    if (inner == nullptr) return;
    for (const uint32_t flag : {kKivKeyMatchAll, kKivKeyCaseSensitive, kKivKeyStringFlag2}) {
        setFlag(flag, inner->hasFlag(flag));
    }
    setMatchMask(inner->getMatchMask());
    // The qualified call sets the wrapper's tag alone; the override would send the inner key its
    // own tag back.
    CKivKey::setTag(inner->getTag());
}

int32_t CKivReverseKeyBase::compare(const CKivPersistBase* target, int32_t position,
                                    int32_t* order) const {
    if (!fInner) return *order = kKivNoSide;
    int32_t innerOrder = kKivEqual;
    // Order and answer are turned round separately, since the inner key may report different
    // values in them. Equal and kKivNoSide pass through OtherSide unchanged.
    const int32_t innerAnswer = fInner->compare(target, position, &innerOrder);
    *order = OtherSide(innerOrder);
    return OtherSide(innerAnswer);
}

bool CKivReverseKeyBase::canPositionSearch() const {
    return false;
}

bool CKivReverseKeyBase::holds(const CKivKeyBase* key) const {
    return key == this || (fInner && fInner->holds(key));
}

bool CKivReverseKeyBase::isOrderReversed() const {
    return true;
}

void CKivReverseKeyBase::setTag(KivTag tag) {
    CKivKey::setTag(tag);
    if (fInner) fInner->setTag(tag);
}

void* CKivReverseKeyBase::getValuePtr(KivBaseType type) {
    return fInner ? fInner->getValuePtr(type) : nullptr;
}

bool CKivReverseKeyBase::hasStoredForm() const {
    return fInner && fInner->hasStoredForm();
}

int32_t CKivReverseKeyBase::getFileLength(const CKivFormat* format) const {
    return CKivKey::getFileLength(format) + kKivLogicalRecordLength +
           (fInner ? fInner->getFileLength(format) : 0);
}

int32_t CKivReverseKeyBase::getNestingDepth() const {
    return 1 + (fInner ? fInner->getNestingDepth() : 0);
}

void CKivReverseKeyBase::readObject(CKivStream* stream, KivTag tag, int32_t matchMask,
                                    KivTag listTag) {
    CKivKey::readObject(stream, tag, matchMask, listTag);
    TKivSwizzler<CKivKey> inner;
    stream->readKey(inner, stream->getCurrentTag(), false, kKivNullTag);
    KivRequire(inner.get() != nullptr);
    // What the inner key holds replaces the mask and tag that the base has just read.
    setKey(inner);
}

void CKivReverseKeyBase::writeObject(CKivStream* stream, KivTag itemTag) const {
    // This also guards fInner below, since hasStoredForm is false without an inner key.
    if (!hasStoredForm()) return;
    stream->openLogical(kKivReverseKeyID, itemTag);
    stream->openList(itemTag);
    fInner->writeObject(stream, kKivKeyValueTag);
    stream->closeList();
    stream->closeLogical();
}

void CKivReverseKey::New(CKivSwizzler& out) {
    out.assign(new CKivReverseKey);
}

CKivKey* CKivReverseKey::clone() const {
    return new CKivReverseKey(*this);
}

CKivKey* CKivReverseKey::getAnother() const {
    return new CKivReverseKey;
}
