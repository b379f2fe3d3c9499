/*
 * Keeps one message loop pointer per thread, keyed by the calling thread's id under one lock; the
 * module doesn't own the loops.
 */
#include "AppModule.h"

void CAppModule::Term()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_loops.clear();
    m_instance = nullptr;
}

bool CAppModule::AddMessageLoop(CMessageLoop* loop)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // emplace keeps an existing entry, so a second loop on the same thread yields false.
    return m_loops.emplace(std::this_thread::get_id(), loop).second;
}

bool CAppModule::RemoveMessageLoop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_loops.erase(std::this_thread::get_id()) != 0;
}

CMessageLoop* CAppModule::GetMessageLoop() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_loops.find(std::this_thread::get_id());
    return it == m_loops.end() ? nullptr : it->second;
}

CAppModule& AppModule()
{
    static CAppModule module;
    return module;
}
