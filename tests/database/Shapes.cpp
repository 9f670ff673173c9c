/*
 * Supplies a family of shape classes, and helpers that look into a database's indices. A single
 * C++ class serves the whole family: each Declare call registers another class ID with the same
 * members and factory, and the factory learns from FObjClassID which one to make. StoredIndices
 * reads the catalogue, TreeOf uses it to pick one tree of a class, and Matches runs a selection by
 * key; the last two gather their results through CollectID.
 */
#include "tests/database/Shapes.h"

#include <algorithm>
#include <memory>

#include "kiv/keys/ComplexKey.h"
#include "kiv/keys/TypeKey.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/StringMember.h"
#include "kiv/metadata/TypeMember.h"

namespace {

/// The object-ID index that loads an object names its class.
void NewShape(CKivSwizzler& out) {
    out.assign(new Shape(CKivMetaClassBase::FObjClassID));
}

uint32_t CollectID(CKivSwizzler&, const CKivCollection* leaf, int32_t index, int32_t, void* ids) {
    KivObjectID id = 0;
    leaf->getEntryValue(index, kKivIdentityTag, kKivLongType, &id);
    static_cast<IDs*>(ids)->push_back(id);
    // Zero lets the walk go on, so that every entry is collected.
    return 0;
}

bool DeclareFamily() {
    Shape::Declare(kShape, kKivPersistID);
    Shape::Declare(kPolygon, kShape);
    Shape::Declare(kTriangle, kPolygon);
    Shape::Declare(kSquare, kPolygon);
    Shape::Declare(kCircle, kShape);
    return true;
}

}  // namespace

CKivRecordMember* Shape::FShapeMembers = CKivPersist::CreateMetadata(
    CKivRecordMember::Join(
        nullptr, std::make_unique<CKivLongMember>(KivOffsetOf(&Shape::fWidth), kWidthTag, "Width"),
        std::make_unique<CKivLongMember>(KivOffsetOf(&Shape::fHeight), kHeightTag, "Height"),
        std::make_unique<CKivStringMember>(KivOffsetOf(&Shape::fLabel), kLabelTag, "Label",
                                           sizeof(fLabel))),
    kShape);

// Must stay below FShapeMembers: these variables are initialised in the order of their
// definitions, and Declare passes that pointer on.
[[maybe_unused]] static const bool gDeclared = DeclareFamily();

Shape::Shape(KivClassID classID, int32_t width, int32_t height, const std::string& label)
    : fClassID(classID), fWidth(width), fHeight(height) {
    // At most 47 characters are copied into the zeroed array, so a closing zero always remains.
    label.copy(fLabel, sizeof fLabel - 1);
}

bool Shape::getValue(KivTag tag, KivBaseType type, void* out) const {
    if (FOnGetValue) FOnGetValue();
    return CKivPersist::getValue(tag, type, out);
}

void Shape::remove(CKivDatabase* database) {
    if (FOnRemove) FOnRemove(*this);
    CKivPersist::remove(database);
}

void Shape::invert(KivInvertFunc callback, const CKivOrder*, void* data) {
    callback(this, &fWidth, kKivLongType, data);
    callback(this, &fHeight, kKivLongType, data);
}

CKivMetaClass* Shape::Declare(KivClassID classID, KivClassID superID,
                              const CKivDatabase* database) {
    return new CKivMetaClass(classID, superID, "Shape", FShapeMembers, NewShape, nullptr, database);
}

TKivSwizzler<CKivKey> LongKey(KivTag tag, int32_t value, int32_t mask) {
    return new TKivTypeKey<PKivLongType>(tag, value, mask);
}

TKivSwizzler<CKivKey> BothKeys(CKivKey* first, CKivKey* second) {
    const TKivSwizzler<CKivAndKey> both = new CKivAndKey;
    both->addTerm(first);
    both->addTerm(second);
    return both;
}

IDs TreeOf(CKivDatabase* database, KivClassID classID, KivTag tag) {
    IDs ids;
    CKivSwizzler unused;
    const std::vector<KivTag> tags = StoredIndices(database, classID);
    // Searching from the back finds the latest index on the tag. For stored tags of ID, width,
    // height, width, a search for width stops 4 short of rend, and 4 - 1 gives position 3. A tag
    // that no index begins with gives -1.
    const auto last = tags.rend() - std::find(tags.rbegin(), tags.rend(), tag) - 1;
    database->doUntilObject(unused, nullptr, classID, static_cast<int16_t>(last), false, CollectID,
                            &ids);
    return ids;
}

std::vector<KivTag> StoredIndices(CKivDatabase* database, KivClassID classID) {
    TKivSwizzler<CKivClass> node;
    int32_t position = 0;
    CKivClass::GetEntry(node, database, classID, position);
    std::vector<KivTag> tags;
    for (const EKivClassIndex& index : node->getRecord(position).getIndices()) {
        tags.push_back(index.getOrder().getFirstTag());
    }
    return tags;
}

IDs Matches(CKivDatabase* database, KivClassID classID, bool includeSubclasses, CKivKey* key) {
    IDs ids;
    CKivSelect selection(classID, includeSubclasses, key);
    database->doUntilKey(&selection, CollectID, &ids);
    // The walk delivers entries in the order of the index it follows; sorting makes the result
    // independent of that.
    std::sort(ids.begin(), ids.end());
    return ids;
}
