// The stored form of class, index and subclass records, for every version of the file format.

#include <memory>

#include "database/ClassListMember.h"
#include "kiv/database/ClassEntry.h"
#include "kiv/metadata/FormatMember.h"
#include "kiv/metadata/IDSwizzlerMember.h"
#include "kiv/metadata/MarkMember.h"
#include "kiv/metadata/OrderMember.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/storage/Stream.h"

namespace {

constexpr KivTag kOwnerIDTag = KivTypedTag(kKivClassIDDataType, 'o', 'w');
constexpr KivTag kUseCountTag = KivTypedTag(kKivLongDataType, 'u', 'c');
constexpr KivTag kRebuildTag = KivTypedTag(kKivBooleanDataType, 'r', 'b');
constexpr KivTag kTemporaryTag = KivTypedTag(kKivBooleanDataType, 't', 'm');
constexpr KivTag kTargetLocationTag = KivTypedTag(kKivIDSwizzlerDataType, 't', 'g');
constexpr KivTag kAddLocationTag = KivTypedTag(kKivIDSwizzlerDataType, 'a', 't');
constexpr KivTag kIndexCountTag = KivTypedTag(kKivShortDataType, 'i', 'c');
constexpr KivTag kCountTag = KivFourCharCode("NNcn");
constexpr KivTag kSubclassesTag = KivFourCharCode("subc");
constexpr KivTag kIndicesTag = KivFourCharCode("indc");
constexpr KivTag kLocksTag = KivFourCharCode("lock");
constexpr KivTag kOldIDTag = KivFourCharCode("ID  ");
constexpr KivTag kOldMarkTag = KivFourCharCode("oldm");
constexpr KivTag kOldSubclassMarkTag = KivFourCharCode("subm");
constexpr KivTag kOldLocksMarkTag = KivFourCharCode("locm");

constexpr uint32_t kLastFormat = CKivFormatMember::kLastFormat;

int16_t ReadByteCount(CKivStream* stream, KivTag tag) {
    return static_cast<signed char>(stream->readChar(tag));
}

void WriteByteCount(CKivStream* stream, int16_t count, KivTag tag) {
    stream->writeChar(static_cast<char>(count), tag);
}

/// A 16-bit count that older formats store in one signed byte.
class CKivByteCountMember : public CKivShortMember {
public:
    using CKivShortMember::CKivShortMember;

    int32_t getFileLength(const void* /*image*/, const CKivFormat* /*format*/) const override {
        return 1;
    }

    void readObject(void* image, CKivStream* stream, CKivPersist* /*owner*/) override {
        store(image, ReadByteCount(stream, fTag));
    }

    void writeObject(const void* image, CKivStream* stream) override {
        WriteByteCount(stream, field(image), fTag);
    }
};

/// A member stored from format `first` on. `before` may describe what older formats store instead.
std::unique_ptr<CKivFormatMember> Since(uint32_t first, std::unique_ptr<CKivMember> member,
                                        std::unique_ptr<CKivFormatMember> before = nullptr) {
    return std::make_unique<CKivFormatMember>(std::move(member), first, kLastFormat,
                                              std::move(before));
}

/// A member that only the formats before the current one store.
template <class Member>
std::unique_ptr<CKivFormatMember> Old(int32_t offset, KivTag tag, const char* name) {
    return std::make_unique<CKivFormatMember>(std::make_unique<Member>(offset, tag, name), 0,
                                              kKivFormat501);
}

std::unique_ptr<CKivMember> Location(int32_t offset, KivTag tag, const char* name) {
    return Since(kKivFormat501, std::make_unique<CKivIDSwizzlerMember>(offset, tag, name,
                                                                       kKivContainerLocationID));
}

}  // namespace

// Through member descriptors

CKivRecordMember* EKivClassIndex::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                                 CKivRecordMember* record) {
    record = CKivRecordMember::Join(
        record, Old<CKivMarkMember>(MarkOffset(), kOldMarkTag, "Old Mark"),
        Since(kKivFormat301, std::make_unique<CKivLongMember>(
                                 KivOffsetOf(&EKivClassIndex::fOwnerID), kOwnerIDTag, "Owner ID")),
        std::make_unique<CKivOrderMember>(KivOffsetOf(&EKivClassIndex::fOrder), pKivOrderType,
                                          "Index Order"),
        std::make_unique<CKivTransientMember>(std::make_unique<CKivShortMember>(
            KivOffsetOf(&EKivClassIndex::fUseCount), kUseCountTag, "Use Count", kKivNotCounted)),
        std::make_unique<CKivTransientInitMember>(std::make_unique<CKivShortMember>(
            KivOffsetOf(&EKivClassIndex::fRebuild), kRebuildTag, "Rebuild")));
    record = EKivHeadHeavy::CreateMetadata(offset, tag, name, record);
    // Older formats have the mark behind the class ID.
    record->setMemberFormat(kKivMarkTag, 0, kLastFormat, kKivFormat600, kLastFormat);
    return record;
}

