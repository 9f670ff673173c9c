/*
 * Checks caseless comparison, wildcard matching and case folding of narrow and wide texts. Where
 * the rules allow it, the functions are run over all short texts of a small alphabet and held
 * against a slow but plain model: a recursive matcher for wildcards, and whole folded strings for
 * caseless order and prefixes. Tables of single cases then fix what the models leave open, such as
 * the size of an answered difference, limits, null texts, search positions and buffer capacities.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/keys/CaseFolding.h"
#include "kiv/keys/TextCompare.h"

namespace {

using namespace nZQFLD100;

/// Every text of at most `maxLength` characters of an alphabet.
template <class Text>
std::vector<Text> AllTexts(const Text& alphabet, size_t maxLength) {
    // The list starts with the empty text and grows while it is read. Texts are added in order of
    // length, so the loop may stop at the first one of full length: "ab" with 6 gives 1 + 2 + 4 +
    // ... + 64 = 127 texts. The alphabet must not be empty unless maxLength is 0, or the index
    // would pass the end.
    std::vector<Text> texts(1);
    for (size_t i = 0; texts[i].size() < maxLength; ++i) {
        for (const auto character : alphabet) texts.push_back(texts[i] + character);
    }
    return texts;
}

// A star either stands for nothing, and the pattern moves on, or takes one character and stays.
// Trying both can take exponential time, so this suits short inputs.
bool FitsNaively(const char* text, const char* pattern) {
    if (*pattern == '*') {
        return FitsNaively(text, pattern + 1) || (*text != 0 && FitsNaively(text + 1, pattern));
    }
    // Stars are dealt with above, so here the end of one side is a match only if the other has
    // ended too.
    if (*pattern == 0 || *text == 0) return *pattern == *text;
    return (*pattern == '?' || *pattern == *text) && FitsNaively(text + 1, pattern + 1);
}

// One unit can fold to several, as ß does to ss, so the result may be longer than the text.
std::u16string Folded(const std::u16string& text) {
    std::u16string folded;
    for (const char16_t unit : text) {
        char16_t folding[kMaxFolding];
        folded.append(folding, FoldUnit(unit, folding));
    }
    return folded;
}

// Letters are mapped to lower case before they are compared: '_' is 0x5F and comes before "A",
// which counts as 0x61. Bytes compare as signed, so 0xE9, or -23, comes even before the
// terminating zero. A limit of 0 or less makes different texts equal.
TEST(CaselessBytes, CompareAsMappedSignedBytes) {
    const struct {
        const char* a;
        const char* b;
        int32_t limit;
        int32_t sign;
    } cases[] = {
        {"abc", "ABC", 9, 0},
        {"a", "B", 9, -1},
        {"_", "A", 9, -1},
        {"\x80\x85\x86", "\x8A\x9A\x9F", 9, 0},
        {"\xC1\xDA", "\xE1\xFA", 9, 0},
        {"\xDB", "\xFB", 9, -1},
        {"\xE9", "", 9, -1},
        {"ab", "ab\xE9", 9, 1},
        {"abcX", "ABCY", 3, 0},
        {"abcX", "ABCY", 4, -1},
        {"a", "b", 0, 0},
        {"a", "b", -1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(KivStrnicmp(c.a, c.b, c.limit), c.sign) << c.a << c.b;
    // The difference is 'd' - 'a', or 3, while KivStricmp answers just its sign.
    EXPECT_EQ(KivStrCaseDiff("aD", "Aa"), 3);
    EXPECT_EQ(KivStricmp("aD", "Aa"), 1);
}

TEST(Wildcards, AgreeWithANaiveMatcherAndNeverRejectTheStartOfAMatch) {
    const auto texts = AllTexts<std::string>("ab", 6);
    for (const std::string& pattern : AllTexts<std::string>("ab?*", 5)) {
        for (const std::string& text : texts) {
            const bool fits = FitsNaively(text.c_str(), pattern.c_str());
            ASSERT_EQ(KivStrnWildCmp(text.c_str(), pattern.c_str(), INT32_MAX) == 0, fits)
                << text << " against " << pattern;
            if (!fits || text.size() < 3) continue;
            // The start of a fitting text must pass when the limit cuts it off there: "abab" fits
            // "ab*b", so "aba" with a limit of 3 answers 0. The vector holds no terminating zero,
            // so the matcher has to stop by the limit.
            const std::vector<char> unterminated(text.begin(), text.begin() + 3);
            ASSERT_EQ(KivStrnWildCmp(unterminated.data(), pattern.c_str(), 3), 0)
                << text << " against " << pattern;
        }
    }
}

// Without a star the answer is the text's character minus the pattern's, but a plain -1 where the
// text ends first. After a star it is the negated character that follows the first run of stars:
// "a**x*y" gives -'x', although it is the 'y' that is not found.
TEST(Wildcards, AnswerTheDifferenceWhereTheMatchFailed) {
    const struct {
        const char* text;
        const char* pattern;
        int32_t difference;
    } cases[] = {
        {"abc", "a%c", 0},        {"\xC1", "\xE1", 0}, {"ab", "abc", -1},  {"b", "a*", 1},
        {"Abc", "a*", 'A' - 'a'}, {"abc", "ab", 'c'},  {"a", "a*b", -'b'}, {"axb", "a**x*y", -'x'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KivWildDiff(c.text, c.pattern, charMapCaseSensitive, 99), c.difference)
            << c.text << " against " << c.pattern;
    }
    EXPECT_EQ(KivStrnCaseWildCmp("Abc", "a*C", 99), 0);
}

TEST(Wildcards, ManyStarsDoNotTakeExponentialTime) {
    std::string pattern;
    for (int i = 0; i < 50; ++i) pattern += "*a";
    // The text has no 'b', so the match fails at the very end of the pattern, and a matcher that
    // went back to every earlier star would try a vast number of splits.
    EXPECT_NE(KivStrnWildCmp(std::string(5000, 'a').c_str(), (pattern + "*b").c_str(), INT32_MAX),
              0);
}

TEST(CaseFolding, IsUnicodeFullFoldingWithinItsRanges) {
    // FNV-1a over the foldings of all units, worked out from the Unicode Character Database.
    uint32_t digest = 0x811C9DC5;
    // The counter is an int because a 16-bit one would wrap at UINT16_MAX and the loop would not
    // end.
    for (int unit = 0; unit <= UINT16_MAX; ++unit) {
        for (const char16_t folded : Folded({static_cast<char16_t>(unit)})) {
            digest = (digest ^ folded) * 16777619U;
        }
    }
    EXPECT_EQ(digest, 0x48052D77U);
}

// A match moves the position past the folding, while a mismatch leaves it alone even if part of
// the folding fitted, as with ß against "sa". For a unit that folds to itself nothing is compared,
// so the caller has to compare it.
TEST(CaseFolding, MatchesTheFoldingOfOneUnitAtTheStartOfAText) {
    const struct {
        char16_t unit;
        const char16_t* text;
        int32_t answer;
        ptrdiff_t matched;
    } cases[] = {
        {u'A', u"ab", kFoldingMatched, 1},          {u'a', u"ab", kFoldsToItself, 0},
        {u'\u00DF', u"ssa", kFoldingMatched, 2},    {u'\u00DF', u"sa", kFoldingDiffers, 0},
        {u'\u1E9B', u"\u1E61", kFoldingMatched, 1}, {u'\u2160', u"\u2170", kFoldingMatched, 1},
        {u'\uFF21', u"A", kFoldingDiffers, 0},      {u'\uFB03', u"ffi", kFoldingMatched, 3},
        {u'\uFB03', u"ff", kFoldingDiffers, 0},     {u'\u0391', u"\u03B1", kFoldsToItself, 0},
    };
    for (const auto& c : cases) {
        const char16_t* position = c.text;
        EXPECT_EQ(MatchFolding(c.unit, &position), c.answer) << int{c.unit};
        EXPECT_EQ(position - c.text, c.matched) << int{c.unit};
    }
}

TEST(CaseFolding, TextsCompareAsTheirFoldings) {
    // Eight characters give 585 texts. Several of them fold to two units, so equal texts can
    // differ in length and their units do not line up.
    const auto texts = AllTexts<std::u16string>(u"sSß\u017Fti\uFB06\u0130", 3);
    std::vector<std::u16string> foldings;
    for (const auto& text : texts) foldings.push_back(Folded(text));
    for (size_t i = 0; i < texts.size(); ++i) {
        for (size_t j = 0; j < texts.size(); ++j) {
            const std::u16string& a = texts[i];
            const std::u16string& b = texts[j];
            const int order = foldings[i].compare(foldings[j]);
            ASSERT_EQ(KivWcsicmp(a.c_str(), b.c_str()), (order > 0) - (order < 0)) << i << ' ' << j;
            // A prefix may end inside a folding: ß has the prefix "s", since "ss" starts with it.
            // CaselessFind does not accept such a match.
            ASSERT_EQ(
                CaselessHasPrefix(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()),
                foldings[i].starts_with(foldings[j]))
                << i << ' ' << j;
        }
    }
}

TEST(WideTexts, BoundedComparisonsStopAtTheLimitAndPutNullFirst) {
    EXPECT_EQ(KivWcsnicmp(u"ab", u"AC", 1), 0);
    EXPECT_EQ(KivWcsnicmp(u"abc", u"ABD", 3), -1);
    EXPECT_EQ(KivWcsnicmp(u"a", u"b", -1), 0);
    EXPECT_EQ(KivWcsnicmp(u"ß", u"ss", 1), 0);
    // No terminating zero here either, so a comparison that looked past two units would leave the
    // buffer.
    const std::vector<char16_t> unterminated = {u'a', u'b'};
    EXPECT_EQ(KivWcsnicmp(unterminated.data(), u"ABC", 2), 0);

    // Units are subtracted as unsigned: 0xFFFF - 1 is 0xFFFE, where signed 16-bit units would give
    // -2.
    EXPECT_EQ(__Kivwcsncmp(u"a\uFFFF", u"a\u0001", 2), 0xFFFE);
    EXPECT_EQ(__Kivwcsncmp(u"ab", u"ac", 1), 0);
    for (const KivTextCompare compare : {__Kivwcsncmp, __Kivwcsnicmp}) {
        EXPECT_EQ(compare(nullptr, u"a", 1), -1);
        EXPECT_EQ(compare(u"a", nullptr, 1), 1);
        EXPECT_EQ(compare(nullptr, nullptr, 1), 0);
    }
}

// Answers are positions in the text as it stands, not in its folding: the second match in "Maß
// MASS" is at 5, though ß folds to two units. Searching backward, a start past the end still finds
// the last match. An empty pattern is not found.
TEST(CaseFolding, FindsPatternsInBothDirections) {
    const struct {
        std::u16string text;
        std::u16string pattern;
        uint32_t start;
        int32_t forward;
        int32_t backward;
    } cases[] = {
        {u"Maß MASS", u"ass", 0, 1, -1},
        {u"Maß MASS", u"Aß", 2, 5, 1},
        {u"Maß MASS", u"ass", 99, -1, 5},
        {u"ß", u"s", 0, -1, -1},
        {u"abc", u"", 1, -1, -1},
        {u"", u"a", 0, -1, -1},
        {u"xFIffi", u"\uFB01\uFB03", 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        const auto length = static_cast<uint32_t>(c.text.size());
        const auto patternLength = static_cast<uint32_t>(c.pattern.size());
        EXPECT_EQ(CaselessFind(c.text.data(), length, c.start, c.pattern.data(), patternLength),
                  c.forward);
        EXPECT_EQ(
            CaselessFindBackward(c.text.data(), length, c.start, c.pattern.data(), patternLength),
            c.backward);
    }
}

TEST(CaseFolding, ConvertsInPlaceWithinTheCapacity) {
    // The length is given because the text holds a zero. The '#' behind it shows whether a
    // terminating zero was written: a capacity of 7 just holds "strasse" and leaves the '#', while
    // 8 replaces it. Capacity 0 asks for the length, and 6 is refused with the buffer unchanged.
    const std::u16string original(u"Straße\0#", 8);
    const struct {
        int32_t capacity;
        int32_t answer;
        int32_t status;
        std::u16string buffer;
    } cases[] = {
        {0, 7, 0, original},
        {6, 0, -50150, original},
        {7, 7, 0, u"strasse#"},
        {8, 7, 0, std::u16string(u"strasse\0", 8)},
    };
    for (const auto& c : cases) {
        std::u16string buffer = original;
        int32_t status = 0;
        EXPECT_EQ(FoldCaseInPlace(buffer.data(), c.capacity, &status), c.answer) << c.capacity;
        EXPECT_EQ(status, c.status) << c.capacity;
        EXPECT_TRUE(buffer == c.buffer) << c.capacity;
    }

    std::u16string text = u"az\u00E0\u00F7\u00FFb";
    int32_t status = -1;
    // A status that already holds an error makes the call answer 0.
    EXPECT_EQ(UpperCaseInPlace(text.data(), 5, &status), 0);
    status = 0;
    EXPECT_EQ(UpperCaseInPlace(text.data(), 0, &status), 6);
    // Unlike folding, this converts as much as the capacity allows, so the 'b' stays as it is.
    EXPECT_EQ(UpperCaseInPlace(text.data(), 5, &status), 5);
    EXPECT_TRUE(text == u"AZ\u00C0\u00F7\u00FFb");
}

}  // namespace
