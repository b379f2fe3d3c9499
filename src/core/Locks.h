#pragma once
#include "platform/CriticalSection.h"

// A re-entrant critical section; objects that need a lock of their own hold one.
class CCriticalSection : public platform::CriticalSection {
};

// Leaves a section that its creator has already entered, on every return path.
class CScopedLock {
public:
    explicit CScopedLock(CCriticalSection* entered) : m_section(entered) {}
    ~CScopedLock()
    {
        if (m_section)
            m_section->Leave();
    }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

    // Enters the section and holds it until the returned object goes.
    [[nodiscard]] static CScopedLock Enter(CCriticalSection& section)
    {
        section.Enter();
        return CScopedLock(&section);
    }

private:
    CCriticalSection* m_section;
};

// The process-wide locks. Each exists from its first use until the process ends, and is
// never destroyed, so code that runs at exit may still take it.
enum class EProcessLock {
    ObjectFactory,    // the object factory's class list
    TextureLoad,      // loading a texture into the texture map
    TextureMap,       // the texture map, also taken by the level loader
    TemplateCache,    // the template cache
    EmptyLevel,       // creating an empty level
    LevelLoadingStart, // starting the level-loading thread
    Console,          // access to the console, also taken by the level loader
    LevelLoadState,   // a level's load state
    Log,              // the log file and the console's line list
    Count
};

CCriticalSection& ProcessLock(EProcessLock which);
