#pragma once
// The main frame window: it embeds the engine, creates the device when the window is
// created, routes keys and mouse buttons to the engine and runs one frame per tick.
#include <cstdint>
#include <string>

#include "FramePacing.h"
#include "MessageLoop.h"
#include "platform/window/Messages.h"
#include "scene/Scene.h"

class CMillisecondClock;

// The window's title until the first frame-rate report.
constexpr const char* kMainWindowTitle = "Ostrel application";
// Posted once a second with the frame rate (wParam) and the triangle count (lParam).
constexpr uint32_t kWmFpsReport = platform::window::kWmUser + 1;
// Smallest window the user can size the frame to.
constexpr int32_t kMinTrackWidth = 320;
constexpr int32_t kMinTrackHeight = 200;
// Smallest back buffer.
constexpr int32_t kMinScreenWidth = 640;
constexpr int32_t kMinScreenHeight = 480;

// The back-buffer size from the settings: at least 640 x 480 (signed, so a negative
// setting also becomes the minimum).
void ClampScreenSize(int32_t& width, int32_t& height);

// How much faster than real time the scene's clock runs: the setting "TimeScale" when it
// lies in 0.01..100 (tests fast-forward a game with it), else 1.
constexpr float kMinTimeScale = 0.01f;
constexpr float kMaxTimeScale = 100.0f;
float SceneTimeScale(const std::string& setting);

// The title line of a frame-rate report.
std::string FpsTitle(uint32_t fps, uint32_t triangles, uint32_t alphaTriangles);

class CMainFrame : public platform::window::MessageHandler,
                   public CMessageFilter,
                   public CIdleHandler,
                   public CFrameTicker {
public:
    explicit CMainFrame(void* instance);
    ~CMainFrame() override;
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // Makes the window; WM_CREATE creates the device and the content. False when the
    // window or the device cannot be made (FailureReason says why).
    bool CreateMainWindow();
    // Shows or hides the window.
    void ShowWindow(bool show);
    // Destroys the window (the loop ends with code 1); the window's resources go with the
    // frame.
    void DestroyMainWindow();

    intptr_t WindowProc(const Message& message) override;
    // The message map; false for messages it leaves to the base.
    bool ProcessWindowMessage(const Message& message, intptr_t& result);

    int PreTranslateMessage(Message* message) override;
    int OnIdle() override;
    int ShouldWait() override;
    int Tick() override;

    // WM_CREATE: 0, or -1 when the device cannot be made.
    int OnCreateDevice();
    void FrameTick();
    void OnFpsReport(uint32_t framesPerSecond);

    qimScene& GetScene() { return m_scene; }
    platform::window::WindowHandle GetWindow() const { return m_window; }
    bool IsActive() const { return m_active; }
    bool HasCapture() const { return m_captured; }
    const std::string& FailureReason() const { return m_failure; }

    // The frame tick's counter and sleep (tests replace them before the first tick).
    void SetFrameTimer(FrameTimer timer) { m_timer = std::move(timer); }

private:
    // Logs a start-up failure and keeps it for the caller.
    void Fail(const std::string& reason);
    void HandleMouse();
    void SetActive(bool active);

    // Frees the window after the scene (declared before it).
    struct WindowHolder {
        platform::window::WindowHandle handle = nullptr;
        WindowHolder() = default;
        WindowHolder(const WindowHolder&) = delete;
        WindowHolder& operator=(const WindowHolder&) = delete;
        ~WindowHolder();
    };

    void* m_instance;
    WindowHolder m_windowHolder;
    bool m_active = false;
    bool m_captured = false;
    qimScene m_scene;
    CMillisecondClock* m_clock = nullptr;
    uint32_t m_now = 0;
    uint32_t m_lastReport = 0;
    uint32_t m_sinceReport = 0;
    bool m_autoexecDone = false;
    bool m_firstFrameLogged = false;
    float m_carry = 0.0f;

    platform::window::WindowHandle m_window = nullptr;
    FrameTimer m_timer;
    std::string m_failure;
};
