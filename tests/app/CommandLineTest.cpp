// The command line: a game straight from it, and the lines the program refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLine.h"
#include "MainFrame.h"

namespace {

// Splits a line roughly as a shell would: spaces part the words except between double quotes, and
// the quotes themselves are dropped. Runs of spaces make no empty words, so a quoted value reaches
// the parser as one argument: --moves "e2e4 e7" gives two words.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no space behind it to push it.
    if (!word.empty())
        words.push_back(word);
    return words;
}

} // namespace

TEST(CommandLineTest, NoArgumentsStartsTheMenus)
{
    ProgramOptions options;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({}, options, error)) << error;
    EXPECT_FALSE(options.startGame);
    EXPECT_FALSE(options.hasTimeScale);
}

TEST(CommandLineTest, AGameWithItsSidesMovesAndEnd)
{
    ProgramOptions options;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(Words("--arena sands --white computer --dark computer --skill 9 "
                                       "--moves \"f2f3 e7e5,g2g4  e7e8q\" --exit-at-end --max-moves 20 "
                                       "--time-scale 8"),
                                 options, error))
        << error;
    EXPECT_TRUE(options.startGame);
    EXPECT_EQ(options.game.arena, "sands");
    EXPECT_TRUE(options.game.whiteComputer);
    EXPECT_TRUE(options.game.darkComputer);
    EXPECT_EQ(options.game.skill, 9);
    // The moves arrive as a single argument and are split by the parser, which has to take a
    // comma, a space and a double space alike.
    EXPECT_EQ(options.game.moves, (std::vector<std::string>{"f2f3", "e7e5", "g2g4", "e7e8q"}));
    EXPECT_TRUE(options.game.exitAtEnd);
    EXPECT_EQ(options.game.maxMoves, 20);
    EXPECT_TRUE(options.hasTimeScale);
    EXPECT_FLOAT_EQ(options.timeScale, 8.0f);
    // No option on the line asked for this: a game started from the command line gets it by
    // itself.
    EXPECT_TRUE(options.game.exitOnFailure);

    // The defaults: a player as white against the computer, skill 4.
    ASSERT_TRUE(ParseCommandLine(Words("--arena sands"), options, error)) << error;
    // The same options object is parsed into again, so these checks also show that the skill of 9,
    // the computer as white, the moves and the exit flag of the first line do not linger.
    EXPECT_FALSE(options.game.whiteComputer);
    EXPECT_TRUE(options.game.darkComputer);
    EXPECT_EQ(options.game.skill, 4);
    EXPECT_TRUE(options.game.moves.empty());
    EXPECT_FALSE(options.game.exitAtEnd);
}

TEST(CommandLineTest, RefusedLinesSayWhy)
{
    struct Case {
        const char* line;
        const char* reason;
    };
    // Each reason is a fragment looked for inside the message, so the wording around it is free to
    // change. Values just past a limit, such as skill 10 and -1, pin down where the range ends.
    const Case cases[] = {
        {"--arena nowhere", "unknown arena"},
        {"--arena", "needs a value"},
        {"--arena sands --skill 10", "0..9"},
        {"--arena sands --skill -1", "0..9"},
        {"--arena sands --skill four", "0..9"},
        {"--arena sands --white robot", "human or computer"},
        {"--arena sands --white computer --dark human", "no game mode"},
        {"--arena sands --moves \"e2e4 e7\"", "\"e7\" is not a move"},
        {"--arena sands --moves \"e2e4 E7E5\"", "\"E7E5\" is not a move"},
        {"--arena sands --moves \"e2e9\"", "not a move"},
        {"--arena sands --moves \"e7e8k\"", "not a move"},
        {"--arena sands --max-moves 0", "at least 1"},
        {"--arena sands --time-scale 0", "0.01..100"},
        {"--arena sands --time-scale fast", "0.01..100"},
        {"--arena sands --colour red", "unknown option --colour"},
        {"--moves e2e4", "need --arena"},
        {"--exit-at-end", "need --arena"},
        {"sands", "unexpected argument"},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so that a message left by the previous line cannot satisfy this
        // one.
        ProgramOptions options;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(Words(c.line), options, error)) << c.line;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << ": " << error;
    }
}

TEST(CommandLineTest, TheSceneClocksScaleComesFromItsSetting)
{
    struct Case {
        const char* setting;
        float scale;
    };
    // A setting outside the range falls back to 1 and not to the nearest limit: 1000 gives 1,
    // while 100 is still accepted. "nan" needs its own row because every ordering comparison with
    // it is false, so a test for too small or too large would let it through.
    const Case cases[] = {{"", 1.0f}, {"8", 8.0f}, {"0.5", 0.5f}, {"100", 100.0f}, {"0", 1.0f},
                          {"-2", 1.0f}, {"1000", 1.0f}, {"fast", 1.0f}, {"nan", 1.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(SceneTimeScale(c.setting), c.scale) << c.setting;
}
