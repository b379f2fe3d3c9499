#pragma once
#include <cstdint>
#include <string>

class CSoundManager;

// One named source of the sound manager, playing one WAV file through a shared buffer.
// Destroying it leaves the source alone: Release deletes the source.
class CSound {
public:
    CSound() = default;
    virtual ~CSound() = default;
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // Makes the source and attaches the file's buffer; false when either fails or the
    // file is not a ".wav" (the source is kept for Release).
    bool Open(CSoundManager& manager, const std::string& fileName, bool loop);
    bool LoadWav(CSoundManager& manager, const std::string& fileName);
    void Play(CSoundManager& manager);
    void Stop(CSoundManager& manager);
    void SetPosition(CSoundManager& manager, float x, float y, float z);
    // Stops the source and deletes it when it is one.
    void Release(CSoundManager& manager);

    uint32_t GetSource() const { return m_source; }
    bool IsLooping() const { return m_loop; }

    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    // The values last given by Gain, before the global gain.
    float gain = 1.0f;
    float minGain = 0.0f;
    float maxGain = 1.0f;

private:
    bool m_loop = false;
    uint32_t m_source = 0;
};
