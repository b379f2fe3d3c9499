#include "platform/net/TcpPeer.h"

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <algorithm>
#include <vector>

namespace platform::net {

namespace {

using asio::ip::tcp;
using asio::ip::udp;

constexpr std::size_t kMaxQueuedWrites = 1024;
constexpr auto kIoCallLimit = std::chrono::seconds(10);

void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

uint32_t GetU32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

std::string MakeFrame(std::string_view payload)
{
    std::string frame;
    frame.reserve(payload.size() + 4);
    PutU32(frame, static_cast<uint32_t>(payload.size()));
    frame.append(payload);
    return frame;
}

std::string Request(char kind, const Guid& application)
{
    std::string request(1, kind);
    request.append(reinterpret_cast<const char*>(application.data()), application.size());
    return request;
}

std::string EncodeSession(const SessionDesc& session)
{
    std::string out(1, 'R');
    out.append(reinterpret_cast<const char*>(session.instance.data()), session.instance.size());
    PutU32(out, session.currentPlayers);
    PutU32(out, session.maxPlayers);
    out.append(session.name.substr(0, TcpPeer::kMaxFrame - out.size()));
    return out;
}

bool DecodeSession(const std::string& reply, const Guid& application, SessionDesc& session)
{
    constexpr std::size_t kFixed = 1 + 16 + 8;
    if (reply.size() < kFixed || reply[0] != 'R')
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(reply.data());
    session.application = application;
    std::copy(bytes + 1, bytes + 17, session.instance.begin());
    session.currentPlayers = GetU32(bytes + 17);
    session.maxPlayers = GetU32(bytes + 21);
    session.name = ToWireText(std::string_view(reply).substr(kFixed));
    return true;
}

std::string EndpointText(const tcp::socket& socket)
{
    asio::error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec)
        return "?";
    return remote.address().to_string() + ":" + std::to_string(remote.port());
}

// Connects, sends one frame and reads one frame back, all within timeoutMs, on a private
// context in the calling thread. On success the socket stays open.
bool Exchange(asio::io_context& io, tcp::socket& socket, const std::string& host, uint16_t port,
              std::string_view request, int timeoutMs, std::string& reply, std::string& error)
{
    asio::steady_timer timer(io);
    tcp::resolver resolver(io);
    std::array<uint8_t, 4> header{};
    const std::string out = MakeFrame(request);
    bool done = false;
    bool ok = false;

    auto finish = [&](const asio::error_code& ec, const char* step) {
        if (done)
            return;
        done = true;
        ok = !ec;
        if (ec)
            error = std::string(step) + ": " + ec.message();
        asio::error_code ignored;
        timer.cancel();
        resolver.cancel();
        if (ec)
            socket.close(ignored);
    };
    auto readReply = [&]() {
        asio::async_read(socket, asio::buffer(header), [&](const asio::error_code& ec, std::size_t) {
            if (ec)
                return finish(ec, "reading");
            const uint32_t length = GetU32(header.data());
            if (length > TcpPeer::kMaxFrame)
                return finish(asio::error::message_size, "reading");
            reply.assign(length, '\0');
            asio::async_read(socket, asio::buffer(reply),
                             [&](const asio::error_code& ec2, std::size_t) { finish(ec2, "reading"); });
        });
    };
    auto onConnected = [&](const asio::error_code& ec) {
        if (ec)
            return finish(ec, "connecting");
        asio::async_write(socket, asio::buffer(out), [&](const asio::error_code& ec2, std::size_t) {
            if (ec2)
                return finish(ec2, "sending");
            readReply();
        });
    };

    timer.expires_after(std::chrono::milliseconds(timeoutMs));
    timer.async_wait([&](const asio::error_code& ec) {
        if (!ec)
            finish(asio::error::timed_out, "waiting for the host");
    });
    asio::error_code parse;
    const asio::ip::address address = asio::ip::make_address(host, parse);
    if (!parse) {
        socket.async_connect(tcp::endpoint(address, port), onConnected);
    } else {
        resolver.async_resolve(host, std::to_string(port),
                               [&](const asio::error_code& ec, const tcp::resolver::results_type& results) {
                                   if (ec)
                                       return finish(ec, "resolving");
                                   asio::async_connect(socket, results,
                                                       [&](const asio::error_code& ec2, const tcp::endpoint&) {
                                                           onConnected(ec2);
                                                       });
                               });
    }
    io.run();
    return ok;
}

struct Connection : std::enable_shared_from_this<Connection> {
    explicit Connection(asio::io_context& io) : socket(io), timer(io) {}

