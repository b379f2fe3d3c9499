/*
 * Keeps one network session going over a TCP peer and turns the peer's reports into state the game
 * polls. Initialize comes first; then a player either calls Host, or calls EnumerateSessions and
 * passes an index from the resulting list to Connect. Reports enter through OnMessage, which lists
 * answering sessions and queues received lines, and TakeMessages hands those lines over. m_lock
 * guards the list, the queue, the drop throttle and the error text, while m_logMutex guards the
 * log sink alone. Counts of dropped lines are gathered under m_lock but logged after it is
 * released.
 */
#include "game/MyrrowenNetwork.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "game/Localization.h"

using platform::net::PeerMessage;
using platform::net::PeerMessageType;

namespace {

// The received text as a line: up to its terminator, at most 511 characters, ASCII.
std::string LineFromFrame(const std::string& data)
{
    // Without a terminator find gives npos, the largest size_t, so min leaves 511. "abc\0xyz"
    // becomes "abc", and 600 characters without a terminator are cut to 511.
    std::string line = data.substr(0, std::min(data.find('\0'), CMyrrowenNetwork::kMaxLine));
    return platform::net::ToWireText(line);
}

} // namespace

CMyrrowenNetwork::CMyrrowenNetwork()
{
    m_peer.SetLog([this](const std::string& line) { Log(line); });
}

CMyrrowenNetwork::~CMyrrowenNetwork()
{
    // m_peer is the first member and so is destroyed last, after the lock, queue and sink its
    // callbacks use. It is therefore closed here, while those still exist.
    Release();
}

const platform::net::Guid& CMyrrowenNetwork::GameGuid()
{
    static const platform::net::Guid guid = {0x6d, 0x1f, 0x3a, 0xc2, 0x58, 0x94, 0x4e, 0x07,
                                             0xb1, 0x2c, 0x77, 0xe0, 0x19, 0xa5, 0x3d, 0x62};
    return guid;
}

void CMyrrowenNetwork::SetLog(LogSink sink)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_log = std::move(sink);
}

void CMyrrowenNetwork::Log(const std::string& line)
{
    // Held while the sink runs, so a sink must not call Log or SetLog itself: this mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(m_logMutex);
    if (m_log)
        m_log(line);
}

void CMyrrowenNetwork::SetError(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // A longer text loses its tail, including the newline that callers append.
    m_error = text.substr(0, kMaxErrorText);
}

std::string CMyrrowenNetwork::GetErrorText() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_error;
}

int32_t CMyrrowenNetwork::Initialize(const platform::net::Guid& application)
{
    m_application = application;
    // Set before the peer is tried, so that Reset may try the peer again after a failed start.
    m_initialized = true;
    return InitializePeer();
}

int32_t CMyrrowenNetwork::InitializePeer()
{
    std::string error;
    if (!m_peer.Initialize([this](const PeerMessage& message) { OnMessage(message); }, error)) {
        SetError("Failed Initializing the network peer:  " + error + "\n");
        return kFail;
    }
    return kOk;
}

int32_t CMyrrowenNetwork::EnumerateSessions(const std::string& host, int32_t port)
{
    // No host: the local network when discovery is on, else this machine.
    const bool broadcast = host.empty() && m_broadcast;
    const std::string address = !host.empty() ? host : broadcast ? kBroadcastAddress : "127.0.0.1";
    if (port == 0 || port < -1 || port > 65535) {
        SetError("Failed Creating Host Address:  port " + std::to_string(port) + "\n");
        return kFail;
    }
    // -1 takes the port setting; the check above has limited other values to 1..65535, so the cast
    // loses nothing.
    const uint16_t target = port == -1 ? m_port : static_cast<uint16_t>(port);
    {
        // Emptied before the query, because answers arrive through OnMessage while the query runs.
        // The lock is released again before the call: held across it, it would keep the peer's
        // thread from adding those answers.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_sessions.clear();
        m_sessionsCapped = false;
    }
    std::string error;
    const bool asked = broadcast ? m_peer.EnumHostsBroadcast(m_application, address, target, kEnumTries,
                                                             kEnumTimeoutMs, error)
                                 : m_peer.EnumHosts(m_application, address, target, kEnumTries, kEnumTimeoutMs, error);
    if (!asked) {
        SetError(Localize("Failed Enumerating the Sessions:") + "  " + error + "\n");
        return kFail;
    }
    return kOk;
}

