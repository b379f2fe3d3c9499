/*
 * Drives a real game in the test process through window-system events. Boot starts the application
 * module, the message loop and the main frame, and has to come first, because the other steps
 * reach the window and the scene through the frame it makes. Input steps queue events, then run
 * Frame, which pumps the queue and ticks the game once. Steps that can go wrong return false and
 * leave their reason in one shared failure text. Once a quit message is met, no further frame
 * runs.
 */
#include "ClickThroughSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "AppModule.h"
#include "MainFrame.h"
#include "core/Startup.h"
#include "game/GameApplication.h"
#include "game/Localization.h"
#include "game/MyrrowenWindow.h"
#include "game/QuickStart.h"
#include "gui/GUIManager.h"
#include "platform/gfx/ImageFile.h"
#include "platform/input/Quit.h"
#include "platform/window/InputInjection.h"
#include "platform/window/MessagePump.h"
#include "platform/window/Window.h"
#include "scene/Scene.h"
#include "support/Screenshot.h"


namespace fs = std::filesystem;
namespace window = platform::window;
namespace gfx = platform::gfx;

ClickThroughGame::ClickThroughGame()
{
    // Motion blur with a blend of 1: the back buffer keeps each frame for the shots.
    std::ofstream(m_folder.Path() / "Config.ini", std::ios::app) << "\n[Effects]\nMotionBlur=true\n";
}

ClickThroughGame::~ClickThroughGame()
{
    // As the program ends: the frame (window, scene, device) before the loop goes.
    m_frame.reset();
    // Set from AddMessageLoop's result, so a game that was destroyed without booting removes
    // nothing.
    if (m_loopAdded)
        AppModule().RemoveMessageLoop();
    AppModule().Term();
    // Messages or a quit request left behind would otherwise meet the next game booted in this
    // process.
    window::ClearMessageQueue();
    platform::ClearQuitRequest();
}

// Returns false so that callers can report and leave in one statement; a later failure replaces
// the earlier text.
bool ClickThroughGame::Fail(const std::string& reason)
{
    m_failure = reason;
    return false;
}

bool ClickThroughGame::Boot()
{
    // The program's start (WinMain and Run) without the intro film.
    RunStartup();
    AppModule().Init(nullptr);
    // Registered before the frame exists, so its scene finds the factory in place.
    qimScene::SetGameApplicationFactory(
        [](qimScene* scene) -> CLevelController* { return CreateGameApplication(scene); });
    m_loopAdded = AppModule().AddMessageLoop(&m_loop);
    m_frame = std::make_unique<CMainFrame>(nullptr);
    if (!m_frame->CreateMainWindow())
        return Fail("the main window cannot be made: " + m_frame->FailureReason());
    m_frame->ShowWindow(true);
    m_quick = InstallQuickStart(&Scene());
    // The Config.ini text from the constructor only switches motion blur on; the blend itself is
    // set here.
    Scene().GetScriptHost()->SetLuaNumber("MBALPHA", 1.0f);
    // Without a window manager nobody hands the window the focus; the frame reads the
    // pointer only while it is active. Another program's window may take it meanwhile.
    for (int i = 0; i < 50 && !m_quit && !m_frame->IsActive(); ++i) {
        if (!window::InjectFocus(m_frame->GetWindow(), true))
            return Fail("the focus event cannot be queued");
        Frame();
    }
    // The loop above also ends after 50 frames or on a quit, so leaving it does not prove the
    // window is active.
    if (!m_frame->IsActive())
        return Fail("the window did not become active");
    return true;
}

void ClickThroughGame::HoldPointer()
{
    // Does nothing until PointAt has placed the pointer once, so the frames run during Boot leave
    // it alone.
    if (!m_holdPointer || !m_frame)
        return;
    if (!m_frame->IsActive())
        window::InjectFocus(m_frame->GetWindow(), true);
    window::InjectPointer(m_frame->GetWindow(), m_pointerX, m_pointerY);
}

qimScene& ClickThroughGame::Scene()
{
    return m_frame->GetScene();
}

bool ClickThroughGame::Frame()
{
    if (m_quit)
        return false;
    // Comes before the pump, so that focus and pointer events queued here are handled ahead of
    // this frame's tick.
    HoldPointer();
    Message message;
    while (window::PeekMessage(message)) {
        if (message.message == window::kWmQuit) {
            m_quit = true;
            m_quitCode = static_cast<int>(static_cast<intptr_t>(message.wParam));
            // Leaves at once: later messages stay queued, and neither the idle work nor the tick
            // runs.
            return false;
        }
        // A message that a filter takes is neither translated nor dispatched.
        if (!m_loop.PreTranslateMessage(&message)) {
            window::TranslateMessage(message);
            window::DispatchMessage(message);
        }
    }
    m_loop.OnIdle(0);
    if (CFrameTicker* ticker = m_loop.GetFrameTicker())
        ticker->Tick();
    return !m_quit;
}

void ClickThroughGame::Frames(int count)
{
    // The frame runs inside the loop condition, so a quit ends the count early.
    for (int i = 0; i < count && Frame(); ++i) {
    }
}

bool ClickThroughGame::FramesUntil(const std::function<bool()>& condition, int limit)
{
    // The condition is tested before each frame, so one that already holds costs none. A limit of
    // 20 allows 20 frames and 21 tests, the last of them seeing what the final frame did.
    for (int i = 0; i < limit; ++i) {
        if (condition())
            return true;
        if (!Frame())
            return false;
    }
    return condition();
}

GUIElement* ClickThroughGame::Window(const char* name) const
{
    return FindTopWindow(&m_frame->GetScene(), name);
}

bool ClickThroughGame::IsShown(const char* name) const
{
    GUIElement* element = Window(name);
    return element && element->IsVisible();
}

