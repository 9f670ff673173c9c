/*
 * Destroys counted objects without letting a long chain of them exhaust the stack. Up to
 * `kMaxDepth` nested destructions run directly; deeper ones are queued as chores, which the
 * outermost call performs once its own object is gone.
 */
#include "kiv/objectmodel/RefCnt.h"

#include "kiv/objectmodel/DestructObjectChore.h"
#include "kiv/objectmodel/Environment.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/Swizzler.h"

void CKivRefCntBase::destruct() const {
    using Chore = CKivDestructObjectChore;
    const int32_t depth = Chore::FDestructRecurseCount + 1;
    const TKivFocus<int32_t> nesting(Chore::FDestructRecurseCount, depth);

    if (depth <= Chore::kMaxDepth) {
        delete this;
    } else {
        CKivLaborer& laborer = CKivEnvironment::GetCurrent();
        laborer.addChore(new Chore(&laborer, static_cast<const CKivRefCnt*>(this)));
    }

    // `this` may be deleted by now, so only statics are used. The nesting count is still 1 here,
    // so destructions started by the chores begin at depth 2 and do not drain the queue
    // themselves.
    if (depth == 1 && Chore::FDestructChoreCount > 0) {
        CKivEnvironment::GetCurrent().doChores(kKivDestructObjectChoreID);
    }
}

bool CKivRefCntBase::purge(CKivSwizzler& holder, int32_t* /*budget*/) const {
    if (fRefCnt != 1) return false;
    holder.reset();
    return true;
}

CKivDestructObjectChore::CKivDestructObjectChore(CKivLaborer* laborer, const CKivRefCnt* object)
    : CKivChore(laborer), fObject(object) {
    ++FDestructChoreCount;
}

CKivDestructObjectChore::~CKivDestructObjectChore() noexcept(false) {
    --FDestructChoreCount;
}

int32_t CKivDestructObjectChore::perform(int32_t* /*budget*/) {
    // At full depth, letting go of the object would only queue it again.
    if (FDestructRecurseCount >= kMaxDepth) return 0;
    fObject.reset();
    return 1;
}
