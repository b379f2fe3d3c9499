#pragma once
#include "game/MyrrowenWindow.h"

// The network window ("NetworkGame"): hosting a session, joining one, or back to the
// main menu.
class CMyrrowenNetworkGame : public CMyrrowenWindow {
public:
    static constexpr const char* kName = "NetworkGame";

    explicit CMyrrowenNetworkGame(qimScene* scene);
    ~CMyrrowenNetworkGame() override;

    bool OnCommand(qimScene* scene, const GUIEvent& event) override;
};
