#pragma once

#include "kiv/metadata/Member.h"
#include "kiv/objectmodel/IDSwizzler.h"

/// A reference by object ID to a `T` or one of its subclasses. `T` has a `kClassID`.
///
/// When the reference is a described field of its owner, assigning to it goes through the member's
/// `adopt` and `orphan`, so that inverse references follow.
template <class T>
class TKivIDSwizzler : public CKivIDSwizzler {
public:
    TKivIDSwizzler() = default;

    /// These hold the object, and have no owner yet.
    TKivIDSwizzler(T* object) { store(0, object); }
    TKivIDSwizzler(const TKivSwizzler<T>& object) : TKivIDSwizzler(object.get()) {}
    TKivIDSwizzler(const TKivIDSwizzler& other) : TKivIDSwizzler(other.get()) {}

    /// The referent, loaded if need be; null when there is none or it cannot be found.
    T* get() const {
        if (getLoaded() == nullptr) resolve();
        // A reference set by tag, or read from a file, can name anything.
        return dynamic_cast<T*>(getLoaded());
    }

    T* getObject() const { return get(); }
    operator T*() const { return get(); }

    /// Keeps the referent in memory until the call has returned.
    TKivSwizzler<T> operator->() const { return get(); }

    /// Whether the reference names nothing. Nothing is loaded.
    bool operator!() const { return getLoaded() == nullptr && getStoredID() == 0; }

    TKivIDSwizzler& operator=(T* object) {
        const CKivHold hold(object);
        CKivMember* member = getMember();
        auto* owner = member != nullptr ? static_cast<CKivPersist*>(getOwner()) : nullptr;
        if (member == nullptr) {
            assignIDSwizzler(T::kClassID, object);
        } else if (object != nullptr) {
            member->adopt(owner, owner, object);
        } else {
            member->orphan(owner, owner, TKivSwizzler<T>(get()), false);
        }
        return *this;
    }

    TKivIDSwizzler& operator=(const TKivSwizzler<T>& object) { return *this = object.get(); }
    TKivIDSwizzler& operator=(const TKivIDSwizzler& other) { return *this = other.get(); }

    /// Names the object of this ID in the owner's database, or nothing if there is none.
    TKivIDSwizzler& operator=(KivObjectID id) {
        TKivSwizzler<T> object;
        CKivDatabase* database = getOwner() != nullptr ? getOwner()->getDatabase() : nullptr;
        CKivPersistBase::FindByID(object, database, T::kClassID, id);
        return *this = object;
    }

    bool operator==(const T* object) const {
        return getLoaded() != nullptr ? getLoaded() == object : compareIDSwizzlerByID(object);
    }
    bool operator==(T* object) const { return *this == static_cast<const T*>(object); }
    bool operator==(const TKivSwizzler<T>& object) const { return *this == object.get(); }
    bool operator==(const TKivIDSwizzler& other) const { return compareIDSwizzlers(other); }
    bool operator==(KivObjectID id) const { return getID() == id; }

private:
    void resolve() const {
        try {
            getIDSwizzlerObject(T::kClassID);
        } catch (long code) {
            if (code != kKivNotFound) throw;
        }
    }
};
