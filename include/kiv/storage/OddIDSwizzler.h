#pragma once

#include <cstdint>

#include "kiv/indextrees/IDKey.h"
#include "kiv/metadata/TypeCodes.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/objectmodel/Persist.h"
#include "kiv/storage/Stream.h"

/// A reference by object ID that, unlike `TKivIDSwizzler`, does not know its owner: each operation
/// is told the database. It is empty, an ID, or a counted pointer to a loaded `T`.
///
/// It is meant for locations. Their IDs are odd, which lets one word stand for either form.
template <class T>
class TKivOddIDSwizzler {
public:
    TKivOddIDSwizzler() = default;

    /// The copy has the ID alone.
    TKivOddIDSwizzler(const TKivOddIDSwizzler& other) : fID(other.getID()) {}

    /// Use `setObject` or `update`, which keep the use counts.
    TKivOddIDSwizzler& operator=(const TKivOddIDSwizzler&) = delete;

    KivObjectID getID() const { return isBound() ? fObject->getID() : fID; }
    bool isBound() const { return fObject.get() != nullptr; }
    bool isAssigned() const { return isBound() || fID != 0; }
    bool operator!() const { return !isAssigned(); }

    bool operator==(KivObjectID id) const { return getID() == id; }

    /// Objects that have no ID yet are compared by identity.
    bool operator==(const TKivOddIDSwizzler& other) const {
        return getID() == other.getID() && (getID() != 0 || fObject.get() == other.fObject.get());
    }

    /// Whether the reference has the ID of `object`, or is empty for null.
    bool compareID(const T* object) const {
        if (object == nullptr) return !isAssigned();
        return object->getID() != 0 && object->getID() == getID();
    }

    /// A new key that finds the referent, for a swizzler to take; null without an ID.
    CKivIDKey* getKey() const { return getID() != 0 ? new CKivIDKey(getID()) : nullptr; }

    /// The referent, loaded if need be. An ID that the database does not hold empties the
    /// reference; without a database the answer is null and the ID is kept.
    T* getObject(const CKivDatabase* database) const {
        if (!isBound() && database != nullptr) {
            CKivPersistBase::FindByID(fObject, const_cast<CKivDatabase*>(database), T::kClassID,
                                      fID);
            fID = 0;
        }
        return fObject;
    }

    T* getObject(const CKivParent* owner) const { return getObject(DatabaseOf(owner)); }

    /// Names another object, and moves one use to it if a database is given.
    void setObject(const T* object, const CKivDatabase* database) {
        if (object != nullptr && object == fObject.get()) return;
        const TKivSwizzler<T> next(const_cast<T*>(object));
        const TKivSwizzler<T> previous(getObject(database));
        store(0, next);
        if (database == nullptr || next.get() == previous.get()) return;
        if (next) next->addUse(const_cast<CKivDatabase*>(database));
        if (previous) previous->removeUse(const_cast<CKivDatabase*>(database));
    }

    void setObject(const TKivOddIDSwizzler& other, const CKivDatabase* database) {
        if (const T* object = other.getObject(database)) {
            setObject(object, database);
        } else {
            setObject(other.getID(), database);
        }
    }

    void setObject(KivObjectID id, const CKivDatabase* database) {
        if (id != 0 && id == getID()) return;
        if (database == nullptr) return store(id, nullptr);
        TKivSwizzler<T> object;
        CKivPersistBase::FindByID(object, const_cast<CKivDatabase*>(database), T::kClassID, id);
        setObject(object.get(), database);
    }

    /// The reference as one word: 0, an odd ID or the address of the loaded object. Answers false
    /// for an even ID, which would pass for an address.
    bool getWord(uintptr_t& word) const {
        if (!isBound() && fID != 0 && fID % 2 == 0) return false;
        word = isBound() ? reinterpret_cast<uintptr_t>(fObject.get()) : static_cast<uint32_t>(fID);
        return true;
    }

    /// Takes such a word, and counts no use.
    void setWord(uintptr_t word) {
        if (word % 2 != 0) return store(static_cast<KivObjectID>(word), nullptr);
        store(0, reinterpret_cast<T*>(word));
    }

    // Following the owner's record

    /// Counts a use of the referent, and answers it.
    T* add(CKivParent* /*owner*/, CKivDatabase* database) {
        if (T* object = getObject(database)) object->addUse(database);
        return fObject;
    }

    /// Gives the use back, and answers the referent.
    T* remove(CKivDatabase* database) {
        if (T* object = getObject(database)) object->removeUse(database);
        return fObject;
    }

    /// Empties the reference, until the owner's record is read again.
    bool revert() {
        store(0, nullptr);
        return true;
    }

    /// Shares a referent that is not stored, and looks any other up in the owner's database.
    void update(const CKivParent* owner, const TKivOddIDSwizzler& other) {
        if (other.isBound() && !other.fObject->isPermanent()) {
            setObject(other, DatabaseOf(owner));
        } else {
            setObject(other.getID(), DatabaseOf(owner));
        }
    }

    /// Lets go of a referent that can be found again by its ID.
    bool purge() const {
        if (getID() != 0) store(getID(), nullptr);
        return true;
    }

    void readObject(CKivStream* stream, KivTag /*tag*/) {
        store(stream->readID(kKivIdentityTag), nullptr);
    }

    void writeObject(CKivStream* stream, KivTag /*tag*/) const {
        stream->writeID(getID(), kKivIdentityTag);
    }

    int32_t getFileLength(const CKivFormat* format) const { return format->fIDSize; }

private:
    static const CKivDatabase* DatabaseOf(const CKivParent* owner) {
        return owner != nullptr ? owner->getDatabase() : nullptr;
    }

    void store(KivObjectID id, T* object) const {
        fID = id;
        fObject = object;
    }

    mutable TKivSwizzler<T> fObject;
    mutable KivObjectID fID = 0;  // 0 while the object is loaded
};
