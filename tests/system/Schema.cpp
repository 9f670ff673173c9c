/*
 * Describes four stored test classes to the database and accounts for the bytes their records
 * take. Each CreateMetadata joins its own fields to the record and passes it to its base class, so
 * a Leaf collects label, size and then the Root fields. RegisterSchema registers the classes,
 * sorts them and then adds the indices. ClaimSchemaRecord repeats the stored field widths by hand,
 * so a change to a member in CreateMetadata needs the matching change there.
 */
#include "tests/system/Schema.h"

#include <cstring>
#include <memory>

#include "kiv/Members.h"
#include "kiv/navigation/PseudoSetMember.h"
#include "kiv/navigation/SetMember.h"
#include "kiv/storage/BlobStringMember.h"
#include "tests/support/FileCheck.h"

namespace {

// Builds a reference to an object of classID. With the default null inverse tag the link is
// one-way, as for Partner; Group passes kMembersTag to pair with the set on the other side.
std::unique_ptr<CKivMember> Reference(int32_t offset, KivTag tag, const char* name,
                                      KivClassID classID, KivTag inverseTag = kKivNullTag) {
    auto member = std::make_unique<CKivIDSwizzlerMember>(offset, tag, name, classID);
    member->fInverseTag = inverseTag;
    return member;
}

}  // namespace

// The length is passed explicitly, so zero bytes inside the data survive; a null blob reads as an
// empty string.
std::string Root::data() const {
    const char* bytes = fData.getBlob();
    return bytes != nullptr ? std::string(bytes, static_cast<size_t>(fData.getLength()))
                            : std::string();
}

// Passing c_str() cuts the note at its first zero byte. The field is changed directly and not
// through setValue, so the object is marked dirty here.
void Root::setNote(const std::string& note) {
    fNote.setText(note.c_str());
    setDirty();
}

void Root::setData(const std::string& data) {
    fData.createBlob(data.data(), static_cast<int32_t>(data.size()));
    setDirty();
}

void Root::setPartner(KivObjectID id) {
    fPartner.assignIDSwizzlerByID(Root::kClassID, id);
    setDirty();
}

CKivRecordMember* Root::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivLongMember>(KivOffsetOf(&Root::fRank), kRankTag, "Rank"),
        std::make_unique<CKivDoubleMember>(KivOffsetOf(&Root::fWeight), kWeightTag, "Weight"),
        std::make_unique<CKivBlobStringMember>(KivOffsetOf(&Root::fNote), kNoteTag, "Note"),
        std::make_unique<CKivBlobMember>(KivOffsetOf(&Root::fData), kDataTag, "Data"),
        Reference(KivOffsetOf(&Root::fPartner), kPartnerTag, "Partner", Root::kClassID),
        Reference(KivOffsetOf(&Root::fGroup), kGroupTag, "Group", Group::kClassID, kMembersTag));
    return CKivPersist::CreateMetadata(record, classID);
}

CKivRecordMember* Middle::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivLongMember>(KivOffsetOf(&Middle::fSize), kSizeTag, "Size"));
    return Root::CreateMetadata(record, classID);
}

CKivRecordMember* Leaf::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivStringMember>(KivOffsetOf(&Leaf::fLabel), kLabelTag, "Label",
                                                   kLabelSize));
    return Middle::CreateMetadata(record, classID);
}

CKivRecordMember* Group::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    // Members takes no offset because it has no field in Group: it is found through kGroupTag on
    // the roots. Only Picks adds to the stored length.
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivSetMember>(KivOffsetOf(&Group::fPicks), kPicksTag, "Picks"),
        std::make_unique<CKivPseudoSetMember>(kMembersTag, "Members", kGroupTag, kKivNullTag,
                                              Root::kClassID, true));
    return CKivPersist::CreateMetadata(record, classID);
}

void RegisterSchema() {
    // Root's flag answers for all four classes and the indices: once it is set, nothing below
    // runs.
    if (Root::FMetaInited) return;
    Root::RegisterClass("Root");
    Middle::RegisterClass("Middle");
    Leaf::RegisterClass("Leaf");
    Group::RegisterClass("Group");
    CKivMetaClassBase::SortMetaClasses();
    // An index reaches the subclasses that are registered when it is added.
    CKivMetaClassBase::AddIndex(Root::kClassID, kRankTag);
    CKivMetaClassBase::AddIndex(Middle::kClassID, kSizeTag);
    CKivMetaClassBase::AddIndex(Leaf::kClassID, kLabelTag);
}

bool ClaimSchemaRecord(FileAudit& audit, KivClassID classID, KivObjectID id, uint32_t mark) {
    const uint32_t fields = audit.fieldsOf(mark);
    const uint32_t header = fields - mark;
    const std::string what = "object " + std::to_string(id);
    // A blob field is two longs, the position of its bytes and then their length, and those bytes
    // are claimed separately from the record.
    const auto claimBlob = [&](uint32_t at, const char* name) {
        audit.claim(audit.longAt(at), audit.longAt(at + 4), what + name);
    };
    if (classID == Group::kClassID) {
        // The set: root, leaf class, count, order, object class, two flags and a location.
        constexpr uint32_t kSetLength = 4 + 4 + 4 + (2 + 4 * 4 + 2) + 4 + 1 + 1 + 4;
        audit.claim(mark, header + kSetLength, what);
        // The tree is walked to count its real entries, which must equal the count stored 8 bytes
        // into the set. A mismatch is reported, yet the answer stays true, since that only says
        // the class is known.
        const int32_t count =
            audit.walkTree(audit.longAt(fields), static_cast<KivClassID>(audit.longAt(fields + 4)),
                           what + " picks");
        if (static_cast<uint32_t>(count) != audit.longAt(fields + 8)) {
            audit.problem(what + " has a set that holds " + std::to_string(count) + " and counts " +
                          std::to_string(audit.longAt(fields + 8)));
        }
        return true;
    }
    // Rank, weight, note, data, partner and group, then the size of a middle and a leaf's label.
    constexpr uint32_t kRootLength = 4 + 8 + 8 + 8 + 4 + 4;
    uint32_t length = kRootLength;
    // A Root takes 36 bytes of fields, a Middle 40 and a Leaf 40 + 80 = 120.
    if (classID == Middle::kClassID || classID == Leaf::kClassID) length += 4;
    if (classID == Leaf::kClassID) length += Leaf::kLabelSize;
    // This comes before the claims, so an unknown class leaves none behind.
    if (classID != Root::kClassID && classID != Middle::kClassID && classID != Leaf::kClassID) {
        return false;
    }
    audit.claim(mark, header + length, what);
    // Rank (4) and weight (8) put the note at 12, and its 8 bytes put the data at 20. Subclasses
    // share these offsets because the Root fields lead their records.
    claimBlob(fields + 12, " note");
    claimBlob(fields + 20, " data");
    return true;
}