    tcp::socket socket;
    asio::steady_timer timer;
    std::array<uint8_t, 4> header{};
    std::string payload;
    std::deque<std::string> writes;
    bool writing = false;
    bool closeAfterWrite = false;
    bool open = true;
    uint32_t player = 0; // 0 until it joined
    std::string where;
};

using ConnectionPtr = std::shared_ptr<Connection>;

} // namespace

Guid NewGuid()
{
    std::random_device device;
    Guid guid{};
    for (std::size_t i = 0; i < guid.size(); i += 4) {
        const uint32_t value = device();
        for (std::size_t j = 0; j < 4; ++j)
            guid[i + j] = static_cast<uint8_t>(value >> (8 * j));
    }
    return guid;
}

std::string ToWireText(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    }
    return out;
}

struct TcpPeer::Impl {
    std::unique_ptr<asio::io_context> io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    std::future<void> stopped;
    MessageHandler handler;
    std::mutex logMutex;
    LogSink log;
    std::atomic<bool> running{false};

    // I/O thread only.
    bool closing = false;
    std::unique_ptr<tcp::acceptor> acceptor;
    SessionDesc session;
    ConnectionPtr remote;
    std::vector<ConnectionPtr> pending;

    std::unique_ptr<udp::socket> responder;
    std::array<char, kMaxFrame> datagram{};
    udp::endpoint datagramSender;
    std::atomic<bool> answerBroadcasts{false};

    std::atomic<uint16_t> listenPort{0};
    std::atomic<bool> hosting{false};
    std::atomic<bool> hasRemote{false};

    void Log(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(logMutex);
        if (log)
            log(line);
    }

    void Deliver(const PeerMessage& message)
    {
        if (!closing && handler)
            handler(message);
    }

    // Runs the task on the I/O thread and waits for it (bounded).
    template <class Task>
    bool RunOnIo(Task task)
    {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        asio::post(*io, [task = std::move(task), done]() mutable {
            task();
            done->set_value();
        });
        return finished.wait_for(kIoCallLimit) == std::future_status::ready;
    }

    void Drop(const ConnectionPtr& c)
    {
        if (!c->open)
            return;
        c->open = false;
        asio::error_code ignored;
        c->timer.cancel();
        c->socket.close(ignored);
        std::erase(pending, c);
        if (c == remote) {
            remote.reset();
            hasRemote = false;
            if (hosting)
                session.currentPlayers = 1;
            PeerMessage message;
            message.type = PeerMessageType::kDestroyPlayer;
            message.player = c->player;
            Deliver(message);
        }
    }

    void Write(const ConnectionPtr& c, std::string_view payload, bool closeAfter = false)
    {
        if (!c->open)
            return;
        if (c->writes.size() >= kMaxQueuedWrites) {
            Log("Network: the peer at " + c->where + " does not read; a line was dropped");
            return;
        }
        c->writes.push_back(MakeFrame(payload));
        c->closeAfterWrite = c->closeAfterWrite || closeAfter;
        if (!c->writing)
            WriteNext(c);
    }

