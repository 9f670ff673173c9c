#pragma once

#include "kiv/indextrees/Collection.h"

/// Fails with "OS Error!" unless a record of the stream's file can begin at `mark`.
void KivRequireRecordMark(const CKivContainerStream& stream, KivMark mark);

/// The stream through which `owner`'s records are read. Fails with "OS Error!" when it has none, as
/// after a revert or a close.
CKivContainerStream* KivRequireStream(const CKivParent* owner);

/// A new object of a class that `database` knows, or for null the global table. Fails with "OS
/// Error!" if the class is unknown or has no factory.
TKivSwizzler<CKivPersist> KivMakeObject(const CKivDatabase* database, KivClassID classID);

/// `object` as a leaf. Class IDs come from files, so this fails with "OS Error!" for anything else.
CKivCollection* KivRequireLeaf(const CKivSwizzler& object);
