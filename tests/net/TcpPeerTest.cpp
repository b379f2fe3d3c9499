// Two peers (and raw clients) on 127.0.0.1: enumeration, joining, lines both ways, the
// third peer, bad frames, the end of a session, and starting again.
#include <gtest/gtest.h>

#include "NetTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace nettest;
using platform::net::Guid;
using platform::net::PeerMessageType;
using platform::net::TcpPeer;

namespace {

const Guid kApp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Socket descriptors of this process that a started program would inherit.
int SocketsWithoutCloseOnExec()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        const int fd = std::atoi(entry.path().filename().c_str());
        if (!ec && target.rfind("socket:", 0) == 0 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0)
            ++count;
    }
    return count;
}

class TcpPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.SetLog(hostLog.Log());
        std::string error;
        ASSERT_TRUE(host.Initialize(hostLog.Handler(), error)) << error;
        ASSERT_TRUE(joiner.Initialize(joinerLog.Handler(), error)) << error;
    }
    uint16_t Host(const std::string& name = "Ann/Desert", uint32_t players = 2)
    {
        std::string error;
        EXPECT_TRUE(host.Host(kApp, name, players, 0, error)) << error;
        return host.GetListenPort();
    }

    Recorder hostLog, joinerLog;
    TcpPeer host, joiner;
};

TEST_F(TcpPeerTest, EnumerationReportsTheSessionWithItsRoundTrip)
{
    const uint16_t port = Host();
    ASSERT_NE(port, 0);
    std::string error;
    ASSERT_TRUE(joiner.EnumHosts(kApp, "127.0.0.1", port, 4, 2000, error)) << error;
    ASSERT_EQ(joinerLog.Count(PeerMessageType::kEnumHostsResponse), 4u);
    const auto messages = joinerLog.Messages();
    const auto& first = messages.front().session;
    for (const auto& message : messages) {
        EXPECT_EQ(message.session.name, "Ann/Desert");
        EXPECT_EQ(message.session.instance, first.instance); // one session answering four times
        EXPECT_EQ(message.session.currentPlayers, 1u);
        EXPECT_EQ(message.session.maxPlayers, 2u);
        EXPECT_EQ(message.senderPort, port);
        EXPECT_LT(message.roundTripMs, 2000u);
    }
    // Another application's peer hears nothing; nor does a port nobody listens on.
    Recorder other;
    TcpPeer stranger;
    ASSERT_TRUE(stranger.Initialize(other.Handler(), error));
    Guid otherApp = kApp;
    otherApp[0] = 99;
    EXPECT_TRUE(stranger.EnumHosts(otherApp, "127.0.0.1", port, 1, 2000, error));
    host.Close();
    EXPECT_TRUE(stranger.EnumHosts(kApp, "127.0.0.1", port, 1, 2000, error));
    EXPECT_TRUE(other.Messages().empty());
}