    void WriteNext(const ConnectionPtr& c)
    {
        if (c->writes.empty()) {
            c->writing = false;
            if (c->closeAfterWrite) {
                asio::error_code ignored;
                c->socket.shutdown(tcp::socket::shutdown_send, ignored);
                Drop(c);
            }
            return;
        }
        c->writing = true;
        asio::async_write(c->socket, asio::buffer(c->writes.front()),
                          [this, c](const asio::error_code& ec, std::size_t) {
                              if (closing || !c->open)
                                  return;
                              if (ec) {
                                  Log("Network: sending to " + c->where + " failed: " + ec.message());
                                  Drop(c);
                                  return;
                              }
                              c->writes.pop_front();
                              WriteNext(c);
                          });
    }

    using FrameHandler = void (Impl::*)(const ConnectionPtr& c, std::string&& frame);

    void ReadFrame(const ConnectionPtr& c, FrameHandler onFrame)
    {
        asio::async_read(c->socket, asio::buffer(c->header), [this, c, onFrame](const asio::error_code& ec, std::size_t n) {
            if (closing || !c->open)
                return;
            if (ec) {
                if (n > 0)
                    Log("Network: truncated frame header from " + c->where + " dropped");
                else if (ec != asio::error::eof && ec != asio::error::operation_aborted)
                    Log("Network: connection to " + c->where + " ended: " + ec.message());
                Drop(c);
                return;
            }
            const uint32_t length = GetU32(c->header.data());
            if (length > kMaxFrame) {
                Log("Network: frame of " + std::to_string(length) + " bytes from " + c->where +
                    " is over the limit; connection dropped");
                Drop(c);
                return;
            }
            c->payload.assign(length, '\0');
            if (length == 0) {
                (this->*onFrame)(c, std::string());
                return;
            }
            asio::async_read(c->socket, asio::buffer(c->payload),
                             [this, c, onFrame, length](const asio::error_code& ec2, std::size_t got) {
                                 if (closing || !c->open)
                                     return;
                                 if (ec2) {
                                     Log("Network: truncated frame from " + c->where + " (" + std::to_string(got) +
                                         " of " + std::to_string(length) + " bytes) dropped");
                                     Drop(c);
                                     return;
                                 }
                                 (this->*onFrame)(c, std::move(c->payload));
                             });
        });
    }

    void OnData(const ConnectionPtr& c, std::string&& frame)
    {
        PeerMessage message;
        message.type = PeerMessageType::kReceive;
        message.player = c->player;
        message.data = std::move(frame);
        Deliver(message);
        if (c->open && !closing)
            ReadFrame(c, &Impl::OnData);
    }

    void OnHandshake(const ConnectionPtr& c, std::string&& frame)
    {
        asio::error_code ignored;
        c->timer.cancel();
        if (frame.size() != 17 || (frame[0] != 'E' && frame[0] != 'C')) {
            Log("Network: bad greeting from " + c->where + "; connection dropped");
            Drop(c);
            return;
        }
        Guid application{};
        std::copy(frame.begin() + 1, frame.end(), application.begin());
        const bool join = frame[0] == 'C';
        if (application != session.application) {
            Log("Network: " + c->where + " asked for another application; connection dropped");
            Write(c, "X", true);
            return;
        }
        if (!join) {
            Write(c, EncodeSession(session), true);
            return;
        }
        if (remote || session.currentPlayers >= session.maxPlayers) {
            Log("Network: the session is full; the peer at " + c->where + " was refused");
            Write(c, "F", true);
            return;
        }
        std::erase(pending, c);
        remote = c;
        c->player = kJoinerId;
        hasRemote = true;
        session.currentPlayers = 2;
        Write(c, "A");
        PeerMessage message;
        message.type = PeerMessageType::kCreatePlayer;
        message.player = kJoinerId;
        Deliver(message);
        ReadFrame(c, &Impl::OnData);
    }

    // Answers session queries that come as datagrams to the listening port.
    void OpenResponder(uint16_t port)
    {
        auto socket = std::make_unique<udp::socket>(*io);
        asio::error_code ec;
        socket->open(udp::v4(), ec);
        if (!ec)
            socket->set_option(udp::socket::reuse_address(true), ec);
        if (!ec)
            socket->bind(udp::endpoint(udp::v4(), port), ec);
        if (ec) {
            Log("Network: answering session queries on UDP port " + std::to_string(port) + " failed: " +
                ec.message());
            return;
        }
        responder = std::move(socket);
        ReceiveQuery();
    }

