/*
 * Gives three header fields of a stored object, its ID, version and reference count, the same
 * member interface as its other fields. A new ID goes through the object's own setID, so that the
 * object takes part in the change. The version occupies space only in formats that have one and
 * otherwise reads as the first version. The count is worked out from the object at the moment it
 * is asked for.
 */
#include "kiv/objectmodel/HeaderMembers.h"

#include <cstring>

#include "kiv/metadata/Convert.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/storage/Stream.h"
#include "objectmodel/GiveValue.h"

namespace {

constexpr uint32_t kFirstVersion = 1;

}  // namespace

CKivObjectIDMember::CKivObjectIDMember(int32_t offset, KivTag tag, const char* name)
    : TKivTypeMember(offset, tag, name, 0) {}

KivDataType CKivObjectIDMember::getDataType() const {
    return kKivObjectIDDataType;
}

bool CKivObjectIDMember::isDifferentValue(void* image, KivBaseType /*type*/, const void* in) const {
    return isInMemory() && std::memcmp(&field(image), in, sizeof(KivObjectID)) != 0;
}

// The value is converted into a local ID first, so a failed conversion leaves the object as it
// was. Setting the ID the object already has succeeds without a call to setID.
bool CKivObjectIDMember::setValue(void* image, KivBaseType type, const void* in) {
    auto* const object = static_cast<CKivPersistBase*>(image);
    KivObjectID id = object->getID();
    if (type == kKivLongType) {
        id = *static_cast<const KivObjectID*>(in);
    } else if (!CKivType::Convert(type, in, kKivLongType, &id)) {
        return false;
    }
    if (id != object->getID()) object->setID(id);
    return true;
}

// Compares the ID before and after, so setting 7 on an object that is already 7 answers false
// although setValue succeeds.
bool CKivObjectIDMember::setDifferentValue(void* image, KivBaseType type, const void* in) {
    const auto* const object = static_cast<const CKivPersistBase*>(image);
    const KivObjectID before = object->getID();
    return setValue(image, type, in) && object->getID() != before;
}

CKivVersionMember::CKivVersionMember(int32_t offset, KivTag tag, const char* name)
    : TKivTypeMember(offset, tag, name, kFirstVersion) {}

KivDataType CKivVersionMember::getDataType() const {
    return kKivVersionDataType;
}

int32_t CKivVersionMember::getFileLength(const void* image, const CKivFormat* format) const {
    return format->fHasVersion ? TKivTypeMember::getFileLength(image, format) : 0;
}

void CKivVersionMember::readObject(void* image, CKivStream* stream, CKivPersist* owner) {
    // Stored before the format is looked at, so an image read from a format without versions holds
    // 1 and not what was there before.
    store(image, kFirstVersion);
    if (stream->getInputFormat()->fHasVersion) TKivTypeMember::readObject(image, stream, owner);
}

void CKivVersionMember::writeObject(const void* image, CKivStream* stream) {
    if (stream->getOutputFormat()->fHasVersion) TKivTypeMember::writeObject(image, stream);
}

void CKivVersionMember::update(void* image, CKivParent* parent, const void* source) {
    const bool isOwned = parent != nullptr && parent->isPersistObject();
    const CKivPersistGate pin(isOwned ? static_cast<CKivPersistBase*>(parent) : nullptr,
                              kKivPinning);
    TKivTypeMember::update(image, parent, source);
}

bool CKivRefCntMember::getValue(const void* image, KivBaseType type, void* out) const {
    // For the one object in FDiscounted, FDiscount references are left out: a count of 5 with a
    // discount of 2 is given as 3.
    const int32_t unknown = image == FDiscounted ? FDiscount : 0;
    const auto count =
        static_cast<int16_t>(static_cast<const CKivPersistBase*>(image)->getRefCnt() - unknown);
    return KivGiveValue(kKivShortType, count, type, out);
}
