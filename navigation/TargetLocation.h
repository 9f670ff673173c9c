#pragma once

#include "kiv/metadata/TypeCodes.h"
#include "kiv/objectmodel/IDSwizzler.h"

class CKivContainerLocation;

/// The tag under which the reference is stored.
inline constexpr KivTag kKivTargetLocationTag = KivTypedTag(kKivIDSwizzlerDataType, 't', 'g');

// Sets and queries name another database through a reference to its location. That location is
// stored in `home`, the database of whoever holds the reference. While there is no such database,
// the reference holds a copy that is stored nowhere. An empty reference stands for `home` itself.

/// Empty if the reference is, or if its location cannot be found.
TKivSwizzler<CKivContainerLocation> KivGetTargetLocation(const CKivIDSwizzler& target);

/// The database that `target` names, opened if need be; null if it cannot be had.
CKivDatabase* KivOpenTarget(const CKivIDSwizzler& target, CKivDatabase* home);

void KivSetTargetLocation(CKivIDSwizzler& target, CKivContainerLocation* location,
                          CKivDatabase* home);
void KivSetTargetDatabase(CKivIDSwizzler& target, CKivDatabase* database, CKivDatabase* home);

/// Makes `target` name the same database from another home.
void KivRehomeTarget(CKivIDSwizzler& target, CKivDatabase* home);

/// Copies a reference for a holder in the same database, or in a clone of it.
void KivCopyTarget(CKivIDSwizzler& target, const CKivIDSwizzler& source);

/// Lets go of the location, if it can be read again.
void KivPurgeTarget(const CKivIDSwizzler& target);
