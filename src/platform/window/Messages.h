#pragma once
// Window messages as the engine's window code knows them: message numbers, parameter
// layouts and the message record the pump hands out. Nothing here names SDL.
#include <cstdint>

namespace platform::window {

// A window as the window layer hands it out (the same pointer the graphics device
// takes as its window); null for none.
using WindowHandle = void*;

enum MessageId : uint32_t {
    kWmNull = 0x0000,
    kWmCreate = 0x0001,
    kWmDestroy = 0x0002,
    kWmActivate = 0x0006,
    kWmPaint = 0x000F,
    kWmClose = 0x0010,
    kWmQuit = 0x0012,
    kWmActivateApp = 0x001C,
    kWmSetCursor = 0x0020,
    kWmGetMinMaxInfo = 0x0024,
    kWmNcMouseMove = 0x00A0,
    kWmKeyDown = 0x0100,
    kWmKeyUp = 0x0101,
    kWmChar = 0x0102,
    kWmSysKeyDown = 0x0104,
    kWmSysKeyUp = 0x0105,
    kWmSysChar = 0x0106,
    kWmSysCommand = 0x0112,
    kWmTimer = 0x0113,
    kWmSystemTimer = 0x0118,
    kWmMouseMove = 0x0200,
    kWmLButtonDown = 0x0201,
    kWmLButtonUp = 0x0202,
    kWmRButtonDown = 0x0204,
    kWmRButtonUp = 0x0205,
    kWmMButtonDown = 0x0207,
    kWmMButtonUp = 0x0208,
    kWmMouseWheel = 0x020A,
    kWmCaptureChanged = 0x0215,
    kWmUser = 0x0400,
};

// WM_SYSCOMMAND codes.
constexpr uintptr_t kScClose = 0xF060;
constexpr uintptr_t kScScreenSave = 0xF140;

// WM_ACTIVATE low words.
constexpr uint32_t kWaInactive = 0;
constexpr uint32_t kWaActive = 1;
constexpr uint32_t kWaClickActive = 2;

// Mouse-message key flags (wParam of button and wheel messages).
constexpr uint32_t kMkLButton = 0x01;
constexpr uint32_t kMkRButton = 0x02;
constexpr uint32_t kMkShift = 0x04;
constexpr uint32_t kMkControl = 0x08;
constexpr uint32_t kMkMButton = 0x10;

// Modifier keys held at a key message (Message::modifiers).
constexpr uint32_t kModShift = 0x01;
constexpr uint32_t kModControl = 0x02;
constexpr uint32_t kModAlt = 0x04;

// One notch of the wheel.
constexpr int32_t kWheelDelta = 120;

// A message: the window it is for, its number and two parameters, the time it was
// made (milliseconds) and the cursor in screen coordinates at that time.
struct Message {
    WindowHandle window = nullptr;
    uint32_t message = kWmNull;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    uint32_t time = 0;
    int32_t x = 0, y = 0;
    // Key-downs: the character TranslateMessage makes of this key on its own, or -1
    // (printable characters arrive as text of their own).
    int32_t character = -1;
    // Key messages: the modifier keys held when the key event happened (kMod* bits), so
    // that a combination is judged by the event, not by the keyboard when it is handled.
    uint32_t modifiers = 0;
};

// Parameter packing.
constexpr uint32_t LowWord(uintptr_t value)
{
    return static_cast<uint32_t>(value & 0xFFFFu);
}
constexpr uint32_t HighWord(uintptr_t value)
{
    return static_cast<uint32_t>((value >> 16) & 0xFFFFu);
}
constexpr int16_t SignedHighWord(uintptr_t value)
{
    return static_cast<int16_t>(static_cast<uint16_t>((value >> 16) & 0xFFFFu));
}
constexpr uintptr_t MakeParam(uint32_t low, uint32_t high)
{
    return static_cast<uintptr_t>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}

// Whatever receives a window's messages: answers the window procedure's result.
class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    virtual intptr_t WindowProc(const Message& message) = 0;
};

} // namespace platform::window