    void ReceiveQuery()
    {
        responder->async_receive_from(
            asio::buffer(datagram), datagramSender, [this](const asio::error_code& ec, std::size_t n) {
                if (closing || !responder || !responder->is_open())
                    return;
                if (ec) {
                    Log("Network: receiving a session query failed: " + ec.message());
                } else {
                    const std::string where =
                        datagramSender.address().to_string() + ":" + std::to_string(datagramSender.port());
                    const std::string query(datagram.data(), n);
                    if (n != 17 || query[0] != 'E') {
                        Log("Network: bad session query from " + where + " ignored");
                    } else if (!std::equal(session.application.begin(), session.application.end(),
                                           reinterpret_cast<const uint8_t*>(query.data() + 1))) {
                        Log("Network: " + where + " asked for another application; query ignored");
                    } else {
                        asio::error_code sendError;
                        responder->send_to(asio::buffer(EncodeSession(session)), datagramSender, 0, sendError);
                        if (sendError)
                            Log("Network: answering " + where + " failed: " + sendError.message());
                    }
                }
                ReceiveQuery();
            });
    }

    void StartAccept()
    {
        auto c = std::make_shared<Connection>(*io);
        acceptor->async_accept(c->socket, [this, c](const asio::error_code& ec) {
            if (closing || !acceptor || !acceptor->is_open())
                return;
            if (!ec) {
                c->where = EndpointText(c->socket);
                pending.push_back(c);
                c->timer.expires_after(std::chrono::milliseconds(kHandshakeTimeoutMs));
                c->timer.async_wait([this, c](const asio::error_code& timerError) {
                    if (!timerError && !closing && c->open && c->player == 0) {
                        Log("Network: no greeting from " + c->where + "; connection dropped");
                        Drop(c);
                    }
                });
                ReadFrame(c, &Impl::OnHandshake);
            } else {
                Log("Network: accepting a connection failed: " + ec.message());
            }
            StartAccept();
        });
    }
};

TcpPeer::TcpPeer() : m(std::make_unique<Impl>()) {}

TcpPeer::~TcpPeer()
{
    Close();
}

void TcpPeer::SetLog(LogSink sink)
{
    std::lock_guard<std::mutex> lock(m->logMutex);
    m->log = std::move(sink);
}

bool TcpPeer::Initialize(MessageHandler handler, std::string& error)
{
    if (m->running) {
        error = "the peer runs already";
        return false;
    }
    m->io = std::make_unique<asio::io_context>(1);
    m->work.emplace(asio::make_work_guard(*m->io));
    m->handler = std::move(handler);
    m->closing = false;
    m->session = SessionDesc();
    auto finished = std::make_shared<std::promise<void>>();
    m->stopped = finished->get_future();
    m->thread = std::thread([io = m->io.get(), finished]() {
        io->run();
        finished->set_value();
    });
    m->running = true;
    return true;
}

bool TcpPeer::IsInitialized() const
{
    return m->running;
}

