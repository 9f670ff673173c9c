/*
 * Keeps index entries that pair an object's ID with the blob found under the indexed tag.
 * Inserting an object or plain bytes builds a temporary entry, adopts its blob and passes it to
 * insertEntry, while cloneEntry and updateEntry fill slots of the node. Adoption makes the node
 * the blob's owner and takes the text width from the node's class ID, so it has to come before
 * bytes are read from a stream. Add, remove, revert, commit and purge treat the slots' blobs as
 * well as the node, because a blob's bytes lie in an extent outside the node's record.
 */
#include "kiv/storage/BlobIndex.h"

#include "kiv/indextrees/KeyManager.h"
#include "kiv/indextrees/TypedEntry.h"
#include "kiv/metadata/BlobMember.h"
#include "kiv/metadata/Convert.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/objectmodel/Recyclable.h"

namespace {

/// Null when the object has no blob under the tag of the current index.
const EKivBlob* GetIndexedBlob(const CKivPersist* object) {
    // Any other member would convert its value into a blob of ours.
    const KivTag tag = KivGetIndexedTag();
    // A blob member answers with a pointer to an existing blob, so nobody has to free the result.
    if (dynamic_cast<const CKivBlobMember*>(object->getMemberByTag(tag)) == nullptr) return nullptr;
    const EKivBlob* blob = nullptr;
    return object->getValue(tag, kKivBlobType, &blob) ? blob : nullptr;
}

const EKivBlobEntry& AsBlobEntry(const EKivEntry* entry) {
    return *static_cast<const EKivBlobEntry*>(entry);
}

}  // namespace

// The value is joined to the record before the base class adds its own members and embeds the
// whole at the given offset.
CKivRecordMember* EKivBlobEntry::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                                CKivRecordMember* record) {
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivBlobMember>(KivOffsetOf(&EKivBlobEntry::fValue), kKivValueTag,
                                                 "Value"));
    return EKivEntryIndirect::CreateMetadata(offset, tag, name, record);
}

// The entry answers for the indexed tag from its own value, without loading the object. The
// identity tag goes to the base class even when it is the indexed one.
bool EKivBlobEntry::getValue(KivTag tag, KivBaseType type, void* value) const {
    if (tag == kKivIdentityTag || tag != KivGetIndexedTag()) {
        return EKivEntryIndirect::getValue(tag, type, value);
    }
    const EKivBlob* blob = &fValue;
    // A value of the blob type is a pointer to a blob, hence the address of the local pointer as
    // the source of the conversion.
    if (type != kKivBlobType) return CKivType::Convert(kKivBlobType, &blob, type, value);
    *static_cast<const EKivBlob**>(value) = blob;
    return true;
}

// An object without a blob under the indexed tag still gets an entry, with its ID and an empty
// value.
void EKivBlobEntry::fill(const CKivPersist* object) {
    setID(object->getID());
    if (const EKivBlob* blob = GetIndexedBlob(object)) {
        fValue.update(blob);
    } else {
        fValue.setBlob(nullptr, 0);
    }
}

void EKivBlobEntry::readEntry(CKivRecordMember* entryRecord, CKivBlobIndex* node,
                              CKivDoDBVerb& verb, int32_t index, CKivStream* stream, uint8_t mode) {
    // The node stays pinned for the whole call, since reading the entry and changing the node can
    // both touch other objects.
    const CKivPersistGate pin(node, kKivPinning);
    EKivBlobEntry read;
    // Adopted before reading, because the blob reorders the bytes of a stream only if it already
    // knows that it holds UTF-16 units.
    node->adoptBlob(read.fValue);
    entryRecord->readObject(&read, stream, node);
    // In a permanent node the new bytes need an extent and a dirty flag, which add gives them. A
    // transient node's blob stays without a mark.
    if (node->isPermanent()) read.fValue.add(verb.fDatabase);

    if (mode == kKivReplaceEntryMode && index < node->getCount()) {
        fValue.setBlob(nullptr, 0);
        node->updateEntry(index, &read);
        return;
    }
    // Entries from this index on whose IDs do not exceed the one read make way for it. With 7 read
    // at index 2 and 5, 7, 9 stored from there, 5 and 7 go and 9 stays behind the new entry. Index
    // 0 is exempt.
    while (index > 0 && index < node->getCount() && node->entryAt(index).getID() <= read.getID()) {
        node->deleteEntry(verb, index);
    }
    node->insertEntry(verb, index, &read, nullptr);
}

CKivBlobIndex::CKivBlobIndex() {
    for (int32_t i = 0; i < kKivIndexNodeMaxEntries; ++i) entryAt(i).getBlob().setOwner(this);
}

CKivBlobIndex::~CKivBlobIndex() noexcept(false) {
    // Also those that came from a handle that did not own its bytes.
    for (int32_t i = 0; i < CKivNode::getCount(); ++i) entryAt(i).getBlob().freeBlob();
}

void CKivBlobIndex::KeyManager(void* out, uint32_t request, const void* argument, const void*,
                               const void*) {
    // Which width the blobs hold, the class ID of the leaves tells, and that is not given here.
    if (request == kKivKeyManagerCanServe) {
        KivAnswerCanServe(out, argument, KivGetIndexedTag(), kKivBlobType);
    }
}

// Both settings belong together: the owner ties the blob to this node, and the width decides
// whether its bytes are swapped in pairs on their way to and from streams.
void CKivBlobIndex::adoptBlob(EKivBlob& blob) {
    blob.setOwner(this);
    blob.setHoldsUnits(KivIsWideTextType(KivTypeOfClassID(getClassID())));
}

