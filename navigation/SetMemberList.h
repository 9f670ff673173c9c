#pragma once

#include <vector>

#include "kiv/navigation/SetValue.h"

/// A snapshot of a set's members. Giving or taking a use runs the application's code, which may
/// edit the set, and must neither miss a member nor meet one twice for it.
class EKivSet::MemberList {
public:
    explicit MemberList(const EKivSet& set);

    /// Calls `action` with each member that still exists.
    template <class Action>
    void forEach(Action action) const {
        for (const TKivSwizzler<CKivPersist>& object : fOwned) action(object.get());
        for (const KivObjectID id : fIDs) {
            TKivSwizzler<CKivPersist> object;
            CKivPersist::FindByID(object, fDatabase, fClassID, id);
            if (object) action(object.get());
        }
    }

private:
    CKivDatabase* fDatabase = nullptr;
    KivClassID fClassID;
    std::vector<KivObjectID> fIDs;
    /// The members of leaves that own their objects, which no database can find by ID.
    std::vector<TKivSwizzler<CKivPersist>> fOwned;
};
