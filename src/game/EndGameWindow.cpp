/*
 * Sizes a question box to its translated text and turns the answer into a window change. The
 * constructor replaces the size given to the base class and centres the result; the command
 * handler closes the box before showing what follows, then passes the event on to the base class.
 */
#include "game/EndGameWindow.h"

#include "core/Log.h"
#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/Localization.h"
#include "scene/Scene.h"

CMyrrowenEndGame::CMyrrowenEndGame(qimScene* scene)
    : CMyrrowenQuestion(scene, 0, 0, 300, 125, "EndGame", Localize(kQuestion),
                        QuestionWidth(Localize(kQuestion).size()))
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    // A question of 19 characters gives 13 * 21 = 273, so the window is 323 wide.
    const int32_t width = QuestionWidth(Localize(kQuestion).size()) + 50;
    SetSize(width, 125);
    SetPosition(w / 2 - width / 2, h / 2 - 62);
}

bool CMyrrowenEndGame::OnCommand(qimScene* scene, const GUIEvent& event)
{
    if (IsCommand(event, kYes)) {
        Close(scene);
        if (CMyrrowenApplication* application = GetGameApplication(scene))
            application->ReturnToMainMenu(scene);
        else
            LogMessage(scene ? scene->GetConsole() : nullptr, "%s", "GUI: no game to leave");
    } else if (IsCommand(event, kNo)) {
        Close(scene);
        // The scene stays paused: the in-game menu resumes it.
        if (!OpenTopWindow(scene, "GameMenu"))
            LogMessage(scene ? scene->GetConsole() : nullptr, "GUI: window '%s' not found", "GameMenu");
    }
    return CMyrrowenQuestion::OnCommand(scene, event);
}
