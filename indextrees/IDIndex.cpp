// The leaves that hold object IDs.

#include "kiv/indextrees/IDIndex.h"

#include <array>
#include <cassert>

#include "kiv/indextrees/IDKey.h"
#include "kiv/indextrees/KeyManager.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/objectmodel/Recyclable.h"
#include "kiv/storage/ByteOrder.h"
#include "kiv/storage/ContainerStream.h"
#include "module/StaticInit.h"

namespace {

// `out` must point to a live swizzler, since the key is assigned to it. The key is exact even for
// ID 0.
void AnswerIDKey(void* out, KivObjectID id) {
    *static_cast<TKivSwizzler<CKivKey>*>(out) = CKivIDKey::NewExact(id);
}

CKivContainerStream* AsContainer(CKivStream* stream) {
    return stream->isContainerStream() ? static_cast<CKivContainerStream*>(stream) : nullptr;
}

/// An entry as a file of the current layout stores it, with a mark of 32 bits: the ID, then the
/// mark, each least significant byte first.
constexpr int32_t kStoredEntrySize = sizeof(KivObjectID) + sizeof(KivMark);

// readEntries decodes a fixed layout, so both conditions matter: a legacy format puts the mark
// before the ID, and another mark size would shift each entry after the first.
bool HasStoredEntrySize(const CKivFormat& format) {
    return !format.isLegacy() && format.fMarkSize == static_cast<int32_t>(sizeof(KivMark));
}

}  // namespace

void IDIndexFileStaticInit(int startUp, int priority) {
    if (KivIsStartUp(startUp, priority)) {
        CKivIDIndex::RegisterClass("CKivIDIndex", kKivPersistID, CKivIDIndex::KeyManager);
        CKivIDList::RegisterClass("CKivIDList", kKivPersistID, CKivIDList::KeyManager);
        CKivIDSwizzledIndex::RegisterClass("CKivIDSwizzledIndex", kKivPersistID,
                                           CKivIDSwizzledIndex::KeyManager);
        KivRegisterKeyClass(*CKivIDKey::FMeta, kKivIDKeyID, "CKivIDKey", CKivIDKey::New,
                            TKivTypeKey<PKivLongType>::kKeyClassID);
    } else if (KivIsShutdown(startUp, priority)) {
        CKivIDKey::FMeta->unregister();
        CKivIDSwizzledIndex::UnregisterClass();
        CKivIDList::UnregisterClass();
        CKivIDIndex::UnregisterClass();
    }
}

// The primary index

CKivIDIndex::~CKivIDIndex() noexcept(false) {
    // Every slot, since a discarded leaf has the count 0 but still its objects. Should releasing
    // one throw, none may be left pointing here.
    for (int32_t index = 0; index < kKivIndexNodeMaxEntries; ++index) {
        CKivPersist* const object = entryAt(index).getLoadedObject();
        // An object that is only linked, or has passed to another parent, keeps the parent it has.
        if (object != nullptr && object->getParent() == this) object->setParent(nullptr);
    }
}

void CKivIDIndex::KeyManager(void* out, uint32_t request, const void* argument, const void* extra,
                             const void* extra2) {
    // For these two requests the argument is not an entry, so the list's answers serve here too;
    // anything else is taken as a request for the key of an entry.
    if (request == kKivKeyManagerCanServe || request == kKivKeyManagerObjectKey) {
        CKivIDList::KeyManager(out, request, argument, extra, extra2);
    } else {
        AnswerIDKey(out, static_cast<const EKivEntryIndirect*>(argument)->getID());
    }
}

bool CKivIDIndex::holdsObject(int32_t index) const {
    return entryAt(index).getLoadedObject() != nullptr;
}

void CKivIDIndex::getObject(TKivSwizzler<CKivPersistBase>& out, int32_t index) const {
    const CKivHold hold(this);
    // Only once the entry holds it, also when reading it fails half-way: making the object may
    // recycle, and a pass would find the leaf still empty.
    const TKivScopeExit noteObject([this] { setMayHoldObjects(true); });
    out.reset();
    entryAt(index).getObject(out, this, index, nullptr, false);
}

