/*
 * Implements the entries that index nodes hold and the ways they lead to an object. An indirect
 * entry finds it by ID in a database, a swizzled one also caches the pointer, and a direct one
 * with a nonzero mark reads the object from the node's own container. Loading is lazy and fills
 * the cached pointer even in const methods. When a direct entry's object is written or converted,
 * its new mark is copied back and the node is made dirty, because the mark belongs to the entry in
 * that node.
 */
#include "kiv/indextrees/Entry.h"

#include <memory>

#include "indextrees/NodeMaking.h"
#include "kiv/indextrees/NodeClass.h"
#include "kiv/metadata/Convert.h"
#include "kiv/metadata/DelegateMember.h"
#include "kiv/metadata/MarkMember.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/SwizzlerMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/objectmodel/Recyclable.h"
#include "kiv/storage/ContainerStream.h"

// Derived entries pass in a record that already holds their own members. The ID is joined to it
// before the whole is embedded at `offset`.
CKivRecordMember* EKivEntryIndirect::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                                    CKivRecordMember* record) {
    return CKivRecordMember::Join(
               record, std::make_unique<CKivLongMember>(IDOffset(), kKivIdentityTag, "ID"))
        ->embedAs(offset, tag, name);
}

bool EKivEntryIndirect::convertID(KivBaseType type, void* value) const {
    return CKivType::Convert(kKivLongType, &fID, type, value);
}

void EKivEntryIndirect::getObject(CKivSwizzler& out, const CKivCollection* node, int32_t,
                                  CKivPersistGate*) const {
    // A target database, when one is set, takes precedence over the database of the node.
    CKivDatabase* const target = CKivDatabaseServices::FTarget;
    CKivPersistBase::FindByID(out, target != nullptr ? target : node->getDatabase(),
                              CKivMetaClassBase::FObjClassID, fID, true, kKivNoCallerValue);
}

CKivRecordMember* EKivEntrySwizzled::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                                    CKivRecordMember* record) {
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivTransientMember>(std::make_unique<CKivSwizzlerMember>(
                    KivOffsetOf(&EKivEntrySwizzled::fPointer), kKivNullTag, "Pointer")));
    return EKivEntryIndirect::CreateMetadata(offset, tag, name, record);
}

void EKivEntrySwizzled::getObject(CKivSwizzler& out, const CKivCollection* node, int32_t index,
                                  CKivPersistGate* gate) const {
    // Recycling during the search empties the cache, so the object is found into a local.
    TKivSwizzler<CKivPersist> object = fPointer;
    // A cached object without a parent is treated like a missing one and searched again by ID. The
    // base gets no gate, as the object is recorded once, below.
    if (!object || object->getParent() == nullptr) {
        EKivEntryIndirect::getObject(object, node, index, nullptr);
        fPointer = object;
    }
    if (gate != nullptr) gate->record(object);
    out = object;
}

// The pointer is moved out although `source` is const, so do not count on the source still having
// its object cached. Its ID stays.
void EKivEntrySwizzled::update(const EKivEntrySwizzled& source) {
    setID(source.getID());
    fPointer = std::move(source.fPointer);
}

CKivRecordMember* EKivEntryDirect::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                                  CKivRecordMember* record) {
    return EKivEntryIndirect::CreateMetadata(offset, tag, name, JoinPointerAndMark(record));
}

CKivRecordMember* EKivEntryDirect::JoinPointerAndMark(CKivRecordMember* record) {
    return CKivRecordMember::Join(
        record,
        std::make_unique<CKivSwizzlerMember>(KivOffsetOf(&EKivEntryDirect::fPointer), kKivNullTag,
                                             "Pointer"),
        std::make_unique<CKivMarkMember>(KivOffsetOf(&EKivEntryDirect::fMark), kKivNullTag,
                                         "Mark"));
}

// Takes ID and mark as they are now. If the object gets others later, as in add, this has to run
// again.
void EKivEntryDirect::fill(CKivPersist* object) {
    setID(object->getID());
    fMark = object->getMark();
    fPointer = object;
}

void EKivEntryDirect::update(const EKivEntryDirect& source) {
    setID(source.getID());
    fMark = source.fMark;
    fPointer = std::move(source.fPointer);
}

// Tries the cached pointer, then the mark, then the ID in a different target database. If none
// applies, `out` keeps what the caller put there and the gate records nothing.
void EKivEntryDirect::getObject(CKivSwizzler& out, const CKivCollection* node, int32_t index,
                                CKivPersistGate* gate, bool converting) const {
    // The other database was reverted or closed. Changes to this copy would never reach its file.
    if (isLink() && fPointer->getDatabase() == nullptr) fPointer.reset();

    if (!fPointer) {
        const CKivDatabase* const target = CKivDatabaseServices::FTarget;
        TKivSwizzler<CKivPersist> object;
        // A nonzero mark means that the record lies in the container of this node, so the mark is
        // used before any target database is considered.
        if (fMark != 0) {
            object = readFromMark(node, converting);
        } else if (target != nullptr && target != node->getDatabase()) {
            EKivEntryIndirect::getObject(object, node, index, nullptr);
            // With a target set, an ID that leads to no object is a failure, not an empty result.
            KivRequire(object != nullptr);
        } else {
            return;
        }
        fPointer = object;
    }
    out = fPointer;
    if (gate != nullptr) gate->record(out.as<CKivPersist>());
}

