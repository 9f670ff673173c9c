#pragma once

#include <cstdint>

#include "kiv/metadata/Order.h"
#include "kiv/navigation/Iterator.h"
#include "kiv/navigation/TraversingInfo.h"

class CKivClass;
class CKivIndexIterator;
class CKivSelect;

inline constexpr KivClassID kKivIndexIteratorID = static_cast<KivClassID>(0x83690000);

/// What an index cursor hands the catalogue when it moves from one class to the next.
struct CKivCrossing {
    /// Whether the move goes in the cursor's own direction.
    bool fInResetDirection;
    CKivIndexIterator* fCursor;
};

/// A cursor over the objects that a selection names. It walks the index that the catalogue chooses
/// for the class and then, if subclasses are included, that of each subclass, depth first. So an
/// order holds within each index, not across them. An index that several classes share is walked
/// once.
///
/// The cursor does not keep its database alive. Once that is closed or destroyed every walk ends,
/// but `reset`, `getCount` and adding need the database object to exist.
class CKivIndexIterator : public CKivIterator {
public:
    /// A null `select` stands for every persistent object. Without `resetNow` the creator has to
    /// call `reset` before walking.
    CKivIndexIterator(CKivDatabase* database, const CKivSelect* select, bool ascending = true,
                      int32_t callerValue = kKivNoCallerValue, bool resetNow = true);

    /// A cursor on the same object, with a key of its own.
    CKivIndexIterator(const CKivIndexIterator& source);

    KivClassID getClassID() const override { return kKivIndexIteratorID; }
    CKivIndexIterator* clone() const override;

    /// The class of the selection.
    KivClassID getObjClassID() const override { return fClassID; }
    bool includesSubclasses() const { return fIncludeSubclasses; }
    const CKivOrder& getRequestedOrder() const { return fRequestedOrder; }
    CKivDatabase* getDatabase() const { return fVerb.fDatabase; }

    /// The class whose objects are being walked.
    KivClassID getCurrentClass() const;

    /// Reads the counts in the class records, or with a key walks the matches.
    int32_t getCount() const override;

    /// Both add `object` to the database, whose indices decide its place.
    void addObject(CKivPersist* object) override;
    void addHere(CKivPersist* object, bool before) override;

    /// Removes the current object from the database.
    int32_t removeCurrent() override;

    void reset() override;
    bool advance(int32_t direction) override;
    int32_t fastAdvance(int32_t distance) override;
    bool cross(bool forward) override;

    // For the catalogue, which places the cursor on each class

    /// The path from the selection's class to the class being walked.
    CKivTraversingInfo& getTraversal() { return fTraversal; }

    /// Describes the tree that `setNode` puts the cursor on. `index` names its head, the catalogue
    /// node and the class that hold it, its order and its node class; `childOffset` is the position
    /// of that class's record. `target` holds the objects, and is null for the cursor's own
    /// database. `scan` is set unless the tree's order serves the key.
    void enterIndex(const CKivDoDBVerb& index, int32_t childOffset, CKivDatabase* target,
                    bool scan);

    /// Lets through only objects of `classID`, and of its subclasses if the selection includes
    /// them and `includeSubclasses` is set. 0 lifts the restriction.
    void setClassKey(KivClassID classID, bool includeSubclasses = true);

    /// A class visitor that places the cursor `data` on the class visited or one below it, and
    /// answers whether it did.
    static uint32_t SubclassResetIterator(CKivClass* node, int32_t position, KivClassID parent,
                                          void* data);

    /// Points to `SubclassResetIterator` once the engine has started.
    static inline constinit decltype(&SubclassResetIterator) SubclassResetIteratorPtr = nullptr;

private:
    bool placeOnNextClass(bool forward);
    bool crossToEntry(bool forward);

    KivClassID fClassID;
    bool fIncludeSubclasses;
    /// The direction, +1 or -1, in which the cursor has walked out of its last class; else 0.
    int32_t fExitDirection = 0;
    CKivOrder fRequestedOrder;
    CKivTraversingInfo fTraversal;
};
