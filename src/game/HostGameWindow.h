#pragma once
#include "game/MyrrowenWindow.h"

class CMyrrowenEditBox;
class CMyrrowenList;
class CMyrrowenNetwork;

// The host window ("HostGame"): the player's name and the arena; "Launch" opens a session
// named "player/arena" and shows the waiting box until a player joins.
class CMyrrowenHostGame : public CMyrrowenWindow {
public:
    static constexpr const char* kName = "HostGame";

    explicit CMyrrowenHostGame(qimScene* scene);
    ~CMyrrowenHostGame() override;

    // The name box takes the setting "PlayerName", then the window opens.
    void Open(qimScene* scene) override;
    bool OnCommand(qimScene* scene, const GUIEvent& event) override;

    // The peer used instead of the application's (tests).
    void SetNetwork(CMyrrowenNetwork* network) { m_network = network; }

    CMyrrowenEditBox* GetNameBox() const { return m_name; }
    CMyrrowenList* GetArenaSelector() const { return m_arenas; }

private:
    void Launch(qimScene* scene);

    CMyrrowenNetwork* m_network = nullptr;
    CMyrrowenEditBox* m_name = nullptr;
    CMyrrowenList* m_arenas = nullptr;
};