CKivRecordMember* EKivClassSubclass::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                                    CKivRecordMember* record) {
    record = CKivRecordMember::Join(
        record, Since(kKivFormat600,
                      std::make_unique<CKivShortMember>(CountOffset(), kCountTag, "Subclass Count"),
                      Old<CKivByteCountMember>(CountOffset(), kCountTag, "Old Subclass Count")));
    return EKivHead::CreateMetadata(offset, tag, name, record);
}

CKivRecordMember* EKivClassEntry::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                                 CKivRecordMember* record) {
    using Owned = std::unique_ptr<CKivMember>;
    const int32_t id = KivOffsetOf(&EKivClassEntry::fID);
    const int32_t objectCount = KivOffsetOf(&EKivClassEntry::fObjectCount);
    const int32_t subclasses = KivOffsetOf(&EKivClassEntry::fSubclasses);
    const int32_t indexCount = KivOffsetOf(&EKivClassEntry::fIndexCount);
    const int32_t locks = KivOffsetOf(&EKivClassEntry::fLocks);

    auto count = Since(kKivFormat600,
                       std::make_unique<CKivShortMember>(indexCount, kIndexCountTag, "Index Count"),
                       Old<CKivByteCountMember>(indexCount, kIndexCountTag, "Old Index Count"));
    auto indices = std::make_unique<CKivClassIndexMember>(
        KivOffsetOf(&EKivClassEntry::fIndices), kKivMaxIndices, kIndicesTag, "Indices",
        EKivClassIndex::CreateMetadata(0, 0, "", nullptr));
    indices->setCountMember(count.get());

    record = CKivRecordMember::Join(
        record, Since(kKivFormat600, std::make_unique<CKivLongMember>(id, kKivIdentityTag, "ID")),
        std::make_unique<CKivBooleanMember>(KivOffsetOf(&EKivClassEntry::fTemporary), kTemporaryTag,
                                            "Temporary"),
        Since(kKivFormat600,
              std::make_unique<CKivULongMember>(objectCount, kCountTag, "Object Count")),
        Location(KivOffsetOf(&EKivClassEntry::fTargetLocation), kTargetLocationTag,
                 "Target Location"),
        Location(KivOffsetOf(&EKivClassEntry::fAddLocation), kAddLocationTag, "Add Location"),
        Since(kKivFormat600,
              Owned(EKivClassSubclass::CreateMetadata(subclasses, kSubclassesTag, "Subclasses",
                                                      nullptr)),
              Old<CKivByteCountMember>(subclasses + EKivClassSubclass::CountOffset(),
                                       kSubclassesTag, "Old Subclass Count")),
        std::move(count), Old<CKivLongMember>(id, kOldIDTag, "Old ID"),
        Old<CKivULongMember>(objectCount, kCountTag, "Old Object Count"),
        Old<CKivMarkMember>(subclasses + EKivHead::MarkOffset(), kOldSubclassMarkTag,
                            "Old Subclass Mark"),
        Old<CKivMarkMember>(locks + EKivHead::MarkOffset(), kOldLocksMarkTag, "Old Locks Mark"),
        std::move(indices),
        Since(kKivFormat600, Owned(EKivHead::CreateMetadata(locks, kLocksTag, "Locks", nullptr))));
    return record->embedAs(offset, tag, name);
}

void EKivClassEntry::finishReading(uint32_t version) {
    KivRequire(static_cast<int32_t>(fObjectCount) >= 0);
    // The one-byte subclass count of older formats may have overflowed, and nothing relies on it.
    KivRequire(fSubclasses.getCount() >= 0 || version < kKivFormat600);
    if (version <= kKivFormat300) {
        for (EKivClassIndex& index : getIndices()) index.setOwnerID(fID);
    }
}
