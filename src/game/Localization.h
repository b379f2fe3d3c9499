#pragma once
#include <cstddef>
#include <string>

class CConsoleLines;

// The interface text in the chosen language: the translation of the text, or the text
// itself when there is none. Keys are the English texts, exact and case-sensitive.
std::string Localize(const std::string& text);

// Empties the translation table; with a path (not null, not empty), reads that language
// file through the archive layer and adds its entries. One entry per line: the key is
// everything before the first '=', the translation everything after it up to the line
// end, nothing trimmed. Lines hold up to 1023 characters (the rest of a longer line is
// dropped); empty lines, lines whose first byte is 0x80 or above and lines without '='
// are skipped; a later line with the same key wins. An entry whose key is a printf
// format and whose translation does not have the same conversions, in the same order,
// is refused with a log line, so a translated format never reads arguments that are
// not there. False, with a log line, when the file cannot be opened (the table stays
// empty).
bool LoadLocalization(const char* path, CConsoleLines* log = nullptr);

// The number of entries in the table.
size_t LocalizationSize();

// The conversions of a printf format, in order, each with its length modifiers and
// followed by ',' ("%%" counts as text); false when a '%' starts no conversion.
bool FormatConversions(const std::string& format, std::string& conversions);
