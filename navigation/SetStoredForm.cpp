// How a set is written into its owner's record and read from it.

#include "kiv/keys/Key.h"
#include "kiv/metadata/LegacyMap.h"
#include "kiv/navigation/SetValue.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/storage/Stream.h"
#include "navigation/SetLeaves.h"
#include "navigation/TargetLocation.h"
#include "navigation/TreeContext.h"

namespace {

constexpr KivTag kCountTag = KivTypedTag(kKivULongDataType, 's', 'c');
// This tag, kObjClassTag and kMemberListTag share their two letters and differ in the data type
// alone, so the type has to stay part of each.
constexpr KivTag kLegacyLeafClassTag = KivTypedTag(kKivClassIDDataType, 's', 't');
constexpr KivTag kObjClassTag = KivTypedTag(kKivIDDataType, 's', 't');
constexpr KivTag kRandomTag = KivTypedTag(kKivBooleanDataType, 's', 'r');
constexpr KivTag kDuplicatesTag = KivTypedTag(kKivBooleanDataType, 's', 'd');
constexpr KivTag kMemberListTag = KivTypedTag(kKivListDataType, 's', 't');

constexpr int32_t kCountLength = 4;
// Two booleans of one byte each: random and duplicates.
constexpr int32_t kOptionsLength = 2;

/// A leaf class that sets of old files name, and that has no value type.
constexpr auto kLegacyLeafClassID = static_cast<KivClassID>(0x8100009C);

/// The node classes without a value type are branches and the engine's own bookkeeping.
bool CanHoldMembers(KivClassID leafClassID) {
    return KivIsNodeClass(leafClassID) &&
           (KivTypeOfClassID(leafClassID) != kKivNullType || leafClassID == kLegacyLeafClassID);
}

// A visitor for doUntilSet, with the stream passed through the untyped data pointer. The zero it
// returns lets the walk go on to the next entry.
uint32_t WriteSetEntries(CKivSwizzler& /*result*/, const CKivCollection* leaf, int32_t index,
                         int32_t /*callerValue*/, void* stream) {
    const_cast<CKivCollection*>(leaf)->writeEntry(index, static_cast<CKivStream*>(stream));
    return 0;
}

}  // namespace

void KivPublishEntryWriter() {
    WriteSetEntriesPtr = WriteSetEntries;
}

// Covers the fixed part of the record. The member list is not counted, because it goes only to
// filter streams. In a non-legacy format at kKivFormat501 with an fIDSize of 8, the head and the
// order are followed in the sum by 4 + 8 + 2 + 8 = 22 bytes.
int32_t EKivSet::getFileLength(const CKivFormat* format) const {
    int32_t length = EKivHeadHeavy::getFileLength(format) + kCountLength;
    if (format->fSetOrder || !format->isLegacy()) length += CKivOrder::GetFileLength(format);
    if (format->fSetObjClass || !format->isLegacy()) length += format->fIDSize;
    if (format->fKivFormat >= kKivFormat500) length += kOptionsLength;
    if (format->fKivFormat >= kKivFormat501) length += format->fIDSize;
    return length;
}

// A filter stream carries the members themselves, while a record in the file carries the options
// and the target. The list is left out if the count or the object class is zero, and
// readMemberList tests the same two values to know whether a list follows.
void EKivSet::writeObject(CKivStream* stream, KivTag /*tag*/) const {
    const CKivFormat* format = stream->getOutputFormat();
    if (format->isLegacy()) {
        writeLegacyFields(stream);
    } else {
        writeCurrentFields(stream);
    }
    if (!stream->isFilterStream()) {
        writeOptionsAndTarget(stream, format->fKivFormat);
    } else if (fCount != 0 && fObjClassID != 0) {
        writeMemberList(stream);
    }
}

void EKivSet::writeCurrentFields(CKivStream* stream) const {
    EKivHeadHeavy::writeObject(stream, true);
    stream->writeULong(fCount, kCountTag);
    // The order is not sent through a filter, so a set read from one keeps the order it already
    // has.
    if (!stream->isFilterStream()) fOrder.writeObject(stream, pKivOrderType);
    stream->writeID(fObjClassID, kObjClassTag);
}

void EKivSet::writeLegacyFields(CKivStream* stream) const {
    const CKivFormat* format = stream->getOutputFormat();
    // The legacy layout puts the count before the head, the current one after it. readLegacyFields
    // has to keep the same sequence.
    stream->writeULong(fCount, kCountTag);
    EKivHead::writeObject(stream);
    if (format->fSetLeafClass) {
        stream->writeID(CKivClassIDMap::New2Old(getLeafClassID()), kLegacyLeafClassTag);
    }
    if (format->fSetOrder && !stream->isFilterStream()) fOrder.writeObject(stream, pKivOrderType);
    if (format->fSetObjClass) stream->writeID(CKivClassIDMap::New2Old(fObjClassID), kObjClassTag);
}

void EKivSet::writeOptionsAndTarget(CKivStream* stream, uint32_t engineFormat) const {
    if (engineFormat >= kKivFormat500) {
        stream->writeBoolean(isRandom(), kRandomTag);
        stream->writeBoolean(allowsDuplicates(), kDuplicatesTag);
    }
    if (engineFormat >= kKivFormat501) stream->writeID(fTarget.getID(), kKivTargetLocationTag);
}

