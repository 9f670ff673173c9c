/*
 * Combines several keys into one, as AND, OR or a range with two bounds. The terms form a singly
 * linked chain that runs through the terms themselves, so a key can be a term of one complex key
 * at a time. Insertion and removal go through two small functions that keep the links, the term
 * flag and the count in step. Comparison asks the terms in chain order and merges their answers,
 * together with a separate order answer that guides the search through a sorted index. Reading and
 * writing store the terms as a list, followed by the reorder flag.
 */
#include "kiv/keys/ComplexKey.h"

#include <algorithm>

#include "keys/KeyInternals.h"
#include "kiv/metadata/Order.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/storage/Stream.h"

CKivComplexKeyBase::CKivComplexKeyBase() {
    setFlag(kKivKeyReorderTerms, true);
}

CKivComplexKeyBase::CKivComplexKeyBase(const CKivComplexKeyBase& other, bool cloneTerms)
    : CKivKey(other) {
    // Without clones the new key starts with no terms, because a term cannot be in two chains.
    if (!cloneTerms) return;
    Link* end = &fFirstTerm;
    for (const CKivKey* term = other.getFirstTerm(); term != nullptr; term = term->getNextTerm()) {
        end = &insertAt(*end, term->clone());
    }
}

CKivComplexKeyBase::~CKivComplexKeyBase() noexcept(false) {
    // Taking the terms out one at a time also clears their term flag, so a term that somebody else
    // still holds can join another key.
    KivCleanUp([this] { removeAllTerms(); });
}

// Answers the link that leads to the term at `position`, so that inserting and removing need no
// special case for the first term. A position past the end gives the null link there.
CKivComplexKeyBase::Link& CKivComplexKeyBase::getLink(int32_t position) {
    Link* link = &fFirstTerm;
    for (; position > 0 && link->get() != nullptr; --position) link = &(*link)->fNextTerm;
    return *link;
}

// Puts `term` in front of what `link` led to and answers the link behind it, so a caller can
// append in a row without walking the chain. The term must take over the rest of the chain before
// `link` changes, or that rest would be lost.
CKivComplexKeyBase::Link& CKivComplexKeyBase::insertAt(Link& link, CKivKey* term) {
    term->fIsTerm = true;
    term->fNextTerm = link.get();
    link = term;
    ++fTermCount;
    return term->fNextTerm;
}

void CKivComplexKeyBase::removeAt(Link& link) {
    // This reference keeps the term alive while the link that held it is moved on to the next one.
    const Link term = link.get();
    if (term.get() == nullptr) return;
    link = term->getNextTerm();
    term->fNextTerm.reset();
    term->fIsTerm = false;
    --fTermCount;
}

void CKivComplexKeyBase::addTerm(CKivKey* term, int32_t position) {
    if (term == nullptr) return;
    // Positions are passed as int16_t, so the count must stay within that range.
    KivRequire(fTermCount < INT16_MAX);
    // Relinking a term would cut the chain that it is in, and a key within itself has no end.
    // A new key that is cloned instead goes when this reference does.
    const Link given = term;
    if (term->fIsTerm || term->holds(this)) term = term->clone();
    insertAt(getLink(position == kKivAppendTerm ? fTermCount : position), term);
}

CKivKey* CKivComplexKeyBase::getTerm(KivTag tag) const {
    CKivKey* term = getFirstTerm();
    while (term != nullptr && term->getTag() != tag) term = term->getNextTerm();
    return term;
}

// Answers null when `position` lies past the last term.
CKivKey* CKivComplexKeyBase::getTermAtOffset(int16_t position) const {
    CKivKey* term = getFirstTerm();
    for (; term != nullptr && position > 0; --position) term = term->getNextTerm();
    return term;
}

int32_t CKivComplexKeyBase::getTermOffset(CKivKey* term) const {
    int32_t position = 0;
    for (const CKivKey* each = getFirstTerm(); each != nullptr; each = each->getNextTerm()) {
        if (each == term) return position;
        ++position;
    }
    // Also the answer for a null key, since no term in the chain is null.
    return -1;
}

