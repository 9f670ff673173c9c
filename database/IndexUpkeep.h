#pragma once

#include "kiv/database/ClassWalk.h"

// The class visitors of index upkeep, and the holders that start-up fills with them.

/// Gives the class the indices that its metaclass declares, and if that changes anything sets the
/// `bool` at `changed`.
uint32_t SubclassUpdateIndices(CKivClass* node, int32_t position, KivClassID parentID,
                               void* changed);

/// Enters the class's objects into the `CKivIndexTree` `tree`, if the class shares it.
uint32_t ClassUpdateIndices(CKivClass* node, int32_t position, KivClassID parentID, void* tree);

/// Forgets how many subclasses share the class's indices, so that they are counted again.
uint32_t ClassUnreferSubclasses(CKivClass* node, int32_t position, KivClassID parentID, void*);

inline constinit KivClassVisitor SubclassUpdateIndicesPtr = nullptr;
inline constinit KivClassVisitor ClassUpdateIndicesPtr = nullptr;
inline constinit KivClassVisitor ClassUnreferSubclassesPtr = nullptr;
inline constinit KivClassVisitor ClassUpdateConsistencyTablePtr = nullptr;
inline constinit KivClassVisitor ClassUpdateMetaClassTablePtr = nullptr;