GUIElement* ClickThroughGame::Control(const char* windowName, const char* caption) const
{
    GUIElement* top = Window(windowName);
    if (!top)
        return nullptr;
    // A game window's answer is final: when it has no control for the command, the translated
    // caption is not tried.
    if (auto* game = dynamic_cast<CMyrrowenWindow*>(top))
        return game->FindCommandControl(caption);
    return top->FindByName(Localize(caption).c_str());
}

bool ClickThroughGame::PointAt(int32_t x, int32_t y)
{
    // The GUI works in back-buffer pixels; the pointer moves in the window's.
    int32_t clientW = 0, clientH = 0;
    if (!window::GetClientSize(m_frame->GetWindow(), clientW, clientH) || clientW <= 0 || clientH <= 0)
        return Fail("the window has no client area");
    const gfx::Viewport& viewport = Scene().GetViewport();
    // Scales by client size over viewport size: x 300 in an 800 wide viewport and a 1000 wide
    // client area gives 375. The 64-bit product cannot overflow, and the maximum with 1 avoids a
    // division by zero.
    const auto wx = static_cast<int32_t>(static_cast<int64_t>(x) * clientW / std::max<uint32_t>(viewport.width, 1));
    const auto wy = static_cast<int32_t>(static_cast<int64_t>(y) * clientH / std::max<uint32_t>(viewport.height, 1));
    if (!window::InjectPointer(m_frame->GetWindow(), wx, wy))
        return Fail("the pointer cannot be moved");
    // Set before the wait below, whose frames already hold the pointer at the new place. The
    // stored position is in window pixels because HoldPointer injects it unscaled.
    m_holdPointer = true;
    m_pointerX = wx;
    m_pointerY = wy;
    GUIManager* gui = Scene().GetGUIManager();
    // The frame reads the pointer after its GUI update: the GUI has it a frame later.
    if (!FramesUntil([&] { return std::abs(gui->PointerX() - x) <= 1 && std::abs(gui->PointerY() - y) <= 1; }, 20))
        return Fail("the GUI pointer did not reach " + std::to_string(x) + "," + std::to_string(y));
    return true;
}

bool ClickThroughGame::ClickAt(int32_t x, int32_t y)
{
    if (!PointAt(x, y))
        return false;
    window::WindowHandle handle = m_frame->GetWindow();
    if (!window::InjectButton(handle, 1, true, x, y))
        return Fail("the button event cannot be queued");
    // Lets the press be handled in a frame of its own before the release is queued.
    Frame();
    if (!window::InjectButton(handle, 1, false, x, y))
        return Fail("the button event cannot be queued");
    // The release reaches the control, which posts its click; the GUI's next update
    // hands it to the window.
    Frames(2);
    return true;
}

bool ClickThroughGame::DragFromTo(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (!PointAt(x0, y0))
        return false;
    window::WindowHandle handle = m_frame->GetWindow();
    if (!window::InjectButton(handle, 1, true, x0, y0))
        return Fail("the button event cannot be queued");
    Frame();
    constexpr int kSteps = 4;
    for (int step = 1; step <= kSteps; ++step) {
        // Multiplying before dividing makes the last step land exactly on the end point: from 100
        // to 200 the steps are 125, 150, 175 and 200. PointAt waits at each, so the GUI sees the
        // points between.
        if (!PointAt(x0 + (x1 - x0) * step / kSteps, y0 + (y1 - y0) * step / kSteps))
            return false;
    }
    if (!window::InjectButton(handle, 1, false, x1, y1))
        return Fail("the button event cannot be queued");
    Frames(2);
    return true;
}

bool ClickThroughGame::Click(const char* windowName, const char* caption)
{
    if (!IsShown(windowName))
        return Fail(std::string("window '") + windowName + "' is not shown");
    GUIElement* control = Control(windowName, caption);
    if (!control || !control->IsVisible())
        return Fail(std::string("window '") + windowName + "' shows no control '" + caption + "'");
    // The centre uses integer halves: x 10 with width 31 gives 25.
    const GUIRect r = control->GetRect();
    return ClickAt(r.x + r.w / 2, r.y + r.h / 2);
}

bool ClickThroughGame::PressKey(int32_t virtualKey, uint32_t modifiers)
{
    window::WindowHandle handle = m_frame->GetWindow();
    if (!window::InjectKey(handle, virtualKey, true, modifiers))
        return Fail("no key gives the code " + std::to_string(virtualKey));
    Frame();
    window::InjectKey(handle, virtualKey, false, modifiers);
    Frame();
    return true;
}

bool ClickThroughGame::Type(const std::string& text)
{
    if (!window::InjectText(m_frame->GetWindow(), text))
        return Fail("the text events cannot be queued");
    Frame();
    return true;
}

std::string ClickThroughGame::ShotFolder()
{
    return (fs::path(TORVANE_SHOT_DIR) / "click-through").string();
}

bool ClickThroughGame::Shot(const std::string& name, gfx::Image* out)
{
    gfx::Image image;
    if (gfx::Failed(gfx::CaptureBackBuffer(*Scene().GetDevice(), image)))
        return Fail("the back buffer cannot be read");
    const fs::path path = fs::path(ShotFolder()) / (name + ".png");
    // Saved before the move below empties the image; if writing fails, the caller's image stays
    // untouched.
    if (!SaveScreenshot(image, path))
        return Fail("cannot write " + path.string());
    if (out)
        *out = std::move(image);
    return true;
}

void ClickThroughGame::SetTimeScale(float scale)
{
    // The property takes text, and to_string writes six decimals, so 2.5 is passed as "2.500000".
    Scene().SetProperty("TimeScale", std::to_string(scale).c_str());
}
