// Two torvane processes on 127.0.0.1: one hosts, the other joins, both start the arena; a
// third peer is refused; when one ends, the other reports the lost session. And a joiner
// against a scripted host: forged lines are refused and the host's move is played.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using asio::ip::tcp;

namespace {

const std::array<uint8_t, 16> kGameGuid = {0x6d, 0x1f, 0x3a, 0xc2, 0x58, 0x94, 0x4e, 0x07,
                                           0xb1, 0x2c, 0x77, 0xe0, 0x19, 0xa5, 0x3d, 0x62};

std::string Frame(const std::string& payload)
{
    std::string frame;
    const auto length = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        frame.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return frame + payload;
}

std::string Greeting(char kind)
{
    std::string greeting(1, kind);
    greeting.append(reinterpret_cast<const char*>(kGameGuid.data()), kGameGuid.size());
    return Frame(greeting);
}

// A port nobody listens on now.
uint16_t FreePort()
{
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

// One program in a folder of its own with the game's data and content.
class Player {
public:
    explicit Player(const std::string& name)
    {
        char pattern[] = "/tmp/torvane-netplay-XXXXXX";
        m_dir = fs::path(mkdtemp(pattern)) / name;
        fs::create_directories(m_dir);
        const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::copy(TORVANE_DATA_DIR, m_dir, options);
        fs::copy(TORVANE_CONTENT_DIR, m_dir, options);
    }
    ~Player()
    {
        Stop();
        std::error_code ignored;
        fs::remove_all(m_dir.parent_path(), ignored);
    }
    // descriptors: the program's descriptor limit (0: inherited).
    void Start(const std::vector<std::string>& arguments, rlim_t descriptors = 0)
    {
        m_pid = fork();
        if (m_pid == 0) {
            if (descriptors != 0) {
                const rlimit limit{descriptors, descriptors};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            // The program goes when the test does.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (chdir(m_dir.c_str()) != 0)
                _exit(127);
            const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("ALSOFT_DRIVERS", "null", 1);
            std::vector<char*> argv{const_cast<char*>(TORVANE_PROGRAM)};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(TORVANE_PROGRAM, argv.data());
            _exit(127);
        }
    }
    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = 0;
    }
    std::string Log() const
    {
        std::ifstream in(m_dir / "log.txt", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::uintmax_t LogSize() const
    {
        std::error_code ignored;
        const std::uintmax_t size = fs::file_size(m_dir / "log.txt", ignored);
        return ignored ? 0 : size;
    }
    bool WaitForLog(const std::string& text, std::chrono::seconds bound = 60s) const
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (Log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

private:
    fs::path m_dir;
    pid_t m_pid = 0;
};

// Ends the test program when a test takes longer than the bound (its programs die with
// it), so no blocking step below can hang the run.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds bound)
        : m_thread([this, bound] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, bound, [this] { return m_finished; })) {
                  std::fprintf(stderr, "network play scenario: no end after %d s\n", static_cast<int>(bound.count()));
                  std::_Exit(2);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// Plain blocking socket steps.
class Client {
public:
    bool Connect(uint16_t port)
    {
        asio::error_code ec;
        m_socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
        return !ec;
    }
    void Accept(tcp::acceptor& acceptor)
    {
        asio::error_code ec;
        m_socket.close(ec);
        acceptor.accept(m_socket, ec);
    }
    void Close()
    {
        asio::error_code ec;
        m_socket.close(ec);
    }
    void Write(const std::string& bytes)
    {
        asio::error_code ec;
        asio::write(m_socket, asio::buffer(bytes), ec);
    }
    // The next frame's payload; "" when the connection ended.
    std::string ReadFrame()
    {
        std::array<uint8_t, 4> header{};
        asio::error_code ec;
        asio::read(m_socket, asio::buffer(header), ec);
        if (ec)
            return "";
        const uint32_t length = header[0] | header[1] << 8 | header[2] << 16 | static_cast<uint32_t>(header[3]) << 24;
        std::string payload(length, '\0');
        asio::read(m_socket, asio::buffer(payload), ec);
        return ec ? "" : payload;
    }

private:
    asio::io_context m_io;
    tcp::socket m_socket{m_io};
};

TEST(NetworkPlayScenarioTest, HostAndJoinerStartTheArenaAThirdIsRefusedAndTheEndIsReported)
{
    Watchdog dog(240s);
    const uint16_t port = FreePort();
    Player host("host"), joiner("joiner");
    host.Start({"--arena", "sands", "--host", std::to_string(port)});
    ASSERT_TRUE(host.WaitForLog("Network: hosting sands on port " + std::to_string(port))) << host.Log();
    joiner.Start({"--join", "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(joiner.WaitForLog("Network: joined 127.0.0.1")) << joiner.Log();
    EXPECT_TRUE(host.WaitForLog("Starting level"));
    EXPECT_TRUE(joiner.WaitForLog("Starting level"));

    // A third peer is answered "full" and the session goes on.
    {
        Client third;
        ASSERT_TRUE(third.Connect(port));
        third.Write(Greeting('C'));
        EXPECT_EQ(third.ReadFrame(), "F");
    }
    EXPECT_TRUE(host.WaitForLog("the session is full"));

    joiner.Stop();
    EXPECT_TRUE(host.WaitForLog("Session terminated. Connection lost.")) << host.Log();
}

// Anyone can reach the host's port during a game: hundreds of idle connections under a
// low descriptor limit, then a joined peer that floods chat and never reads. The host
// still takes the real joiner, its log stays small, and it keeps playing.
TEST(NetworkPlayScenarioTest, StrangersAndAFloodingPeerCannotHarmTheHost)
{
    Watchdog dog(240s);
    const uint16_t port = FreePort();
    Player host("host"), joiner("joiner");
    host.Start({"--arena", "sands", "--host", std::to_string(port)}, 256);
    ASSERT_TRUE(host.WaitForLog("Network: hosting sands on port " + std::to_string(port))) << host.Log();
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 400; ++i) {
        idle.push_back(std::make_unique<Client>());
        ASSERT_TRUE(idle.back()->Connect(port));
    }
    joiner.Start({"--join", "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(joiner.WaitForLog("Network: joined 127.0.0.1")) << joiner.Log();
    EXPECT_TRUE(host.WaitForLog("Starting level")) << host.Log();
    EXPECT_TRUE(joiner.WaitForLog("Starting level"));
    const std::size_t refusals = [&] {
        const std::string log = host.Log();
        std::size_t n = 0;
        for (std::size_t at = log.find("Network: "); at != std::string::npos; at = log.find("Network: ", at + 1))
            ++n;
        return n;
    }();
    EXPECT_LT(refusals, 20u) << host.Log();
    idle.clear();

    // The joiner goes; the host's session ends and its port closes.
    joiner.Stop();
    ASSERT_TRUE(host.WaitForLog("Session terminated. Connection lost.")) << host.Log();
    {
        Client late;
        std::this_thread::sleep_for(500ms);
        if (late.Connect(port)) {
            late.Write(Greeting('C'));
            EXPECT_NE(late.ReadFrame(), "A");
        }
    }
    EXPECT_LT(host.LogSize(), 64u * 1024) << host.Log();
}

// A joined peer that sends one kind of line as fast as the host takes it for ten seconds
// and never reads: the host's log grows by a few kilobytes and says how many lines it
// left out, and the host still answers the end of the session.
TEST(NetworkPlayScenarioTest, APeerFloodingLinesKeepsTheHostsLogSmall)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines; // sent in turn
        std::uintmax_t bound;           // bytes the log may grow by
    };
    const Case cases[] = {
        {"chat", {"spam spam spam spam spam spam spam spam"}, 16u * 1024},
        // Refused: this peer's own clock, a move out of turn, against the rules, bad
        // arguments, a second arena.
        {"refused lines", {"#WHITETIME 1", "#e7e5", "#DARKTIME nan", "#MAP x", "#zz99", "#JOINED Eve"}, 64u * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog dog(240s);
        const uint16_t port = FreePort();
        Player host("host");
        host.Start({"--arena", "sands", "--host", std::to_string(port)});
        ASSERT_TRUE(host.WaitForLog("Network: hosting sands on port " + std::to_string(port))) << host.Log();
        Client flood;
        ASSERT_TRUE(flood.Connect(port));
        flood.Write(Greeting('C'));
        ASSERT_EQ(flood.ReadFrame(), "A");
        flood.Write(Frame("#JOINED Flood"));
        ASSERT_TRUE(host.WaitForLog("Starting level")) << host.Log();
        std::this_thread::sleep_for(2s);
        const std::uintmax_t before = host.LogSize();
        const auto end = std::chrono::steady_clock::now() + 10s;
        std::string burst;
        for (int i = 0; i < 1000; ++i)
            burst += Frame(c.lines[static_cast<std::size_t>(i) % c.lines.size()]);
        std::size_t sent = 0;
        while (std::chrono::steady_clock::now() < end) {
            flood.Write(burst);
            sent += 1000;
        }
        std::this_thread::sleep_for(1s);
        EXPECT_GT(sent, 10000u);
        const std::uintmax_t grown = host.LogSize() - before;
        EXPECT_LT(grown, c.bound) << "after " << sent << " lines";
        // Past the interval, the lines left out are counted in the log.
        EXPECT_TRUE(host.WaitForLog("line(s) from the peer were not logged", 20s)) << host.Log().substr(0, 4000);
        std::printf("[ flood    ] %s: %zu lines in 10 s, the log grew by %ju bytes\n", c.name, sent, grown);
        // The host still plays: it answers the end of the session.
        flood.Close();
        EXPECT_TRUE(host.WaitForLog("Session terminated. Connection lost.")) << host.Log().substr(0, 4000);
        EXPECT_LT(host.LogSize() - before, c.bound);
    }
}

// The moves a log lists ("Network move 3: g1f3"), in order.
std::vector<std::string> NetworkMoves(const std::string& log)
{
    std::vector<std::string> moves;
    const std::string tag = "Network move ";
    for (std::size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1)) {
        const std::size_t colon = log.find(": ", at);
        const std::size_t end = log.find('\n', at);
        if (colon != std::string::npos && end != std::string::npos && colon < end)
            moves.push_back(log.substr(colon + 2, end - colon - 2));
    }
    return moves;
}

TEST(NetworkPlayScenarioTest, TheComputerPlaysBothSidesOfANetworkGame)
{
    Watchdog dog(240s);
    const uint16_t port = FreePort();
    Player host("host"), joiner("joiner");
    host.Start({"--arena", "sands", "--host", std::to_string(port), "--white", "computer", "--skill", "9",
                "--time-scale", "4"});
    ASSERT_TRUE(host.WaitForLog("Network: hosting sands on port " + std::to_string(port))) << host.Log();
    joiner.Start({"--join", "127.0.0.1:" + std::to_string(port), "--dark", "computer", "--skill", "9", "--time-scale",
                  "4"});
    ASSERT_TRUE(joiner.WaitForLog("Network: the computer plays dark")) << joiner.Log();
    // Two moves of each side, in both logs alike.
    ASSERT_TRUE(host.WaitForLog("Network move 4: ", 120s)) << host.Log();
    ASSERT_TRUE(joiner.WaitForLog("Network move 4: ", 60s)) << joiner.Log();
    const std::vector<std::string> hostMoves = NetworkMoves(host.Log());
    const std::vector<std::string> joinerMoves = NetworkMoves(joiner.Log());
    ASSERT_GE(hostMoves.size(), 4u);
    ASSERT_GE(joinerMoves.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(hostMoves[i], joinerMoves[i]) << "move " << i + 1;
    EXPECT_EQ(host.Log().find("refused"), std::string::npos) << host.Log();
    EXPECT_EQ(joiner.Log().find("refused"), std::string::npos) << joiner.Log();
}

TEST(NetworkPlayScenarioTest, TheJoinerRefusesForgedLinesAndPlaysTheHostsMove)
{
    Watchdog dog(240s);
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const uint16_t port = acceptor.local_endpoint().port();
    Player joiner("joiner");
    joiner.Start({"--join", "127.0.0.1:" + std::to_string(port)});

    // A scripted host: answers the enumeration, takes the join, names arena 0.
    Client peer;
    std::string greeting;
    for (int i = 0; i < 8; ++i) {
        peer.Accept(acceptor);
        greeting = peer.ReadFrame();
        if (!greeting.empty() && greeting[0] == 'C')
            break;
        std::string session = "R" + std::string(16, '\x01');
        session += std::string("\x01\0\0\0\x02\0\0\0", 8) + "Raw/Desert";
        peer.Write(Frame(session));
        peer.Close();
    }
    ASSERT_EQ(greeting.substr(0, 1), "C");
    peer.Write(Frame("A"));
    EXPECT_EQ(peer.ReadFrame(), "#JOINED Guest");
    peer.Write(Frame("#MAP 0") + Frame("#OPPONENT Raw") + Frame("hello"));
    ASSERT_TRUE(joiner.WaitForLog("Starting level")) << joiner.Log();
    EXPECT_TRUE(joiner.WaitForLog("Chat: hello"));
    // Dark's pawn on white's turn, a second arena, then white's move.
    std::this_thread::sleep_for(3s);
    peer.Write(Frame("#e7e5") + Frame("#MAP 99") + Frame("#e2e4"));
    EXPECT_TRUE(joiner.WaitForLog("'#e7e5' refused: not the peer's figure")) << joiner.Log();
    EXPECT_TRUE(joiner.WaitForLog("'#MAP 99' refused: the game has started"));
    // The board's dump after the move shows white's pawn on e4.
    EXPECT_TRUE(joiner.WaitForLog(". . . . P . . . \n")) << joiner.Log();
    // Dark's clock now runs and goes to the host.
    EXPECT_EQ(peer.ReadFrame().substr(0, 10), "#DARKTIME ");
}

} // namespace
