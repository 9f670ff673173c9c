#pragma once

#include "kiv/navigation/SetValue.h"
#include "kiv/objectmodel/PersistClass.h"

inline constexpr KivClassID kKivSetID = static_cast<KivClassID>(0x8800000A);

/// A set that is stored as an object of its own. It counts uses and takes no duplicates. The tag
/// of its one field is `pKivSetType`.
class CKivSet : public TKivPersistClass<CKivSet, CKivPersist, kKivSetID> {
public:
    /// The arguments are those of `EKivSet`.
    explicit CKivSet(KivClassID objClassID = kKivPersistID, KivClassID leafClassID = 0,
                     const CKivOrder* order = nullptr)
        : fSet(this, objClassID, leafClassID, order) {}
    CKivSet(KivClassID objClassID, KivClassID leafClassID, KivTag sortTag)
        : fSet(this, objClassID, leafClassID, sortTag) {}

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    EKivSet& getSet() { return fSet; }
    const EKivSet& getSet() const { return fSet; }

    int32_t getChildOffset(const CKivPersistBase* /*child*/) const override { return 0; }

    using CKivPersist::getIterator;

    /// A cursor over the members of the field `tag` that match `key`, in `order`. Both may be null.
    virtual void getIterator(TKivSwizzler<CKivIterator>& out, KivTag tag, CKivKey* key,
                             CKivOrder* order, bool ascending = true,
                             int32_t callerValue = kKivNoCallerValue) const {
        CKivPersist::getIterator(out, tag, key, order, ascending, callerValue);
    }

    /// A cursor over all members of the field `tag`.
    virtual void getIterator(TKivSwizzler<CKivIterator>& out, KivTag tag, bool ascending = true,
                             int32_t callerValue = kKivNoCallerValue) const {
        CKivPersist::getIterator(out, tag, ascending, callerValue);
    }

private:
    EKivSet fSet;
};
