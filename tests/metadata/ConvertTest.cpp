/*
 * Checks CKivType::Convert, which turns a value of one type code into another through untyped
 * pointers. A table lists the sources that each destination takes; one test runs through all 65536
 * pairs of codes to see the others refused, and another sends the value 1 through the listed ones,
 * with Forms supplying storage of the right type for a code. The remaining tests fix the exact
 * results where values are cut, saturated, scanned from text or printed, the last two under a
 * locale with a decimal comma.
 */
#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "kiv/metadata/Convert.h"
#include "kiv/metadata/LongLong.h"
#include "kiv/metadata/Order.h"
#include "kiv/objectmodel/IDSwizzler.h"
#include "kiv/storage/BlobString.h"
#include "kiv/storage/String.h"
#include "tests/support/ScratchDirectory.h"

using namespace std::string_literals;

namespace {

/// What `value` becomes in a destination that held `result`.
template <class To, class From>
To As(KivBaseType to, KivBaseType from, const From& value, To result = 99) {
    // Convert can answer true and still leave the destination alone, as for a text without a
    // number. The starting value passes through in that case, which is why it is given by the
    // caller.
    EXPECT_TRUE(CKivType::Convert(from, &value, to, &result));
    return result;
}

template <class To>
To Scan(KivBaseType to, const char* text) {
    // For a pointer type the source is the address of the pointer, so a null text is passed as a
    // null pointer at a valid address.
    return As<To>(to, kKivStringPtrType, text);
}

template <class From>
std::string Text(KivBaseType from, const From& value) {
    return As(kKivNativeStringType, from, value, CKivString("untouched")).c_str();
}

std::string BytesOf(const EKivBlob& blob) {
    // Takes the blob's whole length, so a stored terminating zero is seen by the comparison.
    return {blob.getBlob(), blob.getBlob() + blob.getLength()};
}

/// A value in every form.
struct Forms {
    // The digit goes into the numbers, texts and blobs. The swizzlers and the order keep their
    // default state, so conversions from them carry no digit.
    explicit Forms(uint8_t digit) {
        const char text[] = {static_cast<char>('0' + digit), 0};
        boolean = digit;
        ushort = sshort = digit;
        ulong = slong = digit;
        // The digit is the low part. The high part counts units of 2^31, as the expected values in
        // IntegersKeepTheirLowBits show.
        wide = {0, digit};
        single = twice = extended = digit;
        string[0] = unicode[0] = text[0];
        native = text;
        blobString.setText(string);
        blobUnicode.setText(unicode);
        // Four bytes are the digit and a zero unit, which makes the blob count as Unicode.
        blob.createBlob(static_cast<char*>(static_cast<void*>(unicode)), 4);
    }

    // Answers where a value of the type lies in this object: the characters themselves for the
    // array types, but the address of the pointer member for the pointer types. A code without a
    // form gives null.
    void* at(KivBaseType type) {
        const std::map<KivBaseType, void*> forms = {
            {0x01, &pointer}, {0x10, &swizzler},   {0x20, &reference},   {0x50, &boolean},
            {0x54, &ushort},  {0x56, &sshort},     {0x58, &ulong},       {0x5A, &slong},
            {0x5E, &wide},    {0x64, &single},     {0x68, &twice},       {0x6C, &extended},
            {0x94, string},   {0x95, &stringPtr},  {0x98, &blobString},  {0x9C, &native},
            {0xB4, unicode},  {0xB5, &unicodePtr}, {0xB8, &blobUnicode}, {0xE2, &blobPtr},
            {0xEA, &order}};
        const auto form = forms.find(type);
        return form != forms.end() ? form->second : nullptr;
    }

