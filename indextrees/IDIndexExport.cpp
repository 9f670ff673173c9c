// The forms of object-ID entries outside the current file format: exported, and in older files.

#include <memory>

#include "indextrees/NodeMaking.h"
#include "kiv/indextrees/IDIndex.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/storage/Stream.h"

namespace {

/// The sort of object, in the flag word, that came in with its index entry.
constexpr uint16_t kImportedObjectFlag = 0x1000;

constexpr KivTag kOldIdentityTag = KivFourCharCode("ID  ");

// The class comes from the stream's current tag, so the stream must stand at the object when this
// is called. The sort it was written with is cleared before the imported one is set.
TKivSwizzler<CKivPersist> ReadWholeObject(CKivStream* stream, const CKivDatabase* database) {
    TKivSwizzler<CKivPersist> object =
        KivMakeObject(database, static_cast<KivClassID>(stream->getCurrentTag()));
    stream->readObject(object, kKivWholeObjectTag);
    object->setFlag(kKivObjectSortMask, false);
    object->setFlag(kImportedObjectFlag, true);
    return object;
}

// `Entry` must be the type that the node's updateEntry casts to, as insertEntry takes it as a
// plain EKivEntry.
template <class Entry>
void ReadAndInsert(CKivMember* descriptor, CKivCollection* node, CKivDoDBVerb& verb, int32_t index,
                   CKivStream* stream) {
    Entry entry;
    descriptor->readObject(&entry, stream, node);
    node->insertEntry(verb, index, &entry, nullptr);
}

/// Deletes the entries from `index` on that an incoming ID has passed. The first entry stays.
void DeleteOvertaken(CKivCollection* node, CKivDoDBVerb& verb, int32_t index, KivObjectID id) {
    // Merging now would change what `index` means.
    const CKivPin parentPin(node->getParentNode());
    // `index` stands still because each deletion brings the next entry to it. With IDs 5, 8 and
    // 12, index 1 and an incoming 9, the 8 goes, then 12 moves into slot 1 and ends the loop.
    while (index > 0 && index < node->getCount() &&
           static_cast<const EKivEntryIndirect*>(node->getEntry(index))->getID() <= id) {
        node->deleteEntry(verb, index);
    }
}

}  // namespace

// Entry and object are read in full before the node is changed, so a failed read leaves its
// entries as they were. When replacing, this must be the entry at `index`, because remove and
// forgetObject act on it.
void EKivIDIndexEntry::readEntry(CKivMember* descriptor, CKivCollection* node, CKivDoDBVerb& verb,
                                 int32_t index, CKivStream* stream, uint8_t mode) {
    const CKivPersistGate pin(node, kKivPinning);
    EKivIDIndexEntry incoming;
    descriptor->readObject(&incoming, stream, node);
    const KivObjectID id = incoming.getID();
    TKivSwizzler<CKivPersist> object;
    // No object follows an ID of 0; writeEntry stops there as well.
    if (id != 0) object = ReadWholeObject(stream, verb.fDatabase);

    // A replacement past the last entry becomes an insertion.
    const bool replaces = mode == kKivReplaceEntry && index < node->getCount();
    if (replaces) {
        remove(node, index, verb.fDatabase);
        forgetObject(node);
    } else {
        DeleteOvertaken(node, verb, index, id);
    }

    const TKivScopeFailure disown([&] { incoming.forgetObject(node); });
    if (object) {
        object->storeID(id);
        object->setParent(node);
        incoming.fill(object);
        // Added here, before the entry goes in, because isParentOf accepts an entry of a stored
        // leaf only with a mark.
        if (node->isPermanent()) incoming.add(verb.fDatabase);
    }
    if (replaces) {
        node->updateEntry(index, &incoming);
    } else {
        node->insertEntry(verb, index, &incoming, nullptr);
    }
}

void EKivIDIndexEntry::writeEntry(CKivMember* descriptor, CKivCollection* node, int32_t index,
                                  CKivStream* stream) const {
    descriptor->writeObject(this, stream);
    if (getID() == 0) return;
    TKivSwizzler<CKivPersistBase> object;
    node->getObject(object, index);
    if (object) stream->writeObject(object, kKivWholeObjectTag);
}

void EKivIDListEntry::readEntry(CKivMember* descriptor, CKivCollection* node, CKivDoDBVerb& verb,
                                int32_t index, CKivStream* stream, uint8_t) {
    ReadAndInsert<EKivEntryIndirect>(descriptor, node, verb, index, stream);
}

void EKivIDSwizzledEntry::readEntry(CKivMember* descriptor, CKivCollection* node,
                                    CKivDoDBVerb& verb, int32_t index, CKivStream* stream,
                                    uint8_t) {
    ReadAndInsert<EKivEntrySwizzled>(descriptor, node, verb, index, stream);
}

CKivRecordMember* EKivOldIDIndexEntry::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                                      CKivRecordMember* record) {
    // Join answers the record to go on with, so its result replaces `record`.
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivLongMember>(IDOffset(), kOldIdentityTag, "ID"));
    return JoinPointerAndMark(record)->embedAs(offset, tag, name);
}
