/*
 * Saves a chess game as PGN text and reads it back, either the tags alone or the moves replayed
 * into a game. Writing rewinds a copy of the position to find the starting FEN, builds the whole
 * text in memory, then replaces the file in one step. The header reader goes line by line and
 * stops where the tags end; the move reader loads the file into memory and scans it character by
 * character. Both share ParsePgnTag. The starting position is set up only once the tags are known,
 * because they may name another one.
 */
#include "chess/Pgn.h"

#include "core/AsciiCase.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "chess/ChessPosition.h"
#include "chess/Fen.h"
#include "core/Log.h"
#include "platform/AtomicFile.h"

namespace chess {
namespace {

// Applies to a tag's name and to its value; ParsePgnTag reads past the excess but does not store
// it.
constexpr size_t kMaxTagText = 127;
constexpr size_t kMaxHeaderLine = 65536;
constexpr size_t kMaxPgnBytes = 8u << 20; // a saved game is far smaller
// Longest move text handed to the move parser, counted after a glued move number is removed.
constexpr size_t kMaxMoveToken = 15;
constexpr size_t kWrapColumn = 80;

// Lets File close itself on each early return of the readers.
struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// One line without its end; at most maxLength characters are kept, the rest is dropped.
// False at the end of the file with nothing read.
bool ReadLine(FILE* f, std::string& line, size_t maxLength)
{
    // The end of the line is consumed even when the text is cut, so the next call starts on a
    // fresh line. An empty line still returns true, which lets the caller tell it from the end of
    // the file.
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // Carriage returns are dropped wherever they stand, so CRLF files give the same lines as
        // LF files.
        if (c == '\r')
            continue;
        if (line.size() < maxLength)
            line += static_cast<char>(c);
    }
    return any;
}

// Compares plain characters instead of calling isspace, which depends on the locale and is
// undefined for negative char values.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Leading whitespace, a sign and digits, like atoi; out-of-range values clamp.
int ParseInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    // from_chars accepts a minus sign but not a plus, so the plus is skipped by hand.
    if (i < text.size() && text[i] == '+')
        ++i;
    long long value = 0;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(begin, end, value);
    // Too many digits even for long long: value was not set, so the sign character decides which
    // limit is returned.
    if (result.ec == std::errc::result_out_of_range)
        return (begin < end && *begin == '-') ? INT_MIN : INT_MAX;
    // No digits at all, as in an empty text, gives 0. Trailing text is no error: "12abc" gives 12.
    if (result.ec != std::errc())
        return 0;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// A finite number, else 0.
float ParseFloat(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    float value = 0.0f;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    // from_chars also accepts "inf" and "nan", hence the second test. A number too large for a
    // float gives 0 here and is not clamped as in ParseInt.
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0.0f;
    return value;
}

// Cuts the fraction toward zero, so 59.9 is written as 59. The limits are tested first because
// casting an out-of-range float to int is undefined.
int ClockValue(float value)
{
    if (!std::isfinite(value))
        return 0;
    // As a float this constant rounds up to 2147483648, so every value that passes the test fits
    // in an int.
    if (value >= 2147483647.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(value);
}

// A tag value as PGN quotes it: quotes and backslashes escaped, line breaks as blanks.
std::string QuoteTagValue(const char* value)
{
    std::string out;
    // A null value is treated as empty. The bound counts the escaped output, backslashes included.
    for (const char* p = value ? value : ""; *p && out.size() < 4 * kMaxTagText; ++p) {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += (*p == '\n' || *p == '\r') ? ' ' : *p;
    }
    return out;
}

// Characters that end a token without a blank before them, so "e4{good}" yields the move "e4" and
// then a comment.
bool IsDelimiter(char c)
{
    return c == '{' || c == '}' || c == '(' || c == ')' || c == ';';
}

bool IsResult(const std::string& token)
{
    return token == "1-0" || token == "0-1" || token == "1/2-1/2" || token == "*";
}

constexpr char kStartFen[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// The length is tested first, so the data pointer of an empty text is never read.
bool StartsWithByteOrderMark(const char* text, size_t length)
{
    return length >= 3 && std::memcmp(text, kByteOrderMark, 3) == 0;
}

// The game's result as PGN writes it: "*" while it goes on.
const char* ResultText(CChessPosition& game)
{
    switch (game.GetGameEndReason()) {
    case GameEndReason::kNone: return "*";
    // The side to move is the one that is mated: with white to move, dark has won, "0-1".
    case GameEndReason::kCheckmate: return game.SideToMove() == kWhite ? "0-1" : "1-0";
    default: return "1/2-1/2";
    }
}

// Writes whole lines from the front of the buffer while it is longer than the wrap column,
// each cut at the last blank within it.
// Moves whole lines of at most 80 columns from buffer to out.
void WrapLines(std::string& out, std::string& buffer)
{
    while (buffer.size() > kWrapColumn) {
        // The search starts at index 79. The blank found is replaced by the line break, so a
        // written line has at most 79 characters.
        const size_t blank = buffer.rfind(' ', kWrapColumn - 1);
        // Without a usable blank the text stays in the buffer, and a later call can cut it once
        // more has been added.
        if (blank == std::string::npos || blank == 0)
            return;
        out.append(buffer, 0, blank);
        out += '\n';
        buffer.erase(0, blank + 1);
    }
}

// printf into a text (one header line: well under 512 characters).
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& out, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, which may exceed the buffer; only
    // the characters really stored, at most 511, are appended.
    if (n > 0)
        out.append(line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

} // namespace

// Walks the line once: bracket, name, quoted value, closing bracket. A backslash takes the next
// character literally, so \" does not end the value. Text after the closing bracket is ignored. On
// false, name and value may hold what was read so far.
bool ParsePgnTag(const std::string& line, std::string& name, std::string& value)
{
    name.clear();
    value.clear();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n && IsBlank(line[i]))
        ++i;
    if (i >= n || line[i] != '[')
        return false;
    ++i;
    while (i < n && IsBlank(line[i]))
        ++i;
    while (i < n && !IsBlank(line[i]) && line[i] != '"' && line[i] != ']') {
        if (name.size() < kMaxTagText)
            name += line[i];
        ++i;
    }
    if (name.empty())
        return false;
    while (i < n && IsBlank(line[i]))
        ++i;
    if (i >= n || line[i] != '"')
        return false;
    ++i;
    bool closed = false;
    while (i < n) {
        char c = line[i++];
        // A backslash that is the last character of the line has nothing to escape and is kept as
        // text; the value is then unclosed and the tag is refused.
        if (c == '\\' && i < n) {
            c = line[i++];
        } else if (c == '"') {
            closed = true;
            break;
        }
        if (value.size() < kMaxTagText)
            value += c;
    }
    if (!closed)
        return false;
    while (i < n && IsBlank(line[i]))
        ++i;
    return i < n && line[i] == ']';
}

bool WritePgn(CChessPosition& game, const char* path, const char* arenaName, int mode,
              float difficulty, float whiteTime, float darkTime)
{
    const CSquareList<HistoryEntry>& history = game.History();
    if (!path || history.Empty())
        return false;

    // The position the history starts from: tags name it when it is not the usual start.
    CBoardPosition initial = game.Position();
    // Works on a copy, so the running game keeps its moves.
    while (!initial.history.Empty())
        initial.UnmakeMove();
    const std::string initialFen = WriteFen(initial);
    // The comparison covers the whole FEN, counters included: the usual setup with a different
    // move number also gets SetUp and FEN tags.
    const bool setUp = initialFen != kStartFen;
    const char* result = ResultText(game);

    std::string text;
    const std::time_t now = std::time(nullptr);
    std::tm date{};
    if (const std::tm* local = std::localtime(&now))
        date = *local;
    // Keeps "nan" or "inf" out of the tag.
    if (!std::isfinite(difficulty))
        difficulty = 0.0f;

    AppendFormat(text, "[Event \"\"]\n");
    AppendFormat(text, "[Site \"\"]\n");
    AppendFormat(text, "[Date \"%4d.%02d.%02d\"]\n", date.tm_year + 1900, date.tm_mon + 1,
                 date.tm_mday);
    AppendFormat(text, "[Round \"\"]\n");
    AppendFormat(text, "[White \"Player\"]\n");
    AppendFormat(text, "[Black \"Torvane\"]\n");
    AppendFormat(text, "[Result \"%s\"]\n", result);
    // The quoted string is a temporary that lives until the end of this statement, long enough for
    // the call.
    AppendFormat(text, "[Arena \"%s\"]\n", QuoteTagValue(arenaName).c_str());
    AppendFormat(text, "[Mode \"%d\"]\n", mode);
    AppendFormat(text, "[Difficulty \"%.02f\"]\n", static_cast<double>(difficulty));
    AppendFormat(text, "[WhiteTime \"%d\"]\n", ClockValue(whiteTime));
    AppendFormat(text, "[DarkTime \"%d\"]\n", ClockValue(darkTime));
    if (setUp) {
        AppendFormat(text, "[SetUp \"1\"]\n");
        AppendFormat(text, "[FEN \"%s\"]\n", initialFen.c_str());
    }
    AppendFormat(text, "\n");

    const uint32_t count = history.Count();
    // Half-moves count from 0, with even ones white. A game set up with dark to move at move 12
    // starts at ply 23, and 23 / 2 + 1 = 12.
    const uint32_t firstPly = static_cast<uint32_t>(initial.plyOffset);
    std::string buffer;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t ply = firstPly + i;
        if (ply % 2 == 0)
            buffer += std::to_string(ply / 2 + 1) + ". ";
        else if (i == 0)
            buffer += std::to_string(ply / 2 + 1) + "... ";
        buffer += history[i].text;
        // This blank separates the moves and the result, and is also where WrapLines can cut.
        buffer += ' ';
        // Lines break after a dark move, at the last blank within the first 80 columns.
        if (ply % 2 == 1 && i + 1 < count)
            WrapLines(text, buffer);
    }
    buffer += result;
    // Adding the result can push the last line over the limit, so it is wrapped once more before
    // the rest is appended.
    WrapLines(text, buffer);
    text += buffer;
    text += "\n\n";
    // Written whole beside the slot, then put in its place: a kill or a full disk
    // leaves the last save as it was.
    std::string error;
    if (!platform::WriteFileAtomically(path, text, &error)) {
        LogMessage(GetLogConsole(), "Saved game %s: not saved: %s", path, error.c_str());
        return false;
    }
    return true;
}

// Outputs whose tag is missing keep the caller's values, so the caller sets defaults first. True
// only means that the file could be opened. When a tag is repeated, the last one counts.
bool ReadPgnHeader(const char* path, char* arenaName, size_t arenaSize, int* mode,
                   float* difficulty, float* whiteTime, float* darkTime)
{
    if (!path)
        return false;
    File f(std::fopen(path, "r"));
    if (!f)
        return false;
    std::string line, name, value;
    bool seenTag = false;
    bool firstLine = true;
    while (ReadLine(f.get(), line, kMaxHeaderLine)) {
        if (firstLine && StartsWithByteOrderMark(line.data(), line.size()))
            line.erase(0, 3);
        firstLine = false;
        size_t i = 0;
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i == line.size()) {
            // Blank lines before the first tag are skipped; one after a tag ends the header.
            if (seenTag)
                break;
            continue;
        }
        if (line[i] != '[')
            break;
        // Set before parsing, so a malformed tag is skipped but still counts as the beginning of
        // the header.
        seenTag = true;
        if (!ParsePgnTag(line, name, value))
            continue;
        if (EqualNoCase(name, "Arena")) {
            if (arenaName && arenaSize > 0) {
                // Cuts the name to leave room for the terminating zero.
                const size_t n = value.size() < arenaSize - 1 ? value.size() : arenaSize - 1;
                std::memcpy(arenaName, value.data(), n);
                arenaName[n] = 0;
            }
        } else if (EqualNoCase(name, "Mode")) {
            if (mode)
                *mode = ParseInt(value);
        } else if (EqualNoCase(name, "Difficulty")) {
            if (difficulty)
                *difficulty = ParseFloat(value);
        } else if (EqualNoCase(name, "WhiteTime")) {
            if (whiteTime)
                *whiteTime = ParseFloat(value);
        } else if (EqualNoCase(name, "DarkTime")) {
            if (darkTime)
                *darkTime = ParseFloat(value);
        }
    }
    return true;
}