void EKivSet::writeMemberList(CKivStream* stream) const {
    stream->openList(kMemberListTag);
    // Closes the list even if writing an entry throws.
    const TKivScopeExit close([stream] { stream->closeList(); });
    CKivSwizzler unused;
    doUntilSet(unused, WriteSetEntriesPtr, stream);
}

void EKivSet::readObject(CKivStream* stream, KivTag /*tag*/) {
    const CKivFormat* format = stream->getInputFormat();
    // What a filter brings replaces the members. The record in the file already accounts for them.
    if (stream->isFilterStream() && keepsUses()) removeSet();
    // For a filter stream the old stored tree is removed from the owner's database. For a record
    // from the file the database is null, because the stored nodes are the ones the record is
    // about to name.
    discardTree(stream->isFilterStream() ? getOwnerDatabase() : nullptr);

    const KivClassID previousLeafClassID = getLeafClassID();
    // If anything below throws, the count and mark may already come from the stream without a
    // usable tree behind them. The set is then made empty and gets its former leaf class back.
    const TKivScopeFailure leaveEmpty([&] {
        forgetTree();
        setClassID(previousLeafClassID);
    });
    if (format->isLegacy()) {
        readLegacyFields(stream);
    } else {
        readCurrentFields(stream);
    }
    // The leaf class came from the stream, so it is checked before readMemberList makes nodes of
    // it.
    KivRequire(CanHoldMembers(getLeafClassID()));
    if (stream->isFilterStream()) {
        readMemberList(stream);
    } else {
        readOptionsAndTarget(stream, format->fKivFormat);
    }
}

void EKivSet::readCurrentFields(CKivStream* stream) {
    EKivHeadHeavy::readObject(stream, 0);
    // Through a filter this is at first just the announced number of members. readMemberList uses
    // it as its loop bound and does not count again.
    fCount = stream->readULong(kCountTag);
    if (!stream->isFilterStream()) fOrder.readObject(stream, pKivOrderType);
    fObjClassID = stream->readID(kObjClassTag);
}

void EKivSet::readLegacyFields(CKivStream* stream) {
    const CKivFormat* format = stream->getInputFormat();
    fCount = stream->readULong(kCountTag);
    EKivHead::readObject(stream);
    // Formats that do not store a leaf class get plain ID lists. In the same way, a missing object
    // class below becomes kKivPersistID.
    setClassID(format->fSetLeafClass ? CKivClassIDMap::Old2New(stream->readID(kLegacyLeafClassTag))
                                     : kKivIDListClassID);
    if (!stream->isFilterStream()) {
        // Cleared first, so that a format without an order does not leave the set with its
        // previous one.
        fOrder.clear();
        if (format->fSetOrder) fOrder.readObject(stream, pKivOrderType);
    }
    fObjClassID = format->fSetObjClass ? CKivClassIDMap::Old2New(stream->readID(kObjClassTag))
                                       : kKivPersistID;
    // The translated class IDs no longer match the owner's record, so the owner counts as changed.
    if (fOwner != nullptr) fOwner->setDirty();
}

void EKivSet::readOptionsAndTarget(CKivStream* stream, uint32_t engineFormat) {
    // Older records hold no options, and the set then keeps those it has.
    if (engineFormat >= kKivFormat500) {
        setOption(kKivSetRandom, stream->readBoolean(kRandomTag));
        setOption(kKivSetDuplicates, stream->readBoolean(kDuplicatesTag));
    }
    if (engineFormat >= kKivFormat501) fTarget.store(stream->readID(kKivTargetLocationTag));
}

void EKivSet::readMemberList(CKivStream* stream) {
    // The writer sends no list for a set without an object class, whatever the count says. With a
    // count of 5 and class 0, the count becomes 0 here and no entry is looked for.
    if (fObjClassID == 0) fCount = 0;
    if (fCount == 0) return;

    const CKivHold hold(fOwner);
    const CKivSetLayoutContext context(*this);
    CKivDoDBVerb verb = makeVerb();
    stream->openList(kMemberListTag);
    for (uint32_t read = 0; read < fCount; ++read) {
        TKivSwizzler<CKivCollection> leaf;
        int32_t end = 0;
        // Entries are appended without a key, because the writer walked the tree and so sent them
        // in its order.
        findPlace(nullptr, leaf, end);
        const CKivPersistGate pin(leaf, kKivPinning);
        // Opens an empty slot that readEntry fills below.
        leaf->insertEntry(verb, end, nullptr, nullptr);
        // A full leaf has put the new slot into another.
        findPlace(nullptr, leaf, end);
        // The new slot is the last one of the last leaf. If that leaf held 7 entries, the slot
        // went in at 7, `end` is now 8 and the entry is read into 7. If the slot landed alone in a
        // new leaf, `end` is 1 and the entry goes into 0.
        leaf->readEntry(verb, end - 1, stream, 1);
    }
    stream->closeList();
    // Uses are given once all entries are complete, because addUse can run application code that
    // looks at the set or edits it.
    giveUses(verb.fDatabase);
}
