#pragma once
// The message queue of the main thread: window-system events become window messages
// (keys with virtual-key codes and key-message bits, characters in the text code page,
// mouse buttons, wheel, activation, close), and messages can be posted, peeked,
// waited for, translated and dispatched.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/input/Keyboard.h"
#include "platform/window/Messages.h"

namespace platform::window {

// One window-system event in plain fields.
struct SystemEvent {
    enum class Kind {
        None,
        Quit,        // the system asked the program to end
        Close,       // the user asked to close the window
        FocusGained,
        FocusLost,
        Minimized,
        Exposed,
        KeyDown,
        KeyUp,
        Text,
        MouseMove,
        ButtonDown,
        ButtonUp,
        Wheel,
    };
    Kind kind = Kind::None;
    WindowHandle window = nullptr;
    uint32_t time = 0;
    // Keys.
    int32_t scancode = 0;
    bool repeat = false;
    input::KeyModifiers modifiers;
    bool numLock = true;
    // Text (UTF-8).
    std::string text;
    // Mouse: button 1 left, 2 middle, 3 right; position in the client area and on the
    // screen; wheel notches (positive away from the user); the buttons held.
    int32_t button = 0;
    int32_t x = 0, y = 0;
    int32_t screenX = 0, screenY = 0;
    int32_t wheel = 0;
    uint32_t buttonsHeld = 0; // kMk* bits of the mouse buttons
};

// A message made from an event: sent ones go to the window procedure at once, posted
// ones wait in the queue.
struct PumpedMessage {
    Message message;
    bool sent = false;
};

// The messages one event gives, in order; characters of text in the code page.
void MessagesFromEvent(const SystemEvent& event, int codePage, std::vector<PumpedMessage>& out);

// The message TranslateMessage makes of a key-down (WM_CHAR with the key's character
// and parameter); false when the message gives none.
bool CharMessageOf(const Message& keyDown, Message& out);

// Takes the next message. Sent messages met on the way are handled before it returns.
// A posted quit comes as WM_QUIT with its exit code in wParam. A quit signal is met as
// the system's request to end: every window is sent SC_CLOSE (with none, quit code 1).
bool PeekMessage(Message& out);
// Takes the first waiting message numbered first..last; the others stay queued.
bool PeekMessage(Message& out, uint32_t first, uint32_t last);
// Blocks until a message, an event, a quit or a quit signal waits.
void WaitMessage();
// Appends a message to the queue; safe from any thread.
bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Queues the character message of a key-down so that it comes next.
bool TranslateMessage(const Message& message);
// Hands the message to its window's handler (the default processing without one).
intptr_t DispatchMessage(const Message& message);
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// What a window does with a message its handler leaves: WM_SYSCOMMAND SC_CLOSE sends
// WM_CLOSE, WM_CLOSE destroys the window, WM_SETCURSOR shows the arrow.
intptr_t DefWindowProc(const Message& message);

// The code page characters are given in (1252 unless set; 1251 for Cyrillic).
void SetTextCodePage(int codePage);
int GetTextCodePage();

// Drops every waiting message (tests, a new loop).
void ClearMessageQueue();

} // namespace platform::window
