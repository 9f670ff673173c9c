/*
 * Describes a search by class, subclass flag, order and optional key, and moves that description
 * to and from a stream. writeObject and readObject have to treat the parts in the same sequence:
 * flag, class ID, order, key tag, then the key if its tag is not null. A change to one of them
 * needs the same change in the other, and in kFixedLength if a part of fixed size is involved.
 */
#include "kiv/navigation/Select.h"

#include "kiv/keys/Key.h"
#include "kiv/objectmodel/Persist.h"
#include "kiv/storage/Stream.h"

namespace {

/// The flag, the class ID and the key's tag.
constexpr int32_t kFixedLength = 1 + 4 + 4;

/// The tag that announces `key` in the stored form; the null tag says that no key follows.
KivTag AnnouncingTag(const CKivKey* key) {
    if (key == nullptr || !key->hasStoredForm()) return kKivNullTag;
    // A key without a tag of its own is announced by the generic key ID, since its null tag would
    // tell the reader that no key follows.
    return key->getTag() != kKivNullTag ? key->getTag() : static_cast<KivTag>(kKivGenericKeyID);
}

}  // namespace

CKivSelect::CKivSelect() : CKivSelect(kKivPersistID) {}

CKivSelect::CKivSelect(KivClassID classID, bool includeSubclasses, CKivKey* key,
                       const CKivOrder* order)
    : fIncludeSubclasses(includeSubclasses),
      fClassID(classID),
      fOrder(order != nullptr ? *order : CKivOrder()),
      fKey(key) {}

CKivSelect::CKivSelect(KivClassID classID, bool includeSubclasses, CKivKey* key, KivTag sortTag)
    : fIncludeSubclasses(includeSubclasses), fClassID(classID), fOrder{sortTag}, fKey(key) {}

// Without cloneKey the two selections share one key object, so a change made to that key shows in
// both. A missing key stays missing either way.
CKivSelect::CKivSelect(const CKivSelect& other, bool cloneKey)
    : fIncludeSubclasses(other.fIncludeSubclasses),
      fClassID(other.fClassID),
      fOrder(other.fOrder),
      fKey(cloneKey && other.fKey ? other.fKey->clone() : other.fKey.get()) {}

bool CKivSelect::isOrdered() const {
    return fOrder.getFirstTag() != kKivNullTag;
}

CKivKey* CKivSelect::getKey() const {
    return fKey;
}

void CKivSelect::setKey(CKivKey* key) {
    fKey = key;
}

int32_t CKivSelect::getFileLength(const CKivFormat* format) const {
    return kFixedLength + CKivOrder::GetFileLength(format) +
           (fKey ? fKey->getFileLength(format) : 0);
}

void CKivSelect::writeObject(CKivStream* stream, KivTag tag) const {
    stream->writeBoolean(fIncludeSubclasses, tag);
    stream->writeID(fClassID, tag);
    fOrder.writeObject(stream, tag);
    const KivTag keyTag = AnnouncingTag(fKey);
    stream->writeTag(keyTag, tag);
    if (keyTag != kKivNullTag) fKey->writeObject(stream, pKivKeyType);
}

void CKivSelect::readObject(CKivStream* stream, KivTag tag) {
    fIncludeSubclasses = stream->readBoolean(tag);
    fClassID = stream->readID(tag);
    fOrder.readObject(stream, tag);
    const KivTag keyTag = stream->readTag(tag);
    // Cleared before the tag is examined, so that a selection read over an older one does not keep
    // the old key when none follows.
    fKey.reset();
    if (keyTag != kKivNullTag) stream->readKey(fKey, keyTag, true, pKivKeyType);
}
