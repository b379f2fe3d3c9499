/*
 * Turns SDL events into numbered window messages and hands them to the caller's loop one at a
 * time. PumpOneEvent polls an SDL event, FromSdl copies it into plain fields and MessagesFromEvent
 * expands it into zero or more messages. Those marked sent go straight to the window's handler
 * through DispatchMessage, while the others join g_queue, which PostMessage also fills and
 * PeekMessage empties. A quit request is kept outside the queue and becomes WM_QUIT once no
 * earlier queued message is left. A loop is expected to peek, translate, then dispatch, because
 * TranslateMessage puts its character at the head of the queue.
 */
#include "platform/window/MessagePump.h"

#include <SDL.h>

#include <deque>
#include <mutex>

#include "platform/window/SystemCursor.h"
#include "platform/input/Quit.h"
#include "platform/window/Cursor.h"
#include "platform/window/Window.h"
#include "platform/window/WindowRegistry.h"

namespace platform::window {

namespace {

constexpr int32_t kVkMenu = 0x12;
constexpr int32_t kVkF10 = 0x79;
constexpr uint32_t kHitClient = 1;

// Guards g_queue alone and is held just for the queue operation itself. No handler runs under it,
// so a handler may post or peek without deadlocking.
std::mutex g_queueLock;
std::deque<Message> g_queue; // posted messages, ahead of the window system's events
int g_codePage = 1252;

// Packs x into the low word and y into the high word as signed 16-bit values, so negative
// positions survive: (-1, 5) gives 0x0005FFFF. Readers must sign-extend each half, and values
// beyond 16 bits wrap.
uintptr_t PackPoint(int32_t x, int32_t y)
{
    return MakeParam(static_cast<uint16_t>(static_cast<int16_t>(x)), static_cast<uint16_t>(static_cast<int16_t>(y)));
}

uint32_t MouseKeyFlags(const SystemEvent& e)
{
    uint32_t flags = e.buttonsHeld & (kMkLButton | kMkRButton | kMkMButton);
    if (e.modifiers.shift)
        flags |= kMkShift;
    if (e.modifiers.ctrl)
        flags |= kMkControl;
    return flags;
}

uint32_t KeyModifierBits(const input::KeyModifiers& modifiers)
{
    return (modifiers.shift ? kModShift : 0u) | (modifiers.ctrl ? kModControl : 0u) | (modifiers.alt ? kModAlt : 0u);
}

uint32_t ButtonFlag(int32_t button)
{
    switch (button) {
    case 1: return kMkLButton;
    case 2: return kMkMButton;
    case 3: return kMkRButton;
    default: return 0;
    }
}

// The time and screen position come from the event, not from the moment of handling. The character
// and modifiers keep their defaults, so key messages fill them in through out.back() right after
// this call.
void Add(std::vector<PumpedMessage>& out, const SystemEvent& e, uint32_t id, uintptr_t wParam, intptr_t lParam,
    bool sent)
{
    PumpedMessage pumped;
    pumped.message.window = e.window;
    pumped.message.message = id;
    pumped.message.wParam = wParam;
    pumped.message.lParam = lParam;
    pumped.message.time = e.time;
    pumped.message.x = e.screenX;
    pumped.message.y = e.screenY;
    pumped.sent = sent;
    out.push_back(pumped);
}

// The wake-up event PostMessage pushes, so that a waiting pump returns.
uint32_t WakeEventType()
{
    // Registered once, on first use. If SDL has no event numbers left it returns -1, and the plain
    // user event stands in; PumpOneEvent then swallows every event of that type.
    static uint32_t type = [] {
        const Uint32 t = SDL_RegisterEvents(1);
        return t == static_cast<Uint32>(-1) ? static_cast<uint32_t>(SDL_USEREVENT) : static_cast<uint32_t>(t);
    }();
    return type;
}

bool EventsUp()
{
    return SDL_WasInit(SDL_INIT_EVENTS) != 0;
}

input::KeyModifiers ModifiersOf(Uint16 mod)
{
    return input::ModifiersFromMask(mod);
}

// SDL gives positions relative to the window, so the window's origin is added: a window at (100,
// 50) with the pointer at (10, 20) gives (110, 70). Without a window the client position is used
// unchanged.
void ScreenPoint(SDL_Window* window, int x, int y, SystemEvent& e)
{
    int wx = 0, wy = 0;
    if (window)
        SDL_GetWindowPosition(window, &wx, &wy);
    e.screenX = wx + x;
    e.screenY = wy + y;
}

uint32_t HeldButtons(Uint32 state)
{
    uint32_t held = 0;
    if (state & SDL_BUTTON_LMASK)
        held |= kMkLButton;
    if (state & SDL_BUTTON_RMASK)
        held |= kMkRButton;
    if (state & SDL_BUTTON_MMASK)
        held |= kMkMButton;
    return held;
}

// The plain record of an SDL event; Kind::None for events the pump ignores.
SystemEvent FromSdl(const SDL_Event& sdl)
{
    SystemEvent e;
    e.time = sdl.common.timestamp;
    switch (sdl.type) {
    case SDL_QUIT:
        e.kind = SystemEvent::Kind::Quit;
        return e;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        e.kind = sdl.type == SDL_KEYDOWN ? SystemEvent::Kind::KeyDown : SystemEvent::Kind::KeyUp;
        e.window = SDL_GetWindowFromID(sdl.key.windowID);
        e.scancode = sdl.key.keysym.scancode;
        e.repeat = sdl.key.repeat != 0;
        e.modifiers = ModifiersOf(sdl.key.keysym.mod);
        e.numLock = (sdl.key.keysym.mod & KMOD_NUM) != 0;
        return e;
    }
    case SDL_TEXTINPUT:
        e.kind = SystemEvent::Kind::Text;
        e.window = SDL_GetWindowFromID(sdl.text.windowID);
        e.text = sdl.text.text;
        return e;
    case SDL_MOUSEMOTION: {
        // Mouse events that SDL synthesizes from touches keep Kind::None and so yield no messages.
        if (sdl.motion.which == SDL_TOUCH_MOUSEID)
            return e;
        e.kind = SystemEvent::Kind::MouseMove;
        SDL_Window* window = SDL_GetWindowFromID(sdl.motion.windowID);
        e.window = window;
        e.x = sdl.motion.x;
        e.y = sdl.motion.y;
        ScreenPoint(window, e.x, e.y, e);
        e.buttonsHeld = HeldButtons(sdl.motion.state);
        e.modifiers = ModifiersOf(static_cast<Uint16>(SDL_GetModState()));
        return e;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (sdl.button.which == SDL_TOUCH_MOUSEID)
            return e;
        e.kind = sdl.type == SDL_MOUSEBUTTONDOWN ? SystemEvent::Kind::ButtonDown : SystemEvent::Kind::ButtonUp;
        SDL_Window* window = SDL_GetWindowFromID(sdl.button.windowID);
        e.window = window;
        e.button = sdl.button.button;
        e.x = sdl.button.x;
        e.y = sdl.button.y;
        ScreenPoint(window, e.x, e.y, e);
        // This is the button state at the time of the call, which may be later than the event.
        // MessagesFromEvent therefore corrects the bit of the button that changed.
        e.buttonsHeld = HeldButtons(SDL_GetMouseState(nullptr, nullptr));
        e.modifiers = ModifiersOf(static_cast<Uint16>(SDL_GetModState()));
        return e;
    }
    case SDL_MOUSEWHEEL: {
        if (sdl.wheel.which == SDL_TOUCH_MOUSEID)
            return e;
        e.kind = SystemEvent::Kind::Wheel;
        e.window = SDL_GetWindowFromID(sdl.wheel.windowID);
        // A flipped wheel reports its steps with the opposite sign, so negating them keeps
        // positive meaning away from the user.
        e.wheel = sdl.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -sdl.wheel.y : sdl.wheel.y;
        int gx = 0, gy = 0;
        // The pointer is read in screen coordinates here because the wheel message carries a
        // screen position; e.x and e.y stay 0.
        e.buttonsHeld = HeldButtons(SDL_GetGlobalMouseState(&gx, &gy));
        e.screenX = gx;
        e.screenY = gy;
        e.modifiers = ModifiersOf(static_cast<Uint16>(SDL_GetModState()));
        return e;
    }
    case SDL_WINDOWEVENT: {
        e.window = SDL_GetWindowFromID(sdl.window.windowID);
        switch (sdl.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: e.kind = SystemEvent::Kind::FocusGained; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: e.kind = SystemEvent::Kind::FocusLost; break;
        case SDL_WINDOWEVENT_MINIMIZED: e.kind = SystemEvent::Kind::Minimized; break;
        case SDL_WINDOWEVENT_EXPOSED: e.kind = SystemEvent::Kind::Exposed; break;
        case SDL_WINDOWEVENT_CLOSE: e.kind = SystemEvent::Kind::Close; break;
        // Other window events keep Kind::None and produce nothing.
        default: break;
        }
        return e;
    }
    default:
        return e;
    }
}

bool PopQueued(Message& out)
{
    std::lock_guard<std::mutex> lock(g_queueLock);
    if (g_queue.empty())
        return false;
    out = g_queue.front();
    g_queue.pop_front();
    return true;
}

bool QueueEmpty()
{
    std::lock_guard<std::mutex> lock(g_queueLock);
    return g_queue.empty();
}

void Enqueue(const Message& message, bool front)
{
    std::lock_guard<std::mutex> lock(g_queueLock);
    if (front)
        g_queue.push_front(message);
    else
        g_queue.push_back(message);
}

// A posted quit becomes WM_QUIT once; the window system's copy of it goes too.
bool TakeQuit(Message& out)
{
    if (!QuitRequested())
        return false;
    out = Message{};
    out.message = kWmQuit;
    // Going through the signed type sign-extends a negative exit code, so -1 fills the whole of
    // wParam and casts back to -1.
    out.wParam = static_cast<uintptr_t>(static_cast<intptr_t>(QuitExitCode()));
    ClearQuitRequest();
    if (EventsUp())
        SDL_FlushEvent(SDL_QUIT);
    return true;
}

// The system asks the program to end: every window is closed as if by the user; with
// no window left, the loop ends with code 1.
void HandleSystemQuit()
{
    // The list is a copy, so handlers may destroy windows while it is walked. A handle freed by an
    // earlier handler is no longer registered, and its message ends in DestroyWindow, which
    // ignores it.
    const std::vector<WindowHandle> windows = detail::LiveWindows();
    if (windows.empty()) {
        PostQuitMessage(1);
        return;
    }
    for (WindowHandle window : windows)
        SendMessage(window, kWmSysCommand, kScClose, 0);
}

} // namespace

