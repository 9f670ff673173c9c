#include "kiv/indextrees/Tnode.h"

#include <memory>

#include "indextrees/FruitCount.h"
#include "kiv/indextrees/Inode.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/storage/Stream.h"

namespace {

/// Files before format 0x500 have no leaf counts, and those before 0x600 only if their application
/// asked for them. A count that is not there reads as 0.
class CKivFruitCountMember : public CKivLongMember {
public:
    using CKivLongMember::CKivLongMember;

    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override {
        const CKivFormat& format = *stream->getInputFormat();
        if (!format.isLegacy() || (format.fKivFormat >= kKivFormat500 && format.fUseFruitCount)) {
            CKivLongMember::readObject(image, stream, owner);
        } else {
            setValue(image, kKivLongType, &PKivLongType::FValueDefault);
        }
    }
};

}  // namespace

CKivTnode::CKivTnode() {
    setFlag(kKivLeafFlag, false);
}

CKivRecordMember* CKivTnode::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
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

void CKivTnode::incrementFruitCount(int32_t delta) {
    fFruitCount = KivAddCounts(fFruitCount, delta);
    // Each change below passes up here, and the first entries stay where they are.
    setDirtyKeepingFirstIDs();
    if (CKivCollection* const parent = getParentNode()) parent->incrementFruitCount(delta);
}
