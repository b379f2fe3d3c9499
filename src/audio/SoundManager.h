#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "audio/Sound.h"
#include "platform/sound/SoundDevice.h"
#include "scene/SceneObject.h"

// The OpenAL sound manager; the process has at most one. Scripts and cars talk to it in
// text commands through OnCommand with code -1:
//   Open file loop flag name | Play name | Stop name | Stat | Clean | Move name x y z |
//   Pitch name pitch | Gain name gain min max | GlobalGain gain | Dist name max ref |
//   Close name | Kill
class CSoundManager : public CSceneObject {
public:
    // A buffer loaded from one file, shared by every sound on that file.
    struct BufferEntry {
        uint32_t buffer = 0;
        std::string fileName;
        int32_t frequency = 0;
        int32_t format = 0;
        int32_t playing = 0; // sources playing it at the last clean
    };

    // Lines are cut to this many characters before they are split into words.
    static constexpr size_t kMaxCommandLength = 254;
    static constexpr float kCleanInterval = 3.0f;

    // Stores the new object as the process-wide sound manager.
    CSoundManager();
    ~CSoundManager() override;

    // Opens the device unless it is open already.
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    // Listener at the camera; a clean every three seconds.
    bool Update(qimScene* scene) override;
    // Code -1 with a text: one command line.
    void OnCommand(qimScene* scene, int32_t code, void* data) override;

    // Opens the default device with one context; false, after a log line, without one.
    // A device already open stays.
    bool OpenDevice();
    // Runs one command line (the text of OnCommand code -1).
    void RunCommand(const char* line);
    // Deletes sounds and buffers nothing plays.
    void Clean();
    // True when the library (or its context layer) reports no error; else a log line
    // and a clean at the next update.
    bool CheckAlError();
    bool CheckAlcError();

    // The buffer of fileName, loaded through the archive layer on first use; 0 when it
    // cannot be loaded.
    uint32_t FindOrLoadBuffer(const std::string& fileName);

    platform::sound::SoundDevice& Device() { return m_device; }
    CSound* FindSound(const std::string& name);
    size_t BufferCount() const { return m_buffers.size(); }
    size_t SoundCount() const { return m_sounds.size(); }
    const std::map<uint32_t, BufferEntry>& Buffers() const { return m_buffers; }
    float GetGlobalGain() const { return m_globalGain; }
    float GetCleanCountdown() const { return m_cleanCountdown; }

private:
    void OpenSound(const std::string& file, const std::string& loop, const std::string& name);
    void ApplyGain(CSound& sound);
    void KillAll();
    void LogCounts(const char* title);

    platform::sound::SoundDevice m_device;
    float m_globalGain = 1.0f;
    std::map<uint32_t, BufferEntry> m_buffers;
    std::unordered_map<std::string, std::unique_ptr<CSound>> m_sounds;
    float m_cleanCountdown = 0.0f;
};

// The process-wide sound manager, null while there is none.
CSoundManager* GetSoundManager();
void SetSoundManager(CSoundManager* manager);
