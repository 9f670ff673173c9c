#pragma once

#include <cstdint>

#include "kiv/indextrees/Collection.h"
#include "kiv/navigation/Select.h"

class CKivClass;

/// Called for the class record at `position` of `node`. `parentID` is the class through whose
/// subclass list the walk came, 0 at the top. An answer other than 0 ends the walk.
using KivClassVisitor = uint32_t (*)(CKivClass* node, int32_t position, KivClassID parentID,
                                     void* data);

/// A request to walk the class catalogue, or to find objects through it. The object class of the
/// base is the class to start from; 0 stands for every class record in turn.
struct CKivDoFindVerb : CKivDoDBVerb {
    /// A walk that hands `visitor` the record of a class and, if asked, those below it.
    CKivDoFindVerb(CKivDatabase* database, KivClassID classID, bool includeSubclasses,
                   KivClassVisitor visitor, void* data, bool forward = true);

    /// A find, which starts from the class that `selection` walks. Without a callback it ends at
    /// the first object that `selection` names.
    CKivDoFindVerb(CKivDatabase* database, const CKivSelect* selection, int32_t callerValue,
                   KivEntryVisitor callback = nullptr, void* data = nullptr);

    /// Whether lists of classes are taken first to last.
    bool fForward = true;
    KivClassID fParentClassID = 0;
    KivClassVisitor fVisitor = nullptr;
    KivEntryVisitor fCallback = nullptr;
    void* fData = nullptr;
    CKivSelectVerb fSelectVerb;

    /// The request whose subclass list led to this one. It shows up a cycle in a damaged file.
    const CKivDoFindVerb* fEnclosing = nullptr;
};
