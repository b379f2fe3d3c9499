#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/GameStart.h"
#include "gui/GUIElement.h"

struct lua_State;
class CMyrrowenBoard;

// A game started straight, without the menus: from the command line or the console.
struct QuickStartOptions {
    std::string arena = "sands"; // the arena's level name
    bool whiteComputer = false;
    bool darkComputer = true;
    int32_t skill = 4; // the engine's skill, 0 strongest .. 9 weakest
    // Moves played first, in long algebraic notation ("e2e4", "e7e8q").
    std::vector<std::string> moves;
    // Ends the program once the end of the game begins, or once the listed moves are
    // played when no side is the computer, or after maxMoves moves.
    bool exitAtEnd = false;
    int32_t maxMoves = 0; // 0: no limit
    // A refused move or an arena without a board ends the program (with the failure
    // code) instead of only stopping the listed moves.
    bool exitOnFailure = false;
};

// The board's game mode for the two sides: 0 a player against the computer, 1 the
// computer against itself, 2 two players; -1 for the computer as white against a player
// as dark, which the game has no mode for.
int32_t GameModeForSides(bool whiteComputer, bool darkComputer);
// A move in long algebraic notation: the from-square and the to-square ("a1".."h8") and
// an optional promotion letter q, r, b or n.
bool IsLongAlgebraicMove(std::string_view text);
// The moves of a text separated by blanks; false, with the reason, for a word that is
// no move.
bool SplitMoveList(std::string_view text, std::vector<std::string>& moves, std::string& error);
// Whether the options make a game; false with the reason.
bool CheckQuickStartOptions(const QuickStartOptions& options, std::string& error);
// How much faster than real time the scene runs: the setting "TimeScale" when it lies
// in 0.01..100, else 1. The computer of a quick start thinks that much less.
float SettingTimeScale(const std::string& setting);

// The straight start as an element of the GUI manager (never shown), which runs it every
// frame: the game start as the flow makes it, the listed moves each played as a move
// from a network peer is (once every figure has come to rest), then the sides as asked.
// Each move goes to the log ("Move 3: g2g4 (g4)"), and again once its figures are at rest
// again, with the figures it killed.
class CQuickStart : public GUIElement {
public:
    enum class State { Idle, Starting, ListedMoves, Playing, Finished, Failed };

    static constexpr const char* kName = "QuickStart";
    // The program's exit code when a quick start fails.
    static constexpr int kFailureExitCode = 4;
    // The computer's thinking time, in milliseconds, at real time.
    static constexpr int32_t kThinkingMs = 2000;
    // Frames a move may leave every figure still before the game goes on without it.
    static constexpr int32_t kStillFrames = 30;

    CQuickStart();

    // Starts the game. False, with the reason and nothing started, for options that make
    // no game, while another start is pending, or when the arena cannot be made.
    bool Begin(qimScene* scene, const QuickStartOptions& options, std::string& error);
    void Update(qimScene* scene) override;
    int32_t Draw(gfx::Device* /*device*/, qimScene* /*scene*/, const GUIRect* /*clip*/) override { return 0; }

    State GetState() const { return m_state; }
    const std::string& GetFailure() const { return m_failure; }
    // Moves the rules hold for this game, as logged.
    int32_t GetMovesLogged() const { return m_logged; }
    // Moves whose figures were seen moving and have come to rest again.
    int32_t GetMovesAnimated() const { return m_animated; }
    const QuickStartOptions& GetOptions() const { return m_options; }
    CMyrrowenBoard* GetBoard() const;
    CGameStart& GetGameStart() { return m_start; }

private:
    void OnBoardReady(qimScene* scene, CMyrrowenBoard* board);
    void PlayListedMove(qimScene* scene, CMyrrowenBoard* board);
    void HandOver(qimScene* scene, CMyrrowenBoard* board);
    void Watch(qimScene* scene, CMyrrowenBoard* board);
    void LogNewMoves(qimScene* scene);
    // The program ends too with --exit-at-end, or always when asked (the move limit).
    void Finish(qimScene* scene, const char* why, bool exit = false);
    void Fail(qimScene* scene, const std::string& reason);
    std::vector<uint32_t> LivingFigures(CMyrrowenBoard* board) const;

    CGameStart m_start;
    QuickStartOptions m_options;
    State m_state = State::Idle;
    std::string m_failure;
    uint32_t m_board = 0;
    std::size_t m_nextMove = 0;
    int32_t m_finalMode = 0;
    int32_t m_logged = 0;
    int32_t m_animated = 0;
    // The last move logged that has not come to rest yet (0: none), and what was seen.
    int32_t m_restPending = 0;
    bool m_sawMotion = false;
    int32_t m_motionFrames = 0;
    int32_t m_stillFrames = 0;
    std::vector<uint32_t> m_living; // figures alive when the last move came to rest
    bool m_quietFrame = false;      // both sides players: one frame after the last move
};

// The scene's quick start ("QuickStart" in the GUI manager), made when missing; it also
// gives the console (and scripts) StartGame(arena [, white [, dark [, skill [, moves]]]])
// with "human" or "computer" for the sides.
CQuickStart* InstallQuickStart(qimScene* scene);
