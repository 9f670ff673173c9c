#pragma once

#include "kiv/metadata/TypeCodes.h"

// Files of formats before 0x600 number the engine's own classes, and one tag, differently. A
// number that a table does not list is the same in both numberings.

class CKivClassIDMap {
public:
    static KivClassID Old2New(KivClassID oldID);
    static KivClassID New2Old(KivClassID newID);
};

/// The classes that the catalogue of an old file holds under their old IDs.
class CKivClassIDMetaMap {
public:
    /// Gives the pair at `index`, counted from 0. False, with nothing written, if there is none.
    static bool OldAndNew(int16_t index, KivClassID& oldID, KivClassID& newID);
};

/// One pair of a table of renumbered tags. A table is an array that ends with a pair whose old tag
/// is `kEndTag`, and is referred to by its first pair. An application gives its own to a format.
class CKivTagMap {
public:
    static constexpr KivTag kEndTag = KivFourCharCode("null");

    /// Renumber by the engine's own table.
    static KivTag Old2New(KivTag oldTag);
    static KivTag New2Old(KivTag newTag);

    /// Renumbers by the table that starts with this pair.
    KivTag old2New(KivTag oldTag) const;

    KivTag fOldTag = kEndTag;
    KivTag fNewTag = kEndTag;
};
