/*
 * Keeps one table of translations for the whole process, filled from a language file and searched
 * by exact key. LoadLocalization reads the file in buffer-sized pieces and hands each line's first
 * piece to AddLine, which splits it and stores it only if both halves carry the same printf
 * conversions. Localize falls back to its own argument, so a caller can pass text through it
 * whether or not a language is loaded. Nothing here locks the table, so a load must not overlap a
 * lookup on another thread.
 */
#include "game/Localization.h"

#include <cstring>
#include <unordered_map>

#include "core/Log.h"
#include "core/PackStream.h"

namespace {

constexpr int kLineBuffer = 1024; // 1023 characters and the terminator

bool OneOf(const char* set, char c)
{
    // strchr also matches the set's terminator, so without the first test a '\0' inside the format
    // would count as a member of every set.
    return c != '\0' && std::strchr(set, c) != nullptr;
}

std::unordered_map<std::string, std::string>& Table()
{
    static std::unordered_map<std::string, std::string> table;
    return table;
}

// A key used as a format keeps its conversions in its translation.
bool SameConversions(const std::string& key, const std::string& translation)
{
    std::string keyFields;
    if (!FormatConversions(key, keyFields))
        return true; // not a format: any text will do
    // A key without '%' has an empty conversion list, so its translation may not contain
    // conversions either: "Load" refuses a text with "%s".
    std::string translationFields;
    return FormatConversions(translation, translationFields) && translationFields == keyFields;
}

void AddLine(const char* line, CConsoleLines* log)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // the comparison.
    if (line[0] == '\0' || static_cast<unsigned char>(line[0]) >= 0x80)
        return;
    const char* equals = std::strchr(line, '=');
    if (!equals)
        return;
    // Only the first '=' splits, so "A=B=C" gives the key "A" and the translation "B=C".
    std::string key(line, static_cast<size_t>(equals - line));
    std::string translation(equals + 1);
    if (!SameConversions(key, translation)) {
        LogMessage(log, "Localization: the translation of \"%s\" is refused: its format fields differ", key.c_str());
        return;
    }
    Table()[std::move(key)] = std::move(translation);
}

} // namespace

std::string Localize(const std::string& text)
{
    const auto& table = Table();
    if (text.empty() || table.empty())
        return text;
    const auto it = table.find(text);
    return it == table.end() ? text : it->second;
}

size_t LocalizationSize()
{
    return Table().size();
}

bool LoadLocalization(const char* path, CConsoleLines* log)
{
    // Cleared before the path is looked at, so an empty path returns to the untranslated texts and
    // a failed open keeps nothing of the previous language.
    Table().clear();
    if (!path || !*path)
        return true;
    PackStream* stream = PackStreamOpen(path, "rt");
    if (!stream) {
        LogMessage(log, "Localization file '%s' not found", path);
        return false;
    }
    char buffer[kLineBuffer];
    bool inLongLine = false; // the rest of a line longer than the buffer is dropped
    while (!PackStreamEof(stream)) {
        if (!PackStreamGets(buffer, kLineBuffer, stream))
            break;
        size_t length = std::strlen(buffer);
        const bool lineEnds = length > 0 && buffer[length - 1] == '\n';
        if (lineEnds)
            buffer[--length] = '\0';
        if (length > 0 && buffer[length - 1] == '\r')
            buffer[--length] = '\0';
        // Remembers whether this piece continues an overlong line before the flag is updated. With
        // 1500 characters, the first read takes 1023 and sets the flag; the second takes the rest,
        // is skipped, and its newline clears the flag.
        const bool tail = inLongLine;
        inLongLine = !lineEnds && !PackStreamEof(stream);
        if (!tail)
            AddLine(buffer, log);
    }
    PackStreamClose(stream);
    return true;
}

bool FormatConversions(const std::string& format, std::string& conversions)
{
    conversions.clear();
    const size_t n = format.size();
    for (size_t i = 0; i < n; ++i) {
        if (format[i] != '%')
            continue;
        // Steps past the '%'; on "%%" the loop's own increment then passes the second one.
        if (++i < n && format[i] == '%')
            continue;
        while (i < n && OneOf("-+ #0'", format[i]))
            ++i;
        // Reads a width or precision. Digits leave no trace, but '*' is recorded because it
        // consumes an argument: "%-5.2f" yields "f," and "%*ld" yields "*,ld,".
        auto number = [&] {
            if (i < n && format[i] == '*') {
                conversions += "*,";
                ++i;
                return;
            }
            while (i < n && format[i] >= '0' && format[i] <= '9')
                ++i;
        };
        number();
        if (i < n && format[i] == '.') {
            ++i;
            number();
        }
        const size_t lengthStart = i;
        while (i < n && OneOf("hlLqjzt", format[i]))
            ++i;
        if (i >= n || !OneOf("diouxXeEfFgGaAcspn", format[i]))
            return false;
        conversions.append(format, lengthStart, i + 1 - lengthStart);
        conversions += ',';
    }
    return true;
}