// An object new to a stored leaf is added to the database before its entry is filled; a temporary
// leaf takes it as it is, and `add` stores it later with the leaf.
void CKivIDIndex::insertObject(CKivDoDBVerb& verb, int32_t index, CKivPersist* object) {
    const CKivPin pin(this);
    const CKivHold hold(object);
    // Read before the object is added below: a temporary object has no home and so is no link,
    // while one stored in another database is.
    const CKivDatabase* const home = object->isPermanent() ? object->getDatabase() : nullptr;
    const bool isLink = home != nullptr && home != verb.fDatabase;

    // A failure after `setParent` would leave the object pointing at a leaf without an entry for
    // it. If an entry already holds it, the parent stays.
    const TKivScopeFailure disown([&] {
        if (object->getParent() == this && getChildOffset(object) < 0) object->setParent(nullptr);
    });
    if (isPermanent() && !object->isPermanent()) {
        object->setParent(this);
        object->add(verb.fDatabase);
    }

    EKivIDIndexEntry entry;
    entry.fill(object);
    // With the mark 0, isParentOf answers no in a stored leaf, so the object's own parent is left
    // alone.
    if (isLink) entry.setMark(0);
    insertEntry(verb, index, &entry, nullptr);
}

void CKivIDIndex::updateEntry(int32_t index, const EKivEntry* entry) {
    EKivIDIndexEntry& slot = entryAt(index);
    slot.update(*static_cast<const EKivEntryDirect*>(entry));
    CKivPersist* const object = slot.getLoadedObject();
    if (object == nullptr) return;
    setMayHoldObjects(true);
    if (isParentOf(slot)) object->setParent(this);
}

// An entry with mark 0 that is no link makes a temporary leaf the parent but not a stored one;
// with mark 512 either would be.
bool CKivIDIndex::isParentOf(const EKivIDIndexEntry& entry) const {
    // An object of another database is only linked, and one without a record yet in a stored leaf
    // belongs to no leaf so far.
    return !entry.isLink() && (entry.getMark() != 0 || !isPermanent());
}

// The objects stay in the same leaf, so their parents need no change. The count is left as it was.
bool CKivIDIndex::shiftEntries(int32_t from, int32_t to, int32_t count) {
    bool holdsObjects = false;
    const auto shift = [&](int32_t offset) {
        EKivIDIndexEntry& slot = entryAt(to + offset);
        slot.update(entryAt(from + offset));
        const CKivPersist* const object = slot.getLoadedObject();
        holdsObjects = holdsObjects || object != nullptr;
        assert(object == nullptr || !isParentOf(slot) || object->getParent() == this);
    };
    // Each entry is moved before the one that takes its slot.
    if (from > to) {
        for (int32_t offset = 0; offset < count; ++offset) shift(offset);
    } else {
        // With `from` 2, `to` 3 and `count` 3, slot 4 goes to 5, then 3 to 4, then 2 to 3; in the
        // other order, slot 2 would overwrite slot 3 before that had moved.
        for (int32_t offset = count - 1; offset >= 0; --offset) shift(offset);
    }
    if (holdsObjects) setMayHoldObjects(true);
    return true;
}

// The entry is built from a copy of the object, so `object` must not be null and the entry passed
// in is not used. In a stored leaf the copy is added to the database once the slot holds it.
void CKivIDIndex::cloneEntry(int32_t index, const EKivEntry*, const CKivPersist* object) {
    TKivSwizzler<CKivPersist> copy;
    object->getAnother(copy, nullptr);
    KivRequire(copy != nullptr);
    copy->update(object);
    copy->setParent(this);
    setMayHoldObjects(true);
    entryAt(index).fill(copy);
    if (isPermanent()) entryAt(index).add(getDatabase());
}

bool CKivIDIndex::forgetChildren(int32_t index) const {
    auto& entry = *static_cast<EKivIDIndexEntry*>(self()->getEntry(index));
    // Worked out before the mark and the object are cleared, as it reads both. A stored leaf owns
    // an object with a mark, a temporary one an object without; links are not owned.
    const bool owned =
        holdsObject(index) && !entry.isLink() && isPermanent() == (entry.getMark() != 0);
    if (owned) entry.setMark(0);
    entry.forgetObject(this);
    return owned;
}

// Compares loaded pointers and reads nothing in. `object` must not be null, or it would match the
// first entry whose object is not loaded.
int32_t CKivIDIndex::getChildOffset(const CKivPersistBase* object) const {
    for (int32_t index = 0; index < getCount(); ++index) {
        if (entryAt(index).getLoadedObject() == object) return index;
    }
    return -1;
}

// The new mark goes into the entry and the leaf becomes dirty, so that a later commit writes it
// out; an object that is not in the leaf is ignored.
void CKivIDIndex::childMoved(const CKivPersistBase* object) {
    const int32_t index = getChildOffset(object);
    if (index < 0) return;
    entryAt(index).setMark(object->getMark());
    setDirty(kKivChanged, nullptr);
}

