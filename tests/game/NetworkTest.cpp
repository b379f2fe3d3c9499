// Network play on loopback: the session list, the start of a game on both peers, the
// dispatcher's table of lines, the end of a session, and forged lines from a raw client.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "game/BoardTestSupport.h"
#include "game/GameStatusWindow.h"
#include "game/MyrrowenNetwork.h"
#include "game/NetworkDispatch.h"
#include "game/NetworkSession.h"
#include "game/NetworkWindowLinks.h"
#include "game/NewGameWindow.h"
#include "game/PromoteWindow.h"

namespace {

using namespace std::chrono_literals;

// Polls until the condition holds; false after five seconds.
template <class Condition>
bool WaitUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class RecordingChat : public GUIWindow, public CNetworkChatLink {
public:
    RecordingChat() : GUIWindow(0, 0, 10, 10, "Chat") {}
    void AddLine(const std::string& text, uint32_t color) override { lines.push_back({text, color}); }
    void ClearHistory() override { lines.clear(); }
    std::vector<std::pair<std::string, uint32_t>> lines;
};

class RecordingErrorBox : public GUIWindow, public CNetworkErrorLink {
public:
    RecordingErrorBox() : GUIWindow(0, 0, 10, 10, "CMyrrowenErrorMessage") {}
    void ShowErrorMessage(qimScene*, const std::string& text, const std::string& button, bool toMenu) override
    {
        shown.push_back(text + "|" + button + (toMenu ? "|menu" : ""));
    }
    void HideErrorMessage(qimScene*) override { ++hidden; }
    std::vector<std::string> shown;
    int hidden = 0;
};

// A plain TCP client that joins a session and writes whatever frames a test asks for.
class RawClient {
public:
    bool Join(uint16_t port)
    {
        asio::error_code ec;
        m_socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
        if (ec)
            return false;
        std::string greeting(1, 'C');
        const auto& guid = CMyrrowenNetwork::GameGuid();
        greeting.append(reinterpret_cast<const char*>(guid.data()), guid.size());
        Write(Frame(greeting));
        std::string reply(5, '\0');
        asio::read(m_socket, asio::buffer(reply), ec);
        return !ec && reply[4] == 'A';
    }
    static std::string Frame(const std::string& payload, uint32_t length)
    {
        std::string frame;
        for (int i = 0; i < 4; ++i)
            frame.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
        return frame + payload;
    }
    static std::string Frame(const std::string& payload)
    {
        return Frame(payload, static_cast<uint32_t>(payload.size()));
    }
    void Write(const std::string& bytes)
    {
        asio::error_code ec;
        asio::write(m_socket, asio::buffer(bytes), ec);
    }

private:
    asio::io_context m_io;
    asio::ip::tcp::socket m_socket{m_io};
};

class NetworkTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        newGame = new CMyrrowenNewGame(&Scene());
        Scene().GetGUIManager()->AddWindow(newGame);
        status = new CMyrrowenGameStatus(&Scene());
        Scene().GetGUIManager()->AddWindow(status);
        network.SetPort(0);
        network.SetLog([](const std::string& line) { LogText(nullptr, line.c_str()); });
        network.Initialize();
        peer.Initialize();
    }
    void TearDown() override
    {
        network.Release();
        peer.Release();
        g_chessPosition.NewGame();
        BoardTest::TearDown();
    }
    // The tested network hosts as "Ann" on the arena, the other peer joins.
    void HostAndJoin(int32_t arena)
    {
        network.SetHostedGame(arena, "Ann");
        ASSERT_EQ(network.Host("Ann/Desert", 2), CMyrrowenNetwork::kOk);
        ASSERT_EQ(peer.EnumerateSessions("127.0.0.1", network.GetHostPort()), CMyrrowenNetwork::kOk);
        ASSERT_EQ(peer.Connect(0), CMyrrowenNetwork::kOk) << peer.GetErrorText();
    }
    // Lines the other peer received, waited for.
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
    void WaitForQueued(size_t count)
    {
        ASSERT_TRUE(WaitUntil([&] {
            std::vector<std::string> lines = network.TakeMessages();
            const size_t n = lines.size();
            network.PutBackMessages(lines);
            return n >= count;
        }));
    }
    // A network board of this peer (host: white) with white's e2e4 played and at rest.
    CMyrrowenBoard* BoardAfterE2E4(bool host)
    {
        CMyrrowenBoard* board = MakeBoard(CMyrrowenBoard::kNetwork);
        board->SetNetworkPeer(host, nullptr);
        EXPECT_TRUE(board->ExecuteMove(board->FindFigureAtSquareName("e2"), "e2e4", true));
        board->SetWhiteToMove(false);
        FinishOrders(*board);
        return board;
    }
    void Dispatch() { DispatchNetworkLines(&Scene(), network); }
    void Queue(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines)
            network.QueueMessage(line);
    }

    CMyrrowenNewGame* newGame = nullptr;
    CMyrrowenGameStatus* status = nullptr;
    CMyrrowenNetwork network; // the peer under test
    CMyrrowenNetwork peer;    // the other player
};

