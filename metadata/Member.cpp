/*
 * Gives the base of all field descriptors: a singly linked chain with lookups by tag, name and
 * offset, and neutral answers for operations that a kind of field does not need. Lookups start at
 * the member they are called on and never see those before it. The class records are linked in the
 * same way from FMemberHead, which owns them until Cleanup.
 */
#include "kiv/metadata/Member.h"

#include <utility>

#include "kiv/metadata/RecordMember.h"
#include "kiv/storage/String.h"

constinit CKivRecordMember* CKivMember::FMemberHead = nullptr;

CKivMember::~CKivMember() noexcept(false) = default;

// The new record goes to the front, so the latest one registered is met first.
void CKivMember::RegisterClassMembers(CKivRecordMember* record) {
    record->setNext(FMemberHead);
    FMemberHead = record;
}

void CKivMember::Cleanup() {
    // The head is emptied before anything is deleted, so a destructor that looked at it would find
    // no dying record. In the loop the inner exchange reads fNext before its record is deleted.
    CKivMember* record = std::exchange(FMemberHead, nullptr);
    while (record != nullptr) delete std::exchange(record, record->fNext);
}

void CKivMember::setNext(CKivMember* next) {
    fNext = next;
}

CKivMember* CKivMember::getLast() {
    CKivMember* last = this;
    while (last->fNext != nullptr) last = last->fNext;
    return last;
}

// Gives the first member with this tag from here on, or null when the chain runs out.
CKivMember* CKivMember::getMemberByTag(KivTag tag) const {
    auto* member = const_cast<CKivMember*>(this);
    while (member != nullptr && member->fTag != tag) member = member->fNext;
    return member;
}

CKivMember* CKivMember::getMemberByName(const char* name) const {
    const CKivString wanted(name);
    for (auto* member = const_cast<CKivMember*>(this); member != nullptr; member = member->fNext) {
        // A member without a name is compared as "", so a search for the empty name finds it.
        if (wanted == (member->fName != nullptr ? member->fName : "")) return member;
    }
    return nullptr;
}

CKivMember* CKivMember::getMemberByOffset(int32_t offset) const {
    for (const CKivMember* member = this; member != nullptr; member = member->fNext) {
        if (CKivMember* match = member->matchOffset(offset)) return match;
    }
    return nullptr;
}

CKivMember* CKivMember::matchOffset(int32_t offset) const {
    return fOffset == offset ? const_cast<CKivMember*>(this) : nullptr;
}

// Lets a caller pass one index along a chain. With index 2 the first two members answer with the
// null tag and count it down to 1 and 0, and the third returns its own tag.
KivTag CKivMember::getTag(uint32_t& index) const {
    if (index == 0) return fTag;
    --index;
    return kKivNullTag;
}

// What a descriptor does when its field has no use for the operation.

KivDataType CKivMember::getDataType() const {
    return kKivNullDataType;
}

void CKivMember::setStringLength(int16_t) {}

int32_t CKivMember::getFileLength(const void*, const CKivFormat*) const {
    return 0;
}

CKivKey* CKivMember::getKey() const {
    return nullptr;
}

CKivComplexMember* CKivMember::getComplex() {
    return nullptr;
}

CKivComplexMember* CKivMember::getComplexMembers() const {
    return nullptr;
}

bool CKivMember::isDifferentValue(void*, KivBaseType, const void*) const {
    return false;
}

// Without a comparison of its own, a member reports here whether the value was set and not whether
// it changed.
bool CKivMember::setDifferentValue(void* image, KivBaseType type, const void* in) {
    return setValue(image, type, in);
}

bool CKivMember::isEqual(const void*, const void*) const {
    return false;
}

void CKivMember::resetValue(void*, CKivParent*) {}
void CKivMember::fill(void*, CKivParent*, const CKivPersist*) {}
void CKivMember::readObject(void*, CKivStream*, CKivPersist*) {}
void CKivMember::writeObject(const void*, CKivStream*) {}

bool CKivMember::describePlainly(CKivPlainLayout&, int32_t) const {
    return false;
}

bool CKivMember::commit(const void*, CKivContainerStream*, bool, bool, bool) {
    return false;
}

bool CKivMember::revert(void*) {
    // A field with nothing to take back has succeeded at it. purge below answers true on the same
    // ground, while commit answers false.
    return true;
}

void CKivMember::convert(void*, CKivFormat*, CKivFormat*) {}

bool CKivMember::purge(const void*, int32_t*) const {
    return true;
}

void CKivMember::lock(const void*) {}
void CKivMember::unlock(const void*) {}

uint32_t CKivMember::doUntil(CKivSwizzler& out, void*, KivObjectVisitor, void*, bool, int32_t) {
    // The result is cleared even though nothing is visited, so the caller is not left with an
    // object from an earlier search.
    out.reset();
    return 0;
}