    uint8_t boolean;
    uint16_t ushort;
    int16_t sshort;
    uint32_t ulong;
    int32_t slong;
    EKivLongLong wide;
    float single;
    double twice;
    long double extended;
    char string[32] = {};
    char16_t unicode[32] = {};
    CKivString native;
    EKivString blobString;
    EKivUnicode blobUnicode;
    EKivBlob blob;
    CKivSwizzler swizzler;
    CKivIDSwizzler reference;
    CKivOrder order;
    // These four point into the object itself, so a copy of a Forms would still point into the
    // original.
    void* pointer = string;
    const char* stringPtr = string;
    const char16_t* unicodePtr = unicode;
    EKivBlob* blobPtr = &blob;
};

using Types = std::set<int>;

// A union, so a code named in both sets counts once.
Types operator+(Types first, const Types& second) {
    first.insert(second.begin(), second.end());
    return first;
}

// The sets are initialized in the order in which they stand, and kNumbers and kSources are built
// from the ones before them, so that order must be kept.
const Types kIntegers = {0x50, 0x54, 0x56, 0x58, 0x5A};
const Types kFloats = {0x64, 0x68, 0x6C};
const Types kNumbers = kIntegers + kFloats + Types{0x5E};
const Types kTexts = {0x94, 0x95, 0x9C, 0xB4, 0xB5};
const Types kBlobTexts = {0x98, 0xB8};

/// For each destination, the sources that it takes.
const std::map<int, Types> kSources = {
    {0x01, kNumbers + kTexts + Types{0x01, 0x98, 0xE2}},
    {0x10, {0x20}},
    {0x20, {0x10}},
    {0x50, kNumbers + kTexts + kBlobTexts + Types{0x01}},
    {0x54, kNumbers + kTexts + kBlobTexts},
    {0x56, kNumbers + kTexts + Types{0x98}},
    {0x58, kIntegers + kFloats + kTexts + kBlobTexts},
    {0x5A, kIntegers + kFloats + kTexts + kBlobTexts + Types{0xEA}},
    {0x5E, kIntegers + kTexts + kBlobTexts + Types{0x5E}},
    {0x64, kNumbers + kTexts + kBlobTexts},
    {0x68, kNumbers + kTexts + kBlobTexts},
    {0x6C, kNumbers + kTexts + kBlobTexts},
    {0x94, kNumbers + kTexts + Types{0x98, 0xE2}},
    {0x95, kTexts + kBlobTexts + Types{0x01, 0xE2}},
    {0x98, kNumbers + kTexts + Types{0x98, 0xE2}},
    {0x9C, kNumbers + kTexts + Types{0x98, 0xE2}},
    {0xB4, kNumbers + kTexts + Types{0xE2}},
    {0xB5, {0x01, 0xB4, 0xB5, 0xE2}},
    {0xB8, kNumbers + kTexts + kBlobTexts},
    {0xE2, kBlobTexts + Types{0x94, 0x95, 0xB4, 0xB5, 0xE2}},
    {0xEA, {0x5A}},
};

TEST(Convert, EveryPairIsSupportedOrLeavesTheDestinationAlone) {
    // The source is a real value for a known destination, so a refusal there comes from the pair
    // of types and not from a null source.
    Forms source(1);
    for (int to = 0; to < 256; ++to) {
        const auto sources = kSources.find(to);
        for (int from = 0; from < 256; ++from) {
            if (sources != kSources.end() && sources->second.contains(from)) continue;
            // Any write to the null destination would crash.
            const void* value = sources != kSources.end() ? source.at(from) : nullptr;
            EXPECT_FALSE(CKivType::Convert(from, value, to, nullptr)) << from << " to " << to;
        }
    }
}

TEST(Convert, TheValueOneSurvivesEverySupportedPair) {
    // The destinations that hold the value themselves. The others hold a pointer, a reference or
    // an order and are just checked for the answer.
    const Types copied = kNumbers + kBlobTexts + Types{0x94, 0x9C, 0xB4};
    for (const auto& [to, sources] : kSources) {
        for (const int from : sources) {
            SCOPED_TRACE(testing::Message() << std::hex << from << " to " << to);
            Forms source(1);
            // Starts with 0 in all its forms, so a conversion that wrote nothing could not pass
            // for a 1.
            Forms destination(0);
            ASSERT_TRUE(CKivType::Convert(from, source.at(from), to, destination.at(to)));
            // A boolean turns into the word TRUE in a text, which does not scan as the number 1.
            const bool becameAWord = from == 0x50 && !kNumbers.contains(to);
            if (!copied.contains(to) || from == 0xEA || becameAWord) continue;
            // The result is read back as a double, a type that takes all the destinations in
            // `copied`.
            double result = 0;
            ASSERT_TRUE(CKivType::Convert(to, destination.at(to), kKivDoubleType, &result));
            EXPECT_EQ(result, 1.0);
        }
    }
}

TEST(Convert, IntegersKeepTheirLowBits) {
    // 70000 - 65536 is 4464. In the lines below, a signed source extends its sign, an unsigned one
    // is filled with zeros, and a boolean counts as 1 whatever its nonzero byte.
    EXPECT_EQ(As<uint16_t>(kKivUShortType, kKivLongType, 70000), 4464);
    EXPECT_EQ(As<uint32_t>(kKivULongType, kKivShortType, int16_t{-1}), 0xFFFFFFFF);
    EXPECT_EQ(As<int32_t>(kKivLongType, kKivUShortType, uint16_t{0xFFFF}), 0xFFFF);
    EXPECT_EQ(As<int32_t>(kKivLongType, kKivBooleanType, uint8_t{0xFF}), 1);
    EXPECT_EQ(As<double>(kKivDoubleType, kKivULongType, 0xFFFFFFFFU), 4294967295.0);

    // The value of a pair is first * 2^31 + second, with a signed first part. So -1 is -1 * 2^31 +
    // 0x7FFFFFFF, and {2, 5} is 4294967296 + 5. The unsigned 0x80000000 arrives as -2^31, its top
    // bit being taken for a sign.
    const EKivLongLong none;
    EXPECT_EQ(As(kKivLongLongType, kKivShortType, int16_t{-1}, none),
              (EKivLongLong{0xFFFFFFFF, 0x7FFFFFFF}));
    EXPECT_EQ(As(kKivLongLongType, kKivULongType, 0x80000000U, none),
              (EKivLongLong{0xFFFFFFFF, 0}));
    EXPECT_EQ(As<double>(kKivDoubleType, kKivLongLongType, EKivLongLong{2, 5}), 4294967301.0);
    EXPECT_EQ(As<uint16_t>(kKivUShortType, kKivLongLongType, EKivLongLong{1, 0}), 0);
    // The low 32 bits of this value, 2^32, are all zero, so the test for truth has to look at the
    // whole number.
    EXPECT_EQ(As<uint8_t>(kKivBooleanType, kKivLongLongType, EKivLongLong{2, 0}), 1);
}

// A short gets the low 16 bits of the long result: 3e9 saturates to 0x7FFFFFFF, which leaves
// 0xFFFF, or -1, and INT32_MIN leaves 0. For an unsigned destination, negative values go the
// signed way, so -3.99 gives the bits of -3. NaN ends as INT32_MIN and is true as a boolean.
TEST(Convert, FloatsTruncateAndSaturate) {
    const struct {
        double value;
        int32_t asLong;
        uint32_t asULong;
        int16_t asShort;
    } cases[] = {
        {3.99, 3, 3, 3},
        {-3.99, -3, 0xFFFFFFFD, -3},
        {70000.0, 70000, 70000, 4464},
        {3e9, INT32_MAX, 3000000000, -1},
        {INFINITY, INT32_MAX, UINT32_MAX, -1},
        {-1e30, INT32_MIN, 0x80000000, 0},
        {NAN, INT32_MIN, 0x80000000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(As<int32_t>(kKivLongType, kKivDoubleType, c.value), c.asLong);
        EXPECT_EQ(As<uint32_t>(kKivULongType, kKivDoubleType, c.value), c.asULong);
        EXPECT_EQ(As<int16_t>(kKivShortType, kKivDoubleType, c.value), c.asShort);
        EXPECT_EQ(As<uint8_t>(kKivBooleanType, kKivDoubleType, c.value), 1);
    }
}

// Scanning skips blanks, takes a sign and stops at the first character that is no digit. Too large
// a number saturates and does not wrap, so 4294967301, which is 2^32 + 5, does not become 5. Where
// no number is found, the 99 remains.
TEST(Convert, TextIsScannedAt32Bits) {
    const struct {
        const char* text;
        int32_t asLong;
        uint32_t asULong;
    } cases[] = {
        {" +12abc", 12, 12},
        {"abc", 99, 99},
        {nullptr, 99, 99},
        {"-1", -1, UINT32_MAX},
        {"3000000000", INT32_MAX, 3000000000},
        {"4294967301", INT32_MAX, UINT32_MAX},
        {"-99999999999999999999999", INT32_MIN, UINT32_MAX},
    };
    for (const auto& c : cases) {
        // Failures are labelled with the index of the case, because the text may be null.
        EXPECT_EQ(Scan<int32_t>(kKivLongType, c.text), c.asLong) << &c - cases;
        EXPECT_EQ(Scan<uint32_t>(kKivULongType, c.text), c.asULong) << &c - cases;
    }
    for (const char* word : {"TRUE", "true", "T", "t", "1"}) {
        EXPECT_EQ(Scan<uint8_t>(kKivBooleanType, word), 1) << word;
    }
    // Unlike a number, a boolean is written even if the text is not understood: it becomes 0 and
    // does not keep the 99.
    for (const char* word : {"True", "TRUEST", "2", ""}) {
        EXPECT_EQ(Scan<uint8_t>(kKivBooleanType, word), 0) << word;
    }
}

namespace {

/// A German locale made from the system's locale sources into a scratch directory, in this
/// host's byte order, and in use for the length of a scope. The C library then
/// writes and reads numbers with a decimal comma.
class DecimalCommaFocus {
public:
    // Both setlocale and setenv act on the whole process, so no other thread should be using the
    // locale or the environment while this object exists.
    DecimalCommaFocus() {
        const std::string order =
            std::endian::native == std::endian::big ? "--big-endian" : "--little-endian";
        const std::string command =
            "localedef " + order + " -i de_DE -f UTF-8 '" + fDirectory.file(kName) + "' >/dev/null";
        // The status is kept for the failure message. Whether the locale can be used is decided by
        // setlocale below.
        fMade = std::system(command.c_str());
        const char* const saved = std::getenv(kPathVariable);
        // Copied before setenv, which may invalidate the pointer from getenv.
        if (saved != nullptr) fSavedPath = saved;
        setenv(kPathVariable, fDirectory.path().c_str(), 1);
        // setlocale rather than newlocale: the C library keeps a copy of LOCPATH from each
        // newlocale call for good, which the leak checker reports.
        fSaved = std::setlocale(LC_ALL, nullptr);
        fInUse = std::setlocale(LC_ALL, kName) != nullptr;
    }
    // A copy would put the old settings back a second time, at the end of its own scope.
    DecimalCommaFocus(const DecimalCommaFocus&) = delete;
    DecimalCommaFocus& operator=(const DecimalCommaFocus&) = delete;
    ~DecimalCommaFocus() {
        // If setlocale failed, the locale was not changed and needs no restoring. The variable was
        // set in either case, so it is restored in either case.
        if (fInUse) std::setlocale(LC_ALL, fSaved.c_str());
        if (fSavedPath) {
            setenv(kPathVariable, fSavedPath->c_str(), 1);
        } else {
            unsetenv(kPathVariable);
        }
    }

    /// Whether the locale was made and is in use; otherwise what went wrong.
    ::testing::AssertionResult isInUse() const {
        // A constructor cannot stop a test, so it records the outcome and the test asserts it
        // through this method. The decimal point is checked too, since a locale in use without a
        // comma would prove nothing.
        if (!fInUse) {
            return ::testing::AssertionFailure()
                   << "no locale " << kName << " (localedef answered " << fMade << ")";
        }
        const std::string point = localeconv()->decimal_point;
        if (point != ",") return ::testing::AssertionFailure() << "decimal point " << point;
        return ::testing::AssertionSuccess();
    }

private:
    static constexpr const char* kName = "de_DE.UTF-8";
    static constexpr const char* kPathVariable = "LOCPATH";

    // Initialized before the constructor's body, which writes into it, and destroyed after the
    // destructor's body has left the locale.
    ScratchDirectory fDirectory;
    int fMade = -1;
    // Empty if the variable was not set, so that it is removed again and not set to an empty text.
    std::optional<std::string> fSavedPath;
    std::string fSaved;
    bool fInUse = false;
};

}  // namespace

TEST(Convert, NumbersAsTextIgnoreTheLocale) {
    const DecimalCommaFocus decimalComma;
    ASSERT_TRUE(decimalComma.isInUse());
    // Makes sure that the C library itself reads the comma. Otherwise the expectations below could
    // hold for a conversion that does follow the locale.
    ASSERT_EQ(std::strtod("2,5", nullptr), 2.5) << "the C library does not read a decimal comma";

    EXPECT_EQ(Scan<double>(kKivDoubleType, "2.5e1x"), 25.0);
    // The scan stops at the comma, where a scan by the locale would give 2.5.
    EXPECT_EQ(Scan<float>(kKivFloatType, "2,5"), 2.0F);
    // The text is read at the precision of a double and then widened, so the result equals the
    // double 0.1 and not the closest long double.
    EXPECT_EQ(Scan<long double>(kKivLongDoubleType, "0.1"), static_cast<long double>(0.1));
    // The value is -1.234567891e-294, printed with six digits after the point.
    EXPECT_EQ(Text(kKivDoubleType, -1234567.891e-300), "-1.234568e-294");
    EXPECT_EQ(Text(kKivFloatType, 0.5F), "5.000000e-01");
    EXPECT_EQ(Text(kKivULongType, UINT32_MAX), "4294967295");
    EXPECT_EQ(Text(kKivShortType, int16_t{-5}), "-5");
    EXPECT_EQ(Text(kKivBooleanType, uint8_t{2}), "TRUE");
    EXPECT_EQ(Text(kKivBooleanType, uint8_t{0}), "FALSE");
}

TEST(Convert, LongTextIsWholeInBlobsAndCutInNativeStrings) {
    const std::string text(300, '\xE9');
    EKivString narrow;
    EKivUnicode wide;
    ASSERT_TRUE(CKivType::Convert(kKivStringType, text.c_str(), kKivBlobStringType, &narrow));
    ASSERT_TRUE(CKivType::Convert(kKivBlobStringType, &narrow, kKivBlobUnicodeType, &wide));
    // The terminating zero is part of the blob, so its length is 301.
    EXPECT_EQ(BytesOf(narrow), text + '\0');
    EXPECT_EQ(wide.getText(), std::u16string(300, 0x00E9));
    // A native string takes 254 characters of the text. Units up to 0xFF turn back into the byte
    // of the same number.
    EXPECT_EQ(Text(kKivUnicodePtrType, wide.getText()), text.substr(0, 254));

    // Source and destination are the same object, so the text must not be discarded before it has
    // been read.
    ASSERT_TRUE(CKivType::Convert(kKivBlobStringType, &narrow, kKivBlobStringType, &narrow));
    EXPECT_EQ(BytesOf(narrow), text + '\0');
    ASSERT_TRUE(CKivType::Convert(kKivStringType, nullptr, kKivBlobStringType, &narrow));
    // A null text leaves an empty blob, without even a terminating zero.
    EXPECT_EQ(narrow.getLength(), 0);
}

// The last two bytes decide. "abc" with its zero has an even length, but its last unit is made of
// 'c' and 0 and is not zero, so it is narrow; an odd length like that of "raw" is narrow too, and
// an empty blob passes as Unicode.
TEST(Convert, ABlobIsUnicodeOnlyIfItEndsInAZeroUnit) {
    // In a narrow text 0x0142 keeps its low byte 0x42, which is 'B'. With the terminating zero the
    // array takes the 6 bytes used below.
    const char16_t units[] = u"a\u0142";
    const struct {
        std::string bytes;
        const char* text;
        bool isUnicode;
    } cases[] = {
        {"abc\0"s, "abc", false},
        {"a\0"s, "a", false},
        {"raw", "raw", false},
        {std::string(static_cast<const char*>(static_cast<const void*>(units)), 6), "aB", true},
        {"", "", true},
    };
    for (const auto& c : cases) {
        EKivBlob blob;
        blob.createBlob(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        // The source of the blob type is the address of a pointer to the blob, not the blob
        // itself.
        const EKivBlob* address = &blob;
        EXPECT_EQ(Text(kKivBlobType, address), c.text);
        const char16_t* pointer = nullptr;
        // A pointer can refer to the blob's characters but not convert them, so narrow blobs are
        // refused here, although they do convert to a native string.
        EXPECT_EQ(CKivType::Convert(kKivBlobType, &address, kKivUnicodePtrType, &pointer),
                  c.isUnicode);
    }
}

TEST(Convert, AnOrderIsItsFirstTag) {
    EXPECT_EQ(As<KivTag>(kKivLongType, kKivOrderType, CKivOrder()), kKivNullTag);
    EXPECT_EQ(As<KivTag>(kKivLongType, kKivOrderType, CKivOrder{7, 8}), 7U);
    // The whole order is replaced, so the 8 goes as well as the 7.
    EXPECT_EQ(As(kKivOrderType, kKivLongType, 5, CKivOrder{7, 8}), CKivOrder{5});
}

}  // namespace
