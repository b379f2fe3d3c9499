/*
 * Runs named OpenAL sounds from one-line text commands. OnCommand hands a line to RunCommand,
 * which splits it into words and acts on the sound found by name; opening a sound goes through
 * FindOrLoadBuffer, so sounds on the same file share one buffer. Update moves the listener with
 * the camera and counts down to Clean, which drops sounds whose buffer no source plays, then those
 * buffers. A failed error check sets the same countdown to zero. Sources are released before their
 * buffers, and both before the device closes.
 */
#include "audio/SoundManager.h"

#include <atomic>
#include <charconv>
#include <cstring>
#include <vector>

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/Maths.h"
#include "core/PackStream.h"
#include "core/SettingParsers.h"
#include "scene/Scene.h"

using platform::sound::SourceParam;

namespace {

std::atomic<CSoundManager*> g_soundManager{nullptr};

// Up to five words separated by white space; missing words stay empty.
void SplitWords(const char* line, std::string words[5])
{
    // The bounded length means no byte past the limit is read, even when the text runs on. "Pitch
    // horn 1.5" gives "Pitch", "horn", "1.5" and two empty words; a sixth word is dropped.
    const size_t length = strnlen(line, CSoundManager::kMaxCommandLength);
    size_t pos = 0;
    for (int i = 0; i < 5; ++i) {
        while (pos < length && std::strchr(" \t\n\r\v\f", line[pos]) && line[pos] != '\0')
            ++pos;
        const size_t start = pos;
        while (pos < length && !std::strchr(" \t\n\r\v\f", line[pos]))
            ++pos;
        words[i].assign(line + start, pos - start);
    }
}

// A word that reads wholly as a number; an empty word counts as one (it reads as 0).
bool IsNumber(const std::string& word)
{
    if (word.empty())
        return true;
    const char* first = word.c_str();
    const char* last = first + word.size();
    // std::from_chars takes a minus sign but no plus, so a single plus is skipped here: "+2"
    // passes, while "+-2" does not.
    if (*first == '+' && word.size() > 1 && first[1] != '-')
        ++first;
    float value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole word must be used up: "1.5x" parses as 1.5 but stops before the x, so it is not a
    // number.
    return error == std::errc() && end == last;
}

} // namespace

CSoundManager* GetSoundManager()
{
    return g_soundManager.load();
}

void SetSoundManager(CSoundManager* manager)
{
    g_soundManager.store(manager);
}

CSoundManager::CSoundManager()
{
    SetSoundManager(this);
}

CSoundManager::~CSoundManager()
{
    // Sources and buffers are deleted while the device is still open, since OpenAL needs a current
    // context for it.
    KillAll();
    m_device.Close();
    CSoundManager* self = this;
    // Clears the global pointer only if it still names this object; a manager stored later stays
    // in place.
    g_soundManager.compare_exchange_strong(self, nullptr);
}

bool CSoundManager::OpenDevice()
{
    if (m_device.IsOpen())
        return true;
    if (!m_device.Open()) {
        LogMessage(GetLogConsole(), "Default sound device not present");
        return false;
    }
    return CheckAlcError();
}

bool CSoundManager::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* /*level*/)
{
    // The result is dropped, so a machine without a sound device still passes this step.
    OpenDevice();
    return true;
}

bool CSoundManager::Update(qimScene* scene)
{
    if (scene) {
        const Matrix4 camera = scene->GetMatrix(2);
        const Vec3 position = camera.GetTranslation();
        const float where[3] = {position.x, position.y, position.z};
        const float still[3] = {0, 0, 0};
        // The view direction is the negated third row of the matrix: an identity matrix looks
        // along (0, 0, -1).
        const float at[3] = {-camera.m[2][0], -camera.m[2][1], -camera.m[2][2]};
        const float up[3] = {0, 1, 0};
        m_device.SetListener(where, still, at, up);
        // Only updates with a scene advance the countdown, as the frame time comes from it.
        m_cleanCountdown -= scene->GetFrameTime();
    }
    // The countdown starts at zero, so the first update cleans at once, as does the first one
    // after a reported error.
    if (m_cleanCountdown <= 0.0f) {
        Clean();
        m_cleanCountdown = kCleanInterval;
    }
    return true;
}

void CSoundManager::OnCommand(qimScene* /*scene*/, int32_t code, void* data)
{
    if (code == -1 && data)
        RunCommand(static_cast<const char*>(data));
}