TEST_F(NetworkTest, TheSessionListShowsAnOpenSessionOnceWithItsRoundTrip)
{
    network.SetHostedGame(0, "Ann");
    ASSERT_EQ(network.Host("Ann/Desert", 2), CMyrrowenNetwork::kOk);
    EXPECT_TRUE(network.IsHost());
    ASSERT_EQ(peer.EnumerateSessions("127.0.0.1", network.GetHostPort()), CMyrrowenNetwork::kOk);
    // Four answers of one session: listed once.
    ASSERT_EQ(peer.GetSessionCount(), 1);
    std::string text;
    ASSERT_TRUE(peer.GetSessionText(0, text));
    EXPECT_TRUE(text.starts_with("Ann/Desert/")) << text;
    EXPECT_TRUE(text.ends_with(" ms")) << text;
    EXPECT_FALSE(peer.GetSessionText(1, text));
    EXPECT_EQ(peer.Connect(3), CMyrrowenNetwork::kFail);
    EXPECT_EQ(peer.GetErrorText(), "Failed Locating Host with ID:  3\n");

    // Once full, the session is not listed; a third peer cannot join either.
    ASSERT_EQ(peer.Connect(0), CMyrrowenNetwork::kOk);
    CMyrrowenNetwork third;
    third.Initialize();
    ASSERT_EQ(third.EnumerateSessions("127.0.0.1", network.GetHostPort()), CMyrrowenNetwork::kOk);
    EXPECT_EQ(third.GetSessionCount(), 0);
}

TEST_F(NetworkTest, JoinedMakesTheHostSendMapAndOpponentAndBothStartTheArena)
{
    HostAndJoin(4);
    ASSERT_EQ(peer.Send("#JOINED %s", "Bob"), CMyrrowenNetwork::kOk);
    auto* box = new RecordingErrorBox();
    Scene().GetGUIManager()->AddWindow(box);
    WaitForQueued(1);
    Dispatch();
    EXPECT_EQ(box->hidden, 1);
    EXPECT_EQ(PeerLines(2), (std::vector<std::string>{"#MAP 4", "#OPPONENT Ann"}));
    ASSERT_TRUE(newGame->IsStartPending());
    const CGameStart::Request& request = newGame->GetGameStart().GetRequest();
    EXPECT_EQ(request.level, "moria");
    EXPECT_EQ(request.mode, CMyrrowenBoard::kNetwork);
    EXPECT_FALSE(request.joiningPeer);
    // A second "#JOINED" once the game has started changes nothing.
    network.QueueMessage("#JOINED Eve");
    Dispatch();
    ASSERT_EQ(network.Send("%s", "after"), CMyrrowenNetwork::kOk);
    EXPECT_EQ(PeerLines(1), (std::vector<std::string>{"after"})); // nothing went before it
    EXPECT_NE(Log().find("'#JOINED Eve' refused"), std::string::npos);
}

