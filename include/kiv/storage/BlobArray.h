#pragma once

#include <cstdint>

#include "kiv/storage/Blob.h"

inline constexpr KivTag kKivArrayDeltaTag = 0x5AC06164;
inline constexpr KivTag kKivArrayCountTag = 0x5AC06163;
inline constexpr KivTag kKivArraySlotsTag = 0x5AC06173;

/// A blob of equal slots with the bookkeeping of a growable array. A subclass knows the slots.
class EKivBlobArrayBase : public EKivBlob {
public:
    explicit EKivBlobArrayBase(CKivPersist* owner = nullptr, int32_t delta = 0)
        : EKivBlob(owner), fDelta(delta) {}

    /// By how many slots the array grows.
    int32_t getDelta() const { return fDelta; }

    /// The slots in use.
    int32_t getCount() const { return fCount; }
    void setCount(int32_t count) { fCount = count; }

    /// The slots that the blob holds.
    int32_t getSlots() const { return fSlots; }
    void setSlots(int32_t slots) { fSlots = slots; }

    /// The blob, then delta, count and slots.
    void readObject(CKivStream* stream, KivTag tag);
    void writeObject(CKivStream* stream, KivTag tag);

    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

private:
    int32_t fDelta;
    int32_t fCount = 0;
    int32_t fSlots = 0;
};