int32_t CMyrrowenNetwork::Host(const std::string& sessionName, int32_t maxPlayers)
{
    std::string error;
    // 0 or a negative count becomes 1, and 8 becomes 2.
    const uint32_t players = static_cast<uint32_t>(std::clamp<int32_t>(maxPlayers, 1, 2));
    const std::string name = platform::net::ToWireText(sessionName).substr(0, platform::net::TcpPeer::kMaxSessionName);
    if (!m_peer.Host(m_application, name, players, m_port, error)) {
        SetError(Localize("Failed Hosting:") + "  " + error + "\n");
        return kFail;
    }
    // The error text doubles as a status line, so GetErrorText returns this after a success.
    SetError(Localize("Currently Hosting...\n"));
    m_isHost = true;
    return kOk;
}

int32_t CMyrrowenNetwork::GetSessionCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return static_cast<int32_t>(m_sessions.size());
}

// Copies the entry out under the lock, because an insertion by OnMessage can move the vector's
// storage. New entries go to the front, so each insertion also shifts the existing indexes by one.
bool CMyrrowenNetwork::GetSession(int32_t index, Session& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (index < 0 || index >= static_cast<int32_t>(m_sessions.size()))
        return false;
    out = m_sessions[static_cast<std::size_t>(index)];
    return true;
}

bool CMyrrowenNetwork::GetSessionText(int32_t index, std::string& out)
{
    Session session;
    if (!GetSession(index, session))
        return false;
    out = session.text;
    return true;
}

int32_t CMyrrowenNetwork::Connect(int32_t index)
{
    Session session;
    if (!GetSession(index, session)) {
        SetError("Failed Locating Host with ID:  " + std::to_string(index) + "\n");
        return kFail;
    }
    std::string error;
    // Works on the copied entry without m_lock, so an attempt lasting up to 5000 ms does not block
    // OnMessage.
    if (!m_peer.Connect(m_application, session.host, session.port, kConnectTimeoutMs, error)) {
        SetError(Localize("Failed Connecting to Host:") + "  " + error + "\n");
        return kFail;
    }
    return kOk;
}

int32_t CMyrrowenNetwork::Send(const char* format, ...)
{
    char line[kMaxLine + 1];
    va_list args;
    va_start(args, format);
    // The result is the full formatted length, so only a negative value is a failure. A
    // 600-character line returns 600 and is sent as its first 511 characters.
    const int written = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (written < 0) {
        SetError("Failed Sending Data:  bad format\n");
        return kFail;
    }
    std::string error;
    if (!m_peer.SendToAll(platform::net::ToWireText(line), error)) {
        SetError(Localize("Failed Sending Data:") + "  " + error + "\n");
        return kFail;
    }
    return kOk;
}

void CMyrrowenNetwork::QueueMessage(const std::string& text)
{
    std::size_t dropped = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // A full queue refuses the newest line and keeps the older ones. The size can exceed 256
        // through PutBackMessages or "#TERMINATE"; lines are then refused until it falls below
        // 256.
        if (m_received.size() < kMaxQueued) {
            m_received.push_back(text);
            return;
        }
        ++m_droppedTotal;
        // A few lines per interval, each with the drops since the last one.
        std::size_t held = 0;
        // held counts earlier drops that were not logged, and this one is added: with 4 held back,
        // the log line says 5.
        if (m_dropLog.Allow(held))
            dropped = held + 1;
    }
    LogDroppedLines(dropped);
}

void CMyrrowenNetwork::LogDroppedLines(std::size_t count)
{
    if (count > 0)
        Log("Network: " + std::to_string(count) + " received line(s) dropped, " + std::to_string(kMaxQueued) +
            " are waiting already");
}

void CMyrrowenNetwork::LogUnloggedPeerLines(std::size_t count)
{
    if (count > 0)
        Log("Network: " + std::to_string(count) + " line(s) from the peer were not logged");
}

void CMyrrowenNetwork::LogPeerLine(const std::string& text)
{
    std::size_t suppressed = 0;
    if (!m_peerLog.Allow(suppressed))
        return;
    // The count goes first, so that the log mentions the withheld lines before the one that came
    // after them.
    LogUnloggedPeerLines(suppressed);
    Log(text);
}

