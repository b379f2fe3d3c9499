#include "audio/SoundManager.h"

#include <atomic>

namespace {
std::atomic<CSoundManager*> g_soundManager{nullptr};
}

CSoundManager* GetSoundManager()
{
    return g_soundManager.load();
}

void SetSoundManager(CSoundManager* manager)
{
    g_soundManager.store(manager);
}
