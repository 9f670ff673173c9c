// The stored form of class, index and subclass records, for every version of the file format.

#include <algorithm>
#include <memory>

#include "database/ClassListMember.h"
#include "kiv/database/ClassEntry.h"
#include "kiv/indextrees/NodeClass.h"
#include "kiv/metadata/FormatMember.h"
#include "kiv/metadata/IDSwizzlerMember.h"
#include "kiv/metadata/LegacyMap.h"
#include "kiv/metadata/MarkMember.h"
#include "kiv/metadata/OrderMember.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/storage/ContainerStream.h"

namespace {

// Moves class, index and subclass records to and from storage by two routes. The `CreateMetadata`
// methods describe a record as a list of members, with a range of formats where layouts differ;
// `readObject` and `writeObject` move the fields over a container stream directly. There, a class
// entry asks whether the format is legacy and, if so, hands over to `readOldObject` or
// `writeOldObject`, which treat its indices likewise. The stream calls pass the null tag, so order
// alone tells fields apart, and a change to a read needs the same change in its write.
// `finishReading` checks the filled record and supplies owners that old files lack.
constexpr KivTag kOwnerIDTag = KivTypedTag(kKivClassIDDataType, 'o', 'w');
constexpr KivTag kUseCountTag = KivTypedTag(kKivLongDataType, 'u', 'c');
constexpr KivTag kRebuildTag = KivTypedTag(kKivBooleanDataType, 'r', 'b');
constexpr KivTag kTemporaryTag = KivTypedTag(kKivBooleanDataType, 't', 'm');
constexpr KivTag kTargetLocationTag = KivTypedTag(kKivIDSwizzlerDataType, 't', 'g');
constexpr KivTag kAddLocationTag = KivTypedTag(kKivIDSwizzlerDataType, 'a', 't');
constexpr KivTag kIndexCountTag = KivTypedTag(kKivShortDataType, 'i', 'c');
// Names two different fields: the subclass count inside a subclass record and the object count of
// a class entry.
constexpr KivTag kCountTag = KivFourCharCode("NNcn");
constexpr KivTag kSubclassesTag = KivFourCharCode("subc");
constexpr KivTag kIndicesTag = KivFourCharCode("indc");
constexpr KivTag kLocksTag = KivFourCharCode("lock");
constexpr KivTag kOldIDTag = KivFourCharCode("ID  ");
constexpr KivTag kOldMarkTag = KivFourCharCode("oldm");
constexpr KivTag kOldSubclassMarkTag = KivFourCharCode("subm");
constexpr KivTag kOldLocksMarkTag = KivFourCharCode("locm");

constexpr uint32_t kLastFormat = CKivFormatMember::kLastFormat;

// The cast fixes the sign whatever the platform's plain `char` is: a stored byte of 200 comes back
// as -56. Callers have to expect negative counts.
int16_t ReadByteCount(CKivStream* stream, KivTag tag) {
    return static_cast<signed char>(stream->readChar(tag));
}

// Keeps the low eight bits without a check, so 130 is read back as -126.
void WriteByteCount(CKivStream* stream, int16_t count, KivTag tag) {
    stream->writeChar(static_cast<char>(count), tag);
}

/// A 16-bit count that older formats store in one signed byte.
class CKivByteCountMember : public CKivShortMember {
public:
    using CKivShortMember::CKivShortMember;

