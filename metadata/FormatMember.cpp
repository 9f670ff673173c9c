/*
 * Picks one of several members for a field by the user format and engine format of the data at
 * hand. Each node wraps a member with a range for both formats and owns the next node, so a lookup
 * walks the chain and ends at a shared member that does nothing. Reading goes by the stream's
 * input format, writing and committing by its output format, and `add`, `remove` and `update` by
 * the database's output format; `getKey` and `getIterator` use this node's own member.
 */
#include "kiv/metadata/FormatMember.h"

#include <utility>

#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/storage/ContainerStream.h"

// Constant-initialised, so a lookup during another file's static start-up already finds it.
constinit TKivImmortal<CKivVoidMember> CKivFormatMember::FNoOp;

CKivFormatMember::CKivFormatMember(std::unique_ptr<CKivMember> member, uint32_t engineLow,
                                   uint32_t engineHigh,
                                   std::unique_ptr<CKivFormatMember> nextFormat)
    : CKivDelegateMember(std::move(member)),
      fKivFormatLow(engineLow),
      fKivFormatHigh(engineHigh),
      fNextFormat(std::move(nextFormat)) {}

void CKivFormatMember::setKivFormats(uint32_t low, uint32_t high) {
    fKivFormatLow = low;
    fKivFormatHigh = high;
}

void CKivFormatMember::setUserFormats(uint32_t low, uint32_t high) {
    fUserFormatLow = low;
    fUserFormatHigh = high;
}

CKivMember* CKivFormatMember::getMember(uint32_t userFormat, uint32_t engineFormat) const {
    // Both ranges include their ends, and the first fitting node wins. If the user format fits and
    // the engine ranges are 1 to 4 and then 5 to 9, engine format 6 falls to the second node and
    // 12 to `FNoOp`.
    if (fUserFormatLow <= userFormat && userFormat <= fUserFormatHigh &&
        fKivFormatLow <= engineFormat && engineFormat <= fKivFormatHigh) {
        return getWrappedMember();
    }
    return fNextFormat ? fNextFormat->getMember(userFormat, engineFormat) : &*FNoOp;
}

CKivMember* CKivFormatMember::memberFor(const CKivFormat* format) const {
    KivRequire(format != nullptr);
    return getMember(format->fUserFormat, format->fKivFormat);
}

int32_t CKivFormatMember::getFileLength(const void* image, const CKivFormat* format) const {
    return memberFor(format)->getFileLength(image, format);
}

CKivKey* CKivFormatMember::getKey() const {
    return getWrappedMember()->getKey();
}

void CKivFormatMember::update(void* image, CKivParent* parent, const void* sourceImage) {
    // Without a database there is no format to go by, so this node's own member does the copying.
    CKivDatabase* database = parent != nullptr ? parent->getDatabase() : nullptr;
    CKivMember* member = database != nullptr ? memberFor(KivServicesOf(database)->getOutputFormat())
                                             : getWrappedMember();
    member->update(image, parent, sourceImage);
}

void CKivFormatMember::readObject(void* image, CKivStream* stream, CKivPersist* owner) {
    // An object may be read through one node and written through another, so their members must
    // agree on the field's layout in memory.
    memberFor(stream->getInputFormat())->readObject(image, stream, owner);
}

void CKivFormatMember::writeObject(const void* image, CKivStream* stream) {
    memberFor(stream->getOutputFormat())->writeObject(image, stream);
}

void CKivFormatMember::add(void* image, CKivDatabase* database, CKivPersist* owner) {
    if (database != nullptr)
        memberFor(KivServicesOf(database)->getOutputFormat())->add(image, database, owner);
}

void CKivFormatMember::remove(void* image, CKivPersist* owner, CKivDatabase* database) {
    if (database != nullptr)
        memberFor(KivServicesOf(database)->getOutputFormat())->remove(image, owner, database);
}

bool CKivFormatMember::commit(const void* image, CKivContainerStream* stream, bool force,
                              bool compact, bool deep) {
    return memberFor(stream->getOutputFormat())->commit(image, stream, force, compact, deep);
}

void CKivFormatMember::getIterator(TKivSwizzler<CKivIterator>& out, const void* image,
                                   const CKivPersist* owner, const CKivSelect* selection,
                                   bool ascending, int32_t callerValue) const {
    getWrappedMember()->getIterator(out, image, owner, selection, ascending, callerValue);
}
