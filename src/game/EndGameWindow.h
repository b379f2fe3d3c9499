#pragma once
#include <cstdint>
#include <string>

#include "game/QuestionWindow.h"

// "EndGame", opened by the in-game menu's "Main Menu": Yes leaves the game for the main
// menu; No goes back to the in-game menu with the game still paused. Its width follows
// the translated question, and it stays centred.
class CMyrrowenEndGame : public CMyrrowenQuestion {
public:
    static constexpr const char* kQuestion = "Quit to Main Menu ?";

    explicit CMyrrowenEndGame(qimScene* scene);

    // The question's width for a question of that many characters; the window is 50 wider.
    static int32_t QuestionWidth(std::size_t length) { return 13 * (static_cast<int32_t>(length) + 2); }

    bool OnCommand(qimScene* scene, const GUIEvent& event) override;
};