    // Has to equal what `readObject` and `writeObject` move, or the members behind this one would
    // be looked for at the wrong place.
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
    // The range ends just below the one that `Since(kKivFormat600, ...)` opens, so two members
    // over one field, one of each kind, give it a single stored form in any format.
    return std::make_unique<CKivFormatMember>(std::make_unique<Member>(offset, tag, name), 0,
                                              kKivFormat501);
}

// Formats before 501 have no bytes for a location, which agrees with the `> kKivFormat500` tests
// of the stream methods.
std::unique_ptr<CKivMember> Location(int32_t offset, KivTag tag, const char* name) {
    return Since(kKivFormat501, std::make_unique<CKivIDSwizzlerMember>(offset, tag, name,
                                                                       kKivContainerLocationID));
}

KivClassID ReadOldClassID(CKivStream* stream) {
    return CKivClassIDMap::Old2New(stream->readID(kKivNullTag));
}

void WriteOldClassID(CKivStream* stream, KivClassID classID) {
    stream->writeID(CKivClassIDMap::New2Old(classID), kKivNullTag);
}

/// The oldest format stores every slot of a record, in use or not.
int32_t StoredIndexCount(const CKivFormat& format, int16_t inUse) {
    // With four slots per class and two indices in use, the oldest format gives 4 and later ones
    // give 2.
    const int32_t count = format.fKivFormat <= kKivFormat200 ? format.fIndicesPerClass : inUse;
    // Callers step through the fixed array `fIndices` up to this result, so the bound keeps them
    // inside it. A count byte of 0xFF arrives as -1 and fails here.
    KivRequire(inUse >= 0 && inUse <= count && count <= kKivMaxIndices);
    return count;
}

}  // namespace

// Through member descriptors

CKivRecordMember* EKivClassIndex::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                                 CKivRecordMember* record) {
    // The mark has two members over one field: this old one for formats up to 501, and the one
    // from the base class, which is narrowed below to 600 and later. The use count and the rebuild
    // flag are transient members, and the stream methods do not name them either.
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
    // The same 16-bit field is described twice, as a short from format 600 on and as one signed
    // byte before.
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

    // Covers both widths of the count, so the list of indices can depend on one member whatever
    // the format.
    auto count = Since(kKivFormat600,
                       std::make_unique<CKivShortMember>(indexCount, kIndexCountTag, "Index Count"),
                       Old<CKivByteCountMember>(indexCount, kIndexCountTag, "Old Index Count"));
    // The entry's own metadata starts at offset 0, since its fields are described relative to one
    // index and the list supplies the place of that index.
    auto indices = std::make_unique<CKivClassIndexMember>(
        KivOffsetOf(&EKivClassEntry::fIndices), kKivMaxIndices, kIndicesTag, "Indices",
        EKivClassIndex::CreateMetadata(0, 0, "", nullptr));
    // Has to come before `count` is moved into the record. The pointer stays good afterwards,
    // because the move passes on ownership and leaves the member where it is.
    indices->setCountMember(count.get());

    // A field whose place changed with format 600 appears twice, once for each place: the ID leads
    // the current layout, but follows the two byte counts in the old one. The index count stands
    // ahead of the indices because their number depends on it. For the formats between 200 and
    // 600, the sequence is that of `readOldObject`.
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
    // The count is unsigned, but `CountOf` reads it as signed, so values from 0x80000000 up are
    // refused.
    KivRequire(static_cast<int32_t>(fObjectCount) >= 0);
    // The one-byte subclass count of older formats may have overflowed, and nothing relies on it.
    KivRequire(fSubclasses.getCount() >= 0 || version < kKivFormat600);
    // The first index is the one that owns the class's objects. A file that names another kind
    // there would have a find by ID search an index whose entries are found by ID in turn.
    KivRequire(fIndexCount == 0 || KivIsPrimaryIndex(getIndices()[0].getClassID()));
    // These formats store no owner, so the class itself is taken as the owner, as in
    // `readOldObject`. This precedes the comparison of indices, which then sees complete records.
    if (version <= kKivFormat300) {
        for (EKivClassIndex& index : getIndices()) index.setOwnerID(fID);
    }
    // Two records of one index would be matched to one descriptor, and the tree of the other lost.
    const auto indices = getIndices();
    // Compares each pair once: three indices give (0,1), (0,2) and (1,2). With none or one there
    // is nothing to compare.
    for (auto index = indices.begin(); index != indices.end(); ++index) {
        KivRequire(std::none_of(index + 1, indices.end(), [&](const EKivClassIndex& other) {
            return index->sharesTreeWith(other);
        }));
    }
}

