/*
 * Compares 8-bit and 16-bit texts, exactly, without regard to case, or against patterns with
 * stars. The caseless and pattern comparisons of 8-bit text look up bytes in a map and subtract
 * the results, while caseless 16-bit text goes to CaselessCompare. The functions with the leading
 * underscores fit these to one signature with untyped pointers and an unsigned limit, so that a
 * key can pick its comparison at run time. A negative result puts the first text before the
 * second.
 */
#include "kiv/keys/TextCompare.h"

#include <algorithm>
#include <cstring>

#include "kiv/keys/CaseFolding.h"

namespace {

/// Bytes from `first` to `last` map to the run that starts at `lower`.
struct CaseRun {
    int first;
    int last;
    int lower;
};

constexpr CaseRun kAsciiCapitals = {'A', 'Z', 'a'};
// The offset within the run is kept: 0xC5 is 4 past 0xC1 and so maps to 0xE5.
constexpr CaseRun kAccentedCapitals = {0xC1, 0xDA, 0xE1};
constexpr CaseRun kUmlautA = {0x80, 0x80, 0x8A};
constexpr CaseRun kUmlautO = {0x85, 0x85, 0x9A};
constexpr CaseRun kUmlautU = {0x86, 0x86, 0x9F};

// Starts with each byte mapped to itself, then lays the runs over that. The entries are signed, so
// bytes from 0x80 up become negative and sort before ASCII: 0xE1 is held as -31.
constexpr KivCharMap MakeMap(std::initializer_list<CaseRun> runs) {
    KivCharMap map{};
    for (size_t byte = 0; byte < map.size(); ++byte) map[byte] = static_cast<int8_t>(byte);
    for (const CaseRun& run : runs) {
        for (int byte = run.first; byte <= run.last; ++byte) {
            map[byte] = static_cast<int8_t>(run.lower + byte - run.first);
        }
    }
    return map;
}

int32_t Difference(const KivCharMap& map, char a, char b) {
    // Without the casts a negative char would index in front of the map.
    return map[static_cast<unsigned char>(a)] - map[static_cast<unsigned char>(b)];
}

int32_t Sign(int32_t difference) {
    return (difference > 0) - (difference < 0);
}

int32_t ToLimit(unsigned limit) {
    // The cap comes before the cast because the loops take a negative limit as 0, which would make
    // any two texts equal.
    return static_cast<int32_t>(std::min(limit, kKivWholeText));
}

/// Matches the pattern up to its next star or its end, and moves both positions along.
/// Stops, with 0, when `at` reaches `limit`.
int32_t MatchRun(const char* text, int32_t& at, const char*& pattern, const KivCharMap& map,
                 int32_t limit) {
    for (; at < limit && *pattern != '*'; ++at, ++pattern) {
        // The end of the pattern is tested first, so a text that ends at the same place gives 0. A
        // longer text gives the mapped value of its next byte.
        if (*pattern == 0) return Difference(map, text[at], 0);
        // This has to come before the wildcard test, or a wildcard could match the terminator and
        // the loop would run past the text.
        if (text[at] == 0) return -1;
        if (KivIsWildcard(*pattern)) continue;
        if (const int32_t difference = Difference(map, text[at], *pattern)) return difference;
    }
    return 0;
}

/// Matches a pattern that begins with a star. Taking the earliest place for each run between stars
/// leaves the most text to the rest, so no star but the latest is ever tried again.
bool MatchStars(const char* text, int32_t at, const char* pattern, const KivCharMap& map,
                int32_t limit) {
    while (at < limit && *pattern == '*') {
        const char* run = pattern + std::strspn(pattern, "*");
        // Stars at the end of the pattern take whatever text is left.
        if (*run == 0) return true;
        // Tries the run at one start after another. For "xabab" and "*ab", start 1 matches "ab"
        // but the pattern ends while text remains, so it fails; start 3 matches up to the end of
        // the text.
        for (int32_t start = at;; ++start) {
            at = start;
            pattern = run;
            if (MatchRun(text, at, pattern, map, limit) == 0) break;
            // The attempt ran out of text, and a later start would have even less. This also keeps
            // `start` from passing the terminator.
            if (text[at] == 0) return false;
        }
    }
    return true;
}

const char16_t* EndOf(const char16_t* text, int32_t limit) {
    // The limit is tested before the read, so no unit beyond it is touched.
    for (; limit > 0 && *text != 0; --limit) ++text;
    return text;
}

const char* Narrow(const void* text) {
    return static_cast<const char*>(text);
}

const char16_t* Wide(const void* text) {
    return static_cast<const char16_t*>(text);
}

/// Orders two texts of which at least one is null.
int CompareNulls(const void* a, const void* b) {
    return (a != nullptr) - (b != nullptr);
}

}  // namespace