void MessagesFromEvent(const SystemEvent& e, int codePage, std::vector<PumpedMessage>& out)
{
    using Kind = SystemEvent::Kind;
    switch (e.kind) {
    case Kind::KeyDown:
    case Kind::KeyUp: {
        const input::KeyInfo key = input::KeyFromScancode(e.scancode, e.numLock);
        // A key without a virtual-key code gives no message at all.
        if (key.virtualKey == 0)
            return;
        const bool alt = e.modifiers.alt;
        // Alt+X is a system key, but Ctrl+Alt+X stays an ordinary one. F10 and Alt itself count as
        // system keys whatever else is held.
        const bool system = (alt && !e.modifiers.ctrl) || key.virtualKey == kVkF10 || key.virtualKey == kVkMenu;
        if (e.kind == Kind::KeyDown) {
            const uint32_t param = input::KeyMessageParam(key, 1, alt, e.repeat, false);
            Add(out, e, system ? kWmSysKeyDown : kWmKeyDown, static_cast<uintptr_t>(key.virtualKey),
                static_cast<intptr_t>(param), false);
            // For system keys -1 makes CharMessageOf refuse, so translating them queues no
            // character.
            out.back().message.character = system ? -1 : input::CharFromKeyDown(e.scancode, e.modifiers);
        } else {
            const uint32_t param = input::KeyMessageParam(key, 1, alt, true, true);
            Add(out, e, system ? kWmSysKeyUp : kWmKeyUp, static_cast<uintptr_t>(key.virtualKey),
                static_cast<intptr_t>(param), false);
        }
        out.back().message.modifiers = KeyModifierBits(e.modifiers);
        return;
    }
    case Kind::Text: {
        const std::string bytes = input::TextToCodePage(e.text, codePage);
        // One message per byte of the converted text. The cast to unsigned char keeps bytes above
        // 0x7F positive: 0xE9 arrives as 233 instead of being sign-extended.
        for (char c : bytes)
            Add(out, e, kWmChar, static_cast<unsigned char>(c), 1, false);
        return;
    }
    case Kind::MouseMove:
        // The cursor request is sent while the event is pumped, before the move is even queued.
        // Its lParam holds the hit code low and the causing message high, here 0x02000001.
        Add(out, e, kWmSetCursor, reinterpret_cast<uintptr_t>(e.window),
            static_cast<intptr_t>(MakeParam(kHitClient, kWmMouseMove)), true);
        Add(out, e, kWmMouseMove, MouseKeyFlags(e), static_cast<intptr_t>(PackPoint(e.x, e.y)), false);
        return;
    case Kind::ButtonDown:
    case Kind::ButtonUp: {
        const bool down = e.kind == Kind::ButtonDown;
        uint32_t id = 0;
        switch (e.button) {
        case 1: id = down ? kWmLButtonDown : kWmLButtonUp; break;
        case 2: id = down ? kWmMButtonDown : kWmMButtonUp; break;
        case 3: id = down ? kWmRButtonDown : kWmRButtonUp; break;
        default: return;
        }
        // The flags describe the state after the change: pressing the left button with Shift held
        // gives 0x05, and releasing it gives 0x04, whatever the sampled state said.
        uint32_t flags = MouseKeyFlags(e);
        if (down)
            flags |= ButtonFlag(e.button);
        else
            flags &= ~ButtonFlag(e.button);
        Add(out, e, id, flags, static_cast<intptr_t>(PackPoint(e.x, e.y)), false);
        return;
    }
    case Kind::Wheel: {
        if (e.wheel == 0)
            return;
        // The signed distance goes into the high word: two notches forward give 240, one notch
        // back gives -120, stored as 0xFF88. SignedHighWord recovers it.
        const int32_t delta = e.wheel * kWheelDelta;
        const uint16_t word = static_cast<uint16_t>(static_cast<int16_t>(delta));
        Add(out, e, kWmMouseWheel, MakeParam(MouseKeyFlags(e), word),
            static_cast<intptr_t>(PackPoint(e.screenX, e.screenY)), false);
        return;
    }
    case Kind::FocusGained:
        // The application is told before the window when focus arrives, and after it when focus
        // leaves.
        Add(out, e, kWmActivateApp, 1, 0, true);
        Add(out, e, kWmActivate, kWaActive, 0, true);
        return;
    case Kind::FocusLost:
        Add(out, e, kWmActivate, kWaInactive, 0, true);
        Add(out, e, kWmActivateApp, 0, 0, true);
        return;
    case Kind::Minimized:
        // The high word of 1 marks the window as minimized, which sets this apart from a plain
        // loss of focus.
        Add(out, e, kWmActivate, MakeParam(kWaInactive, 1), 0, true);
        return;
    case Kind::Exposed:
        Add(out, e, kWmPaint, 0, 0, false);
        return;
    case Kind::Close:
        Add(out, e, kWmSysCommand, kScClose, 0, true);
        return;
    case Kind::Quit:
    case Kind::None:
        return;
    }
}

