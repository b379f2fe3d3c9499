#include "Program.h"

#include <cstdio>

#include "AppModule.h"
#include "MainFrame.h"
#include "MessageLoop.h"
#include "audio/IntroVideo.h"
#include "platform/DebugOutput.h"
#include "scene/LevelController.h"
#include "scene/Scene.h"
#if TORVANE_HAS_GAME
#include "game/GameApplication.h"
#endif

namespace {

// The level controller the scene makes with its content: the game's application object
// once the game library exists; until then the engine's own controller, which runs each
// level's start scripts and shows the arrow.
void InstallLevelControllerFactory()
{
#if TORVANE_HAS_GAME
    qimScene::SetGameApplicationFactory(
        [](qimScene* scene) -> CLevelController* { return CreateGameApplication(scene); });
#else
    qimScene::SetGameApplicationFactory([](qimScene*) -> CLevelController* { return new CLevelController(); });
#endif
}

} // namespace

int WinMain(void* instance, const char* commandLine, bool show)
{
    PlayIntroVideo("video\\intro.avi", instance);
    platform::DebugOutput("Engine: Programm started\n");
    AppModule().Init(instance);
    InstallLevelControllerFactory();
    const int result = Run(instance, commandLine, show);
    AppModule().Term();
    return result;
}

int Run(void* instance, const char* /*commandLine*/, bool show)
{
    CMessageLoop loop;
    AppModule().AddMessageLoop(&loop);
    int result = 0;
    {
        CMainFrame frame(instance);
        if (!frame.CreateMainWindow()) {
            std::fprintf(stderr, "%s\n", frame.FailureReason().c_str());
            AppModule().RemoveMessageLoop();
            return kExitStartFailure;
        }
        frame.ShowWindow(show);
        result = loop.Run();
    }
    AppModule().RemoveMessageLoop();
    return result;
}
