/*
 * Sets up the game's interface and runs what happens around a game: music, the game-over
 * countdown, the menu key and the return to the main menu. The constructor builds the windows by
 * name in the scene's GUI manager, and later steps find them there by the same names. Each update
 * handles network messages and timers first, then stops if the scene is paused, so the menu key
 * and the camera respond only in a running scene. Fades are only started here; the fader element
 * carries them out.
 */
#include "game/GameApplication.h"

#include <algorithm>
#include <cstdio>

#include "audio/MixerVolume.h"
#include "core/Log.h"
#include "core/PathResolver.h"
#include "core/SettingParsers.h"
#include "game/BoardWindow.h"
#include "game/CapturedWindow.h"
#include "game/ChatWindow.h"
#include "game/CreditsWindow.h"
#include "game/DragTool.h"
#include "game/EndGameWindow.h"
#include "game/ErrorMessageWindow.h"
#include "game/Fader.h"
#include "game/GameMenu.h"
#include "game/GameMessages.h"
#include "game/GameScriptFunctions.h"
#include "game/GameStatusWindow.h"
#include "game/HostGameWindow.h"
#include "game/InterfaceLanguage.h"
#include "game/JoinGameWindow.h"
#include "game/LoadGameWindow.h"
#include "game/Localization.h"
#include "game/MainMenu.h"
#include "game/MyrrowenNetwork.h"
#include "game/NetworkDispatch.h"
#include "game/NetworkGameWindow.h"
#include "game/NewGameWindow.h"
#include "game/OptionsWindow.h"
#include "game/PromoteWindow.h"
#include "game/QuitWindow.h"
#include "game/SaveGameWindow.h"
#include "game/TutorialWindow.h"
#include "game/WindowScriptFunction.h"
#include "gui/GUILabel.h"
#include "gui/GUIManager.h"
#include "gui/GUIPicture.h"
#include "gui/MessageEngine.h"
#include "platform/SettingsStore.h"
#include "platform/input/KeyState.h"
#include "platform/window/CursorFile.h"
#include "scene/Scene.h"
#include "script/ComboTracker.h"
#include "script/ScriptHost.h"
#include "script/ScriptInterface.h"

namespace {

constexpr float kMenuPitch = -0.5235988f; // 30 degrees down
constexpr float kPi = 3.14159265f;

GUIElement* FindWindow(qimScene* scene, const char* name)
{
    return scene->GetGUIManager()->FindWindowByName(name);
}

void OpenWindow(qimScene* scene, const char* name)
{
    // A name that is not found is passed over silently.
    if (GUIElement* window = FindWindow(scene, name))
        window->Open(scene);
}

void CloseWindow(qimScene* scene, const char* name)
{
    if (GUIElement* window = FindWindow(scene, name))
        window->Close(scene);
}

// The element of that name when it is of the class wanted, else a new one added to the
// GUI manager; opened either way.
template <class T>
T* TakeOrCreate(qimScene* scene, const char* name)
{
    // The cast is null for a missing element and for one of another class, so both cases create a
    // new one. The new element has to name itself in its constructor, or the next lookup will not
    // find it.
    T* element = dynamic_cast<T*>(FindWindow(scene, name));
    if (!element) {
        element = new T();
        scene->GetGUIManager()->AddWindow(element);
    }
    element->Open(scene);
    return element;
}

// A game window of that name, created and added (hidden) when missing.
template <class T>
void AddWindowUnlessPresent(qimScene* scene, const char* name)
{
    // The name alone decides here; the class of a window already present is not checked.
    if (!FindWindow(scene, name))
        scene->GetGUIManager()->AddWindow(new T(scene));
}

// The window of that name when it is of the class wanted, else a new one added hidden.
template <class T>
void TakeOrCreateHidden(qimScene* scene, const char* name)
{
    if (!dynamic_cast<T*>(FindWindow(scene, name)))
        scene->GetGUIManager()->AddWindow(new T(scene));
}

} // namespace

