#pragma once

#include <cstdint>

#include "kiv/objectmodel/Laborer.h"
#include "kiv/objectmodel/Persist.h"

/// A request that reached a database while it was serving another one. The laborer is that
/// database. The null tag stands for the whole object, any other for the indices on that field.
class CKivRequestChore : public CKivChore {
public:
    /// Answers 0 while a request is running, and else makes this one.
    int32_t perform(int32_t* budget) override;

protected:
    CKivRequestChore(CKivLaborer* laborer, CKivPersist* object, KivTag tag, bool countUse);

    CKivDatabase* getDatabase() const;
    virtual void request(CKivPersist* object, KivTag tag, bool countUse) = 0;

private:
    TKivSwizzler<CKivPersist> fObject;
    KivTag fTag;
    bool fCountUse;
    bool fRekeying;
};

/// A queued `addObject` or `indexObject`.
class CKivAddObjectChore : public CKivRequestChore {
public:
    CKivAddObjectChore(CKivLaborer* laborer, CKivPersist* object, KivTag tag, bool addUse,
                       CKivDatabase* target);
    ~CKivAddObjectChore() noexcept(false) override;

    int32_t getClassID() const override { return kKivAddObjectChoreID; }

protected:
    void request(CKivPersist* object, KivTag tag, bool addUse) override;

private:
    TKivSwizzler<CKivDatabase> fTarget;
};

/// A queued `removeObject` or `unindexObject`.
class CKivRemoveObjectChore : public CKivRequestChore {
public:
    CKivRemoveObjectChore(CKivLaborer* laborer, CKivPersist* object, KivTag tag, bool removeUse);
    ~CKivRemoveObjectChore() noexcept(false) override;

    int32_t getClassID() const override { return kKivRemoveObjectChoreID; }

protected:
    void request(CKivPersist* object, KivTag tag, bool removeUse) override;
};
