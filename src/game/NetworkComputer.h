#pragma once
#include <cstdint>

#include "gui/GUIElement.h"

class CMyrrowenBoard;
class CMyrrowenNetwork;

// The computer as this peer's side of a network game (the host's white, the joiner's
// dark), so that a whole network game can run unattended. An element of the GUI manager
// (never shown) that looks at the running network game every frame: on this peer's turn,
// with every figure at rest and the scene running, it has the board search a move; the
// board plays it and sends it to the other player, and the turn passes. Every move of the
// game goes to the log ("Network move 3: g2g4").
class CNetworkComputer : public GUIElement {
public:
    static constexpr const char* kName = "NetworkComputer";
    // The computer's thinking time, in milliseconds, at real time.
    static constexpr int32_t kThinkingMs = 2000;

    explicit CNetworkComputer(int32_t skill);

    void Update(qimScene* scene) override;
    int32_t Draw(gfx::Device* /*device*/, qimScene* /*scene*/, const GUIRect* /*clip*/) override { return 0; }

    // The peer used instead of the application's (tests).
    void SetNetwork(CMyrrowenNetwork* network) { m_network = network; }
    int32_t GetMovesRequested() const { return m_requested; }
    int32_t GetMovesLogged() const { return m_logged; }

private:
    void LogNewMoves(qimScene* scene, CMyrrowenBoard* board);

    CMyrrowenNetwork* m_network = nullptr;
    int32_t m_skill = 4;
    uint32_t m_board = 0; // the board of the game being logged
    int32_t m_logged = 0;
    int32_t m_requested = 0;
};

// The scene's network computer ("NetworkComputer" in the GUI manager), made when missing.
CNetworkComputer* InstallNetworkComputer(qimScene* scene, int32_t skill);