// The entry is asked first and the node's general lookup serves as the fallback for whatever the
// entry can't give.
bool CKivBlobIndex::getEntryValue(int32_t index, KivTag tag, KivBaseType type, void* value) const {
    return entryAt(index).getValue(tag, type, value) ||
           CKivNode::getEntryValue(index, tag, type, value);
}

void CKivBlobIndex::getObject(TKivSwizzler<CKivPersistBase>& out, int32_t index) const {
    const CKivHold hold(this);
    entryAt(index).getObject(out, this, index, nullptr);
}

// The blob is kept busy from before its address is taken until insertBlob has copied the bytes, so
// that they are not purged in between. An object without an indexed blob is inserted with an empty
// one.
void CKivBlobIndex::insertObject(CKivDoDBVerb& verb, int32_t index, CKivPersist* object) {
    const EKivBlob none;
    const EKivBlob* indexed = GetIndexedBlob(object);
    const EKivBlob& blob = indexed != nullptr ? *indexed : none;
    const CKivBlobBusyFocus inUse(&blob);
    const char* bytes = blob.getBlob();
    insertBlob(verb, index, object->getID(), blob.getLength(), bytes, true, blob.isText());
}

// With copy set, the entry gets a duplicate and the caller keeps its buffer. Otherwise the pointer
// itself goes into the blob, and the caller must not go on using it as its own. The last argument
// has no effect here.
void CKivBlobIndex::insertBlob(CKivDoDBVerb& verb, int32_t index, KivObjectID id, int32_t length,
                               const char* bytes, bool copy, bool) {
    EKivBlobEntry entry;
    entry.setID(id);
    adoptBlob(entry.getBlob());
    if (copy) {
        entry.getBlob().createBlob(bytes, length);
    } else {
        entry.getBlob().setBlob(bytes, length);
    }
    insertEntry(verb, index, &entry, nullptr);
}

void CKivBlobIndex::cloneEntry(int32_t index, const EKivEntry* entry, const CKivPersist*) {
    EKivBlobEntry& slot = entryAt(index);
    slot.setID(AsBlobEntry(entry).getID());
    // The width has to be known before update fills the slot.
    adoptBlob(slot.getBlob());
    slot.getBlob().update(&AsBlobEntry(entry).getBlob());
}

// Unlike cloneEntry, this takes the bytes out of the given entry instead of duplicating them,
// despite the const. Adoption follows the steal, so that the slot ends up with this node's owner
// and width.
void CKivBlobIndex::updateEntry(int32_t index, const EKivEntry* entry) {
    EKivBlobEntry& slot = entryAt(index);
    slot.setID(AsBlobEntry(entry).getID());
    slot.getBlob().steal(&AsBlobEntry(entry).getBlob());
    adoptBlob(slot.getBlob());
}

void CKivBlobIndex::deleteEntry(CKivDoDBVerb& verb, int32_t index) {
    // The bytes are let go while the index still names this entry; after the base class has closed
    // the gap it may name the next one.
    entryAt(index).getBlob().setBlob(nullptr, 0);
    CKivNode::deleteEntry(verb, index);
}

void CKivBlobIndex::readObject(CKivStream* stream, KivTag tag) {
    // The class, and so the width of the text, is not yet known in the constructor.
    for (int32_t i = 0; i < kKivIndexNodeMaxEntries; ++i) adoptBlob(entryAt(i).getBlob());
    CKivNode::readObject(stream, tag);
}

void CKivBlobIndex::add(CKivDatabase* database) {
    CKivNode::add(database);
    for (int32_t i = 0; i < getCount(); ++i) entryAt(i).getBlob().add(database);
}

void CKivBlobIndex::remove(CKivDatabase* database) {
    // Every slot, since a discarded tree's nodes are emptied first. Unused ones hold no extent.
    for (int32_t i = 0; i < kKivIndexNodeMaxEntries; ++i) entryAt(i).getBlob().remove(database);
    CKivNode::remove(database);
}

// The loop runs before the node itself reverts, so it covers the slots that are in use now. Blobs
// with an extent lose their bytes and their handle.
bool CKivBlobIndex::revert(CKivDatabase* database) {
    for (int32_t i = 0; i < getCount(); ++i) entryAt(i).getBlob().revert();
    return CKivNode::revert(database);
}

// Blobs come first, because one that moves gets a new mark, which the node's record must then
// carry. The node's commit stands left of the operator so that a moved blob can't skip it.
bool CKivBlobIndex::commit(CKivContainerStream* stream, bool force, bool relocate, bool deep) {
    bool moved = false;
    for (int32_t i = 0; i < getCount(); ++i) {
        if (entryAt(i).getBlob().commit(stream, force, relocate)) moved = true;
    }
    return CKivNode::commit(stream, force, relocate, deep) || moved;
}

// Blobs are dropped before the node. The node itself goes only when purgeEntries reports that it
// dropped all and memory is short enough for a desperation above zero.
bool CKivBlobIndex::purge(CKivSwizzler& holder, int32_t* budget) const {
    if (isBusy()) return false;
    const bool droppedAll = purgeEntries(budget, [&](int32_t index) {
        const EKivBlob& blob = entryAt(index).getBlob();
        return blob.isResident() && blob.purge(budget);
    });
    return droppedAll && CKivRecyclable::GetDesperation() > 0 && CKivNode::purge(holder, budget);
}
