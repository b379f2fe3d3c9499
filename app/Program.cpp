#include "Program.h"

#include <cstdio>

#include "AppModule.h"
#include "MainFrame.h"
#include "MessageLoop.h"
#include "audio/IntroVideo.h"
#include "platform/DebugOutput.h"
#include "platform/StandardError.h"
#include "scene/LevelController.h"
#include "scene/Scene.h"
#if TORVANE_HAS_GAME
#include "core/Log.h"
#include "game/ArenaTable.h"
#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/GameMessages.h"
#include "game/MyrrowenNetwork.h"
#include "game/NetworkComputer.h"
#include "game/NetworkSession.h"
#include "game/NetworkWindowSupport.h"
#include "game/QuickStart.h"
#endif

namespace {

ProgramOptions g_options;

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

// A reason the program ends with on the standard error it was started with: the first
// level sends standard error into "stderr.txt".
void ReportFailure(const std::string& reason)
{
    platform::WriteOriginalStandardError(("torvane: " + reason + "\n").c_str());
}

#if TORVANE_HAS_GAME
// The quick start of the game (the console's StartGame too), and the game the command
// line asks for. False, with the reason on standard error, when that game cannot start.
bool StartRequestedGame(qimScene& scene, CQuickStart*& quick)
{
    quick = InstallQuickStart(&scene);
    if (!g_options.startGame || !quick)
        return true;
    std::string error;
    if (quick->Begin(&scene, g_options.game, error))
        return true;
    ReportFailure(error);
    return false;
}

// The network session the command line asks for: hosting the arena, or joining a host.
// False, with the reason on standard error, when it cannot be made.
bool StartRequestedSession(qimScene& scene)
{
    if (!g_options.hostSession && !g_options.joinSession)
        return true;
    CMyrrowenApplication* application = GetGameApplication(&scene);
    CMyrrowenNetwork* network = application ? application->GetNetwork() : nullptr;
    if (!network) {
        ReportFailure("no network peer");
        return false;
    }
    if (g_options.netPort > 0)
        network->SetPort(static_cast<uint16_t>(g_options.netPort));
    int32_t result = CMyrrowenNetwork::kFail;
    if (g_options.hostSession) {
        result = HostNetworkGame(*network, FindArenaByLevelName(g_options.game.arena), "Host");
        if (result == CMyrrowenNetwork::kOk)
            LogMessage(GameLog(&scene), "Network: hosting %s on port %u", g_options.game.arena.c_str(),
                       static_cast<unsigned>(network->GetHostPort()));
    } else {
        result = JoinNetworkGame(*network, g_options.joinHost, g_options.netPort, "Guest");
        if (result == CMyrrowenNetwork::kOk)
            LogMessage(GameLog(&scene), "Network: joined %s", g_options.joinHost.c_str());
    }
    if (result == CMyrrowenNetwork::kOk && g_options.netComputer) {
        InstallNetworkComputer(&scene, g_options.game.skill);
        LogMessage(GameLog(&scene), "Network: the computer plays %s", g_options.hostSession ? "white" : "dark");
    }
    if (result != CMyrrowenNetwork::kOk) {
        std::string reason = network->GetErrorText();
        while (!reason.empty() && reason.back() == '\n')
            reason.pop_back();
        ReportFailure(reason);
        return false;
    }
    ShowSessionStarted(&scene, g_options.hostSession);
    return true;
}
#endif

} // namespace

void SetProgramOptions(const ProgramOptions& options)
{
    g_options = options;
}

int WinMain(void* instance, const char* commandLine, bool show)
{
#if TORVANE_HAS_GAME
    // Straight into a game: no film first either.
    if (!g_options.startGame)
        PlayIntroVideo("video\\intro.avi", instance);
#else
    PlayIntroVideo("video\\intro.avi", instance);
#endif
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
        qimScene& scene = frame.GetScene();
        if (g_options.hasTimeScale) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", static_cast<double>(g_options.timeScale));
            scene.SetProperty("TimeScale", text);
        }
#if TORVANE_HAS_GAME
        CQuickStart* quick = nullptr;
        if (!StartRequestedGame(scene, quick) || !StartRequestedSession(scene)) {
            AppModule().RemoveMessageLoop();
            return CQuickStart::kFailureExitCode;
        }
        result = loop.Run();
        if (quick && quick->GetState() == CQuickStart::State::Failed)
            ReportFailure(quick->GetFailure());
#else
        result = loop.Run();
#endif
    }
    AppModule().RemoveMessageLoop();
    return result;
}
