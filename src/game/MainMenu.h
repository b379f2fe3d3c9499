#pragma once
#include <string>

#include "game/MyrrowenWindow.h"

// The main menu ("MainMenu"): the version line, the title and seven entries that open
// the game's other screens with the page-turn sound. An entry whose window is missing
// does nothing but log, and the menu stays.
class CMyrrowenMainMenu : public CMyrrowenWindow {
public:
    static constexpr const char* kVersionKey = "Torvane v0.99a";
    static constexpr const char* kVersionUntranslated = "Torvane v1.0";

    explicit CMyrrowenMainMenu(qimScene* scene);
    ~CMyrrowenMainMenu() override;

    bool OnCommand(qimScene* scene, const GUIEvent& event) override;

    // The version line: its translation, or "Torvane v1.0" when it has none.
    static std::string VersionText();

private:
    // Closes the menu and opens the window of that name, with the page-turn sound.
    void GoTo(qimScene* scene, const char* window);
};
