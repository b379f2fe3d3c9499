#pragma once
// The game booted in this process as the program boots it (message loop, main frame,
// OpenGL device in a real window, the game's application object, the quick start), in
// a working folder with the data and the generated content, driven as a user would
// drive it: pointer moves, clicks, keys and typed text go in as window-system events
// and come through the program's message pump to the main frame and the GUI. Needs a
// display (Xvfb in the tests).
//
// Screenshots: the back buffer of the last frame, written as PNG to
// arena-shots/click-through/<name>.png in the build folder. The folder's Config.ini
// turns motion blur on with a blend of 1 (each frame replaces the last), the one path
// whose back buffer keeps the frame after the present.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ArenaTestSupport.h"
#include "MessageLoop.h"
#include "platform/gfx/ImageFile.h"

class CMainFrame;
class CQuickStart;
class GUIElement;
class qimScene;

class ClickThroughGame {
public:
    // Frames a wait gives up after, whatever the condition.
    static constexpr int kDefaultFrameLimit = 600;

    ClickThroughGame();
    ~ClickThroughGame();
    ClickThroughGame(const ClickThroughGame&) = delete;
    ClickThroughGame& operator=(const ClickThroughGame&) = delete;

    // Makes the window, the device and the game; the window is given the focus as a
    // window manager would. False with the reason in Failure().
    bool Boot();
    const std::string& Failure() const { return m_failure; }

    // One round of the program's loop: every waiting message handled as the loop
    // handles it (filters, translation, dispatch), then one frame. False once the loop
    // has met WM_QUIT (its code in QuitCode()).
    bool Frame();
    void Frames(int count);
    // Frames until the condition holds; false when it still does not after the limit
    // or when the program quit.
    bool FramesUntil(const std::function<bool()>& condition, int limit = kDefaultFrameLimit);
    bool HasQuit() const { return m_quit; }
    int QuitCode() const { return m_quitCode; }

    // A top-level GUI window by name (any case), and whether it is shown.
    GUIElement* Window(const char* name) const;
    bool IsShown(const char* name) const;
    // A control of a window by its untranslated caption: the control a game window bound
    // to that command, else the child named by the caption's translation (any case).
    GUIElement* Control(const char* window, const char* caption) const;

    // The pointer to (x, y) of the screen the GUI sees, then frames until the GUI
    // pointer is there. From then on every frame puts the pointer back there and the
    // focus back on the window first: other programs on the same display may move the
    // one pointer or take the focus.
    bool PointAt(int32_t x, int32_t y);
    // A left click at the point: pointer there, button down, a frame, button up, and the
    // frames the GUI takes to hand the click to its window.
    bool ClickAt(int32_t x, int32_t y);
    // The left button pressed at the first point, the pointer moved to the second in a
    // few steps, the button released there.
    bool DragFromTo(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // A left click on the centre of a shown window's control; false (with the reason in
    // Failure()) when the window or the control is missing or hidden.
    bool Click(const char* window, const char* caption);
    // A key (virtual-key code) pressed and released with the modifiers held (kMod*
    // bits), a frame after each.
    bool PressKey(int32_t virtualKey, uint32_t modifiers = 0);
    // Text typed (UTF-8), then a frame.
    bool Type(const std::string& text);

    // Writes the last frame to the shot folder as <name>.png (and hands it back when
    // asked); false when it cannot.
    bool Shot(const std::string& name, platform::gfx::Image* image = nullptr);
    // The shot folder (arena-shots/click-through in the build folder).
    static std::string ShotFolder();

    // The scene's clock runs this much faster than real time (1 by default).
    void SetTimeScale(float scale);

    qimScene& Scene();
    CMainFrame& MainFrame() { return *m_frame; }
    CQuickStart* QuickStart() const { return m_quick; }
    const ArenaFolder& Folder() const { return m_folder; }
    std::string Log() const { return m_folder.Read("log.txt"); }

private:
    bool Fail(const std::string& reason);
    // The pointer back where the test put it, the window active.
    void HoldPointer();

    ArenaFolder m_folder; // the working folder, before the scene reads it
    CMessageLoop m_loop;
    bool m_loopAdded = false;
    std::unique_ptr<CMainFrame> m_frame;
    CQuickStart* m_quick = nullptr; // owned by the scene
    bool m_holdPointer = false;
    int32_t m_pointerX = 0, m_pointerY = 0; // in the window's client area
    bool m_quit = false;
    int m_quitCode = 0;
    std::string m_failure;
};
