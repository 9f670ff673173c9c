#pragma once

#include <unordered_map>

#include "kiv/objectmodel/MetaClass.h"

/// Holds metaclasses by class ID: what a metaclass table has been asked for.
class CKivMetaCacheORN {
public:
    /// Null when the class is not held.
    CKivMetaClass* findObjectByID(KivClassID classID) const {
        const auto found = fMetaClasses.find(classID);
        return found != fMetaClasses.end() ? found->second.get() : nullptr;
    }

    /// Replaces whatever is held under the same class ID.
    void useObject(CKivMetaClass* metaClass) { fMetaClasses[metaClass->getID()] = metaClass; }

    /// Drops whatever is held under the same class ID.
    void forgetObject(const CKivMetaClass* metaClass) { fMetaClasses.erase(metaClass->getID()); }

    void clear() { fMetaClasses.clear(); }

private:
    std::unordered_map<KivClassID, TKivSwizzler<CKivMetaClass>> fMetaClasses;
};
