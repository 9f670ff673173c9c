#pragma once

#include <cstdint>

#include "kiv/indextrees/Collection.h"

/// The work record of entering an object into an inverted index, or of taking it out. It travels
/// through the object's `invert` to a callback, which is called once for each value.
class CKivDoInvertVerb : public CKivDoDBVerb {
public:
    CKivDoInvertVerb() = default;
    explicit CKivDoInvertVerb(const CKivDoDBVerb& tree) : CKivDoDBVerb(tree) {}

    /// Whether the head can be trusted. If not, the owner is a class-tree node, and the callback
    /// finds the head anew by the two fields below, since class records move.
    bool fHeadAsGiven = false;
    /// The position of the declaring class's record in that node.
    int32_t fPosition = -1;
    int16_t fIndexNumber = -1;
};

/// The callbacks; `verb` is the `CKivDoInvertVerb`. Adding a value that the object has entered
/// already, or removing one that it has not, does nothing.
void AddInvertedObject(CKivPersist* object, const void* value, KivBaseType type, void* verb);
void RemoveInvertedObject(CKivPersist* object, const void* value, KivBaseType type, void* verb);

/// They hold the two callbacks from start-up on.
inline constinit KivInvertFunc AddInvertedObjectPtr = nullptr;
inline constinit KivInvertFunc RemoveInvertedObjectPtr = nullptr;