CMyrrowenApplication::CMyrrowenApplication(qimScene* scene, const std::string& settingsStore) : m_scene(scene)
{
    m_keyHeld = [](int32_t key) { return platform::input::IsKeyDown(key); };
    if (!scene)
        return;
    scene->GetCDAudio()->Open();
    // The language comes before the interface because windows translate their texts while they are
    // constructed.
    SelectInterfaceLanguage(scene, settingsStore.empty() ? platform::SettingsStorePath() : settingsStore);
    BuildInterface(scene);
    LoadCursor();

    // Runs after the interface is built, since the angles are also copied into the drag tool
    // created there.
    ResetMenuCamera(false);
    RegisterGameLuaFunctions(scene->GetScriptHost()->GetState());
    RegisterWindowLuaFunction(scene->GetScriptHost()->GetState());
    scene->Pause();
    scene->SetFOVAndClipPlanes(70.0f, 10.0f, 10000.0f);
    PublishOptions(scene);
    m_viewPull = m_wantedViewPull = 0.0f;
    m_cdTimer = 5.0f;
}

CMyrrowenApplication::~CMyrrowenApplication()
{
    if (m_network)
        m_network->Shutdown();
    if (m_scene)
        m_scene->GetCDAudio()->Stop();
    platform::FreeCursor(m_cursor);
    m_cursor = nullptr;
}

void CMyrrowenApplication::BuildInterface(qimScene* scene)
{
    GUIManager* gui = scene->GetGUIManager();
    const int32_t width = static_cast<int32_t>(scene->GetViewport().width);
    const int32_t height = static_cast<int32_t>(scene->GetViewport().height);

    m_board = nullptr;
    m_dragTool = TakeOrCreate<CMyrrowenDragTool>(scene, "DragTool");

    // The picture's path goes through the translation too, so a language can name a different
    // image.
    if (!FindWindow(scene, "LOGO")) {
        const std::string logo = Localize("textures\\pics\\logo.jpg");
        auto* picture = new GUIPicture(scene, logo.c_str(), gfx::Format::R5G6B5);
        picture->SetPosition(0, 0);
        picture->SetSize(width, height);
        picture->Open(scene);
        picture->SetName("LOGO");
        gui->AddWindow(picture);
    }

    m_gameOverCountdown = 0.0f;
    m_fader = TakeOrCreate<CMyrrowenFader>(scene, "Fader");

    if (!FindWindow(scene, "LoadingBanner")) {
        const std::string text = Localize("Loading...");
        const auto n = static_cast<int32_t>(text.size());
        // Each character gets 15 pixels: the ten of "Loading..." make 150, so on a screen 800 wide
        // the label starts at 400 - 75 = 325.
        auto* banner = new GUILabel(width / 2 - 15 * n / 2, height / 2 - 16, 15 * n, 32, text.c_str());
        banner->SetAlignment(12);
        banner->SetTitleVisible(false);
        banner->SetOpaque(false);
        banner->SetHoverHighlight(false);
        banner->SetTextColor(0xFFFFFFFFu);
        banner->SetGlyphSize(15, 20);
        banner->SetAdvance(14);
        banner->SetWrap(false);
        banner->SetName("LoadingBanner");
        banner->Hide();
        gui->AddWindow(banner);
    }

    m_idleTime = 0.0f;
    AddWindowUnlessPresent<CMyrrowenCredits>(scene, "CreditsWindow");
    AddWindowUnlessPresent<CMyrrowenTutorial>(scene, "TutorialWindow");
    // Before the game menu, which hands the options window its start gamma.
    AddWindowUnlessPresent<CMyrrowenOptions>(scene, "CMyrrowenOptions");
    scene->GetGUIManager()->AddWindow(new CMyrrowenPromote(scene));
    TakeOrCreateHidden<CMyrrowenNetworkGame>(scene, CMyrrowenNetworkGame::kName);
    TakeOrCreateHidden<CMyrrowenHostGame>(scene, CMyrrowenHostGame::kName);
    TakeOrCreateHidden<CMyrrowenJoinGame>(scene, CMyrrowenJoinGame::kName);
    TakeOrCreateHidden<CMyrrowenErrorMessage>(scene, CMyrrowenErrorMessage::kName);
    scene->GetGUIManager()->AddWindow(new CMyrrowenChat(scene));
    // An existing network object is kept when the interface is built again. Its log callback holds
    // the scene pointer, so the scene must stay alive as long as the callback can run.
    if (!m_network) {
        m_network = std::make_unique<CMyrrowenNetwork>();
        m_network->SetLog([scene](const std::string& line) { LogText(GameLog(scene), line.c_str()); });
        const int32_t port = ParseInt(std::string_view(scene->GetProperty("NetPort")), -1);
        // A missing or unreadable port becomes -1 and leaves the network's own port in place. The
        // upper limit matters because the cast would wrap 65536 to 0.
        if (port >= 0 && port <= 65535)
            m_network->SetPort(static_cast<uint16_t>(port));
        m_network->SetBroadcast(ParseBool(std::string_view(scene->GetProperty("NetBroadcast")), false));
        // Port and broadcast are set beforehand so that they are in place when the network starts.
        m_network->Initialize();
        LogMessage(GameLog(scene), "Network initialized, here is last error: %s", m_network->GetErrorText().c_str());
    }
    AddWindowUnlessPresent<CMyrrowenMainMenu>(scene, "MainMenu");
    OpenWindow(scene, "MainMenu");
    AddWindowUnlessPresent<CMyrrowenNewGame>(scene, "NewGame");
    AddWindowUnlessPresent<CMyrrowenQuit>(scene, "Quit");
    AddWindowUnlessPresent<CMyrrowenGameMenu>(scene, "GameMenu");
    AddWindowUnlessPresent<CMyrrowenSaveGame>(scene, "SaveGame");
    AddWindowUnlessPresent<CMyrrowenLoadGame>(scene, "LoadGame");
    AddWindowUnlessPresent<CMyrrowenEndGame>(scene, "EndGame");
    AddWindowUnlessPresent<CMyrrowenBoardWindow>(scene, "ChessBoard");
    AddWindowUnlessPresent<CMyrrowenCapturedWindow>(scene, "Captured");
    // Needs both the board window and the captured window, so it follows their creation.
    LinkBoardAndCapturedWindows(scene);
    AddWindowUnlessPresent<CMyrrowenGameStatus>(scene, "Game Status");
}

