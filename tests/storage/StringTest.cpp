/*
 * Pins down where the fixed-size texts stop and how they compare and convert: CKivString holds at
 * most 254 bytes and CKivUnicode at most 255 units. Each test builds its own texts, so the tests
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "kiv/storage/String.h"

TEST(FixedString, ConcatenationStopsAtTheCapacity) {
    const struct {
        size_t length, added, expected;
    } cases[] = {{3, 3, 6}, {0, 3, 3}, {250, 10, 254}, {254, 1, 254}, {255, 9, 254}, {0, 300, 254}};
    const std::string source(300, 'b');
    for (const auto& c : cases) {
        std::string buffer(256, 'a');
        EXPECT_EQ(CKivString::ConcatStrings(buffer.data(), c.length, source.data(), c.added),
                  c.expected);
        const size_t kept = std::min(c.length, c.expected);
        // Comparing through c_str() also proves the terminator: the buffer starts full of 'a', so
        // a missing zero at c.expected would make the text longer. A start at 255, one past the
        // capacity, must bring the length back to 254.
        EXPECT_EQ(buffer.c_str(), std::string(kept, 'a') + std::string(c.expected - kept, 'b'));
    }
}

TEST(FixedString, LongTextsAreCutNotWrapped) {
    EXPECT_EQ(CKivString(std::string(300, 'x').c_str()).length(), 254U);
    EXPECT_EQ(CKivUnicode(std::u16string(300, u'x').c_str()).length(), 255U);
    EXPECT_EQ(CKivUnicode(std::string(300, 'x').c_str()).length(), 255U);
}

TEST(FixedString, OrderIsUnsignedWithTheEmptyTextFirst) {
    EXPECT_EQ(CKivString::CompareStrings("zz", 0, "aa", 2), -1);
    EXPECT_EQ(CKivString::CompareStrings("aa", 2, nullptr, 0), 1);
    EXPECT_EQ(CKivString::CompareStrings("zz", 0, "aa", 0), 0);
    // As a signed char 0xE9 would be -23 and sort before 'A', which is 65.
    EXPECT_GT(CKivString::CompareStrings("\xE9", 1, "A", 1), 0);
    EXPECT_EQ(CKivUnicode::CompareStrings(u"\u8000", 1, u"\u7FFF", 1), 1);
    EXPECT_EQ(CKivUnicode::CompareStrings(u"a", 1, u"ab", 2), -'b');
}

TEST(FixedString, WideningKeepsByteValuesAndNarrowingTheLowBytes) {
    EXPECT_TRUE(CKivUnicode("A\xE9") == u"A\u00E9");
    EXPECT_TRUE(CKivUnicode(static_cast<const char*>(nullptr)).empty());

    // Both temporaries are destroyed before the checks, so the narrowed text has to outlive its
    // object, and the second conversion must not overwrite the first.
    const char* first = CKivUnicode(u"\u0141B");
    const char* second = CKivUnicode(u"other");
    EXPECT_STREQ(first, "AB");
    EXPECT_STREQ(second, "other");
}

TEST(FixedString, ATextThatDoesNotFitIsKnownToBeCut) {
    const std::string fits(254, 'x');
    const std::string over(255, 'x');
    EXPECT_FALSE(CKivString(fits.c_str()).isCut());
    EXPECT_TRUE(CKivString(over.c_str()).isCut());
    CKivString limited;
    limited.assign(over.c_str(), 10);
    EXPECT_FALSE(limited.isCut());

    CKivString appended(std::string(250, 'x').c_str());
    appended.append("1234");
    EXPECT_FALSE(appended.isCut());
    appended.append("5");
    EXPECT_TRUE(appended.isCut());
    appended.clear();
    EXPECT_FALSE(appended.isCut());
    appended.assign(over.c_str());
    appended.assign("short");
    EXPECT_FALSE(appended.isCut());

    EXPECT_FALSE(CKivUnicode(over.c_str()).isCut());
    EXPECT_TRUE(CKivUnicode(std::string(256, 'x').c_str()).isCut());
    EXPECT_TRUE(CKivUnicode(std::u16string(256, u'x').c_str()).isCut());
    // The 254 bytes that are left would fit in 255 units, so the flag must carry over from the
    // source.
    EXPECT_TRUE(CKivUnicode(CKivString(over.c_str())).isCut());
    CKivUnicode wide(std::u16string(254, u'x').c_str());
    wide.append(u"1");
    EXPECT_FALSE(wide.isCut());
    wide.append(u"2");
    EXPECT_TRUE(wide.isCut());
}