constinit const KivCharMap charMapCaseInsensitive =
    MakeMap({kAsciiCapitals, kUmlautA, kUmlautO, kUmlautU, kAccentedCapitals});

constinit const KivCharMap charMapCaseSensitive = MakeMap({kAccentedCapitals});

int32_t KivStrCaseDiff(const char* a, const char* b) {
    return KivStrnCaseDiff(a, b, INT32_MAX);
}

int32_t KivStrnCaseDiff(const char* a, const char* b, int32_t limit) {
    for (int32_t at = 0; at < limit; ++at) {
        const int32_t difference = Difference(charMapCaseInsensitive, a[at], b[at]);
        // One test for the end is enough: byte 0 alone maps to 0, so with no difference both texts
        // end here.
        if (difference != 0 || a[at] == 0) return difference;
    }
    return 0;
}

int32_t KivStricmp(const char* a, const char* b) {
    return Sign(KivStrCaseDiff(a, b));
}

int32_t KivStrnicmp(const char* a, const char* b, int32_t limit) {
    return Sign(KivStrnCaseDiff(a, b, limit));
}

int32_t KivWildDiff(const char* text, const char* pattern, const KivCharMap& map, int32_t limit) {
    int32_t at = 0;
    if (const int32_t difference = MatchRun(text, at, pattern, map, limit)) return difference;
    // MatchRun has moved `pattern` to its first star or its end, and MatchStars gets a copy of
    // that pointer, so the last line still finds the star. For "abc" and "a*x" the result is 0
    // minus 'x', or -120.
    if (MatchStars(text, at, pattern, map, limit)) return 0;
    // The first star took the text to its end, and what follows the star was not there.
    return Difference(map, 0, pattern[std::strspn(pattern, "*")]);
}

int32_t KivStrnWildCmp(const char* text, const char* pattern, int32_t limit) {
    return Sign(KivWildDiff(text, pattern, charMapCaseSensitive, limit));
}

int32_t KivStrnCaseWildCmp(const char* text, const char* pattern, int32_t limit) {
    return Sign(KivWildDiff(text, pattern, charMapCaseInsensitive, limit));
}

int32_t KivWcsicmp(const char16_t* a, const char16_t* b) {
    return KivWcsnicmp(a, b, INT32_MAX);
}

int32_t KivWcsnicmp(const char16_t* a, const char16_t* b, int32_t limit) {
    return nZQFLD100::CaselessCompare(a, EndOf(a, limit), b, EndOf(b, limit));
}

// NOLINTBEGIN(bugprone-reserved-identifier)

int __Kivstrncmp(const void* entryText, const void* keyText, unsigned limit) {
    // strncmp compares unsigned bytes and uses no map, so 0xE1 sorts after 'z' here, but before
    // 'a' in the caseless comparison.
    return std::strncmp(Narrow(entryText), Narrow(keyText), limit);
}

int __Kivstrnicmp(const void* entryText, const void* keyText, unsigned limit) {
    return KivStrnicmp(Narrow(entryText), Narrow(keyText), ToLimit(limit));
}

int __Kivstrncasecmp(const void* entryText, const void* keyText, unsigned limit) {
    return __Kivstrnicmp(entryText, keyText, limit);
}

int __Kivstrnwildcmp(const void* entryText, const void* pattern, unsigned limit) {
    return KivStrnWildCmp(Narrow(entryText), Narrow(pattern), ToLimit(limit));
}

int __Kivstrncasewildcmp(const void* entryText, const void* pattern, unsigned limit) {
    return KivStrnCaseWildCmp(Narrow(entryText), Narrow(pattern), ToLimit(limit));
}

int __Kivwcsncmp(const void* entryText, const void* keyText, unsigned limit) {
    if (entryText == nullptr || keyText == nullptr) return CompareNulls(entryText, keyText);
    const char16_t* entry = Wide(entryText);
    const char16_t* key = Wide(keyText);
    for (unsigned at = 0; at < limit; ++at) {
        // The units are promoted to int before the subtraction, so the difference keeps its sign.
        if (entry[at] != key[at] || entry[at] == 0) return entry[at] - key[at];
    }
    return 0;
}

int __Kivwcsnicmp(const void* entryText, const void* keyText, unsigned limit) {
    if (entryText == nullptr || keyText == nullptr) return CompareNulls(entryText, keyText);
    return KivWcsnicmp(Wide(entryText), Wide(keyText), ToLimit(limit));
}

// NOLINTEND(bugprone-reserved-identifier)
