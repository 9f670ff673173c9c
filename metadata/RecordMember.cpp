/*
 * Treats a group of members as one member: the record owns a chain of members and passes each
 * operation on to them, with the image address moved to where the record lies. Two further lists
 * run through the same members: the complex chain, rebuilt by `validate`, and the valued list, a
 * cache of members already looked up by tag. Whatever changes the main chain has to keep both in
 * step, which is the task of `relink`. `embedAs` places a finished record in its surroundings and
 * validates it.
 */
#include "kiv/metadata/RecordMember.h"

#include <utility>

#include "kiv/metadata/FormatMember.h"
#include "kiv/storage/String.h"
#include "metadata/MemberChain.h"

CKivRecordMember::CKivRecordMember(CKivMember* members, KivTag tag, const char* name)
    : CKivComplexMember(0, tag, name), fMembers(members) {}

// The record owns its members. The next pointer is fetched before the member holding it is
// deleted, and the loop avoids recursion along a long chain.
CKivRecordMember::~CKivRecordMember() {
    while (fMembers != nullptr) delete std::exchange(fMembers, fMembers->getNext());
}

// Building

CKivMember* CKivRecordMember::Chain(std::initializer_list<CKivMember*> members) {
    // Each argument may itself be a chain, hence the step to its last member. A null argument adds
    // nothing, wherever it stands.
    CKivMember* first = nullptr;
    for (CKivMember* member : members) {
        if (first == nullptr) {
            first = member;
        } else {
            first->getLast()->setNext(member);
        }
    }
    return first;
}

// The new chain goes in front of the members the record already has, so lookups that take the
// first match prefer the new ones. The complex chain is not rebuilt here; that happens when
// `embedAs` validates the record.
CKivRecordMember* CKivRecordMember::JoinMembers(CKivMember* chain, CKivRecordMember* record) {
    if (record == nullptr) return new CKivRecordMember(chain);
    record->fMembers = Chain({chain, record->fMembers});
    return record;
}

CKivRecordMember* CKivRecordMember::embedAs(int32_t offset, KivTag tag, const char* name) {
    fOffset = offset;
    fTag = tag;
    fName = name;
    validate();
    return this;
}

// Cutting the chain first allows repeated calls, as otherwise members would be linked in twice.
void CKivRecordMember::validate() {
    cutComplexChain();
    for (CKivMember& member : CKivMemberChain(fMembers)) {
        if (CKivComplexMember* complex = member.getComplex()) {
            // What hangs on an embedded record counts from that record's offset, not from ours.
            complex->cutComplexChain();
            addComplexMember(complex);
        }
    }
    fHasComplexMembers = getComplexMembers() != nullptr;
}

// `member` must stand in this record's own chain, as the search does not test for its end. The
// replacement must already lead on to the rest of the chain.
void CKivRecordMember::relink(const CKivMember* member, CKivMember* replacement) {
    if (fMembers == member) {
        fMembers = replacement;
    } else {
        CKivMember* previous = fMembers;
        while (previous->getNext() != member) previous = previous->getNext();
        previous->setNext(replacement);
    }
    // The cache may still hold the member that leaves, so it is dropped and fills again on demand.
    // Old links in the remaining members do no harm, since `findValuedMember` sets a member's link
    // anew when it enters the list.
    fValuedMembers = nullptr;
    if (fHasComplexMembers) validate();
}

bool CKivRecordMember::removeEmbeddedMemberByTag(KivTag tag) {
    // The pointer takes over the member, which is deleted on return, after `relink` has taken it
    // out of the chain.
    const std::unique_ptr<CKivMember> member(getEmbeddedMemberByTag(tag));
    if (member) relink(member.get(), member->getNext());
    return member != nullptr;
}

bool CKivRecordMember::setMemberFormat(KivTag tag, uint32_t userLow, uint32_t userHigh,
                                       uint32_t engineLow, uint32_t engineHigh) {
    if (CKivMember* member = getEmbeddedMemberByTag(tag)) {
        auto* wrapper = new CKivFormatMember(member);
        wrapper->setUserFormats(userLow, userHigh);
        wrapper->setKivFormats(engineLow, engineHigh);
        // The wrapper takes over the successor before it is linked in, or the rest of the chain
        // would be lost.
        wrapper->setNext(member->getNext());
        relink(member, wrapper);
    }
    // The answer is true even if no member has the tag.
    return true;
}

// Lookups

KivDataType CKivRecordMember::getDataType() const {
    // The null data type, given as a tag without being shifted into place, stands for a pointer.
    return fTag == kKivNullDataType ? kKivPointerDataType : KivDataTypeOfTag(fTag);
}

