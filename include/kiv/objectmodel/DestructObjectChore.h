#pragma once

#include "kiv/objectmodel/Laborer.h"
#include "kiv/objectmodel/Swizzler.h"

/// Holds an object whose destruction would have nested too deeply, until the stack has unwound.
class CKivDestructObjectChore : public CKivChore {
public:
    /// The most destructions that run one inside the other.
    static constexpr int32_t kMaxDepth = 5;

    CKivDestructObjectChore(CKivLaborer* laborer, const CKivRefCnt* object);
    ~CKivDestructObjectChore() noexcept(false) override;

    int32_t getClassID() const override { return kKivDestructObjectChoreID; }

    /// Releases the object, unless destructions are still nested as deeply as they may be.
    int32_t perform(int32_t* budget) override;

    /// How many calls of `destruct` are running.
    static inline constinit int32_t FDestructRecurseCount = 0;

    /// How many of these chores exist.
    static inline constinit int32_t FDestructChoreCount = 0;

private:
    CKivSwizzler fObject;
};
