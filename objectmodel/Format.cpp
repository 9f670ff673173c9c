/*
 * Describes the format of a file and transfers that description as a record. Reading and writing
 * go through the fields in one fixed order under null tags, so a change to one has to be matched
 * in the other. The two format numbers are not in the record but come from the constructor, and
 * compareClasses() ranks formats by them.
 */
#include "kiv/objectmodel/Format.h"

#include "kiv/metadata/TypeCodes.h"
#include "kiv/objectmodel/Failure.h"
#include "kiv/storage/Stream.h"

namespace {

/// IDs and tags are transferred as four bytes in every format. Under any other width the lengths
/// computed for records would not be those of their extents.
constexpr int32_t kWordSize = 4;

}  // namespace

CKivFormat::CKivFormat(uint32_t userFormat, uint32_t kivFormat, bool hasVersion, bool setLeafClass,
                       bool setOrder, bool setObjClass, uint32_t classesPerNode,
                       uint16_t indicesPerClass, int32_t markSize, int32_t idSize, int32_t tagSize)
    : fUserFormat(userFormat),
      fKivFormat(kivFormat),
      fSetLeafClass(setLeafClass),
      fSetOrder(setOrder),
      fSetObjClass(setObjClass),
      fHasVersion(hasVersion),
      fClassesPerNode(classesPerNode),
      fIndicesPerClass(indicesPerClass),
      fMarkSize(markSize),
      fIDSize(idSize),
      fTagSize(tagSize) {}

// The checks come after the last field, so a record is read whole before it is refused.
void CKivFormat::readObject(CKivStream* stream) {
    // Legacy files hold a class ID where there is a flag now.
    const auto readClassFlag = [&] {
        // Any ID but 0 counts as true.
        return isLegacy() ? stream->readID(kKivNullTag) != 0 : stream->readBoolean(kKivNullTag);
    };
    fHeaderLength = stream->readUShort(kKivNullTag);
    fHasVersion = stream->readBoolean(kKivNullTag);
    fIndicesPerClass = stream->readUShort(kKivNullTag);
    fIDSize = stream->readUShort(kKivNullTag);
    fTagSize = stream->readUShort(kKivNullTag);
    fClassesPerNode = stream->readUShort(kKivNullTag);
    fSetLeafClass = readClassFlag();
    fSetOrder = stream->readBoolean(kKivNullTag);
    fSetObjClass = readClassFlag();

    // Sizes other than 4 are refused, as are zeros in the header length and the two per-class and
    // per-node counts.
    KivRequire(fIDSize == kWordSize && fTagSize == kWordSize);
    KivRequire(fHeaderLength != 0 && fIndicesPerClass != 0 && fClassesPerNode != 0);
}

// Lengths and counts go out as 16 bits, so they must not exceed 65535. The class flags are written
// as booleans, not as the IDs of legacy files.
void CKivFormat::writeObject(CKivStream* stream) {
    stream->writeUShort(static_cast<uint16_t>(fHeaderLength), kKivNullTag);
    stream->writeBoolean(fHasVersion, kKivNullTag);
    stream->writeUShort(fIndicesPerClass, kKivNullTag);
    stream->writeUShort(static_cast<uint16_t>(fIDSize), kKivNullTag);
    stream->writeUShort(static_cast<uint16_t>(fTagSize), kKivNullTag);
    stream->writeUShort(static_cast<uint16_t>(fClassesPerNode), kKivNullTag);
    stream->writeBoolean(fSetLeafClass, kKivNullTag);
    stream->writeBoolean(fSetOrder, kKivNullTag);
    stream->writeBoolean(fSetObjClass, kKivNullTag);
}

int32_t CKivFormat::compareClasses(CKivFormat* other) const {
    // One higher number is enough to be newer: format 5 with user format 2 is newer than 6 with 1.
    // It is older than 5 with 3, where neither number is higher and one is lower.
    if (fKivFormat > other->fKivFormat || fUserFormat > other->fUserFormat) return kKivFormatNewer;
    const bool same = fKivFormat == other->fKivFormat && fUserFormat == other->fUserFormat;
    return same ? kKivFormatSame : kKivFormatOlder;
}

int32_t CKivFormat::compareIndices(CKivFormat* /*other*/) const {
    return kKivFormatSame;
}
