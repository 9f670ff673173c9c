#pragma once

#include <cstdint>

#include "kiv/navigation/Iterator.h"

class EKivSet;

inline constexpr KivClassID kKivSetIteratorID = static_cast<KivClassID>(0x83730000);

/// A cursor over the members of a set, in the set's order. It keeps the set's owner alive, and
/// edits through the set, so that the count and the members' uses follow.
class CKivSetIterator : public CKivIterator {
public:
    /// `set` and `key` may be null. Without `resetNow` the creator has to call `reset` before
    /// walking.
    explicit CKivSetIterator(const EKivSet* set, CKivKey* key = nullptr, bool ascending = true,
                             int32_t callerValue = kKivNoCallerValue, bool resetNow = true);

    /// A cursor on the same member, with a key of its own.
    CKivSetIterator(const CKivSetIterator& source);
    ~CKivSetIterator() noexcept(false) override;

    KivClassID getClassID() const override { return kKivSetIteratorID; }
    CKivSetIterator* clone() const override;

    EKivSet* getSet() const;

    /// Makes the cursor walk another set, or none. `reset` it before walking on.
    void setHead(const EKivSet* set);

    /// The class of the set's members.
    KivClassID getObjClassID() const override { return fVerb.fObjClassID; }

    /// The set's count, or with a key the number of members that match.
    int32_t getCount() const override;

    void reset() override;
    bool leap(int32_t count) override;

    /// Adds `object` where the set's order puts it.
    void addObject(CKivPersist* object) override;

    /// Inserts `object` before or after the current member of a set kept in insertion order. A
    /// sorted set is left as it is.
    void addHere(CKivPersist* object, bool before) override;

    /// Takes the current member out of the set.
    int32_t removeCurrent() override;

    // For the set, which keeps a list of its cursors

    CKivSetIterator* getNextOnSet() const { return fNextOnSet; }

    /// Follows the cursor's set to the place that it was moved to, or leaves it for null.
    void followSet(const EKivSet* set);

    /// Takes over the set's owner, order, classes and target database after they have changed.
    void refreshFromSet();

private:
    CKivSetIterator* fNextOnSet = nullptr;
    CKivSetIterator* fPreviousOnSet = nullptr;
};
