/*
 * Gives game code the scene's console, or null without a scene, and a message line in one fixed
 * style whose text is localized first.
 */
#include "game/GameMessages.h"

#include "game/Localization.h"
#include "gui/MessageEngine.h"
#include "scene/Scene.h"

CConsoleLines* GameLog(qimScene* scene)
{
    return scene ? scene->GetConsole() : nullptr;
}

void ShowGameMessage(qimScene* scene, const std::string& text, float seconds)
{
    if (!scene)
        return;
    const std::string translated = Localize(text);
    ShowMessage(scene, false, translated.c_str(), 5, 5, seconds, 2, 0xFFFFFFFFu, 24, 40, 20);
}
