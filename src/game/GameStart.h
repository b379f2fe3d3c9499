#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class qimScene;
class CMyrrowenBoard;

// The start of a game in an arena, as the new-game window, the load-game window, the
// network and the straight start from the command line run it. The arena is made as an
// empty level at once, the screen turns black and the loading banner shows; once the
// start delay has passed, the level reports itself loaded and the fader is black, the
// switch to the level is requested (the switch runs the level's scripts, which make the
// board); in the frame after the switch every board of the level is set up for the new
// game, or replays the saved one. A level that is not ready within kLevelWaitLimit
// seconds ends the start and brings back the main menu.
class CGameStart {
public:
    static constexpr float kStartDelay = 0.5f;

    struct Request {
        std::string level;        // the arena's level name
        int32_t mode = 0;         // the board's game mode, 0..3
        bool darkStarts = false;  // dark moves first (no start of the program asks for it)
        int32_t skill = 4;        // the engine's skill, 0 strongest .. 9 weakest
        bool joiningPeer = false; // a network game on the peer that joined: seen from dark's side
        // A saved game: when pgnPath is set the boards replay its moves instead of starting
        // from the initial position, the engine's skill comes from difficulty, the clocks
        // take the saved times and the wait is kLoadDelay.
        std::string pgnPath;
        float difficulty = 0.5f;  // the game menu's slider (0..1) after the switch
        float whiteTime = 0.0f;
        float darkTime = 0.0f;
    };
    static constexpr float kLoadDelay = 1.0f;
    static constexpr float kLevelWaitLimit = 30.0f;

    // Called for every board set up, after it is ready for its first move.
    using BoardReady = std::function<void(qimScene* scene, CMyrrowenBoard* board)>;

    // Makes the arena's level and starts the wait; a saved game first leaves the running
    // level for "empty". False, changing nothing, while a start is pending or its boards
    // are still to be set up, or when the level cannot be made.
    bool PrepareStart(qimScene* scene, const Request& request);
    // Every frame.
    void Update(qimScene* scene);

    void SetBoardReady(BoardReady handler) { m_boardReady = std::move(handler); }
    // A switch is still to come.
    bool IsPending() const { return !m_pendingLevel.empty(); }
    // The switch was requested and the boards are set up in the next frame.
    bool IsLevelStarted() const { return m_levelStarted; }
    // The boards the last start set up (handles), empty before.
    const std::vector<uint32_t>& GetBoards() const { return m_boards; }
    // Whether a start has set up its boards since it was prepared.
    bool IsComplete() const { return m_complete; }
    // Whether the last start was given up because its level never became ready.
    bool HasGivenUp() const { return m_gaveUp; }
    // Why the last start's board could not play (a figure's model or script missing);
    // empty when it could. No game runs then: the main menu is back with the reason.
    const std::string& GetBoardFailure() const { return m_boardFailure; }
    const Request& GetRequest() const { return m_request; }
    float GetStartDelay() const { return m_startDelay; }
    bool IsLoadedGame() const { return !m_request.pgnPath.empty(); }

private:
    void SwitchToLevel(qimScene* scene);
    void SetUpBoards(qimScene* scene);
    void SetUpNewGame(qimScene* scene, CMyrrowenBoard* board);
    void SetUpLoadedGame(qimScene* scene, CMyrrowenBoard* board);
    void GiveUp(qimScene* scene);
    void FailBoard(qimScene* scene, const std::string& reason);

    Request m_request;
    std::string m_pendingLevel;
    float m_startDelay = 0.0f;
    bool m_levelStarted = false;
    bool m_complete = false;
    bool m_gaveUp = false;
    std::string m_boardFailure;
    uint32_t m_scriptErrors = 0; // the script host's failed chunks when the start began
    float m_waited = 0.0f; // seconds the pending level has been waited for
    std::vector<uint32_t> m_boards;
    BoardReady m_boardReady;
};
