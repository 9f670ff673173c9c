// The state of a container stream, and the records built from plain values: lists, keys, objects
// and blobs. ContainerStreamTransfer.cpp moves the bytes.

#include "kiv/storage/ContainerStream.h"

#include <algorithm>
#include <cstdlib>

#include "kiv/keys/Key.h"
#include "kiv/metadata/LegacyMap.h"
#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/objectmodel/Recyclable.h"
#include "kiv/storage/Blob.h"
#include "kiv/storage/ContainerLocation.h"

namespace {

// A stream without a format counts as current, so its class IDs are not mapped.
bool IsLegacy(const CKivFormat* format) {
    return format != nullptr && format->isLegacy();
}

}  // namespace

// Without a database the members keep their defaults. Otherwise the length is set through the base
// class, since there are no blocks to dump yet.
CKivContainerStream::CKivContainerStream(CKivDatabase* database) {
    if (database == nullptr) return;
    fCreator = KivServicesOf(database)->getCreator();
    fType = KivServicesOf(database)->getType();
    fPhysicalLength = KivServicesOf(database)->getLength();
    CKivStream::setLength(fPhysicalLength, false);
}

// Discards the blocks, so whoever needs them written has to close or flush the stream first. The
// location is told to let go of its database before it is released itself.
CKivContainerStream::~CKivContainerStream() noexcept {
    discardIOBlocks();
    try {
        if (fLocation) fLocation->setTargetDatabase(nullptr);
        fLocation.reset();
    } catch (...) {
        // Letting go of a database can close it. A failure there has printed its message.
    }
}

uint32_t CKivContainerStream::getType() const {
    return fLocation ? fLocation->getType() : fType;
}

// Stored in both places, so the type survives when the location is taken away.
void CKivContainerStream::setType(uint32_t type) {
    fType = type;
    if (fLocation) fLocation->setType(type);
}

void CKivContainerStream::close() {
    if (!isOpen()) return;
    abandonLists(0);
    // If dumping fails part way, the remaining blocks are discarded and not left for a later use
    // of the stream.
    const TKivScopeFailure discard([this] { discardIOBlocks(); });
    fBlocks.dumpBlocks(0, UINT32_MAX);
}

void CKivContainerStream::flush(bool /*toDevice*/) {
    fBlocks.flush();
}

void CKivContainerStream::setLength(uint32_t length, bool physical) {
    // Blocks beyond the new end are dumped while the old length is still known.
    if (length < getLength()) fBlocks.dumpBlocks(length, getLength());
    CKivStream::setLength(length, physical);
    if (physical) fPhysicalLength = length;
}

CKivContainerLocation* CKivContainerStream::getLocation() const {
    return fLocation;
}

// Works on a clone, so later changes to the caller's location don't reach the stream. A null
// location clears it. Use adoptLocation to share the object itself.
void CKivContainerStream::setLocation(CKivContainerLocation* location) {
    TKivSwizzler<CKivContainerLocation> copy;
    if (location != nullptr) location->clone(copy);
    adoptLocation(copy);
}

void CKivContainerStream::adoptLocation(CKivContainerLocation* location) {
    fLocation = location;
}

CKivDatabase* CKivContainerStream::getDatabase() const {
    return fLocation ? fLocation->getTargetDatabase(false) : nullptr;
}

// Any permission other than the two for reading yields a writing state. It starts at mark 0 and is
// allocated for the caller.
CKivIOStateBase* CKivContainerStream::getNewIOState(int32_t permission) {
    const bool reads =
        permission == kKivReadPermission || permission == kKivAlternateReadPermission;
    return new CKivIOState(this, 0, reads ? kKivIORead : kKivIOWrite);
}

// When writing, the list counts as an item of the enclosing one, and a zero holds the place of its
// own count until closeList. When reading, the count comes from the stream. The depth rises last,
// so a failed read or write leaves no list open.
void CKivContainerStream::openList(KivTag /*tag*/) {
    KivRequire(fListDepth < kMaxListDepth);
    ListContext list;
    if (currentState().isWriting()) {
        if (fListDepth > 0) incrementListCount();
        list.start = getMark();
        writeShort(0, kKivNullTag);
    } else {
        list.count = readShort(kKivNullTag);
        KivRequire(list.count >= 0);
    }
    fLists[++fListDepth] = list;
}

// Three items in a list begun at mark 100 make this go back to 100 and write 3; the focus then
// restores the position. An empty list needs no rewrite, as the placeholder is already zero.
void CKivContainerStream::closeList() {
    KivRequire(fListDepth > 0);
    const ListContext list = fLists[fListDepth--];
    if (list.count > 0 && currentState().isWriting()) {
        const CKivIOFocus focus(this, list.start, kKivIOUpdate);
        writeShort(static_cast<int16_t>(list.count), kKivNullTag);
    }
}