bool TcpPeer::Host(const Guid& application, const std::string& sessionName, uint32_t maxPlayers, uint16_t port,
                   std::string& error)
{
    if (!m->running) {
        error = "the peer is not initialised";
        return false;
    }
    if (m->hosting || m->hasRemote) {
        error = "the peer is in a session already";
        return false;
    }
    bool ok = false;
    std::string failure;
    const bool ran = m->RunOnIo([&]() {
        auto acceptor = std::make_unique<tcp::acceptor>(*m->io);
        asio::error_code ec;
        acceptor->open(tcp::v4(), ec);
        if (!ec)
            acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec)
            acceptor->bind(tcp::endpoint(tcp::v4(), port), ec);
        if (!ec)
            acceptor->listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            failure = "listening on port " + std::to_string(port) + ": " + ec.message();
            return;
        }
        m->listenPort = acceptor->local_endpoint(ec).port();
        m->acceptor = std::move(acceptor);
        m->session = SessionDesc();
        m->session.application = application;
        m->session.instance = NewGuid();
        m->session.name = sessionName.substr(0, kMaxFrame - 25);
        m->session.maxPlayers = std::clamp<uint32_t>(maxPlayers, 1, kMaxPlayers);
        m->session.currentPlayers = 1;
        m->hosting = true;
        PeerMessage message;
        message.type = PeerMessageType::kCreatePlayer;
        message.player = kHostId;
        message.local = true;
        m->Deliver(message);
        m->StartAccept();
        if (m->answerBroadcasts)
            m->OpenResponder(m->listenPort);
        ok = true;
    });
    if (!ran)
        failure = "the network thread does not answer";
    if (!ok)
        error = failure;
    return ok && ran;
}

uint16_t TcpPeer::GetListenPort() const
{
    return m->listenPort;
}

bool TcpPeer::IsHosting() const
{
    return m->hosting;
}

bool TcpPeer::HasRemotePlayer() const
{
    return m->hasRemote;
}

bool TcpPeer::EnumHosts(const Guid& application, const std::string& host, uint16_t port, int tries, int timeoutMs,
                        std::string& error)
{
    if (!m->running) {
        error = "the peer is not initialised";
        return false;
    }
    if (host.empty() || port == 0) {
        error = "no host address";
        return false;
    }
    for (int i = 0; i < tries; ++i) {
        asio::io_context io(1);
        tcp::socket socket(io);
        std::string reply, failure;
        const auto start = std::chrono::steady_clock::now();
        if (!Exchange(io, socket, host, port, Request('E', application), timeoutMs, reply, failure))
            continue;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        PeerMessage message;
        message.type = PeerMessageType::kEnumHostsResponse;
        if (!DecodeSession(reply, application, message.session)) {
            m->Log("Network: " + host + ":" + std::to_string(port) + " gave no session");
            continue;
        }
        message.senderHost = host;
        message.senderPort = port;
        message.roundTripMs =
            static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
        m->RunOnIo([this, message]() { m->Deliver(message); });
    }
    return true;
}

void TcpPeer::SetAnswerBroadcasts(bool on)
{
    m->answerBroadcasts = on;
}

bool TcpPeer::EnumHostsBroadcast(const Guid& application, const std::string& address, uint16_t port, int tries,
                                 int timeoutMs, std::string& error)
{
    if (!m->running) {
        error = "the peer is not initialised";
        return false;
    }
    asio::error_code ec;
    const asio::ip::address target = asio::ip::make_address(address, ec);
    if (ec || !target.is_v4() || port == 0) {
        error = "no broadcast address";
        return false;
    }
    asio::io_context io(1);
    udp::socket socket(io);
    socket.open(udp::v4(), ec);
    if (!ec)
        socket.set_option(udp::socket::broadcast(true), ec);
    if (ec) {
        error = "opening a datagram socket: " + ec.message();
        return false;
    }
    const std::string query = Request('E', application);
    std::vector<Guid> seen;
    std::array<char, kMaxFrame> reply{};
    udp::endpoint sender;
    for (int i = 0; i < tries; ++i) {
        const auto start = std::chrono::steady_clock::now();
        socket.send_to(asio::buffer(query), udp::endpoint(target, port), 0, ec);
        if (ec) {
            m->Log("Network: sending the session query to " + address + " failed: " + ec.message());
            continue;
        }
        asio::steady_timer timer(io);
        std::function<void()> receive = [&]() {
            socket.async_receive_from(asio::buffer(reply), sender, [&](const asio::error_code& rc, std::size_t n) {
                if (rc)
                    return;
                PeerMessage message;
                message.type = PeerMessageType::kEnumHostsResponse;
                if (!DecodeSession(std::string(reply.data(), n), application, message.session)) {
                    m->Log("Network: " + sender.address().to_string() + " gave no session");
                } else if (std::find(seen.begin(), seen.end(), message.session.instance) == seen.end()) {
                    seen.push_back(message.session.instance);
                    message.senderHost = sender.address().to_string();
                    message.senderPort = sender.port();
                    message.roundTripMs = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                    std::chrono::steady_clock::now() - start)
                                                                    .count());
                    m->RunOnIo([this, message]() { m->Deliver(message); });
                }
                receive();
            });
        };
        timer.expires_after(std::chrono::milliseconds(timeoutMs));
        timer.async_wait([&](const asio::error_code& te) {
            if (!te)
                socket.cancel();
        });
        receive();
        io.run();
        io.restart();
    }
    return true;
}

