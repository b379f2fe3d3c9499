/*
 * Runs the main window and the frame loop's work on top of the scene. Creating the window leads
 * through the create message to OnCreateDevice, which hooks the frame into the thread's message
 * loop, creates the graphics device and loads the content. From then on the loop calls Tick for
 * each frame, while window messages go through WindowProc to the console, the mouse state or the
 * title. The frame and the scene share the mouse position, the frame time and the properties. The
 * thread's message loop has to be registered with the module before the window is created, or no
 * ticker is set.
 */
#include "MainFrame.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "AppModule.h"
#include "KeyCombos.h"
#include "MouseButtons.h"
#include "script/ScriptHost.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/SettingParsers.h"
#include "platform/gfx/GlSystem.h"
#include "platform/input/Quit.h"
#include "platform/window/Cursor.h"
#include "platform/window/MessagePump.h"
#include "platform/window/Window.h"
#include "scene/LevelController.h"
#include "scene/SceneFrame.h"
#include "script/ComboTracker.h"
#include "script/Console.h"

namespace window = platform::window;

void ClampScreenSize(int32_t& width, int32_t& height)
{
    width = std::max(width, kMinScreenWidth);
    height = std::max(height, kMinScreenHeight);
}

// A setting outside the limits falls back to 1 and is not pulled to the nearest limit. NaN fails
// both comparisons and gives 1 as well.
float SceneTimeScale(const std::string& setting)
{
    const float scale = ParseFloat(setting, 1.0f);
    return scale >= kMinTimeScale && scale <= kMaxTimeScale ? scale : 1.0f;
}

std::string FpsTitle(uint32_t fps, uint32_t triangles, uint32_t alphaTriangles)
{
    // Three 32-bit numbers have at most ten digits each, so the title fits with room to spare.
    char text[256];
    std::snprintf(text, sizeof text, "FPS[%u] Tris[%u] AlphaTris[%u]", fps, triangles, alphaTriangles);
    return text;
}

CMainFrame::CMainFrame(void* instance) : m_instance(instance), m_timer(FrameTimer::System())
{
    // The scene read Config.ini when it was built.
    m_clock = GetClock();
}

CMainFrame::~CMainFrame()
{
    CScriptHost::EndTimeSlices();
    // Undoes the registrations of OnCreateDevice, so that the loop isn't left with pointers to a
    // dead frame. The lookup goes by thread, so the frame has to be destroyed on the thread that
    // created the window.
    if (CMessageLoop* loop = AppModule().GetMessageLoop()) {
        loop->RemoveMessageFilter(this);
        loop->RemoveIdleHandler(this);
        // Clear the ticker only while it is still this frame, so that one set later by someone
        // else stays.
        if (loop->GetFrameTicker() == this)
            loop->SetFrameTicker(nullptr);
    }
    if (m_window) {
        // The frame is going: its window sends it nothing more.
        window::SetMessageHandler(m_window, nullptr);
        if (window::GetCapture() == m_window)
            window::ReleaseCapture();
        window::DestroyWindow(m_window);
    }
    // The window itself goes after the scene, whose device draws into it.
}

// Runs when the members are destroyed, after the frame's destructor body. Members go in reverse
// order of declaration, so the holder has to be declared before the scene for the window to
// outlive the device that draws into it.
CMainFrame::WindowHolder::~WindowHolder()
{
    if (handle)
        window::FreeWindow(handle);
}

bool CMainFrame::CreateMainWindow()
{
    m_failure.clear();
    // The frame itself is the message handler, so a create message sent during this call runs
    // OnCreateDevice before the handle is assigned here.
    m_window = window::CreateMainWindow(kMainWindowTitle, 800, 600, this);
    m_windowHolder.handle = m_window;
    if (m_window)
        return true;
    // A reason already recorded, such as a failed device, says more than the window system's error
    // and is kept.
    if (m_failure.empty())
        Fail("Engine: Can't create the main window: " + window::LastWindowError());
    return false;
}

void CMainFrame::ShowWindow(bool show)
{
    window::ShowWindow(m_window, show);
}

void CMainFrame::DestroyMainWindow()
{
    // The handler stays attached here, unlike in the destructor, so the destroy message can reach
    // WindowProc and end the loop.
    window::DestroyWindow(m_window);
}