void CKivContainerStream::incrementListCount() {
    if (fListDepth == 0) return;
    // The count is stored as a 16-bit value, so one more item would not fit.
    KivRequire(fLists[fListDepth].count < INT16_MAX);
    ++fLists[fListDepth].count;
}

// Meant to be called after an item has been handled: from index 0, a count of 3 gives true, true,
// false. The index stops at the count, so further calls stay false.
bool CKivContainerStream::nextItem() {
    ListContext& list = fLists[fListDepth];
    if (list.index < list.count) ++list.index;
    return list.index < list.count;
}

// Peeks at the tag and goes back, so the next read meets it again.
KivTag CKivContainerStream::getKeyTag(KivTag /*tag*/) {
    const KivMark position = getMark();
    fLists[fListDepth].tag = readTag(kKivNullTag);
    setMark(position);
    return fLists[fListDepth].tag;
}

// Can lower the depth but not raise it. Nothing is written, so the counts of abandoned lists are
// not filled in.
void CKivContainerStream::abandonLists(int16_t depth) {
    fListDepth = std::clamp<int16_t>(depth, 0, fListDepth);
}

// Writes class ID, match mask and member tag ahead of the list, which is the order readKey relies
// on. A legacy output format gets the old class ID.
void CKivContainerStream::openComparision(KivClassID classID, const CKivKey* key, KivTag tag) {
    writeID(IsLegacy(getOutputFormat()) ? CKivClassIDMap::New2Old(classID) : classID, kKivNullTag);
    writeLong(key->getMatchMask(), kKivNullTag);
    writeTag(key->getTag(), kKivNullTag);
    openList(tag);
    writeBoolean(key->ignoresValue(), kKivNullTag);
}

// The same three words as begin a comparison record, so that `readKey` reads either.
void CKivContainerStream::openLogical(KivClassID classID, KivTag /*tag*/) {
    writeID(classID, kKivNullTag);
    writeLong(kKivEqual, kKivNullTag);
    writeID(classID, kKivNullTag);
}

void CKivContainerStream::readKey(TKivSwizzler<CKivKey>& key, KivTag /*keyTag*/, bool /*nested*/,
                                  KivTag tag) {
    const KivClassID storedID = readID(kKivNullTag);
    const int32_t matchMask = readLong(kKivNullTag);
    const KivTag memberTag = readTag(kKivNullTag);
    const KivClassID classID =
        IsLegacy(getInputFormat()) ? CKivClassIDMap::Old2New(storedID) : storedID;

    // Restores the list depth even when reading the key throws, so the caller's list remains the
    // current one.
    const TKivFocus<int16_t> depth(fListDepth);
    openList(tag);
    // Fails on a class ID for which no key can be made, before its contents are read.
    KivRequire(CKivKeyBase::Make(key, classID));
    key->readObject(this, memberTag, matchMask, kKivNullTag);
    closeList();
}

// Moves to the object's own mark for the duration and returns to the earlier position afterwards,
// so objects can be read from within other reads.
void CKivContainerStream::readObject(CKivPersistBase* object, KivTag tag) {
    const CKivIOFocus focus(this, object->getMark(), kKivIORead);
    object->readObject(this, tag);
}

void CKivContainerStream::writeObject(CKivPersistBase* object, KivTag tag) {
    const CKivIOFocus focus(this, object->getMark(), kKivIOWrite);
    object->writeObject(this, tag);
}

// The caller receives the buffer and the cache charge that goes with it. An empty handle gives
// null and a length of zero.
void* CKivContainerStream::readBlob(KivMark mark, int32_t& length, bool /*text*/, KivTag /*tag*/) {
    if (mark == 0 || length == 0) {
        length = 0;
        return nullptr;
    }
    // Checked before allocating, so a damaged length can't cause a huge request.
    KivRequire(length > 0 && holdsExtent(mark, length));

    EKivBlob::ChangeCacheUsed(length);
    char* bytes = nullptr;
    // Set up ahead of the allocation, so that a failure there or while reading takes back the
    // charge. The pointer is still null if the allocation itself failed, which free accepts.
    const TKivScopeFailure refund([&] {
        CKivRecyclable::FCacheUsed -= length;
        std::free(bytes);
    });
    bytes = EKivBlob::Allocate(length);
    const CKivIOFocus focus(this, mark, kKivIORead);
    readChunk(bytes, length, kKivNullTag);
    return bytes;
}

// Without bytes there is nothing to write, and the mark may be zero. Otherwise the extent must
// already be reserved, as EKivBlob::writeObject does through ensureExtent.
void CKivContainerStream::writeBlob(const void* bytes, KivMark mark, int32_t length,
                                    KivTag /*tag*/) {
    if (bytes == nullptr) return;
    KivRequire(mark != 0);
    const CKivIOFocus focus(this, mark, kKivIOWrite);
    writeChunk(bytes, length, kKivNullTag);
}
