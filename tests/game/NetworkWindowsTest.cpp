// The network windows on loopback: hosting, listing and joining a session, the chat and
// its T key, the message box, and the computer as one peer's side.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "game/BoardTestSupport.h"
#include "game/ChatWindow.h"
#include "game/ErrorMessageWindow.h"
#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/GameWindowTestSupport.h"
#include "game/HostGameWindow.h"
#include "game/JoinGameWindow.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenList.h"
#include "game/MyrrowenNetwork.h"
#include "game/MyrrowenPanel.h"
#include "game/NetworkComputer.h"
#include "game/NetworkDispatch.h"
#include "game/NetworkGameWindow.h"
#include "game/NetworkSession.h"
#include "game/NetworkWindowSupport.h"
#include "game/SaveGameWindow.h"
#include "gui/GUIDraw.h"
#include "gui/GUILabel.h"
#include "script/ComboTracker.h"
#include "script/Console.h"

namespace {

using namespace std::chrono_literals;

// Polls the condition about every 2 ms and gives up after 5 seconds. The condition is tested
// before the deadline, so one that already holds returns true without sleeping. It may run many
// times, which matters for callers whose condition takes messages off a queue: they must keep what
// they took.
template <class Condition>
bool WaitUntil(Condition condition)
{
    // The steady clock does not jump when the system time is changed, so the wait keeps its
    // length.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The windows of network play on a running scene, with two peers: the one the windows
// use and the other player.
class NetworkWindowsTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        // Both peers get the same setup. With port 0 neither is tied to a fixed number, so the
        // tests ask the hosting side for GetHostPort before they address it.
        for (CMyrrowenNetwork* n : {&network, &peer}) {
            n->SetPort(0);
            n->SetLog([](const std::string& line) { LogText(nullptr, line.c_str()); });
            n->Initialize();
        }
        box = Add(new CMyrrowenErrorMessage(&Scene()));
        // The box starts closed, so a test that later finds it visible knows that the step under
        // test opened it.
        box->Close(&Scene());
    }
    void TearDown() override
    {
        // Both connections end before the base class takes down its part. The chess position is a
        // global that outlives the fixture, so a new game is set up for whichever test runs next.
        network.Release();
        peer.Release();
        g_chessPosition.NewGame();
        BoardTest::TearDown();
    }
    // Hands the pointer back with its concrete type, so creating, adding and keeping a window fits
    // on one line.
    template <class T>
    T* Add(T* window)
    {
        Scene().GetGUIManager()->AddWindow(window);
        return window;
    }
    // A click on the control, handed to its window by the GUI manager's next update.
    void Press(GUIElement* control, int32_t code = 1)
    {
        // The control is both the receiver and the sender, and passes its own command along.
        // Without the Frame that follows, the window would not have handled the event by the time
        // the test checks the result.
        control->SendEvent(control, code, control->GetCommand());
        Frame();
    }
    void Frame() { Scene().GetGUIManager()->Update(&Scene()); }
    // Gathers what the peer has received until at least count lines are there. TakeMessages
    // removes lines from the queue, so they are collected across polls and a later call sees newer
    // ones. On a timeout the result is shorter than count, and it can be longer if several lines
    // arrive together; callers compare the whole vector or assert its size.
    std::vector<std::string> PeerLines(size_t count)
    {
        std::vector<std::string> lines;
        WaitUntil([&] {
            for (const std::string& line : peer.TakeMessages())
                lines.push_back(line);
            return lines.size() >= count;
        });
        return lines;
    }
    // The peer hosts "Ann/<arena>"; the network under test joins it.
    void Connect()
    {
        // The order matters: the session must exist before it can be listed, and Connect(0) takes
        // the first entry of that list. A failed assertion leaves this helper but not the calling
        // test, which runs on without a connection.
        ASSERT_EQ(peer.Host("Ann/Desert", 2), CMyrrowenNetwork::kOk);
        ASSERT_EQ(network.EnumerateSessions("127.0.0.1", peer.GetHostPort()), CMyrrowenNetwork::kOk);
        ASSERT_EQ(network.Connect(0), CMyrrowenNetwork::kOk);
    }
    void ReleaseT()
    {
        CComboTracker* keys = Scene().GetKeyTracker();
        // The T combo is added when the tracker has none, so repeated calls do not register it
        // twice.
        if (keys->Combos().empty())
            keys->AddCombo('T', 'T');
        keys->OnKeyUp('T', 1, 1, false);
    }