TEST_F(NetworkTest, TheJoinerStartsTheArenaTheHostNamesFromDarksSide)
{
    // Roles the other way round: the tested network joins.
    peer.SetPort(0);
    peer.SetHostedGame(4, "Ann");
    ASSERT_EQ(peer.Host("Ann/Desert", 2), CMyrrowenNetwork::kOk);
    ASSERT_EQ(network.EnumerateSessions("", peer.GetHostPort()), CMyrrowenNetwork::kOk);
    ASSERT_EQ(network.Connect(0), CMyrrowenNetwork::kOk);
    ASSERT_TRUE(WaitUntil([&] { return peer.HasRemotePlayer(); }));
    // Refused first: the wrong number and the host's own command.
    Queue({"#MAP 99", "#MAP 4x", "#JOINED Bob"});
    ASSERT_EQ(peer.Send("#MAP %d", 4), CMyrrowenNetwork::kOk);
    WaitForQueued(4);
    Dispatch();
    ASSERT_TRUE(newGame->IsStartPending());
    const CGameStart::Request& request = newGame->GetGameStart().GetRequest();
    EXPECT_EQ(request.level, "moria");
    EXPECT_EQ(request.mode, CMyrrowenBoard::kNetwork);
    EXPECT_TRUE(request.joiningPeer);
    EXPECT_NE(Log().find("'#MAP 99' refused: no arena 0..9"), std::string::npos);
    EXPECT_NE(Log().find("'#MAP 4x' refused"), std::string::npos);
    EXPECT_NE(Log().find("'#JOINED Bob' refused"), std::string::npos);
    // The host may move before this side's board is set up: the move waits for it.
    network.QueueMessage("#e2e4");
    Dispatch();
    EXPECT_EQ(Log().find("'#e2e4' refused"), std::string::npos);
    EXPECT_EQ(network.TakeMessages(), (std::vector<std::string>{"#e2e4"}));
    // A second "#MAP" after the start is refused.
    network.QueueMessage("#MAP 2");
    Dispatch();
    EXPECT_NE(Log().find("'#MAP 2' refused: the game has started"), std::string::npos);
}

TEST_F(NetworkTest, TheDispatcherTable)
{
    auto* chat = new RecordingChat();
    auto* box = new RecordingErrorBox();
    Scene().GetGUIManager()->AddWindow(chat);
    Scene().GetGUIManager()->AddWindow(box);
    CMyrrowenBoard* board = BoardAfterE2E4(true);
    status->LinkBoard(board);

    const std::string longChat(300, 'c');
    Queue({"#darktime 12.500", "hello %s%n", longChat, "#OPPONENT Bob", "#" + std::string(300, 'x')});
    Dispatch();
    EXPECT_FLOAT_EQ(status->GetDarkTime(), 12.5f);
    ASSERT_EQ(chat->lines.size(), 2u);
    EXPECT_EQ(chat->lines[0], (std::pair<std::string, uint32_t>{"hello %s%n", 0xFFFF8080u}));
    EXPECT_EQ(chat->lines[1].first, std::string(255, 'c'));
    EXPECT_NE(Log().find("refused: longer than 255 characters"), std::string::npos);
    // The host's own clock is not the peer's to set.
    network.QueueMessage("#WHITETIME 3.000");
    Dispatch();
    EXPECT_FLOAT_EQ(status->GetWhiteTime(), 0.0f);

    // The end of the session shows the box while a level is current, and nothing in the
    // menu.
    network.QueueMessage("#TERMINATE");
    Dispatch();
    EXPECT_EQ(box->shown, (std::vector<std::string>{"Session terminated. Connection lost.|Ok|menu"}));
    Scene().ActivateLevel("empty"); // the main menu's: no level is current
    ASSERT_EQ(Scene().GetCurrentLevel(), nullptr);
    network.QueueMessage("#terminate");
    Dispatch();
    EXPECT_EQ(box->shown.size(), 1u);
}

TEST_F(NetworkTest, AMoveHeldWhileFiguresMovePlaysFirstAndForgedMovesChangeNothing)
{
    auto* boardWindow = AddWindow("ChessBoard");
    CMyrrowenBoard* board = BoardAfterE2E4(true);
    const std::string before = g_chessPosition.GetFen();
    // Not the peer's: its figure, a wrong shape, an illegal move, an empty square.
    Queue({"#d2d4", "#e7e4", "#zz99", "#e7", "#e5e6", "#E7E5", "#e7e5 x"});
    Dispatch();
    EXPECT_EQ(g_chessPosition.GetFen(), before);
    EXPECT_FALSE(board->IsWhiteToMove());
    for (const char* refused : {"'#d2d4' refused: not the peer's figure", "'#e7e4' refused: not a legal move",
                                "'#zz99' refused: not a move", "'#e7' refused: not a move",
                                "'#e5e6' refused: no figure on its square", "'#E7E5' refused: not a move",
                                "'#e7e5 x' refused: not a move"})
        EXPECT_NE(Log().find(refused), std::string::npos) << refused;

    // Figures on their way: both moves wait, and the first one plays first once all rest.
    board->FindFigureAtSquareName("e4")->SetMode(CMyrrowenFigure::kWalking);
    Queue({"#e7e5"});
    Dispatch();
    network.QueueMessage("#d7d5");
    Dispatch();
    EXPECT_EQ(g_chessPosition.GetFen(), before);
    FinishOrders(*board);
    Dispatch();
    EXPECT_NE(board->FindFigureAtSquareName("e5"), nullptr);
    EXPECT_EQ(board->FindFigureAtSquareName("d5"), nullptr);
    EXPECT_TRUE(board->IsWhiteToMove());
    EXPECT_GT(boardWindow->rebuilds, 0);
    FinishOrders(*board);
    Dispatch();
    EXPECT_NE(Log().find("'#d7d5' refused: not the peer's turn"), std::string::npos);
    EXPECT_TRUE(network.TakeMessages().empty());
}

