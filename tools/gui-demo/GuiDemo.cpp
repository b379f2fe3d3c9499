// gui-demo: the GUI toolkit in a window, drawn by the scene's own frame: a backdrop as
// the 3D scene, then a GUI window with a markup label, a button, a scrolling list, an
// image, a typed line and a model view, a message text across the screen, and the
// console last. Mouse buttons pass through the program's button routing, keys through
// the console to the window, which listens to them.
//
//   gui-demo [--frames N] [--shot FILE.tga] [--size WxH] [--content DIR]
//
// The demo works in DIR (default: the current folder), laid out like data/ (the run/
// folder of scripts/run.sh will do); the figure models\testfigure.pm found there is shown
// in the model view, and log.txt is written there. With --shot the back buffer is
// written to FILE.tga after N frames (default 60) and the program exits; with --frames
// alone it exits after N frames; otherwise it runs until the window is closed or Escape
// is pressed. Counted frames advance the clock by 1/30 s each.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "DemoBackdrop.h"
#include "DemoWindow.h"
#include "MouseButtons.h"
#include "core/PackStream.h"
#include "gui/GUIManager.h"
#include "gui/MessageEngine.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/GlSystem.h"
#include "platform/gfx/ImageFile.h"
#include "platform/input/Quit.h"
#include "platform/window/Cursor.h"
#include "platform/window/MessagePump.h"
#include "platform/window/Window.h"
#include "render/PMTemplate.h"
#include "scene/LevelController.h"
#include "scene/LoadedLevel.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"
#include "script/Console.h"

namespace window = platform::window;

namespace {

constexpr const char* kLevelName = "gui-demo";
constexpr const char* kFigure = "models\\testfigure";
constexpr int32_t kVkEscape = 0x1B;
constexpr float kCountedFrameTime = 1.0f / 30.0f;

struct Options {
    int frames = -1;
    std::string shot;
    int32_t width = 640, height = 480;
    std::string content;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            options.frames = std::atoi(argv[++i]);
            if (options.frames <= 0)
                return false;
        } else if (arg == "--shot" && i + 1 < argc) {
            options.shot = argv[++i];
        } else if (arg == "--size" && i + 1 < argc) {
            int w = 0, h = 0;
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w < DemoWindow::kWidth + 8 ||
                h < DemoWindow::kHeight + 90 || w > 4096 || h > 4096)
                return false;
            options.width = w;
            options.height = h;
        } else if (arg == "--content" && i + 1 < argc) {
            options.content = argv[++i];
        } else {
            return false;
        }
    }
    if (!options.shot.empty() && options.frames < 0)
        options.frames = 60;
    return true;
}

// The program's pointer mode: the GUI follows the cursor.
CLevelController* MakeController(qimScene*)
{
    return new CLevelController();
}

// The window's messages, as the program's main frame routes them.
class DemoFrame : public window::MessageHandler {
public:
    DemoFrame(qimScene& scene, const Options& options) : m_scene(scene), m_options(options) {}

    intptr_t WindowProc(const window::Message& message) override
    {
        Console* console = m_scene.GetConsole();
        switch (message.message) {
        case window::kWmCreate:
            return CreateDevice(message.window) ? 0 : -1;
        case window::kWmMouseWheel:
        case window::kWmLButtonDown:
        case window::kWmLButtonUp:
        case window::kWmRButtonDown:
        case window::kWmRButtonUp:
        case window::kWmMButtonDown:
        case window::kWmMButtonUp:
        case window::kWmCaptureChanged: {
            uint32_t buttons = m_scene.GetMouseButtons();
            const MouseMessageResult change = ApplyMouseMessage(buttons, m_captured, message.message, message.wParam);
            m_scene.SetMouseButtons(buttons);
            if (change.capture == CaptureAction::Capture)
                window::SetCapture(message.window);
            else if (change.capture == CaptureAction::Release)
                window::ReleaseCapture();
            return 0;
        }
        case window::kWmKeyDown:
            if (message.wParam == kVkEscape) {
                platform::PostQuitMessage(0);
                return 0;
            }
            console->ConsoleEditKey(static_cast<int32_t>(message.wParam),
                                    (message.modifiers & window::kModControl) != 0, &m_scene);
            console->ConsoleKeyDown(static_cast<int32_t>(message.wParam), static_cast<uint32_t>(message.lParam),
                                    &m_scene);
            return 0;
        case window::kWmKeyUp:
            console->ConsoleKeyUp(static_cast<int32_t>(message.wParam), static_cast<uint32_t>(message.lParam),
                                  &m_scene);
            return 0;
        case window::kWmChar:
            console->ConsoleChar(static_cast<int32_t>(message.wParam),
                                 window::LowWord(static_cast<uintptr_t>(message.lParam)), &m_scene);
            return 0;
        case window::kWmSetCursor:
            window::SetCursor(platform::LoadArrowCursor());
            return 1;
        case window::kWmDestroy:
            platform::PostQuitMessage(0);
            return 0;
        default:
            return window::DefWindowProc(message);
        }
    }