// Logs every reason but remembers the first, which is the cause; CreateMainWindow clears it before
// a new attempt.
void CMainFrame::Fail(const std::string& reason)
{
    LogText(m_scene.GetConsole(), reason.c_str());
    if (m_failure.empty())
        m_failure = reason;
}

// Messages pass through three stages: the frame's own handling, then the end of the loop on
// destroy, then the default procedure. A message that ProcessWindowMessage answers with true goes
// no further.
intptr_t CMainFrame::WindowProc(const Message& message)
{
    intptr_t result = 0;
    if (ProcessWindowMessage(message, result))
        return result;
    // The frame-window base: the end of the main window ends the loop.
    if (message.message == window::kWmDestroy) {
        platform::PostQuitMessage(1);
        return 0;
    }
    return window::DefWindowProc(message);
}

// m_active decides whether FrameTick handles the mouse. Losing activation stops only that: the
// scene goes on updating and drawing.
void CMainFrame::SetActive(bool active)
{
    m_active = active;
    if (active) {
        window::ActivateWindow(m_window);
        window::ShowWindow(m_window, true);
    }
}

// True means the message is finished and result is its answer; false hands it on, and result is
// then ignored.
bool CMainFrame::ProcessWindowMessage(const Message& message, intptr_t& result)
{
    result = 0;
    Console* console = m_scene.GetConsole();
    switch (message.message) {
    case window::kWmCreate:
        // Stored before OnCreateDevice, which needs the handle for the device, the border and the
        // size while CreateMainWindow has yet to return it.
        m_window = message.window;
        m_windowHolder.handle = m_window;
        result = OnCreateDevice();
        return true;
    case window::kWmGetMinMaxInfo:
        if (auto* info = reinterpret_cast<window::MinMaxInfo*>(message.lParam)) {
            info->minTrackWidth = kMinTrackWidth;
            info->minTrackHeight = kMinTrackHeight;
        }
        return true;
    case window::kWmActivateApp:
        SetActive(message.wParam == 1);
        return true;
    case window::kWmActivate:
        // In the Win32 layout the low word tells activation and the high word a minimized window,
        // so a window activated while minimized counts as inactive.
        SetActive(window::LowWord(message.wParam) != 0 && window::HighWord(message.wParam) == 0);
        return true;
    case window::kWmMouseWheel:
    case window::kWmLButtonDown:
    case window::kWmLButtonUp:
    case window::kWmRButtonDown:
    case window::kWmRButtonUp:
    case window::kWmMButtonDown:
    case window::kWmMButtonUp:
    case window::kWmCaptureChanged: {
        // The scene owns the button mask: it is copied out, changed by the message and written
        // back before the capture is touched.
        uint32_t buttons = m_scene.GetMouseButtons();
        const MouseMessageResult change = ApplyMouseMessage(buttons, m_captured, message.message, message.wParam);
        m_scene.SetMouseButtons(buttons);
        if (change.capture == CaptureAction::Capture)
            window::SetCapture(m_window);
        else if (change.capture == CaptureAction::Release)
            window::ReleaseCapture();
        return true;
    }
    case window::kWmMouseMove:
        // The tick reads the cursor itself.
        return true;
    case kWmFpsReport:
        // Only the rate is taken from the message; the triangle counts are read again from the
        // shared statistics.
        OnFpsReport(static_cast<uint32_t>(message.wParam));
        return true;
    case window::kWmKeyUp:
        console->ConsoleKeyUp(static_cast<int32_t>(message.wParam), static_cast<uint32_t>(message.lParam), &m_scene);
        return true;
    case window::kWmKeyDown:
        // The edit key goes to the console before the key-down handling, and it alone is told
        // whether Control is held.
        console->ConsoleEditKey(static_cast<int32_t>(message.wParam), (message.modifiers & window::kModControl) != 0,
            &m_scene);
        console->ConsoleKeyDown(static_cast<int32_t>(message.wParam), static_cast<uint32_t>(message.lParam), &m_scene);
        return true;
    case window::kWmChar:
        console->ConsoleChar(static_cast<int32_t>(message.wParam), window::LowWord(static_cast<uintptr_t>(message.lParam)),
            &m_scene);
        return true;
    case window::kWmSysCommand:
        // Only the screen saver is refused; everything else takes the default way.
        return message.wParam == window::kScScreenSave;
    case window::kWmSetCursor: {
        CLevelController* controller = m_scene.GetLevelController();
        if (!controller) {
            // The device's cursor switch hides the one system cursor here too: keep the
            // arrow over a window that has nothing else to show.
            window::SetCursor(platform::LoadArrowCursor());
            result = 0;
            return true;
        }
        // With mouse look there is no pointer, and a null cursor shows none. HandleMouse makes its
        // choice by the same UsesPointer test.
        window::SetCursor(controller->UsesPointer() ? controller->LoadDefaultCursor() : nullptr);
        result = 1;
        return true;
    }
    default:
        return false;
    }
}

