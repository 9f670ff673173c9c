#pragma once

#include <cstdint>

#include "kiv/indextrees/ArrayNode.h"
#include "kiv/keys/TypeKey.h"
#include "kiv/objectmodel/Laborer.h"
#include "kiv/objectmodel/PersistClass.h"

class CKivFreeSpaceState;

inline constexpr KivClassID kKivFreeListID = static_cast<KivClassID>(0x81000095);
inline constexpr KivTag kKivFreeLengthTag = 0x706C656E;  ///< "plen"

/// Where the database holds the head of its free-space tree.
inline constexpr int32_t kKivFreeListChildOffset = 5;

/// The space that `length` bytes take in a file, where it is handed out in granules of 8.
constexpr uint32_t KivRoundToGranule(int32_t length) {
    constexpr uint32_t kGranule = 8;
    return (static_cast<uint32_t>(length) + kGranule - 1) / kGranule * kGranule;
}

/// One free extent of the file.
struct EKivFreeListEntry : EKivEntry {
    EKivFreeListEntry() = default;
    EKivFreeListEntry(KivMark mark, uint32_t length) : fMark(mark), fLength(length) {}

    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

    uint64_t getEnd() const { return uint64_t{fMark} + fLength; }

    KivMark fMark = 0;
    uint32_t fLength = 0;
};

/// The key with which a release looks for its place in the free-space tree, or with which a
/// look-up finds the extent that starts at a mark.
class CKivFreeSpaceKey : public TKivPooledKey<CKivFreeSpaceKey, TKivTypeKey<PKivULongType>> {
public:
    /// The length of a look-up, which releases nothing.
    static constexpr uint32_t kLookUp = 0;

    /// `length` is already a multiple of 8.
    CKivFreeSpaceKey(KivMark mark, uint32_t length)
        : TKivPooledKey(kKivMarkTag, mark), fLength(length) {}

    EKivFreeListEntry getExtent() const { return {getValue(), fLength}; }
    bool isLookUp() const { return fLength == kLookUp; }

    /// Whether the search came upon a busy leaf, and so left the release undone.
    bool wasBlocked() const { return fBlocked; }
    void noteBlocked() const { fBlocked = true; }

private:
    uint32_t fLength;
    mutable bool fBlocked = false;
};

/// A leaf of the tree of a database's free extents, which are in file order. Space is handed out
/// and taken back in multiples of 8 bytes.
///
/// The tree's own nodes need space while it is being changed. Requests that arrive meanwhile are
/// served from the end of the file, and releases are queued on the database. A node placed so
/// moves to free space in front before its first write (`CKivPersistBase::fitRecord`). A busy leaf
/// is never changed: its extents are not handed out, and a release that would touch it is queued
/// too.
class CKivFreeList
    : public TKivPersistClass<CKivFreeList, TKivArrayNode<EKivFreeListEntry>, kKivFreeListID> {
public:
    CKivFreeList() { setPosition(kKivFreeListID); }

    /// Reserves `length` bytes: a free extent of just that size, else the first that is large
    /// enough, else new space at the end of the file. Answers 0 for a length below 1. Fails with
    /// "OS Error!" when the file would reach 4 GiB.
    static KivMark GetSpace(CKivDatabase* database, int32_t length);

    /// Reserves `length` bytes in the first free extent that fits and, unless `limit` is 0, starts
    /// at or before `limit`. Answers 0 when there is none.
    static KivMark GetSpaceBefore(CKivDatabase* database, int32_t length, KivMark limit,
                                  bool exactFit);

    /// Gives an extent back. It is merged with its free neighbours, and cut off if it ends the
    /// file. Mark 0 and length 0 are ignored. An extent that is partly free already, or that lies
    /// outside the file, fails with "OS Error!".
    static void FreeSpace(CKivDatabase* database, KivMark mark, int32_t length);

    /// Queues the release. It runs after a later one, or before the next commit. A release that
    /// touches one that waits already joins it, so that the pieces of a run, such as the nodes
    /// that the tree made at the end of the file and removed again while it was busy, are given
    /// back as one: a run that ends the file is then cut off rather than listed.
    static void DeferFreeSpace(CKivDatabase* database, KivMark mark, int32_t length);

    /// With a `CKivFreeSpaceKey` the search is the release itself: the leaf whose range the extent
    /// touches takes it in, and answers `kKivEqual`. A look-up answers the same, with the index
    /// of the first entry that does not start before its mark, and changes nothing. Other keys
    /// search as in any leaf.
    void findEntry(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key, int32_t& index,
                   int32_t* code, int32_t* answer, CKivPersistGate* gate = nullptr) const override;

    void updateEntry(int32_t index, const EKivEntry* entry) override;

    bool shiftEntries(int32_t from, int32_t to, int32_t count) override {
        return shiftPlainEntries(from, to, count);
    }
};

/// A release that had to wait. The database counts these for as long as they exist, and lists
/// them by mark while they are not running.
class CKivFreeSpace : public CKivChore {
public:
    /// `laborer` is the database.
    CKivFreeSpace(CKivLaborer* laborer, KivMark mark, int32_t length);
    ~CKivFreeSpace() noexcept(false) override;

    int32_t getClassID() const override { return kKivFreeSpaceChoreID; }

    /// Not finished while the tree, or a leaf that the extent touches, is busy.
    int32_t perform(int32_t* budget) override;

    /// The extent, its length rounded up to a granule.
    EKivFreeListEntry getExtent() const { return {fMark, KivRoundToGranule(fLength)}; }

    /// Takes in `extent`, which ends where this one starts or starts where it ends. Answers false,
    /// and changes nothing, when the two are too long for one release.
    bool join(const EKivFreeListEntry& extent);

private:
    CKivDatabase* getDatabase() const;
    CKivFreeSpaceState& getState() const;
    void startWaiting();
    void stopWaiting();

    int32_t fLength;
    KivMark fMark;
};
