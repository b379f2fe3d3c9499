/*
 * Asks whether to quit and closes itself on either answer before acting on it; the event then goes
 * on to the base class.
 */
#include "game/QuitWindow.h"

#include "core/Log.h"
#include "game/Localization.h"
#include "scene/Scene.h"
#include "script/Console.h"

namespace {

int32_t Half(qimScene* scene, bool width)
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    return (width ? w : h) / 2;
}

} // namespace

// The position is an argument of the base constructor, so Half has to work it out before any body
// runs. An 800 by 600 viewport puts the corner at 250, 238.
CMyrrowenQuit::CMyrrowenQuit(qimScene* scene)
    : CMyrrowenQuestion(scene, Half(scene, true) - 150, Half(scene, false) - 62, 300, 125, "Quit",
                        Localize(kQuestion), 275)
{
}

bool CMyrrowenQuit::OnCommand(qimScene* scene, const GUIEvent& event)
{
    if (IsCommand(event, kYes)) {
        Close(scene);
        if (scene)
            scene->GetConsole()->ConsoleExecute("exit", true, scene);
    } else if (IsCommand(event, kNo)) {
        Close(scene);
        if (!OpenTopWindow(scene, "MainMenu"))
            LogMessage(scene ? scene->GetConsole() : nullptr, "GUI: window '%s' not found", "MainMenu");
    }
    return CMyrrowenQuestion::OnCommand(scene, event);
}