int CMainFrame::PreTranslateMessage(Message* /*message*/)
{
    // No accelerator table: nothing is consumed here.
    return 0;
}

int CMainFrame::OnIdle()
{
    return 0;
}

int CMainFrame::ShouldWait()
{
    return 0;
}

int CMainFrame::Tick()
{
    FrameTick();
    return 0;
}

// Answers 0, or -1 when no graphics system or no device could be created, with the reason passed
// to Fail. The hooks into the loop are not undone on failure; the destructor removes them.
int CMainFrame::OnCreateDevice()
{
    if (CMessageLoop* loop = AppModule().GetMessageLoop()) {
        loop->AddMessageFilter(this);
        loop->AddIdleHandler(this);
        loop->SetFrameTicker(this);
    }

    m_scene.GetScriptHost()->SetLuaNumber("_VL", 1.0f);

    gfx::Ref<gfx::System> system = gfx::CreateGlSystem();
    if (!system) {
        Fail("Engine: Can't create D3D");
        return -1;
    }
    Console* console = m_scene.GetConsole();
    LogMessage(console, "Engine: Starting device creation...");

    gfx::PresentParams params{};
    const bool fullScreen = ParseBool(m_scene.GetProperty("FullScreen"), false);
    int32_t width = ParseInt(m_scene.GetProperty("ScreenWidth"), 800);
    int32_t height = ParseInt(m_scene.GetProperty("ScreenHeight"), 600);
    if (fullScreen)
        window::SetWindowBorderless(m_window, true);
    params.windowed = !fullScreen;
    // Clamped before the size is used for the back buffer, the window and the error text, so all
    // three agree.
    ClampScreenSize(width, height);

    gfx::DisplayMode mode;
    // The desktop's format is needed only for the second attempt below; this stands in when the
    // adapter can't tell it.
    if (system->GetAdapterDisplayMode(0, mode) != gfx::kOk)
        mode.format = gfx::Format::X8R8G8B8;

    params.backBufferWidth = static_cast<uint32_t>(width);
    params.backBufferHeight = static_cast<uint32_t>(height);
    params.backBufferFormat = gfx::Format::A8R8G8B8;
    params.backBufferCount = 1;
    params.multiSampleType = 0;
    // Motion blur blends each frame over the last one, which only a copying swap keeps.
    params.swapEffect =
        ParseBool(m_scene.GetProperty("MotionBlur"), false) ? gfx::SwapEffect::Copy : gfx::SwapEffect::Discard;
    params.deviceWindow = m_window;
    params.enableAutoDepthStencil = false;
    params.autoDepthStencilFormat = gfx::Format::Unknown;
    params.flags = 0;
    params.fullScreenRefreshRate = 0;
    params.presentationInterval = gfx::kPresentIntervalDefault;

    gfx::Caps caps;
    system->GetDeviceCaps(0, gfx::DeviceType::Hardware, caps);
    const bool forceSoftware = ParseBool(m_scene.GetProperty("ForceSVP"), false);
    // Both conditions must hold: the device can transform and light, and ForceSVP doesn't forbid
    // it.
    const bool hardware = (caps.devCaps & gfx::kDevCapsHwTransformAndLight) != 0 && !forceSoftware;
    const uint32_t behavior = hardware ? gfx::kCreateHardwareVertexProcessing : gfx::kCreateSoftwareVertexProcessing;
    m_scene.DisableUnsupportedEffects(caps);
    LogMessage(console, hardware ? "Engine: Using hardware vertex processing" : "Engine: Using software vertex processing");

    // Up to three attempts that differ here only in the back buffer's format: A8R8G8B8 first, then
    // the desktop's own, then 16-bit R5G6B5. The first success ends the search.
    if (!m_scene.CreateDevice(system.Get(), params, 0, behavior)) {
        LogMessage(console, "Engine: trying to create device with default format");
        params.backBufferFormat = mode.format;
        if (!m_scene.CreateDevice(system.Get(), params, 0, behavior)) {
            LogMessage(console, "Engine: trying to create device with 16 bit format");
            params.backBufferFormat = gfx::Format::R5G6B5;
            if (!m_scene.CreateDevice(system.Get(), params, 0, behavior)) {
                // The settings are named, and the device's limit when they pass it.
                char reason[224];
                // A limit of 0 means the device reported none, so the size isn't blamed then. With
                // a limit of 4096 x 4096, a width of 5000 is enough to choose the longer message.
                const bool tooLarge =
                    caps.maxTextureWidth > 0 && caps.maxTextureHeight > 0 &&
                    (static_cast<uint32_t>(width) > caps.maxTextureWidth ||
                     static_cast<uint32_t>(height) > caps.maxTextureHeight);
                if (tooLarge)
                    std::snprintf(reason, sizeof reason,
                                  "Engine: D3D device creation failed: ScreenWidth x ScreenHeight %d x %d is larger "
                                  "than the graphics device allows (at most %u x %u)",
                                  width, height, caps.maxTextureWidth, caps.maxTextureHeight);
                else
                    std::snprintf(reason, sizeof reason,
                                  "Engine: D3D device creation failed (ScreenWidth x ScreenHeight %d x %d)", width,
                                  height);
                Fail(reason);
                return -1;
            }
        }
    }
    system = nullptr;
    LogMessage(console, "Engine: D3D device creation succeeded");

    m_scene.CreateSceneDeviceObjects();

    // Hide the window while it is moved and resized, and show it once it has its final size. In
    // full screen it isn't moved.
    window::ShowWindow(m_window, false);
    if (!fullScreen)
        window::MoveWindow(m_window, 0, 0, width, height);

    console->ConsoleExecute("@console twidth  58", true, &m_scene);
    console->ConsoleExecute("@console theight 30", true, &m_scene);
    console->ConsoleExecute("@console cheight 30", true, &m_scene);

    window::ShowWindow(m_window, true);
    window::ActivateWindow(m_window);

    // The combinations are in the tracker before InitializeContent starts the content; without a
    // tracker they are skipped.
    if (CComboTracker* tracker = m_scene.GetKeyTracker())
        RegisterDefaultCombos(*tracker);

    // Scripts get a time budget from here on, renewed every frame.
    CScriptHost::StartTimeSlice();
    m_scene.InitializeContent();
    return 0;
}

