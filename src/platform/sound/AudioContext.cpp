/*
 * Keeps one OpenAL device and context alive by counting holds: the first acquire opens them, later
 * ones only raise the count, and the release that brings it to zero tears both down. One mutex
 * guards the device, context, count and master gain. The master gain outlives the context, so a
 * value set with nothing open reaches the listener at the next opening.
 */
#include "platform/sound/AudioContext.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <mutex>

namespace platform::sound {

namespace {
std::mutex g_mutex;
ALCdevice* g_device = nullptr;
ALCcontext* g_context = nullptr;
int g_holders = 0;
float g_masterGain = 1.0f;
// Atomic so that the streaming thread can read it on each pass without taking g_mutex.
std::atomic<float> g_musicGain{1.0f};
} // namespace

bool AcquireAudioContext()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_holders > 0) {
        ++g_holders;
        return true;
    }
    g_device = alcOpenDevice(nullptr);
    if (!g_device)
        return false;
    g_context = alcCreateContext(g_device, nullptr);
    if (!g_context || alcGetError(g_device) != ALC_NO_ERROR || !alcMakeContextCurrent(g_context)) {
        if (g_context)
            alcDestroyContext(g_context);
        alcCloseDevice(g_device);
        g_context = nullptr;
        g_device = nullptr;
        return false;
    }
    g_holders = 1;
    alListenerf(AL_GAIN, g_masterGain);
    return true;
}

void ReleaseAudioContext()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // A release without a hold returns before the decrement, so the count cannot go negative.
    if (g_holders == 0 || --g_holders > 0)
        return;
    // OpenAL wants the context detached before it is destroyed, and the device closed last.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(g_context);
    alcCloseDevice(g_device);
    g_context = nullptr;
    g_device = nullptr;
}

bool HasAudioContext()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_holders > 0;
}

void SetMasterGain(float gain)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_masterGain = gain;
    if (g_holders > 0)
        alListenerf(AL_GAIN, gain);
}

float GetMasterGain()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_masterGain;
}

void SetMusicGain(float gain)
{
    g_musicGain.store(gain);
}

float GetMusicGain()
{
    return g_musicGain.load();
}

} // namespace platform::sound
