/*
 * Runs a session between this program and one remote peer over TCP, as the listening host or as
 * the one who joins, with length-prefixed frames in both directions. An I/O thread owns the
 * connections, timers and session; public calls post tasks to it, and most wait a bounded time for
 * the result. Host queries and the joining handshake run in the calling thread on a private
 * context, after which a joined socket is handed to the I/O thread. Initialize comes first, and
 * Close stops the thread and clears the state so that Initialize may be called again.
 */
#include "platform/net/TcpPeer.h"

#include "platform/LogThrottle.h"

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

#include <fcntl.h>
#include <unistd.h>

namespace platform::net {

namespace {

using asio::ip::tcp;
using asio::ip::udp;

// Frames that may wait for one connection; Write drops further ones until the peer has read some.
constexpr std::size_t kMaxQueuedWrites = 1024;
// How long a public call waits for the I/O thread before it reports failure.
constexpr auto kIoCallLimit = std::chrono::seconds(10);
// Connections that have not greeted yet; a new one beyond these pushes out the one that
// has waited longest without a word (a real peer greets at once, an idle stranger never
// does). A connection whose greeting has arrived is never the one pushed out.
constexpr std::size_t kMaxPending = 8;
// After a failed accept (most often: no descriptor left) the next waits this long, doubling.
constexpr auto kFirstAcceptDelay = std::chrono::milliseconds(50);
constexpr auto kLastAcceptDelay = std::chrono::milliseconds(1000);
// Session queries answered by datagram per second; the rest are ignored.
constexpr std::size_t kMaxAnswersPerSecond = 20;
// Repeated log lines of one kind (strangers refused, bad queries, ...) per interval.
constexpr auto kLogInterval = std::chrono::seconds(10);

platform::LogThrottle OncePerInterval()
{
    return platform::LogThrottle(kLogInterval, 1);
}

// A program the game starts must not inherit the session's sockets.
template <class Socket>
void CloseOnExec(Socket& socket)
{
    // A socket that failed to open has no descriptor to mark, so callers may call this straight
    // after open() and look at the error later.
    if (socket.is_open())
        ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
}

// A kind of log line that a stranger can repeat at will: at most one per interval; the
// ones held back are counted, and the count is logged with the last of them.
struct ThrottledKind {
    platform::LogThrottle throttle = OncePerInterval();
    std::string last; // the last line held back
};

std::string NotLogged(std::size_t count, const std::string& last)
{
    return "Network: " + std::to_string(count) + " more like this were not logged: " + last;
}

// " (N more like it before)" when a throttle held lines back.
std::string HeldBack(std::size_t suppressed)
{
    return suppressed == 0 ? std::string() : " (and " + std::to_string(suppressed) + " more like it before)";
}

// Writes the low byte first whatever the machine's own byte order: 17 becomes 11 00 00 00 in hex.
void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

// Reads what PutU32 wrote; the caller must have four bytes there. The casts come before the shifts
// so that a high byte of 0x80 or more is not shifted as a signed int.
uint32_t GetU32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The length counts the payload without its own four bytes: "A" goes out as 01 00 00 00 41 in hex.
// Nothing is checked against kMaxFrame here, and the receiving side drops a connection over that
// limit, so callers must keep payloads within it.
std::string MakeFrame(std::string_view payload)
{
    std::string frame;
    frame.reserve(payload.size() + 4);
    PutU32(frame, static_cast<uint32_t>(payload.size()));
    frame.append(payload);
    return frame;
}

// One kind byte and the 16-byte application id make the 17 bytes that OnHandshake and ReceiveQuery
// insist on. 'E' asks for the session's description, 'C' asks to join.
std::string Request(char kind, const Guid& application)
{
    std::string request(1, kind);
    request.append(reinterpret_cast<const char*>(application.data()), application.size());
    return request;
}

// Lays out 'R', the 16-byte instance id, the current and the maximum player count, then the name,
// which runs to the end without a length of its own. The application id is left out because the
// asker supplied it.
std::string EncodeSession(const SessionDesc& session)
{
    std::string out(1, 'R');
    out.append(reinterpret_cast<const char*>(session.instance.data()), session.instance.size());
    PutU32(out, session.currentPlayers);
    PutU32(out, session.maxPlayers);
    // The fixed part takes 25 bytes, and the name is cut so that the whole stays within kMaxFrame.
    // That is also the size of the buffer that receives datagram answers.
    out.append(session.name.substr(0, TcpPeer::kMaxFrame - out.size()));
    return out;
}

bool DecodeSession(const std::string& reply, const Guid& application, SessionDesc& session)
{
    constexpr std::size_t kFixed = 1 + 16 + 8;
    // Exactly 25 bytes is a valid answer with an empty name. Replies of other kinds, such as "F"
    // or "X", fail here, so a refused query reads as no session.
    if (reply.size() < kFixed || reply[0] != 'R')
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(reply.data());
    session.application = application;
    std::copy(bytes + 1, bytes + 17, session.instance.begin());
    session.currentPlayers = GetU32(bytes + 17);
    session.maxPlayers = GetU32(bytes + 21);
    // The name comes from another machine, so its non-ASCII bytes are replaced before it is passed
    // on.
    session.name = ToWireText(std::string_view(reply).substr(kFixed));
    return true;
}

// The answer of a call run on the I/O thread: none when it did not answer in time, else
// its failure text, empty on success.
bool Succeeded(const std::optional<std::string>& failure, std::string& error)
{
    if (!failure) {
        error = "the network thread does not answer";
        return false;
    }
    error = *failure;
    return failure->empty();
}

std::string EndpointText(const tcp::socket& socket)
{
    asio::error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    // The peer may have gone already, in which case its address can no longer be asked for.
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

    // Ends the exchange once; the first result wins. Cancelling the timer and resolver, and
    // closing the socket on failure, makes the remaining operations complete, so io.run() runs out
    // of work and returns. Their late handlers come here too and are stopped by the done flag.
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
            // The length is the other side's word, so it is checked before memory is set aside for
            // it.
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

    // One timer covers resolving, connecting, sending and reading together, so timeoutMs bounds
    // the whole exchange rather than each step.
    timer.expires_after(std::chrono::milliseconds(timeoutMs));
    timer.async_wait([&](const asio::error_code& ec) {
        if (!ec)
            finish(asio::error::timed_out, "waiting for the host");
    });
    asio::error_code parse;
    const asio::ip::address address = asio::ip::make_address(host, parse);
    // A literal address skips the resolver. A host name may resolve to several addresses, and
    // asio::async_connect tries them in turn until one accepts.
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
    // The handlers hold references to this function's locals. That holds good because they run
    // inside this call, which returns once no operation is left.
    io.run();
    return ok;
}

// One TCP connection as the I/O thread sees it. Handlers hold it by shared pointer, so it outlives
// its removal from pending or remote until the last of them has run; the open flag tells those
// late handlers to do nothing.
struct Connection : std::enable_shared_from_this<Connection> {
    explicit Connection(asio::io_context& io) : socket(io), timer(io) {}