TEST_F(NetworkTest, ResetMakesTheOtherSideQueueTerminateAndEmptiesTheQueue)
{
    HostAndJoin(0);
    network.QueueMessage("#MAP 3"); // a stale line of this session
    ASSERT_EQ(network.Reset(), CMyrrowenNetwork::kOk);
    EXPECT_TRUE(network.TakeMessages().empty());
    EXPECT_FALSE(network.IsHost());
    EXPECT_EQ(PeerLines(1), (std::vector<std::string>{"#TERMINATE"}));
    // The peer is ready again: it can host a new session.
    EXPECT_EQ(network.Host("again", 2), CMyrrowenNetwork::kOk);
}

TEST_F(NetworkTest, ForgedLinesFromARawClientChangeNothingAndTheGameGoesOn)
{
    CMyrrowenBoard* board = BoardAfterE2E4(true);
    network.SetHostedGame(0, "Ann");
    ASSERT_EQ(network.Host("Ann/Desert", 2), CMyrrowenNetwork::kOk);
    const std::string before = g_chessPosition.GetFen();
    RawClient raw;
    ASSERT_TRUE(raw.Join(network.GetHostPort()));
    network.SetGameStarted(true);
    // An illegal move, white's move on dark's turn, a bad arena, a line with a format.
    std::string bytes;
    for (const char* line : {"#e7e4", "#d2d4", "#MAP 99", "#%s%s%n", "#JOINED %n"})
        bytes += RawClient::Frame(line);
    raw.Write(bytes);
    WaitForQueued(5);
    Dispatch();
    EXPECT_EQ(g_chessPosition.GetFen(), before);
    EXPECT_FALSE(newGame->IsStartPending());
    // Ten thousand lines: the queue keeps 256, the rest are dropped with a log line.
    bytes.clear();
    for (int i = 0; i < 10000; ++i)
        bytes += RawClient::Frame("#a7a6");
    raw.Write(bytes);
    ASSERT_TRUE(WaitUntil([&] { return network.GetDroppedLines() == 10000 - CMyrrowenNetwork::kMaxQueued; }));
    EXPECT_NE(Log().find("1 received line(s) dropped, 256 are waiting already"), std::string::npos);
    board->FindFigureAtSquareName("e4")->SetMode(CMyrrowenFigure::kWalking);
    Dispatch(); // all held while a figure walks
    FinishOrders(*board);
    Dispatch(); // the first plays, the others wait again
    EXPECT_NE(board->FindFigureAtSquareName("a6"), nullptr);
    EXPECT_TRUE(board->IsWhiteToMove());
    // An oversize frame drops the connection: the session ends with "#TERMINATE".
    raw.Write(RawClient::Frame("x", 5000));
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<std::string> lines = network.TakeMessages();
        const bool ended = !lines.empty() && lines.back() == "#TERMINATE";
        network.PutBackMessages(lines);
        return ended;
    }));
    auto lines = network.TakeMessages();
    while (!lines.empty() && lines.front() == "#a7a6")
        lines.erase(lines.begin());
    EXPECT_EQ(lines, (std::vector<std::string>{"#TERMINATE"}));
    EXPECT_NE(Log().find("over the limit; connection dropped"), std::string::npos);
    // The game goes on: white moves and the board takes it.
    EXPECT_TRUE(board->ExecuteMove(board->FindFigureAtSquareName("d2"), "d2d4", true));
}

