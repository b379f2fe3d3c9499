/*
 * Renders the network windows and judges the resulting pictures by their pixels: gold where the
 * frame should run, enough light pixels where text should be. Shot adds a window to the scene's
 * GUI manager, opens it, takes the picture and closes it again, so that the next window is
 * pictured without it. ExpectFrame and WhitePixels then look up places in that image by the
 * element's coordinates, which are still used after the window has closed. Windows that are filled
 * through their own calls, the message box and the chat, go straight to the base class's Shot.
 */
#include <gtest/gtest.h>

#include <string>

#include "GamePixelTestSupport.h"
#include "game/ChatWindow.h"
#include "game/ErrorMessageWindow.h"
#include "game/HostGameWindow.h"
#include "game/JoinGameWindow.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenNetwork.h"
#include "game/MyrrowenPanel.h"
#include "game/NetworkGameWindow.h"
#include "gui/GUILabel.h"

namespace {

namespace gfx = platform::gfx;

// The network windows, each alone on the screen; screenshots go to shots/ of the build.
class NetworkWindowsPixelTest : public GamePixelTest {
protected:
    gfx::Image Shot(GUIElement* window, const char* name)
    {
        scene->GetGUIManager()->AddWindow(window);
        window->Open(scene.get());
        // The qualifier is needed: the two-argument overload here hides the base class's Shot, so
        // an unqualified call would not compile.
        gfx::Image image = GamePixelTest::Shot(name, 0xff406040u);
        window->Close(scene.get());
        return image;
    }
    static void ExpectFrame(const gfx::Image& image, const GUIElement* window)
    {
        // One pixel is sampled 4 in from the top edge at half width, the next 4 in from the left
        // edge at half height; a failure prints the window's name.
        EXPECT_TRUE(Gold(image, window->X() + window->W() / 2, window->Y() + 4)) << window->GetName();
        EXPECT_TRUE(Gold(image, window->X() + 4, window->Y() + window->H() / 2)) << window->GetName();
    }
    // Light grey text pixels in the band of the element (the font's strokes are thin).
    static bool IsLight(const uint8_t* p) { return p[0] > 100 && p[1] > 100 && p[2] > 100; }
    static int WhitePixels(const gfx::Image& image, const GUIElement* element)
    {
        return Count(image, element, [](const uint8_t* p) { return IsLight(p); });
    }
};

} // namespace

TEST_F(NetworkWindowsPixelTest, TheMenuHostAndJoinWindows)
{
    auto* menu = new CMyrrowenNetworkGame(scene.get());
    gfx::Image image = Shot(menu, "network_menu");
    ExpectFrame(image, menu);
    for (const char* command : {"Host", "Join", "Back"})
        EXPECT_GT(WhitePixels(image, menu->FindCommandControl(command)), 20) << command;

    scene->SetProperty("PlayerName", "Ann");
    auto* host = new CMyrrowenHostGame(scene.get());
    image = Shot(host, "network_host");
    ExpectFrame(image, host);
    EXPECT_GT(WhitePixels(image, host->GetNameBox()), 20);
    EXPECT_GT(WhitePixels(image, host->FindCommandControl("Launch")), 20);

    // The join window with the sessions of a host on this machine.
    CMyrrowenNetwork hosting, joining;
    hosting.SetPort(0);
    hosting.Initialize();
    joining.Initialize();
    ASSERT_EQ(hosting.Host("Ann/Desert", 2), CMyrrowenNetwork::kOk);
    auto* join = new CMyrrowenJoinGame(scene.get());
    join->SetNetwork(&joining);
    // The port is not fixed in advance, so the address is built from GetHostPort once Host has
    // succeeded.
    join->GetHostBox()->SetCaption("127.0.0.1:" + std::to_string(hosting.GetHostPort()));
    ASSERT_EQ(join->RefreshSessions(scene.get()), CMyrrowenNetwork::kOk);
    // The assertion ends the test here if the list is not exactly one entry, which keeps the [0]
    // accesses below in range.
    ASSERT_EQ(join->GetSessionEntries().size(), 1u);
    // Pressed before the picture is taken, so the text is counted on a selected entry.
    join->GetSessionEntries()[0]->SetPressed(true);
    image = Shot(join, "network_join");
    ExpectFrame(image, join);
    EXPECT_GT(WhitePixels(image, join->GetSessionEntries()[0]), 40);
    EXPECT_GT(WhitePixels(image, join->GetHostBox()), 40);
    hosting.Release();
    joining.Release();
}

TEST_F(NetworkWindowsPixelTest, TheMessageBoxAndTheChat)
{
    auto* box = new CMyrrowenErrorMessage(scene.get());
    scene->GetGUIManager()->AddWindow(box);
    box->ShowErrorMessage(scene.get(),
                          "Session terminated. Connection lost. The other player has left the game, or the network "
                          "between you is down.",
                          "Ok", true);
    gfx::Image image = GamePixelTest::Shot("network_message", 0xff406040u);
    box->Close(scene.get());
    ExpectFrame(image, box);
    // The whole text shows above the button: its last line's band has text.
    const GUILabel* label = box->GetMessageLabel();
    EXPECT_GT(WhitePixels(image, label), 200);
    // Y grows downwards: the label's lower edge has to lie above the button's top, or the long
    // text would run into the button.
    EXPECT_LT(label->Y() + label->H(), box->GetButton()->Y());

    auto* chat = new CMyrrowenChat(scene.get());
    scene->GetGUIManager()->AddWindow(chat);
    chat->AddLine("hello there", CNetworkChatLink::kPeerColor);
    // The doubled backslash puts the two characters \B into the line, markup that the last check
    // of this test expects not to outlast the drawing.
    chat->AddLine("\\Bbold from the peer", CNetworkChatLink::kPeerColor);
    chat->AddLine("good luck", CMyrrowenChat::kOwnColor);
    for (int i = 0; i < 6; ++i)
        chat->AddLine("line " + std::to_string(i), CMyrrowenChat::kOwnColor);
    image = GamePixelTest::Shot("network_chat", 0xff406040u);
    ExpectFrame(image, chat);
    // The peer's lines in their colour have scrolled out; the newest own lines show white.
    const GUIRect history = chat->GetHistoryPanel()->GetRect();
    EXPECT_GT(Count(image, history, [](const uint8_t* p) { return IsLight(p); }), 30);
    EXPECT_FALSE(MarkupState().bold);
}
