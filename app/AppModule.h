#pragma once
// The application module: the program's instance and the message loop of each thread.
#include <map>
#include <mutex>
#include <thread>

class CMessageLoop;

class CAppModule {
public:
    void Init(void* instance) { m_instance = instance; }
    void Term();
    void* GetModuleInstance() const { return m_instance; }

    // The calling thread's loop; registration and lookup take the module's lock.
    bool AddMessageLoop(CMessageLoop* loop);
    bool RemoveMessageLoop();
    CMessageLoop* GetMessageLoop() const;

private:
    void* m_instance = nullptr;
    mutable std::mutex m_lock;
    std::map<std::thread::id, CMessageLoop*> m_loops;
};

// The program's one module.
CAppModule& AppModule();
