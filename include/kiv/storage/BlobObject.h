#pragma once

#include "kiv/objectmodel/PersistClass.h"
#include "kiv/storage/Blob.h"

inline constexpr KivClassID kKivBlobID = static_cast<KivClassID>(0x88000002);

/// A persistent object that is nothing but a blob. Its member has the tag `pKivBlobType`.
class CKivBlob : public TKivPersistClass<CKivBlob, CKivPersist, kKivBlobID> {
public:
    CKivBlob() : fBlob(this) {}

    EKivBlob& getBlob() { return fBlob; }
    const EKivBlob& getBlob() const { return fBlob; }

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

private:
    EKivBlob fBlob;
};