void CMyrrowenApplication::LoadCursor()
{
    // Tries the names in order and stops at the first file that loads. If none does, the cursor
    // stays null and LoadDefaultCursor uses the base class's one.
    for (const char* name : {"Textures\\GUI\\cursor.cur", "cursor.cur"}) {
        const std::string path = ResolvePathForRead(name);
        if (path.empty())
            continue;
        m_cursor = platform::LoadCursorFile(path, 32, 32);
        if (m_cursor)
            return;
    }
}

void CMyrrowenApplication::PublishOptions(qimScene* scene)
{
    PublishOptionSettings(scene, GetMixerVolume());
}

bool CMyrrowenApplication::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* /*level*/)
{
    return true;
}

bool CMyrrowenApplication::OnLevelStart(qimScene* scene)
{
    return CLevelController::OnLevelStart(scene);
}

void* CMyrrowenApplication::LoadDefaultCursor()
{
    return m_cursor ? m_cursor : CLevelController::LoadDefaultCursor();
}

bool CMyrrowenApplication::Update(qimScene* scene)
{
    const bool result = CLevelController::Update(scene);
    if (!scene)
        return result;
    // Placed before the pause test, so messages are handled while a menu holds the scene paused.
    DispatchNetworkMessages(scene);
    const float dt = scene->GetFrameTime();

    // A value above zero means a finished game is waiting to be left; zero means no countdown
    // runs. This also counts on while the scene is paused.
    if (m_gameOverCountdown > 0.0f) {
        m_gameOverCountdown -= dt;
        // Repeated every frame of the last stretch, which is harmless because it only sets the
        // fader's direction.
        if (m_gameOverCountdown < kFadeSeconds)
            StartFadeOut();
        if (m_gameOverCountdown < 0.0f)
            ReturnToMainMenu(scene);
    }

    m_cdTimer -= dt;
    CCDAudio* cd = scene->GetCDAudio();
    // Music is started only while no level is loaded. The timer keeps falling during playback, so
    // a track that ends is restarted at once, while a failed start is tried again after about a
    // second.
    if (m_cdTimer < 0.0f && !scene->GetCurrentLevel() && cd->GetTrackCount() >= 2 && !cd->IsPlaying()) {
        AdvanceCdTrack(scene);
        m_cdTimer = 1.0f;
    }

    if (scene->IsPaused())
        return result;

    CComboTracker* keys = scene->GetKeyTracker();
    // The query carries the character in its low byte and the wanted state in the byte above.
    if (scene->GetCurrentLevel() && keys &&
        keys->GetStatus(static_cast<uint32_t>('~') | (CComboTracker::kStateReleased << 8))) {
        if (m_gameOverCountdown > 0.0f) {
            // After the end of a game the key skips the wait instead of opening the menu. Taking
            // the minimum keeps a fade already under way from being lengthened.
            m_gameOverCountdown = std::min(m_gameOverCountdown, kFadeSeconds);
        } else if (GUIElement* menu = FindWindow(scene, "GameMenu")) {
            menu->Open(scene);
            scene->GetGUIManager()->BringWindowToFront(menu);
            scene->Pause();
        }
        // Clears the tracker once the release has been used, whichever branch handled it.
        keys->Reset();
    }

    UpdateCamera(scene);
    return result;
}

