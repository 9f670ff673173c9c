#pragma once

#include <cstdint>

#include "kiv/objectmodel/Failure.h"
#include "kiv/objectmodel/Types.h"

class CKivDatabase;
class CKivPersistBase;
class CKivSemaphore;
class CKivSwizzler;

/// How an object differs from its record in the file.
using KivDirtyKind = uint8_t;
inline constexpr KivDirtyKind kKivClean = 0;
inline constexpr KivDirtyKind kKivAdded = 1;
inline constexpr KivDirtyKind kKivChanged = 2;
inline constexpr KivDirtyKind kKivRemoved = 3;

/// The root of every shared object. A new object has count 0 and belongs to nobody until the first
/// swizzler takes it; the release that brings the count back to 0 destroys it.
class CKivRefCntBase {
public:
    virtual ~CKivRefCntBase() noexcept(false) {}  // NOLINT(modernize-use-equals-default)

    virtual KivClassID getClassID() const { return 0; }

    /// Destroys the object once its last reference is gone. Where that would nest destructions
    /// more than five deep, it waits until the outermost one is about to return.
    virtual void destruct() const;

    /// Lets the object leave memory if `holder` has the only reference to it, and answers whether
    /// it did. Overrides set `*budget` to 0 once enough has been freed.
    virtual bool purge(CKivSwizzler& holder, int32_t* budget) const;

    int32_t getRefCnt() const { return fRefCnt; }

    /// Counts a reference by hand. A swizzler is the safer way.
    void addRef() const { ++fRefCnt; }

    /// Gives up a reference, and destroys the object if it was the last.
    void release() const {
        if (--fRefCnt <= 0) destruct();
    }

    /// Gives up a reference and leaves the object alive even at count 0.
    void releaseWithoutDestroying() const { --fRefCnt; }

protected:
    CKivRefCntBase() = default;

    /// References belong to an object, not to its value, so copying leaves the count alone.
    CKivRefCntBase(const CKivRefCntBase& /*other*/) {}
    CKivRefCntBase& operator=(const CKivRefCntBase& /*other*/) { return *this; }

private:
    mutable int32_t fRefCnt = 0;
};

/// What swizzlers point to. It must be the first base of whatever is counted.
class CKivRefCnt : public CKivRefCntBase {};

/// A counted object with an ID: the object ID of a persistent object, the class ID of a metaclass.
class CKivRefCntID : public CKivRefCnt {
public:
    explicit CKivRefCntID(int32_t id = 0) : fID(id) {}

    int32_t getID() const { return fID; }

    /// Changes the ID. A stored object is filed again under the new one.
    virtual void setID(int32_t id) { fID = id; }

    /// Only stores the ID: for loaders, and for tree nodes, which keep their position here.
    void storeID(int32_t id) { fID = id; }

protected:
    int32_t fID;
};

/// Whatever can own persistent children: a persistent object, a database or a transaction.
class CKivParent : public CKivRefCntID {
public:
    /// The owner, which is not counted. Null for an object that is detached or was never added.
    CKivParent* getParent() const { return fParent; }
    void setParent(CKivParent* parent) { fParent = parent; }

    virtual CKivDatabase* getDatabase() const = 0;

    /// Always null: the engine takes no locks.
    virtual CKivSemaphore* getMultiSemaphore() const = 0;

    /// Whether the object has a place in a file.
    virtual bool isPermanent() const = 0;

    /// Reports a change to `database`, or to the object's own for null.
    virtual void setDirty(KivDirtyKind kind = kKivChanged, CKivDatabase* database = nullptr) = 0;

    /// Whether the object is a `CKivPersist`.
    virtual bool isPersistObject() const { return false; }

    /// Where this parent anchors `child`, or -1.
    virtual int32_t getChildOffset(const CKivPersistBase* /*child*/) const { return -1; }

    /// Tells the parent that a child's record changed its length and now lies at another mark.
    /// A parent that stores its children's marks takes the new one and reports itself changed.
    virtual void childMoved(const CKivPersistBase* /*child*/) {}

    /// Tells the parent that recycling may now be able to drop the child, or something below it. A
    /// parent that lets recycling skip children that had nothing to drop looks at it again.
    virtual void childMayFree(const CKivPersistBase* /*child*/) const {}

protected:
    CKivParent() = default;

private:
    CKivParent* fParent = nullptr;
};

/// Keeps an object alive for the length of a scope. Unlike a swizzler it never destroys an object
/// that nobody owned when the scope began, such as one that is still being constructed.
class CKivHold {
public:
    /// `object` may be null.
    explicit CKivHold(const CKivRefCntBase* object)
        : fObject(object), fWasOwned(object != nullptr && object->getRefCnt() > 0) {
        if (fObject != nullptr) fObject->addRef();
    }

    CKivHold(const CKivHold&) = delete;
    CKivHold& operator=(const CKivHold&) = delete;

    ~CKivHold() noexcept(false) {
        // A reference that is not the last one is let go inline: that cannot destroy or throw.
        if (fWasOwned && fObject->getRefCnt() <= 1) {
            KivCleanUp([this] { fObject->release(); });
        } else if (fObject != nullptr) {
            fObject->releaseWithoutDestroying();
        }
    }

    bool wasOwned() const { return fWasOwned; }

private:
    const CKivRefCntBase* fObject;
    bool fWasOwned;
};
