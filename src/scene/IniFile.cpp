/*
 * Reads settings text into sections and changes single values in it without disturbing the rest.
 * SplitLines and ParseLine do the line work for both directions, so reading and writing agree on
 * what counts as a section or an entry. Reading copies names and values into strings, while
 * writing finds the line to change and splices a new text around it. The parsed lines are views
 * into the caller's text, which must stay alive and unchanged while they are used.
 */
#include "scene/IniFile.h"

#include "platform/AtomicFile.h"

#include "core/AsciiCase.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string StripQuotes(std::string_view value)
{
    // The size test keeps a lone quote from counting as both ends. One pair is taken off, so ''a''
    // reads as 'a'.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// One line of a file: where it starts, its text without the line break, and the break.
struct Line {
    std::size_t begin = 0;
    std::string_view text;
    std::string_view lineBreak;
};

// The lines are views into text, in order and without gaps. A break at the very end does not yield
// an extra empty line.
std::vector<Line> SplitLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        Line line;
        line.begin = pos;
        if (end == std::string_view::npos) {
            line.text = text.substr(pos);
            pos = text.size();
        } else {
            std::size_t textEnd = end;
            // For "a=1\r\n" the line feed is at 4 and textEnd drops to 3, so the text is "a=1" and
            // the break is both characters. A carriage return without a line feed does not end a
            // line.
            if (textEnd > pos && text[textEnd - 1] == '\r')
                --textEnd;
            line.text = text.substr(pos, textEnd - pos);
            line.lineBreak = text.substr(textEnd, end + 1 - textEnd);
            pos = end + 1;
        }
        lines.push_back(line);
    }
    return lines;
}

enum class LineKind { Other, Section, Entry };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name; // section name or key
    std::string_view value;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// first: the file's first line, the only one a byte-order mark may stand before.
ParsedLine ParseLine(std::string_view raw, bool first)
{
    ParsedLine parsed;
    std::string_view line = Trim(raw);
    // The mark is not a blank, so without this step a "[section]" on the first line would be taken
    // for a key.
    if (first && line.substr(0, 3) == kByteOrderMark)
        line = Trim(line.substr(3));
    if (line.empty() || line.front() == ';')
        return parsed;
    if (line.front() == '[') {
        // The last bracket closes the name, so "[a]b]" names the section "a]b" and text after the
        // bracket is ignored. A line without a closing bracket counts as neither section nor
        // entry.
        const std::size_t close = line.rfind(']');
        if (close == std::string_view::npos)
            return parsed;
        parsed.kind = LineKind::Section;
        parsed.name = Trim(line.substr(1, close - 1));
        return parsed;
    }
    // The first '=' splits the line: "a=b=c" gives key "a" and value "b=c". Without one, equals is
    // npos and substr takes the whole line as the key.
    const std::size_t equals = line.find('=');
    parsed.name = Trim(line.substr(0, equals));
    if (parsed.name.empty())
        return parsed;
    parsed.kind = LineKind::Entry;
    if (equals != std::string_view::npos)
        parsed.value = Trim(line.substr(equals + 1));
    return parsed;
}

