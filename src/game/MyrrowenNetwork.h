#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/LogThrottle.h"
#include "platform/net/TcpPeer.h"

// The game's side of network play: it owns the TCP peer, hosts a session, lists the
// sessions of a host, joins one, sends text lines to the other player and queues the
// lines it receives. The peer reports on its own thread; the session list and the
// received lines are kept under one lock, everything else runs on the main thread.
class CMyrrowenNetwork {
public:
    using LogSink = std::function<void(const std::string& line)>;

    static constexpr int32_t kOk = 0;
    static constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
    static constexpr std::size_t kMaxLine = 511;
    static constexpr std::size_t kMaxQueued = 256;
    static constexpr std::size_t kMaxErrorText = 255;
    static constexpr uint16_t kDefaultPort = 2302;
    static constexpr int kEnumTries = 4;
    static constexpr int kEnumTimeoutMs = 1000;
    static constexpr int kConnectTimeoutMs = 5000;

    struct Session {
        platform::net::SessionDesc desc;
        std::string host;
        uint16_t port = 0;
        std::string text; // "name/N ms"
    };

    CMyrrowenNetwork();
    ~CMyrrowenNetwork();
    CMyrrowenNetwork(const CMyrrowenNetwork&) = delete;
    CMyrrowenNetwork& operator=(const CMyrrowenNetwork&) = delete;

    // The game's sessions are told apart from others' by this GUID.
    static const platform::net::Guid& GameGuid();

    // Where the network's log lines go (any thread).
    void SetLog(LogSink sink);
    // The port hosting listens on and enumeration asks when given none (0: any free one
    // for hosting); whether an empty host name should broadcast on the local network.
    void SetPort(uint16_t port) { m_port = port; }
    uint16_t GetPort() const { return m_port; }
    // Discovery on the local network: sessions are looked for by a broadcast query when
    // no host is given, and a hosted session answers such queries.
    void SetBroadcast(bool on)
    {
        m_broadcast = on;
        m_peer.SetAnswerBroadcasts(on);
    }
    static constexpr const char* kBroadcastAddress = "255.255.255.255";

    int32_t Initialize(const platform::net::Guid& application = GameGuid());
    bool HasTcpIpProvider() const { return true; }
    // Lists the sessions of the host (empty: this machine) at the port (-1: the port
    // setting); the answers are in the list when this returns.
    int32_t EnumerateSessions(const std::string& host, int32_t port);
    // Hosts a session of that name for at most maxPlayers (1..2).
    int32_t Host(const std::string& sessionName, int32_t maxPlayers);
    // The port a hosted session listens on; 0 when not hosting.
    uint16_t GetHostPort() const { return m_peer.GetListenPort(); }
    int32_t GetSessionCount();
    bool GetSession(int32_t index, Session& out);
    bool GetSessionText(int32_t index, std::string& out);
    // Joins the listed session at that index.
    int32_t Connect(int32_t index);
    // Formats a line (our own formats only; at most 511 characters) and sends it to the
    // other player. Main thread.
    int32_t Send(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Appends a received line; beyond 256 waiting lines the line is dropped and logged.
    void QueueMessage(const std::string& text);
    // Received lines dropped so far because the queue was full.
    std::size_t GetDroppedLines() const;
    // The received lines, in order of arrival, taken out of the queue.
    std::vector<std::string> TakeMessages();
    // Lines held for a later frame, put back ahead of any that arrived meanwhile.
    void PutBackMessages(const std::vector<std::string>& lines);
    // Ends the session: the other player hears of it, the session list and the received
    // lines are emptied, and the peer is ready again.
    int32_t Reset();
    void Release();
    void Shutdown();

    // The peer's reports.
    void OnMessage(const platform::net::PeerMessage& message);

    // Logs a line that the peer's text caused (chat, refused lines, wherever they are
    // refused): a few per interval, then a count. Main thread; a new session starts afresh.
    void LogPeerLine(const std::string& text);
    // Reports the lines held back (not logged, or dropped from a full queue) in an
    // interval that has ended. Main thread, once per frame.
    void ReportHeldBackLines();
    static constexpr std::size_t kPeerLogLines = 20;
    static constexpr int kPeerLogIntervalMs = 10000;

    bool IsHost() const { return m_isHost; }
    uint32_t GetLocalPlayerId() const { return m_localPlayer; }
    bool HasRemotePlayer() const { return m_peer.HasRemotePlayer(); }
    std::string GetErrorText() const;

    // What the host starts when a player joins, as its host window chose it.
    void SetHostedGame(int32_t arenaIndex, const std::string& playerName);
    int32_t GetHostedArena() const { return m_hostedArena; }
    const std::string& GetPlayerName() const { return m_playerName; }
    // Set once this session's game has started (a hosted session then takes no other
    // joiner); cleared by Reset.
    void SetGameStarted(bool started)
    {
        m_gameStarted = started;
        m_peer.SetJoinable(!started);
    }
    bool IsGameStarted() const { return m_gameStarted; }

private:
    void SetError(const std::string& text);
    void Log(const std::string& line);
    void LogUnloggedPeerLines(std::size_t count);
    void LogDroppedLines(std::size_t count);
    int32_t InitializePeer();

    platform::net::TcpPeer m_peer;
    platform::net::Guid m_application{};
    mutable std::recursive_mutex m_lock; // the session list, the received lines, the error text
    std::string m_error = "No error";
    std::deque<std::string> m_received;
    std::vector<Session> m_sessions; // newest first, at most TcpPeer::kMaxSessions
    bool m_sessionsCapped = false;   // this enumeration logged its cap
    std::size_t m_droppedTotal = 0;
    std::mutex m_logMutex;
    LogSink m_log;
    uint16_t m_port = kDefaultPort;
    bool m_broadcast = false;
    std::atomic<bool> m_isHost{false};
    std::atomic<uint32_t> m_localPlayer{0};
    bool m_initialized = false;
    int32_t m_hostedArena = 0;
    std::string m_playerName;
    bool m_gameStarted = false;
    platform::LogThrottle m_dropLog{std::chrono::milliseconds(kPeerLogIntervalMs), 1}; // under m_lock
    platform::LogThrottle m_peerLog{std::chrono::milliseconds(kPeerLogIntervalMs), kPeerLogLines};
};
