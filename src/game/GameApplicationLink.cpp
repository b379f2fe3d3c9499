/*
 * Lets code that holds only the scene reach the application object, looking it up afresh on each
 * call; without one the setters do nothing and the board reads as null.
 */
#include "game/GameApplicationLink.h"

#include "game/GameApplication.h"
#include "scene/Scene.h"

CMyrrowenApplication* GetGameApplication(qimScene* scene)
{
    // A dynamic_cast of null gives null, so a scene without a controller needs no test of its own.
    return scene ? dynamic_cast<CMyrrowenApplication*>(scene->GetLevelController()) : nullptr;
}

void LinkApplicationBoard(qimScene* scene, CMyrrowenBoard* board)
{
    if (CMyrrowenApplication* application = GetGameApplication(scene))
        application->SetCurrentBoard(board);
}

CMyrrowenBoard* GetApplicationBoard(qimScene* scene)
{
    CMyrrowenApplication* application = GetGameApplication(scene);
    return application ? application->GetCurrentBoard() : nullptr;
}

void SetGameOverCountdown(qimScene* scene, float seconds)
{
    if (CMyrrowenApplication* application = GetGameApplication(scene))
        application->SetGameOverCountdown(seconds);
}
