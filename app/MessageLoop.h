#pragma once
// The program's message loop and the three interfaces the main frame offers it.
#include <cstdint>
#include <vector>

#include "platform/window/Messages.h"

using platform::window::Message;

// Sees every message before it is translated; non-zero consumes it.
class CMessageFilter {
public:
    virtual ~CMessageFilter() = default;
    virtual int PreTranslateMessage(Message* message) = 0;
};

// Runs when the queue has emptied after messages other than paint, mouse-move and
// timer messages.
class CIdleHandler {
public:
    virtual ~CIdleHandler() = default;
    virtual int OnIdle() = 0;
};

// Polled when the queue is empty: wait for a message, or run one frame.
class CFrameTicker {
public:
    virtual ~CFrameTicker() = default;
    virtual int ShouldWait() = 0;
    virtual int Tick() = 0;
};

// Where the loop's messages come from: the window system's queue, or a script in tests.
class CMessageSource {
public:
    virtual ~CMessageSource() = default;
    virtual bool Peek(Message& out) = 0;
    virtual void Wait() = 0;
    virtual void Translate(const Message& message) = 0;
    virtual void Dispatch(const Message& message) = 0;
};

// The main thread's queue through the window layer.
class CSystemMessageSource : public CMessageSource {
public:
    bool Peek(Message& out) override;
    void Wait() override;
    void Translate(const Message& message) override;
    void Dispatch(const Message& message) override;
};

class CMessageLoop {
public:
    // Null source: the window system's queue.
    explicit CMessageLoop(CMessageSource* source = nullptr);
    virtual ~CMessageLoop() = default;
    CMessageLoop(const CMessageLoop&) = delete;
    CMessageLoop& operator=(const CMessageLoop&) = delete;

    // Filters from the last added to the first; the first non-zero answer consumes it.
    virtual int PreTranslateMessage(Message* message);
    // Every idle handler in the order they were added; answers 0.
    virtual int OnIdle(int idleCount);
    // Runs until WM_QUIT and answers its exit code.
    virtual int Run();

    // False (nothing added) when memory runs out.
    bool AddMessageFilter(CMessageFilter* filter);
    bool AddIdleHandler(CIdleHandler* handler);
    bool RemoveMessageFilter(CMessageFilter* filter);
    bool RemoveIdleHandler(CIdleHandler* handler);
    void SetFrameTicker(CFrameTicker* ticker) { m_ticker = ticker; }
    CFrameTicker* GetFrameTicker() const { return m_ticker; }

    // Messages other than these set the idle-pending flag.
    static bool IsIdleMessage(uint32_t message);

private:
    CMessageSource* m_source;
    CSystemMessageSource m_systemSource;
    std::vector<CMessageFilter*> m_filters;
    std::vector<CIdleHandler*> m_idleHandlers;
    Message m_message;
    CFrameTicker* m_ticker = nullptr;
};
