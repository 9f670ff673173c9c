#pragma once

#include <cstdint>

#include "kiv/indextrees/ArrayNode.h"
#include "kiv/objectmodel/PersistClass.h"

inline constexpr KivClassID kKivLaundryID = static_cast<KivClassID>(0x81000092);

/// The tag of the one member of a laundry entry.
inline constexpr KivTag kKivDirtyObjectTag = 0x01C10000;

/// What a report does to an object. The row is its dirty kind times 4 plus its transaction state,
/// the column the kind reported. Bits 7-6 of a cell say whether the object joins the laundry (1) or
/// leaves it (2), and bits 5-4 are its new kind.
extern const uint8_t kKivLaundryTransition[128];

/// Keeps one changed object in memory. It is empty once the object has been dealt with.
struct EKivLaundryEntry : EKivEntry {
    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

    mutable TKivSwizzler<CKivPersist> fObject;
};

/// A leaf of the list of a transaction's changed objects, which are in the order of their first
/// change. The list is a tree that is never stored. An object is on one list at most, and knows its
/// leaf.
class CKivLaundry
    : public TKivPersistClass<CKivLaundry, TKivArrayNode<EKivLaundryEntry>, kKivLaundryID> {
public:
    CKivLaundry();

    /// The objects still listed become clean without being written.
    ~CKivLaundry() noexcept(false) override;

    /// Gives `object` the dirty kind that follows from `request`, which is below 8, and adds it to
    /// the list at `head` or takes it off. An object without a mark can only be added.
    static void AddObject(CKivDatabase* database, EKivHead* head, CKivParent* owner,
                          CKivPersist* object, KivDirtyKind request);

    /// Lists `object` last, and leaves its dirty kind alone.
    static void Append(CKivDatabase* database, EKivHead* head, CKivParent* owner,
                       CKivPersist* object);

    /// Empties the entry of `object`, which this leaf lists. No other entry moves. An object that
    /// the leaf does not list fails with "OS Error!".
    void strikeOff(CKivPersist* object);

    bool forgetChildren(int32_t index) const override;
    void getObject(TKivSwizzler<CKivPersistBase>& out, int32_t index) const override;
    void updateEntry(int32_t index, const EKivEntry* entry) override;

private:
    static void Remove(CKivDatabase* database, EKivHead* head, CKivParent* owner,
                       CKivPersist* object);
    int32_t indexOf(const CKivPersist* object) const;
};