// Reads in the order in which writeObject writes: flags, unless the stream is a filter, then
// version, count and entries.
void CKivIDIndex::readObject(CKivStream* stream, KivTag) {
    if (!stream->isFilterStream()) setStoredFlags(stream->readUShort(kKivFlagsTag));
    getMemberByTag(kKivVersionTag)->readObject(this, stream, this);
    const int32_t count = stream->readShort(kKivEntryCountTag);
    KivRequire(count >= 0 && count <= getMaxCount());
    initCount(count);

    CKivContainerStream* const container = AsContainer(stream);
    if (container != nullptr && HasStoredEntrySize(*stream->getInputFormat())) {
        return readEntries(*container, count);
    }
    const bool markComesFirst = stream->getInputFormat()->isLegacy();
    for (int32_t index = 0; index < count; ++index) {
        EKivIDIndexEntry& entry = entryAt(index);
        KivMark mark = 0;
        if (!markComesFirst) entry.setID(stream->readID(kKivIdentityTag));
        if (container != nullptr) container->readMark(mark, kKivMarkTag);
        // Just one of the two ID reads runs for an entry: before the mark in the current layout,
        // after it in a legacy one.
        if (markComesFirst) entry.setID(stream->readID(kKivIdentityTag));
        entry.setMark(mark);
    }
}

/// In one read rather than two for each entry.
void CKivIDIndex::readEntries(CKivContainerStream& stream, int32_t count) {
    std::array<unsigned char, kKivIndexNodeMaxEntries * kStoredEntrySize> stored;
    stream.readChunk(stored.data(), count * kStoredEntrySize, kKivEntryListTag);
    for (int32_t index = 0; index < count; ++index) {
        const unsigned char* const bytes = stored.data() + index * kStoredEntrySize;
        EKivIDIndexEntry& entry = entryAt(index);
        entry.setID(KivLoadLittle<KivObjectID>(bytes));
        entry.setMark(KivLoadLittle<KivMark>(bytes + sizeof(KivObjectID)));
    }
}

void CKivIDIndex::writeObject(CKivStream* stream, KivTag) {
    if (!stream->isFilterStream()) stream->writeUShort(getFlags(), kKivFlagsTag);
    getMemberByTag(kKivVersionTag)->writeObject(this, stream);
    stream->writeShort(static_cast<int16_t>(getCount()), kKivEntryCountTag);

    CKivContainerStream* const container = AsContainer(stream);
    for (int32_t index = 0; index < getCount(); ++index) {
        stream->writeID(getEntryID(index), kKivIdentityTag);
        if (container != nullptr) container->writeMark(entryAt(index).getMark(), kKivMarkTag);
    }
}

// Objects go first: writing one can move it and change its mark, and the leaf is to be written
// with the final marks. A busy leaf answers false with nothing committed.
bool CKivIDIndex::commit(CKivContainerStream* stream, bool force, bool compact, bool deep) {
    if (isBusy()) return false;
    const CKivHold hold(this);
    bool movedBelow = false;
    for (int32_t index = 0; index < getCount(); ++index) {
        if (entryAt(index).commit(this, index, stream, force, compact, deep)) movedBelow = true;
    }
    // Held until here, the leaf stays loaded while a pass may find it without objects.
    if (force) setMayHoldObjects(true);
    // The base commit stands on the left so that it runs even if something below has moved.
    return CKivPersistBase::commit(stream, force, compact, deep) || movedBelow;
}

void CKivIDIndex::add(CKivDatabase* database) {
    // Not to be written before it has its objects' marks.
    const CKivPin pin(this);
    CKivCollection::add(database);
    for (int32_t index = 0; index < getCount(); ++index) entryAt(index).add(database);
}

void CKivIDIndex::remove(CKivDatabase* database) {
    const CKivHold hold(this);
    for (int32_t index = 0; index < getCount(); ++index) {
        entryAt(index).remove(this, index, database);
    }
    // Raised without a look at the slots: a needless flag costs holdsNoObject one scan, while a
    // missing one would make purge pass over loaded objects.
    setMayHoldObjects(true);
    CKivPersistBase::remove(database);
}

bool CKivIDIndex::revert(CKivDatabase* database) {
    for (int32_t index = 0; index < getCount(); ++index) entryAt(index).revert();
    return CKivCollection::revert(database);
}