// A peer that sends "#TERMINATE" itself ends the session for good: the host shows the
// box, closes the connection, ignores what came after it, and takes no new joiner.
TEST_F(NetworkTest, AForgedTerminateClosesTheConnectionAndTheGameTakesNoNewJoiner)
{
    auto* box = new RecordingErrorBox();
    Scene().GetGUIManager()->AddWindow(box);
    HostAndJoin(0);
    network.SetGameStarted(true);
    ASSERT_EQ(peer.Send("#TERMINATE"), CMyrrowenNetwork::kOk);
    ASSERT_EQ(peer.Send("#MAP 3"), CMyrrowenNetwork::kOk);
    WaitForQueued(2);
    // Another player tries to join the started game meanwhile: "full".
    CMyrrowenNetwork late;
    late.Initialize();
    ASSERT_EQ(late.EnumerateSessions("127.0.0.1", network.GetHostPort()), CMyrrowenNetwork::kOk);
    EXPECT_EQ(late.GetSessionCount(), 0);
    Dispatch();
    EXPECT_EQ(box->shown, (std::vector<std::string>{"Session terminated. Connection lost.|Ok|menu"}));
    EXPECT_FALSE(network.HasRemotePlayer());
    EXPECT_EQ(network.GetHostPort(), 0);
    EXPECT_TRUE(network.TakeMessages().empty()); // "#MAP 3" went with the session
    EXPECT_EQ(PeerLines(1), (std::vector<std::string>{"#TERMINATE"}));
}

// A peer flooding chat gets a few lines into the log, however many it sends, and the
// chat window lays out only the lines it can keep.
TEST_F(NetworkTest, AChatFloodPutsAFewLinesIntoTheLog)
{
    auto* chat = new RecordingChat();
    Scene().GetGUIManager()->AddWindow(chat);
    const std::size_t before = Log().size();
    for (int round = 0; round < 4; ++round) {
        for (std::size_t i = 0; i + 2 < CMyrrowenNetwork::kMaxQueued; ++i)
            network.QueueMessage("spam " + std::to_string(i));
        Queue({"#zz", "#MAP x"});
        Dispatch();
    }
    // The window gets the lines its history keeps, the newest of each frame.
    EXPECT_EQ(chat->lines.size(), 4 * CNetworkChatLink::kHistoryLines);
    EXPECT_EQ(chat->lines.back().first, "spam " + std::to_string(CMyrrowenNetwork::kMaxQueued - 3));
    const std::string added = Log().substr(before);
    EXPECT_EQ(static_cast<std::size_t>(std::count(added.begin(), added.end(), '\n')), CMyrrowenNetwork::kPeerLogLines);
}

// Lines the joined peer can send at will and that are refused, of every kind: clocks
// outside the game or of this peer's own side, moves out of turn or against the rules,
// bad arguments. However many come, the log takes a few and counts the rest; the end of
// the session writes the count of those its interval had not reported yet.
TEST_F(NetworkTest, AFloodOfRefusedLinesIsThrottledAndEveryLineIsCounted)
{
    BoardAfterE2E4(true); // the host: dark, the peer's side, is to move
    const std::vector<std::string> refused = {"#WHITETIME 1", "#DARKTIME nan", "#e2e4", "#e7e4",
                                              "#MAP x",       "#JOINED Eve",   "#zz99"};
    const std::size_t before = Log().size();
    std::size_t sent = 0;
    for (int round = 0; round < 40; ++round) {
        for (std::size_t i = 0; i + refused.size() <= CMyrrowenNetwork::kMaxQueued; i += refused.size()) {
            Queue(refused);
            sent += refused.size();
        }
        Dispatch();
    }
    std::string added = Log().substr(before);
    EXPECT_EQ(static_cast<std::size_t>(std::count(added.begin(), added.end(), '\n')),
              CMyrrowenNetwork::kPeerLogLines);
    EXPECT_EQ(added.find("Invalid move"), std::string::npos) << "the board's own refusal skips the throttle";
    const std::string counted = std::to_string(sent - CMyrrowenNetwork::kPeerLogLines) +
                                " line(s) from the peer were not logged";
    ASSERT_EQ(network.Reset(), CMyrrowenNetwork::kOk);
    added = Log().substr(before);
    EXPECT_NE(added.find(counted), std::string::npos) << added.substr(added.size() - 200);
    EXPECT_LT(added.size(), 4096u);
}

