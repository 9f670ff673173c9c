#pragma once

#include <cstdint>

#include "kiv/objectmodel/Persist.h"

/// What a gate does with the object that it records.
using KivGateMode = int32_t;
/// Both only record it.
inline constexpr KivGateMode kKivPeeking = 1;
inline constexpr KivGateMode kKivRecording = 2;
/// Pins it, and reports it changed when the gate ends.
inline constexpr KivGateMode kKivPinning = 3;

/// Keeps an object alive and busy for the length of a scope, and reports nothing. A busy object
/// is neither recycled nor written by a commit.
class CKivPin {
public:
    /// `object` may be null.
    explicit CKivPin(const CKivPersistBase* object)
        : fHold(object), fPinned(object != nullptr && !object->isBusy() ? object : nullptr) {
        if (fPinned != nullptr) fPinned->setBusy(true);
    }

    ~CKivPin() noexcept(false) {
        if (fPinned != nullptr) fPinned->setBusy(false);
    }

private:
    CKivHold fHold;
    const CKivPersistBase* fPinned;
};

/// Records the object that a search or a load found, or that an operation is about to change.
///
/// A pinning gate keeps its object alive and busy, as `CKivPin` does. When the gate ends, also by
/// an exception, it reports the object changed. Code that only reads takes a `CKivPin` instead.
class CKivPersistGate {
public:
    explicit CKivPersistGate(KivGateMode mode = kKivRecording) : fMode(mode) {}

    /// Records `object`, which may be null.
    CKivPersistGate(const CKivPersistBase* object, KivGateMode mode) : fMode(mode) {
        record(object);
    }

    CKivPersistGate(const CKivPersistGate&) = delete;
    CKivPersistGate& operator=(const CKivPersistGate&) = delete;

    ~CKivPersistGate() noexcept(false) {
        if (isPinning() && fObject != nullptr) KivCleanUp([this] { end(); });
    }

    CKivPersist* getObject() const { return fObject; }
    KivGateMode getMode() const { return fMode; }
    bool isPinning() const { return fMode == kKivPinning; }

    /// Records `object` and ends the pin on the one recorded before. Null, and the object already
    /// recorded, change nothing.
    void record(const CKivPersistBase* object);

    /// Records the object that `child` holds, and answers whether it holds one.
    bool test(const CKivParent* /*parent*/, int32_t /*position*/, const CKivSwizzler& child) {
        record(child.as<CKivPersistBase>());
        return static_cast<bool>(child);
    }

    /// Stores an object that was just loaded in `child`, and records it.
    void read(CKivSwizzler& child, CKivPersist* object) {
        child.assign(object);
        record(object);
    }

    /// Whether `child` holds an object.
    bool needsPurging(const CKivParent* /*parent*/, int32_t /*position*/,
                      const CKivSwizzler& child) const {
        return static_cast<bool>(child);
    }

    /// Says that the recorded object was left as it was. Inside a commit the gate then ends
    /// without a report, so that the commit does not dirty what it has just written.
    void noteUnchanged() { fUnchanged = true; }

    /// Ends the gate before its scope does, and leaves it empty.
    void end();

private:
    CKivPersist* fObject = nullptr;
    KivGateMode fMode;
    bool fWasBusy = false;
    bool fWasOwned = false;
    bool fUnchanged = false;
};
