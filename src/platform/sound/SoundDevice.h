#pragma once
// Sources, buffers and the listener of the shared OpenAL context. Every call does
// nothing (or answers 0) while this object holds no context.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::sound {

enum class SourceParam { Pitch, Gain, MinGain, MaxGain, MaxDistance, ReferenceDistance };
enum class SourceVector { Position, Velocity };

// What a WAV image held.
struct WavInfo {
    int32_t frequency = 0;
    int32_t format = 0; // the library's sample format code
    int32_t bytes = 0;
};

class SoundDevice {
public:
    SoundDevice() = default;
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Takes a hold of the shared context and places the listener at the origin looking
    // along -z. False without a device. A device already open stays as it is.
    bool Open();
    void Close();
    bool IsOpen() const { return m_open; }

    // The text of the pending error, empty when there is none; reading clears it.
    std::string TakeError();
    std::string TakeContextError();

    // 0 when none could be made; the error stays pending for TakeError.
    uint32_t GenSource();
    void DeleteSource(uint32_t source);
    bool IsSource(uint32_t source);
    uint32_t GenBuffer();
    void DeleteBuffer(uint32_t buffer);

    // Parses a RIFF WAV image of size bytes (never reading past it) and uploads its
    // samples into buffer. False with a reason when the image is not a PCM WAV of 8 or
    // 16 bits and one or two channels, or the upload fails.
    bool LoadWavImage(uint32_t buffer, const void* image, size_t size, WavInfo& info, std::string& error);

    void SetSource(uint32_t source, SourceParam param, float value);
    float GetSource(uint32_t source, SourceParam param);
    void SetSource(uint32_t source, SourceVector vector, float x, float y, float z);
    void GetSource(uint32_t source, SourceVector vector, float out[3]);
    void SetLooping(uint32_t source, bool loop);
    bool GetLooping(uint32_t source);
    void AttachBuffer(uint32_t source, uint32_t buffer);
    uint32_t AttachedBuffer(uint32_t source);
    bool IsPlaying(uint32_t source);
    void Play(uint32_t source);
    void Stop(uint32_t source);

    void SetListener(const float position[3], const float velocity[3], const float at[3], const float up[3]);
    void GetListenerPosition(float out[3]);
    float GetListenerGain();
    // "at" then "up".
    void GetListenerOrientation(float out[6]);

private:
    bool m_open = false;
};

} // namespace platform::sound
