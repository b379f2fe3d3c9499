// The program started straight into a game from its command line, in a working folder
// with the game's data; the scene runs eight times as fast as real time.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ArenaTestSupport.h"

namespace {

class StraightStartTest : public ::testing::Test {
protected:
    // Runs the program with the arguments; answers its exit code (-1 when it did not end
    // by itself).
    int Run(const std::string& arguments)
    {
        const std::string command = "cd '" + m_folder.Path().string() +
                                    "' && SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null timeout 150 '" TORVANE_PROGRAM
                                    "' " + arguments + " > stdout.txt 2> errors.txt";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Log() const { return m_folder.Read("log.txt"); }
    // The program's own standard error, apart from the "stderr.txt" its levels write.
    std::string Errors() const { return m_folder.Read("errors.txt"); }

    ArenaFolder m_folder;
};

} // namespace

TEST_F(StraightStartTest, FoolsMateEndsTheProgramWithCodeZero)
{
    ASSERT_EQ(Run("--arena sands --moves \"f2f3 e7e5 g2g4 d8h4\" --exit-at-end --time-scale 8"), 0)
        << Errors() << Log();
    const std::string log = Log();
    EXPECT_NE(log.find("Quick start: arena sands, white human, dark computer, skill 4, 4 listed moves"),
              std::string::npos)
        << log;
    const char* moves[] = {"Move 1: f2f3 (f3)", "Move 2: e7e5 (e5)", "Move 3: g2g4 (g4)", "Move 4: d8h4 (Qh4"};
    std::size_t last = 0;
    for (const char* move : moves) {
        const std::size_t at = log.find(move);
        ASSERT_NE(at, std::string::npos) << move << "\n" << log;
        EXPECT_GT(at, last) << move;
        last = at;
    }
    // Every move walked its figure and came to rest; the mate gave the game to dark.
    EXPECT_EQ(CountOf(log, "figures at rest after"), 4u) << log;
    EXPECT_EQ(CountOf(log, "spy: tornado_Start 0"), 1u) << log;
    EXPECT_NE(log.find("Game over after 4 moves"), std::string::npos) << log;
    EXPECT_EQ(log.find("Invalid move"), std::string::npos) << log;
    EXPECT_EQ(log.find("no figure moved"), std::string::npos) << log;
    // The computer never got to move: the game ended with the listed moves.
    EXPECT_EQ(log.find("Move 5:"), std::string::npos) << log;
}

TEST_F(StraightStartTest, RefusedLinesAndMovesEndTheProgramWithTheirReason)
{
    struct Case {
        const char* arguments;
        int exitCode;
        const char* reason;
    };
    const Case cases[] = {
        {"--arena nowhere", 3, "unknown arena \"nowhere\""},
        {"--arena sands --skill 11", 3, "--skill needs a whole number in 0..9"},
        {"--arena sands --moves \"e2e4 e7-e5\"", 3, "\"e7-e5\" is not a move"},
        {"--arena sands --white computer --dark human", 3, "no game mode"},
        {"--arena sands --moves \"e3e4\" --exit-at-end --time-scale 8", 4, "listed move 1 (e3e4) refused: no figure on e3"},
        {"--arena sands --moves \"e2e4 e7e5 e4e6\" --time-scale 8", 4, "listed move 3 (e4e6) refused: not a legal move"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.arguments), c.exitCode) << c.arguments << "\n" << Errors();
        EXPECT_NE(Errors().find(c.reason), std::string::npos) << c.arguments << "\n" << Errors();
    }
    // The last run played the moves before the refused one, and no further.
    const std::string log = Log();
    EXPECT_NE(log.find("Move 2: e7e5 (e5)"), std::string::npos) << log;
    EXPECT_EQ(log.find("Move 3:"), std::string::npos) << log;
}

