#pragma once
#include <string>
#include <string_view>

namespace platform {

// The machine-wide settings an installation records (what Windows keeps in the
// registry): one text file with a "[key path]" line per key, such as
// "[Software\Orvassine\Torvane]", followed by its "name=value" lines. Key paths match
// without regard to case or to the separator ('\' or '/'), value names without regard
// to case; lines are trimmed and a line beginning with ';' is a comment.

// The file: $TORVANE_SETTINGS when set, else $XDG_CONFIG_HOME/torvane/settings.ini,
// else $HOME/.config/torvane/settings.ini (empty without any of them).
std::string SettingsStorePath();

enum class StoredSetting {
    kKeyMissing,   // no file, or no such key in it
    kValueMissing, // the key exists, the value does not (or is longer than allowed)
    kFound,
};

// Reads one value of a key from the store file. A value longer than maxLength bytes
// counts as missing, as a registry read into a buffer of that size fails.
StoredSetting ReadStoredSetting(const std::string& file, std::string_view keyPath, std::string_view name,
                                std::string& value, size_t maxLength = 255);

// Writes one value of a key into the store file, creating the file, its folder and the
// key as needed; other lines stay as they were. False, changing nothing, when the file
// cannot be written or the name or value could not be read back as written (a name
// with '=', '[', ']' or a line break, or a value with a line break).
bool WriteStoredSetting(const std::string& file, std::string_view keyPath, std::string_view name,
                        std::string_view value);

} // namespace platform
