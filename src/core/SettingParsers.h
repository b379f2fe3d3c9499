#pragma once
#include <cstdint>
#include <string_view>

// Readers of setting strings. An empty text gives the default; otherwise the text is
// read the way the C library reads numbers (leading blanks, a sign, then digits up to
// the first other character; no digits give 0), with 32-bit results and independent
// of the locale. A null text counts as empty.
int32_t ParseInt(std::string_view text, int32_t defaultValue);     // decimal; clamps to int32
uint32_t ParseUInt(std::string_view text, uint32_t defaultValue);  // decimal; "-1" wraps to 4294967295
uint32_t ParseHex(std::string_view text, uint32_t defaultValue);   // base 16, optional "0x"
float ParseFloat(std::string_view text, float defaultValue);       // decimal or exponent form
// "enable", "true", "on", "1" and "disable", "false", "off", "0" in any letter case;
// anything else gives the default.
bool ParseBool(std::string_view text, bool defaultValue);

int32_t ParseInt(const char* text, int32_t defaultValue);
uint32_t ParseUInt(const char* text, uint32_t defaultValue);
uint32_t ParseHex(const char* text, uint32_t defaultValue);
float ParseFloat(const char* text, float defaultValue);
bool ParseBool(const char* text, bool defaultValue);