// Works in one of two coordinate systems. With a pointer, or with no level, positions are scaled
// from the window's client area to the viewport; with mouse look they are screen positions.
// FrameTick calls it only while the frame is active, so the cursor isn't pulled back to this
// window while another one is in use.
void CMainFrame::HandleMouse()
{
    CLevelController* controller = m_scene.GetLevelController();
    if (!controller || controller->UsesPointer()) {
        int32_t clientWidth = 0, clientHeight = 0, x = 0, y = 0;
        // An empty client area would mean a division by zero below; the last position and delta
        // then stay as they are.
        if (!window::GetClientSize(m_window, clientWidth, clientHeight) || clientWidth <= 0 || clientHeight <= 0)
            return;
        if (!window::GetCursorClientPos(m_window, x, y))
            return;
        const gfx::Viewport& viewport = m_scene.GetViewport();
        // With a viewport 1024 wide and a client area 800 wide, x = 400 becomes 1024 * 400 / 800 =
        // 512.
        const auto scaledX = static_cast<int32_t>(static_cast<double>(viewport.width) * x / clientWidth);
        const auto scaledY = static_cast<int32_t>(static_cast<double>(viewport.height) * y / clientHeight);
        int32_t oldX = 0, oldY = 0;
        m_scene.GetMousePos(oldX, oldY);
        m_scene.SetMousePos(scaledX, scaledY);
        m_scene.SetMouseDelta(scaledX - oldX, scaledY - oldY);
        if (controller)
            window::SetCursor(controller->LoadDefaultCursor());
        return;
    }
    // Mouse look: the movement since the last tick, then the cursor back to the middle.
    int32_t x = 0, y = 0;
    if (!window::GetCursorScreenPos(x, y))
        return;
    int32_t oldX = 0, oldY = 0;
    m_scene.GetMousePos(oldX, oldY);
    m_scene.SetMouseDelta(x - oldX, y - oldY);
    window::WindowRect rect;
    if (window::GetWindowRect(m_window, rect))
        window::SetCursorScreenPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    // Read the position back after centring and store it, so the jump to the middle isn't counted
    // as movement next time. With the middle at 400, a cursor found at 410 gives a delta of 10,
    // and the next tick measures from 400 again.
    if (window::GetCursorScreenPos(x, y))
        m_scene.SetMousePos(x, y);
    // Hide only a cursor that is shown, so the call isn't repeated on every tick.
    if (window::IsCursorShown())
        window::ShowCursor(false);
}