TEST_F(TcpPeerTest, DiscoveryByDatagramFindsOnlyHostsThatAnswerIt)
{
    std::string error;
    // Not answering queries by datagram: nothing is found.
    const uint16_t quiet = Host();
    ASSERT_TRUE(joiner.EnumHostsBroadcast(kApp, "127.0.0.1", quiet, 1, 300, error)) << error;
    EXPECT_EQ(joinerLog.Count(PeerMessageType::kEnumHostsResponse), 0u);
    host.Close();

    host.SetAnswerBroadcasts(true);
    ASSERT_TRUE(host.Initialize(hostLog.Handler(), error));
    const uint16_t port = Host("Bo/Forest");
    // Junk and another application's query are logged and ignored.
    {
        asio::io_context io;
        asio::ip::udp::socket raw(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
        const asio::ip::udp::endpoint to(asio::ip::make_address("127.0.0.1"), port);
        raw.send_to(asio::buffer(std::string("hello")), to);
        std::string other = "E" + std::string(16, '\x63');
        raw.send_to(asio::buffer(other), to);
    }
    ASSERT_TRUE(hostLog.WaitFor([&] { return hostLog.Logged("another application; query ignored"); }));
    EXPECT_TRUE(hostLog.Logged("bad session query"));
    // Three tries of one session: reported once, from the address and port it answered.
    ASSERT_TRUE(joiner.EnumHostsBroadcast(kApp, "127.0.0.1", port, 3, 300, error)) << error;
    ASSERT_EQ(joinerLog.Count(PeerMessageType::kEnumHostsResponse), 1u);
    const auto found = joinerLog.Messages().back();
    EXPECT_EQ(found.session.name, "Bo/Forest");
    EXPECT_EQ(found.senderHost, "127.0.0.1");
    EXPECT_EQ(found.senderPort, port);
    // What was found can be joined.
    EXPECT_TRUE(joiner.Connect(kApp, found.senderHost, found.senderPort, 2000, error)) << error;
    // An address that is not one is refused.
    EXPECT_FALSE(joiner.EnumHostsBroadcast(kApp, "everyone", port, 1, 300, error));
}

TEST_F(TcpPeerTest, JoiningCreatesBothPlayersAndLinesFlowBothWays)
{
    const uint16_t port = Host();
    std::string error;
    ASSERT_TRUE(joiner.Connect(kApp, "127.0.0.1", port, 2000, error)) << error;
    // The joiner knows both players when Connect returns; local first.
    const auto joined = joinerLog.Messages();
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].player, TcpPeer::kJoinerId);
    EXPECT_TRUE(joined[0].local);
    EXPECT_EQ(joined[1].player, TcpPeer::kHostId);
    ASSERT_TRUE(hostLog.WaitFor([&] { return hostLog.Count(PeerMessageType::kCreatePlayer) == 2; }));
    const auto hosted = hostLog.Messages();
    EXPECT_TRUE(hosted[0].local);
    EXPECT_EQ(hosted[1].player, TcpPeer::kJoinerId);

    ASSERT_TRUE(joiner.SendToAll("#JOINED Bob", error)) << error;
    ASSERT_TRUE(host.SendToAll("#MAP 4", error)) << error;
    ASSERT_TRUE(host.SendToAll(std::string(TcpPeer::kMaxFrame, 'x'), error)) << error;
    EXPECT_FALSE(host.SendToAll(std::string(TcpPeer::kMaxFrame + 1, 'x'), error));
    ASSERT_TRUE(hostLog.WaitFor([&] { return hostLog.Received().size() == 1; }));
    EXPECT_EQ(hostLog.Received()[0], "#JOINED Bob");
    ASSERT_TRUE(joinerLog.WaitFor([&] { return joinerLog.Received().size() == 2; }));
    EXPECT_EQ(joinerLog.Received()[0], "#MAP 4");
    // A program the game starts inherits none of the session's sockets.
    EXPECT_EQ(SocketsWithoutCloseOnExec(), 0) << "every socket here is the two peers'";

    // A third peer is refused and the session goes on.
    Recorder thirdLog;
    TcpPeer third;
    ASSERT_TRUE(third.Initialize(thirdLog.Handler(), error));
    EXPECT_FALSE(third.Connect(kApp, "127.0.0.1", port, 2000, error));
    EXPECT_EQ(error, "the session is full");
    EXPECT_TRUE(thirdLog.Messages().empty());
    EXPECT_TRUE(hostLog.WaitFor([&] { return hostLog.Logged("session is full"); }));
    // A full session refuses every new connection at once, an enumeration too.
    ASSERT_TRUE(third.EnumHosts(kApp, "127.0.0.1", port, 1, 2000, error));
    EXPECT_TRUE(thirdLog.Messages().empty());
    ASSERT_TRUE(joiner.SendToAll("still here", error));
    EXPECT_TRUE(hostLog.WaitFor([&] { return hostLog.Received().size() == 2; }));

    // The joiner leaves: the host hears of it once, and may host again after Close.
    joiner.Close();
    ASSERT_TRUE(hostLog.WaitFor([&] { return hostLog.Count(PeerMessageType::kDestroyPlayer) == 1; }));
    EXPECT_EQ(hostLog.Messages().back().player, TcpPeer::kJoinerId);
    EXPECT_FALSE(host.HasRemotePlayer());
    host.Close();
    ASSERT_TRUE(host.Initialize(hostLog.Handler(), error));
    EXPECT_NE(Host("again"), 0);
}