void CKivComplexKeyBase::removeTerm(KivTag tag) {
    // A tag that no term has gives null, then offset -1, which the removal ignores.
    removeTermAtOffset(static_cast<int16_t>(getTermOffset(getTerm(tag))));
}

void CKivComplexKeyBase::removeTermAtOffset(int16_t position) {
    if (position >= 0) removeAt(getLink(position));
}

void CKivComplexKeyBase::removeAllTerms() {
    while (getFirstTerm() != nullptr) removeAt(fFirstTerm);
}

void CKivComplexKeyBase::swapTerms(int16_t first, int16_t second) {
    const int16_t low = std::min(first, second);
    const int16_t high = std::max(first, second);
    if (low < 0 || low == high || high >= fTermCount) return;
    // These references hold the two terms while they are out of the chain.
    const Link lowTerm = getTermAtOffset(low);
    const Link highTerm = getTermAtOffset(high);
    // Removing the higher one first keeps the lower position valid, and inserting the lower one
    // first makes the higher position right again. Swapping 1 and 3 in A B C D gives A B C, A C, A
    // D C and then A D C B.
    removeAt(getLink(high));
    removeAt(getLink(low));
    insertAt(getLink(low), highTerm);
    insertAt(getLink(high), lowTerm);
}

void CKivComplexKeyBase::swapTerms(CKivKey* first, CKivKey* second) {
    swapTerms(static_cast<int16_t>(getTermOffset(first)),
              static_cast<int16_t>(getTermOffset(second)));
}

CKivKey* CKivComplexKeyBase::getFirstLeafTerm() {
    // Goes down through the first term of each nested key. A complex key without terms answers
    // itself.
    return fTermCount != 0 ? fFirstTerm->getFirstLeafTerm() : this;
}

// Looks through nested keys too. addTerm relies on this to keep a key from ending up inside
// itself.
bool CKivComplexKeyBase::holds(const CKivKeyBase* key) const {
    if (key == this) return true;
    for (const CKivKey* term = getFirstTerm(); term != nullptr; term = term->getNextTerm()) {
        if (term->holds(key)) return true;
    }
    return false;
}

bool CKivComplexKeyBase::hasStoredForm() const {
    return true;
}

int32_t CKivComplexKeyBase::getFileLength(const CKivFormat* format) const {
    int32_t length = CKivKey::getFileLength(format) + kKivLogicalRecordLength;
    for (const CKivKey* term = getFirstTerm(); term != nullptr; term = term->getNextTerm()) {
        length += term->getFileLength(format);
    }
    return length;
}

int32_t CKivComplexKeyBase::getNestingDepth() const {
    int32_t deepest = 0;
    for (const CKivKey* term = getFirstTerm(); term != nullptr; term = term->getNextTerm()) {
        deepest = std::max(deepest, term->getNestingDepth());
    }
    // A key without terms has depth 1, and each level of nesting adds one.
    return 1 + deepest;
}

void CKivComplexKeyBase::readObject(CKivStream* stream, KivTag tag, int32_t matchMask,
                                    KivTag listTag) {
    CKivKey::readObject(stream, tag, matchMask, listTag);
    // The key may be read into more than once, and the loop below counts from zero terms.
    removeAllTerms();

    // Without a list tag the stream has opened the list already.
    const bool listIsOpen = listTag == kKivNullTag;
    const bool isList =
        (listIsOpen ? stream->getCurrentTag() : stream->getKeyTag(listTag)) == kKivListTag;
    if (isList && !listIsOpen) stream->openList(listTag);
    // An item that is not a list is taken as a single term, so the loop below reads just that one
    // key.
    const int32_t count = isList ? stream->countItems() : 1;
    KivRequire(count >= 0 && count <= INT16_MAX);
    if (isList) stream->firstItem();

    Link* end = &fFirstTerm;
    while (fTermCount < count) {
        // The stream already stands on the first item, so it moves on only before later ones.
        if (fTermCount > 0) stream->nextItem();
        Link term;
        stream->readKey(term, stream->getCurrentTag(), true, kKivNullTag);
        KivRequire(term.get() != nullptr);
        end = &insertAt(*end, term);
    }
    // A list that was open on entry is left for the caller to close.
    if (isList && !listIsOpen) stream->closeList();
    // Read after the list, in the order in which writeObject puts them.
    setFlag(kKivKeyReorderTerms, stream->readBoolean(kKivReorderTag));
}

