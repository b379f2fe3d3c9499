/*
 * Runs messages, idle work and frames from one loop. Run takes a message from the source, offers
 * it to the filters and, unless one consumes it, translates and dispatches it. Once the queue is
 * empty, the idle handlers get one round, then the ticker waits or runs a frame. Filters and
 * handlers are held as plain pointers and not deleted here.
 */
#include "MessageLoop.h"

#include <algorithm>
#include <new>

#include "platform/window/MessagePump.h"

namespace window = platform::window;

bool CSystemMessageSource::Peek(Message& out)
{
    return window::PeekMessage(out);
}

void CSystemMessageSource::Wait()
{
    window::WaitMessage();
}

void CSystemMessageSource::Translate(const Message& message)
{
    window::TranslateMessage(message);
}

void CSystemMessageSource::Dispatch(const Message& message)
{
    window::DispatchMessage(message);
}

// m_systemSource is constructed after m_source, so only its address may be used here.
CMessageLoop::CMessageLoop(CMessageSource* source) : m_source(source ? source : &m_systemSource) {}

int CMessageLoop::PreTranslateMessage(Message* message)
{
    // Walk a copy: a filter may add or remove filters.
    const std::vector<CMessageFilter*> filters = m_filters;
    for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
        if (*it && (*it)->PreTranslateMessage(message))
            return 1;
    }
    return 0;
}

int CMessageLoop::OnIdle(int /*idleCount*/)
{
    // A handler removed during this walk is still called from the copy, so it must outlive the
    // round.
    const std::vector<CIdleHandler*> handlers = m_idleHandlers;
    for (CIdleHandler* handler : handlers) {
        if (handler)
            handler->OnIdle();
    }
    return 0;
}

bool CMessageLoop::IsIdleMessage(uint32_t message)
{
    return message == window::kWmMouseMove || message == window::kWmNcMouseMove || message == window::kWmPaint ||
           message == window::kWmSystemTimer;
}

int CMessageLoop::Run()
{
    // Starts true so that idle work runs once before the first frame.
    bool idlePending = true;
    for (;;) {
        if (m_source->Peek(m_message)) {
            if (m_message.message == window::kWmQuit)
                return static_cast<int>(static_cast<intptr_t>(m_message.wParam));
            // Tested before the filters run, so a consumed message also re-arms idle work.
            if (!IsIdleMessage(m_message.message))
                idlePending = true;
            if (!PreTranslateMessage(&m_message)) {
                m_source->Translate(m_message);
                m_source->Dispatch(m_message);
            }
            // Peeks again first: idle work and frames wait until the queue is empty.
            continue;
        }
        if (idlePending) {
            OnIdle(0);
            idlePending = false;
        } else if (m_ticker) {
            if (m_ticker->ShouldWait())
                m_source->Wait();
            else
                m_ticker->Tick();
        }
    }
}

namespace {

template <class T>
bool Append(std::vector<T*>& list, T* item)
{
    try {
        // If push_back throws, the list is unchanged.
        list.push_back(item);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

template <class T>
bool Remove(std::vector<T*>& list, T* item)
{
    // Finds the first match only: an item added twice needs two removals.
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

} // namespace

bool CMessageLoop::AddMessageFilter(CMessageFilter* filter)
{
    return Append(m_filters, filter);
}

bool CMessageLoop::AddIdleHandler(CIdleHandler* handler)
{
    return Append(m_idleHandlers, handler);
}

bool CMessageLoop::RemoveMessageFilter(CMessageFilter* filter)
{
    return Remove(m_filters, filter);
}

bool CMessageLoop::RemoveIdleHandler(CIdleHandler* handler)
{
    return Remove(m_idleHandlers, handler);
}