TEST_F(TcpPeerTest, BadFramesFromARawClientDropOnlyThatConnection)
{
    const uint16_t port = Host();
    struct Case {
        const char* what;
        std::string bytes;
        const char* logged;
    };
    const Case cases[] = {
        {"oversize frame", Frame(std::string(10, 'x'), 5000), "over the limit"},
        {"truncated frame", Frame(std::string(10, 'x'), 100), "truncated frame"},
        {"truncated header", std::string("\x05\x00", 2), "truncated frame header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t destroyed = hostLog.Count(PeerMessageType::kDestroyPlayer);
        RawClient client;
        ASSERT_TRUE(client.Connect(port));
        ASSERT_EQ(client.Join(kApp), "A");
        client.Write(Frame("#e2e4"));
        client.Write(c.bytes);
        client.Close();
        ASSERT_TRUE(hostLog.WaitFor([&] { return hostLog.Count(PeerMessageType::kDestroyPlayer) == destroyed + 1; }));
        EXPECT_TRUE(hostLog.Logged(c.logged));
        EXPECT_EQ(hostLog.Received().back(), "#e2e4"); // the good frame before it came through
    }
    // A greeting that is not one, and a client that never greets, are dropped too.
    RawClient junk;
    ASSERT_TRUE(junk.Connect(port));
    junk.Write(Frame("hello there"));
    EXPECT_TRUE(hostLog.WaitFor([&] { return hostLog.Logged("bad greeting"); }));
    // The session still takes a real peer.
    std::string error;
    EXPECT_TRUE(joiner.Connect(kApp, "127.0.0.1", port, 2000, error)) << error;
}

TEST_F(TcpPeerTest, ABurstOfTenThousandLinesArrivesInOrder)
{
    const uint16_t port = Host();
    RawClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_EQ(client.Join(kApp), "A");
    std::string burst;
    for (int i = 0; i < 10000; ++i)
        burst += Frame("line " + std::to_string(i));
    client.Write(burst);
    ASSERT_TRUE(hostLog.WaitFor([&] { return hostLog.received == 10000; }, 20000ms));
    EXPECT_EQ(hostLog.Received()[9999], "line 9999");
    client.Close();
}

// Descriptors open in this process.
std::size_t OpenDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Lowers this process's descriptor limit for a while.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

// CPU seconds this process used (every thread).
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(TcpPeerTest, HundredsOfIdleStrangersNeitherExhaustDescriptorsNorKeepAJoinerOut)
{
    const uint16_t port = Host();
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 400; ++i) {
        idle.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(idle.back()->Connect(port));
    }
    {
        // A little room above what is open now: the host holds only a few strangers.
        DescriptorLimit limit(OpenDescriptors() + 32);
        std::this_thread::sleep_for(1s);
        FILE* other = std::fopen("/proc/self/status", "r");
        EXPECT_NE(other, nullptr) << "the process ran out of descriptors";
        if (other)
            std::fclose(other);
        std::string error;
        ASSERT_TRUE(joiner.Connect(kApp, "127.0.0.1", port, 2000, error)) << error;
        ASSERT_TRUE(joiner.SendToAll("#JOINED Bob", error));
        EXPECT_TRUE(hostLog.WaitFor([&] { return hostLog.Received().size() == 1; }));
    }
    // Four hundred strangers cost a few log lines, not one each.
    EXPECT_LT(hostLog.LogCount(), 10u) << hostLog.LogText();
    EXPECT_TRUE(hostLog.Logged("did not greet; dropped for a newer connection"));
}

// Twenty connections from another process, held open until it is killed.
pid_t ConnectFromAChild(uint16_t port, int count)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    // Plain system calls only: this is a copy of a process with threads.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        if (s >= 0)
            connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    for (;;)
        pause();
}

