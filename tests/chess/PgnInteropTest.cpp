// Game files against other programs: games we write read back by pgn-extract with the
// same moves, and a file of games written by other programs replayed move for move.
#include "ChessTestUtil.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>

#include "chess/ChessPosition.h"
#include "chess/Pgn.h"
#include "core/Random.h"

using namespace chess;
using namespace chesstest;

namespace fs = std::filesystem;

namespace {

// Looked up in the data folder beside this source file. Its games are paired by index with
// kFixtureGames, so a game added, removed or moved in one must be changed in the other.
const char* const kFixture = "VariedGames.pgn";

// A file that cannot be opened gives an empty string instead of an error. The fixture test
// therefore asserts that the bytes are not empty. Binary mode keeps carriage returns and
// byte-order marks as they are on disk.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier file of that name. The stream is closed when it leaves scope, so the bytes
// are handed over before a caller opens the file for reading.
void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Runs of blanks and line ends yield no empty words, so text wrapped over lines compares equal to
// the same text on one line.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no separator after it when the text ends there, so it is added here.
    if (!word.empty())
        words.push_back(word);
    return words;
}

std::vector<std::string> HistoryTexts(const CChessPosition& game)
{
    std::vector<std::string> out;
    for (const HistoryEntry& e : game.History())
        out.emplace_back(e.text);
    return out;
}

// Builds the coordinates from the stored move instead of its text, so a wrong text and a wrong
// move show up in separate comparisons.
std::vector<std::string> HistoryLongAlgebraic(const CChessPosition& game)
{
    std::vector<std::string> out;
    for (const HistoryEntry& e : game.History()) {
        // The longest form is a promotion such as b7c8n, five characters, so eight leave room for
        // the terminator.
        char text[8];
        EXPECT_TRUE(MoveToLongAlgebraic(e.move, text));
        out.emplace_back(text);
    }
    return out;
}

