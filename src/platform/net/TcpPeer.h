#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::net {

// 128-bit identifier of an application or of one hosted session.
using Guid = std::array<uint8_t, 16>;
Guid NewGuid();

// What a host tells an enumerating peer about its session.
struct SessionDesc {
    Guid application{};
    Guid instance{};
    std::string name;
    uint32_t currentPlayers = 0;
    uint32_t maxPlayers = 0;
};

enum class PeerMessageType {
    kCreatePlayer,      // a player joined the session (the local one too)
    kDestroyPlayer,     // a player left: its connection ended
    kEnumHostsResponse, // a host answered an enumeration
    kReceive,           // a frame from a player
};

struct PeerMessage {
    PeerMessageType type = PeerMessageType::kReceive;
    uint32_t player = 0; // create, destroy, receive: host 1, joiner 2
    bool local = false;  // create: the local player
    std::string data;    // receive: the frame's bytes
    SessionDesc session; // enumeration response
    std::string senderHost;
    uint16_t senderPort = 0;
    uint32_t roundTripMs = 0;
};

// Called on the peer's one I/O thread, never two at a time.
using MessageHandler = std::function<void(const PeerMessage& message)>;
// Where the peer's own log lines go (any thread).
using LogSink = std::function<void(const std::string& line)>;

// A two-player session over TCP. Every message is a frame: a little-endian u32 length
// and at most 1024 bytes. A connection's first frame says what it wants: 'E' + the
// application GUID asks for the session (answered with 'R' + instance GUID, players,
// maximum and name, then closed); 'C' + the application GUID joins (answered 'A', or 'F'
// when the session is full, 'X' for another application). After 'A' every frame is a
// line of the game. An oversize frame drops the connection, a truncated one is dropped
// with the connection's end; both log a line. A session query may also come as a UDP
// datagram 'E' + GUID to the host's port; the answer goes back to its sender.
class TcpPeer {
public:
    static constexpr std::size_t kMaxFrame = 1024;
    static constexpr uint32_t kHostId = 1;
    static constexpr uint32_t kJoinerId = 2;
    static constexpr uint32_t kMaxPlayers = 2;
    static constexpr int kHandshakeTimeoutMs = 5000;
    static constexpr std::size_t kMaxSessionName = 255;
    // Sessions one enumeration reports at most.
    static constexpr std::size_t kMaxSessions = 64;

    TcpPeer();
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    void SetLog(LogSink sink);
    // Starts the I/O thread. False with the reason when it runs already.
    bool Initialize(MessageHandler handler, std::string& error);
    bool IsInitialized() const;

    // Listens on every address at the port (0: any free one) for the session; the local
    // player (id 1) is created at once. maxPlayers is kept within 1..2.
    bool Host(const Guid& application, const std::string& sessionName, uint32_t maxPlayers, uint16_t port,
              std::string& error);
    // Whether a hosted session takes a joiner: once its game has started it answers
    // "full". New connections are refused at once while a player is joined, and when
    // too many wait for their greeting.
    void SetJoinable(bool joinable);
    // The port the host listens on; 0 when not hosting.
    uint16_t GetListenPort() const;
    bool IsHosting() const;

    // Asks the host tries times, each try waiting at most timeoutMs; every answer comes
    // to the handler as kEnumHostsResponse before this returns. False only when the
    // address cannot be used; hosts that do not answer are simply not reported.
    bool EnumHosts(const Guid& application, const std::string& host, uint16_t port, int tries, int timeoutMs,
                   std::string& error);
    // Hosts started after this also answer session queries that come as UDP datagrams
    // to their port (discovery on the local network).
    void SetAnswerBroadcasts(bool on);
    // Sends one session query datagram per try to the address (a broadcast address such
    // as 255.255.255.255) and port; every session answering within timeoutMs comes to the
    // handler once as kEnumHostsResponse, with the host it answered from. False only when
    // the address cannot be used.
    bool EnumHostsBroadcast(const Guid& application, const std::string& address, uint16_t port, int tries,
                            int timeoutMs, std::string& error);
    // Joins the session of the host; on success the local player (id 2) and the host
    // (id 1) are created before this returns.
    bool Connect(const Guid& application, const std::string& host, uint16_t port, int timeoutMs,
                 std::string& error);
    // One frame to the other player. False when there is none or the frame is too long.
    bool SendToAll(std::string_view bytes, std::string& error);
    bool HasRemotePlayer() const;

    // Ends the session and the I/O thread without reporting anything more; Initialize
    // may start again afterwards.
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// Text for the wire: ASCII kept, every other byte '?'.
std::string ToWireText(std::string_view text);

} // namespace platform::net
