/*
 * Checks that a chess game saved as PGN reads back unchanged, that damaged or odd files are read
 * up to a defined point, and that a failed save never costs the previous one. Each test gets a new
 * folder and a freshly started game; it plays moves and saves them, or writes text by hand, and
 * then compares bytes, history and FEN. Games loaded for comparison need Initialize before a read,
 * while the reader itself sets up the starting position. The last tests drive the file writer into
 * faults through a setting of the whole process, and use child processes where the writer must be
 * limited or killed.
 */
#include "ChessTestUtil.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "chess/ChessPosition.h"
#include "chess/Pgn.h"
#include "core/Log.h"
#include "core/Random.h"
#include "platform/AtomicFile.h"

using namespace chess;
using namespace chesstest;

namespace {

class PgnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The random number keeps runs at the same time apart, so tests can use plain names such
        // as slot.pgn within the folder.
        m_dir = std::filesystem::path(::testing::TempDir()) /
                ("chess_pgn_" + std::to_string(std::random_device{}()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        m_game.Initialize();
        m_game.NewGame();
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Path(const char* name) const { return (m_dir / name).string(); }
    // Temporary files of a save beside the slot ("<slot>.<...>").
    static int Temporaries(const std::string& slot)
    {
        // The prefix ends in a dot, so for slot.pgn a file named slot.pgn.x counts, while slot.pgn
        // itself and other.pgn do not. Finding the prefix at position 0 is a test for how the name
        // starts.
        const std::filesystem::path path(slot);
        const std::string prefix = path.filename().string() + ".";
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
            count += entry.path().filename().string().rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    // Binary mode matters here, since several cases depend on exact carriage returns, zero bytes
    // or a byte-order mark.
    void Write(const std::string& path, const std::string& bytes) const
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Each text is resolved against the position reached so far, so parsing and playing must
    // alternate. A failed assertion leaves only this helper, not the calling test, which goes on
    // with the moves played until then.
    void PlayTexts(std::initializer_list<const char*> texts)
    {
        for (const char* text : texts) {
            ChessMove move;
            ASSERT_TRUE(m_game.ParseLegalMove(text, move)) << text;
            ASSERT_TRUE(m_game.PlayMove(move));
        }
    }
    std::vector<std::string> Texts(const CChessPosition& game) const
    {
        std::vector<std::string> out;
        for (const HistoryEntry& e : game.History())
            out.emplace_back(e.text);
        return out;
    }

    std::filesystem::path m_dir;
    CChessPosition m_game;
};

TEST_F(PgnTest, OneMoveFileHasTheExactLayout)
{
    // A game without moves is refused, and the refusal must not leave an empty file behind.
    EXPECT_FALSE(m_game.WritePgn(Path("empty.pgn").c_str(), "Forest", 0, 0.5f, 1.f, 2.f));
    EXPECT_FALSE(std::filesystem::exists(Path("empty.pgn")));

    PlayTexts({"e4"});
    ASSERT_TRUE(m_game.WritePgn(Path("one.pgn").c_str(), "Forest", 2, 0.5f, 61.9f, 7.2f));
    const std::string bytes = Read(Path("one.pgn"));
    // The date changes from day to day, so it is cut out of the file and only its shape is
    // checked: ten characters with dots at 4 and 7. The 7 added to the start is the length of the
    // text searched for.
    const size_t dateStart = bytes.find("[Date \"");
    ASSERT_NE(dateStart, std::string::npos);
    const std::string date = bytes.substr(dateStart + 7, 10);
    EXPECT_EQ(date.size(), 10u);
    EXPECT_EQ(date[4], '.');
    EXPECT_EQ(date[7], '.');
    // Times are written as whole seconds with the fraction dropped, 61.9 as 61 and 7.2 as 7, and
    // the difficulty with two decimals.
    const std::string expected = "[Event \"\"]\n"
                                 "[Site \"\"]\n"
                                 "[Date \"" + date + "\"]\n"
                                 "[Round \"\"]\n"
                                 "[White \"Player\"]\n"
                                 "[Black \"Torvane\"]\n"
                                 "[Result \"*\"]\n"
                                 "[Arena \"Forest\"]\n"
                                 "[Mode \"2\"]\n"
                                 "[Difficulty \"0.50\"]\n"
                                 "[WhiteTime \"61\"]\n"
                                 "[DarkTime \"7\"]\n"
                                 "\n"
                                 "1. e4 *\n\n";
    EXPECT_EQ(bytes, expected);

    CChessPosition loaded;
    loaded.Initialize();
    int darkToMove = -1;
    ASSERT_TRUE(loaded.ReadPgnMoves(Path("one.pgn").c_str(), &darkToMove));
    EXPECT_EQ(darkToMove, 1);
    EXPECT_EQ(loaded.SideToMove(), kDark);
}

TEST_F(PgnTest, WrittenGameReadsBackWithHistoryAndHeaders)
{
    // Castling both ways, en passant, a promotion with capture, checks and a mate.
    PlayTexts({"e4", "d5", "e5", "f5", "exf6", "Nc6", "fxg7", "Bf5", "gxh8=Q", "Qd6", "Nf3",
               "O-O-O", "Bb5", "e5", "O-O", "Bh3", "gxh3", "Qg6+", "Kh1", "Qe4", "d3", "Qxf3+",
               "Kg1"});
    // The values are chosen to survive the format: whole seconds, and a difficulty that two
    // decimals hold exactly. Otherwise the comparisons below would fail through rounding alone.
    ASSERT_TRUE(m_game.WritePgn(Path("game.pgn").c_str(), "Dark Forest", 1, 0.25f, 100.f, 99.f));

    // None of these starting values equals a saved one, so each match below proves that the reader
    // filled it in.
    char arena[CChessPosition::kArenaNameSize] = "unchanged";
    int mode = -1;
    float difficulty = -1, whiteTime = -1, darkTime = -1;
    CChessPosition loaded;
    loaded.Initialize();
    ASSERT_TRUE(loaded.ReadPgnHeader(Path("game.pgn").c_str(), arena, &mode, &difficulty,
                                     &whiteTime, &darkTime));
    EXPECT_STREQ(arena, "Dark Forest");
    EXPECT_EQ(mode, 1);
    EXPECT_FLOAT_EQ(difficulty, 0.25f);
    EXPECT_FLOAT_EQ(whiteTime, 100.f);
    EXPECT_FLOAT_EQ(darkTime, 99.f);

    int darkToMove = -1;
    ASSERT_TRUE(loaded.ReadPgnMoves(Path("game.pgn").c_str(), &darkToMove));
    EXPECT_EQ(Texts(loaded), Texts(m_game));
    EXPECT_EQ(loaded.Position().key, m_game.Position().key);
    EXPECT_EQ(loaded.GetFen(), m_game.GetFen());
    EXPECT_EQ(darkToMove, 1);
}

TEST_F(PgnTest, LongGameWrapsAtBlanksWithinEightyColumns)
{
    // A long game from a fixed pseudo-random walk over the legal moves, saved after every
    // move so that each way of ending the last line is seen.
    core::Rand15Generator random(7);
    // A result of 2 means still running, so the walk stops early if the game ends.
    for (int ply = 0; ply < 160 && m_game.GetGameResult() == 2; ++ply) {
        CBoardPosition p = m_game.Position();
        MoveList legal;
        GenerateLegalMoves(p, legal);
        ASSERT_GT(legal.count, 0);
        ASSERT_TRUE(m_game.PlayMove(legal[random.Next() % legal.count]));

        ASSERT_TRUE(m_game.WritePgn(Path("long.pgn").c_str(), "Forest", 0, 1.f, 0, 0));
        const std::string bytes = Read(Path("long.pgn"));
        // The first empty line ends the tags, and the 2 steps over it. The two line feeds that
        // close the file are cut off as well, so what remains is the move text with only its
        // wrapping line breaks.
        const size_t start = bytes.find("\n\n") + 2;
        ASSERT_EQ(bytes.substr(bytes.size() - 2), "\n\n");
        const std::string movetext = bytes.substr(start, bytes.size() - 2 - start);
        std::vector<std::string> lines;
        size_t from = 0, nl;
        while ((nl = movetext.find('\n', from)) != std::string::npos) {
            lines.push_back(movetext.substr(from, nl - from));
            from = nl + 1;
        }
        // The last line has no line feed after the cut above, so the loop does not see it.
        lines.push_back(movetext.substr(from));
        // Puts one blank where each line break was. If this equals the unwrapped text, the writer
        // broke lines only at blanks and lost or doubled none.
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_LE(lines[i].size(), 80u) << "after ply " << ply << ": " << lines[i];
            ASSERT_FALSE(lines[i].empty());
            EXPECT_NE(lines[i][0], ' ');
            EXPECT_NE(lines[i].back(), ' ');
            joined += lines[i] + (i + 1 < lines.size() ? " " : "");
        }
        // Unwrapped, the text is every move with its number, then the result.
        std::string plain;
        // Numbers stand before white's moves only: index 0 gives "1. ", index 1 nothing and index
        // 2 "2. ". This holds because the game begins at the start position with white to move.
        for (uint32_t i = 0; i < m_game.History().Count(); ++i) {
            if (i % 2 == 0)
                plain += std::to_string(i / 2 + 1) + ". ";
            plain += std::string(m_game.History()[i].text) + " ";
        }
        // Any ending of this walk is expected to be a draw. A seed whose walk ends in mate would
        // need another marker here.
        plain += m_game.GetGameResult() == 2 ? "*" : "1/2-1/2";
        ASSERT_EQ(joined, plain);

        CChessPosition loaded;
        loaded.Initialize();
        int darkToMove = -1;
        ASSERT_TRUE(loaded.ReadPgnMoves(Path("long.pgn").c_str(), &darkToMove));
        ASSERT_EQ(Texts(loaded), Texts(m_game));
        ASSERT_EQ(darkToMove, m_game.SideToMove());
    }
    // Makes sure that the walk was long enough for wrapped lines to occur at all; a seed that
    // ended early would make the test weak without failing it.
    ASSERT_GT(m_game.History().Count(), 60u);
}

TEST_F(PgnTest, EndedGamesWriteTheirResultAsTagAndMarker)
{
    struct Case {
        std::vector<const char*> moves;
        const char* result;
    };
    const Case cases[] = {
        {{"e4"}, "*"},
        {{"f3", "e5", "g4", "Qh4"}, "0-1"},
        {{"e4", "e5", "Bc4", "Nc6", "Qh5", "Nf6", "Qxf7"}, "1-0"},
        // Stalemate: dark to move with no move.
        {{"e3", "a5", "Qh5", "Ra6", "Qxa5", "h5", "h4", "Rah6", "Qxc7", "f6", "Qxd7", "Kf7",
          "Qxb7", "Qd3", "Qxb8", "Qh7", "Qxc8", "Kg6", "Qe6"},
         "1/2-1/2"},
        // The start position a third time.
        {{"Nf3", "Nf6", "Ng1", "Ng8", "Nf3", "Nf6", "Ng1", "Ng8"}, "1/2-1/2"},
    };
    for (const Case& c : cases) {
        // All cases share one game object, so each must start over.
        m_game.NewGame();
        for (const char* text : c.moves) {
            ChessMove move;
            ASSERT_TRUE(m_game.ParseLegalMove(text, move)) << text;
            ASSERT_TRUE(m_game.PlayMove(move));
        }
        ASSERT_TRUE(m_game.WritePgn(Path("r.pgn").c_str(), "Forest", 0, 1.f, 0, 0));
        const std::string bytes = Read(Path("r.pgn"));
        // The leading line feed ties the match to the start of a line, and so to a whole tag.
        EXPECT_NE(bytes.find("\n[Result \"" + std::string(c.result) + "\"]\n"), std::string::npos)
            << bytes;
        // For the first case this is " e4 *" and two line feeds. The match needs blanks before the
        // last move and before the result, so a new case must not be of a length that wraps its
        // line at either place.
        const std::string ending = " " + std::string(m_game.History().Last().text) + " " +
                                   c.result + "\n\n";
        ASSERT_GE(bytes.size(), ending.size());
        EXPECT_EQ(bytes.substr(bytes.size() - ending.size()), ending) << bytes;

        CChessPosition loaded;
        loaded.Initialize();
        int darkToMove = -1;
        ASSERT_TRUE(loaded.ReadPgnMoves(Path("r.pgn").c_str(), &darkToMove));
        EXPECT_EQ(Texts(loaded), Texts(m_game));
    }
}

TEST_F(PgnTest, GameFromAPositionWritesAndReadsItsFen)
{
    // Dark moves first, from move 30: the first move number carries an ellipsis.
    const char* fen = "r3k2r/8/8/8/3pP3/8/8/R3K2R b KQkq e3 0 30";
    ASSERT_TRUE(m_game.SetPositionFromFen(fen));
    PlayTexts({"dxe3", "O-O", "e2", "Rf2", "e1=Q+", "Rf1"});
    ASSERT_TRUE(m_game.WritePgn(Path("fen.pgn").c_str(), "Forest", 0, 1.f, 0, 0));
    const std::string bytes = Read(Path("fen.pgn"));
    // Also fixes the place of the two tags: they are the last ones, directly before the empty line
    // that ends the tag section.
    EXPECT_NE(bytes.find("\n[SetUp \"1\"]\n[FEN \"" + std::string(fen) + "\"]\n\n"),
              std::string::npos)
        << bytes;
    // The promotion was entered with a check mark but is written without one. Black's first move
    // gets "30...", and the numbers go on from there with white's 31.
    EXPECT_NE(bytes.find("\n30... dxe3 31. O-O e2 32. Rf2 e1=Q 33. Rf1 *\n\n"), std::string::npos)
        << bytes;

    CChessPosition loaded;
    loaded.Initialize();
    int darkToMove = -1;
    ASSERT_TRUE(loaded.ReadPgnMoves(Path("fen.pgn").c_str(), &darkToMove));
    EXPECT_EQ(Texts(loaded), Texts(m_game));
    EXPECT_EQ(loaded.GetFen(), m_game.GetFen());
    EXPECT_EQ(darkToMove, 1);

    // A game from the start position names no position.
    m_game.NewGame();
    PlayTexts({"d4"});
    ASSERT_TRUE(m_game.WritePgn(Path("start.pgn").c_str(), "Forest", 0, 1.f, 0, 0));
    EXPECT_EQ(Read(Path("start.pgn")).find("FEN"), std::string::npos);
}

TEST_F(PgnTest, HeaderReaderTable)
{
    // The expected values tell two cases apart. "unchanged" and -1 mean that the reader left the
    // argument alone because the tag is absent or malformed; 0 means the tag was there but its
    // value was no usable number.
    struct Case {
        const char* text;
        const char* arena;
        int mode;
        float difficulty;
        float whiteTime;
    };
    // Far longer than the arena buffer. The Mode tag on the next line shows that the reader still
    // finds its way after cutting the long value.
    const std::string longValue(5000, 'x');
    const std::string longLine = "[Arena \"" + longValue + "\"]\n[Mode \"3\"]\n";
    // Rules seen in the rows: tag names match in any case, a mode too large for an int becomes the
    // largest int, "nan" and "1e99" become 0, and a tag line without its end is skipped while the
    // next one is read. Tags after the first move text are ignored.
    const Case cases[] = {
        {"[Arena \"Forest\"]\n[difficulty \"0.50\"]\n\n1. e4\n", "Forest", -1, 0.5f, -1},
        {"[ARENA \"Lava Cave\"]\r\n[Mode \"1\"]\r\n[WhiteTime \"12.5\"]\r\n\r\n", "Lava Cave", 1,
         -1, 12.5f},
        {"[Event \"\"]\n[Mode \"abc\"]\n[Difficulty \"x\"]\n", "unchanged", 0, 0, -1},
        {"[Mode \"99999999999\"]\n[Difficulty \"nan\"]\n[WhiteTime \"1e99\"]\n", "unchanged",
         2147483647, 0, 0},
        {"[Arena \"Quote \\\" inside\"]\n", "Quote \" inside", -1, -1, -1},
        {"[Arena \"no end\n[Mode \"4\"]\n", "unchanged", 4, -1, -1},
        {"[Arena\n[]\n[ \"x\"]\n[Mode 5]\n[Mode \"6\"\n", "unchanged", -1, -1, -1},
        {"1. e4 e5\n[Mode \"7\"]\n", "unchanged", -1, -1, -1},
        {"", "unchanged", -1, -1, -1},
        {longLine.c_str(), nullptr, 3, -1, -1},
        {"\xEF\xBB\xBF[Arena \"Forest\"]\n[Mode \"8\"]\n", "Forest", 8, -1, -1},
    };
    for (const Case& c : cases) {
        Write(Path("h.pgn"), c.text);
        char arena[CChessPosition::kArenaNameSize] = "unchanged";
        int mode = -1;
        float difficulty = -1, whiteTime = -1, darkTime = -1;
        ASSERT_TRUE(m_game.ReadPgnHeader(Path("h.pgn").c_str(), arena, &mode, &difficulty,
                                         &whiteTime, &darkTime))
            << c.text;
        // A null arena marks the row with the long value, which is checked by its first 127
        // characters instead.
        if (c.arena) {
            EXPECT_STREQ(arena, c.arena) << c.text;
        } else {
            EXPECT_EQ(std::string(arena), longValue.substr(0, 127));
        }
        EXPECT_EQ(mode, c.mode) << c.text;
        EXPECT_FLOAT_EQ(difficulty, c.difficulty) << c.text;
        EXPECT_FLOAT_EQ(whiteTime, c.whiteTime) << c.text;
        // Every out-parameter may be left out.
        EXPECT_TRUE(m_game.ReadPgnHeader(Path("h.pgn").c_str(), nullptr, nullptr, nullptr,
                                         nullptr, nullptr));
    }
    // Here the result reports only whether the file could be opened, since no argument is passed
    // that could be filled.
    EXPECT_FALSE(m_game.ReadPgnHeader(Path("missing.pgn").c_str(), nullptr, nullptr, nullptr,
                                      nullptr, nullptr));
}

TEST_F(PgnTest, HostileMovetextReplaysThePrefixWithoutHarm)
{
    struct Case {
        std::string text;
        int moves; // plies replayed
    };
    // A valid opening followed by 4000 arbitrary bytes. The factor is odd, so each run of 256
    // steps goes through every byte value once, beginning with zero. The text is a std::string
    // because a zero byte would end a C string.
    std::string binary = "1. e4 e5 2. ";
    for (int i = 0; i < 4000; ++i)
        binary += static_cast<char>((i * 7919) & 0xFF);
    // Replay stops at the first word that is not a legal move, or at a result: in the third row
    // "1/2-1/2" comes after six plies, so Ba4 is not played. A wrong count of dots after a move
    // number does no harm, as "2... Nf3" shows.
    const Case cases[] = {
        {"[Event \"\"]\n\n1. e4 e5 2. Nf3 Nc6 *\n\n", 4},
        {"1. e4 e5 2. Nf3 1-0", 3},
        {"1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1/2-1/2 4. Ba4", 6},
        {"1. e4 e5 2. Nf", 2},                       // truncated
        {"1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Bxa6 garbage", 7},
        {"1. e4 e5 2. Ke3", 2},                      // illegal
        {"1.e4 e5 2.Nf3 {a comment, 3. d4} Nc6 (2... d6 3. d4) 3. Bb5 $1 a6 ;rest\n4. Ba4", 7},
        {"1. e4 e5 2. Nf3 Nc6 3. Bb5 " + std::string(300, 'N') + " a6", 5},
        {"1. e4 e5 2... Nf3", 3},
        {"{unterminated comment 1. e4", 0},
        {"(((((((", 0},
        {"\x01\x02\x03\x04", 0},
        {binary, 2},
        {"1. e4 e5\r\n2. Nf3 Nc6\r\n3. Bb5 *\r\n", 5},
        {"1. e2e4 e7e5 2. g1f3 b8c6", 4},
        {"1. e4 e5 2. e4e5q", 2},
    };
    for (const Case& c : cases) {
        Write(Path("m.pgn"), c.text);
        int darkToMove = -1;
        // Damaged text still counts as a successful read. Each call replaces the game of the case
        // before, so the plies do not add up from row to row.
        ASSERT_TRUE(m_game.ReadPgnMoves(Path("m.pgn").c_str(), &darkToMove)) << c.text;
        EXPECT_EQ(static_cast<int>(m_game.History().Count()), c.moves) << c.text;
        // All these games begin at the start position, so an odd number of plies means that dark
        // is to move.
        EXPECT_EQ(darkToMove, c.moves % 2) << c.text;
        EXPECT_TRUE(m_game.Position().IsConsistent());
    }

    // A file that cannot be opened changes nothing.
    PlayTexts({"d4"});
    const std::string fen = m_game.GetFen();
    int darkToMove = -1;
    EXPECT_FALSE(m_game.ReadPgnMoves(Path("missing.pgn").c_str(), &darkToMove));
    // The argument keeps its starting value as well, so a caller can rely on nothing being touched
    // when the read fails.
    EXPECT_EQ(darkToMove, -1);
    EXPECT_EQ(m_game.GetFen(), fen);
}

TEST_F(PgnTest, ReaderSkipsCommentsInsideVariationsAndStartsFromTheTags)
{
    struct Case {
        std::string text;
        std::vector<std::string> moves; // as replayed
        const char* fen;                // where the game started, null for the start
    };
    // Parentheses inside a brace comment, a line comment or an escape line must not change the
    // nesting. In the first row, counting the one in braces would close the variation early, and
    // d5 would be played as the reply to e4. In the third, counting it would keep the variation
    // open and swallow e5 and Nf3.
    const Case cases[] = {
        {"1. e4 ( 1. d4 { ) } d5 ) 1... e5 *", {"e4", "e5"}, nullptr},
        {"1. e4 ( 1. d4 ; )\n d5 ) 1... e5 *", {"e4", "e5"}, nullptr},
        {"1. e4 ( 1. d4 { ( } d5 ) 1... e5 2. Nf3 *", {"e4", "e5", "Nf3"}, nullptr},
        {"1. e4 ( 1. d4 ; (\n d5 ) e5 2. Nf3 *", {"e4", "e5", "Nf3"}, nullptr},
        {"1. e4 ( 1. d4 ( 1. c4 { ) ) } e5 ) d5 ) e5 *", {"e4", "e5"}, nullptr},
        {"1. e4 ( 1. d4\n%  ) escape\nd5 ) e5 2. Nf3 *", {"e4", "e5", "Nf3"}, nullptr},
        {"\xEF\xBB\xBF[Event \"x\"]\n\n1. e4 e5 *", {"e4", "e5"}, nullptr},
        {"\xEF\xBB\xBF" "1. d4 *", {"d4"}, nullptr},
        // The next game's tags end a game without a result.
        {"[Event \"a\"]\n\n1. e4 e5\n\n[Event \"b\"]\n\n1. d4 d5 *", {"e4", "e5"},
         nullptr},
        {"[Event \"x\"]\n[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n"
         "1. e4 Kd7 2. e5 *",
         {"e4", "Kd7", "e5"}, "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"},
        {"[fen \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 12\"]\n\n12... Kd7 13. e4 *", {"Kd7", "e4"},
         "4k3/8/8/8/8/8/4P3/4K3 b - - 0 12"},
        {"[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\"]\n\n*", {},
         "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1"},
    };
    for (const Case& c : cases) {
        Write(Path("v.pgn"), c.text);
        int darkToMove = -1;
        ASSERT_TRUE(m_game.ReadPgnMoves(Path("v.pgn").c_str(), &darkToMove)) << c.text;
        EXPECT_EQ(Texts(m_game), c.moves) << c.text;
        EXPECT_EQ(darkToMove, m_game.SideToMove()) << c.text;
        // Taking every move back on a copy gives the position the game began with. For the row
        // without moves it is the loaded position itself.
        CBoardPosition initial = m_game.Position();
        while (!initial.history.Empty())
            initial.UnmakeMove();
        EXPECT_EQ(WriteFen(initial), c.fen ? c.fen : kStartFen) << c.text;
    }
}

TEST_F(PgnTest, GameThatCannotBeSetUpIsRefusedWithALogLine)
{
    CConsoleLines console;
    SetLogConsole(&console);
    // A board with too few ranks, a side to move that is neither w nor b, and a SetUp tag without
    // its FEN. The move after the tags is an ordinary one, so the refusal comes from the tags and
    // not from the moves.
    const std::string refused[] = {
        "[SetUp \"1\"]\n[FEN \"8/8/8/8 w - -\"]\n\n1. e4 *",
        "[FEN \"4k3/8/8/8/8/8/4P3/4K3 x - - 0 1\"]\n\n1. e4 *",
        "[SetUp \"1\"]\n\n1. e4 *",
    };
    for (const std::string& text : refused) {
        // One move is played first so that the game differs from a fresh one. A reader that
        // cleared the game before refusing the file would then show up in the FEN and in the
        // count.
        m_game.NewGame();
        PlayTexts({"d4"});
        const std::string fen = m_game.GetFen();
        Write(Path("bad.pgn"), text);
        const size_t linesBefore = console.Lines().size();
        int darkToMove = -1;
        EXPECT_FALSE(m_game.ReadPgnMoves(Path("bad.pgn").c_str(), &darkToMove)) << text;
        EXPECT_EQ(darkToMove, -1);
        EXPECT_EQ(m_game.GetFen(), fen);
        EXPECT_EQ(m_game.History().Count(), 1u);
        ASSERT_GT(console.Lines().size(), linesBefore) << text;
        EXPECT_NE(console.Lines()[1].find("bad.pgn"), std::string::npos) << console.Lines()[1];
    }
    SetLogConsole(nullptr);
}

TEST_F(PgnTest, TagLineParser)
{
    std::string name, value;
    EXPECT_TRUE(ParsePgnTag("[Arena \"Forest\"]", name, value));
    EXPECT_EQ(name, "Arena");
    EXPECT_EQ(value, "Forest");
    // Blanks are accepted around the brackets and between name and value. The C++ literal puts two
    // backslashes into the line, and the parser turns them into one.
    EXPECT_TRUE(ParsePgnTag("  [ Site   \"a \\\\ b\" ] ", name, value));
    EXPECT_EQ(name, "Site");
    EXPECT_EQ(value, "a \\ b");
    // An overlong name is cut to 127 characters, and the line still counts as a tag.
    EXPECT_TRUE(ParsePgnTag("[" + std::string(300, 'N') + " \"v\"]", name, value));
    EXPECT_EQ(name.size(), 127u);
    // Each of these lacks a part of the form: a bracket, the name, the value or its quotes.
    for (const char* bad : {"", "[", "[Name]", "[Name \"v\"", "Name \"v\"]", "[\"v\"]",
                            "[Name v]"})
        EXPECT_FALSE(ParsePgnTag(bad, name, value)) << bad;
}

} // namespace

TEST_F(PgnTest, ADamagedMoveListSaysWhereItStops)
{
    // The move number and the token say where replay stopped. They are compared only for
    // incomplete lists, so the 0 and the empty token in the complete rows are placeholders.
    struct Case {
        std::string text;
        bool complete;
        int moveNumber;
        const char* token;
    };
    // A list is complete only when it reaches a result: stopping cleanly after Bb5 still counts as
    // damaged, with number 3 and an empty token. In the last row the two control bytes are
    // reported as two question marks, and the number stays 2 because they stand in place of dark's
    // second move.
    const Case cases[] = {
        {"1. e4 e5 2. Nf3 Nc6 *\n", true, 0, ""},
        {"1. e4 e5 2. Nf3 1-0\n", true, 0, ""},
        {"1. e4 e5 2. Nf", false, 2, "Nf"},          // cut in a move
        {"1. e4 e5 2. Nf3 Nc6 3. Bb5", false, 3, ""}, // cut after a move: no result
        {"1. e4 e5 2. Ke3 Nc6 *", false, 2, "Ke3"},   // an illegal move
        {"1. e4 e5 2. Nf3 \x01\x02 *", false, 2, "??"},
    };
    for (const Case& c : cases) {
        Write(Path("m.pgn"), "[Event \"\"]\n\n" + c.text);
        chess::PgnMovesReport report;
        // The call succeeds even for a damaged list, so a caller has to look at the report to
        // learn that moves were lost.
        ASSERT_TRUE(m_game.ReadPgnMoves(Path("m.pgn").c_str(), nullptr, &report)) << c.text;
        EXPECT_EQ(report.complete, c.complete) << c.text;
        if (!c.complete) {
            EXPECT_EQ(report.moveNumber, c.moveNumber) << c.text;
            EXPECT_EQ(report.token, c.token) << c.text;
        }
    }
}

TEST_F(PgnTest, ASaveThatFailsAnywhereKeepsTheLastSave)
{
    PlayTexts({"e4", "e5"});
    const std::string slot = Path("slot.pgn");
    ASSERT_TRUE(m_game.WritePgn(slot.c_str(), "Forest", 0, 0.5f, 1.f, 2.f));
    const std::string last = Read(slot);
    // The game now differs from the saved one, so any part of a new save that reached the slot
    // would show up against the old bytes.
    PlayTexts({"Nf3", "Nc6"});

    // A writer that fails after every count of bytes, and at the close.
    std::vector<platform::FileWriteFault> faults;
    // A -1 switches a byte limit off. The file being saved is 203 bytes long, so the limit of 200
    // strikes just before its end. If the tags or the moves became shorter, that row would no
    // longer fail and the check below would break.
    for (int64_t bytes : {0, 1, 7, 64, 200})
        faults.push_back({bytes, false, -1, false});
    faults.push_back({-1, true, -1, false});
    for (const platform::FileWriteFault& fault : faults) {
        // The fault applies to the whole process, so it is set for one save only and cleared
        // before anything else is written.
        platform::SetFileWriteFault(fault);
        EXPECT_FALSE(m_game.WritePgn(slot.c_str(), "Forest", 0, 0.5f, 1.f, 2.f)) << fault.failAfterBytes;
        platform::SetFileWriteFault({});
        EXPECT_EQ(Read(slot), last) << fault.failAfterBytes;
        EXPECT_EQ(Temporaries(slot), 0) << fault.failAfterBytes;
    }

    // A disk that is full: the files of this process may not grow past 100 bytes.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process when a file would grow past the limit. Ignored,
        // it lets the write fail with an error, which is what the saving code has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The status is 0 when the save was refused, as it should be. Leaving through _exit keeps
        // the child from running the test program's exit handlers and from flushing output buffers
        // copied from the parent.
        _exit(m_game.WritePgn(slot.c_str(), "Forest", 0, 0.5f, 1.f, 2.f) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a save onto a full disk reported success";
    EXPECT_EQ(Read(slot), last);
    EXPECT_EQ(Temporaries(slot), 0);

    // A folder that cannot be written: refused, nothing made.
    EXPECT_FALSE(m_game.WritePgn(Path("missing/slot.pgn").c_str(), "Forest", 0, 0.5f, 1.f, 2.f));

    // A whole save replaces the last one.
    ASSERT_TRUE(m_game.WritePgn(slot.c_str(), "Forest", 0, 0.5f, 1.f, 2.f));
    EXPECT_NE(Read(slot).find("2. Nf3 Nc6"), std::string::npos);
}

TEST_F(PgnTest, AKillDuringASaveLeavesTheOldSaveOrTheNewOne)
{
    PlayTexts({"e4", "e5"});
    const std::string slot = Path("slot.pgn");
    ASSERT_TRUE(m_game.WritePgn(slot.c_str(), "Forest", 0, 0.5f, 1.f, 2.f));
    const std::string first = Read(slot);
    PlayTexts({"Nf3", "Nc6", "Bb5", "a6"});
    // Saves the longer game to another file to learn the exact bytes a finished save gives. The
    // arguments must match those of the saves below, since both the length and the content are
    // used for comparison.
    const std::string second = [&] {
        const std::string other = Path("other.pgn");
        EXPECT_TRUE(m_game.WritePgn(other.c_str(), "Forest", 0, 0.5f, 1.f, 2.f));
        return Read(other);
    }();
    const auto size = static_cast<int64_t>(second.size());
    // A process that saves the longer game over the slot, killed at chosen points of its
    // write: before any byte, within the data, with every byte written but not flushed,
    // and with the file flushed just before it replaces the slot.
    struct Point {
        // With -1 there is no kill by byte count, and only the stop before the rename applies.
        int64_t afterBytes;
        bool beforeRename;
    };
    for (const Point point : {Point{0, false}, Point{1, false}, Point{size / 2, false}, Point{size - 1, false},
                              Point{size, false}, Point{-1, true}}) {
        SCOPED_TRACE(point.beforeRename ? std::string("before the rename")
                                        : "after " + std::to_string(point.afterBytes) + " bytes");
        // The child works on its own copy of the game and of the fault setting, so the parent
        // needs no clean-up between points.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::FileWriteFault fault;
            fault.killAfterBytes = point.afterBytes;
            fault.killBeforeRename = point.beforeRename;
            platform::SetFileWriteFault(fault);
            m_game.WritePgn(slot.c_str(), "Forest", 0, 0.5f, 1.f, 2.f);
            // Reached only if the writer was not killed. The normal exit then fails the check for
            // a signal below, so a point that is never hit cannot pass unnoticed.
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not stopped at its point";
        // All the points lie before the rename, so the slot must still hold the old save in full,
        // even when every byte of the new one had been written.
        EXPECT_EQ(Read(slot), first);
    }
    // The next save leaves no temporary of the killed writers behind.
    ASSERT_TRUE(m_game.WritePgn(slot.c_str(), "Forest", 0, 0.5f, 1.f, 2.f));
    EXPECT_EQ(Read(slot), second);
    EXPECT_EQ(Temporaries(slot), 0);
}
