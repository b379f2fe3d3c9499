#include "platform/SettingsStore.h"

#include <cstdlib>
#include <fstream>

namespace platform {

namespace {

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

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
            inKey = close != std::string_view::npos && SameName(TrimSeparators(Trim(text.substr(1, close - 1))), key);
            keyFound = keyFound || inKey;
            continue;
        }
        if (!inKey)
            continue;
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos || !SameName(Trim(text.substr(0, equals)), name))
            continue;
        const std::string_view found = Trim(text.substr(equals + 1));
        if (found.size() > maxLength)
            return StoredSetting::kValueMissing;
        value.assign(found);
        return StoredSetting::kFound;
    }
    return keyFound ? StoredSetting::kValueMissing : StoredSetting::kKeyMissing;
}

} // namespace platform