    tcp::socket socket;
    asio::steady_timer timer;
    std::array<uint8_t, 4> header{};
    std::string payload;
    // Whole frames, the front one being sent while writing is true. Its bytes must stay in place
    // until the send completes; adding to the back of a deque does not move the elements already
    // there.
    std::deque<std::string> writes;
    bool writing = false;
    bool closeAfterWrite = false;
    bool dropsLogged = false; // a run of lines it did not read has been logged
    bool open = true;
    std::string greeting; // what has arrived of the first frame (header and payload)
    bool greeted = false; // the whole first frame has arrived and was handled
    uint32_t player = 0;  // 0 until it joined
    std::string where;
};

using ConnectionPtr = std::shared_ptr<Connection>;

} // namespace

Guid NewGuid()
{
    std::random_device device;
    Guid guid{};
    // Four draws of 32 bits fill the 16 bytes. The result is plain random data, with no version or
    // variant bits set.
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

// Holds the state shared by the public calls and the I/O thread. The atomics let callers read or
// set flags without waiting; the connections, session and timers are changed on the I/O thread
// while it runs, so they need no lock.
struct TcpPeer::Impl {
    std::unique_ptr<asio::io_context> io;
    // Keeps io->run() from returning while nothing is pending; Close releases it to let the thread
    // end.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    // Ready once io->run() has returned. Joining a thread cannot be given a time limit, so Close
    // waits on this first.
    std::future<void> stopped;
    MessageHandler handler;
    std::mutex logMutex;
    LogSink log;
    std::atomic<bool> running{false};

    // I/O thread only.
    bool closing = false;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::steady_timer> acceptRetry;
    std::chrono::milliseconds acceptDelay{0};
    SessionDesc session;
    // The one joined peer: the joiner when this side hosts, the host when this side joined.
    ConnectionPtr remote;
    // In order of arrival, which MakeRoomForAConnection relies on to find the oldest.
    std::vector<ConnectionPtr> pending;
    ThrottledKind refusedLog, waitedLog, strangerLog, acceptErrorLog, queryLog, otherQueryLog;
    // Reports the counts of held-back lines once their interval has ended.
    std::unique_ptr<asio::steady_timer> logReport;
    bool logReportArmed = false;
    platform::LogThrottle answers{std::chrono::seconds(1), kMaxAnswersPerSecond};
    std::atomic<bool> joinable{true};

    std::unique_ptr<udp::socket> responder;
    std::array<char, kMaxFrame> datagram{};
    // The pending receive writes into this and into datagram, so both live here rather than on a
    // stack. One pair is enough because a single receive is outstanding at a time.
    udp::endpoint datagramSender;
    std::atomic<bool> answerBroadcasts{false};

    std::atomic<uint16_t> listenPort{0};
    std::atomic<bool> hosting{false};
    std::atomic<bool> hasRemote{false};

    void Log(const std::string& line)
    {
        // The sink runs with the lock held, from the I/O thread or a caller's thread. It must not
        // call SetLog or anything that logs here, as this mutex cannot be locked twice by one
        // thread.
        std::lock_guard<std::mutex> lock(logMutex);
        if (log)
            log(line);
    }

    // Runs the handler on the I/O thread. A handler must not call Host, Connect, Close or a host
    // query: those wait for this same thread and would stall until kIoCallLimit. SendToAll just
    // posts and can be called from it.
    void Deliver(const PeerMessage& message)
    {
        if (!closing && handler)
            handler(message);
    }

    // Runs the task on the I/O thread and waits for its result (bounded). The task owns
    // what it touches (captures by value): after a time-out it may still run, and then
    // it runs as abandoned (its argument true) and should change nothing.
    template <class Result, class Task>
    std::optional<Result> CallOnIo(Task task)
    {
        // The promise and the flag are shared with the posted task because after a time-out the
        // task may run when this call has long returned.
        auto done = std::make_shared<std::promise<Result>>();
        auto abandoned = std::make_shared<std::atomic<bool>>(false);
        std::future<Result> result = done->get_future();
        asio::post(*io, [task = std::move(task), done, abandoned]() mutable {
            done->set_value(task(abandoned->load()));
        });
        if (result.wait_for(kIoCallLimit) != std::future_status::ready) {
            abandoned->store(true);
            return std::nullopt;
        }
        return result.get();
    }
    template <class Task>
    bool RunOnIo(Task task)
    {
        // Wraps a task without a result. True means it ran within the limit; false means the wait
        // timed out.
        return CallOnIo<bool>([task = std::move(task)](bool abandoned) mutable {
                   if (!abandoned)
                       task();
                   return true;
               })
            .has_value();
    }

    // A line about a connection: in full for the joined player, throttled for one that
    // has not joined (anyone can open those at will).
    void LogFrom(const ConnectionPtr& c, const std::string& line)
    {
        if (c->player != 0)
            Log(line);
        else
            LogThrottled(strangerLog, line);
    }

    // Logs a line of a kind that a stranger can repeat at will, at most once per interval.
    void LogThrottled(ThrottledKind& kind, const std::string& line)
    {
        std::size_t suppressed = 0;
        if (kind.throttle.Allow(suppressed)) {
            Log(line + HeldBack(suppressed));
            return;
        }
        // Just the latest line is kept, to stand as an example beside the count. The timer makes
        // sure the count is logged even when no further line of this kind comes.
        kind.last = line;
        ArmLogReport();
    }

    void ArmLogReport()
    {
        // All kinds share one timer. Setting it again while it is pending would cancel the wait
        // and push the report back with each new line, so the flag leaves a running one alone.
        if (logReportArmed || !logReport || closing)
            return;
        logReportArmed = true;
        logReport->expires_after(kLogInterval);
        logReport->async_wait([this](const asio::error_code& ec) {
            logReportArmed = false;
            if (!ec && !closing)
                ReportHeldBack(false);
        });
    }

    // Logs the counts of held-back lines: those whose interval has ended, or all of them
    // when the session ends.
    void ReportHeldBack(bool all)
    {
        bool waiting = false;
        // A new ThrottledKind member has to be added to this list, or its held-back counts are not
        // reported.
        for (ThrottledKind* kind : {&refusedLog, &waitedLog, &strangerLog, &acceptErrorLog, &queryLog, &otherQueryLog}) {
            const std::size_t count = all ? kind->throttle.Reset() : kind->throttle.TakeDue();
            if (count > 0)
                Log(NotLogged(count, kind->last));
            waiting = waiting || kind->throttle.Suppressed() > 0;
        }
        // Kinds whose interval is still running need another round; at the end of the session
        // everything has been taken and no timer is wanted.
        if (waiting && !all)
            ArmLogReport();
    }

    // Takes a connection out of use; a second call does nothing. Pass a pointer of your own, not
    // remote itself or an element of pending, because c is still used after those have been
    // changed.
    void Drop(const ConnectionPtr& c)
    {
        if (!c->open)
            return;
        // Cleared before the timer and socket are cancelled, so that their handlers find the
        // connection closed and leave it alone.
        c->open = false;
        asio::error_code ignored;
        c->timer.cancel();
        c->socket.close(ignored);
        std::erase(pending, c);
        if (c == remote) {
            remote.reset();
            hasRemote = false;
            // The host alone remains, so the session has a free place again for the next joiner.
            if (hosting)
                session.currentPlayers = 1;
            PeerMessage message;
            message.type = PeerMessageType::kDestroyPlayer;
            message.player = c->player;
            Deliver(message);
        }
    }

    // Queues one frame and starts sending if nothing is under way. With closeAfter the connection
    // is dropped once the queue is empty, which lets a refusal or an answer reach the peer first.
    void Write(const ConnectionPtr& c, std::string_view payload, bool closeAfter = false)
    {
        if (!c->open)
            return;
        // A peer that stops reading loses frames but keeps its connection, and the queue cannot
        // grow without end.
        if (c->writes.size() >= kMaxQueuedWrites) {
            if (!c->dropsLogged)
                Log("Network: the peer at " + c->where + " does not read; lines to it are dropped");
            c->dropsLogged = true;
            return;
        }
        // The queue took a frame again, so the next run of dropped ones is logged anew.
        c->dropsLogged = false;
        c->writes.push_back(MakeFrame(payload));
        c->closeAfterWrite = c->closeAfterWrite || closeAfter;
        // One send at a time: overlapping async_write calls on a socket could mix the bytes of two
        // frames. Otherwise the running chain in WriteNext picks the frame up.
        if (!c->writing)
            WriteNext(c);
    }

    void WriteNext(const ConnectionPtr& c)
    {
        if (c->writes.empty()) {
            c->writing = false;
            if (c->closeAfterWrite) {
                asio::error_code ignored;
                // Ending the sending side tells the peer that the answer is complete before Drop
                // closes the socket.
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
                                  LogFrom(c, "Network: sending to " + c->where + " failed: " + ec.message());
                                  Drop(c);
                                  return;
                              }
                              // Removed only now, because async_write read from this string until
                              // it completed.
                              c->writes.pop_front();
                              WriteNext(c);
                          });
    }

    using FrameHandler = void (Impl::*)(const ConnectionPtr& c, std::string&& frame);

    // Reads one frame, header and then payload, and passes it to onFrame. It does not go on by
    // itself: the handler asks for the next frame, as OnData does.
    void ReadFrame(const ConnectionPtr& c, FrameHandler onFrame)
    {
        asio::async_read(c->socket, asio::buffer(c->header), [this, c, onFrame](const asio::error_code& ec, std::size_t n) {
            if (closing || !c->open)
                return;
            if (ec) {
                // Some bytes of a header followed by an error mean a frame cut short. An end of
                // stream exactly between two frames is an ordinary departure and is not logged.
                if (n > 0)
                    LogFrom(c, "Network: truncated frame header from " + c->where + " dropped");
                else if (ec != asio::error::eof && ec != asio::error::operation_aborted)
                    LogFrom(c, "Network: connection to " + c->where + " ended: " + ec.message());
                Drop(c);
                return;
            }
            const uint32_t length = GetU32(c->header.data());
            // Checked before the payload is allocated, since the length comes from the peer.
            if (length > kMaxFrame) {
                LogFrom(c, "Network: frame of " + std::to_string(length) + " bytes from " + c->where +
                    " is over the limit; connection dropped");
                Drop(c);
                return;
            }
            c->payload.assign(length, '\0');
            // An empty frame has no payload to wait for, so it is handed on at once.
            if (length == 0) {
                (this->*onFrame)(c, std::string());
                return;
            }
            asio::async_read(c->socket, asio::buffer(c->payload),
                             [this, c, onFrame, length](const asio::error_code& ec2, std::size_t got) {
                                 if (closing || !c->open)
                                     return;
                                 if (ec2) {
                                     LogFrom(c, "Network: truncated frame from " + c->where + " (" + std::to_string(got) +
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
        // The next read starts after the handler has returned, so frames are delivered one at a
        // time and in order. The connection is checked again because it may have been dropped
        // meanwhile.
        if (c->open && !closing)
            ReadFrame(c, &Impl::OnData);
    }

    // Waits for the greeting and reads it as it arrives.
    void AwaitGreeting(const ConnectionPtr& c)
    {
        // Waits until bytes are there without taking them. MakeRoomForAConnection can thus read
        // the same greeting in between, through the same function.
        c->socket.async_wait(tcp::socket::wait_read, [this, c](const asio::error_code& ec) {
            if (closing || !c->open || c->greeted)
                return;
            if (ec) {
                LogFrom(c, "Network: connection to " + c->where + " ended: " + ec.message());
                Drop(c);
                return;
            }
            if (!ReadArrivedGreeting(c) && c->open)
                AwaitGreeting(c);
        });
    }

    // Reads what has arrived of a connection's greeting without waiting; a whole greeting
    // is handled at once. True when the connection has greeted.
    bool ReadArrivedGreeting(const ConnectionPtr& c)
    {
        asio::error_code ec;
        // Without this, read_some would block the I/O thread on a peer that has sent half a
        // greeting.
        c->socket.non_blocking(true, ec);
        while (c->open && !c->greeted) {
            // Reads exactly the greeting and nothing after it, because later bytes belong to the
            // frames that ReadFrame will read. For a 17-byte greeting it wants 4 bytes first, then
            // 4 + 17 - 4 = 17.
            std::size_t want = 4 - std::min<std::size_t>(c->greeting.size(), 4);
            if (want == 0) {
                const uint32_t length = GetU32(reinterpret_cast<const uint8_t*>(c->greeting.data()));
                if (length > kMaxFrame) {
                    LogFrom(c, "Network: frame of " + std::to_string(length) + " bytes from " + c->where +
                                   " is over the limit; connection dropped");
                    Drop(c);
                    return false;
                }
                want = 4 + length - c->greeting.size();
                if (want == 0) {
                    // Set before the handshake so that an AwaitGreeting wait still pending on this
                    // socket returns without reading bytes of the next frame.
                    c->greeted = true;
                    OnHandshake(c, c->greeting.substr(4));
                    return true;
                }
            }
            std::array<char, 64> bytes{};
            const std::size_t got = c->socket.read_some(asio::buffer(bytes.data(), std::min(want, bytes.size())), ec);
            // Nothing more for now. What has arrived stays in c->greeting, and the next call goes
            // on from there.
            if (ec == asio::error::would_block || ec == asio::error::try_again)
                return false;
            if (ec) {
                if (!c->greeting.empty())
                    LogFrom(c, "Network: truncated greeting from " + c->where + " dropped");
                else if (ec != asio::error::eof)
                    LogFrom(c, "Network: connection to " + c->where + " ended: " + ec.message());
                Drop(c);
                return false;
            }
            c->greeting.append(bytes.data(), got);
        }
        return c->greeted;
    }

    // Makes room among the connections waiting for their greeting: what has arrived is
    // read first, then the one that has waited longest without a word goes (or, when
    // every one has said something, the oldest whose greeting is not whole).
    void MakeRoomForAConnection()
    {
        // Goes over a copy, since a handled or broken greeting can take its connection out of
        // pending.
        for (const ConnectionPtr& c : std::vector<ConnectionPtr>(pending))
            ReadArrivedGreeting(c);
        std::size_t waiting = 0;
        ConnectionPtr silent, partial;
        for (const ConnectionPtr& c : pending) {
            // A connection that has greeted but is still in pending is just waiting for its answer
            // to go out, so it does not count.
            if (c->greeted)
                continue;
            ++waiting;
            if (c->greeting.empty() && !silent)
                silent = c;
            if (!c->greeting.empty() && !partial)
                partial = c;
        }
        if (waiting < kMaxPending)
            return;
        // At least kMaxPending connections are waiting here, and each one is silent or partial, so
        // one of the two pointers is set.
        const ConnectionPtr out = silent ? silent : partial;
        LogThrottled(waitedLog, "Network: " + out->where + " did not greet; dropped for a newer connection");
        Drop(out);
    }

    // Settles what a whole greeting asks for. The answer is "X" for another application, the 'R'
    // description for a query, "F" when there is no place and "A" for a join; all but the last
    // close the connection once sent.
    void OnHandshake(const ConnectionPtr& c, std::string&& frame)
    {
        asio::error_code ignored;
        // The greeting has arrived, so the time limit for it no longer applies.
        c->timer.cancel();
        if (frame.size() != 17 || (frame[0] != 'E' && frame[0] != 'C')) {
            LogFrom(c, "Network: bad greeting from " + c->where + "; connection dropped");
            Drop(c);
            return;
        }
        Guid application{};
        std::copy(frame.begin() + 1, frame.end(), application.begin());
        const bool join = frame[0] == 'C';
        if (application != session.application) {
            LogFrom(c, "Network: " + c->where + " asked for another application; connection dropped");
            Write(c, "X", true);
            return;
        }
        if (!join) {
            Write(c, EncodeSession(session), true);
            return;
        }
        // Checked again although new connections were tested on arrival: another one may have
        // joined, or SetJoinable may have been called, while this one was waiting to greet.
        if (remote || !joinable || session.currentPlayers >= session.maxPlayers) {
            LogThrottled(refusedLog, "Network: the session is full; the peer at " + c->where + " was refused");
            Write(c, "F", true);
            return;
        }
        // Leaves pending before it becomes the remote player, so it no longer counts among the
        // waiting connections.
        std::erase(pending, c);
        remote = c;
        c->player = kJoinerId;
        hasRemote = true;
        session.currentPlayers = 2;
        // Queued before the handler hears of the player, so "A" comes ahead of any line the
        // handler sends. The joiner's Exchange reads this one frame and leaves later ones in the
        // socket.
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
        CloseOnExec(*socket);
        if (!ec)
            socket->set_option(udp::socket::reuse_address(true), ec);
        if (!ec)
            socket->bind(udp::endpoint(udp::v4(), port), ec);
        // Hosting goes on without the responder: peers can still connect over TCP, but datagram
        // queries get no answer.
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
                std::size_t held = 0;
                if (ec) {
                    LogThrottled(queryLog, "Network: receiving a session query failed: " + ec.message());
                } else {
                    const std::string where =
                        datagramSender.address().to_string() + ":" + std::to_string(datagramSender.port());
                    const std::string query(datagram.data(), n);
                    // The same 17 bytes as a TCP query, but without the length in front, since a
                    // datagram keeps its own bounds.
                    if (n != 17 || query[0] != 'E') {
                        LogThrottled(queryLog, "Network: bad session query from " + where + " ignored");
                    } else if (!std::equal(session.application.begin(), session.application.end(),
                                           reinterpret_cast<const uint8_t*>(query.data() + 1))) {
                        LogThrottled(otherQueryLog, "Network: " + where + " asked for another application; query ignored");
                    } else if (!answers.Allow(held)) {
                        // Logged when the count of ignored queries stands at one, not again for
                        // each further one.
                        if (answers.Suppressed() == 1)
                            LogThrottled(queryLog, "Network: more than " + std::to_string(kMaxAnswersPerSecond) +
                                                       " session queries a second; the rest are not answered");
                    } else {
                        asio::error_code sendError;
                        responder->send_to(asio::buffer(EncodeSession(session)), datagramSender, 0, sendError);
                        if (sendError)
                            LogThrottled(queryLog, "Network: answering " + where + " failed: " + sendError.message());
                    }
                }
                // Asks for the next datagram after an error as well, so one bad receive does not
                // end the answering.
                ReceiveQuery();
            });
    }

    // Why a new connection is refused at once; null when it may greet.
    const char* RefusalOf() const
    {
        // This is asked before the connection has greeted, so a TCP query to a full session hears
        // "F" instead of a description. Datagram queries do not pass through here and are still
        // answered.
        if (remote)
            return "the session is full";
        if (!joinable)
            return "the session is full (its game has started)";
        return nullptr;
    }

    // Closes a new connection at once; it hears "full" first when its socket takes the
    // few bytes without waiting.
    void Refuse(const ConnectionPtr& c, const char* why)
    {
        asio::error_code ignored;
        c->socket.non_blocking(true, ignored);
        const std::string answer = MakeFrame("F");
        c->socket.write_some(asio::buffer(answer), ignored);
        c->socket.shutdown(tcp::socket::shutdown_both, ignored);
        c->socket.close(ignored);
        LogThrottled(refusedLog, "Network: the connection from " + c->where + " was refused: " + why);
    }

    void RetryAcceptLater()
    {
        // From 0 the clamp gives 50 ms, then 100, 200, 400, 800 and 1000 from there on. A
        // successful accept sets the delay back to 0.
        acceptDelay = std::clamp(acceptDelay * 2, std::chrono::milliseconds(kFirstAcceptDelay),
                                 std::chrono::milliseconds(kLastAcceptDelay));
        acceptRetry->expires_after(acceptDelay);
        acceptRetry->async_wait([this](const asio::error_code& ec) {
            if (!ec && !closing && acceptor && acceptor->is_open())
                StartAccept();
        });
    }

    // Keeps one accept outstanding. Its handler starts the next one, except after an error, when
    // the retry timer does.
    void StartAccept()
    {
        auto c = std::make_shared<Connection>(*io);
        acceptor->async_accept(c->socket, [this, c](const asio::error_code& ec) {
            if (closing || !acceptor || !acceptor->is_open())
                return;
            if (ec) {
                // Out of descriptors, most often: trying again at once would spin.
                LogThrottled(acceptErrorLog, "Network: accepting a connection failed: " + ec.message());
                RetryAcceptLater();
                return;
            }
            acceptDelay = std::chrono::milliseconds(0);
            CloseOnExec(c->socket);
            // Taken now because the address cannot be read once the socket is closed, and later
            // log lines still need it.
            c->where = EndpointText(c->socket);
            if (const char* why = RefusalOf()) {
                Refuse(c, why);
            } else {
                // The count here includes connections that have greeted and await their answer;
                // MakeRoomForAConnection leaves those out and may find that nobody has to go.
                if (pending.size() >= kMaxPending)
                    MakeRoomForAConnection();
                pending.push_back(c);
                c->timer.expires_after(std::chrono::milliseconds(kHandshakeTimeoutMs));
                c->timer.async_wait([this, c](const asio::error_code& timerError) {
                    // A timer that has already expired can still have its handler run after it was
                    // cancelled, so the state is tested again; a joined player has a non-zero
                    // number.
                    if (!timerError && !closing && c->open && c->player == 0) {
                        LogThrottled(waitedLog, "Network: no greeting from " + c->where + "; connection dropped");
                        Drop(c);
                    }
                });
                AwaitGreeting(c);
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
    // The context and thread of a running peer must not be replaced, so Close has to come first.
    if (m->running) {
        error = "the peer runs already";
        return false;
    }
    m->io = std::make_unique<asio::io_context>(1);
    // Must exist before the thread starts, or io->run() would find no work and return at once.
    m->work.emplace(asio::make_work_guard(*m->io));
    m->handler = std::move(handler);
    // This and the fields below can be set without a lock because the I/O thread does not exist
    // yet.
    m->closing = false;
    m->logReport = std::make_unique<asio::steady_timer>(*m->io);
    m->logReportArmed = false;
    m->session = SessionDesc();
    auto finished = std::make_shared<std::promise<void>>();
    m->stopped = finished->get_future();
    // The thread takes the context pointer and a share of the promise, so it does not depend on
    // this object's members being left alone.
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
    // Hosting lasts until Close, so a second Host needs a Close first. A side that joined may
    // connect again once its host has gone.
    if (m->hosting || m->hasRemote) {
        error = "the peer is in a session already";
        return false;
    }
    // The task owns its copies: a stalled I/O thread may run it after this returned.
    Impl* impl = m.get();
    const std::optional<std::string> failure =
        m->CallOnIo<std::string>([impl, application, sessionName, maxPlayers, port](bool abandoned) -> std::string {
            // The caller has already been told that hosting failed, so a late task must not open a
            // listener.
            if (abandoned)
                return "abandoned";
            auto acceptor = std::make_unique<tcp::acceptor>(*impl->io);
            asio::error_code ec;
            acceptor->open(tcp::v4(), ec);
            CloseOnExec(*acceptor);
            if (!ec)
                acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
            // With port 0 the system picks a free port; the one it chose is read back below for
            // GetListenPort and the responder.
            if (!ec)
                acceptor->bind(tcp::endpoint(tcp::v4(), port), ec);
            if (!ec)
                acceptor->listen(asio::socket_base::max_listen_connections, ec);
            if (ec)
                return "listening on port " + std::to_string(port) + ": " + ec.message();
            impl->listenPort = acceptor->local_endpoint(ec).port();
            // The members are filled in after listening has succeeded. On an earlier failure the
            // local acceptor closes itself and the session is left as it was.
            impl->acceptor = std::move(acceptor);
            impl->acceptRetry = std::make_unique<asio::steady_timer>(*impl->io);
            impl->acceptDelay = std::chrono::milliseconds(0);
            impl->session = SessionDesc();
            impl->session.application = application;
            impl->session.instance = NewGuid();
            impl->session.name = sessionName.substr(0, kMaxSessionName);
            // A request for 0 becomes 1, and with the host counted as the first player a limit of
            // 1 leaves no place for a joiner.
            impl->session.maxPlayers = std::clamp<uint32_t>(maxPlayers, 1, kMaxPlayers);
            impl->session.currentPlayers = 1;
            // Undoes a SetJoinable(false) made earlier, so call SetJoinable after Host.
            impl->joinable = true;
            impl->hosting = true;
            PeerMessage message;
            message.type = PeerMessageType::kCreatePlayer;
            message.player = kHostId;
            message.local = true;
            // Delivered before accepting starts, so the handler hears of the local player ahead of
            // any joiner.
            impl->Deliver(message);
            impl->StartAccept();
            // The setting is read at this point alone, so SetAnswerBroadcasts has to be called
            // before Host to take effect.
            if (impl->answerBroadcasts)
                impl->OpenResponder(impl->listenPort);
            return std::string();
        });
    return Succeeded(failure, error);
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

// Asks one host for its session, with a new connection for each try. Sessions found go to the
// message handler; true means that the query ran, not that anybody answered. It blocks the caller
// for up to about tries times timeoutMs.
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
        // Covers the whole exchange, with name lookup and connecting included, so it is longer
        // than a bare network round trip.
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
        // The message is copied into the task, and the call waits for it, so results normally
        // reach the handler in order before the next try.
        m->RunOnIo([this, message]() { m->Deliver(message); });
    }
    return true;
}

void TcpPeer::SetJoinable(bool joinable)
{
    m->joinable = joinable;
}

void TcpPeer::SetAnswerBroadcasts(bool on)
{
    m->answerBroadcasts = on;
}

// Sends the query as a datagram to an IPv4 address and gathers answers from however many hosts
// reply. As with EnumHosts, sessions reach the caller through the handler and true does not
// promise any.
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
    // Kept across the tries, because a host answers every query: with three tries it is still
    // reported once. The size is capped at kMaxSessions, after which new sessions are ignored.
    std::vector<Guid> seen;
    ThrottledKind junkLog;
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
        // Refers to itself so that each answer can ask for the next. It and the buffers it uses
        // outlive the handlers, since io.run() below returns after the last one.
        std::function<void()> receive = [&]() {
            socket.async_receive_from(asio::buffer(reply), sender, [&](const asio::error_code& rc, std::size_t n) {
                // The timer's cancel arrives here as an error. Not asking again leaves the context
                // without work, which ends this try.
                if (rc)
                    return;
                PeerMessage message;
                message.type = PeerMessageType::kEnumHostsResponse;
                if (!DecodeSession(std::string(reply.data(), n), application, message.session)) {
                    const std::string line = "Network: " + sender.address().to_string() + " gave no session";
                    std::size_t suppressed = 0;
                    if (junkLog.throttle.Allow(suppressed))
                        m->Log(line + HeldBack(suppressed));
                    else
                        junkLog.last = line;
                } else if (seen.size() < kMaxSessions &&
                           std::find(seen.begin(), seen.end(), message.session.instance) == seen.end()) {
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
        // Listens for the full time even after an answer, as other hosts may still reply: three
        // tries of 500 ms take about 1.5 seconds.
        timer.expires_after(std::chrono::milliseconds(timeoutMs));
        timer.async_wait([&](const asio::error_code& te) {
            if (!te)
                socket.cancel();
        });
        receive();
        io.run();
        // A context that has run out of work stays stopped, and the next try's run() would return
        // at once without this.
        io.restart();
    }
    if (const std::size_t count = junkLog.throttle.Reset())
        m->Log(NotLogged(count, junkLog.last));
    return true;
}

// Joins a host: the greeting is exchanged on a private context, then the open socket moves to the
// I/O thread as the remote player. The time limit covers the exchange; the handover has
// kIoCallLimit of its own.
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
    CloseOnExec(socket);
    // Needed for its protocol, IPv4 or IPv6, which the new socket object must be told when it
    // takes the descriptor.
    const tcp::endpoint local = socket.local_endpoint(ec);
    const std::string where = EndpointText(socket);
    // A socket object belongs to one context, so the bare descriptor is carried over instead.
    // After this nobody owns it until assign succeeds, so every failing path in the task has to
    // close it.
    const auto handle = socket.release(ec);
    if (ec) {
        error = "taking over the connection: " + ec.message();
        return false;
    }
    Impl* impl = m.get();
    const std::optional<std::string> failure =
        m->CallOnIo<std::string>([impl, protocol = local.protocol(), handle, where](bool abandoned) -> std::string {
            if (abandoned) {
                ::close(handle);
                return "abandoned";
            }
            auto c = std::make_shared<Connection>(*impl->io);
            asio::error_code assignError;
            c->socket.assign(protocol, handle, assignError);
            if (assignError) {
                ::close(handle);
                return "taking over the connection: " + assignError.message();
            }
            // Seen from this side the remote player is the host, so the frames OnData delivers
            // carry kHostId.
            c->player = kHostId;
            c->where = where;
            impl->remote = c;
            impl->hasRemote = true;
            PeerMessage message;
            message.type = PeerMessageType::kCreatePlayer;
            // The handler hears of its own player first and then of the host. Reading starts after
            // both, so no data arrives from a player it does not know yet.
            message.player = kJoinerId;
            message.local = true;
            impl->Deliver(message);
            message.player = kHostId;
            message.local = false;
            impl->Deliver(message);
            impl->ReadFrame(c, &Impl::OnData);
            return std::string();
        });
    return Succeeded(failure, error);
}

bool TcpPeer::SendToAll(std::string_view bytes, std::string& error)
{
    // Refused here because the receiver would drop the whole connection over a frame beyond the
    // limit.
    if (bytes.size() > kMaxFrame) {
        error = "the line is too long";
        return false;
    }
    if (!m->running || !m->hasRemote) {
        error = "no other player";
        return false;
    }
    // Takes a copy of the bytes, so the caller's view may end at once. True means the line was
    // handed to the I/O thread; a failed send shows later, when the player is reported gone.
    asio::post(*m->io, [this, payload = std::string(bytes)]() {
        // The peer may have left between the check above and this task, so it is looked at again
        // on the thread that owns it.
        if (m->remote && !m->closing)
            m->Write(m->remote, payload);
    });
    return true;
}

// Ends the session and the I/O thread, in that order; a second call returns at once. The remote
// player gets no kDestroyPlayer message, because nothing is delivered once closing is set.
void TcpPeer::Close()
{
    if (!m->running)
        return;
    m->RunOnIo([this]() {
        // What the session's throttles held back is said before it ends.
        m->ReportHeldBack(true);
        // Set before anything is cancelled, so the handlers woken by it return without logging,
        // dropping or starting new work.
        m->closing = true;
        if (m->logReport)
            m->logReport->cancel();
        asio::error_code ignored;
        if (m->acceptor)
            m->acceptor->close(ignored);
        if (m->responder)
            m->responder->close(ignored);
        if (m->acceptRetry)
            m->acceptRetry->cancel();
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
    // With the guard gone and the operations cancelled, io->run() returns when the last handler
    // has finished.
    m->work.reset();
    // The cancelled operations finish and the thread ends; a stuck one is cut short.
    if (m->stopped.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
        m->io->stop();
    // The thread must be gone before the objects below are destroyed, since its handlers use them.
    // The context goes last because the acceptor, timers and responder refer to it.
    m->thread.join();
    m->acceptor.reset();
    m->acceptRetry.reset();
    m->logReport.reset();
    m->responder.reset();
    m->io.reset();
    m->handler = nullptr;
    m->hosting = false;
    m->hasRemote = false;
    m->listenPort = 0;
    // Cleared last, so Initialize refuses to start until everything above has been torn down.
    m->running = false;
}

} // namespace platform::net