// Moves played before a stop stay in the game and the result is still true, so a caller that needs
// the whole game must look at the report. After false the report holds its defaults, with complete
// set, and says nothing about the file.
bool ReadPgnMoves(CChessPosition& game, const char* path, int* darkToMove, PgnMovesReport* report)
{
    PgnMovesReport local;
    PgnMovesReport& outcome = report ? *report : local;
    // Clears what an earlier replay may have left in the caller's report.
    outcome = PgnMovesReport{};
    if (!path)
        return false;
    File f(std::fopen(path, "rb"));
    if (!f)
        return false;
    std::vector<char> text;
    char chunk[65536];
    size_t got;
    while (text.size() < kMaxPgnBytes && (got = std::fread(chunk, 1, sizeof(chunk), f.get())) > 0)
        text.insert(text.end(), chunk, chunk + got);
    if (text.size() > kMaxPgnBytes)
        text.resize(kMaxPgnBytes);
    f.reset();

    // The game starts when its first move is read (or at the end): the tags before it may
    // name a starting position.
    std::string fen;
    bool setUp = false;
    bool started = false;
    const auto start = [&]() {
        // A FEN tag is used even without SetUp; SetUp alone is refused because the moves would be
        // replayed from the wrong position.
        if (!fen.empty()) {
            std::string error;
            if (!game.SetPositionFromFen(fen.c_str(), &error)) {
                LogMessage(GetLogConsole(), "Saved game %s: bad FEN tag (%s), not loaded", path,
                           error.c_str());
                return false;
            }
        } else if (setUp) {
            LogMessage(GetLogConsole(), "Saved game %s: SetUp tag without a FEN tag, not loaded",
                       path);
            return false;
        } else {
            game.NewGame();
        }
        started = true;
        // Set here as well as after each move, so it is right for a game without moves.
        if (darkToMove)
            *darkToMove = game.SideToMove() == kDark ? 1 : 0;
        return true;
    };

    const size_t n = text.size();
    size_t i = StartsWithByteOrderMark(text.data(), n) ? 3 : 0;
    bool lineStart = true;
    bool inMoves = false; // the move text has begun
    int depth = 0;        // nesting of the variation being skipped
    std::string token, line, name, value;
    bool sawResult = false;
    std::string stopped; // the move text that could not be read
    while (i < n) {
        const char c = text[i];
        // Must come before the blank test, which also matches a newline and would leave lineStart
        // unset. Other blanks do not change lineStart, so an indented tag is still recognised.
        if (c == '\n') {
            lineStart = true;
            ++i;
            continue;
        }
        if (IsBlank(c)) {
            ++i;
            continue;
        }
        if (lineStart && (c == '[' || c == '%')) {
            const size_t begin = i;
            while (i < n && text[i] != '\n')
                ++i;
            if (c == '%')
                continue; // escape line
            if (inMoves)
                break; // the next game's tags
            line.assign(text.data() + begin, std::min(i - begin, kMaxHeaderLine));
            if (ParsePgnTag(line, name, value)) {
                if (EqualNoCase(name, "FEN"))
                    fen = value;
                else if (EqualNoCase(name, "SetUp"))
                    setUp = value == "1";
            }
            continue;
        }
        lineStart = false;
        // Skipped whole up to the first closing brace, so brackets, parentheses and line starts
        // inside a comment have no effect. An unclosed comment runs to the end of the text.
        if (c == '{') {
            while (i < n && text[i] != '}')
                ++i;
            ++i;
            continue;
        }
        // Stops at the newline without consuming it, so the main loop sees the new line start.
        if (c == ';') {
            while (i < n && text[i] != '\n')
                ++i;
            continue;
        }
        if (c == '(') {
            inMoves = true;
            ++depth;
            ++i;
            continue;
        }
        if (c == ')') {
            // An unmatched closing parenthesis is ignored; a negative depth would throw off the
            // count for the next variation.
            if (depth > 0)
                --depth;
            ++i;
            continue;
        }
        if (c == '}') {
            ++i;
            continue;
        }

        token.clear();
        while (i < n && !IsBlank(text[i]) && !IsDelimiter(text[i])) {
            // Keeps up to 24 characters, more than a move may have, to leave room for a glued
            // number. An overlong text thus stays overlong and is rejected below, not cut into
            // something that might parse.
            if (token.size() <= kMaxMoveToken + 8)
                token += text[i];
            ++i;
        }
        if (token.empty()) {
            ++i; // a byte that is neither text nor a delimiter we know
            continue;
        }
        inMoves = true;
        // Comes before the result test, so a "1-0" inside a variation does not end the game.
        if (depth > 0 || token[0] == '$')
            continue; // a variation's move, or an annotation glyph
        // A move number, possibly glued to the move ("12.", "12...", "12.e4").
        size_t digits = 0;
        while (digits < token.size() && token[digits] >= '0' && token[digits] <= '9')
            ++digits;
        // The dot is required: "1-0", "1/2-1/2" and "0-0" also begin with digits and must stay
        // intact. "12...e5" becomes "e5", and "12." becomes empty and is skipped.
        if (digits > 0 && digits < token.size() && token[digits] == '.') {
            size_t dots = digits;
            while (dots < token.size() && token[dots] == '.')
                ++dots;
            token.erase(0, dots);
            if (token.empty())
                continue;
        } else if (digits == token.size()) {
            continue;
        }
        if (IsResult(token) || token[0] == '*') {
            sawResult = true;
            break;
        }
        // Reached only by the first token that is neither a number nor a result, when the tags
        // have been read.
        if (!started && !start())
            return false;
        ChessMove move;
        // Tested after the result, so a game of exactly kMaxReplayPlies half-moves followed by its
        // result still counts as complete.
        if (game.History().Count() >= kMaxReplayPlies) {
            outcome.tooLong = true;
            stopped = token.substr(0, kMaxMoveToken);
            break;
        }
        // The order matters: move is filled by the parser and played only if that succeeded.
        if (token.size() > kMaxMoveToken || !game.ParseLegalMove(token.c_str(), move) || !game.PlayMove(move)) {
            stopped = token.substr(0, kMaxMoveToken);
            break;
        }
        if (darkToMove)
            *darkToMove = game.SideToMove() == kDark ? 1 : 0;
    }
    // For a file without moves, such as tags and a result alone, the starting position is still
    // set up.
    if (!started && !start())
        return false;
    if (!sawResult || !stopped.empty()) {
        outcome.complete = false;
        // The number of the move that would come next: from ply 0 with 5 half-moves played, 5 / 2
        // + 1 = 3, dark's third move.
        outcome.moveNumber = static_cast<int>((game.Position().plyOffset + game.History().Count()) / 2 + 1);
        outcome.token = stopped;
        // The token is raw file content bound for the log and the report, so everything outside
        // printable ASCII becomes a question mark.
        for (char& c : outcome.token) {
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                c = '?';
        }
        if (outcome.tooLong)
            LogMessage(GetLogConsole(), "Saved game %s: longer than %u half-moves; the moves stop at move %d", path,
                       static_cast<unsigned>(kMaxReplayPlies), outcome.moveNumber);
        else if (stopped.empty())
            LogMessage(GetLogConsole(), "Saved game %s: the moves end at move %d without the game's result", path,
                       outcome.moveNumber);
        else
            LogMessage(GetLogConsole(), "Saved game %s: move %d (%s) cannot be read; the moves stop there", path,
                       outcome.moveNumber, outcome.token.c_str());
    }
    return true;
}

} // namespace chess

bool CChessPosition::WritePgn(const char* path, const char* arenaName, int mode, float difficulty,
                              float whiteTime, float darkTime)
{
    // The chess:: prefix is needed: inside the class the plain name would find this member.
    return chess::WritePgn(*this, path, arenaName, mode, difficulty, whiteTime, darkTime);
}

// arenaName, when not null, must have room for kArenaNameSize characters, since no size is passed
// in.
bool CChessPosition::ReadPgnHeader(const char* path, char* arenaName, int* mode,
                                   float* difficulty, float* whiteTime, float* darkTime)
{
    return chess::ReadPgnHeader(path, arenaName, kArenaNameSize, mode, difficulty, whiteTime,
                                darkTime);
}

bool CChessPosition::ReadPgnMoves(const char* path, int* darkToMove, chess::PgnMovesReport* report)
{
    return chess::ReadPgnMoves(*this, path, darkToMove, report);
}
