/*
 * Stands in for another member, so that a derived class can change a few operations and leave the
 * rest to the wrapped one. The constructor copies the relation settings into the wrapper's own
 * fields; from then on calls go through with their arguments unchanged, and results come back
 * unchanged. The exceptions are `setNext`, which updates both members, and the two calls about
 * complex members, which allow for a wrapped member that is simple.
 */
#include "kiv/metadata/DelegateMember.h"

#include <utility>

// `member` must not be null. The base is built from it before `fMember` takes it over, because
// base classes are initialised ahead of fields; moving it any earlier would leave nothing to ask.
CKivDelegateMember::CKivDelegateMember(std::unique_ptr<CKivMember> member)
    : CKivComplexMember(member->getOffset(), member->getTag(), member->getName()),
      fMember(std::move(member)) {
    // A snapshot: changes made to these settings in the wrapped member later on are not seen here.
    fOwnsRelative = fMember->fOwnsRelative;
    fInverseTag = fMember->fInverseTag;
    fRelativeTag = fMember->getRelativeTag();
    fRelativeClassID = fMember->getRelativeClassID();
    fIncludeSubclasses = fMember->includesSubclasses();
}

CKivComplexMember* CKivDelegateMember::getComplex() {
    // Answers with the wrapper, not the wrapped member, so calls along the complex chain still
    // meet the derived class's overrides.
    return fMember->getComplex() != nullptr ? this : nullptr;
}

void CKivDelegateMember::construct(const void* image, CKivPersist* owner) {
    if (CKivComplexMember* complex = fMember->getComplex()) complex->construct(image, owner);
}

void CKivDelegateMember::setNext(CKivMember* next) {
    CKivComplexMember::setNext(next);
    // The wrapped member needs the same successor, or a walk that goes on from it would end early
    // or go astray.
    fMember->setNext(next);
}

KivDataType CKivDelegateMember::getDataType() const {
    return fMember->getDataType();
}

int32_t CKivDelegateMember::getFileLength(const void* image, const CKivFormat* format) const {
    return fMember->getFileLength(image, format);
}

bool CKivDelegateMember::getValue(const void* image, KivBaseType type, void* out) const {
    // The wrapper shares the wrapped member's offset, so `image` needs no adjustment here or
    // below.
    return fMember->getValue(image, type, out);
}

bool CKivDelegateMember::setValue(void* image, KivBaseType type, const void* in) {
    return fMember->setValue(image, type, in);
}

bool CKivDelegateMember::getDefaultValue(KivBaseType type, void* out) const {
    return fMember->getDefaultValue(type, out);
}

void* CKivDelegateMember::getValuePtr(const void* image, KivBaseType type) {
    return fMember->getValuePtr(image, type);
}

const void* CKivDelegateMember::getDefaultValuePtr() const {
    return fMember->getDefaultValuePtr();
}

bool CKivDelegateMember::isDifferentValue(void* image, KivBaseType type, const void* in) const {
    return fMember->isDifferentValue(image, type, in);
}

bool CKivDelegateMember::setDifferentValue(void* image, KivBaseType type, const void* in) {
    // Forwarded whole and not put together from `isDifferentValue` and `setValue`, so that the
    // wrapped member's own rule for the two steps holds.
    return fMember->setDifferentValue(image, type, in);
}

bool CKivDelegateMember::isEqual(const void* image, const void* otherImage) const {
    return fMember->isEqual(image, otherImage);
}

void CKivDelegateMember::resetValue(void* image, CKivParent* parent) {
    fMember->resetValue(image, parent);
}

void CKivDelegateMember::update(void* image, CKivParent* parent, const void* sourceImage) {
    fMember->update(image, parent, sourceImage);
}

void CKivDelegateMember::fill(void* image, CKivParent* parent, const CKivPersist* source) {
    fMember->fill(image, parent, source);
}

void CKivDelegateMember::readObject(void* image, CKivStream* stream, CKivPersist* owner) {
    fMember->readObject(image, stream, owner);
}

void CKivDelegateMember::writeObject(const void* image, CKivStream* stream) {
    fMember->writeObject(image, stream);
}

void CKivDelegateMember::add(void* image, CKivDatabase* database, CKivPersist* owner) {
    fMember->add(image, database, owner);
}

void CKivDelegateMember::remove(void* image, CKivPersist* owner, CKivDatabase* database) {
    // Owner and database come in the opposite order to `add`.
    fMember->remove(image, owner, database);
}

bool CKivDelegateMember::commit(const void* image, CKivContainerStream* stream, bool force,
                                bool compact, bool deep) {
    return fMember->commit(image, stream, force, compact, deep);
}

bool CKivDelegateMember::revert(void* image) {
    return fMember->revert(image);
}

void CKivDelegateMember::convert(void* image, CKivFormat* inFormat, CKivFormat* outFormat) {
    fMember->convert(image, inFormat, outFormat);
}

bool CKivDelegateMember::purge(const void* image, int32_t* budget) const {
    return fMember->purge(image, budget);
}

void CKivDelegateMember::lock(const void* image) {
    fMember->lock(image);
}

void CKivDelegateMember::unlock(const void* image) {
    fMember->unlock(image);
}

bool CKivDelegateMember::adopt(void* image, CKivPersist* owner, CKivPersist* relative) {
    return fMember->adopt(image, owner, relative);
}

bool CKivDelegateMember::orphan(void* image, CKivPersist* owner, CKivPersist* relative,
                                bool direct) {
    return fMember->orphan(image, owner, relative, direct);
}

void CKivDelegateMember::getRelative(CKivSwizzler& out, const void* image,
                                     CKivPersist* owner) const {
    fMember->getRelative(out, image, owner);
}

int32_t CKivDelegateMember::getRelativeCount(const void* image, CKivPersist* owner) const {
    return fMember->getRelativeCount(image, owner);
}

uint32_t CKivDelegateMember::doUntil(CKivSwizzler& out, void* image, KivObjectVisitor visitor,
                                     void* data, bool load, int32_t callerValue) {
    return fMember->doUntil(out, image, visitor, data, load, callerValue);
}

// Resets the field instead of loading a stored value. The stream is not touched, so nothing stored
// for this member may lie at this point, or the next member would read it.
void CKivTransientInitMember::readObject(void* image, CKivStream*, CKivPersist* owner) {
    resetValue(image, owner);
}