// The session ends, by the peer's "#TERMINATE" or by a lost connection, while this
// player is asked for a promotion piece: the question goes and its buttons play nothing.
TEST_F(NetworkTest, TheEndOfASessionDropsThePromotionQuestion)
{
    auto* promote = new CMyrrowenPromote(&Scene());
    Scene().GetGUIManager()->AddWindow(promote);
    auto* box = new RecordingErrorBox();
    Scene().GetGUIManager()->AddWindow(box);
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "a lost connection" : "#TERMINATE");
        HostAndJoin(0);
        network.SetGameStarted(true);
        CMyrrowenBoard* board = MakeBoard(CMyrrowenBoard::kNetwork);
        board->SetNetworkPeer(true, nullptr);
        ASSERT_TRUE(g_chessPosition.SetPositionFromFen("k7/4P3/8/8/8/8/8/4K3 w - - 0 1"));
        board->PlaceFiguresFromPosition(&Scene());
        board->SetWhiteToMove(true);
        ASSERT_TRUE(board->MoveFigure(board->FindFigureAtSquareName("e7"), 4, 7, true));
        board->SetWhiteToMove(false);
        ASSERT_TRUE(promote->HasPendingMove());
        ASSERT_TRUE(promote->IsVisible());
        if (lost)
            ASSERT_EQ(peer.Reset(), CMyrrowenNetwork::kOk);
        else
            ASSERT_EQ(peer.Send("#TERMINATE"), CMyrrowenNetwork::kOk);
        WaitForQueued(1);
        Dispatch();
        EXPECT_EQ(box->shown.back(), "Session terminated. Connection lost.|Ok|menu");
        EXPECT_FALSE(promote->HasPendingMove());
        EXPECT_FALSE(promote->IsVisible());
        const std::string before = g_chessPosition.GetFen();
        for (const char* button : {"QUEENPROMOTE", "KNIGHTPROMOTE", "ROOKPROMOTE", "BISHOPPROMOTE"}) {
            GUIEvent event;
            event.sender = promote->FindByName(button);
            event.code = 1;
            promote->OnCommand(&Scene(), event);
        }
        EXPECT_EQ(g_chessPosition.GetFen(), before);
        EXPECT_EQ(board->FindFigureAtSquareName("e8"), nullptr);
        level->QueueRemoval(board, true);
        level->FlushPendingObjects(&Scene());
        level->DeleteRemovedObjects();
        peer.Reset();
    }
}

TEST_F(NetworkTest, TheSessionListKeepsAtMostItsCap)
{
    platform::net::PeerMessage answer;
    answer.type = platform::net::PeerMessageType::kEnumHostsResponse;
    answer.session.maxPlayers = 2;
    answer.session.currentPlayers = 1;
    answer.session.name = "s";
    for (int i = 0; i < 300; ++i) {
        answer.session.instance[0] = static_cast<uint8_t>(i);
        answer.session.instance[1] = static_cast<uint8_t>(i >> 8);
        network.OnMessage(answer);
    }
    EXPECT_EQ(network.GetSessionCount(), static_cast<int32_t>(platform::net::TcpPeer::kMaxSessions));
    EXPECT_NE(Log().find("sessions answered; the rest are not listed"), std::string::npos);
}

TEST_F(NetworkTest, TheHostAndJoinCallsMakeAWholeStart)
{
    ASSERT_EQ(HostNetworkGame(network, 4, "Ann"), CMyrrowenNetwork::kOk);
    CMyrrowenNetwork looker;
    looker.Initialize();
    ASSERT_EQ(looker.EnumerateSessions("", network.GetHostPort()), CMyrrowenNetwork::kOk);
    std::string text;
    ASSERT_TRUE(looker.GetSessionText(0, text));
    EXPECT_TRUE(text.starts_with("Ann/Blue Gorge/")) << text;

    ASSERT_EQ(JoinNetworkGame(peer, "", network.GetHostPort(), "Bob"), CMyrrowenNetwork::kOk);
    WaitForQueued(1);
    Dispatch();
    EXPECT_EQ(PeerLines(2), (std::vector<std::string>{"#MAP 4", "#OPPONENT Ann"}));
    EXPECT_TRUE(newGame->IsStartPending());
    // Nobody at that port: no session, and the error says so.
    CMyrrowenNetwork lonely;
    lonely.Initialize();
    EXPECT_EQ(JoinNetworkGame(lonely, "127.0.0.1", 1, "Eve"), CMyrrowenNetwork::kFail);
    EXPECT_EQ(lonely.GetErrorText(), "Failed Locating Host with ID:  0\n");
}

TEST(NetworkHostText, SplitsAtTheLastColon)
{
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int32_t port;
    };
    const Case cases[] = {{"h:2302", true, "h", 2302}, {"h", true, "h", -1},          {"", true, "", -1},
                          {"::1:80", true, "::1", 80}, {"h:abc", false, "", 0},       {"h:70000", false, "", 0},
                          {"h:0", false, "", 0},       {"h:", false, "", 0},          {"h:-5", false, "", 0}};
    for (const Case& c : cases) {
        std::string host = "unchanged";
        int32_t port = 7;
        EXPECT_EQ(SplitHostText(c.text, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

} // namespace
