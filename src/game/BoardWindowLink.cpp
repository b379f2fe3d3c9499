/*
 * Finds a game window by name through the scene's GUI manager; a null scene or name gives null, as
 * does a window that is no board link.
 */
#include "game/BoardWindowLink.h"

#include "gui/GUIElement.h"
#include "scene/Scene.h"

GUIElement* FindGameWindow(qimScene* scene, const char* name)
{
    return scene && name ? scene->GetGUIManager()->FindWindowByName(name) : nullptr;
}

CBoardWindowLink* FindBoardWindow(qimScene* scene, const char* name)
{
    return dynamic_cast<CBoardWindowLink*>(FindGameWindow(scene, name));
}