TEST_F(StraightStartTest, AMoveLimitAloneEndsTheProgram)
{
    // The listed move, then the computer's answer, which it thinks about while the
    // pawn's walk ends.
    ASSERT_EQ(Run("--arena sands --moves \"e2e4\" --max-moves 2 --time-scale 8"), 0) << Errors() << Log();
    const std::string log = Log();
    EXPECT_NE(log.find("Quick start: the move limit was reached after 2 moves"), std::string::npos) << log;
    EXPECT_EQ(log.find("Move 3:"), std::string::npos) << log;
    // Each move's figure walked: none is reported as standing still.
    EXPECT_EQ(CountOf(log, "figures at rest after"), 2u) << log;
    EXPECT_EQ(log.find("no figure moved"), std::string::npos) << log;
}

TEST_F(StraightStartTest, AnArenaScriptErrorIsReportedWithLuasMessage)
{
    // The arena's fill script fails before it makes the board.
    std::ofstream(m_folder.Path() / "scripts" / "sands.lua", std::ios::trunc) << "local x = nil\nx.field = 1\n";
    EXPECT_EQ(Run("--arena sands --time-scale 8"), 4) << Errors() << Log();
    const std::string errors = Errors();
    EXPECT_NE(errors.find("the game in the arena \"sands\" cannot start: the arena's script failed"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("sands.lua"), std::string::npos) << errors;
    EXPECT_NE(errors.find("attempt to index"), std::string::npos) << errors;
}

// The first failure is the one reported: the missing script, not what the scripts after
// it lack because of it.
TEST_F(StraightStartTest, AMissingArenaScriptIsReportedAsMissing)
{
    std::filesystem::remove(m_folder.Path() / "scripts" / "sands.lua");
    EXPECT_EQ(Run("--arena sands --time-scale 8"), 4) << Errors() << Log();
    const std::string errors = Errors();
    EXPECT_NE(errors.find("the arena's script failed: scripts\\sands.lua: failed to open"), std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("attempt to call a nil value"), std::string::npos) << errors;
}

TEST_F(StraightStartTest, AFigureThatCannotBeBuiltStopsTheStartWithItsReason)
{
    namespace fs = std::filesystem;
    const fs::path models = m_folder.Path() / "models";
    const fs::path pawn = models / "pawn.pm";
    const std::string whole = m_folder.Read("models/pawn.pm");
    ASSERT_GT(whole.size(), 100u);
    const fs::path pawnScript = m_folder.Path() / "scripts" / "pawn.lua";
    const std::string script = m_folder.Read("scripts/pawn.lua");
    ASSERT_FALSE(script.empty());
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"a missing model", [&] { fs::remove(pawn); }, "the model of the figure pawn_w0 could not be loaded"},
        {"a model cut in half", [&] { std::ofstream(pawn, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2); },
         "the model of the figure pawn_w0 could not be loaded"},
        // The script's own error, not the function it then lacks.
        {"a syntax error in the pawn's script",
         [&] { std::ofstream(pawnScript, std::ios::trunc) << "function pawn_Update(\n"; },
         "the script of the figure pawn_w0 failed: scripts\\pawn.lua:"},
        {"no figure scripts", [&] { fs::remove(m_folder.Path() / "scripts" / "figures.lua"); },
         "(pawn_Update) is missing"},
    };
    for (const Case& c : cases) {
        c.spoil();
        EXPECT_EQ(Run("--arena sands --time-scale 8"), 4) << c.what << "\n" << Errors();
        EXPECT_NE(Errors().find(c.reason), std::string::npos) << c.what << "\n" << Errors();
        std::ofstream(pawn, std::ios::binary | std::ios::trunc) << whole;
        std::ofstream(pawnScript, std::ios::binary | std::ios::trunc) << script;
    }
}

TEST_F(StraightStartTest, AnArenaScriptThatNeverReturnsIsStoppedAndReported)
{
    std::ofstream(m_folder.Path() / "scripts" / "sands.lua", std::ios::trunc) << "while true do end\n";
    EXPECT_EQ(Run("--arena sands --time-scale 8"), 4) << Errors() << Log();
    const std::string errors = Errors();
    EXPECT_NE(errors.find("cannot start: the arena's script failed"), std::string::npos) << errors;
    EXPECT_NE(errors.find("script stopped: it ran for more than"), std::string::npos) << errors;
}
