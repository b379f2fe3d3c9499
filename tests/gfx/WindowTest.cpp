// The window layer on a real display: creation messages, the close chain, titles and
// the cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/Quit.h"
#include "platform/window/Cursor.h"
#include "platform/window/MessagePump.h"
#include "platform/window/Window.h"

using namespace platform::window;

namespace {

// Logs the id of each message before acting on it, so a test can compare the exact order of
// arrival, including messages that go on to the default handling. A createResult of -1 refuses
// creation, and quitOnDestroy makes the destroy message post a quit with code 1.
struct RecordingHandler : MessageHandler {
    std::vector<uint32_t> messages;
    intptr_t createResult = 0;
    bool quitOnDestroy = false;

    intptr_t WindowProc(const Message& m) override
    {
        messages.push_back(m.message);
        switch (m.message) {
        case kWmGetMinMaxInfo:
            // The lParam carries the address of a MinMaxInfo, and the answer is given by writing
            // into it, not through the return value.
            reinterpret_cast<MinMaxInfo*>(m.lParam)->minTrackWidth = 320;
            reinterpret_cast<MinMaxInfo*>(m.lParam)->minTrackHeight = 200;
            return 0;
        case kWmCreate:
            return createResult;
        case kWmDestroy:
            if (quitOnDestroy)
                platform::PostQuitMessage(1);
            return 0;
        default:
            return DefWindowProc(m);
        }
    }
};

// Drains the queue; answers the quit code, or -1 without a quit.
int Drain()
{
    Message m;
    int code = -1;
    // A quit does not end the loop: the queue is emptied to its end, and the last quit seen gives
    // the code. The quit itself is kept from the handler, so it never shows up in the recorded
    // messages.
    while (PeekMessage(m)) {
        if (m.message == kWmQuit)
            code = static_cast<int>(m.wParam);
        else
            DispatchMessage(m);
    }
    return code;
}

} // namespace

TEST(WindowTest, CreationSendsSizeLimitsThenCreateAndARefusalDestroysTheWindow)
{
    RecordingHandler refuse;
    refuse.createResult = -1;
    EXPECT_EQ(CreateMainWindow("refused", 320, 240, &refuse), nullptr);
    // The destroy message arrives although the caller gets only a null handle, so a handler must
    // cope with being destroyed right after it refused.
    EXPECT_EQ(refuse.messages, (std::vector<uint32_t>{kWmGetMinMaxInfo, kWmCreate, kWmDestroy}));
    EXPECT_FALSE(LastWindowError().empty());

    RecordingHandler handler;
    WindowHandle window = CreateMainWindow("Ostrel application", 320, 240, &handler);
    ASSERT_NE(window, nullptr) << LastWindowError();
    EXPECT_EQ(handler.messages, (std::vector<uint32_t>{kWmGetMinMaxInfo, kWmCreate}));
    EXPECT_TRUE(IsWindowAlive(window));
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetWindowTitle(window), "Ostrel application");
    SetWindowTitle(window, "FPS[1] Tris[2] AlphaTris[3]");
    EXPECT_EQ(GetWindowTitle(window), "FPS[1] Tris[2] AlphaTris[3]");

    MoveWindow(window, 0, 0, 400, 300);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(GetClientSize(window, w, h));
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    FreeWindow(window);
    EXPECT_FALSE(IsWindowAlive(window));
    Drain();
}

TEST(WindowTest, CloseCommandDestroysTheWindowAndTheLoopEndsWithCodeOne)
{
    // Drain's result is compared below, so a quit request left by an earlier test must not be
    // pending here.
    platform::ClearQuitRequest();
    RecordingHandler handler;
    handler.quitOnDestroy = true;
    WindowHandle window = CreateMainWindow("close", 320, 240, &handler);
    ASSERT_NE(window, nullptr) << LastWindowError();
    ShowWindow(window, true);
    Drain();
    // Showing the window may have sent messages of its own; dropping them leaves only the close
    // chain in the list.
    handler.messages.clear();

    // The handler passes the system command and then the close on to DefWindowProc, and that
    // default handling leads from one to the next and finally to the destroy. The chain has run
    // before SendMessage returns, so the list is checked without draining. Only the quit posted on
    // destroy is still queued, and Drain then answers its 1.
    SendMessage(window, kWmSysCommand, kScClose, 0);
    EXPECT_EQ(handler.messages, (std::vector<uint32_t>{kWmSysCommand, kWmClose, kWmDestroy}));
    EXPECT_FALSE(IsWindowAlive(window));
    EXPECT_EQ(Drain(), 1);
    // Nothing reaches the handler once the window is destroyed.
    handler.messages.clear();
    SendMessage(window, kWmClose, 0, 0);
    EXPECT_TRUE(handler.messages.empty());
    FreeWindow(window);
}

TEST(WindowTest, PostedMessagesWakeAWaitAndArriveInOrder)
{
    RecordingHandler handler;
    WindowHandle window = CreateMainWindow("post", 320, 240, &handler);
    ASSERT_NE(window, nullptr) << LastWindowError();
    // Clears what creation left in the queue, so the next message peeked is the posted one.
    Drain();
    PostMessage(window, kWmUser + 1, 60, 1000);
    WaitMessage(); // returns at once: a message waits
    Message m;
    ASSERT_TRUE(PeekMessage(m));
    EXPECT_EQ(m.message, kWmUser + 1);
    EXPECT_EQ(m.window, window);
    EXPECT_EQ(m.wParam, 60u);
    EXPECT_EQ(m.lParam, 1000);
    FreeWindow(window);
    Drain();
}

TEST(WindowTest, CursorWarpsReadsBackAndHidesAsAPlainSwitch)
{
    RecordingHandler handler;
    WindowHandle window = CreateMainWindow("cursor", 320, 240, &handler);
    ASSERT_NE(window, nullptr) << LastWindowError();
    MoveWindow(window, 50, 40, 320, 240);
    ShowWindow(window, true);
    Drain();

    SetCursorScreenPos(150, 100);
    Drain();
    int32_t x = 0, y = 0;
    ASSERT_TRUE(GetCursorScreenPos(x, y));
    EXPECT_EQ(x, 150);
    EXPECT_EQ(y, 100);
    // The client area sits at (50, 40): no window manager frames it here.
    ASSERT_TRUE(GetCursorClientPos(window, x, y));
    // Client position is screen position less the window's origin: 150 - 50 = 100 and 100 - 40 =
    // 60.
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 60);
    WindowRect rect;
    ASSERT_TRUE(GetWindowRect(window, rect));
    // Only bounds are checked, so a rectangle that takes in a frame passes too; 370 is 50 + 320.
    EXPECT_LE(rect.left, 50);
    EXPECT_GE(rect.right, 370);

    ShowCursor(false);
    ShowCursor(false);
    EXPECT_FALSE(IsCursorShown());
    ShowCursor(true); // one show undoes any number of hides
    EXPECT_TRUE(IsCursorShown());
    // A null cursor counts as hidden even while the show switch is on, and setting an arrow brings
    // it back without another ShowCursor.
    SetCursor(nullptr);
    EXPECT_FALSE(IsCursorShown());
    SetCursor(platform::LoadArrowCursor());
    EXPECT_TRUE(IsCursorShown());
    FreeWindow(window);
    Drain();
}