// Refuses anything but a plain key-down that carries a character. The result keeps the key's
// window, time, lParam and modifiers, and its own character is reset to -1.
bool CharMessageOf(const Message& keyDown, Message& out)
{
    if (keyDown.message != kWmKeyDown || keyDown.character < 0)
        return false;
    out = keyDown;
    out.message = kWmChar;
    out.wParam = static_cast<uintptr_t>(keyDown.character);
    out.character = -1;
    return true;
}

namespace {

// Takes one window-system event: sent messages go to their windows now, posted ones
// join the queue. False when no event waits.
bool PumpOneEvent()
{
    if (!EventsUp())
        return false;
    SDL_Event sdl;
    if (!SDL_PollEvent(&sdl))
        return false;
    if (sdl.type == WakeEventType())
        return true;
    const SystemEvent event = FromSdl(sdl);
    if (event.kind == SystemEvent::Kind::Quit) {
        // Once a quit is already requested, the system's request adds nothing and the windows are
        // not asked again.
        if (!QuitRequested())
            HandleSystemQuit();
        return true;
    }
    std::vector<PumpedMessage> messages;
    MessagesFromEvent(event, g_codePage, messages);
    for (const PumpedMessage& pumped : messages) {
        if (pumped.sent)
            DispatchMessage(pumped.message);
        else
            Enqueue(pumped.message, false);
    }
    return true;
}

// Both bounds are inclusive. The oldest match is removed from wherever it stands, and the rest
// keep their order.
bool PopQueuedInRange(Message& out, uint32_t first, uint32_t last)
{
    std::lock_guard<std::mutex> lock(g_queueLock);
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (it->message >= first && it->message <= last) {
            out = *it;
            g_queue.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace

bool PeekMessage(Message& out)
{
    // One event is pumped per turn, so its posted messages are returned before the next event is
    // polled. After a quit signal the loop starts again, because handlers may have posted messages
    // or a quit meanwhile.
    for (;;) {
        if (PopQueued(out))
            return true;
        if (TakeQuit(out))
            return true;
        if (TakeQuitSignal()) {
            HandleSystemQuit();
            continue;
        }
        if (!PumpOneEvent())
            return false;
    }
}

bool PeekMessage(Message& out, uint32_t first, uint32_t last)
{
    if (TakeQuitSignal())
        HandleSystemQuit();
    // Every waiting event is drained first, so sent messages reach their handlers even when
    // nothing in the range is found.
    while (PumpOneEvent()) {
    }
    if (PopQueuedInRange(out, first, last))
        return true;
    // A quit is taken only if the range covers its number; otherwise it stays pending for a later
    // call.
    return first <= kWmQuit && kWmQuit <= last && TakeQuit(out);
}

void WaitMessage()
{
    // A signal does not wake the window system's wait: look again now and then.
    constexpr int kSignalCheckMs = 100;
    while (QueueEmpty() && !QuitPending() && EventsUp()) {
        // With a null event SDL leaves the event it found in its own queue, where PeekMessage will
        // poll it.
        if (SDL_WaitEventTimeout(nullptr, kSignalCheckMs))
            return;
    }
}

bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    Message m;
    m.window = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    if (EventsUp())
        m.time = SDL_GetTicks();
    // The message is queued before the wake-up event is pushed. In the other order the pump could
    // use up the wake-up, find no message and sleep until its next 100 ms check.
    Enqueue(m, false);
    if (EventsUp()) {
        SDL_Event wake{};
        wake.type = WakeEventType();
        SDL_PushEvent(&wake);
    }
    return true;
}

bool TranslateMessage(const Message& message)
{
    Message character;
    if (!CharMessageOf(message, character))
        return false;
    // Placed at the front so the character precedes what already waits: a queued WM_KEYUP is
    // handled after the WM_CHAR of its key.
    Enqueue(character, true);
    return true;
}

intptr_t DispatchMessage(const Message& message)
{
    // Messages for no window, such as WM_QUIT, are dropped with result 0.
    if (!message.window)
        return 0;
    if (MessageHandler* handler = GetMessageHandler(message.window))
        return handler->WindowProc(message);
    return DefWindowProc(message);
}

// Calls the handler directly on the caller's thread and returns its result, bypassing the queue;
// time and position stay 0.
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    Message m;
    m.window = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    return DispatchMessage(m);
}

intptr_t DefWindowProc(const Message& message)
{
    switch (message.message) {
    case kWmSysCommand:
        // The low four bits are masked off before comparing, so 0xF062 also counts as SC_CLOSE.
        // WM_CLOSE is sent rather than acted on here, which lets the handler decline to close.
        if ((message.wParam & 0xFFF0u) == kScClose)
            SendMessage(message.window, kWmClose, 0, 0);
        return 0;
    case kWmClose:
        DestroyWindow(message.window);
        return 0;
    case kWmSetCursor:
        SetCursor(LoadArrowCursor());
        return 1;
    default:
        return 0;
    }
}

void SetTextCodePage(int codePage)
{
    // Any value other than 1251 selects 1252, so 1250 becomes 1252.
    g_codePage = codePage == 1251 ? 1251 : 1252;
}

int GetTextCodePage()
{
    return g_codePage;
}

void ClearMessageQueue()
{
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        g_queue.clear();
    }
    // This also discards SDL events not yet turned into messages, wake-ups and system quits
    // included.
    if (EventsUp())
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

} // namespace platform::window
