/*
 * Reads and writes single values in a sectioned text file, parsing it afresh on each call and
 * keeping no state between calls. Reader and writer recognise key lines and value names through
 * the same helpers, so a change to the matching must suit both. Reading stops at the first
 * matching name; writing loads all lines, changes or adds one, and replaces the file by renaming a
 * finished temporary over it.
 */
#include "platform/SettingsStore.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace platform {

namespace {

// The result is a view into the argument's characters and lives no longer than they do. A trailing
// carriage return goes too, so files with CRLF line ends read the same.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Folds ASCII letters only, whatever the locale, and turns '/' into '\', so "Software/ABC" and
// "software\abc" compare equal.
char Fold(char c)
{
    if (c == '/')
        return '\\';
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    }
    return true;
}

std::string_view TrimSeparators(std::string_view path)
{
    while (!path.empty() && (path.front() == '\\' || path.front() == '/'))
        path.remove_prefix(1);
    while (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        path.remove_suffix(1);
    return path;
}

} // namespace

std::string SettingsStorePath()
{
    // A variable that is set but empty counts as unset.
    if (const char* file = std::getenv("TORVANE_SETTINGS"); file && *file)
        return file;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/torvane/settings.ini";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/torvane/settings.ini";
    return {};
}

StoredSetting ReadStoredSetting(const std::string& file, std::string_view keyPath, std::string_view name,
                                std::string& value, size_t maxLength)
{
    if (file.empty())
        return StoredSetting::kKeyMissing;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return StoredSetting::kKeyMissing;
    const std::string_view key = TrimSeparators(keyPath);
    bool keyFound = false;
    bool inKey = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view text = Trim(line);
        if (text.empty() || text.front() == ';')
            continue;
        if (text.front() == '[') {
            const size_t close = text.find(']');
            // For "[ab]" the bracket is at 3 and substr(1, 2) gives "ab". A key line without ']'
            // matches nothing, but still ends the block before it.
            inKey = close != std::string_view::npos && SameName(TrimSeparators(Trim(text.substr(1, close - 1))), key);
            // Remembers the key across later blocks, to tell a missing value from a missing key at
            // the end. A key that appears twice is searched in both places.
            keyFound = keyFound || inKey;
            continue;
        }
        if (!inKey)
            continue;
        // The first '=' splits the line, so "a=b=c" is the value "b=c" under the name "a".
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos || !SameName(Trim(text.substr(0, equals)), name))
            continue;
        const std::string_view found = Trim(text.substr(equals + 1));
        // An overlong value ends the search, even if the name occurs again further down. The
        // caller's string is assigned only when a value is found.
        if (found.size() > maxLength)
            return StoredSetting::kValueMissing;
        value.assign(found);
        return StoredSetting::kFound;
    }
    return keyFound ? StoredSetting::kValueMissing : StoredSetting::kKeyMissing;
}

bool WriteStoredSetting(const std::string& file, std::string_view keyPath, std::string_view name,
                        std::string_view value)
{
    // Refuses names the reader would take apart differently: blanks around a name are trimmed on
    // reading, and a leading ';' would make the line a comment. An empty name passes and is stored
    // as "=value".
    if (file.empty() || name.find_first_of("=[]\r\n") != std::string_view::npos ||
        value.find_first_of("\r\n") != std::string_view::npos || Trim(name) != name ||
        (!name.empty() && name.front() == ';'))
        return false;
    const std::string_view key = TrimSeparators(keyPath);
    if (key.find_first_of("[]\r\n") != std::string_view::npos)
        return false;
    std::vector<std::string> lines;
    {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        while (in && std::getline(in, line))
            lines.push_back(line);
    }
    const std::string entry = std::string(name) + "=" + std::string(value);
    bool inKey = false;
    size_t keyEnd = std::string::npos; // one past the last line of the key's block
    bool written = false;
    for (size_t i = 0; i < lines.size() && !written; ++i) {
        const std::string_view text = Trim(lines[i]);
        if (!text.empty() && text.front() == '[') {
            const size_t close = text.find(']');
            inKey = close != std::string_view::npos && SameName(TrimSeparators(Trim(text.substr(1, close - 1))), key);
            // The key line itself counts, so a key with no lines below it still gets its entry
            // directly after it.
            if (inKey)
                keyEnd = i + 1;
            continue;
        }
        if (!inKey)
            continue;
        // Blank and comment lines move the end along as well. With "[A]", "x=1", "[B]" the end for
        // A is 2, and a new entry goes in before "[B]".
        keyEnd = i + 1;
        const size_t equals = text.find('=');
        if (text.empty() || text.front() == ';' || equals == std::string_view::npos ||
            !SameName(Trim(text.substr(0, equals)), name))
            continue;
        // The value's name keeps its first spelling, as a registry value's does.
        lines[i] = std::string(Trim(text.substr(0, equals))) + "=" + std::string(value);
        written = true;
    }
    if (!written && keyEnd != std::string::npos)
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(keyEnd), entry);
    else if (!written) {
        // No block of this key was found, so a new one is added at the end of the file.
        lines.push_back("[" + std::string(key) + "]");
        lines.push_back(entry);
    }
    std::error_code error;
    const std::filesystem::path path(file);
    // A bare file name has no folder to create. A failure here is not checked, because opening the
    // temporary file then fails as well.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    // Lies in the same folder as the target, since rename cannot cross file systems.
    const std::string temporary = file + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines)
            out << line << '\n';
        if (!out.flush())
            return false;
    }
    // rename replaces the target in one step, so a reader opening the file sees the old contents
    // or the new, not a half-written mix. The block above has closed the stream by now.
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace platform