void CKivComplexKeyBase::writeObject(CKivStream* stream, KivTag listTag) const {
    stream->openList(listTag);
    for (const CKivKey* term = getFirstTerm(); term != nullptr; term = term->getNextTerm()) {
        term->writeObject(stream, kKivNullTag);
    }
    stream->closeList();
    stream->writeBoolean(hasFlag(kKivKeyReorderTerms), kKivReorderTag);
}

void CKivComplexKeyBase::writeLogical(CKivStream* stream, KivClassID keyClassID, KivTag itemTag,
                                      KivTag listTag) const {
    stream->openLogical(keyClassID, itemTag);
    // The call names the base class on purpose. The overrides in the derived keys call this
    // function, so a virtual call would never end.
    CKivComplexKeyBase::writeObject(stream, listTag);
    stream->closeLogical();
}

void* CKivComplexKey::getValuePtr(KivBaseType) {
    return nullptr;
}

// AND

CKivAndKeyBase::CKivAndKeyBase() {
    CKivKey::setTag(kKivAndKeyID);
}

CKivAndKeyBase::CKivAndKeyBase(const CKivAndKeyBase& other, bool cloneTerms)
    : CKivComplexKey(other, cloneTerms), fOrderedTermCount(other.fOrderedTermCount) {}

int32_t CKivAndKeyBase::compare(const CKivPersistBase* target, int32_t position,
                                int32_t* order) const {
    int32_t relation = kKivEqual;
    // At least one term decides the order, even if no count of ordered terms has been set.
    int32_t orderedTermsLeft = std::max<int32_t>(fOrderedTermCount, 1);
    for (const CKivKey* term = getFirstTerm(); term != nullptr; term = term->getNextTerm()) {
        int32_t termOrder = kKivEqual;
        const int32_t termAnswer = term->compare(target, position, &termOrder);
        // The first term that does not match settles the relation, and later terms cannot change
        // it.
        if (relation == kKivEqual) relation = termAnswer;
        if (orderedTermsLeft > 0) {
            // A pattern or a nested key can reject an entry and yet not know its side. The next
            // ordered term is then still asked, or the order answers would not ascend.
            *order = termOrder;
            // With two ordered terms, a first one that rejects with order equal leaves one to ask,
            // and the second then gives the order. A first one that answers less sets the order at
            // once, and the loop ends. Without terms the relation is equal and `*order` is left as
            // it was.
            orderedTermsLeft = termOrder == kKivEqual ? orderedTermsLeft - 1 : 0;
        }
        if (relation != kKivEqual && orderedTermsLeft == 0) break;
    }
    return compareOperation(relation);
}

bool CKivAndKeyBase::canPositionSearch() const {
    // Only a plain test for equality can lead the search to a position. Other masks cannot.
    return getMatchMask() == kKivEqual;
}

void CKivAndKeyBase::getOrder(CKivOrder* order) const {
    // Terms add their tags in chain order until the order is full.
    for (const CKivKey* term = getFirstTerm();
         term != nullptr && order->getCount() < CKivOrder::kMaxTags; term = term->getNextTerm()) {
        term->getOrder(order);
    }
}

CKivAndKeyBase* CKivAndKeyBase::asAndKey() {
    // Being of this class is not enough: a key whose tag has been changed answers null.
    return getTag() == static_cast<KivTag>(kKivAndKeyID) ? this : nullptr;
}

