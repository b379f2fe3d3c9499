// The command line of network play: --host [PORT] with --arena, --join HOST[:PORT].
#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace {

// Splits at white space and knows no quotes, so an argument in these tables cannot contain a
// space. The program's own name is not part of the line.
std::vector<std::string> Split(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

TEST(NetworkCommandLineTest, HostAndJoinAreParsedAndStartNoGameAtOnce)
{
    struct Case {
        const char* line;
        bool host;
        bool join;
        const char* joinHost;
        // -1 means that the line gave no port.
        int32_t port;
    };
    const Case cases[] = {
        {"--arena moria --host", true, false, "", -1},
        {"--host 2400 --arena sands", true, false, "", 2400},
        {"--join 127.0.0.1:2400", false, true, "127.0.0.1", 2400},
        {"--join localhost --time-scale 2", false, true, "localhost", -1},
    };
    for (const Case& c : cases) {
        ProgramOptions options;
        std::string error;
        // A failed parse ends the test here, before options that were not fully read are compared.
        ASSERT_TRUE(ParseCommandLine(Split(c.line), options, error)) << c.line << ": " << error;
        EXPECT_FALSE(options.startGame) << c.line;
        EXPECT_EQ(options.hostSession, c.host) << c.line;
        EXPECT_EQ(options.joinSession, c.join) << c.line;
        EXPECT_EQ(options.joinHost, c.joinHost) << c.line;
        EXPECT_EQ(options.netPort, c.port) << c.line;
    }
}

TEST(NetworkCommandLineTest, RefusedLinesSayWhy)
{
    struct Case {
        const char* line;
        // A fragment to be found in the error text; the words around it are free to change.
        const char* reason;
    };
    // Port 0 lies just below the range and 70000 above it; a word such as "two" gets the same
    // answer. For --join, a bad port and an empty host both bring the HOST message. The side
    // options depend on the role: a host is refused --dark and a joining peer --white.
    const Case cases[] = {
        {"--host", "--host needs --arena"},
        {"--arena sands --host 0", "port in 1..65535"},
        {"--arena sands --host 70000", "port in 1..65535"},
        {"--arena sands --host two", "port in 1..65535"},
        {"--join", "--join needs HOST"},
        {"--join h:abc", "--join needs HOST"},
        {"--join h:70000", "--join needs HOST"},
        {"--join :2400", "--join needs HOST"},
        {"--arena sands --join h", "not --arena"},
        {"--arena sands --host --join h", "exclude each other"},
        {"--arena sands --host --dark computer", "no other game options"},
        {"--join h --white computer", "no other game options"},
        {"--arena sands --host --moves e2e4", "no other game options"},
        {"--join h --exit-at-end", "no other game options"},
        {"--arena nowhere --host", "unknown arena"},
    };
    for (const Case& c : cases) {
        ProgramOptions options;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(Split(c.line), options, error)) << c.line;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << ": " << error;
    }
}

TEST(NetworkCommandLineTest, ThisPeersSideMayBeTheComputer)
{
    // The flag is the expected netComputer. The host names its player with --white and the joining
    // peer with --dark; without that option the side is not the computer's. A --skill next to a
    // human is accepted and changes nothing about this.
    const std::pair<const char*, bool> cases[] = {
        {"--arena sands --host", false},
        {"--arena sands --host --white computer --skill 2", true},
        {"--arena sands --host --white human", false},
        {"--join h", false}, // the quick start's default dark computer is not asked for
        {"--join h --dark computer", true},
        {"--join h --skill 7 --dark human", false},
    };
    for (const auto& [line, computer] : cases) {
        ProgramOptions options;
        std::string error;
        ASSERT_TRUE(ParseCommandLine(Split(line), options, error)) << line << ": " << error;
        EXPECT_EQ(options.netComputer, computer) << line;
        // Naming a computer player must not start a local game.
        EXPECT_FALSE(options.startGame) << line;
    }
    ProgramOptions options;
    std::string error;
    // The skill is stored in the game options even though no game starts at once.
    ASSERT_TRUE(ParseCommandLine(Split("--join h --dark computer --skill 2"), options, error));
    EXPECT_EQ(options.game.skill, 2);
}

} // namespace
