#include "tests/objectmodel/Schema.h"

#include "kiv/metadata/IDSwizzlerMember.h"
#include "kiv/metadata/KeyMember.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/navigation/Iterator.h"
#include "kiv/storage/BlobStringMember.h"

namespace {

class WeightMember : public CKivLongMember {
public:
    using CKivLongMember::CKivLongMember;

    bool setValue(void* image, KivBaseType type, const void* in) override {
        const bool stored = CKivLongMember::setValue(image, type, in);
        KivRequire(field(image) != kFatalWeight);
        return stored;
    }
};

}  // namespace

CKivRecordMember* Owner::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivLongMember>(KivOffsetOf(&Owner::fUses),
                                                 KivFourCharCode("uses"), "Uses"));
    return CKivPersist::CreateMetadata(record, classID);
}

CKivRecordMember* Part::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    using std::make_unique;
    record = CKivRecordMember::Join(
        record, make_unique<WeightMember>(KivOffsetOf(&Part::fWeight), kWeightTag, "Weight"),
        make_unique<CKivShortMember>(KivOffsetOf(&Part::fColour), kColourTag, "Colour", 7),
        make_unique<CKivBlobStringMember>(KivOffsetOf(&Part::fNote), kNoteTag, "Note"),
        make_unique<CKivIDSwizzlerMember>(KivOffsetOf(&Part::fOwner), kOwnerTag, "Owner",
                                          Owner::kClassID),
        make_unique<CKivKeyMember>(KivOffsetOf(&Part::fFilter), kFilterTag, "Filter"));
    return CKivPersist::CreateMetadata(record, classID);
}

void RegisterSchema() {
    Owner::RegisterClass("Owner");
    Part::RegisterClass("Part");
    Gear::RegisterClass("Gear");
    CKivMetaClassBase::AddIndex(Part::kClassID, kWeightTag);
    CKivMetaClassBase::SortMetaClasses();
}

TKivSwizzler<Part> AddPart(CKivDatabase* database, int32_t weight) {
    TKivSwizzler<Part> part;
    CKivPersist::GetByClassID(part, Part::kClassID, database);
    part->fWeight = weight;
    database->addObject(part);
    return part;
}

TKivSwizzler<Part> FindPart(CKivDatabase* database, KivObjectID id) {
    TKivSwizzler<Part> part;
    CKivPersist::FindByID(part, database, Part::kClassID, id);
    return part;
}

std::vector<std::string> PartsByWeight(CKivDatabase* database) {
    const CKivOrder order{kWeightTag};
    TKivSwizzler<CKivIterator> cursor;
    database->getIterator(cursor, Part::kClassID, true, nullptr, &order);
    std::vector<std::string> parts;
    TKivSwizzler<Part> part;
    for (cursor->currentObject(part); cursor->more(); cursor->nextObject(part)) {
        parts.push_back(part ? std::to_string(part->fWeight) + "#" + std::to_string(part->getID())
                             : "dangling");
    }
    return parts;
}
