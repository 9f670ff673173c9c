#pragma once

#include "kiv/objectmodel/Persist.h"

class CKivIDKey;

/// A field that refers to another persistent object. The file holds the referent's object ID; the
/// referent is looked up in the owner's database when it is first used, and then held.
///
/// While the owner is stored, a reference counts as one use of its referent. Assigning to the field
/// neither reports the owner changed nor keeps an index on it: `adopt` and `setValue` do.
class CKivIDSwizzler {
public:
    CKivIDSwizzler() = default;
    explicit CKivIDSwizzler(CKivParent* owner) : fOwner(owner) {}

    /// The referent, loaded if need be; null when there is none or it cannot be found.
    CKivPersist* get() const;

    /// The referent if it is in memory.
    CKivPersist* getLoaded() const { return fObject; }

    /// The loaded referent's ID, else the stored one.
    KivObjectID getID() const { return fObject ? fObject->getID() : fID; }
    KivObjectID getStoredID() const { return fID; }

    CKivParent* getOwner() const { return fOwner; }
    void setOwner(CKivParent* owner) { fOwner = owner; }

    /// Stores an ID and the referent, which may be null, and counts no use: for reading and
    /// copying the field.
    void store(KivObjectID id, CKivPersist* loaded = nullptr) {
        fID = id;
        fObject = loaded;
    }

    /// Looks the stored ID up in a class and its subclasses, and answers the referent.
    CKivPersist* getIDSwizzlerObject(KivClassID classID) const;

    /// The owner's member that describes this field, or null.
    CKivMember* getMember() const;

    /// Refers to another object, or to none. `classID` is where referents are looked up.
    void assignIDSwizzler(KivClassID classID, CKivPersist* object);
    void assignIDSwizzlerByID(KivClassID classID, KivObjectID id);

    /// Whether both refer to the same object.
    bool compareIDSwizzlers(const CKivIDSwizzler& other) const;

    /// Whether the stored ID is that of `object`, or 0 for null.
    bool compareIDSwizzlerByID(const CKivPersist* object) const;

    /// A new key that finds the referent, for a swizzler to take; null without an ID.
    CKivIDKey* getKey() const;

    /// The owner enters a database: counts a use of the referent, which adds it if need be.
    void add(CKivDatabase* database, CKivPersist* owner);

    /// The owner leaves its database: gives the use back, and answers the referent still held. The
    /// field lets go of a referent that is the owner itself or has left its file too, and keeps
    /// its ID.
    CKivPersist* remove(CKivDatabase* database);

    /// Lets go of the referent and keeps its ID. Answers whether nothing is loaded now.
    bool purge() const;

private:
    CKivDatabase* getOwnerDatabase() const;
    bool countsUses() const;
    void dropUse(KivClassID classID);

    mutable TKivSwizzler<CKivPersist> fObject;
    mutable KivObjectID fID = 0;
    CKivParent* fOwner = nullptr;
};