void CMyrrowenNetwork::ReportHeldBackLines()
{
    // Allow gives its count only when another line comes. Once a flood stops, this poll is what
    // brings out the last count. The drop throttle is also used from OnMessage and needs the lock;
    // the peer line throttle stays on the main thread.
    std::size_t dropped = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        dropped = m_dropLog.TakeDue();
    }
    LogDroppedLines(dropped);
    LogUnloggedPeerLines(m_peerLog.TakeDue());
}

std::size_t CMyrrowenNetwork::GetDroppedLines() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_droppedTotal;
}

std::vector<std::string> CMyrrowenNetwork::TakeMessages()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Copied and emptied under one lock, so a line arriving meanwhile lands either in this batch
    // or in the next.
    std::vector<std::string> lines(m_received.begin(), m_received.end());
    m_received.clear();
    return lines;
}

void CMyrrowenNetwork::PutBackMessages(const std::vector<std::string>& lines)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // With B and C put back after D arrived, the queue reads B, C, D. The bound is not applied
    // here, so held lines are not lost to a full queue.
    m_received.insert(m_received.begin(), lines.begin(), lines.end());
}

int32_t CMyrrowenNetwork::Reset()
{
    if (!m_initialized)
        return kFail;
    // Closed before the queue is emptied, so that lines queued up to this point go with the old
    // session.
    m_peer.Close();
    std::size_t dropped = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_sessions.clear();
        // Lines of the session that ended ("#MAP", moves) must not reach the next one.
        m_received.clear();
        dropped = m_dropLog.Reset();
    }
    // What the ended session's throttles held back is said before they start afresh.
    LogDroppedLines(dropped);
    LogUnloggedPeerLines(m_peerLog.Reset());
    m_isHost = false;
    m_localPlayer = 0;
    m_gameStarted = false;
    return InitializePeer() == kOk ? kOk : kFail;
}

// Unlike Reset, leaves the peer closed and clears m_initialized, so Reset fails until Initialize
// is called again.
void CMyrrowenNetwork::Release()
{
    m_peer.Close();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_sessions.clear();
    m_received.clear();
    m_isHost = false;
    m_localPlayer = 0;
    m_gameStarted = false;
    m_initialized = false;
}

void CMyrrowenNetwork::Shutdown()
{
    Release();
}

void CMyrrowenNetwork::SetHostedGame(int32_t arenaIndex, const std::string& playerName)
{
    m_hostedArena = arenaIndex;
    m_playerName = playerName;
}

void CMyrrowenNetwork::OnMessage(const PeerMessage& message)
{
    switch (message.type) {
    case PeerMessageType::kCreatePlayer:
        if (message.local)
            m_localPlayer = message.player;
        break;
    case PeerMessageType::kDestroyPlayer: {
        // Past the bound: a flood of lines must not hide the end of the session.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // Sent through the line queue, so the game meets the end of the session after the lines
        // that arrived before it.
        m_received.push_back("#TERMINATE");
        break;
    }
    case PeerMessageType::kEnumHostsResponse: {
        const platform::net::SessionDesc& desc = message.session;
        // A full session cannot be joined and is not listed: 2 of 2 is passed over, 1 of 2 is
        // kept.
        if (desc.currentPlayers >= desc.maxPlayers)
            break;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // A query is tried up to 4 times, so one session may answer repeatedly. The first answer
        // stays, with its address and round trip time.
        const bool listed = std::any_of(m_sessions.begin(), m_sessions.end(), [&](const Session& session) {
            return session.desc.instance == desc.instance;
        });
        if (listed)
            break;
        if (m_sessions.size() >= platform::net::TcpPeer::kMaxSessions) {
            if (!m_sessionsCapped)
                Log("Network: more than " + std::to_string(platform::net::TcpPeer::kMaxSessions) +
                    " sessions answered; the rest are not listed");
            m_sessionsCapped = true;
            break;
        }
        Session session;
        session.desc = desc;
        session.host = message.senderHost;
        session.port = message.senderPort;
        // "Duel" answering in 42 ms reads "Duel/42 ms". A session without a name is still listed,
        // with an empty text.
        if (!desc.name.empty())
            session.text = desc.name.substr(0, 259) + "/" + std::to_string(message.roundTripMs) + " ms";
        m_sessions.insert(m_sessions.begin(), session);
        break;
    }
    case PeerMessageType::kReceive:
        QueueMessage(LineFromFrame(message.data));
        break;
    }
}