    CMyrrowenNetwork network;
    CMyrrowenNetwork peer;
    CMyrrowenErrorMessage* box = nullptr;
};

TEST_F(NetworkWindowsTest, TheChatSendsTheTextWithoutLeadingHashesAsPlainText)
{
    auto* chat = Add(new CMyrrowenChat(&Scene()));
    chat->SetNetwork(&network);
    Connect();
    CMyrrowenEditBox* input = chat->GetInputBox();
    chat->Open(&Scene());
    // The leading hashes are stripped: "##hi" becomes "hi", "###" becomes empty and "#e2e4"
    // becomes "e2e4". The hash has to go because lines such as "#JOINED Bob" and the computer's
    // moves start with it. The percent signs must arrive unchanged, which shows that typed text is
    // not used as a format string.
    for (const char* typed : {"##hi", "###", "%n%s%x", "#e2e4"}) {
        input->SetCaption(typed);
        Press(chat->FindCommandControl("Send"));
        // Sending empties the box but keeps it in editing, so the player can go on typing. This
        // holds for "###" as well, although nothing goes out.
        EXPECT_EQ(input->GetCaption(), "") << typed;
        EXPECT_TRUE(input->IsEditing()) << typed;
    }
    // "###" sends nothing; a move typed as chat goes out without its '#'.
    EXPECT_EQ(PeerLines(3), (std::vector<std::string>{"hi", "%n%s%x", "e2e4"}));
    // The sender's own history holds the stripped text, the same three lines that the peer
    // received.
    EXPECT_EQ(chat->GetLines(), (std::vector<std::string>{"hi", "%n%s%x", "e2e4"}));
    // Enter in the box sends too.
    input->SetCaption("#gg");
    // The edit box reports Enter with its own event code, so the default code of a click would not
    // test this path.
    Press(input, CMyrrowenEditBox::kEventEditDone);
    EXPECT_EQ(PeerLines(1), std::vector<std::string>{"gg"});
    chat->ClearHistory();
    EXPECT_TRUE(chat->GetLines().empty());
}

TEST_F(NetworkWindowsTest, TheTKeyOpensTheChatOnlyInARunningGameWithTheChatClosed)
{
    auto* chat = Add(new CMyrrowenChat(&Scene()));
    chat->Close(&Scene());
    CMyrrowenEditBox* input = chat->GetInputBox();

    // A release of T during the pause must leave the chat closed.
    Scene().Pause();
    ReleaseT();
    Frame();
    EXPECT_FALSE(chat->IsVisible());

    // The scene forgets the keys as it resumes: T is released in the running game.
    Scene().Resume();
    ReleaseT();
    // Text is put in while the chat is still closed, to show that opening it by key empties the
    // box.
    input->SetCaption("left over");
    Frame();
    EXPECT_TRUE(chat->IsVisible());
    EXPECT_EQ(input->GetCaption(), "");
    EXPECT_TRUE(input->IsEditing());
    // The status value has the key in its low byte and the state in the bits above it. After the
    // frame the release is no longer reported, so the same key press cannot act a second time.
    EXPECT_FALSE(Scene().GetKeyTracker()->GetStatus('T' | (CComboTracker::kStateReleased << 8)));

    // Open already: T is a letter of the line, not a command.
    input->SetCaption("typing");
    // Had the release been taken as a command again, the box would have been emptied as it was on
    // opening; the caption staying "typing" rules that out.
    ReleaseT();
    Frame();
    EXPECT_EQ(input->GetCaption(), "typing");

    // Closed, the box no longer takes the keys.
    Press(chat->FindCommandControl("Close"));
    EXPECT_FALSE(chat->IsVisible());
    EXPECT_FALSE(input->IsEditing());
}

