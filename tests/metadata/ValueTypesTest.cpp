/*
 * Pins down how small metadata values convert, compare and print: codes to names, text to numbers
 * and GUIDs, tag lists, and old class numbers to new ones. Tables of inputs and expected results
 * carry many of the edge cases, so a new case there is one more row. The tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "kiv/metadata/Guid.h"
#include "kiv/metadata/LegacyMap.h"
#include "kiv/metadata/LongLong.h"
#include "kiv/metadata/Order.h"
#include "kiv/metadata/TypeNames.h"
#include "kiv/storage/String.h"

namespace {

// Code is deduced from the function pointer alone, and the cast lets plain numbers through,
// including codes that have no name.
template <class Code>
std::string Name(void (*name)(Code, CKivString&), uint32_t code) {
    // Starting with other text shows that the function replaces the string, also for an unknown
    // code.
    CKivString text("what was there before");
    name(static_cast<Code>(code), text);
    return text.c_str();
}

TEST(TypeNames, MatchWholeCodesOnly) {
    EXPECT_EQ(Name(KivType2String, 0x98), "kKivBlobStringType");
    EXPECT_EQ(Name(KivType2String, 0xE0), "kKivUnknownType");
    EXPECT_EQ(Name(KivBaseType2String, 0xB5), "UnicodePtr");
    EXPECT_EQ(Name(KivBaseType2String, 0xE0), "Unknown ");
    EXPECT_EQ(Name(KivDataType2String, 0x00C0), "kKivNullDataType");
    EXPECT_EQ(Name(KivDataType2String, 0xE0C1), "kKivIteratorDataType");
    EXPECT_EQ(Name(KivDataType2String, 0x5AC3), "kKivUnknownDataType");
    EXPECT_EQ(Name(KivTag2String, 0x5AC10000), "pKivIDType");
    for (const KivTag tag : {0x00C00000U, 0x58C07672U, 0x58C60000U, 0x6F626A20U}) {
        EXPECT_EQ(Name(KivTag2String, tag), "pKivUnknownTag") << tag;
    }
}

TEST(TypeNames, TagsReadAsCharactersOrInHexadecimal) {
    // The text ends at the first space, so a leading space gives an empty string. An unprintable
    // byte turns the whole tag into hexadecimal: 0x6120627F ends in 0x7F, and the earlier space
    // doesn't cut it short.
    const std::pair<KivTag, const char*> cases[] = {
        {0x6E6F7466, "notf"},
        {0x49442020, "ID"},
        {0x20616263, ""},
        {0x5AC10000, "0x5ac10000"},
        {0x00C00000, "0xc00000"},
        {0x6120627F, "0x6120627f"},
        {0, "0"},
    };
    for (const auto& [tag, text] : cases) EXPECT_EQ(Name(KivTag2AsciiString, tag), text);
}

TEST(LongLong, TextBecomesAHighWordAndA31BitLowWord) {
    // The number is high * 2^31 + low, so 4294967301 is 2 * 2147483648 + 5. Values wrap at 2^63.
    // Characters aren't checked for being digits: each adds its code minus 48, so "1/" is 10 - 1 =
    // 9, and 0xB0 counts as -80, giving 200 - 128 = 72.
    const struct {
        const char* text;
        uint32_t high, low;
        const char* printed;
    } cases[] = {
        {"", 0, 0, "0"},
        {"007", 0, 7, "7"},
        {"2147483648", 1, 0, "2147483648"},
        {"4294967301", 2, 5, "4294967301"},
        {"9223372036854775807", 0xFFFFFFFF, 0x7FFFFFFF, "9223372036854775807"},
        {"9223372036854775809", 0, 1, "1"},
        {"1/", 0, 9, "9"},
        {"20\xB0", 0, 72, "72"},  // a byte above 127 counts as negative on every host
    };
    for (const auto& c : cases) {
        // Nonzero words show that set() clears the old value, even for empty text.
        EKivLongLong value{9, 9};
        value.set(c.text);
        EXPECT_EQ(value.fHigh, c.high) << c.text;
        EXPECT_EQ(value.fLow, c.low) << c.text;
        char printed[EKivLongLong::kTextSize];
        value.get(printed);
        EXPECT_STREQ(printed, c.printed);
    }
}

TEST(LongLong, ArithmeticAndOrderCarryBetweenTheWords) {
    EKivLongLong value{1, 0};
    EXPECT_EQ(value.divideByTen(), 8);
    EXPECT_EQ(value, (EKivLongLong{0, 214748364}));
    value.multiplyByTen();
    value.multiplyByTen();
    // 214748364 * 100 is 9 * 2147483648 + 2147483568, so the carry must reach the high word.
    EXPECT_EQ(value, (EKivLongLong{9, 2147483568}));

    EXPECT_LT((EKivLongLong{0, 0x7FFFFFFF}), (EKivLongLong{1, 0}));
    // Compared as signed, 0xFFFFFFFF would be -1 and sort first.
    EXPECT_GT((EKivLongLong{0xFFFFFFFF, 0}), (EKivLongLong{1, 0}));
}

TEST(Guid, TextFormRoundTripsAndAnythingElseIsZero) {
    const EKivGuid guid("01020304-0506-0708-090A-0b0c0d0e0fF0");
    EXPECT_EQ(guid, EKivGuid({0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 0xF0}}));
    char text[EKivGuid::kTextSize];
    guid.get(text);
    EXPECT_STREQ(text, "01020304-0506-0708-090a-0b0c0d0e0ff0");

    for (const char* bad :
         {static_cast<const char*>(nullptr), "", "01020304", "01020304-0506-0708-090a-0b0c0d0e0fg0",
          "01020304+0506-0708-090a-0b0c0d0e0ff0"}) {
        EXPECT_EQ(EKivGuid(bad), EKivGuid());
    }
}

TEST(Guid, SortsByUnsignedFieldsInOrder) {
    // Entries must stay in ascending order, because the loops derive the expected -1, 0 or 1 from
    // their addresses. 0x8000 and 0x80000000 would land in the wrong place if fields were compared
    // as signed.
    const _GUID ascending[] = {
        {0, 0, 0, {1, 0xFF}}, {0, 0, 0, {0xFF}}, {0, 0, 0x00FF, {}},     {0, 0, 0x8000, {}},
        {0, 1, 0, {}},        {1, 0, 0, {}},     {0x7FFFFFFF, 0, 0, {}}, {0x80000000, 0, 0, {}},
    };
    for (const _GUID& a : ascending) {
        for (const _GUID& b : ascending) {
            EXPECT_EQ(EKivGuid::dceGuidCompare(a, b), (&a > &b) - (&a < &b));
        }
    }
}

TEST(Order, HoldsFourTagsAndClosesGaps) {
    CKivOrder order{1, 2, 3, 2};
    EXPECT_FALSE(order.addTag(kKivNullTag));
    EXPECT_EQ(order.getTagOffset(2), 1);
    // Index 4 is one past the last tag, so this call changes nothing.
    order.removeTagAt(4);
    order.removeTagAt(0);
    EXPECT_EQ(order, (CKivOrder{2, 3, 2}));
    EXPECT_EQ(order.getTagOffset(1), -1);
    EXPECT_EQ(order.getTagOffset(0), -1);
}

TEST(Order, ComparesByCommonBeginning) {
    // The match count covers equal tags from the front, and a is a superset when it reaches the
    // length of b. Sides matter: {1} against {1, 0} compares as 0, the reverse as 1.
    const struct {
        CKivOrder a, b;
        int comparison, matches;
        bool isSuperSet;
    } cases[] = {
        {{}, {}, 0, 0, true},
        {{}, {1}, -1, 0, false},
        {{1}, {}, 1, 0, true},
        {{1}, {1, 0}, 0, 1, false},
        {{1, 0}, {1}, 1, 1, true},
        {{1, 2}, {1, 3}, -1, 1, false},
        {{0x80000000}, {0x7FFFFFFF}, 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        EXPECT_EQ(CKivOrder::CompareOrders(c.a, c.b), c.comparison);
        EXPECT_EQ(c.a.getMatchCount(&c.b), c.matches);
        EXPECT_EQ(c.a.isSuperSet(&c.b), c.isSuperSet);
    }
}

TEST(LegacyMap, TheFirstPairCountsAndOtherNumbersPass) {
    const auto id = [](uint32_t number) { return static_cast<KivClassID>(number); };
    EXPECT_EQ(CKivClassIDMap::Old2New(9), id(0x81560080));
    // Old number 9 leads to this ID too, but the way back gives the old number of the first pair
    // that has it.
    EXPECT_EQ(CKivClassIDMap::New2Old(id(0x81560080)), -33);
    EXPECT_EQ(CKivClassIDMap::New2Old(id(0x829C0000)), 0x54455854);
    EXPECT_EQ(CKivClassIDMap::Old2New(2), 2);
    EXPECT_EQ(CKivTagMap::New2Old(kKivIdentityTag), 0x49442020U);
    EXPECT_EQ(CKivTagMap::New2Old(CKivTagMap::kEndTag), CKivTagMap::kEndTag);

    KivClassID oldID = 0;
    KivClassID newID = 0;
    EXPECT_TRUE(CKivClassIDMetaMap::OldAndNew(4, oldID, newID));
    EXPECT_FALSE(CKivClassIDMetaMap::OldAndNew(5, oldID, newID));
    EXPECT_FALSE(CKivClassIDMetaMap::OldAndNew(-1, oldID, newID));
    // The refused indices 5 and -1 leave both results as index 4 set them.
    EXPECT_EQ(oldID, -39);
    EXPECT_EQ(newID, id(0xC6000027));
}

}  // namespace