// Without member descriptors

void EKivClassIndex::readObject(CKivContainerStream* stream) {
    clear();
    EKivHeadHeavy::readObject(stream, 0);
    // The owner goes through the class ID map in the current format too, as it does in
    // `writeObject`; dropping the mapping on one side would change the ID on a round trip.
    fOwnerID = ReadOldClassID(stream);
    fOrder.readObject(stream, kKivNullTag);
}

void EKivClassIndex::writeObject(CKivContainerStream* stream) {
    EKivHeadHeavy::writeObject(stream, true);
    WriteOldClassID(stream, fOwnerID);
    fOrder.writeObject(stream, kKivNullTag);
}

// `recordID` is the ID of the class entry that holds this index, and serves as owner where the
// file names none. Format 300 thus takes `recordID` and no order, 301 reads an owner but no order,
// and 400 reads both.
void EKivClassIndex::readOldObject(CKivContainerStream* stream, KivClassID recordID) {
    const uint32_t version = stream->getInputFormat()->fKivFormat;
    clear();
    setClassID(ReadOldClassID(stream));
    EKivHead::readObject(stream);
    // The value is dropped, but has to be consumed to bring the stream to the next field.
    if (version <= kKivFormat200) stream->readULong(kKivNullTag);
    fOwnerID = version > kKivFormat300 ? ReadOldClassID(stream) : recordID;
    if (version >= kKivFormat400) fOrder.readObject(stream, kKivNullTag);
}

void EKivClassIndex::writeOldObject(CKivContainerStream* stream) {
    const uint32_t version = stream->getOutputFormat()->fKivFormat;
    WriteOldClassID(stream, getClassID());
    EKivHead::writeObject(stream);
    // Fills the place of the value that `readOldObject` skips.
    if (version <= kKivFormat200) stream->writeULong(0, kKivNullTag);
    // Formats up to 300 lose the owner here, and a reader puts the ID of the enclosing class in
    // its place.
    if (version > kKivFormat300) WriteOldClassID(stream, fOwnerID);
    if (version >= kKivFormat400) fOrder.writeObject(stream, kKivNullTag);
}

void EKivClassSubclass::readObject(CKivContainerStream* stream) {
    forgetRoot();
    EKivHead::readObject(stream);
    // The count takes a whole unsigned long on the stream, although the field has 16 bits.
    fCount = static_cast<int16_t>(stream->readULong(kKivNullTag));
}

void EKivClassSubclass::writeObject(CKivContainerStream* stream) {
    EKivHead::writeObject(stream);
    // Going through `uint16_t` avoids sign extension: -1 is written as 65535, not 4294967295, and
    // the cast in `readObject` turns it back into -1.
    stream->writeULong(static_cast<uint16_t>(fCount), kKivNullTag);
}

void EKivClassEntry::readObject(CKivContainerStream* stream) {
    clear();
    if (stream->getInputFormat()->isLegacy()) {
        readOldObject(stream);
        return;
    }
    fID = stream->readID(kKivNullTag);
    fObjectCount = stream->readULong(kKivNullTag);
    fTemporary = stream->readBoolean(kKivNullTag);
    fTargetLocation.store(stream->readID(kKivNullTag));
    fAddLocation.store(stream->readID(kKivNullTag));
    fSubclasses.readObject(stream);
    fLocks.readObject(stream);
    const uint16_t indexCount = stream->readUShort(kKivNullTag);
    // Tested while still unsigned, since 65535 would become -1 in the 16-bit signed field and pass
    // an upper bound.
    KivRequire(indexCount <= kKivMaxIndices);
    // Set before the loop, because `getIndices()` covers the indices in use.
    fIndexCount = static_cast<int16_t>(indexCount);
    for (EKivClassIndex& index : getIndices()) index.readObject(stream);
}