// The other player writes first: the chat opens by itself ready for typing. Closed after
// a line with a 't' in it, the chat stays closed; the T key then opens it without typing
// itself into the line.
TEST_F(NetworkWindowsTest, AReceivedLineOpensTheChatForTypingAndTheTKeyTypesNothing)
{
    auto* chat = Add(new CMyrrowenChat(&Scene()));
    chat->SetNetwork(&network);
    // Closed before the peers connect, so the chat can become visible only through the received
    // line or the T key.
    chat->Close(&Scene());
    Connect();
    Scene().Resume();
    CMyrrowenEditBox* input = chat->GetInputBox();
    Console* console = Scene().GetConsole();
    // Plays typing as the console sees it: key down with the upper-case letter, then the character
    // itself, then a frame. For a 't' the release is reported too, before that frame, so the
    // update meets the typed letter and the T key's release together.
    auto type = [&](const std::string& text) {
        for (char c : text) {
            // At a typist's pace: a T pressed again at once counts as a double press.
            if (c == 't')
                std::this_thread::sleep_for(std::chrono::milliseconds(CComboTracker::kQuickMs + 20));
            // The cast is required because toupper is undefined for negative values, which a plain
            // char can hold.
            console->ConsoleKeyDown(std::toupper(static_cast<unsigned char>(c)), 1, &Scene());
            console->ConsoleChar(c, 1, &Scene());
            if (c == 't')
                ReleaseT();
            Frame();
        }
    };
    ASSERT_EQ(peer.Send("hello from white"), CMyrrowenNetwork::kOk);
    ASSERT_TRUE(WaitUntil([&] {
        // Dispatching is part of the polled condition, since the line may take several tries to
        // arrive; each pass hands on whatever has come in so far.
        DispatchNetworkLines(&Scene(), network);
        return chat->IsVisible();
    }));
    EXPECT_EQ(chat->GetLines(), std::vector<std::string>{"hello from white"});
    // "that" both begins and ends with a 't', so a T release comes right before the chat is
    // closed.
    type("that");
    EXPECT_EQ(input->GetCaption(), "that");
    Press(chat->FindCommandControl("Close"));
    // One more frame after the closing one gives a T release left over from typing its chance to
    // reopen the chat.
    Frame();
    EXPECT_FALSE(chat->IsVisible()) << "a 't' typed into the chat reopened it";

    // T opens it; its own letter is not typed.
    type("t");
    EXPECT_TRUE(chat->IsVisible());
    // This text has no 't' of its own. If the T that opened the chat had also been typed, the peer
    // would receive "thi from dark" instead.
    type("hi from dark");
    Press(chat->FindCommandControl("Send"));
    EXPECT_EQ(PeerLines(1), std::vector<std::string>{"hi from dark"});

    // A click into the line of an open chat takes the keys again.
    input->CancelEdit();
    Press(input);
    EXPECT_TRUE(input->IsEditing());
}

using ChatDrawTest = GameWindowTest;

TEST_F(ChatDrawTest, AChatLineLeavesNoMarkupStateBehind)
{
    auto* chat = new CMyrrowenChat(&Scene());
    Scene().GetGUIManager()->AddWindow(chat);
    chat->AddLine("\\Bbold \\Iitalic", CNetworkChatLink::kPeerColor);
    // Reset after the line is added and just before the drawing, so any state found afterwards
    // comes from Draw.
    MarkupState() = GUIMarkupState{};
    chat->Draw(Scene().GetDevice(), &Scene(), nullptr);
    EXPECT_FALSE(MarkupState().bold);
    EXPECT_EQ(MarkupState().italic, 0);
    // Lines take no name from what they show: a line "Chat" is never taken for the window.
    chat->AddLine("Chat", CNetworkChatLink::kPeerColor);
    EXPECT_EQ(Scene().GetGUIManager()->FindWindowByName("Chat"), chat);
}

TEST_F(NetworkWindowsTest, AManyLineChatKeepsItsNewestLinesScrolledIntoView)
{
    auto* chat = Add(new CMyrrowenChat(&Scene()));
    for (size_t i = 0; i < CMyrrowenChat::kMaxLines + 5; ++i)
        chat->AddLine("line " + std::to_string(i), 0xFFFFFFFFu);
    const std::vector<std::string> lines = chat->GetLines();
    ASSERT_EQ(lines.size(), CMyrrowenChat::kMaxLines);
    EXPECT_EQ(lines.front(), "line 5");
    EXPECT_EQ(lines.back(), "line " + std::to_string(CMyrrowenChat::kMaxLines + 4));
    // A visible scroll thumb shows that the kept lines do not fit into the history panel at once.
    EXPECT_TRUE(chat->GetHistoryPanel()->Thumb().IsVisible());
}