TKivSwizzler<CKivPersist> EKivEntryDirect::readFromMark(const CKivCollection* node,
                                                        bool converting) const {
    CKivContainerStream* const stream = KivRequireStream(node);
    KivRequireRecordMark(*stream, fMark);
    // An entry owns an object, never a node of a tree, whatever class a damaged catalogue names.
    KivRequire(!KivIsNodeClass(CKivMetaClassBase::FObjClassID));

    // The flag holds only while the object is made. It is restored before readObject, so the
    // reading runs under the earlier value.
    TKivFocus<bool> zeroFill(g_ConvertingKivORN, converting);
    TKivSwizzler<CKivPersist> object =
        KivMakeObject(node->getDatabase(), CKivMetaClassBase::FObjClassID);
    zeroFill.restore();

    // Mark, parent and ID come from the entry and the node, and are in place before the object
    // reads its record.
    object->setMark(fMark);
    object->setParent(const_cast<CKivCollection*>(node));
    object->storeID(getID());
    stream->readObject(object, kKivObjectRecordTag);
    return object;
}

void EKivEntryDirect::forgetObject(const CKivCollection* node) const {
    // A linked object has another parent, which must stay. Only a parent pointer to this very node
    // is cleared, so that an object still held elsewhere does not point back to it.
    if (fPointer && fPointer->getParent() == node) fPointer->setParent(nullptr);
    fPointer.reset();
}

// Drops only the copy in memory. Mark and ID stay, so the next getObject reads the stored state
// again.
bool EKivEntryDirect::revert() {
    if (fPointer && !isLink()) fPointer->setParent(nullptr);
    fPointer.reset();
    return true;
}

// Answers true only if the object's own commit did. The node then becomes dirty, because its
// record has to carry the new mark.
bool EKivEntryDirect::commit(CKivCollection* node, int32_t index, CKivContainerStream* stream,
                             bool force, bool compact, bool deep) {
    if (!deep || fMark == 0) return false;
    // Held but not pinned: a busy object would refuse to be written.
    TKivSwizzler<CKivPersist> object = fPointer;
    // With `force` an object that is not loaded is read in so that it gets written too; otherwise
    // only a cached one is considered.
    if (force) getObject(object, node, index, nullptr, false);
    if (!object || !object->commit(stream, force, compact, deep)) return false;
    fMark = object->getMark();
    node->setDirty(kKivChanged, nullptr);
    return true;
}

void EKivEntryDirect::add(CKivDatabase* database) {
    if (!fPointer || fPointer->isPermanent()) return;
    fPointer->add(database);
    // Adding can change the object's ID and mark, so both are taken over afterwards.
    fill(fPointer);
}

// An entry without a mark owns no stored object, so nothing is removed. The mark is cleared last:
// if the removal throws, the entry still leads to the object.
void EKivEntryDirect::remove(CKivCollection* node, int32_t index, CKivDatabase* database) {
    if (fMark == 0) return;
    TKivSwizzler<CKivPersist> object;
    CKivPersistGate pin(kKivPinning);
    getObject(object, node, index, &pin, false);
    object->remove(database);
    fMark = 0;
}

// True means that the entry no longer holds an object in memory. One that is not permanent stays,
// since it could not be read back.
bool EKivEntryDirect::purge(int32_t* budget) const {
    if (!fPointer) return true;
    if (!fPointer->isPermanent()) return false;
    if (fMark != 0) return fPointer->purge(fPointer, budget);

    // A link finds its object again by the ID that it has now.
    const_cast<EKivEntryDirect*>(this)->setID(fPointer->getID());
    fPointer.reset();
    return true;
}

bool EKivEntryDirect::convert(CKivCollection* node, int32_t index, CKivFormat* from,
                              CKivFormat* to) {
    if (fMark == 0) return false;
    try {
        TKivSwizzler<CKivPersist> object;
        CKivPersistGate pin(kKivPinning);
        // Passing true for `converting` reaches readFromMark, which sets the conversion flag while
        // the object is made.
        getObject(object, node, index, &pin, true);
        const KivMark mark = object->convert(from, to);
        // A zero mark reports no new place for the object, so the entry and the node stay as they
        // are.
        if (mark == 0) return false;
        fMark = mark;
        node->setDirty(kKivChanged, nullptr);
        return true;
    } catch (long code) {
        // An object that is not found counts as nothing to convert, so the caller can go on with
        // other entries. Other codes are passed on.
        if (code != kKivNotFound) throw;
        return false;
    }
}

// Unlike the purge of a direct entry, this answers false when no object is cached: true means that
// a pointer was really dropped.
bool EKivEntryRingSwizzled::purge(int32_t*) const {
    if (!fPointer || fPointer->isBusy() || fPointer->isDirty()) return false;
    // Up to two references still allow the drop. With three or more the pointer stays and the
    // recycler is told.
    if (fPointer->getRefCnt() > 2) {
        CKivRecyclable::NoteKeptForNow();
        return false;
    }
    fPointer.reset();
    return true;
}
