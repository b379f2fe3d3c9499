#pragma once

#include "game/QuestionWindow.h"

// "Quit", opened by the main menu's "EXIT": Yes ends the program through the console's
// "exit"; No goes back to the main menu.
class CMyrrowenQuit : public CMyrrowenQuestion {
public:
    static constexpr const char* kQuestion = "Are you sure ?";

    explicit CMyrrowenQuit(qimScene* scene);

    bool OnCommand(qimScene* scene, const GUIEvent& event) override;
};