void CMyrrowenApplication::DispatchNetworkMessages(qimScene* scene)
{
    if (m_network)
        DispatchNetworkLines(scene, *m_network);
}

// Reached from the countdown above as well as from the end-game and error windows, so it must cope
// with a game left at any moment. It asks for the empty level, swaps the game's windows for the
// logo and main menu, and clears what the old game left pending.
void CMyrrowenApplication::ReturnToMainMenu(qimScene* scene)
{
    if (!scene)
        return;
    scene->RequestLevelSwitch("empty");
    OpenWindow(scene, "LOGO");
    for (const char* name : {"ChessBoard", "Captured", "Game Status", "Chat"})
        CloseWindow(scene, name);
    // A piece asked for the game being left is asked no more.
    if (CBoardWindowLink* promote = FindBoardWindow(scene, "PromoteWindow"))
        promote->LinkBoard(nullptr);
    OpenWindow(scene, "MainMenu");
    if (m_network)
        m_network->Reset();
    CallScriptHook(scene, "tornado_Off", {});
    // Cancels a countdown still running when the game is left another way; otherwise it would
    // later throw the player out of the next game.
    m_gameOverCountdown = 0.0f;
    ShowMessage(scene, false, " ", 5, 5, 5.0f, 0, 0xFFFFFFFFu, 24, 40, 20);
    // The screen may be black from the fade-out, so the fader is turned back towards transparent.
    StartFadeIn();
    // Lets the next update start the menu music without the usual wait, once no level is loaded.
    m_cdTimer = 0.0f;
}

void CMyrrowenApplication::AdvanceCdTrack(qimScene* scene)
{
    CCDAudio* cd = scene ? scene->GetCDAudio() : nullptr;
    // Track 2 is played each time, whatever ran before. The count is checked before the length of
    // that track is asked for.
    if (cd && cd->GetTrackCount() >= 2 && cd->GetTrackLength(2) != 0)
        cd->Play(2);
}

void CMyrrowenApplication::SetFaderOpaque()
{
    // Leaves the direction alone: when fading in, the picture emerges from black, otherwise it
    // stays black.
    if (m_fader)
        m_fader->SetAlpha(1.0f);
}

void CMyrrowenApplication::StartFadeIn()
{
    if (m_fader)
        m_fader->SetFadingIn(true);
}

void CMyrrowenApplication::StartFadeOut()
{
    if (m_fader)
        m_fader->SetFadingIn(false);
}

bool CMyrrowenApplication::IsFaderOpaque() const
{
    // The exact comparison works because the fader clamps its alpha to 1.0 rather than stopping
    // near it.
    return m_fader && m_fader->GetAlpha() == 1.0f;
}

void CMyrrowenApplication::SetCameraDistance(float distance)
{
    // Changes only the target; the current distance is not touched here.
    m_targetDistance = std::clamp(distance, kMinDistance, kMaxDistance);
}

void CMyrrowenApplication::ResetMenuCamera(bool fromDarkSide)
{
    m_yaw = fromDarkSide ? 0.0f : kPi;
    m_pitch = kMenuPitch;
    // The tool's position holds the angles as whole units. At 400 per radian, pi becomes 1256 and
    // the pitch -209, both cut towards zero.
    if (m_dragTool)
        m_dragTool->SetPosition(static_cast<int32_t>(m_yaw * kDragUnitsPerRadian),
                                static_cast<int32_t>(m_pitch * kDragUnitsPerRadian));
    // Setting the current and target distance together leaves no gap for the camera to close.
    m_distance = m_targetDistance = kMaxDistance;
}

CMyrrowenApplication* CreateGameApplication(qimScene* scene)
{
    return new CMyrrowenApplication(scene);
}