void CKivAndKeyBase::writeObject(CKivStream* stream, KivTag itemTag) const {
    writeLogical(stream, kKivAndKeyID, itemTag, kKivTermListTag);
}

void CKivAndKey::New(CKivSwizzler& out) {
    out.assign(new CKivAndKey);
}

CKivKey* CKivAndKey::clone() const {
    return new CKivAndKey(*this, true);
}

CKivKey* CKivAndKey::getAnother() const {
    return new CKivAndKey;
}

// Range

CKivRangeKey::CKivRangeKey(CKivKey* lower, CKivKey* upper) {
    // The lower bound goes in first, so with both bounds given it is term 0 and the upper is term
    // 1. A null bound is skipped and leaves that side open.
    addBound(lower, kKivGreater | kKivEqual);
    addBound(upper, kKivLess | kKivEqual);
}

void CKivRangeKey::addBound(CKivKey* bound, int32_t matchMask) {
    if (bound == nullptr) return;
    // The term may be a clone, and the key that it was cloned from then serves another holder.
    addTerm(bound);
    getTermAtOffset(static_cast<int16_t>(getTermCount() - 1))->setMatchMask(matchMask);
}

void CKivRangeKey::New(CKivSwizzler& out) {
    out.assign(new CKivRangeKey);
}

CKivKey* CKivRangeKey::clone() const {
    return new CKivRangeKey(*this, true);
}

CKivKey* CKivRangeKey::getAnother() const {
    return new CKivRangeKey;
}

void CKivRangeKey::readObject(CKivStream* stream, KivTag tag, int32_t matchMask, KivTag listTag) {
    // An RPC stream carries a range as a pair of bounds and not as a list of terms, so it has a
    // reader of its own.
    if (stream->isRPCStream()) {
        stream->readRange(this, tag);
    } else {
        CKivAndKey::readObject(stream, tag, matchMask, listTag);
    }
}

void CKivRangeKey::writeObject(CKivStream* stream, KivTag itemTag) const {
    if (!stream->isRPCStream()) {
        // The RPC form needs both bounds.
        writeLogical(stream, kKivRangeKeyID, itemTag, itemTag);
    } else if (getTermCount() >= 2) {
        stream->writeRange(getTermAtOffset(0), getTermAtOffset(1), itemTag);
    }
}

// OR

CKivOrKeyBase::CKivOrKeyBase() {
    CKivKey::setTag(kKivOrKeyID);
}

CKivOrKeyBase::CKivOrKeyBase(const CKivOrKeyBase& other, bool cloneTerms)
    : CKivComplexKey(other, cloneTerms) {}

int32_t CKivOrKeyBase::compare(const CKivPersistBase* target, int32_t position,
                               int32_t* order) const {
    // Starting without a side means that a key with no terms matches nothing by itself. The loop
    // stops at the first term that matches. If the terms answer less and then equal, the order is
    // less, from the first term, and the relation is equal.
    int32_t relation = kKivNoSide;
    for (const CKivKey* term = getFirstTerm(); term != nullptr && relation != kKivEqual;
         term = term->getNextTerm()) {
        int32_t termOrder = kKivEqual;
        relation = term->compare(target, position, &termOrder);
        if (term == getFirstTerm()) *order = relation;
    }
    return compareOperation(relation);
}

bool CKivOrKeyBase::canPositionSearch() const {
    // Matches of different terms can lie in separate places of an index, so there is no single
    // position to start from.
    return false;
}

// Adds no tags, as the terms of an OR do not share one sort order.
void CKivOrKeyBase::getOrder(CKivOrder*) const {}

void CKivOrKeyBase::writeObject(CKivStream* stream, KivTag itemTag) const {
    writeLogical(stream, kKivOrKeyID, itemTag, kKivTermListTag);
}

void CKivOrKey::New(CKivSwizzler& out) {
    out.assign(new CKivOrKey);
}

CKivKey* CKivOrKey::clone() const {
    return new CKivOrKey(*this, true);
}

CKivKey* CKivOrKey::getAnother() const {
    return new CKivOrKey;
}