// Gives each test a folder of its own. GoogleTest runs TearDown after a failed assertion in the
// test body too, so the folder goes away in that case as well.
class PgnInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The random number keeps runs at the same time apart, and the test name tells whose
        // folder it is.
        m_dir = fs::path(::testing::TempDir()) /
                ("chess_pgn_interop_" + std::to_string(std::random_device{}()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
};

// --- Games we write, read by pgn-extract -------------------------------------------

// Debian installs pgn-extract in /usr/games.
fs::path FindPgnExtract()
{
    // These folders are tried before those of PATH, so a copy installed here wins over another one
    // on the path.
    std::vector<fs::path> dirs = {"/usr/games", "/usr/bin", "/usr/local/bin"};
    if (const char* path = std::getenv("PATH")) {
        std::string list = path, dir;
        // Runs one step past the end so that the last entry is closed like the others: "a:b" adds
        // a at index 1 and b at index 3. Empty entries are dropped.
        for (size_t i = 0; i <= list.size(); ++i) {
            if (i == list.size() || list[i] == ':') {
                if (!dir.empty())
                    dirs.emplace_back(dir);
                dir.clear();
            } else {
                dir += list[i];
            }
        }
    }
    for (const fs::path& dir : dirs) {
        // With an error code the query returns false for a missing or unreadable folder instead of
        // throwing, and the search goes on.
        std::error_code error;
        if (fs::is_regular_file(dir / "pgn-extract", error))
            return dir / "pgn-extract";
    }
    // An empty path means not found, which the test turns into a failure and not a skip.
    return {};
}

// What pgn-extract made of a game: its Result tag and its move text without move numbers
// (the last word is the termination marker).
struct PeerGame {
    std::string resultTag;
    std::vector<std::string> moves;
    std::string marker;
    // The text of the program's log file; the test expects it to be empty.
    std::string diagnostics;
};

// Runs the program on one file and takes its output apart. The format is a single extra switch,
// such as --nochecks or -Wuci. Output and log have the same names in each run, so both are removed
// first; otherwise a run that wrote nothing would be judged by the files of the game before.
PeerGame RunPgnExtract(const fs::path& program, const fs::path& input, const fs::path& dir,
                       const char* format)
{
    PeerGame game;
    const fs::path output = dir / "peer_out.pgn";
    const fs::path log = dir / "peer_log.txt";
    fs::remove(output);
    fs::remove(log);
    // The single quotes let paths hold blanks, so the paths themselves must not hold a single
    // quote. What the program prints is thrown away; its messages are read from the log named by
    // -l.
    const std::string command = "'" + program.string() + "' -s " + format + " -o'" +
                                output.string() + "' -l'" + log.string() + "' '" +
                                input.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    game.diagnostics = ReadBytes(log);

    const std::string text = ReadBytes(output);
    size_t i = 0;
    std::string movetext;
    // Takes one line at a time. Of the tags only Result is kept; other lines go to the move text
    // with their line end put back, so that words on neighbouring lines do not run together.
    while (i < text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(i, end - i);
        std::string name, value;
        if (ParsePgnTag(line, name, value)) {
            if (name == "Result")
                game.resultTag = value;
        } else {
            movetext += line + "\n";
        }
        i = end + 1;
    }
    for (std::string& word : Words(movetext)) {
        // Drops words made of digits followed only by dots. For "12..." two digits are counted and
        // the rest is dots, so it is skipped. "1-0" has one digit but then a dash, so it stays and
        // can serve as the marker.
        size_t digits = 0;
        while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9')
            ++digits;
        if (digits > 0 && digits < word.size() && word.find_first_not_of('.', digits) ==
                                                      std::string::npos)
            continue; // "12." or "12..."
        game.moves.push_back(word);
    }
    // With no words at all the marker stays empty and cannot match an expected result.
    if (!game.moves.empty()) {
        game.marker = game.moves.back();
        game.moves.pop_back();
    }
    return game;
}

// The cast matters because std::tolower is undefined for negative values other than EOF, which a
// plain char may hold.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The result is written down by hand and not taken from the game, so it checks the writer
// independently. A "*" stands for a game still open after its last move.
struct ScriptedGame {
    const char* fen; // null for the start position
    std::vector<const char*> moves;
    const char* result;
};

// Builds the games, checks that together they hold the wanted kinds of moves, then writes each one
// and compares it with the peer in three ways: move texts, coordinates, and a reload of the peer's
// own rewrite.
TEST_F(PgnInterop, PgnExtractReadsOurGamesWithTheSameMoves)
{
    const fs::path program = FindPgnExtract();
    ASSERT_FALSE(program.empty()) << "pgn-extract is not installed (Debian package pgn-extract)";

    const ScriptedGame scripted[] = {
        // En passant, a capturing promotion, castling both ways, a knight move told apart by
        // its file.
        {nullptr,
         {"e4", "d5", "e5", "f5", "exf6", "Nc6", "fxg7", "Bf5", "gxh8=Q", "Qd6", "Nf3",
          "O-O-O", "Bb5", "e5", "O-O", "Nge7", "Nc3", "Kb8"},
         "*"},
        // Queens told apart by square, rank and file.
        {"8/8/1k6/8/4Q2Q/8/8/K6Q w - - 0 1", {"Qh4e1", "Kc7", "Q1e2", "Kd6", "Qhe1", "Kc5"}, "*"},
        // Dark first, from move 30: dark takes en passant and under-promotes by capture.
        {"4k3/8/8/8/1p6/8/P5p1/4K2R w K - 0 30",
         {"a4", "bxa3", "Kf2", "gxh1=N+", "Kg2", "a2", "Kxh1", "a1=Q+", "Kg2"},
         "*"},
        {"2r5/1P4k1/8/8/8/8/5p2/K7 b - - 0 40",
         {"f1=Q+", "Ka2", "Qc4+", "Ka3", "Kf7", "bxc8=R", "Qc5+", "Kb3"},
         "*"},
        {nullptr, {"f3", "e5", "g4", "Qh4#"}, "0-1"},
        {nullptr, {"e4", "e5", "Bc4", "Nc6", "Qh5", "Nf6", "Qxf7#"}, "1-0"},
        {nullptr,
         {"e3", "a5", "Qh5", "Ra6", "Qxa5", "h5", "h4", "Rah6", "Qxc7", "f6", "Qxd7+", "Kf7",
          "Qxb7", "Qd3", "Qxb8", "Qh7", "Qxc8", "Kg6", "Qe6"},
         "1/2-1/2"},
    };

    // The two vectors run in parallel: results[g] is the expected result of games[g], so each push
    // to one needs a push to the other.
    std::vector<std::unique_ptr<CChessPosition>> games;
    std::vector<std::string> results;
    for (const ScriptedGame& s : scripted) {
        auto game = std::make_unique<CChessPosition>();
        game->Initialize();
        if (s.fen)
            ASSERT_TRUE(game->SetPositionFromFen(s.fen)) << s.fen;
        else
            game->NewGame();
        for (const char* text : s.moves) {
            ChessMove move;
            ASSERT_TRUE(game->ParseLegalMove(text, move)) << text;
            ASSERT_TRUE(game->PlayMove(move)) << text;
        }
        games.push_back(std::move(game));
        results.emplace_back(s.result);
    }
    // Long games from fixed pseudo-random walks: wrapped lines, promotions, ambiguities.
    for (uint32_t seed : {3u, 11u, 29u}) {
        auto game = std::make_unique<CChessPosition>();
        game->Initialize();
        game->NewGame();
        core::Rand15Generator random(seed);
        // A result of 2 means the game is still running, so the walk ends at the game's end or
        // after 240 plies.
        for (int ply = 0; ply < 240 && game->GetGameResult() == 2; ++ply) {
            // The moves are generated on a copy, which leaves the game's own position alone. The
            // modulo relies on a running game having at least one legal move.
            CBoardPosition p = game->Position();
            MoveList legal;
            GenerateLegalMoves(p, legal);
            ASSERT_TRUE(game->PlayMove(legal[random.Next() % legal.count]));
        }
        const int result = game->GetGameResult();
        const bool mate = game->GetGameEndReason() == GameEndReason::kCheckmate;
        // After a mate the result value is the side that lost: kWhite gives "0-1". Any other
        // ending counts as a draw.
        results.emplace_back(result == 2 ? "*" : !mate ? "1/2-1/2" : result == kWhite ? "0-1" : "1-0");
        games.push_back(std::move(game));
    }

    // What the games hold between them.
    std::set<std::string> seen;
    for (size_t g = 0; g < games.size(); ++g) {
        seen.insert(results[g]);
        for (const HistoryEntry& e : games[g]->History()) {
            const std::string san = e.text;
            if (san == "O-O" || san == "O-O-O")
                seen.insert(san);
            if (e.move.IsEnPassant())
                seen.insert("en passant " + std::to_string(ColorOf(e.move.piece)));
            // Files the promotion under its piece and colour, so "gxh8=Q" by white is recorded as
            // "=Q 0".
            if (san.find('=') != std::string::npos)
                seen.insert(san.substr(san.find('=')) + " " + std::to_string(ColorOf(e.move.piece)));
            // Without the capture sign the length tells how a piece move was told apart: "Nf3" has
            // three characters and needs nothing, "Nge7" names a file, "Q1e2" a rank and "Qh4e1" a
            // square. This works because the history texts hold no check marks. Pawn moves start
            // in lower case and castling with O, so both are left out.
            std::string plain = san;
            plain.erase(std::remove(plain.begin(), plain.end(), 'x'), plain.end());
            if (std::isupper(static_cast<unsigned char>(plain[0])) && plain[0] != 'O' &&
                plain.size() > 3)
                seen.insert(plain.size() == 5       ? "by square"
                            : std::isdigit(plain[1]) ? "by rank"
                                                     : "by file");
        }
    }
    // Guards the coverage itself. If a script or a random walk changes and a kind of move
    // disappears, this fails instead of the comparisons below quietly testing less.
    for (const char* wanted : {"O-O", "O-O-O", "en passant 0", "en passant 1", "=Q 0", "=Q 1",
                               "=R 0", "=N 1", "by square", "by rank", "by file", "*",
                               "1-0", "0-1", "1/2-1/2"})
        EXPECT_EQ(seen.count(wanted), 1u) << "no game has " << wanted;

    for (size_t g = 0; g < games.size(); ++g) {
        CChessPosition& game = *games[g];
        SCOPED_TRACE("game " + std::to_string(g));
        const fs::path file = m_dir / ("game" + std::to_string(g) + ".pgn");
        ASSERT_TRUE(game.WritePgn(file.string().c_str(), "Forest", 1, 0.5f, 60.f, 60.f));

        // The switch drops check marks from the peer's output, since the history texts have none.
        const PeerGame san = RunPgnExtract(program, file, m_dir, "--nochecks");
        EXPECT_EQ(san.diagnostics, "");
        EXPECT_EQ(san.resultTag, results[g]);
        EXPECT_EQ(san.marker, results[g]);
        EXPECT_EQ(san.moves, HistoryTexts(game));

        // Coordinates show which piece the peer really moved, which a matching text alone would
        // not prove. Lower case makes the letter of a promotion compare equal however the peer
        // writes it.
        const PeerGame uci = RunPgnExtract(program, file, m_dir, "-Wuci");
        EXPECT_EQ(uci.diagnostics, "");
        std::vector<std::string> lowered;
        for (const std::string& move : uci.moves)
            lowered.push_back(Lower(move));
        EXPECT_EQ(lowered, HistoryLongAlgebraic(game));

        // pgn-extract's own rewrite of the file (with check marks) replays the same game.
        const fs::path rewritten = m_dir / "rewritten.pgn";
        const std::string command = "'" + program.string() + "' -s -o'" + rewritten.string() +
                                    "' '" + file.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        CChessPosition loaded;
        loaded.Initialize();
        // Starts at a value that is neither side, so the comparison below also proves that the
        // reader set it.
        int darkToMove = -1;
        ASSERT_TRUE(loaded.ReadPgnMoves(rewritten.string().c_str(), &darkToMove));
        EXPECT_EQ(HistoryTexts(loaded), HistoryTexts(game));
        EXPECT_EQ(loaded.GetFen(), game.GetFen());
        EXPECT_EQ(darkToMove, game.SideToMove());
    }
}

// --- Games other programs wrote ---------------------------------------------------

struct FixtureGame {
    const char* moves; // the main line, long algebraic
    const char* fen;   // where it starts, null for the start position
};

// The fixture's games in order: clock comments; nested variations with comments that
// hold brackets, NAGs and annotations; glued move numbers, line comments and escape
// lines; a set-up position; hyphenated long algebraic and zero castling.
const FixtureGame kFixtureGames[] = {
    {"e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 c2c3 g8f6 d2d4 e5d4 c3d4 c5b4 c1d2 b4d2 b1d2 d7d5 e4d5 "
     "f6d5 d1b3 c6a5 b3a4 c7c6 c4d5 d8d5 e1g1 e8g8 f1e1",
     nullptr},
    {"d2d4 g8f6 c2c4 e7e6 b1c3 f8b4 d1c2 e8g8 a2a3 b4c3 c2c3 d7d5 c1g5 h7h6 g5h4 c7c5 d4c5 "
     "b8c6 c4d5 e6d5 e2e3 d8a5 c3a5 c6a5 g1f3 c8e6",
     nullptr},
    {"e2e4 e7e6 d2d4 d7d5 e4e5 c7c5 c2c3 b8c6 g1f3 d8b6 a2a3 c5c4 b2b4 c4b3 d1b3 c8d7 b3b6 "
     "a7b6 f1d3 e8c8 c1e3 f7f6 e5f6 g7f6 e1g1 e6e5 d4e5 f6e5 f3e5 c6e5 e3f4 e5d3",
     nullptr},
    {"f2f1q a1a2 f1c4 a2a3 g7f7 b7c8n c4c5 a3b3", "2r5/1P4k1/8/8/8/8/5p2/K7 b - - 0 40"},
    {"e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1 f8c5 d2d3 d7d6 c1g5 h7h6 g5f6 d8f6 b1c3 e8g8 c3d5 "
     "f6d8 c2c3",
     nullptr},
};

// The games of a file, each from its "[Event" line.
std::vector<std::string> SplitGames(const std::string& bytes)
{
    // Each search starts one past the current game's first character. The line feed before the
    // next "[Event" stays with the earlier game, so the pieces joined together give back the
    // input. A file without a second such line comes back as one game.
    std::vector<std::string> games;
    size_t start = 0;
    for (;;) {
        size_t next = bytes.find("\n[Event ", start + 1);
        if (next == std::string::npos) {
            games.push_back(bytes.substr(start));
            return games;
        }
        games.push_back(bytes.substr(start, next + 1 - start));
        start = next + 1;
    }
}

// Expects text with bare line feeds; a carriage return already there would be doubled.
std::string WithCrLf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Replays each fixture game alone, with both kinds of line ends and with or without a byte-order
// mark, and then the whole file at once.
TEST_F(PgnInterop, GamesFromOtherProgramsReplayMoveForMove)
{
    // The path comes from the source file's name as compiled, so the test needs the source tree in
    // place when it runs.
    const fs::path fixture = fs::path(__FILE__).parent_path() / "data" / kFixture;
    const std::string bytes = ReadBytes(fixture);
    ASSERT_FALSE(bytes.empty()) << fixture;
    const std::vector<std::string> games = SplitGames(bytes);
    // Must hold before the loops, which use the same index for both lists.
    ASSERT_EQ(games.size(), std::size(kFixtureGames));

    for (const bool crlf : {false, true}) {
        for (size_t g = 0; g < games.size(); ++g) {
            SCOPED_TRACE(std::string(crlf ? "CRLF " : "LF ") + "game " + std::to_string(g));
            const FixtureGame& expected = kFixtureGames[g];
            // Each game alone, and with a byte-order mark before it.
            for (const std::string& prefix : {std::string(), std::string("\xEF\xBB\xBF")}) {
                const fs::path file = m_dir / "one.pgn";
                WriteBytes(file, prefix + (crlf ? WithCrLf(games[g]) : games[g]));
                CChessPosition game;
                game.Initialize();
                int darkToMove = -1;
                ASSERT_TRUE(game.ReadPgnMoves(file.string().c_str(), &darkToMove));
                EXPECT_EQ(HistoryLongAlgebraic(game), Words(expected.moves));
                EXPECT_EQ(darkToMove, game.SideToMove());
                // Taking back every move on a copy uncovers the position the game started from,
                // while the game keeps its history. This shows that the reader used the file's FEN
                // tag, or the start position where there is none.
                CBoardPosition initial = game.Position();
                while (!initial.history.Empty())
                    initial.UnmakeMove();
                EXPECT_EQ(WriteFen(initial), expected.fen ? expected.fen : kStartFen);
            }
        }
        // The whole file: the first game, up to its result.
        const fs::path file = m_dir / "all.pgn";
        // The other games follow in the same file, so a reader that ran on past the first result
        // would give a longer list of moves here.
        WriteBytes(file, crlf ? WithCrLf(bytes) : bytes);
        CChessPosition game;
        game.Initialize();
        ASSERT_TRUE(game.ReadPgnMoves(file.string().c_str(), nullptr));
        EXPECT_EQ(HistoryLongAlgebraic(game), Words(kFixtureGames[0].moves));
    }
}

} // namespace