CKivMember* CKivRecordMember::getEmbeddedMemberByTag(KivTag tag) const {
    return fMembers != nullptr ? fMembers->getMemberByTag(tag) : nullptr;
}

CKivMember* CKivRecordMember::getEmbeddedMemberByName(const char* name) const {
    return fMembers != nullptr ? fMembers->getMemberByName(name) : nullptr;
}

// Answers only for a record at offset 0, where offsets within the record and within the whole
// image are the same.
CKivMember* CKivRecordMember::getMemberByOffset(int32_t offset) const {
    if (fOffset != 0 || fMembers == nullptr) return nullptr;
    // Not the virtual call: a first member that is itself a record would not pass the search on.
    return fMembers->CKivMember::getMemberByOffset(offset);
}

KivDataType CKivRecordMember::getEmbeddedTagDataType(KivTag tag) const {
    const CKivMember* member = getEmbeddedMemberByTag(tag);
    return member != nullptr ? member->getDataType() : kKivNullDataType;
}

KivBaseType CKivRecordMember::getEmbeddedTagType(KivTag tag) const {
    return KivBaseTypeOf(getEmbeddedTagDataType(tag));
}

const char* CKivRecordMember::getEmbeddedTagName(KivTag tag) const {
    const CKivMember* member = getEmbeddedMemberByTag(tag);
    return member != nullptr ? member->getName() : nullptr;
}

bool CKivRecordMember::getEmbeddedTagName(KivTag tag, CKivString& out) const {
    const CKivMember* member = getEmbeddedMemberByTag(tag);
    if (member != nullptr) out.assign(member->getName());
    return member != nullptr;
}

// The same `index` variable goes to one member after another until one of them answers with a tag.
KivTag CKivRecordMember::getEmbeddedTag(uint32_t& index) const {
    for (const CKivMember& member : CKivMemberChain(fMembers)) {
        if (const KivTag tag = member.getTag(index); tag != kKivNullTag) return tag;
    }
    return kKivNullTag;
}

CKivMember* CKivRecordMember::getValuedMemberByTag(KivTag tag) const {
    CKivMember* member = fValuedMembers;
    while (member != nullptr && member->getTag() != tag) member = member->getNextValued();
    return member;
}

// A member found in the chain moves to the front of the cache, so later lookups of its tag take
// the short list. Even a read through `getEmbeddedValue` can thus change the links. An unknown tag
// is not remembered and is searched for again each time.
CKivMember* CKivRecordMember::findValuedMember(KivTag tag) const {
    if (CKivMember* known = getValuedMemberByTag(tag)) return known;
    CKivMember* member = getEmbeddedMemberByTag(tag);
    if (member != nullptr) member->setNextValued(std::exchange(fValuedMembers, member));
    return member;
}

bool CKivRecordMember::getEmbeddedValue(const void* image, KivTag tag, KivBaseType type,
                                        void* out) const {
    const CKivMember* member = findValuedMember(tag);
    return member != nullptr && member->getValue(fieldAddress(image), type, out);
}

bool CKivRecordMember::setEmbeddedValue(void* image, KivTag tag, KivBaseType type, const void* in) {
    CKivMember* member = findValuedMember(tag);
    return member != nullptr && member->setValue(fieldAddress(image), type, in);
}

// Handed to the members

int32_t CKivRecordMember::getFileLength(const void* image, const CKivFormat* format) const {
    int32_t length = 0;
    for (const CKivMember& member : CKivMemberChain(fMembers)) {
        length += member.getFileLength(fieldAddress(image), format);
    }
    return length;
}

// Only complex members take part, so the flag set by `validate` spares plain records the walk.
void CKivRecordMember::construct(const void* image, CKivPersist* owner) {
    if (!fHasComplexMembers) return;
    for (CKivMember& member : CKivMemberChain(fMembers)) {
        if (CKivComplexMember* complex = member.getComplex()) {
            complex->construct(fieldAddress(image), owner);
        }
    }
}

void CKivRecordMember::resetValue(void* image, CKivParent* parent) {
    for (CKivMember& member : CKivMemberChain(fMembers)) {
        member.resetValue(fieldAddress(image), parent);
    }
}

// Both images are moved by the same offset, so the source must have the record at the same place.
void CKivRecordMember::update(void* image, CKivParent* parent, const void* sourceImage) {
    for (CKivMember& member : CKivMemberChain(fMembers)) {
        member.update(fieldAddress(image), parent, fieldAddress(sourceImage));
    }
}

// The source is an object, not an image, and is passed on unshifted.
void CKivRecordMember::fill(void* image, CKivParent* parent, const CKivPersist* source) {
    for (CKivMember& member : CKivMemberChain(fMembers)) {
        member.fill(fieldAddress(image), parent, source);
    }
}

