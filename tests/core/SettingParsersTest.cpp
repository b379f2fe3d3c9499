/*
 * Pins how setting texts turn into numbers and flags: first with tables of chosen texts, then by
 * comparing the parsers with the C library on generated ones. The rule the tables share is that an
 * empty text gives the caller's default, while a numeric text without digits gives zero. The
 * reference functions narrow the library's results to 32 bits, so the comparison holds whatever
 * the width of long. The locale test changes state of the whole process and must put it back,
 * since the generated comparison requires the C locale.
 */
#include "core/SettingParsers.h"

#include "core/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <string>

TEST(SettingParsers, IntegersReadLikeTheCLibraryWith32BitLongs)
{
    struct Case {
        const char* text;
        int32_t asInt;
        uint32_t asUInt;
    };
    // Signed values stop at the 32-bit limits. Unsigned ones negate modulo 2^32 when the magnitude
    // fits, so -7 gives 4294967296 - 7 = 4294967289, and become the maximum when it does not.
    const Case cases[] = {
        {"12abc", 12, 12},
        {"abc", 0, 0},
        {"  +42", 42, 42},
        {"\t-7 rest", -7, 4294967289u},
        {"-1", -1, 4294967295u},
        {"-0", 0, 0},
        {"2147483647", 2147483647, 2147483647u},
        {"2147483648", 2147483647, 2147483648u},
        {"-2147483648", std::numeric_limits<int32_t>::min(), 2147483648u},
        {"-2147483649", std::numeric_limits<int32_t>::min(), 2147483647u},
        {"4294967295", 2147483647, 4294967295u},
        {"4294967296", 2147483647, 4294967295u},
        {"99999999999", 2147483647, 4294967295u},
        {"-99999999999", std::numeric_limits<int32_t>::min(), 4294967295u},
        {"123456789012345678901234567890", 2147483647, 4294967295u},
        {"- 5", 0, 0},
        {"0x10", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects 99, so a parser that wrongly fell back to the default would show up.
        EXPECT_EQ(ParseInt(c.text, 99), c.asInt);
        EXPECT_EQ(ParseUInt(c.text, 99u), c.asUInt);
    }
}

TEST(SettingParsers, HexAcceptsAnOptionalPrefix)
{
    struct Case {
        const char* text;
        uint32_t value;
    };
    // Nine digits as in 1FFFFFFFF saturate; dropping the top digit would give the same bits here.
    const Case cases[] = {
        {"FF8040C0", 0xFF8040C0u},
        {"0xFF8040C0", 0xFF8040C0u},
        {"0Xff8040c0", 0xFF8040C0u},
        {"  ff", 0xFFu},
        {"-1", 0xFFFFFFFFu},
        {"0x", 0},  // only the 0 is read
        {"0xg", 0},
        {"1FFFFFFFF", 0xFFFFFFFFu},
        {"xyz", 0},
        {"12 34", 0x12u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseHex(c.text, 7u), c.value);
    }
}

TEST(SettingParsers, EmptyGivesTheDefaultNoDigitsGiveZero)
{
    EXPECT_EQ(ParseInt("", -3), -3);
    EXPECT_EQ(ParseUInt("", 9u), 9u);
    EXPECT_EQ(ParseHex("", 0xABu), 0xABu);
    EXPECT_EQ(ParseFloat("", 2.5f), 2.5f);
    EXPECT_EQ(ParseBool("", true), true);
    // The cast selects the overload for C strings, where null counts as empty.
    EXPECT_EQ(ParseInt(static_cast<const char*>(nullptr), 4), 4);
    EXPECT_EQ(ParseInt(std::string("8"), 4), 8);
    // A blank is not empty: it holds no number.
    EXPECT_EQ(ParseInt(" ", -3), 0);
    EXPECT_EQ(ParseFloat("abc", 2.5f), 0.0f);
}

TEST(SettingParsers, BoolKeywordsInAnyCase)
{
    struct Case {
        const char* text;
        bool withFalseDefault;
        bool withTrueDefault;
    };
    // Each text runs with both defaults. A keyword gives the same result twice; a text that is no
    // keyword, such as one with a blank around it, gives back the default and so differs between
    // the columns.
    const Case cases[] = {
        {"TRUE", true, true},   {"Enable", true, true},  {"on", true, true},    {"1", true, true},
        {"false", false, false}, {"DISABLE", false, false}, {"Off", false, false}, {"0", false, false},
        {"yes", false, true},   {"no", false, true},     {" true", false, true}, {"true ", false, true},
        {"2", false, true},     {"", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseBool(c.text, false), c.withFalseDefault);
        EXPECT_EQ(ParseBool(c.text, true), c.withTrueDefault);
    }
}

TEST(SettingParsers, FloatsIgnoreTheLocale)
{
    // A locale with a decimal comma, when the machine has one.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German"};
    bool commaLocale = false;
    for (const char* name : names)
        if (std::setlocale(LC_ALL, name)) {
            commaLocale = true;
            break;
        }
    // Without such a locale the checks still run, but under the current one; the property tells
    // which case a run covered.
    RecordProperty("comma_locale", commaLocale ? "yes" : "no");

    struct Case {
        const char* text;
        float value;
    };
    // A parser that followed a comma locale would read 0,5 as a half and stop 0.5 at the point.
    // The hexadecimal form 0x1p3 is 1 * 2^3 = 8.
    const Case cases[] = {
        {"0.5", 0.5f},    {"  -2.25xyz", -2.25f}, {"+1e3", 1000.0f}, {".25", 0.25f},
        {"3.", 3.0f},     {"0,5", 0.0f},          {"1e", 1.0f},      {"0x1p3", 8.0f},
        {"-0", -0.0f},    {"1e-50", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseFloat(c.text, 9.0f), c.value);
    }
    // 1e39 fits a double but not a float, while 1e400 fits neither, so both ways of overflowing
    // are covered.
    EXPECT_TRUE(std::isinf(ParseFloat("1e39", 0.0f)));
    EXPECT_TRUE(std::isinf(ParseFloat("1e400", 0.0f)));
    EXPECT_EQ(ParseFloat("-1e400", 0.0f), -HUGE_VALF);
    EXPECT_EQ(ParseFloat("1e-400", 9.0f), 0.0f);
    EXPECT_EQ(ParseFloat("0.0000001e-400", 9.0f), 0.0f);
    // The exponent itself is too long for a 64-bit integer, yet must still count as hugely
    // negative.
    EXPECT_EQ(ParseFloat("1e-99999999999999999999", 9.0f), 0.0f);
    EXPECT_TRUE(std::isinf(ParseFloat("0.001e99999999999999999999", 0.0f)));
    EXPECT_TRUE(std::isinf(ParseFloat("inf", 0.0f)));
    EXPECT_TRUE(std::isnan(ParseFloat("nan", 0.0f)));

    // Later tests in the same process would otherwise inherit the comma locale.
    std::setlocale(LC_ALL, saved.c_str());
}

namespace {

// What the C library gives with a 32-bit long: the reference for the parsers.
int32_t ReferenceInt(const std::string& text)
{
    // Where long has 64 bits, strtol saturates far outside the 32-bit range, and the clamp brings
    // the result to the nearer 32-bit limit.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
}

uint32_t ReferenceUnsigned(const std::string& text, int base)
{
    // strtoul sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // mistaken for a new one.
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, base);
    if (errno == ERANGE)
        return std::numeric_limits<uint32_t>::max();
    const size_t first = text.find_first_not_of(" \t\n\v\f\r");
    const bool negative = first != std::string::npos && text[first] == '-';
    // A minus sign makes strtoul return the negated value in the full width of long. Undoing that
    // gives the magnitude to test against 32 bits: for -7 it is 7, which fits, and the cast below
    // keeps 4294967289.
    const unsigned long magnitude = negative ? 0ul - value : value;
    if (magnitude > 0xFFFFFFFFul)
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

float ReferenceFloat(const std::string& text)
{
    const double value = std::strtod(text.c_str(), nullptr);
    // Made infinite by hand, because converting a finite double beyond the float range is
    // undefined.
    if (std::fabs(value) > FLT_MAX && std::isfinite(value))
        return value > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(value);
}

} // namespace

TEST(SettingParsers, AgreeWithTheCLibraryOnGeneratedTexts)
{
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    // The repeated 0s and 9s favour long numbers. The letters allow hexadecimal digits, exponents,
    // inf and nan, and the parentheses allow the nan(...) form.
    const std::string alphabet = "0123456789000999+-. \txXeEpaFfginN()";
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    core::Rand15Generator random(12345);
    for (int n = 0; n < 200000; ++n) {
        std::string text;
        // Lengths run from 1 to 14. An empty text would give the default 77 where the references
        // give 0.
        const int length = 1 + random.Next() % 14;
        for (int i = 0; i < length; ++i)
            text += alphabet[random.Next() % alphabet.size()];
        SCOPED_TRACE(text);
        ASSERT_EQ(ParseInt(text, 77), ReferenceInt(text));
        ASSERT_EQ(ParseUInt(text, 77u), ReferenceUnsigned(text, 10));
        ASSERT_EQ(ParseHex(text, 77u), ReferenceUnsigned(text, 16));
        const float expected = ReferenceFloat(text);
        const float value = ParseFloat(text, 77.0f);
        // NaN is unequal to itself, and 0.0 equals -0.0, so NaN and the sign need checks of their
        // own.
        if (std::isnan(expected))
            ASSERT_TRUE(std::isnan(value));
        else
            ASSERT_TRUE(value == expected && std::signbit(value) == std::signbit(expected))
                << value << " vs " << expected;
    }
}
