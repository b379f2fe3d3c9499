#pragma once
#include <string>
#include <string_view>
#include <vector>

// Settings files in the private-profile format: "[section]" lines followed by
// "key=value" lines. Lines are trimmed; a line beginning with ';' is a comment; a line
// without '=' is a key without a value; keys before the first section belong to no
// section and are never read. Section and key names compare without regard to case.
// A value enclosed in matching single or double quotes reads without them.

struct IniEntry {
    std::string key;
    std::string value;
};

struct IniSection {
    std::string name;
    std::vector<IniEntry> entries; // in file order, duplicates included
};

// The sections of a text, in file order (a name that appears twice gives two sections).
std::vector<IniSection> ParseIniText(std::string_view text);

// Reads a file into sections; false when the file cannot be read.
bool ReadIniFile(const std::string& path, std::vector<IniSection>& sections);

// The value of a key as read from one section: the first entry of the key wins.
std::string IniSectionValue(const IniSection& section, std::string_view key);

// The text with key set to value. The key's first line in the last section of that name
// holding it is rewritten (the key keeping its spelling), so a reader that lets later
// sections win sees the new value; a missing key is added after the last entry of the
// first section of the name; a missing section is appended with the key. Every other
// line stays as it was.
std::string SetIniValueInText(std::string_view text, std::string_view section, std::string_view key,
                              std::string_view value);

// Writes one value into the file at path (created when missing), through a temporary
// file renamed over it. False when the file cannot be read or written.
bool WriteIniValue(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view value);

// Writes several values the same way in one read and one write of the file, in order.
struct IniValue {
    std::string section, key, value;
};
bool WriteIniValues(const std::string& path, const std::vector<IniValue>& values);
