/*
 * Compares the text entries of an index with a search key, either ignoring case or by a wildcard
 * pattern. A wildcard comparison yields two separate results: whether the entry matches, and on
 * which side of the pattern's literal prefix it lies, which tells an ordered search where to go
 * next. The constructor, `setValue` and `readObject` refresh the leading-wildcard flag, because
 * each can change the pattern it is derived from.
 */
#include "kiv/keys/WildKey.h"

#include <algorithm>
#include <cstring>

#include "keys/EntryText.h"

namespace {

/// How many leading bytes of a pattern every matching text begins with, exactly.
size_t LiteralPrefixLength(const char* pattern) {
    // From here on even the case-sensitive map takes two bytes for one character.
    constexpr unsigned char kFirstAmbiguousByte = 0xC1;
    size_t length = 0;
    // For `ab`, a wildcard and `c` the count stops at 2; a leading wildcard gives 0. The cast is
    // needed because a plain char may be signed, and high bytes would then compare as negative and
    // slip in.
    while (pattern[length] != 0 && !KivIsWildcard(pattern[length]) &&
           static_cast<unsigned char>(pattern[length]) < kFirstAmbiguousByte) {
        ++length;
    }
    return length;
}

/// Where a text lies, in index order, relative to those that begin as the pattern does.
int32_t RelationToPrefix(const char* text, const char* pattern, size_t knownLength) {
    // A limit of 0 makes `strncmp` report equality, so without a literal prefix no entry lies to
    // either side. `knownLength` stops the comparison where a cut text stops.
    return KivRelationOf(
        std::strncmp(text, pattern, std::min(LiteralPrefixLength(pattern), knownLength)));
}

}  // namespace

void CKivStringCaseKey::New(CKivSwizzler& out) {
    out.assign(new CKivStringCaseKey);
}

CKivKey* CKivStringCaseKey::clone() const {
    return new CKivStringCaseKey(*this);
}

CKivKey* CKivStringCaseKey::getAnother() const {
    return new CKivStringCaseKey;
}

int32_t CKivStringCaseKey::compare(const CKivPersistBase* source, int32_t position,
                                   int32_t* order) const {
    if (isMatchAll()) return answer(kKivEqual, order);
    return answer(stringCompare(source, position, __Kivstrncasecmp, getText()), order);
}

bool CKivStringCaseKey::canPositionSearch() const {
    return false;
}

void CKivStringCaseKey::writeObject(CKivStream* stream, KivTag itemTag) const {
    writeTextRecord(stream, kKeyClassID, itemTag, getText());
}

CKivWildKey::CKivWildKey(KivTag tag, const char* pattern) : TKivKey(tag, pattern) {
    setFlag(kKivKeyWildcard, true);
    noteLeadingWildcard();
}

void CKivWildKey::New(CKivSwizzler& out) {
    out.assign(new CKivWildKey);
}

CKivKey* CKivWildKey::clone() const {
    return new CKivWildKey(*this);
}

CKivKey* CKivWildKey::getAnother() const {
    return new CKivWildKey;
}

void CKivWildKey::noteLeadingWildcard() {
    // A null text clears the flag as well, so none is left over from an earlier pattern.
    setFlag(kKivKeyLeadingWildcard, getText() != nullptr && KivIsWildcard(*getText()));
}

int32_t CKivWildKey::compare(const CKivPersistBase* source, int32_t position,
                             int32_t* order) const {
    if (isMatchAll()) return answer(kKivEqual, order);
    TKivEntryText<char> entry(source, position, getTag());
    const char* pattern = getText();
    if (pattern == nullptr) return answer(KivRelationOfMissingText(entry.get(), pattern), order);

    const char* text = entry.get() != nullptr ? entry.get() : kKivEmptyString;
    const unsigned knownLength = entry.isCut() ? kKivCutTextLength : kKivWholeText;
    const int32_t side = RelationToPrefix(text, pattern, knownLength);

    const KivTextCompare match = isCaseSensitive() ? __Kivstrnwildcmp : __Kivstrncasewildcmp;
    int difference = match(text, pattern, knownLength);
    // Only a cut text that matches so far needs its full length read. If loading fails, the result
    // for the cut part stands.
    if (difference == 0 && entry.isCut() && entry.loadWhole()) {
        difference = match(entry.get(), pattern, kKivWholeText);
    }
    const int32_t result = answer(KivRelationOf(difference), order);
    // The matcher's sign does not follow the index's order, so a search steers by the prefix.
    if (canPositionSearch()) *order = side;
    return result;
}

bool CKivWildKey::canPositionSearch() const {
    // Other masks also accept entries outside the prefix's range, so steering by the prefix would
    // miss some of them.
    return getMatchMask() == kKivEqual && canPositionTextSearch();
}

bool CKivWildKey::setValue(KivBaseType type, const void* value) {
    const bool accepted =
        TKivKey::setValue(type == kKivWildCardType ? kKivStringType : type, value);
    noteLeadingWildcard();
    return accepted;
}

void CKivWildKey::readObject(CKivStream* stream, KivTag tag, int32_t matchMask, KivTag listTag) {
    TKivKey::readObject(stream, tag, matchMask, listTag);
    noteLeadingWildcard();
}

void CKivWildKey::writeObject(CKivStream* stream, KivTag itemTag) const {
    writeTextRecord(stream, kKeyClassID, itemTag, getText());
}
