#pragma once

#include <array>
#include <cstdint>

// Comparisons of text. Each answers below, at or above 0 as its first text sorts before, equal to
// or after its second. Texts end at a zero and are not null, unless said otherwise.

/// Tells which bytes count as one character. Mapped bytes compare as signed numbers.
using KivCharMap = std::array<int8_t, 256>;

extern const KivCharMap charMapCaseInsensitive;

/// Despite its name it does not tell 0xC1-0xDA from 0xE1-0xFA.
extern const KivCharMap charMapCaseSensitive;

/// The difference of the first bytes that differ in more than case.
int32_t KivStrCaseDiff(const char* a, const char* b);
int32_t KivStrnCaseDiff(const char* a, const char* b, int32_t limit);

/// The sign of that difference.
int32_t KivStricmp(const char* a, const char* b);
int32_t KivStrnicmp(const char* a, const char* b, int32_t limit);

/// In a pattern '*' stands for any run of characters, and '?' and '%' for any one.
constexpr bool KivIsWildcard(char character) {
    return character == '*' || character == '?' || character == '%';
}

/// 0 when the whole text fits the pattern, or might still after `limit` characters. The sign of any
/// other answer is no order. The time is at most the product of the two lengths.
int32_t KivWildDiff(const char* text, const char* pattern, const KivCharMap& map, int32_t limit);

/// The sign of `KivWildDiff`, with and without regard to case.
int32_t KivStrnWildCmp(const char* text, const char* pattern, int32_t limit);
int32_t KivStrnCaseWildCmp(const char* text, const char* pattern, int32_t limit);

/// Orders UTF-16 texts by their case foldings, which cover Latin letters and their compatibility
/// forms; Greek and Cyrillic letters keep their case. Answers -1, 0 or 1.
int32_t KivWcsicmp(const char16_t* a, const char16_t* b);

/// The same over `limit` units of each text. A folding may be matched beyond the limit.
int32_t KivWcsnicmp(const char16_t* a, const char16_t* b, int32_t limit);

/// How a text key compares an entry's text with its own, over at most `limit` characters.
using KivTextCompare = int (*)(const void* entryText, const void* keyText, unsigned limit);

/// The limit that cuts no text.
inline constexpr unsigned kKivWholeText = 0x7FFFFFFF;

// NOLINTBEGIN(bugprone-reserved-identifier)
int __Kivstrncmp(const void* entryText, const void* keyText, unsigned limit);
int __Kivstrnicmp(const void* entryText, const void* keyText, unsigned limit);
int __Kivstrncasecmp(const void* entryText, const void* keyText, unsigned limit);
int __Kivstrnwildcmp(const void* entryText, const void* pattern, unsigned limit);
int __Kivstrncasewildcmp(const void* entryText, const void* pattern, unsigned limit);

// For UTF-16. These take null texts, which sort first.
int __Kivwcsncmp(const void* entryText, const void* keyText, unsigned limit);
int __Kivwcsnicmp(const void* entryText, const void* keyText, unsigned limit);
// NOLINTEND(bugprone-reserved-identifier)
