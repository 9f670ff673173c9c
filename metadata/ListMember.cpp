#include "kiv/metadata/ListMember.h"

#include "kiv/indextrees/Collection.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/objectmodel/Failure.h"
#include "metadata/Unaligned.h"

CKivListMember::CKivListMember(int32_t offset, int32_t entrySize, int32_t maxEntries, KivTag tag,
                               const char* name, CKivMember* entryMember)
    : CKivComplexMember(offset, tag, name),
      fEntrySize(entrySize),
      fMaxEntries(maxEntries),
      fEntryMember(entryMember),
      fEntryRecord(dynamic_cast<const CKivRecordMember*>(entryMember)) {}

bool CKivListMember::getCount(const void* image, int32_t* count) const {
    if (fCountMember != nullptr) return fCountMember->getValue(image, kKivLongType, count);
    *count = fMaxEntries;
    return false;
}

void* CKivListMember::entryAddress(const void* image, int32_t index) const {
    return static_cast<char*>(fieldAddress(image)) + std::ptrdiff_t{index} * fEntrySize;
}

template <class Action>
void CKivListMember::forEachEntry(const void* image, Action action) const {
    int32_t count = 0;
    getCount(image, &count);
    KivRequire(count >= 0 && count <= fMaxEntries);
    for (int32_t index = 0; index < count; ++index) action(entryAddress(image, index));
}

int32_t CKivListMember::getFileLength(const void* image, const CKivFormat* format) const {
    return fEntryMember->getFileLength(entryAddress(image, 0), format) * fMaxEntries;
}

bool CKivListMember::getValue(const void* image, KivBaseType type, void* out) const {
    if (type != kKivListType && type != kKivPointerType) return false;
    KivPutPointer(out, fieldAddress(image));
    return true;
}

bool CKivListMember::entryHasTag(KivTag tag) const {
    return fEntryRecord != nullptr ? fEntryRecord->getEmbeddedMemberByTag(tag) != nullptr
                                   : fEntryMember->getTag() == tag;
}

bool CKivListMember::getEntryValue(const void* image, int32_t index, KivTag tag, KivBaseType type,
                                   void* out) const {
    return entryHasTag(tag) && fEntryMember->getValue(entryAddress(image, index), type, out);
}

bool CKivListMember::setEntryValue(const void* image, int32_t index, KivTag tag, KivBaseType type,
                                   void* in) const {
    return entryHasTag(tag) && fEntryMember->setValue(entryAddress(image, index), type, in);
}

void CKivListMember::readEntry(void* image, CKivCollection* node, CKivDoDBVerb&, int32_t index,
                               CKivStream* stream, uint8_t) {
    fEntryMember->readObject(entryAddress(image, index), stream, node);
}

void CKivListMember::writeEntry(void* image, CKivCollection*, int32_t index, CKivStream* stream) {
    fEntryMember->writeObject(entryAddress(image, index), stream);
}

void CKivListMember::readObject(void* image, CKivStream* stream, CKivPersist* owner) {
    int32_t count = 0;
    if (getCount(image, &count) && (count < 0 || count > fMaxEntries)) {
        // The owner's destructor will still walk the live entries.
        count = 0;
        fCountMember->setValue(image, kKivLongType, &count);
        KivFail(kKivOSErrorMessage);
    }
    forEachEntry(image, [&](void* entry) { fEntryMember->readObject(entry, stream, owner); });
}

void CKivListMember::writeObject(const void* image, CKivStream* stream) {
    forEachEntry(image, [&](void* entry) { fEntryMember->writeObject(entry, stream); });
}

void CKivListMember::resetValue(void* image, CKivParent* parent) {
    forEachEntry(image, [&](void* entry) { fEntryMember->resetValue(entry, parent); });
}

void CKivListMember::convert(void* image, CKivFormat* inFormat, CKivFormat* outFormat) {
    forEachEntry(image, [&](void* entry) { fEntryMember->convert(entry, inFormat, outFormat); });
}

void CKivListMember::lock(const void* image) {
    forEachEntry(image, [&](void* entry) { fEntryMember->lock(entry); });
}

void CKivListMember::unlock(const void* image) {
    forEachEntry(image, [&](void* entry) { fEntryMember->unlock(entry); });
}

bool CKivListMember::orphanAll(void* image, CKivPersist* owner, bool direct) {
    bool allOrphaned = true;
    forEachEntry(
        image, [&](void* entry) { allOrphaned &= fEntryMember->orphanAll(entry, owner, direct); });
    return allOrphaned;
}