TEST_F(TcpPeerTest, FailedAcceptsBackOffAndTheHostRecovers)
{
    const uint16_t port = Host();
    pid_t strangers = 0;
    {
        // No descriptor left: every accept fails, and the host must not spin on it.
        DescriptorLimit limit(OpenDescriptors());
        strangers = ConnectFromAChild(port, 20);
        ASSERT_GT(strangers, 0);
        std::this_thread::sleep_for(300ms);
        const double before = CpuSeconds();
        std::this_thread::sleep_for(1s);
        EXPECT_LT(CpuSeconds() - before, 0.5);
    }
    kill(strangers, SIGKILL);
    waitpid(strangers, nullptr, 0);
    EXPECT_TRUE(hostLog.Logged("accepting a connection failed"));
    EXPECT_LT(hostLog.LogCount(), 10u) << hostLog.LogText();
    std::string error;
    EXPECT_TRUE(joiner.Connect(kApp, "127.0.0.1", port, 5000, error)) << error;
}

// A joiner whose greeting comes in two pieces (a slow link) while strangers keep
// connecting: the strangers that said nothing make room, never the joiner.
TEST_F(TcpPeerTest, AJoinerGetsInWhileStrangersKeepConnecting)
{
    const uint16_t port = Host();
    std::vector<std::unique_ptr<RawClient>> strangers;
    auto connectStrangers = [&](int count) {
        for (int i = 0; i < count; ++i) {
            strangers.push_back(std::make_unique<RawClient>());
            ASSERT_TRUE(strangers.back()->Connect(port));
        }
    };
    connectStrangers(8);
    std::this_thread::sleep_for(200ms);
    RawClient joiner;
    ASSERT_TRUE(joiner.Connect(port));
    std::string greeting(1, 'C');
    greeting.append(reinterpret_cast<const char*>(kApp.data()), kApp.size());
    const std::string frame = Frame(greeting);
    joiner.Write(frame.substr(0, 4));
    std::this_thread::sleep_for(200ms);
    connectStrangers(40);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(joiner.FinishGreeting(frame.substr(4)), "A") << hostLog.LogText();
    EXPECT_TRUE(hostLog.WaitFor([&] { return hostLog.Count(PeerMessageType::kCreatePlayer) == 2; }));
    EXPECT_TRUE(hostLog.Logged("did not greet; dropped for a newer connection"));
    // The strangers' lines held back are counted when the session ends.
    host.Close();
    EXPECT_TRUE(hostLog.Logged("more like this were not logged: Network: ")) << hostLog.LogText();
}

TEST_F(TcpPeerTest, AClientThatNeverGreetsIsDroppedAfterItsTime)
{
    const uint16_t port = Host();
    RawClient silent;
    ASSERT_TRUE(silent.Connect(port));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(hostLog.WaitFor([&] { return hostLog.Logged("no greeting from"); }, 10000ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(TcpPeer::kHandshakeTimeoutMs - 500));
}

TEST_F(TcpPeerTest, AStartedGameTakesNoJoinerAndLongNamesAreCut)
{
    const uint16_t port = Host(std::string(300, 'n'));
    std::string error;
    ASSERT_TRUE(joiner.EnumHosts(kApp, "127.0.0.1", port, 1, 2000, error));
    ASSERT_EQ(joinerLog.Messages().size(), 1u);
    EXPECT_EQ(joinerLog.Messages()[0].session.name, std::string(TcpPeer::kMaxSessionName, 'n'));
    host.SetJoinable(false);
    EXPECT_FALSE(joiner.Connect(kApp, "127.0.0.1", port, 2000, error));
    EXPECT_EQ(error, "the session is full");
    host.SetJoinable(true);
    EXPECT_TRUE(joiner.Connect(kApp, "127.0.0.1", port, 2000, error)) << error;
}

TEST(TcpPeerText, OnlyAsciiGoesOnTheWire)
{
    EXPECT_EQ(platform::net::ToWireText("e2e4 caf\xe9!"), "e2e4 caf?!");
}

} // namespace