// One frame in fixed order: scripts, update, level requests, drawing, mouse, pacing, report. The
// frame time set near the end is therefore what the next update finds.
void CMainFrame::FrameTick()
{
    // One counter for the life of the process, on the platform's counter.
    static CFpsCounter fps = [] {
        CFpsCounter counter(FrameTimer::System());
        counter.Reset();
        return counter;
    }();

    CScriptHost::StartTimeSlice();
    if (!m_autoexecDone) {
        // Set before the file runs, so autoexec.cfg is started once even if a tick were entered
        // again from inside it.
        m_autoexecDone = true;
        m_scene.GetConsole()->ConsoleRunFile("autoexec.cfg", false, &m_scene);
    }

    // Taken after autoexec.cfg has run, so its time doesn't count towards the first frame.
    int64_t start = 0;
    const bool startOk = m_timer.counter(&start);
    m_scene.GetScriptHost()->SetLuaNumber("_VL", 1.0f);

    // When the update declines, the tick ends here: nothing is drawn or paced, and the rate
    // counter gets no sample.
    if (!m_scene.Update(&m_scene))
        return;
    m_scene.ProcessLevelRequests();

    // The render sets the alpha count while it draws.
    FrameStatistics& statistics = GetFrameStatistics();
    statistics.alphaTriangles = 0;
    const int32_t triangles = m_scene.RenderFrame();
    statistics.triangles = triangles > 0 ? static_cast<uint32_t>(triangles) : 0;
    if (!m_firstFrameLogged) {
        // The start-up benchmark reads this time (the steady clock) against the process start.
        m_firstFrameLogged = true;
        LogMessage(m_scene.GetConsole(), "Engine: First frame drawn at %.6f s",
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
    }

    if (m_active)
        HandleMouse();

    // Both settings are read again each frame, so a change works from the next one. A limit of 0
    // means no limit.
    const uint32_t limit = ParseUInt(m_scene.GetProperty("LimitFPS"), 0);
    const float dt = PaceFrame(m_timer, startOk, start, limit, m_carry);
    // The scale comes after the cap in PaceFrame: a capped 0.04 s at scale 2 hands the scene 0.08
    // s.
    m_scene.SetFrameTime(dt * SceneTimeScale(m_scene.GetProperty("TimeScale")));
    fps.Sample();

    m_now = m_clock->GetTime();
    m_sinceReport = ClockElapsed(m_lastReport, m_now);
    if (m_sinceReport > 1000 && m_window) {
        // Counting restarts from now, not from the time the report was due, so a long stall leads
        // to one report and not to a burst.
        m_lastReport = m_now;
        window::PostMessage(m_window, kWmFpsReport, fps.GetWholeRate(), static_cast<intptr_t>(statistics.triangles));
    }
}

void CMainFrame::OnFpsReport(uint32_t framesPerSecond)
{
    // The counts are those at the time the message is handled, so they can be from a later frame
    // than the rate.
    const FrameStatistics& statistics = GetFrameStatistics();
    window::SetWindowTitle(m_window, FpsTitle(framesPerSecond, statistics.triangles, statistics.alphaTriangles).c_str());
}