    // The cursor in back-buffer pixels becomes the scene's mouse position and movement.
    void ReadPointer(window::WindowHandle handle)
    {
        int32_t clientWidth = 0, clientHeight = 0, x = 0, y = 0;
        if (!window::GetClientSize(handle, clientWidth, clientHeight) || clientWidth <= 0 || clientHeight <= 0 ||
            !window::GetCursorClientPos(handle, x, y))
            return;
        const gfx::Viewport& viewport = m_scene.GetViewport();
        const auto scaledX = static_cast<int32_t>(static_cast<double>(viewport.width) * x / clientWidth);
        const auto scaledY = static_cast<int32_t>(static_cast<double>(viewport.height) * y / clientHeight);
        int32_t oldX = 0, oldY = 0;
        m_scene.GetMousePos(oldX, oldY);
        m_scene.SetMousePos(scaledX, scaledY);
        m_scene.SetMouseDelta(scaledX - oldX, scaledY - oldY);
    }

    const std::string& Failure() const { return m_failure; }

private:
    bool CreateDevice(window::WindowHandle handle)
    {
        gfx::Ref<gfx::System> system = gfx::CreateGlSystem();
        if (!system) {
            m_failure = "no display";
            return false;
        }
        gfx::PresentParams params;
        params.backBufferWidth = static_cast<uint32_t>(m_options.width);
        params.backBufferHeight = static_cast<uint32_t>(m_options.height);
        params.backBufferFormat = gfx::Format::A8R8G8B8;
        params.backBufferCount = 1;
        // The backdrop covers every pixel, so the back buffer may keep the frame for the
        // picture taken after it was shown.
        params.swapEffect = gfx::SwapEffect::Copy;
        params.deviceWindow = handle;
        params.windowed = true;
        params.presentationInterval =
            m_options.frames > 0 ? gfx::kPresentIntervalImmediate : gfx::kPresentIntervalDefault;
        gfx::Caps caps;
        system->GetDeviceCaps(0, gfx::DeviceType::Hardware, caps);
        const uint32_t behavior = (caps.devCaps & gfx::kDevCapsHwTransformAndLight)
                                      ? gfx::kCreateHardwareVertexProcessing
                                      : gfx::kCreateSoftwareVertexProcessing;
        m_scene.DisableUnsupportedEffects(caps);
        m_scene.GetScriptHost()->SetLuaNumber("_VL", 1.0f);
        if (!m_scene.CreateDevice(system.Get(), params, 0, behavior)) {
            m_failure = "device creation failed";
            return false;
        }
        if (!m_scene.CreateSceneDeviceObjects()) {
            // The window goes with the refused creation: so does the device drawing into it.
            m_scene.ReleaseDeviceObjects();
            m_scene.SetDevice(nullptr);
            m_failure = "the scene's device objects could not be made";
            return false;
        }
        return true;
    }

    qimScene& m_scene;
    const Options& m_options;
    bool m_captured = false;
    std::string m_failure;
};

// Puts the figure into the level, kept out of the 3D pass: only the model view draws it.
CModelObject* LoadFigure(qimScene& scene, CLoadedLevel* level)
{
    PackStream* file = PackStreamOpen((std::string(kFigure) + ".pm").c_str(), "rb");
    if (!file)
        return nullptr;
    PackStreamClose(file);
    CPMTemplate* pmTemplate = scene.LoadTemplate(kFigure, level, 0, true, false);
    if (!pmTemplate)
        return nullptr;
    auto* figure = new CModelObject();
    figure->SetName("figure");
    figure->SetTemplate(pmTemplate);
    figure->SetRenderable(false);
    scene.InsertObject(figure, level, true);
    figure->CreateDeviceObjects(scene.GetDevice(), &scene);
    figure->InitialUpdate(&scene, level);
    return figure;
}

