#pragma once

#include <cstdint>
#include <vector>

#include "kiv/database/ClassWalk.h"
#include "kiv/indextrees/ArrayNode.h"
#include "kiv/indextrees/Entry.h"
#include "kiv/objectmodel/PersistClass.h"

inline constexpr KivClassID kKivSubclassNodeID = static_cast<KivClassID>(0x81000094);
inline constexpr int32_t kKivMaxSubclassesPerNode = 8;

/// A leaf of a class's list of direct subclasses: class IDs in the order in which they came. It
/// holds 8, although its record has room for as many as that of any other node.
///
/// The static operations take the root of the list, which the caller holds. Those that only read
/// accept null for a class without subclasses.
class CKivSubclass
    : public TKivPersistClass<CKivSubclass, TKivArrayNode<EKivEntryIndirect>, kKivSubclassNodeID> {
public:
    /// Appends `classID`, even if it is listed already.
    static void AddSubclass(CKivDoDBVerb& verb, CKivCollection* root, KivClassID classID);

    /// Removes the first occurrence of `classID`, and answers whether there was one.
    static bool RemoveSubclass(CKivDoDBVerb& verb, CKivCollection* root, KivClassID classID);

    /// The listed classes, first to last or last to first.
    static std::vector<KivClassID> GetClassIDs(const CKivCollection* root, bool forward);

    /// Walks each listed class and the classes below it, in the request's direction. Unless
    /// `resumeAfter` is 0 the walk begins after that class.
    static uint32_t DoUntilClass(const CKivDoFindVerb& request, const CKivCollection* root,
                                 KivClassID resumeAfter);

    /// `CKivClass::DoUntilObject` for each listed class and the classes below it.
    static uint32_t DoUntilObject(CKivSwizzler& result, CKivDatabase* database,
                                  const CKivCollection* root, int16_t indexNumber,
                                  KivEntryVisitor callback, void* data);

    KivClassID getSubclassID(int32_t position) const { return entryAt(position).getID(); }

    void readObject(CKivStream* stream, KivTag tag) override;
    int32_t getMaxCount() const override { return kKivMaxSubclassesPerNode; }
    void updateEntry(int32_t position, const EKivEntry* source) override;
};