bool CSoundManager::CheckAlError()
{
    const std::string error = m_device.TakeError();
    if (error.empty())
        return true;
    LogMessage(GetLogConsole(), "OpenAL error: %s", error.c_str());
    m_cleanCountdown = 0.0f;
    return false;
}

bool CSoundManager::CheckAlcError()
{
    const std::string error = m_device.TakeContextError();
    if (error.empty())
        return true;
    LogMessage(GetLogConsole(), "ALC error: %s", error.c_str());
    m_cleanCountdown = 0.0f;
    return false;
}

CSound* CSoundManager::FindSound(const std::string& name)
{
    const auto found = m_sounds.find(name);
    return found == m_sounds.end() ? nullptr : found->second.get();
}

void CSoundManager::RunCommand(const char* line)
{
    if (!line)
        return;
    std::string words[5];
    SplitWords(line, words);
    const std::string& command = words[0];
    // Looked up once for the commands whose second word is a sound name. An unknown name leaves it
    // null, and those commands then do nothing and log nothing.
    CSound* sound = FindSound(words[1]);
    auto Number = [&](int index) {
        // A malformed word is logged but does not stop the command. A missing word is not logged
        // and reads as 0, so "Gain horn 0.5" also sets the minimum and maximum to 0.
        if (!IsNumber(words[index]))
            LogMessage(GetLogConsole(), "OpenAL: \"%s\" is not a number in \"%s %s\"", words[index].c_str(),
                command.c_str(), words[1].c_str());
        return ParseFloat(words[index], 0.0f);
    };

    if (EqualNoCase(command, "Open")) {
        // Here the second word is the file and the fifth the sound's name. A name already in use
        // keeps its present sound, and the file is not opened.
        if (!FindSound(words[4]))
            OpenSound(words[1], words[2], words[4]);
    } else if (EqualNoCase(command, "Play")) {
        if (sound)
            sound->Play(*this);
    } else if (EqualNoCase(command, "Stop")) {
        if (sound)
            sound->Stop(*this);
    } else if (EqualNoCase(command, "Stat")) {
        LogCounts("OpenAL Status: ");
    } else if (EqualNoCase(command, "Clean")) {
        LogCounts("OpenAL Clean: ");
        Clean();
    } else if (EqualNoCase(command, "Move")) {
        if (sound)
            sound->SetPosition(*this, Number(2), Number(3), Number(4));
    } else if (EqualNoCase(command, "Pitch")) {
        if (sound)
            m_device.SetSource(sound->GetSource(), SourceParam::Pitch, Number(2));
    } else if (EqualNoCase(command, "Gain")) {
        if (sound) {
            sound->gain = Number(2);
            sound->minGain = Number(3);
            sound->maxGain = Number(4);
            ApplyGain(*sound);
        }
    } else if (EqualNoCase(command, "GlobalGain")) {
        m_globalGain = Number(1);
        // Each sound keeps its own gains unscaled, so they can be applied again: a gain of 0.5
        // becomes 0.25 under a global gain of 0.5 and returns to 0.5 under 1.
        for (const auto& entry : m_sounds)
            ApplyGain(*entry.second);
    } else if (EqualNoCase(command, "Dist")) {
        if (sound) {
            // Unlike in Gain, a missing word leaves its setting alone: "Dist horn 100" changes
            // only the maximum distance.
            if (!words[2].empty())
                m_device.SetSource(sound->GetSource(), SourceParam::MaxDistance, Number(2));
            if (!words[3].empty())
                m_device.SetSource(sound->GetSource(), SourceParam::ReferenceDistance, Number(3));
        }
    } else if (EqualNoCase(command, "Close")) {
        if (sound) {
            // The source must be deleted before the entry goes, because erasing the CSound would
            // leave it behind with nothing holding its number.
            sound->Release(*this);
            m_sounds.erase(words[1]);
        }
    } else if (EqualNoCase(command, "Kill")) {
        KillAll();
    } else if (!command.empty()) {
        LogMessage(GetLogConsole(), "OpenAL: unknown command \"%s\"", command.c_str());
    }
}

void CSoundManager::OpenSound(const std::string& file, const std::string& loop, const std::string& name)
{
    auto sound = std::make_unique<CSound>();
    if (sound->Open(*this, file, ParseInt(loop, 0) != 0)) {
        m_sounds.emplace(name, std::move(sound));
        return;
    }
    LogMessage(GetLogConsole(), "OpenAL: cannot open sound \"%s\" on \"%s\"", name.c_str(), file.c_str());
    // A failed Open may already have made its source; it is deleted here before the object goes
    // out of scope.
    sound->Release(*this);
}

