/*
 * Compares, searches and changes UTF-16 text without regard to case, by folding units through
 * range tables. One unit may fold to several, so two texts of different length can be equal.
 * Comparison and prefix tests first walk both texts with a quick match that folds one side at a
 * time. Where that gets stuck, they go on from the same spot with both sides folded unit by unit.
 * The searches try the prefix test at one position after another. The in-place functions at the
 * end change a terminated text and report lengths and errors through a capacity and a status.
 */
#include "kiv/keys/CaseFolding.h"

#include <algorithm>
#include <string_view>

#include "keys/FoldingTables.h"

namespace nZQFLD100 {
namespace {

/// The table among `tables` that covers `unit`, or null.
template <size_t Slots, size_t Count>
const RangeTable<Slots>* TableOf(char16_t unit, const RangeTable<Slots>* const (&tables)[Count]) {
    for (const RangeTable<Slots>* table : tables) {
        if (table->covers(unit)) return table;
    }
    // Null means that no table covers the unit, and callers then take it to fold to itself.
    return nullptr;
}

const RangeTable<2>* PairTableOf(char16_t unit) {
    static constexpr const RangeTable<2>* kTables[] = {&_table0041to0232, &_table1E00to1E9B};
    return TableOf(unit, kTables);
}

const RangeTable<1>* SingleTableOf(char16_t unit) {
    static constexpr const RangeTable<1>* kTables[] = {&_table2160to216F, &_table24B6to24CF,
                                                       &_tableFF21toFF3A};
    return TableOf(unit, kTables);
}

const RangeTable<3>* TripleTableOf(char16_t unit) {
    static constexpr const RangeTable<3>* kTables[] = {&_tableFB00toFB06};
    return TableOf(unit, kTables);
}

template <size_t Slots>
int32_t LengthOf(const Entry<Slots>& entry) {
    // The search for the end starts at the second slot, so a folding has at least one unit. An
    // entry f, f, 0 has length 2, and one with all slots in use has the full slot count.
    return static_cast<int32_t>(std::find(entry.begin() + 1, entry.end(), 0) - entry.begin());
}

/// Writes the units of a folding from `folding[0]` on, and answers their number.
template <size_t Slots>
int32_t CopyEntry(const Entry<Slots>& entry, char16_t* folding) {
    const int32_t length = LengthOf(entry);
    std::copy_n(entry.begin(), length, folding);
    return length;
}

class Folding {
public:
    explicit Folding(char16_t unit) : fLength(FoldUnit(unit, fUnits)) {}

    int32_t length() const { return fLength; }
    char16_t operator[](int32_t index) const { return fUnits[index]; }
    const char16_t* begin() const { return fUnits; }
    const char16_t* end() const { return fUnits + fLength; }

    /// Stops at the first difference, and so at the text's terminator at the latest.
    bool begins(const char16_t* text) const {
        return std::mismatch(begin(), end(), text).first == end();
    }

private:
    // Must stay declared before `fLength`. Members are initialized in this order, and the
    // initializer of `fLength` writes the units, which would otherwise be zeroed afterwards.
    char16_t fUnits[kMaxFolding] = {};
    int32_t fLength;
};

/// Walks the folding of a range, unit by unit.
class FoldedText {
public:
    // An empty range has no unit to read, so a zero is folded in its place. more() is false then,
    // and current() must not be relied on.
    FoldedText(const char16_t* begin, const char16_t* end)
        : fAt(begin), fEnd(end), fFolding(begin < end ? *begin : u'\0') {}

    bool more() const { return fAt < fEnd; }
    char16_t current() const { return fFolding[fIndex]; }

    void next() {
        // Moves to the next unit only when the current folding is used up. The unit at `fEnd` is
        // never read, as it may lie outside the text.
        if (++fIndex < fFolding.length()) return;
        fIndex = 0;
        if (++fAt < fEnd) fFolding = Folding(*fAt);
    }