bool ReadWholeFile(const std::string& path, std::string& text)
{
    // A folder opens as a stream whose first read throws.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

std::vector<IniSection> ParseIniText(std::string_view text)
{
    std::vector<IniSection> sections;
    bool inSection = false;
    for (const Line& line : SplitLines(text)) {
        const ParsedLine parsed = ParseLine(line.text, line.begin == 0);
        if (parsed.kind == LineKind::Section) {
            sections.push_back(IniSection{std::string(parsed.name), {}});
            // Entries go to sections.back(), which needs at least one section; this flag holds
            // back those that come earlier.
            inSection = true;
        } else if (parsed.kind == LineKind::Entry && inSection) {
            sections.back().entries.push_back(IniEntry{std::string(parsed.name), StripQuotes(parsed.value)});
        }
    }
    return sections;
}

bool ReadIniFile(const std::string& path, std::vector<IniSection>& sections)
{
    std::string text;
    if (!ReadWholeFile(path, text))
        return false;
    // Assigned after a successful read, so a failure leaves the caller's sections as they were.
    sections = ParseIniText(text);
    return true;
}

std::string IniSectionValue(const IniSection& section, std::string_view key)
{
    for (const IniEntry& entry : section.entries) {
        if (EqualNoCase(entry.key, key))
            return entry.value;
    }
    return std::string();
}

// The value goes in as given, without quoting. Blanks at its ends, or a matching pair of quotes
// around it, are therefore gone when it is read back.
std::string SetIniValueInText(std::string_view text, std::string_view section, std::string_view key,
                              std::string_view value)
{
    const std::vector<Line> lines = SplitLines(text);
    // The file's own line break for new lines.
    std::string_view newline = "\r\n";
    for (const Line& line : lines) {
        if (!line.lineBreak.empty()) {
            newline = line.lineBreak;
            break;
        }
    }

    // The key's line: the first of its section, in the last section of the name that
    // holds it (the one whose value reading keeps). Without one, the key goes after the
    // last entry of the first section of the name.
    bool inTarget = false;
    bool inFirstTarget = false;
    bool keySeen = false; // within the current section
    bool sectionFound = false;
    std::size_t sectionLine = 0;
    std::size_t lastEntryLine = 0;
    bool haveLastEntry = false;
    bool keyFound = false;
    std::size_t keyLine = 0;
    ParsedLine keyParsed;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ParsedLine parsed = ParseLine(lines[i].text, lines[i].begin == 0);
        if (parsed.kind == LineKind::Section) {
            inTarget = EqualNoCase(parsed.name, section);
            inFirstTarget = inTarget && !sectionFound;
            // Starting afresh at each section lets a later section of the name take over keyLine,
            // while keySeen keeps the first entry within a section. With x=1, x=2 in one [A] and
            // x=3, x=4 in a second, the line x=3 is rewritten.
            keySeen = false;
            if (inFirstTarget) {
                sectionFound = true;
                sectionLine = i;
            }
            continue;
        }
        if (!inTarget || parsed.kind != LineKind::Entry)
            continue;
        if (inFirstTarget) {
            lastEntryLine = i;
            haveLastEntry = true;
        }
        if (!keySeen && EqualNoCase(parsed.name, key)) {
            keySeen = true;
            keyFound = true;
            keyLine = i;
            keyParsed = parsed;
        }
    }

    if (keyFound) {
        std::string out(text.substr(0, lines[keyLine].begin));
        // The name was trimmed, so indentation and blanks around '=' are not kept, and a key that
        // had no '=' gains one.
        out += keyParsed.name;
        out += '=';
        out += value;
        // The line keeps its own break; a last line without one stays without.
        out += lines[keyLine].lineBreak;
        if (keyLine + 1 < lines.size())
            out += text.substr(lines[keyLine + 1].begin);
        return out;
    }

    std::string entry = std::string(key) + "=" + std::string(value);
    if (sectionFound) {
        const std::size_t after = haveLastEntry ? lastEntryLine : sectionLine;
        std::string out(text.substr(0, lines[after].begin));
        out += lines[after].text;
        // A last line without a break is given one first, or the new entry would run on from its
        // text.
        out += lines[after].lineBreak.empty() ? newline : lines[after].lineBreak;
        out += entry;
        out += newline;
        if (after + 1 < lines.size())
            out += text.substr(lines[after + 1].begin);
        return out;
    }

    std::string out(text);
    // The header has to start on a line of its own; an empty text needs no break before it.
    if (!out.empty() && out.back() != '\n')
        out += newline;
    out += "[";
    out += section;
    out += "]";
    out += newline;
    out += entry;
    out += newline;
    return out;
}

bool WriteIniValue(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view value)
{
    return WriteIniValues(path, {IniValue{std::string(section), std::string(key), std::string(value)}});
}

bool WriteIniValues(const std::string& path, const std::vector<IniValue>& values)
{
    std::string text;
    {
        std::ifstream probe(path, std::ios::binary);
        // A path that opens but cannot be read stops here, before the write replaces its content.
        // When the path does not open, text stays empty and the values form the whole file.
        if (probe && !ReadWholeFile(path, text))
            return false;
    }
    // Each value is set in the result of the one before, so the later of two values for the same
    // key stays.
    for (const IniValue& value : values)
        text = SetIniValueInText(text, value.section, value.key, value.value);
    return platform::WriteFileAtomically(path, text);
}