TEST_F(NetworkWindowsTest, TheHostWindowLaunchesAPlayerAndArenaSessionAndWaits)
{
    auto* host = Add(new CMyrrowenHostGame(&Scene()));
    host->SetNetwork(&network);
    // Set before Open, which fills the name box from this property.
    Scene().SetProperty("PlayerName", "Ann");
    host->Open(&Scene());
    EXPECT_EQ(host->GetNameBox()->GetCaption(), "Ann");
    // Index 4 has to turn up in two places below: as the hosted arena's number, and as the name
    // "Blue Gorge" in the session text the other peer lists.
    host->GetArenaSelector()->SetSelectedIndex(4);
    Press(host->FindCommandControl("Launch"));
    EXPECT_FALSE(host->IsVisible());
    // The port doubles as the sign that hosting began, and the peer needs it to find the session,
    // so the test stops here if it is zero.
    ASSERT_NE(network.GetHostPort(), 0);
    EXPECT_EQ(network.GetHostedArena(), 4);
    ASSERT_EQ(peer.EnumerateSessions("127.0.0.1", network.GetHostPort()), CMyrrowenNetwork::kOk);
    std::string text;
    ASSERT_TRUE(peer.GetSessionText(0, text));
    // Only the beginning is compared, since the session text goes on after the second slash.
    EXPECT_TRUE(text.starts_with("Ann/Blue Gorge/")) << text;
    EXPECT_TRUE(box->IsVisible());
    EXPECT_EQ(box->GetMessageLabel()->GetText(), "Waiting for other player to be connected");
    // While waiting, the box offers Cancel rather than Ok, and the flag checked next makes its
    // button lead back to the menu. The scene stays paused until the other player is there.
    EXPECT_EQ(box->GetButton()->GetCaption(), "Cancel");
    EXPECT_TRUE(box->ReturnsToMenu());
    EXPECT_TRUE(Scene().IsPaused());
}

TEST_F(NetworkWindowsTest, TheJoinWindowListsSessionsAndJoinsTheSelectedOne)
{
    auto* join = Add(new CMyrrowenJoinGame(&Scene()));
    join->SetNetwork(&network);
    Scene().SetProperty("PlayerName", "Bob");
    join->Open(&Scene());
    // The session is created after the window was opened, so it is the Refresh button that has to
    // bring it into the list.
    ASSERT_EQ(peer.Host("Ann/Desert", 2), CMyrrowenNetwork::kOk);
    join->GetHostBox()->SetCaption("127.0.0.1:" + std::to_string(peer.GetHostPort()));
    Press(join->FindCommandControl("Refresh list"));
    ASSERT_EQ(join->GetSessionEntries().size(), 1u);
    CMyrrowenEditBox* entry = join->GetSessionEntries()[0];
    EXPECT_TRUE(entry->GetCaption().starts_with("Ann/Desert/")) << entry->GetCaption();
    EXPECT_EQ(entry->GetCommand(), CMyrrowenJoinGame::kSessionTag);

    // Nothing selected: Ok does nothing.
    Press(join->FindCommandControl("Ok"));
    EXPECT_TRUE(join->IsVisible());
    EXPECT_FALSE(network.HasRemotePlayer());

    // A click on an entry selects it by leaving it pressed, which is the state Ok needs in order
    // to join.
    Press(entry);
    EXPECT_TRUE(entry->IsPressed());
    Press(join->FindCommandControl("Ok"));
    EXPECT_FALSE(join->IsVisible());
    // Joining announces the player by name to the host, taking "Bob" from the property set above.
    // The leading hash marks the line as a message for the program, not chat.
    EXPECT_EQ(PeerLines(1), std::vector<std::string>{"#JOINED Bob"});
    EXPECT_FALSE(box->IsVisible());
}