void CKivRecordMember::readObject(void* image, CKivStream* stream, CKivPersist* owner) {
    for (CKivMember& member : CKivMemberChain(fMembers)) {
        member.readObject(fieldAddress(image), stream, owner);
    }
}

void CKivRecordMember::writeObject(const void* image, CKivStream* stream) {
    for (CKivMember& member : CKivMemberChain(fMembers)) {
        member.writeObject(fieldAddress(image), stream);
    }
}

// Offsets add up through nested records: with a base of 32 and this record at offset 16, the
// members receive 48. On false the layout may already contain the fields of earlier members.
bool CKivRecordMember::describePlainly(CKivPlainLayout& layout, int32_t base) const {
    for (const CKivMember& member : CKivMemberChain(fMembers)) {
        if (!member.describePlainly(layout, base + getOffset())) return false;
    }
    return true;
}

void CKivRecordMember::add(void* image, CKivDatabase* database, CKivPersist* owner) {
    for (CKivMember& member : CKivMemberChain(fMembers)) {
        member.add(fieldAddress(image), database, owner);
    }
}

// The members go first, while their fields still name their relatives; orphaning the record may
// reset them.
void CKivRecordMember::remove(void* image, CKivPersist* owner, CKivDatabase* database) {
    for (CKivMember& member : CKivMemberChain(fMembers)) {
        member.remove(fieldAddress(image), owner, database);
    }
    // The record's own `add` adopts nothing, so there is no inverse to leave.
    orphanOnRemove(image, owner);
}

bool CKivRecordMember::commit(const void* image, CKivContainerStream* stream, bool force,
                              bool compact, bool deep) {
    bool anyCommitted = false;
    for (CKivMember& member : CKivMemberChain(fMembers)) {
        // `|=` does not short-circuit, so the remaining members are committed even after one has
        // answered true.
        anyCommitted |= member.commit(fieldAddress(image), stream, force, compact, deep);
    }
    return anyCommitted;
}

bool CKivRecordMember::revert(void* image) {
    bool allReverted = true;
    for (CKivMember& member : CKivMemberChain(fMembers)) {
        // `&=` likewise goes on after a failure, so one member that cannot revert does not keep
        // the others from it.
        allReverted &= member.revert(fieldAddress(image));
    }
    return allReverted;
}

void CKivRecordMember::convert(void* image, CKivFormat* inFormat, CKivFormat* outFormat) {
    for (CKivMember& member : CKivMemberChain(fMembers)) {
        if (member.isInMemory()) member.convert(fieldAddress(image), inFormat, outFormat);
    }
}

// A member that fails to purge does not stop the walk, but one that succeeds and leaves the budget
// at 0 does. The answer is then false, even if that member was the last.
bool CKivRecordMember::purge(const void* image, int32_t* budget) const {
    bool allPurged = true;
    for (const CKivMember& member : CKivMemberChain(fMembers)) {
        if (!member.purge(fieldAddress(image), budget)) {
            allPurged = false;
        } else if (*budget == 0) {
            return false;
        }
    }
    return allPurged;
}

void CKivRecordMember::lockAll(const void* image) {
    // `unlockAll` tests the same flag, so the two stay paired as long as the chain is not changed
    // in between.
    if (!fHasComplexMembers) return;
    for (CKivMember& member : CKivMemberChain(fMembers)) member.lock(fieldAddress(image));
}

void CKivRecordMember::unlockAll(const void* image) {
    if (!fHasComplexMembers) return;
    for (CKivMember& member : CKivMemberChain(fMembers)) member.unlock(fieldAddress(image));
}

// Every member is orphaned, and one refusal makes the whole answer false without ending the walk.
bool CKivRecordMember::orphanAll(void* image, CKivPersist* owner, bool direct) {
    bool allOrphaned = true;
    for (CKivMember& member : CKivMemberChain(fMembers)) {
        allOrphaned &= member.orphanAll(fieldAddress(image), owner, direct);
    }
    return allOrphaned;
}

uint32_t CKivRecordMember::doUntil(CKivSwizzler& out, void* image, KivObjectVisitor visitor,
                                   void* data, bool load, int32_t callerValue) {
    out.reset();
    for (CKivMember& member : CKivMemberChain(fMembers)) {
        const uint32_t answer =
            member.doUntil(out, fieldAddress(image), visitor, data, load, callerValue);
        // The walk ends on a nonzero answer or as soon as `out` holds an object. In the second
        // case the answer may be 0, so callers have to look at both.
        if (answer != 0 || out) return answer;
    }
    return 0;
}
