#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "game/BoardWindowLink.h"
#include "game/MyrrowenWindow.h"

class GUILabel;
class CMyrrowenPanel;

// The status window ("Game Status") in the bottom left corner during a game: both
// players' thinking time and the moves played so far in a scrolling list. The clocks run
// for the side to move while the board waits for a move or the computer searches, never
// while the scene is paused. In a network game each peer runs only its own side's clock
// and sends it to the other peer at every whole second.
class CMyrrowenGameStatus : public CMyrrowenWindow, public CBoardWindowLink {
public:
    // The moves in the sides' colours of the 2D board, light enough to read at a contrast
    // of 4.5 or more on the list's dark backing, even with a white sky behind the window.
    static constexpr uint32_t kWhiteMoveColour = 0xff6e96ffu;
    static constexpr uint32_t kDarkMoveColour = 0xffff6464u;
    static constexpr uint32_t kMoveListBacking = 0xc0201810u;
    // Sends a line to the network peer ("#WHITETIME 12.000").
    using NetworkSender = std::function<void(const std::string& line)>;

    // The largest clock value taken from the peer, in seconds.
    static constexpr double kMaxPeerClock = 1.0e7;

    explicit CMyrrowenGameStatus(qimScene* scene);
    ~CMyrrowenGameStatus() override;

    // "mm:ss" below an hour (minutes not wrapped), else " h:mm:ss"; truncated seconds.
    static void FormatClock(float seconds, char* buffer, std::size_t size);
    static std::string FormatClock(float seconds);

    // The list from the rules' move history: a row per pair of moves.
    void RebuildMoveList(qimScene* scene);
    void AddMoveRow(qimScene* scene, CMyrrowenPanel* list, const std::string& number, const std::string& white,
                    const std::string& dark);
    CMyrrowenPanel* GetMoveList();

    // The clocks for a frame of dt seconds (Update passes the scene's frame time).
    void AdvanceClocks(qimScene* scene, float dt);
    // Where clock lines go in a network game; none by default.
    void SetNetworkSender(NetworkSender sender) { m_sender = std::move(sender); }
    // A clock the peer sent: taken only in a network game, for the peer's own side (dark
    // on the hosting peer, white on the joining one), and finite within 0..1e7. Anything
    // else changes nothing and says why; the caller logs it through the peer's throttle.
    bool ReceivePeerClock(bool whiteClock, double seconds, std::string& why);
    // The same from the peer's line "#WHITETIME <seconds>" or "#DARKTIME <seconds>".
    bool ReceiveClockLine(const std::string& line, std::string& why);

    float GetWhiteTime() const { return m_whiteTime; }
    float GetDarkTime() const { return m_darkTime; }
    GUILabel* GetWhiteClockLabel() const { return m_whiteLabel; }
    GUILabel* GetDarkClockLabel() const { return m_darkLabel; }

    void Update(qimScene* scene) override;
    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;

    void LinkBoard(CMyrrowenBoard* board) override { m_board = board; }
    CMyrrowenBoard* GetLinkedBoard() const override { return m_board; }
    void RefreshMoveList() override { RebuildMoveList(m_scene); }
    void SetClocks(float whiteSeconds, float darkSeconds) override
    {
        m_whiteTime = whiteSeconds;
        m_darkTime = darkSeconds;
    }

private:
    GUIWindow* AddClockRow(const char* caption, int32_t rowWidth, int32_t clockWidth, GUILabel*& clock);
    // Adds dt to a clock; true when its whole second changed.
    static bool Tick(float& clock, float dt);
    void Send(const char* key, float seconds);

    CMyrrowenBoard* m_board = nullptr;
    float m_whiteTime = 0.0f;
    float m_darkTime = 0.0f;
    GUILabel* m_whiteLabel = nullptr;
    GUILabel* m_darkLabel = nullptr;
    CMyrrowenPanel* m_moves = nullptr;
    NetworkSender m_sender;
};