void EKivClassEntry::writeObject(CKivContainerStream* stream) {
    if (stream->getOutputFormat()->isLegacy()) {
        writeOldObject(stream);
        return;
    }
    stream->writeID(fID, kKivNullTag);
    stream->writeULong(fObjectCount, kKivNullTag);
    stream->writeBoolean(fTemporary, kKivNullTag);
    stream->writeID(fTargetLocation.getID(), kKivNullTag);
    stream->writeID(fAddLocation.getID(), kKivNullTag);
    fSubclasses.writeObject(stream);
    fLocks.writeObject(stream);
    stream->writeUShort(static_cast<uint16_t>(fIndexCount), kKivNullTag);
    for (EKivClassIndex& index : getIndices()) index.writeObject(stream);
}

void EKivClassEntry::readOldObject(CKivContainerStream* stream) {
    const CKivFormat& format = *stream->getInputFormat();
    const bool oldest = format.fKivFormat <= kKivFormat200;
    fTemporary = stream->readBoolean(kKivNullTag);
    if (format.fKivFormat > kKivFormat500) {
        fTargetLocation.store(stream->readID(kKivNullTag));
        fAddLocation.store(stream->readID(kKivNullTag));
    }
    // The old layout keeps this count apart from the rest of the subclass record, whose head
    // follows after the object count.
    fSubclasses.setCount(ReadByteCount(stream, kKivNullTag));
    const int16_t inUse = ReadByteCount(stream, kKivNullTag);
    const int32_t stored = StoredIndexCount(format, inUse);
    if (oldest) stream->readChar(kKivNullTag);
    // Needed before the indices are read, as they may take it for their owner.
    fID = ReadOldClassID(stream);
    fObjectCount = stream->readULong(kKivNullTag);
    // The qualified call reads the head alone. The subclass record's own `readObject` would go on
    // to read a count that is not stored here.
    fSubclasses.EKivHead::readObject(stream);
    if (oldest) {
        // The oldest format has a long where later ones have the head of the locks; it is skipped,
        // and `fLocks` stays as `clear()` left it.
        stream->readLong(kKivNullTag);
    } else {
        fLocks.readObject(stream);
    }
    // Goes through the array itself, since `stored` may exceed the number in use. With four slots
    // and two in use, all four are read to get past them, and the count set below leaves out the
    // last two.
    for (int32_t number = 0; number < stored; ++number) fIndices[number].readOldObject(stream, fID);
    fIndexCount = inUse;
}

void EKivClassEntry::writeOldObject(CKivContainerStream* stream) {
    const CKivFormat& format = *stream->getOutputFormat();
    // Checks the index count before the first byte goes out, so a count out of range leaves no
    // partial record behind.
    const int32_t stored = StoredIndexCount(format, fIndexCount);
    stream->writeBoolean(fTemporary, kKivNullTag);
    if (format.fKivFormat > kKivFormat500) {
        stream->writeID(fTargetLocation.getID(), kKivNullTag);
        stream->writeID(fAddLocation.getID(), kKivNullTag);
    }
    // A subclass count above 127 does not survive as such; `finishReading` accepts a negative one
    // for formats before 600.
    WriteByteCount(stream, fSubclasses.getCount(), kKivNullTag);
    WriteByteCount(stream, fIndexCount, kKivNullTag);
    if (format.fKivFormat <= kKivFormat200) stream->writeChar(0, kKivNullTag);
    WriteOldClassID(stream, fID);
    stream->writeULong(fObjectCount, kKivNullTag);
    fSubclasses.EKivHead::writeObject(stream);
    fLocks.writeObject(stream);
    // For the oldest format this includes the slots not in use, which its readers expect to find.
    for (int32_t number = 0; number < stored; ++number) fIndices[number].writeOldObject(stream);
}