TEST_F(NetworkWindowsTest, AHostTextWithABadPortEndsInTheMessageBox)
{
    auto* join = Add(new CMyrrowenJoinGame(&Scene()));
    join->SetNetwork(&network);
    struct Case {
        const char* host;
        const char* message;
    };
    // The first port is a number above the upper limit of 65535 and the second is no number; both
    // must end in the same message.
    const Case cases[] = {{"127.0.0.1:70000", "The port is a number from 1 to 65535."},
                          {"127.0.0.1:abc", "The port is a number from 1 to 65535."}};
    for (const Case& c : cases) {
        // The error closes the join window, so each case opens it again.
        join->Open(&Scene());
        join->GetHostBox()->SetCaption(c.host);
        Press(join->FindCommandControl("Refresh list"));
        EXPECT_FALSE(join->IsVisible()) << c.host;
        EXPECT_TRUE(box->IsVisible()) << c.host;
        EXPECT_EQ(box->GetMessageLabel()->GetText(), c.message);
        EXPECT_TRUE(join->GetSessionEntries().empty());
        // Hidden again so that the next case, and the check after the loop, do not find the box
        // still open from this one.
        box->HideErrorMessage(&Scene());
    }
    // Nobody at that port: an empty list, and the window stays.
    join->Open(&Scene());
    // Port 1 is within the permitted range, so this gets past the port check and fails at finding
    // a host, which is not treated as an error.
    join->GetHostBox()->SetCaption("127.0.0.1:1");
    Press(join->FindCommandControl("Refresh list"));
    EXPECT_TRUE(join->IsVisible());
    EXPECT_FALSE(box->IsVisible());
    EXPECT_TRUE(join->GetSessionEntries().empty());
}

TEST_F(NetworkWindowsTest, ALongSessionTextIsCutAndALongMessageGrowsTheBox)
{
    auto* join = Add(new CMyrrowenJoinGame(&Scene()));
    join->SetNetwork(&network);
    // The session text is made of 255 equal letters, longer than an entry shows, so the caption's
    // length must come out as exactly kMaxSessionText.
    ASSERT_EQ(peer.Host(std::string(255, 'n'), 2), CMyrrowenNetwork::kOk);
    join->GetHostBox()->SetCaption("127.0.0.1:" + std::to_string(peer.GetHostPort()));
    ASSERT_EQ(join->RefreshSessions(&Scene()), CMyrrowenNetwork::kOk);
    ASSERT_EQ(join->GetSessionEntries().size(), 1u);
    EXPECT_EQ(join->GetSessionEntries()[0]->GetCaption().size(), CMyrrowenJoinGame::kMaxSessionText);

    box->ShowErrorMessage(&Scene(), "short", "Ok", true);
    // Remembered from a one-word message, because the same box is then filled again and has to
    // grow from this height.
    const int32_t shortHeight = box->H();
    // Mixes what is awkward to wrap: a word of 40 letters, a run of 30 spaces and many one-letter
    // words.
    box->ShowErrorMessage(&Scene(), std::string(40, 'w') + std::string(30, ' ') + "a b c d e f g h i j k l m n o p",
                          "Ok", true);
    EXPECT_GT(box->H(), shortHeight);
    // The box takes its height from the wrapped label plus a fixed 80, so a label of 60, for
    // example, would give a box of 140.
    EXPECT_EQ(box->H(), box->GetMessageLabel()->H() + 80);
}

TEST_F(NetworkWindowsTest, TheNetworkWindowLeadsToHostingJoiningOrBack)
{
    auto* menu = Add(new CMyrrowenNetworkGame(&Scene()));
    auto* host = Add(new CMyrrowenHostGame(&Scene()));
    auto* join = Add(new CMyrrowenJoinGame(&Scene()));
    // A plain window is enough as the target of Back, since it carries the main menu's name.
    auto* mainMenu = Add(new GUIWindow(0, 0, 10, 10, "MainMenu"));
    // The three targets start closed, so being visible later is the work of the menu's command.
    for (GUIElement* w : std::vector<GUIElement*>{host, join, mainMenu})
        w->Close(&Scene());
    const std::pair<const char*, GUIElement*> cases[] = {{"Host", host}, {"Join", join}, {"Back", mainMenu}};
    for (const auto& [command, target] : cases) {
        menu->Open(&Scene());
        Press(menu->FindCommandControl(command));
        EXPECT_FALSE(menu->IsVisible()) << command;
        EXPECT_TRUE(target->IsVisible()) << command;
        // Besides being shown, the target has to be at the end of the manager's window list.
        EXPECT_EQ(Scene().GetGUIManager()->GetWindows().back(), target) << command;
        target->Close(&Scene());
    }
}

