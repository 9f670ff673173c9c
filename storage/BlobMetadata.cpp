// The member records of a blob, a blob array and a blob object.

#include <cstring>

#include "kiv/metadata/BlobMember.h"
#include "kiv/metadata/DelegateMember.h"
#include "kiv/metadata/FieldMember.h"
#include "kiv/metadata/MarkMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/storage/BlobArray.h"
#include "kiv/storage/BlobObject.h"
#include "kiv/storage/Stream.h"
#include "module/StaticInit.h"

namespace {

/// Shows the address of a blob's buffer. Only the blob may change it.
class BufferMember : public TKivFieldMember<char*> {
public:
    using TKivFieldMember::TKivFieldMember;

    // Declared as a pointer, so that the field is not taken for text on account of its char type.
    KivDataType getDataType() const override { return kKivPointerDataType; }

    // Hands out the address and not the bytes. Requests for a type other than a pointer fail
    // without touching the output.
    bool getValue(const void* image, KivBaseType type, void* out) const override {
        return Give(field(image), type, out);
    }

    bool getDefaultValue(KivBaseType type, void* out) const override {
        return Give(fDefault, type, out);
    }

    // Refuses each value: an address written from outside would leak the old buffer and disagree
    // with the stored length.
    bool setValue(void* /*image*/, KivBaseType /*type*/, const void* /*in*/) override {
        return false;
    }

    // Leaves the pointer alone, since overwriting it with a default would lose the buffer that the
    // blob still has to free.
    void resetValue(void* /*image*/, CKivParent* /*parent*/) override {}

private:
    static bool Give(char* buffer, KivBaseType type, void* out) {
        if (type != kKivPointerType) return false;
        // The output is untyped, so the pointer is copied bytewise. The caller has to provide room
        // for one pointer.
        std::memcpy(out, &buffer, sizeof buffer);
        return true;
    }
};

}  // namespace

CKivRecordMember* EKivBlob::JoinMembers(CKivMember* chain, CKivRecordMember* record) {
    return CKivBlobRecordMember::JoinMembers(chain, record);
}

// Joins mark and length in the order in which readObject and writeObject carry them in a
// container. The buffer's address is wrapped as transient, because it means nothing outside this
// process.
CKivRecordMember* EKivBlob::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                           CKivRecordMember* record) {
    record = CKivBlobRecordMember::Join(
        record,
        std::make_unique<CKivMarkMember>(KivOffsetOf(&EKivBlob::fMark), kKivBlobMarkTag,
                                         "Blob Mark"),
        std::make_unique<CKivLongMember>(KivOffsetOf(&EKivBlob::fLength), kKivBlobLengthTag,
                                         "Blob Length"),
        std::make_unique<CKivTransientMember>(std::make_unique<BufferMember>(
            KivOffsetOf(&EKivBlob::fData), kKivBlobDataTag, "Blob Data")));
    return record->embedAs(offset, tag, name);
}

// Puts the array's own counters into the record and passes it on, so that the blob's members join
// the same record. The embedding at the given offset happens once, at the end of the blob's
// method.
CKivRecordMember* EKivBlobArrayBase::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                                    CKivRecordMember* record) {
    using Self = EKivBlobArrayBase;
    record = CKivBlobRecordMember::Join(
        record,
        std::make_unique<CKivLongMember>(KivOffsetOf(&Self::fDelta), kKivArrayDeltaTag,
                                         "Array Delta"),
        std::make_unique<CKivLongMember>(KivOffsetOf(&Self::fCount), kKivArrayCountTag,
                                         "Array Count"),
        std::make_unique<CKivLongMember>(KivOffsetOf(&Self::fSlots), kKivArraySlotsTag,
                                         "Array Slots"));
    return EKivBlob::CreateMetadata(offset, tag, name, record);
}

// Reads the blob part first and then the three counters, in exactly the order of writeObject. The
// two methods have to change together, or values land in the wrong fields.
void EKivBlobArrayBase::readObject(CKivStream* stream, KivTag tag) {
    EKivBlob::readObject(stream, tag);
    fDelta = stream->readLong(kKivArrayDeltaTag);
    fCount = stream->readLong(kKivArrayCountTag);
    fSlots = stream->readLong(kKivArraySlotsTag);
}

// Goes through the blob's writeObject first, which in a container stream also reserves an extent
// when the bytes have none.
void EKivBlobArrayBase::writeObject(CKivStream* stream, KivTag tag) {
    EKivBlob::writeObject(stream, tag);
    stream->writeLong(fDelta, kKivArrayDeltaTag);
    stream->writeLong(fCount, kKivArrayCountTag);
    stream->writeLong(fSlots, kKivArraySlotsTag);
}

// The object adds its one blob member and leaves the rest of the record to CKivPersist.
CKivRecordMember* CKivBlob::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    record = CKivRecordMember::Join(
        record,
        std::make_unique<CKivBlobMember>(KivOffsetOf(&CKivBlob::fBlob), pKivBlobType, "Blob"));
    return CKivPersist::CreateMetadata(record, classID);
}

// Registers the class below the persistent base class and with that class's key manager, as it has
// none of its own.
void BlobFileStaticInit(int startUp, int priority) {
    CKivBlob::StaticInit(startUp, priority, "CKivBlob", kKivPersistID,
                         &CKivPersistBase::KeyManager);
}