// Objects come before the leaf, as in commit, because the leaf's record holds their marks. The
// answer is the mark from converting the leaf itself.
KivMark CKivIDIndex::convert(CKivFormat* from, CKivFormat* to) {
    // A commit made for want of memory must not write the new layout into the old extent.
    const CKivPin pin(this);
    for (int32_t index = 0; index < getCount(); ++index) {
        entryAt(index).convert(this, index, from, to);
    }
    setMayHoldObjects(true);
    return CKivPersistBase::convert(from, to);
}

bool CKivIDIndex::holdsNoObject() const {
    if (!mayHoldObjects()) return true;
    for (int32_t index = 0; index < getCount(); ++index) {
        if (holdsObject(index)) return false;
    }
    // Slots past the count keep what they held, and may come back into use.
    for (int32_t index = getCount(); index < kKivIndexNodeMaxEntries; ++index) {
        // With a count of 3 and an object left in slot 5 the answer is yes, but the flag stays up,
        // so that the next call looks again.
        if (entryAt(index).getLoadedObject() != nullptr) return true;
    }
    setMayHoldObjects(false);
    return true;
}

// A step runs only if the one before it succeeded: a busy leaf refuses, the entries must let go of
// their objects, and the leaf itself goes only when desperation is above kKivPolite. With a budget
// of 0 the shortcut is skipped.
bool CKivIDIndex::purge(CKivSwizzler& holder, int32_t* budget) const {
    // Most leaves hold no object, and offering them their empty entries one by one drops nothing.
    return !isBusy() &&
           ((*budget != 0 && holdsNoObject()) ||
            purgeEntries(budget, [&](int32_t index) { return entryAt(index).purge(budget); })) &&
           CKivRecyclable::GetDesperation() > kKivPolite && CKivPersistBase::purge(holder, budget);
}

// The list of IDs

void CKivIDList::KeyManager(void* out, uint32_t request, const void* argument, const void*,
                            const void*) {
    if (request == kKivKeyManagerCanServe) {
        // The entries hold the object ID alone, and keep them in the order of IDs.
        const KivTag indexedTag = KivGetIndexedTag(kKivIdentityTag);
        KivAnswerCanServe(out, argument, indexedTag,
                          indexedTag == kKivIdentityTag ? kKivObjectIDType : kKivNullType);
    } else if (request == kKivKeyManagerObjectKey) {
        AnswerIDKey(out, static_cast<const CKivPersist*>(argument)->getID());
    }
}

void CKivIDList::getObject(TKivSwizzler<CKivPersistBase>& out, int32_t index) const {
    const CKivHold hold(this);
    entryAt(index).getObject(out, this, index, nullptr);
}

// The object needs its ID by now; this neither adds it to the database nor sets its parent.
void CKivIDList::insertObject(CKivDoDBVerb& verb, int32_t index, CKivPersist* object) {
    const EKivEntryIndirect entry(object->getID());
    insertEntry(verb, index, &entry, nullptr);
}

void CKivIDList::updateEntry(int32_t index, const EKivEntry* entry) {
    entryAt(index) = *static_cast<const EKivEntryIndirect*>(entry);
}

// The list of IDs with cached objects

void CKivIDSwizzledIndex::KeyManager(void* out, uint32_t request, const void* argument,
                                     const void* extra, const void* extra2) {
    CKivIDList::KeyManager(out, request, argument, extra, extra2);
}

void CKivIDSwizzledIndex::getObject(TKivSwizzler<CKivPersistBase>& out, int32_t index) const {
    const CKivHold hold(this);
    entryAt(index).getObject(out, this, index, nullptr);
}

void CKivIDSwizzledIndex::insertObject(CKivDoDBVerb& verb, int32_t index, CKivPersist* object) {
    const EKivEntrySwizzled entry(object);
    insertEntry(verb, index, &entry, nullptr);
}

void CKivIDSwizzledIndex::updateEntry(int32_t index, const EKivEntry* entry) {
    entryAt(index).update(*static_cast<const EKivEntrySwizzled*>(entry));
}

// Cached objects are not owned here, so no mark is cleared and the answer is always false.
bool CKivIDSwizzledIndex::forgetChildren(int32_t index) const {
    entryAt(index).forgetObject();
    return false;
}

// The cached objects of all counted entries are dropped at once, whatever the budget, and the leaf
// is then offered without the desperation test of the primary index.
bool CKivIDSwizzledIndex::purge(CKivSwizzler& holder, int32_t* budget) const {
    if (isBusy()) return false;
    for (int32_t index = 0; index < getCount(); ++index) forgetChildren(index);
    return CKivPersistBase::purge(holder, budget);
}
