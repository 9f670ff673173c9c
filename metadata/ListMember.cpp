/*
 * Describes an array inside an object: a fixed capacity of equal entries, of which the first few
 * are live. The number of live entries stands in a separate count member, which has to be read
 * before the list. Work on the entries is passed to a single entry member, one address at a time,
 * through forEachEntry. On a container stream, entries with a plain layout are instead packed into
 * a buffer and moved in one transfer.
 */
#include "kiv/metadata/ListMember.h"

#include <array>
#include <cstddef>

#include "kiv/indextrees/Collection.h"
#include "kiv/metadata/PlainLayout.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/objectmodel/Failure.h"
#include "kiv/storage/Stream.h"
#include "metadata/Unaligned.h"

namespace {

/// The most that a list moves in one transfer, which is enough for the entries of any index node.
constexpr int32_t kMaxPlainBytes = 4096;

}  // namespace

// The cast leaves fEntryRecord null when the entries are single values, and entryHasTag decides by
// that whether to look inside the entry.
CKivListMember::CKivListMember(int32_t offset, int32_t entrySize, int32_t maxEntries, KivTag tag,
                               const char* name, CKivMember* entryMember)
    : CKivComplexMember(offset, tag, name),
      fEntrySize(entrySize),
      fMaxEntries(maxEntries),
      fEntryMember(entryMember),
      fEntryRecord(dynamic_cast<const CKivRecordMember*>(entryMember)) {}

void CKivListMember::setCountMember(CKivMember* countMember) {
    fCountMember = countMember;
    // Only a count member of this class can be told the capacity. For any other kind the limit is
    // still checked when the entries are walked.
    if (auto* bounded = dynamic_cast<CKivCountMember*>(countMember))
        bounded->setMaximum(fMaxEntries);
}

// True means that the count was read from the count member. Without such a member every entry is
// live and the answer is false. Callers set `count` to 0 beforehand, in case the count member
// gives no value.
bool CKivListMember::getCount(const void* image, int32_t* count) const {
    if (fCountMember != nullptr) return fCountMember->getValue(image, kKivLongType, count);
    *count = fMaxEntries;
    return false;
}

void* CKivListMember::entryAddress(const void* image, int32_t index) const {
    // The index is widened before the multiplication, so the offset is not computed in 32 bits.
    return static_cast<char*>(fieldAddress(image)) + std::ptrdiff_t{index} * fEntrySize;
}

template <class Action>
void CKivListMember::forEachEntry(const void* image, Action action) const {
    int32_t count = 0;
    getCount(image, &count);
    // A count outside 0 to fMaxEntries is refused before the first entry is touched, since the
    // loop would otherwise run past the array.
    KivRequire(count >= 0 && count <= fMaxEntries);
    for (int32_t index = 0; index < count; ++index) action(entryAddress(image, index));
}

int32_t CKivListMember::getFileLength(const void* image, const CKivFormat* format) const {
    // The room is reckoned for the full capacity and not for the live entries: 10 entries of 8
    // bytes take 80 even if 3 are live. The first entry stands for all, so their lengths must be
    // equal.
    return fEntryMember->getFileLength(entryAddress(image, 0), format) * fMaxEntries;
}

bool CKivListMember::getValue(const void* image, KivBaseType type, void* out) const {
    if (type != kKivListType && type != kKivPointerType) return false;
    // Hands out the address of the array itself and no copy, so the caller sees later changes and
    // must not outlive the object.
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
    // The node that holds the entry takes the part of the owner.
    fEntryMember->readObject(entryAddress(image, index), stream, node);
}

void CKivListMember::writeEntry(void* image, CKivCollection*, int32_t index, CKivStream* stream) {
    fEntryMember->writeObject(entryAddress(image, index), stream);
}

void CKivListMember::readObject(void* image, CKivStream* stream, CKivPersist* owner) {
    int32_t count = 0;
    // This check comes first because the count was just read from the stream. forEachEntry would
    // refuse a bad count too, but would leave it standing in the object.
    if (getCount(image, &count) && (count < 0 || count > fMaxEntries)) {
        // The owner's destructor will still walk the live entries.
        count = 0;
        // getCount returned true, so there is a count member to write the zero to.
        fCountMember->setValue(image, kKivLongType, &count);
        KivFail(kKivOSErrorMessage);
    }
    CKivPlainLayout layout;
    if (isPlain(stream, layout)) return readPlainly(image, layout, stream);
    forEachEntry(image, [&](void* entry) { fEntryMember->readObject(entry, stream, owner); });
}

void CKivListMember::writeObject(const void* image, CKivStream* stream) {
    CKivPlainLayout layout;
    // The choice must be made by the same test as in readObject, or the reader would expect
    // another form than was written.
    if (isPlain(stream, layout)) return writePlainly(image, layout, stream);
    forEachEntry(image, [&](void* entry) { fEntryMember->writeObject(entry, stream); });
}

// Fills `layout` as it answers, so the layout is of use only when the answer is true. The limit is
// tested against the capacity and not the count: 256 entries of 16 bytes just fit into 4096, while
// 257 do not. The buffer thus holds any valid count, and the form does not change as the list
// grows.
bool CKivListMember::isPlain(const CKivStream* stream, CKivPlainLayout& layout) const {
    return stream->isContainerStream() && fEntryMember->describePlainly(layout, 0) &&
           layout.getWidth() > 0 && layout.getWidth() * fMaxEntries <= kMaxPlainBytes;
}

void CKivListMember::readPlainly(void* image, const CKivPlainLayout& layout,
                                 CKivStream* stream) const {
    int32_t count = 0;
    getCount(image, &count);
    std::array<std::byte, kMaxPlainBytes> stored;
    // readObject has already checked the count, so the product stays within the buffer. An empty
    // list reads nothing, just as writePlainly writes nothing.
    if (count > 0) stream->readChunk(stored.data(), count * layout.getWidth(), fTag);
    const std::byte* in = stored.data();
    forEachEntry(image, [&](void* entry) {
        layout.decode(in, static_cast<std::byte*>(entry));
        in += layout.getWidth();
    });
}

void CKivListMember::writePlainly(const void* image, const CKivPlainLayout& layout,
                                  CKivStream* stream) const {
    std::array<std::byte, kMaxPlainBytes> stored;
    std::byte* out = stored.data();
    forEachEntry(image, [&](void* entry) {
        layout.encode(static_cast<const std::byte*>(entry), out);
        // After the loop `out` marks the end of the packed entries. Three entries of 8 bytes leave
        // it 24 bytes in, and that is the length written.
        out += layout.getWidth();
    });
    if (out != stored.data()) {
        stream->writeChunk(stored.data(), static_cast<int32_t>(out - stored.data()), fTag);
    }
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
    // The &= lets every entry be orphaned even after one has failed, where && would skip the rest.
    // An empty list gives true.
    forEachEntry(
        image, [&](void* entry) { allOrphaned &= fEntryMember->orphanAll(entry, owner, direct); });
    return allOrphaned;
}