TEST_F(NetworkWindowsTest, TheComputerPlaysThisPeersSideAndSendsItsMove)
{
    Connect(); // the peer hosts (white); this side joined (dark)
    network.SetGameStarted(true);
    CMyrrowenBoard* board = MakeBoard(CMyrrowenBoard::kNetwork);
    // The line is passed as an argument to "%s", so a percent sign in it would be sent as it is
    // and not read as a format.
    board->SetNetworkPeer(false, [this](const std::string& line) { network.Send("%s", line.c_str()); });
    auto* computer = Add(new CNetworkComputer(4));
    computer->SetNetwork(&network);

    // White's turn: the peer's; nothing is asked.
    Frame();
    EXPECT_EQ(computer->GetMovesRequested(), 0);
    // White's move is made on this board directly, in place of one arriving over the network. The
    // turn is then passed to dark, and the orders are finished before the computer is looked at.
    ASSERT_TRUE(board->ExecuteMove(board->FindFigureAtSquareName("e2"), "e2e4", true));
    board->SetWhiteToMove(false);
    FinishOrders(*board);

    // Dark's turn, paused: nothing either.
    Scene().Pause();
    Frame();
    EXPECT_EQ(computer->GetMovesRequested(), 0);
    // Resuming is the one thing that changes before the next frame, so the request counted there
    // shows that the pause alone had held the computer back.
    Scene().Resume();
    Frame();
    EXPECT_EQ(computer->GetMovesRequested(), 1);
    EXPECT_TRUE(board->IsAiBusy());
    // A move the player makes while the computer thinks is refused.
    EXPECT_FALSE(board->ExecuteMove(board->FindFigureAtSquareName("d7"), "d7d5", true));
    // The turn going back to white is the sign that the computer's reply has been carried out.
    ASSERT_TRUE(RunFramesUntil(*board, [&] { return board->IsWhiteToMove(); }));
    const std::vector<std::string> lines = PeerLines(1);
    ASSERT_EQ(lines.size(), 1u);
    // A move travels as a hash and four characters for the two squares, in the form "#e7e5", which
    // makes five.
    EXPECT_EQ(lines[0].size(), 5u);
    EXPECT_EQ(lines[0][0], '#');
    EXPECT_EQ(g_chessPosition.History().Count(), 2u);
    FinishOrders(*board);
    Frame();
    // Both moves are logged, white's and the computer's, but only the second was asked of the
    // computer. The count of requests staying at 1 shows that it does not think again on white's
    // turn.
    EXPECT_EQ(computer->GetMovesLogged(), 2);
    EXPECT_EQ(computer->GetMovesRequested(), 1);
    // The log holds the move without its hash, so the first character is cut off before searching.
    EXPECT_NE(Log().find("Network move 2: " + lines[0].substr(1)), std::string::npos) << Log();
}

} // namespace

namespace {

// The application with its network windows on a headless scene.
class NetworkApplicationTest : public SceneTest {
protected:
    void SetUp() override
    {
        // The application as the scene's level controller.
        qimScene::SetGameApplicationFactory(
            [](qimScene* scene) -> CLevelController* { return new CMyrrowenApplication(scene, "no-settings.ini"); });
        Scene().InitializeContent();
        qimScene::SetGameApplicationFactory(nullptr);
        app = GetGameApplication(&Scene());
        ASSERT_NE(app, nullptr);
        peer.SetPort(0);
        peer.Initialize();
    }
    void TearDown() override
    {
        // The peer goes first, while the scene still exists. The application belongs to the scene,
        // so app must not be used once DropScene has run.
        peer.Release();
        DropScene();
        LoadLocalization(nullptr);
    }
    template <class T>
    T* Window(const char* name)
    {
        // Gives null both when there is no window of that name and when it has another type, so
        // one null check in a test covers the two cases.
        return dynamic_cast<T*>(FindOwnTopWindow(&Scene(), name));
    }
    void Press(GUIElement* control)
    {
        // A missing control ends this helper before the pointer is used; the calling test records
        // the failure and carries on.
        ASSERT_NE(control, nullptr);
        control->SendEvent(control, 1, control->GetCommand());
        Scene().GetGUIManager()->Update(&Scene());
    }