void CSoundManager::ApplyGain(CSound& sound)
{
    const uint32_t source = sound.GetSource();
    m_device.SetSource(source, SourceParam::Gain, m_globalGain * sound.gain);
    m_device.SetSource(source, SourceParam::MinGain, m_globalGain * sound.minGain);
    m_device.SetSource(source, SourceParam::MaxGain, m_globalGain * sound.maxGain);
}

uint32_t CSoundManager::FindOrLoadBuffer(const std::string& fileName)
{
    // The map is keyed by buffer number, so names are searched one by one. The match is exact, and
    // two spellings of one file get two buffers.
    for (const auto& entry : m_buffers) {
        if (entry.second.fileName == fileName)
            return entry.first;
    }
    if (!m_device.IsOpen())
        return 0;

    uint32_t buffer = m_device.GenBuffer();
    // The check also reports an error left pending by an earlier call, so one more try is made
    // before giving up.
    if (!CheckAlError() || buffer == 0) {
        buffer = m_device.GenBuffer();
        if (!CheckAlError() || buffer == 0)
            return 0;
    }

    std::vector<uint8_t> image;
    PackStream* stream = PackStreamOpen(fileName.c_str(), "rb");
    if (!stream) {
        LogMessage(GetLogConsole(), "OpenAL: sound file \"%s\" not found", fileName.c_str());
        m_device.DeleteBuffer(buffer);
        return 0;
    }
    uint8_t chunk[16384];
    for (;;) {
        const size_t got = PackStreamRead(chunk, 1, sizeof chunk, stream);
        image.insert(image.end(), chunk, chunk + got);
        // A short read marks the end: 40000 bytes arrive as 16384, 16384 and 7232. A file of
        // exactly 16384 bytes takes a second read that returns nothing.
        if (got < sizeof chunk)
            break;
    }
    PackStreamClose(stream);

    platform::sound::WavInfo info;
    std::string error;
    if (!m_device.LoadWavImage(buffer, image.data(), image.size(), info, error)) {
        LogMessage(GetLogConsole(), "OpenAL: cannot load \"%s\": %s", fileName.c_str(), error.c_str());
        m_device.DeleteBuffer(buffer);
        return 0;
    }
    m_buffers[buffer] = BufferEntry{buffer, fileName, info.frequency, info.format, 0};
    return buffer;
}

void CSoundManager::Clean()
{
    // The counts are rebuilt from scratch on each clean; between cleans they are out of date.
    for (auto& entry : m_buffers)
        entry.second.playing = 0;
    for (const auto& entry : m_sounds) {
        const uint32_t source = entry.second->GetSource();
        if (!m_device.IsPlaying(source))
            continue;
        const auto buffer = m_buffers.find(m_device.AttachedBuffer(source));
        if (buffer != m_buffers.end())
            ++buffer->second.playing;
    }
    for (auto it = m_sounds.begin(); it != m_sounds.end();) {
        const auto buffer = m_buffers.find(m_device.AttachedBuffer(it->second->GetSource()));
        // The test is on the buffer, not the sound: a silent sound survives while another source
        // plays the same buffer. One with no known buffer is released.
        if (buffer == m_buffers.end() || buffer->second.playing == 0) {
            it->second->Release(*this);
            it = m_sounds.erase(it);
        } else {
            ++it;
        }
    }
    // Runs after the sounds, since OpenAL refuses to delete a buffer still attached to a source.
    // Every sound on a buffer with count 0 was released above.
    for (auto it = m_buffers.begin(); it != m_buffers.end();) {
        if (it->second.playing == 0) {
            m_device.DeleteBuffer(it->first);
            it = m_buffers.erase(it);
        } else {
            ++it;
        }
    }
}

void CSoundManager::KillAll()
{
    // Sounds go first so that no source still holds a buffer when the buffers are deleted.
    for (const auto& entry : m_sounds)
        entry.second->Release(*this);
    m_sounds.clear();
    for (const auto& entry : m_buffers)
        m_device.DeleteBuffer(entry.first);
    m_buffers.clear();
}

void CSoundManager::LogCounts(const char* title)
{
    LogMessage(GetLogConsole(), "%s", title);
    // The casts match %d, as a size_t passed through variable arguments would not.
    LogMessage(GetLogConsole(), "%d buffers, %d sounds", static_cast<int>(m_buffers.size()),
        static_cast<int>(m_sounds.size()));
}
