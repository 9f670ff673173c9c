#pragma once

#include "kiv/objectmodel/Types.h"

class CKivDatabase;
class CKivKey;
class EKivSet;

/// The node class for a set that is sorted by a field of `type`; 0 if no leaf holds that type.
KivClassID KivLeafClassForType(KivBaseType type);

/// The same for the field `tag` of a class that `database`, or else the global table, knows. Also
/// 0 if the field's type cannot be told.
KivClassID KivLeafClassForTag(const CKivDatabase* database, KivClassID classID, KivTag tag);

/// Whether the leaves of this class hold no values, and so can only sort by ID.
bool KivSortsByID(KivClassID leafClassID);

/// Whether a search for `key` can descend the tree of `set` and stop early. It brings the terms of
/// an AND key into the tree's order.
bool KivSetServesKey(const EKivSet& set, CKivKey* key);

// For start-up: these set the pointers to the callbacks that are private to their files.
void KivPublishInvertCallbacks();
void KivPublishEntryWriter();
