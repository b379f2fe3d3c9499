#include "core/SettingParsers.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

struct Integer {
    bool negative = false;
    uint64_t magnitude = 0; // saturates above 32 bits
    bool overflow = false;  // the magnitude exceeded 32 bits
};

// Blanks, a sign, an optional "0x" for base 16, then digits: as strtol/strtoul read them.
Integer ReadInteger(std::string_view text, int base)
{
    Integer result;
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        result.negative = text[i] == '-';
        ++i;
    }
    // "0x" counts only when a hex digit follows; otherwise the "0" alone is read.
    if (base == 16 && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')
        && DigitValue(text[i + 2]) < 16)
        i += 2;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i]);
        if (digit >= base)
            break;
        result.magnitude = result.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (result.magnitude > 0xFFFFFFFFull) {
            result.overflow = true;
            result.magnitude = 0x100000000ull;
        }
    }
    return result;
}

// strtoul with a 32-bit unsigned long: overflow gives the maximum, a minus sign wraps.
uint32_t ToUnsigned(const Integer& value)
{
    if (value.overflow)
        return std::numeric_limits<uint32_t>::max();
    const uint32_t magnitude = static_cast<uint32_t>(value.magnitude);
    return value.negative ? 0u - magnitude : magnitude;
}

// The value of a number that from_chars found out of range: infinite when its first
// significant digit sits far left of the point, else zero. Only the sign of the
// combined exponent matters, since such numbers lie far beyond either limit.
double OutOfRange(const char* first, const char* last, bool hex)
{
    const int digitBase = hex ? 16 : 10;
    const long digitScale = hex ? 4 : 1; // a hex digit is four binary places
    long exponent = 0;
    bool seenPoint = false, seenDigit = false;
    const char* p = first;
    for (; p < last; ++p) {
        if (*p == '.') {
            seenPoint = true;
        } else if (DigitValue(*p) < digitBase) {
            seenDigit = seenDigit || *p != '0';
            if (seenDigit && !seenPoint)
                exponent += digitScale;
            else if (!seenDigit && seenPoint)
                exponent -= digitScale;
        } else {
            break;
        }
    }
    if (p + 1 < last) { // the exponent part: 'e' or 'p', a sign, digits
        const char* digits = p + 1;
        if (*digits == '+')
            ++digits;
        long e = 0;
        if (std::from_chars(digits, last, e).ec == std::errc::result_out_of_range)
            e = *digits == '-' ? -1000000000L : 1000000000L;
        exponent += std::clamp(e, -1000000000L, 1000000000L);
    }
    return exponent > 0 ? HUGE_VAL : 0.0;
}

// The decimal or exponent form (or a hex float, "inf", "nan") at the start of the text,
// as strtod reads it; 0 when there is none.
double ReadDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    if (first == last || *first == '+' || *first == '-')
        return 0.0; // no number; from_chars would take a second sign
    // "0x" starts a hex float only when a hex digit follows, perhaps after the point.
    bool hex = false;
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        const char* digits = first + 2;
        if (*digits == '.' && digits + 1 < last)
            ++digits;
        if (DigitValue(*digits) < 16) {
            first += 2;
            hex = true;
        }
    }
    double value = 0.0;
    const std::from_chars_result parsed
        = std::from_chars(first, last, value, hex ? std::chars_format::hex : std::chars_format::general);
    if (parsed.ec == std::errc::result_out_of_range)
        value = OutOfRange(first, parsed.ptr, hex);
    else if (parsed.ec != std::errc())
        return 0.0; // no number: no sign either
    return negative ? -value : value;
}

std::string_view View(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}

} // namespace

int32_t ParseInt(std::string_view text, int32_t defaultValue)
{
    if (text.empty())
        return defaultValue;
    const Integer value = ReadInteger(text, 10);
    if (value.negative) {
        if (value.overflow || value.magnitude > 0x80000000ull)
            return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(-static_cast<int64_t>(value.magnitude));
    }
    if (value.overflow || value.magnitude > 0x7FFFFFFFull)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value.magnitude);
}

uint32_t ParseUInt(std::string_view text, uint32_t defaultValue)
{
    return text.empty() ? defaultValue : ToUnsigned(ReadInteger(text, 10));
}

uint32_t ParseHex(std::string_view text, uint32_t defaultValue)
{
    return text.empty() ? defaultValue : ToUnsigned(ReadInteger(text, 16));
}

float ParseFloat(std::string_view text, float defaultValue)
{
    if (text.empty())
        return defaultValue;
    const double value = ReadDecimal(text);
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
        return value > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(value);
}

bool ParseBool(std::string_view text, bool defaultValue)
{
    if (text.empty())
        return defaultValue;
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::string_view kFalse[] = {"disable", "false", "off", "0"};
    static constexpr std::string_view kTrue[] = {"enable", "true", "on", "1"};
    for (std::string_view word : kFalse)
        if (lower == word)
            return false;
    for (std::string_view word : kTrue)
        if (lower == word)
            return true;
    return defaultValue;
}

int32_t ParseInt(const char* text, int32_t defaultValue)
{
    return ParseInt(View(text), defaultValue);
}

uint32_t ParseUInt(const char* text, uint32_t defaultValue)
{
    return ParseUInt(View(text), defaultValue);
}

uint32_t ParseHex(const char* text, uint32_t defaultValue)
{
    return ParseHex(View(text), defaultValue);
}

float ParseFloat(const char* text, float defaultValue)
{
    return ParseFloat(View(text), defaultValue);
}

bool ParseBool(const char* text, bool defaultValue)
{
    return ParseBool(View(text), defaultValue);
}