    CMyrrowenApplication* app = nullptr; // the scene's
    CMyrrowenNetwork peer;
};

TEST_F(NetworkApplicationTest, TheMainMenuOpensTheNetworkWindow)
{
    ASSERT_NE(Window<CMyrrowenHostGame>("HostGame"), nullptr);
    ASSERT_NE(Window<CMyrrowenJoinGame>("JoinGame"), nullptr);
    ASSERT_NE(Window<CMyrrowenChat>("Chat"), nullptr);
    auto* network = Window<CMyrrowenNetworkGame>("NetworkGame");
    ASSERT_NE(network, nullptr);
    EXPECT_FALSE(network->IsVisible());
    auto* menu = Window<CMyrrowenWindow>("MainMenu");
    ASSERT_NE(menu, nullptr);
    Press(menu->FindCommandControl("NETWORK GAME"));
    EXPECT_TRUE(network->IsVisible());
    EXPECT_FALSE(menu->IsVisible());
}

// A session started from the command line leaves the windows as the network windows do:
// no main menu over the game, the host waiting in its box until the player joins.
TEST_F(NetworkApplicationTest, ASessionStartedElsewhereClosesTheMenuAndTheHostWaits)
{
    CMyrrowenNetwork* network = app->GetNetwork();
    network->SetPort(0);
    ASSERT_EQ(HostNetworkGame(*network, 0, "Host"), CMyrrowenNetwork::kOk);
    ShowSessionStarted(&Scene(), true);
    auto* menu = Window<CMyrrowenWindow>("MainMenu");
    auto* box = Window<CMyrrowenErrorMessage>("CMyrrowenErrorMessage");
    EXPECT_FALSE(menu->IsVisible());
    ASSERT_TRUE(box->IsVisible());
    EXPECT_EQ(box->GetMessageLabel()->GetText(), "Waiting for other player to be connected");
    // The joiner's "#JOINED" closes the box.
    ASSERT_EQ(JoinNetworkGame(peer, "127.0.0.1", network->GetHostPort(), "Guest"), CMyrrowenNetwork::kOk);
    // Waits for the joiner's line without using it up: TakeMessages empties the queue, so the
    // lines are put back for the application's Update to handle. Without that, Update would find
    // nothing and the box would stay open.
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<std::string> lines = network->TakeMessages();
        const bool joined = !lines.empty();
        network->PutBackMessages(lines);
        return joined;
    }));
    app->Update(&Scene());
    EXPECT_FALSE(box->IsVisible());
    EXPECT_FALSE(menu->IsVisible());
}

TEST_F(NetworkApplicationTest, ALostConnectionShowsTheMessageBoxWhoseOkReturnsToTheMenu)
{
    CMyrrowenNetwork* network = app->GetNetwork();
    ASSERT_NE(network, nullptr);
    network->SetPort(0);
    ASSERT_EQ(network->Host("Ann/Desert", 2), CMyrrowenNetwork::kOk);
    ASSERT_EQ(peer.EnumerateSessions("127.0.0.1", network->GetHostPort()), CMyrrowenNetwork::kOk);
    ASSERT_EQ(peer.Connect(0), CMyrrowenNetwork::kOk);
    ASSERT_TRUE(Scene().LoadEmptyLevel("arena"));
    ASSERT_TRUE(Scene().ActivateLevel("arena"));
    // The game has to be running at this point, so that the pause found after the connection is
    // lost can be put down to the loss.
    Scene().Resume();
    auto* chat = Window<CMyrrowenChat>("Chat");
    chat->AddLine("hello", CNetworkChatLink::kPeerColor);
    auto* menu = Window<CMyrrowenWindow>("MainMenu");
    // Closed so that its being visible at the end proves that the box's button opened it.
    menu->Close(&Scene());

    // Releasing the peer is how the loss is caused; the host learns of it as a line in its own
    // message queue. That line is awaited below and put back, so that Update can turn it into the
    // message box.
    peer.Release();
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<std::string> lines = network->TakeMessages();
        const bool lost = !lines.empty();
        network->PutBackMessages(lines);
        return lost;
    }));
    app->Update(&Scene());
    auto* box = Window<CMyrrowenErrorMessage>("CMyrrowenErrorMessage");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsVisible());
    EXPECT_EQ(box->GetMessageLabel()->GetText(), "Session terminated. Connection lost.");
    EXPECT_TRUE(Scene().IsPaused());

    Press(box->GetButton());
    EXPECT_FALSE(box->IsVisible());
    EXPECT_TRUE(menu->IsVisible());
    EXPECT_FALSE(chat->IsVisible());
    EXPECT_FALSE(network->IsHost()); // the session is over
}

} // namespace
