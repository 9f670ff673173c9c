#pragma once

#include "kiv/database/Database.h"
#include "kiv/navigation/Iterator.h"
#include "kiv/navigation/SetValue.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/MetaClass.h"

// Entries hold bare object IDs, and key managers serve every tree of their node class. Three
// process-wide statics tell them which database, class and order they are working for.

/// Sets those statics for a cursor's tree.
class CKivIteratorBase::Context {
public:
    explicit Context(const CKivIteratorBase& cursor)
        : fTarget(CKivDatabaseBase::FTarget, cursor.fDatabase.get()) {
        if (cursor.fImposesClassAndOrder) {
            fObjClass.focus(CKivMetaClassBase::FObjClassID, cursor.fVerb.fObjClassID);
            fOrder.focus(CKivMetaClassBase::FSysOrder, cursor.fVerb.fOrder);
        }
    }

private:
    TKivFocus<CKivDatabase*> fTarget;
    TKivFocus<KivClassID> fObjClass;
    TKivFocus<CKivOrder> fOrder;
};

/// Sets the class and the order for a set's tree: enough for work that looks up no member.
class CKivSetLayoutContext {
public:
    explicit CKivSetLayoutContext(const EKivSet& set)
        : fObjClass(CKivMetaClassBase::FObjClassID, set.getObjClassID()),
          fOrder(CKivMetaClassBase::FSysOrder, set.getOrder()) {}

private:
    TKivFocus<KivClassID> fObjClass;
    TKivFocus<CKivOrder> fOrder;
};

/// Sets all three statics for a set's tree, which opens the set's target database.
class CKivSetContext : CKivSetLayoutContext {
public:
    explicit CKivSetContext(const EKivSet& set)
        : CKivSetLayoutContext(set), fTarget(CKivDatabaseBase::FTarget, set.getTargetDatabase()) {}

private:
    TKivFocus<CKivDatabase*> fTarget;
};
