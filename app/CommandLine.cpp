/*
 * Turns the argument list into ProgramOptions in two stages. A single pass from left to right
 * reads each option and its value and stops at the first bad one. The checks on combinations
 * follow the pass, because options may come in any order and can only be weighed against each
 * other once all are read. A network game and a local quick start take separate paths through
 * those checks. On failure the error text is set, and the options may be partly filled.
 */
#include "CommandLine.h"

#include <charconv>

#if TORVANE_HAS_GAME
#include "game/ArenaTable.h"
#include "game/NetworkSession.h"
#endif

namespace {

// Accepts the text only if the number takes up all of it: for "12x" from_chars stops before the x,
// so end isn't the end of the text and the call fails. out is written on success alone, so a bad
// value leaves the default in place.
bool ParseWhole(const std::string& text, int32_t low, int32_t high, int32_t& out)
{
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool ParseScale(const std::string& text, float& out)
{
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The range test is written as a negated "inside" test because from_chars also reads "nan",
    // which compares false with both bounds and so is refused here.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value >= 0.01f && value <= 100.0f))
        return false;
    out = value;
    return true;
}

} // namespace

const char* CommandLineUsage()
{
    return "usage: torvane [--arena NAME [--white human|computer] [--dark human|computer] [--skill 0-9]\n"
           "                [--moves \"f2f3 e7e5 ...\"] [--exit-at-end] [--max-moves N]] [--time-scale X]\n"
           "       torvane --arena NAME --host [PORT] [--white human|computer] [--skill 0-9]\n"
           "       torvane --join HOST[:PORT] [--dark human|computer] [--skill 0-9]\n";
}

bool ParseCommandLine(const std::vector<std::string>& arguments, ProgramOptions& options, std::string& error)
{
    // Start from the defaults, so nothing from an earlier call with the same object survives.
    options = ProgramOptions{};
    bool gameOption = false;
    // A network game takes the local side (--white for the host, --dark for the joiner)
    // and --skill only.
    bool whiteGiven = false, darkGiven = false, otherGameOption = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
#if TORVANE_HAS_GAME
        // --host takes an optional port.
        if (option == "--host") {
            options.hostSession = true;
            // The next argument is the port unless it starts with "--". "--host 5000" consumes
            // both, while "--host --arena sands" leaves netPort at -1 and lets the loop read
            // --arena next. The index moves only when the first two conditions hold.
            if (i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0 &&
                !ParseWhole(arguments[++i], 1, 65535, options.netPort)) {
                error = "--host takes a port in 1..65535";
                return false;
            }
            continue;
        }
        if (option == "--join") {
            if (i + 1 >= arguments.size() || !SplitHostText(arguments[i + 1], options.joinHost, options.netPort) ||
                options.joinHost.empty()) {
                error = "--join needs HOST or HOST:PORT with a port in 1..65535";
                return false;
            }
            // Step over the host text, which was read through i + 1 so far.
            ++i;
            options.joinSession = true;
            continue;
        }
#endif
        const bool flag = option == "--exit-at-end";
        if (option.rfind("--", 0) != 0) {
            error = "unexpected argument \"" + option.substr(0, 40) + "\"";
            return false;
        }
        if (!flag && i + 1 >= arguments.size()) {
            error = option.substr(0, 40) + " needs a value";
            return false;
        }
        // --exit-at-end consumes nothing further. Any other option reaching this line takes the
        // next argument as it stands, so a move list has to arrive as one quoted argument.
        const std::string value = flag ? std::string() : arguments[++i];
        if (option == "--time-scale") {
            if (!ParseScale(value, options.timeScale)) {
                error = "--time-scale needs a number in 0.01..100";
                return false;
            }
            options.hasTimeScale = true;
            continue;
        }
#if TORVANE_HAS_GAME
        QuickStartOptions& game = options.game;
        // Remembers that an option other than --arena was seen. --time-scale, --host and --join
        // have left the loop body before this point and don't count, so --time-scale may stand
        // alone.
        gameOption = gameOption || option != "--arena";
        if (option == "--white")
            whiteGiven = true;
        else if (option == "--dark")
            darkGiven = true;
        else if (option != "--arena" && option != "--skill")
            otherGameOption = true;
        if (option == "--arena") {
            options.startGame = true;
            game.arena = value;
        } else if (option == "--white" || option == "--dark") {
            // Bind the field of the side named, so that one check and one assignment serve both
            // options.
            bool& computer = option == "--white" ? game.whiteComputer : game.darkComputer;
            if (value != "human" && value != "computer") {
                error = option + " is human or computer";
                return false;
            }
            computer = value == "computer";
        } else if (option == "--skill") {
            if (!ParseWhole(value, 0, 9, game.skill)) {
                error = "--skill needs a whole number in 0..9";
                return false;
            }
        } else if (option == "--moves") {
            if (!SplitMoveList(value, game.moves, error)) {
                // SplitMoveList leaves its reason in error; the option's name is put in front of
                // it.
                error = "--moves: " + error;
                return false;
            }
        } else if (option == "--exit-at-end") {
            game.exitAtEnd = true;
        } else if (option == "--max-moves") {
            if (!ParseWhole(value, 1, 100000, game.maxMoves)) {
                error = "--max-moves needs a whole number of at least 1";
                return false;
            }
        } else {
            error = "unknown option " + option.substr(0, 40);
            return false;
        }
#else
        error = "unknown option " + option.substr(0, 40);
        return false;
#endif
    }
#if TORVANE_HAS_GAME
    if (options.hostSession || options.joinSession) {
        // At least one of the two is set here, so equal means both.
        if (options.hostSession == options.joinSession) {
            error = "--host and --join exclude each other";
            return false;
        }
        if (options.hostSession && !options.startGame) {
            error = "--host needs --arena";
            return false;
        }
        if (options.joinSession && options.startGame) {
            error = "--join takes the host's arena, not --arena";
            return false;
        }
        // The side that belongs to the other peer: dark for the host, white for the joiner. Naming
        // it is refused even with the value human.
        const bool otherSide = options.hostSession ? darkGiven : whiteGiven;
        if (otherGameOption || otherSide) {
            error = "a network game takes no other game options than its own side (--white on the host, --dark on "
                    "the joiner) and --skill";
            return false;
        }
        // The quick start's defaults (dark the computer) are not this peer's choice.
        options.netComputer = options.hostSession ? whiteGiven && options.game.whiteComputer
                                                  : darkGiven && options.game.darkComputer;
        // This path returns before CheckQuickStartOptions, so the host's arena name is checked
        // here, a negative index meaning no match. A joiner has no arena name to check.
        if (options.hostSession && FindArenaByLevelName(options.game.arena) < 0) {
            error = "unknown arena " + options.game.arena.substr(0, 40);
            return false;
        }
        // The game starts when the other player is there, not at once.
        options.startGame = false;
        return true;
    }
    // Catches, for example, "--skill 3" alone, which would otherwise be accepted and have no game
    // to apply to.
    if (gameOption && !options.startGame) {
        error = "the game's options need --arena";
        return false;
    }
    if (options.startGame) {
        // Set for a local game from the command line only; the network path has already returned.
        options.game.exitOnFailure = true;
        if (!CheckQuickStartOptions(options.game, error))
            return false;
    }
#else
    (void)gameOption;
#endif
    return true;
}