    /// Moves both texts past what they have in common.
    void skipCommon(FoldedText& other) {
        while (more() && other.more() && current() == other.current()) {
            next();
            other.next();
        }
    }

private:
    const char16_t* fAt;
    const char16_t* fEnd;
    Folding fFolding;
    int32_t fIndex = 0;
};

/// Moves both positions past what matches without folding both sides. False when they stop at
/// units that need a closer look. Either may end up beyond its range.
bool SkipPlainMatch(const char16_t*& a, const char16_t* aEnd, const char16_t*& b,
                    const char16_t* bEnd) {
    while (a < aEnd && b < bEnd) {
        if (*a == *b) {
            ++a;
            // True means that at least one range has ended, not that the texts are equal, so
            // callers still have to look at what is left. A folding can match units behind a
            // range's end: if ß folds to ss and the other range ends after the first s, that
            // position ends up one too far. Callers therefore test with < and >=, not with ==.
            ++b;
        } else if (!MatchUnits(&a, &b)) {
            return false;
        }
    }
    return true;
}

/// A pattern, with the start of its folding at hand to turn most positions down quickly.
class Pattern {
public:
    Pattern(const char16_t* units, uint32_t length) : fBegin(units), fEnd(units + length) {
        int32_t filled = 0;
        for (const char16_t* unit = fBegin; unit < fEnd && filled < kMaxFolding; ++unit) {
            filled += FoldUnit(*unit, fHead + filled);
        }
    }

