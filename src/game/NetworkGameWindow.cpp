/*
 * Builds a centred menu of three buttons and turns each into a change of window. The constructor
 * binds every button to its untranslated caption, and OnCommand compares events with those same
 * captions, so the choice doesn't depend on the language shown.
 */
#include "game/NetworkGameWindow.h"

#include "game/JoinGameWindow.h"
#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "game/NetworkWindowSupport.h"
#include "game/SaveGameWindow.h"
#include "gui/GUIManager.h"
#include "scene/Scene.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"

namespace {

constexpr const char* kHost = "Host";
constexpr const char* kJoin = "Join";
constexpr const char* kBack = "Back";

} // namespace

CMyrrowenNetworkGame::CMyrrowenNetworkGame(qimScene* scene) : CMyrrowenWindow(scene, 0, 0, 270, 150, kName)
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    // Half of the 270 x 150 size is taken off the viewport's centre: 800 x 600 gives 265, 225.
    SetPosition(w / 2 - 135, h / 2 - 75);
    UseMenuLayout();
    GUILabel* title = MakeTitleLabel(Localize("Network Game"));
    title->SetSize(230, 20);
    AddChild(title);
    AddChild(MakeSeparator(scene, 160));
    for (const char* caption : {kHost, kJoin, kBack})
        AddChild(MakeNetworkButton(scene, this, caption, 0, 15, 220, 20, 15, 18, 14));
}

CMyrrowenNetworkGame::~CMyrrowenNetworkGame()
{
    DeleteControls(this);
}

bool CMyrrowenNetworkGame::OnCommand(qimScene* scene, const GUIEvent& event)
{
    const char* next = IsCommand(event, kHost)   ? "HostGame"
                       : IsCommand(event, kJoin) ? "JoinGame"
                       : IsCommand(event, kBack) ? "MainMenu"
                                                 : nullptr;
    if (next) {
        // This window closes even when the next one isn't found.
        Close(scene);
        GUIElement* window = FindOwnTopWindow(scene, next);
        if (window) {
            window->Open(scene);
            scene->GetGUIManager()->BringWindowToFront(window);
        }
        // The cast gives null for the other windows and for a missing one, so only the join window
        // has its sessions cleared, after it was opened.
        if (auto* join = dynamic_cast<CMyrrowenJoinGame*>(window))
            join->ClearSessions(scene);
    }
    return CMyrrowenWindow::OnCommand(scene, event);
}
