/*
 * Builds the main menu from a table of captions and window names, and turns a chosen caption into
 * a switch to its window. Captions are translated for display only; commands are bound and matched
 * by the untranslated text, so the language does not affect them. Both ways of switching look the
 * target up before closing the menu, so a missing window leaves the menu open. The load entry
 * takes its own path because its slot list has to be rebuilt and its return window named before it
 * opens.
 */
#include "game/MainMenu.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "game/GameSound.h"
#include "game/Localization.h"
#include "game/SlotWindowLink.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"
#include "gui/GUIManager.h"
#include "scene/Scene.h"

namespace {

// The entries, in layout order, with the window each opens.
struct Entry {
    // Serves as translation key, as bound command and as the text matched in OnCommand, so it must
    // agree with the spelling in kOrder.
    const char* caption;
    const char* window;
};
constexpr Entry kEntries[] = {
    {"NEW GAME", "NewGame"},     {"LOAD GAME", "LoadGame"},     {"NETWORK GAME", "NetworkGame"},
    {"OPTIONS", "CMyrrowenOptions"}, {"TUTORIAL", "TutorialWindow"}, {"CREDITS", "CreditsWindow"},
    {"EXIT", "Quit"},
};

int32_t Scaled(int32_t size, float factor)
{
    // The cast drops the fraction: 1024 * 0.7 gives 716, not 717.
    return static_cast<int32_t>(static_cast<float>(size) * factor);
}

void LogMissing(qimScene* scene, const char* window)
{
    LogMessage(scene ? scene->GetConsole() : nullptr, "GUI: window '%s' not found", window);
}

} // namespace

std::string CMyrrowenMainMenu::VersionText()
{
    const std::string translated = Localize(kVersionKey);
    // Localize returns the key itself when it has no entry, so a result equal to the key, ignoring
    // case, counts as untranslated.
    return EqualNoCase(translated, kVersionKey) ? std::string(kVersionUntranslated) : translated;
}

CMyrrowenMainMenu::CMyrrowenMainMenu(qimScene* scene)
    : CMyrrowenWindow(scene, 0, 0, 300, 250, "MainMenu")
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    // 150 and 125 are half the menu's 300 x 250, which puts its centre at 70% of the viewport. At
    // 1024 x 768 the corner is (716 - 150, 537 - 125) = (566, 412).
    SetPosition(Scaled(w, 0.7f) - 150, Scaled(h, 0.7f) - 125);
    UseMenuLayout();

    AddChild(MakeTitleLabel(VersionText()));
    AddChild(MakeSeparator(scene, 160));
    AddChild(MakePlainLabel(0, 0, 275, 30, Localize("Main Menu"), 8, 12, 15, 10));
    for (const Entry& entry : kEntries) {
        GUILabel* label = MakePlainLabel(0, 0, 275, 16, Localize(entry.caption), 8, 12, 15, 11);
        label->SetHoverHighlight(true);
        AddChild(label);
        BindCommand(entry.caption, label);
    }
}

CMyrrowenMainMenu::~CMyrrowenMainMenu()
{
    DeleteControls(this);
}


void CMyrrowenMainMenu::GoTo(qimScene* scene, const char* window)
{
    // Checked first, because closing the menu for a window that does not exist would leave the
    // player without either.
    if (!FindTopWindow(scene, window)) {
        LogMissing(scene, window);
        return;
    }
    PlayGameSound(scene, kPageTurnSound);
    Close(scene);
    OpenTopWindow(scene, window);
}

bool CMyrrowenMainMenu::OnCommand(qimScene* scene, const GUIEvent& event)
{
    if (event.code == 1) {
        // Tested in this order; "LOAD GAME" prepares its window first.
        static constexpr const char* kOrder[] = {"EXIT", "NEW GAME", "CREDITS", "TUTORIAL",
                                                 "NETWORK GAME", "OPTIONS", "LOAD GAME"};
        for (const char* caption : kOrder) {
            if (!IsCommand(event, caption))
                continue;
            const char* window = nullptr;
            for (const Entry& entry : kEntries) {
                // Wrapped in std::string to compare characters; a bare == would compare the two
                // pointers.
                if (std::string(entry.caption) == caption)
                    window = entry.window;
            }
            if (std::string(caption) != "LOAD GAME") {
                GoTo(scene, window);
                continue;
            }
            GUIElement* load = FindTopWindow(scene, window);
            if (!load) {
                LogMissing(scene, window);
                continue;
            }
            PlayGameSound(scene, kPageTurnSound);
            scene->GetGUIManager()->BringWindowToFront(load);
            // The slot interface is separate from the window's element type, hence the cast
            // across. A window without it is still opened, just without the preparation.
            if (auto* slots = dynamic_cast<CSlotWindowLink*>(load)) {
                slots->RefreshSlots();
                slots->SetReturnWindow("MainMenu");
            }
            load->Open(scene);
            Close(scene);
        }
    }
    // Reached whether or not an entry matched, so the base window sees each event too.
    return CMyrrowenWindow::OnCommand(scene, event);
}
