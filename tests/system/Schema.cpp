#include "tests/system/Schema.h"

#include <cstring>
#include <memory>

#include "kiv/Members.h"
#include "kiv/navigation/PseudoSetMember.h"
#include "kiv/navigation/SetMember.h"
#include "kiv/storage/BlobStringMember.h"

namespace {

std::unique_ptr<CKivMember> Reference(int32_t offset, KivTag tag, const char* name,
                                      KivClassID classID, KivTag inverseTag = kKivNullTag) {
    auto member = std::make_unique<CKivIDSwizzlerMember>(offset, tag, name, classID);
    member->fInverseTag = inverseTag;
    return member;
}

}  // namespace

std::string Root::data() const {
    const char* bytes = fData.getBlob();
    return bytes != nullptr ? std::string(bytes, static_cast<size_t>(fData.getLength()))
                            : std::string();
}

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
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivSetMember>(KivOffsetOf(&Group::fPicks), kPicksTag, "Picks"),
        std::make_unique<CKivPseudoSetMember>(kMembersTag, "Members", kGroupTag, kKivNullTag,
                                              Root::kClassID, true));
    return CKivPersist::CreateMetadata(record, classID);
}

void RegisterSchema() {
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