    // The first test wants the whole folding of the text's first unit at the start of the
    // pattern's folding. If ß folds to ss, the pattern "s" is thus not found at ß, though the
    // prefix test alone would accept it. The head of an empty pattern is all zeros, so it is found
    // only at a zero unit.
    bool begins(const char16_t* text, const char16_t* textEnd) const {
        return FoldingMatchesText(*text, fHead) && CaselessHasPrefix(text, textEnd, fBegin, fEnd);
    }

private:
    const char16_t* fBegin;
    const char16_t* fEnd;
    // The loop may fold one more unit when kMaxFolding - 1 are filled, which adds up to
    // kMaxFolding, hence this size. Unused units stay zero and end the head like a terminator.
    char16_t fHead[2 * kMaxFolding - 1] = {};
};

bool IsSmallLatin1Letter(char16_t unit) {
    constexpr char16_t kDivisionSign = u'\u00F7';
    // Covers the letters whose capital lies exactly 32 below, as à at E0 has À at C0. ß and ÿ lie
    // outside the range because that does not hold for them.
    return (unit >= u'a' && unit <= u'z') ||
           (unit >= u'\u00E0' && unit <= u'\u00FE' && unit != kDivisionSign);
}

}  // namespace

int32_t MatchPairTable(const RangeTable<2>& table, char16_t unit, const char16_t** position) {
    const Entry<2>& folded = table[unit];
    if (folded[0] == unit) return kFoldsToItself;
    const char16_t* text = *position;
    // The second unit is read only after the first has matched, so the read cannot go past the
    // text's terminator. `position` moves only on a match.
    if (text[0] != folded[0] || (folded[1] != 0 && text[1] != folded[1])) return kFoldingDiffers;
    *position += LengthOf(folded);
    return kFoldingMatched;
}

int32_t MatchSingleTable(const RangeTable<1>& table, char16_t unit, const char16_t** position) {
    const char16_t folded = table[unit][0];
    // The text is tested first here. A unit that folds to itself and equals the text thus counts
    // as matched, where the other two tables answer kFoldsToItself.
    if (**position == folded) {
        ++*position;
        return kFoldingMatched;
    }
    return folded == unit ? kFoldsToItself : kFoldingDiffers;
}

int32_t MatchTripleTable(const RangeTable<3>& table, char16_t unit, const char16_t** position) {
    const Entry<3>& folded = table[unit];
    if (folded[0] == unit) return kFoldsToItself;
    const int32_t length = LengthOf(folded);
    // Stops at the first difference, and so at the text's terminator at the latest.
    if (std::mismatch(folded.begin(), folded.begin() + length, *position).first !=
        folded.begin() + length) {
        return kFoldingDiffers;
    }
    *position += length;
    return kFoldingMatched;
}

int32_t CopyTripleFolding(const RangeTable<3>& table, char16_t unit, char16_t* folding) {
    return CopyEntry(table[unit], folding);
}

// Puts the folding at the end of a buffer of kMaxFolding units. Were that 3, a folding of two
// units would fill slots 1 and 2 and leave slot 0 untouched.
int32_t CopyTripleFoldingBackward(const RangeTable<3>& table, char16_t unit, char16_t* folding) {
    return CopyEntry(table[unit], folding + kMaxFolding - LengthOf(table[unit]));
}

// `folding` needs room for kMaxFolding units. A unit outside all tables is copied as it is, with
// length 1.
int32_t FoldUnit(char16_t unit, char16_t* folding) {
    if (const RangeTable<2>* table = PairTableOf(unit)) return CopyEntry((*table)[unit], folding);
    if (const RangeTable<1>* table = SingleTableOf(unit)) return CopyEntry((*table)[unit], folding);
    if (const RangeTable<3>* table = TripleTableOf(unit)) {
        return CopyTripleFolding(*table, unit, folding);
    }
    folding[0] = unit;
    return 1;
}

int32_t FoldUnitBackward(char16_t unit, char16_t* folding) {
    if (const RangeTable<3>* table = TripleTableOf(unit)) {
        return CopyTripleFoldingBackward(*table, unit, folding);
    }
    char16_t forward[kMaxFolding];
    const int32_t length = FoldUnit(unit, forward);
    std::copy_n(forward, length, folding + kMaxFolding - length);
    return length;
}

int32_t FoldedLength(char16_t unit) {
    return Folding(unit).length();
}

int32_t MatchFolding(char16_t unit, const char16_t** position) {
    if (const RangeTable<2>* table = PairTableOf(unit)) {
        return MatchPairTable(*table, unit, position);
    }
    if (const RangeTable<1>* table = SingleTableOf(unit)) {
        return MatchSingleTable(*table, unit, position);
    }
    if (const RangeTable<3>* table = TripleTableOf(unit)) {
        return MatchTripleTable(*table, unit, position);
    }
    // The answer for an uncovered unit does not depend on the text, so callers test for equal
    // units themselves.
    return kFoldsToItself;
}

bool MatchUnits(const char16_t** a, const char16_t** b) {
    // The lower unit is tried first, as capitals often lie below their small letters. For "A"
    // against "a", A folds to a, the other position moves by the folding's length and A's own by
    // one. If the lower unit folds to itself, the roles are swapped. If both units need folding,
    // this answers false, moves neither and leaves the pair to the functions that fold both sides.
    const char16_t** folded = **a < **b ? a : b;
    const char16_t** other = folded == a ? b : a;
    int32_t result = MatchFolding(**folded, other);
    if (result == kFoldsToItself) {
        std::swap(folded, other);
        result = MatchFolding(**folded, other);
    }
    if (result != kFoldingMatched) return false;
    ++*folded;
    return true;
}

bool FoldingMatchesText(char16_t unit, const char16_t* text) {
    return *text == unit || Folding(unit).begins(text);
}

int32_t CaselessCompare(const char16_t* a, const char16_t* aEnd, const char16_t* b,
                        const char16_t* bEnd) {
    if (!SkipPlainMatch(a, aEnd, b, bEnd)) return CaselessCompareFolded(a, aEnd, b, bEnd);
    // At least one side has run out here. The answer is 1 if units of `a` are left, -1 if units of
    // `b` are left, and 0 if neither has any.
    return (a < aEnd) - (b < bEnd);
}

int32_t CaselessCompareFolded(const char16_t* a, const char16_t* aEnd, const char16_t* b,
                              const char16_t* bEnd) {
    FoldedText first(a, aEnd);
    FoldedText second(b, bEnd);
    first.skipCommon(second);
    // The order is that of the folded code units, not that of a language's alphabet.
    if (first.more() && second.more()) return first.current() < second.current() ? -1 : 1;
    return first.more() - second.more();
}

bool CaselessHasPrefix(const char16_t* text, const char16_t* textEnd, const char16_t* prefix,
                       const char16_t* prefixEnd) {
    // If the text runs out first, units of the prefix are left and the answer is false.
    if (SkipPlainMatch(text, textEnd, prefix, prefixEnd)) return prefix >= prefixEnd;
    return CaselessHasPrefixFolded(text, textEnd, prefix, prefixEnd);
}

bool CaselessHasPrefixFolded(const char16_t* text, const char16_t* textEnd, const char16_t* prefix,
                             const char16_t* prefixEnd) {
    FoldedText whole(text, textEnd);
    FoldedText start(prefix, prefixEnd);
    whole.skipCommon(start);
    // The prefix may end inside the folding of a text unit, so "s" is a prefix of ß where that
    // folds to ss.
    return !start.more();
}

int32_t CaselessFind(const char16_t* text, uint32_t length, uint32_t start, const char16_t* pattern,
                     uint32_t patternLength) {
    const Pattern sought(pattern, patternLength);
    for (uint32_t at = start; at < length; ++at) {
        if (sought.begins(text + at, text + length)) return static_cast<int32_t>(at);
    }
    return -1;
}

int32_t CaselessFindBackward(const char16_t* text, uint32_t length, uint32_t start,
                             const char16_t* pattern, uint32_t patternLength) {
    const Pattern sought(pattern, patternLength);
    // The loop lowers `at` before it uses it, so the first position tried is `start`, or the last
    // unit if `start` is too large. With length 5 and start 9 it begins at 4. An empty text is
    // never entered.
    for (uint32_t at = start < length ? start + 1 : length; at-- > 0;) {
        if (sought.begins(text + at, text + length)) return static_cast<int32_t>(at);
    }
    return -1;
}

int32_t FoldCaseInPlace(char16_t* text, int32_t capacity, int32_t* status) {
    // An error from an earlier call stays in `status`, and the text is not touched.
    if (*status < 0) return 0;
    const std::u16string_view units(text);
    int32_t total = 0;
    for (const char16_t unit : units) total += FoldedLength(unit);
    // A capacity of 0 only asks for the length needed, without the terminator.
    if (capacity == 0) return total;
    if (capacity < total) {
        *status = kBufferTooSmall;
        return 0;
    }
    // From the end, so that the growing text never runs over units that are yet to be read.
    char16_t* start = text + total;
    // If ß folds to ss, "ßa" needs 3 units: a goes to index 2, then ss to 0 and 1. A unit folds to
    // at least one, so the write position never falls below the unit just read.
    for (auto unit = units.rbegin(); unit != units.rend(); ++unit) {
        char16_t folding[kMaxFolding];
        const int32_t length = FoldUnitBackward(*unit, folding);
        start = std::copy_backward(std::end(folding) - length, std::end(folding), start);
    }
    // A result that fills the capacity exactly is left without a terminator.
    if (capacity > total) text[total] = 0;
    return total;
}

int32_t UpperCaseInPlace(char16_t* text, int32_t capacity, const int32_t* status) {
    if (*status < 0) return 0;
    if (capacity == 0) return static_cast<int32_t>(std::u16string_view(text).size());
    int32_t at = 0;
    // Capitals take one unit like the small letters, so the length stays the same. The walk ends
    // at the terminator or at the capacity, whichever comes first.
    for (; at < capacity && text[at] != 0; ++at) {
        if (IsSmallLatin1Letter(text[at])) text[at] -= u'a' - u'A';
    }
    return at;
}

}  // namespace nZQFLD100
