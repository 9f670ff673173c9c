#pragma once

#include <cassert>
#include <cstdint>
#include <limits>

#include "kiv/indextrees/Collection.h"

class CKivRecordMember;
class CKivTnode;

inline constexpr int32_t kKivIndexNodeMaxEntries = 32;

/// The tag of a node's "Entry Count": 'NNcn'.
inline constexpr KivTag kKivEntryCountTag = 0x4E4E636E;

/// A stored node of fixed capacity. It splits through its parent when it overflows and merges with
/// a sibling when it falls below half. Subclasses supply the entries, most easily by deriving from
/// `TKivArrayNode`.
class CKivNode : public CKivCollection {
public:
    /// Puts the persistent object's members and "Entry Count" in front of a subclass's.
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    int32_t getCount() const override { return fCount; }
    int32_t getMaxCount() const override { return kKivIndexNodeMaxEntries; }
    int32_t getFruitCount() const override { return fCount; }
    void setCount(int32_t count) override;

    void insertEntry(CKivDoDBVerb& verb, int32_t index, const EKivEntry* entry,
                     const CKivPersist* object) override;
    void reallyDeleteEntry(CKivDoDBVerb& verb, int32_t index) override;

    /// The entry at which the next purge starts, so that passes take turns over the entries.
    int32_t getPurgeCursor() const { return fPurgeCursor; }

    /// For a leaf that owns its objects: false only while no entry can hold a loaded object. It is
    /// set by whatever may give an entry one, and cleared by a look at every entry that finds none.
    /// Recycling walks every loaded node, most of which hold none, and so need not look at each of
    /// their entries.
    bool mayHoldObjects() const { return fMayHoldObjects; }

protected:
    void setPurgeCursor(int32_t index) const { fPurgeCursor = static_cast<uint16_t>(index); }

    /// A leaf that may be given an object tells the branches above, whose recycling walks may have
    /// been skipping it.
    void setMayHoldObjects(bool mayHold) const {
        if (mayHold && !fMayHoldObjects) tellParentMayFree();
        fMayHoldObjects = mayHold;
    }

    /// Sets the count of a node that is being made or read, without reporting a change.
    void initCount(int32_t count);

    /// Offers each entry once to `purgeEntry(index)`, starting at the purge cursor, until the
    /// budget is used up, which may happen below an entry that stays. Answers whether all were
    /// dropped with some budget left. An entry whose bit in `candidates` is clear has nothing to
    /// drop: it counts as dropped and is not read.
    template <class PurgeEntry>
    bool purgeEntries(const int32_t* budget, PurgeEntry purgeEntry,
                      uint32_t candidates = ~uint32_t{0}) const {
        assert(fCount <= std::numeric_limits<uint32_t>::digits);
        bool all = true;
        for (int32_t step = 0, index = fCount == 0 ? 0 : fPurgeCursor % fCount; step < fCount;
             ++step, index = index + 1 == fCount ? 0 : index + 1) {
            if ((candidates >> index & 1U) != 0 && !purgeEntry(index)) all = false;
            if (*budget == 0) {
                setPurgeCursor(index);
                return false;
            }
        }
        return all;
    }

    /// The parent node, which is always a counted one.
    CKivTnode* getCountedParent() const;

    /// Moves what a node holds beyond its capacity into new siblings after it. Only a node whose
    /// capacity has shrunk below its count, as that of the class catalogue's nodes does with the
    /// output format, has anything to move.
    void fitCapacity(CKivDoDBVerb& verb);

private:
    void insertIntoRoom(int32_t index, const EKivEntry* entry, const CKivPersist* object);
    TKivSwizzler<CKivTnode> growRoot(CKivDoDBVerb& verb);
    void closeGap(int32_t index);
    void leaveTree(CKivDoDBVerb& verb);

    int16_t fCount = 0;
    mutable uint16_t fPurgeCursor = 0;
    // Beside the count, where it takes no room and is read with it.
    mutable bool fMayHoldObjects = false;
};
