/*
 * Gives interior tree nodes a count of the fruits below them and keeps it right up to the root.
 * The count is stored with the node's record, but formats without fruit counts read it as the
 * default. Changes go in through incrementFruitCount, which passes them from parent to parent.
 */
#include "kiv/indextrees/Tnode.h"

#include <memory>

#include "indextrees/FruitCount.h"
#include "kiv/indextrees/Inode.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/storage/Stream.h"

namespace {

/// Reads a count that is not there as 0.
class CKivFruitCountMember : public CKivLongMember {
public:
    using CKivLongMember::CKivLongMember;

    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override {
        if (KivHasFruitCounts(*stream->getInputFormat())) {
            CKivLongMember::readObject(image, stream, owner);
        } else {
            // Nothing is taken from the stream here, so the next member is read from where this
            // one would have begun. Setting the value also clears what a reused node held before.
            setValue(image, kKivLongType, &PKivLongType::FValueDefault);
        }
    }
};

}  // namespace

CKivTnode::CKivTnode() {
    setFlag(kKivLeafFlag, false);
}

CKivRecordMember* CKivTnode::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    // The count joins the record ahead of the members that CKivNode adds.
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivFruitCountMember>(KivOffsetOf(&CKivTnode::fFruitCount),
                                                       kKivFruitCountTag, "Fruit Count"));
    return CKivNode::CreateMetadata(record, classID);
}

KivClassID CKivTnode::GetTreeClassID(KivClassID) {
    return kKivInodeClassID;
}

void CKivTnode::GetByClassID(TKivSwizzler<CKivTnode>& out, KivClassID,
                             const CKivDatabase* database) {
    TKivSwizzler<CKivInode> branch;
    CKivInode::GetOne(branch, database);
    out = branch;
}

// The same delta goes to this node and then to its ancestors, until a node without a parent ends
// the recursion. A removal passes a negative delta.
void CKivTnode::incrementFruitCount(int32_t delta) {
    fFruitCount = KivAddCounts(fFruitCount, delta);
    // Each change below passes up here, and the first entries stay where they are.
    setDirtyKeepingFirstIDs();
    if (CKivCollection* const parent = getParentNode()) parent->incrementFruitCount(delta);
}
