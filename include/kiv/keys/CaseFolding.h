#pragma once

#include <cstdint>

/// Unicode full case folding within U+0041-0232, U+1E00-1E9B, U+2160-216F, U+24B6-24CF,
/// U+FB00-FB06 and U+FF21-FF3A. Every other unit folds to itself, and surrogates are not paired.
///
/// A range of units must lie inside a text that ends at a zero: a folding that begins inside the
/// range is matched to its end, even beyond the range.
namespace nZQFLD100 {

/// The most units that one unit folds to.
inline constexpr int32_t kMaxFolding = 3;

/// The status with which `FoldCaseInPlace` reports too little room.
inline constexpr int32_t kBufferTooSmall = -50150;

// The answers of `MatchFolding`.
inline constexpr int32_t kFoldingMatched = 0;
inline constexpr int32_t kFoldsToItself = 1;
inline constexpr int32_t kFoldingDiffers = 2;

int32_t FoldedLength(char16_t unit);

/// Writes the folding at the start of `kMaxFolding` units and answers its length.
int32_t FoldUnit(char16_t unit, char16_t* folding);

/// The same, but at their end.
int32_t FoldUnitBackward(char16_t unit, char16_t* folding);

/// Moves `position` past the folding of `unit` if the text there begins with it.
int32_t MatchFolding(char16_t unit, const char16_t** position);

/// Moves two positions whose units differ past a caseless match, if one is plain to see.
bool MatchUnits(const char16_t** a, const char16_t** b);

/// Whether `text` begins with `unit` or with its whole folding.
bool FoldingMatchesText(char16_t unit, const char16_t* text);

/// Orders two ranges by their foldings: -1, 0 or 1.
int32_t CaselessCompare(const char16_t* a, const char16_t* aEnd, const char16_t* b,
                        const char16_t* bEnd);

/// Whether the folding of the text begins with that of the prefix.
bool CaselessHasPrefix(const char16_t* text, const char16_t* textEnd, const char16_t* prefix,
                       const char16_t* prefixEnd);

// The slow forms of the two above. They fold every unit and never look beyond a range.
int32_t CaselessCompareFolded(const char16_t* a, const char16_t* aEnd, const char16_t* b,
                              const char16_t* bEnd);
bool CaselessHasPrefixFolded(const char16_t* text, const char16_t* textEnd, const char16_t* prefix,
                             const char16_t* prefixEnd);

/// The index of the first match at or after `start`, or -1. An empty pattern is found nowhere.
int32_t CaselessFind(const char16_t* text, uint32_t length, uint32_t start, const char16_t* pattern,
                     uint32_t patternLength);

/// The index of the last match at or before `start`, or -1.
int32_t CaselessFindBackward(const char16_t* text, uint32_t length, uint32_t start,
                             const char16_t* pattern, uint32_t patternLength);

// The in-place conversions only measure when `capacity` is 0. They do nothing and answer 0 while
// `status` is negative, so a chain of them stops at its first failure.

/// Folds a text and answers its new length; a terminator follows if there is room for one. With too
/// little room for the folding it sets `status`, answers 0 and leaves the text alone.
int32_t FoldCaseInPlace(char16_t* text, int32_t capacity, int32_t* status);

/// Turns Latin-1 letters into capitals and answers the number of units looked at.
int32_t UpperCaseInPlace(char16_t* text, int32_t capacity, const int32_t* status);

}  // namespace nZQFLD100
