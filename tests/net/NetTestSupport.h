#pragma once
#include <asio.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/TcpPeer.h"

namespace nettest {

using namespace std::chrono_literals;

// Collects a peer's messages and log lines; waits are bounded.
class Recorder {
public:
    platform::net::MessageHandler Handler()
    {
        return [this](const platform::net::PeerMessage& message) {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            messages.push_back(message);
            received += message.type == platform::net::PeerMessageType::kReceive ? 1 : 0;
            m_changed.notify_all();
        };
    }
    platform::net::LogSink Log()
    {
        return [this](const std::string& line) {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            logs.push_back(line);
            m_changed.notify_all();
        };
    }
    template <class Condition>
    bool WaitFor(Condition condition, std::chrono::milliseconds limit = 5000ms)
    {
        std::unique_lock<std::recursive_mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return condition(); });
    }
    size_t Count(platform::net::PeerMessageType type)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        size_t n = 0;
        for (const auto& message : messages)
            n += message.type == type ? 1 : 0;
        return n;
    }
    bool Logged(const std::string& part)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (const std::string& line : logs) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }
    // The log lines so far, one per line.
    std::string LogText()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        std::string text;
        for (const std::string& line : logs)
            text += line + "\n";
        return text;
    }
    size_t LogCount()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return logs.size();
    }
    std::vector<std::string> Received()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& message : messages) {
            if (message.type == platform::net::PeerMessageType::kReceive)
                out.push_back(message.data);
        }
        return out;
    }

    // A copy of the messages so far.
    std::vector<platform::net::PeerMessage> Messages()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return messages;
    }

    // Read directly only inside WaitFor's condition (under the lock).
    std::vector<platform::net::PeerMessage> messages;
    std::vector<std::string> logs;
    size_t received = 0; // frames received

private:
    std::recursive_mutex m_mutex;
    std::condition_variable_any m_changed;
};

inline std::string Frame(const std::string& payload, uint32_t length)
{
    std::string frame;
    for (int i = 0; i < 4; ++i)
        frame.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return frame + payload;
}

inline std::string Frame(const std::string& payload)
{
    return Frame(payload, static_cast<uint32_t>(payload.size()));
}

// A plain blocking TCP client that writes whatever bytes a test asks for.
class RawClient {
public:
    bool Connect(uint16_t port)
    {
        asio::error_code ec;
        m_socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
        return !ec;
    }
    // The join greeting, and the host's one-byte answer.
    std::string Join(const platform::net::Guid& application)
    {
        std::string greeting(1, 'C');
        greeting.append(reinterpret_cast<const char*>(application.data()), application.size());
        return FinishGreeting(Frame(greeting));
    }
    // The rest of a greeting whose start was written already, and the host's answer.
    std::string FinishGreeting(const std::string& rest)
    {
        Write(rest);
        std::string reply(5, '\0');
        asio::error_code ec;
        asio::read(m_socket, asio::buffer(reply), ec);
        return ec ? std::string() : reply.substr(4);
    }
    // Makes the socket without connecting it, so a later Connect needs no new descriptor.
    bool Open()
    {
        asio::error_code ec;
        m_socket.open(asio::ip::tcp::v4(), ec);
        return !ec;
    }
    void Write(const std::string& bytes)
    {
        asio::error_code ec;
        asio::write(m_socket, asio::buffer(bytes), ec);
    }
    void Close()
    {
        asio::error_code ec;
        m_socket.close(ec);
    }

private:
    asio::io_context m_io;
    asio::ip::tcp::socket m_socket{m_io};
};

} // namespace nettest