// The start-up content (the level controller among it), the level and the GUI; false
// when the level cannot be made.
bool BuildContent(qimScene& scene, const Options& options)
{
    scene.InitializeContent();
    if (!scene.LoadEmptyLevel(kLevelName) || !scene.ActivateLevel(kLevelName))
        return false;
    CLoadedLevel* level = scene.FindLevel(kLevelName);
    if (!level)
        return false;
    scene.InsertObject(new DemoBackdrop(), level, true);

    CModelObject* figure = LoadFigure(scene, level);
    if (figure)
        std::printf("gui-demo: the model view shows %s\n", kFigure);
    else
        std::printf("gui-demo: no %s.pm here; the model view is left out\n", kFigure);

    qimTexture* tile = MakeTileTexture(scene, "gui-demo tile");
    auto* demo = new DemoWindow((options.width - DemoWindow::kWidth) / 2, 20, tile, figure);
    scene.GetGUIManager()->AddWindow(demo);
    demo->Show();
    scene.GetConsole()->AddListener(demo);
    ShowMessage(&scene, false, "Welcome to the GUI demo", 5, 5, 6.0f, 2, 0xffffffffu, 24, 40, 20);
    return true;
}

// Hands queued messages to the window; false once the demo is to end.
bool PumpMessages()
{
    window::Message message;
    while (window::PeekMessage(message)) {
        if (message.message == window::kWmQuit)
            return false;
        window::TranslateMessage(message);
        window::DispatchMessage(message);
    }
    return true;
}

bool WriteShot(qimScene& scene, const std::string& path)
{
    gfx::Image image;
    gfx::Device* device = scene.GetDevice();
    return device && gfx::Succeeded(gfx::CaptureBackBuffer(*device, image)) && gfx::WriteTga24(path, image);
}

// Runs the frames in a new window, which the caller frees once the scene has gone.
int Run(qimScene& scene, const Options& options, window::WindowHandle& handle)
{
    DemoFrame frame(scene, options);
    handle = window::CreateMainWindow("gui-demo", options.width, options.height, &frame);
    if (!handle) {
        std::fprintf(stderr, "gui-demo: cannot open a window: %s\n",
                     frame.Failure().empty() ? window::LastWindowError().c_str() : frame.Failure().c_str());
        return 1;
    }
    int status = 0;
    if (!BuildContent(scene, options)) {
        std::fprintf(stderr, "gui-demo: cannot build the demo level\n");
        status = 1;
    } else {
        window::ShowWindow(handle, true);
        window::ActivateWindow(handle);
        auto last = std::chrono::steady_clock::now();
        for (int count = 1; options.frames < 0 || count <= options.frames; ++count) {
            if (!PumpMessages() || !window::IsWindowAlive(handle))
                break;
            scene.Update(&scene);
            scene.ProcessLevelRequests();
            scene.RenderFrame();
            if (!options.shot.empty() && count == options.frames && !WriteShot(scene, options.shot)) {
                std::fprintf(stderr, "gui-demo: cannot write %s\n", options.shot.c_str());
                status = 1;
            }
            frame.ReadPointer(handle);
            if (options.frames > 0) {
                scene.SetFrameTime(kCountedFrameTime);
                continue;
            }
            // About 60 frames a second.
            const auto target = last + std::chrono::microseconds(16667);
            std::this_thread::sleep_until(target);
            const auto now = std::chrono::steady_clock::now();
            scene.SetFrameTime(std::min(std::chrono::duration<float>(now - last).count(), 0.1f));
            last = now;
        }
    }
    window::SetMessageHandler(handle, nullptr);
    window::DestroyWindow(handle);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: gui-demo [--frames N] [--shot FILE.tga] [--size WxH] [--content DIR]\n"
                             "       (the size is at least %dx%d)\n",
                     DemoWindow::kWidth + 8, DemoWindow::kHeight + 90);
        return 2;
    }
    std::error_code error;
    if (!options.shot.empty())
        options.shot = std::filesystem::absolute(options.shot, error).string();
    if (!options.content.empty()) {
        std::filesystem::current_path(options.content, error);
        if (error) {
            std::fprintf(stderr, "gui-demo: cannot work in %s: %s\n", options.content.c_str(), error.message().c_str());
            return 1;
        }
    }
    qimScene::SetGameApplicationFactory(&MakeController);
    window::WindowHandle handle = nullptr;
    int status = 1;
    {
        auto scene = std::make_unique<qimScene>();
        status = Run(*scene, options, handle);
    }
    // The device that drew into the window has gone with the scene.
    if (handle)
        window::FreeWindow(handle);
    platform::ClearQuitRequest();
    return status;
}