bool TcpPeer::Connect(const Guid& application, const std::string& host, uint16_t port, int timeoutMs,
                      std::string& error)
{
    if (!m->running) {
        error = "the peer is not initialised";
        return false;
    }
    if (m->hosting || m->hasRemote) {
        error = "the peer is in a session already";
        return false;
    }
    asio::io_context io(1);
    tcp::socket socket(io);
    std::string reply;
    if (!Exchange(io, socket, host, port, Request('C', application), timeoutMs, reply, error))
        return false;
    if (reply != "A") {
        error = reply == "F" ? "the session is full" : "the host refused the connection";
        return false;
    }
    asio::error_code ec;
    const tcp::endpoint local = socket.local_endpoint(ec);
    const std::string where = EndpointText(socket);
    const auto handle = socket.release(ec);
    if (ec) {
        error = "taking over the connection: " + ec.message();
        return false;
    }
    bool ok = false;
    const bool ran = m->RunOnIo([&]() {
        auto c = std::make_shared<Connection>(*m->io);
        asio::error_code assignError;
        c->socket.assign(local.protocol(), handle, assignError);
        if (assignError) {
            error = "taking over the connection: " + assignError.message();
            return;
        }
        c->player = kHostId;
        c->where = where;
        m->remote = c;
        m->hasRemote = true;
        PeerMessage message;
        message.type = PeerMessageType::kCreatePlayer;
        message.player = kJoinerId;
        message.local = true;
        m->Deliver(message);
        message.player = kHostId;
        message.local = false;
        m->Deliver(message);
        m->ReadFrame(c, &Impl::OnData);
        ok = true;
    });
    if (!ran)
        error = "the network thread does not answer";
    return ok && ran;
}

bool TcpPeer::SendToAll(std::string_view bytes, std::string& error)
{
    if (bytes.size() > kMaxFrame) {
        error = "the line is too long";
        return false;
    }
    if (!m->running || !m->hasRemote) {
        error = "no other player";
        return false;
    }
    asio::post(*m->io, [this, payload = std::string(bytes)]() {
        if (m->remote && !m->closing)
            m->Write(m->remote, payload);
    });
    return true;
}

void TcpPeer::Close()
{
    if (!m->running)
        return;
    m->RunOnIo([this]() {
        m->closing = true;
        asio::error_code ignored;
        if (m->acceptor)
            m->acceptor->close(ignored);
        if (m->responder)
            m->responder->close(ignored);
        std::vector<ConnectionPtr> all = m->pending;
        if (m->remote)
            all.push_back(m->remote);
        for (const ConnectionPtr& c : all) {
            c->open = false;
            c->timer.cancel();
            c->socket.close(ignored);
        }
        m->pending.clear();
        m->remote.reset();
    });
    m->work.reset();
    // The cancelled operations finish and the thread ends; a stuck one is cut short.
    if (m->stopped.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
        m->io->stop();
    m->thread.join();
    m->acceptor.reset();
    m->responder.reset();
    m->io.reset();
    m->handler = nullptr;
    m->hosting = false;
    m->hasRemote = false;
    m->listenPort = 0;
    m->running = false;
}

} // namespace platform::net
