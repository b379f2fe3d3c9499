/*
 * Turns a folder of audio files into a disc and streams it through one OpenAL source fed by four
 * rotating buffers. Open lists the tracks that decode; the first Play takes the shared context,
 * makes the source and starts a thread, which then refills played buffers, applies gain changes
 * and notices the end. m_mutex guards playback between that thread and the callers. Close joins
 * the thread before deleting what it uses, and Open begins with Close, so reopening starts afresh.
 */
#include "platform/sound/FolderCdDevice.h"

#include <AL/al.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <strings.h>

#include "platform/sound/AudioContext.h"

namespace fs = std::filesystem;

namespace platform::sound {

namespace {

// The track number of "trackNN.ogg" / "trackNN.wav" in any letter case; 0 otherwise.
int TrackNumber(const std::string& name)
{
    // Ten characters is the shortest name that can match: "track", one digit and a four-character
    // extension.
    if (name.size() < 10 || strncasecmp(name.c_str(), "track", 5) != 0)
        return 0;
    const std::string tail = name.substr(name.size() - 4);
    if (strcasecmp(tail.c_str(), ".ogg") != 0 && strcasecmp(tail.c_str(), ".wav") != 0)
        return 0;
    // Takes what lies between the 5-character prefix and the 4-character extension: "track07.ogg"
    // has 11 characters, so 2 are taken and the result is 7. The three-digit limit keeps std::stoi
    // in range.
    const std::string digits = name.substr(5, name.size() - 9);
    if (digits.empty() || digits.size() > 3 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return 0;
    return std::stoi(digits);
}

// The folder itself, or the one entry of the working folder that matches it case-blind.
fs::path FindFolder(const std::string& folder)
{
    std::error_code error;
    if (fs::is_directory(folder, error))
        return folder;
    const fs::path wanted(folder);
    // Only the last path component is matched case-blind; a bare name such as "music" has no
    // parent, so the scan covers ".".
    const fs::path parent = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
    for (const auto& entry : fs::directory_iterator(parent, error)) {
        if (entry.is_directory(error) &&
            strcasecmp(entry.path().filename().c_str(), wanted.filename().c_str()) == 0)
            return entry.path();
    }
    return {};
}

ALenum Format(int32_t channels)
{
    return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

} // namespace

FolderCdDevice::FolderCdDevice(std::string folder) : m_folder(std::move(folder)) {}

FolderCdDevice::~FolderCdDevice()
{
    Close();
}

bool FolderCdDevice::Open(std::vector<int32_t>& trackSeconds)
{
    Close();
    trackSeconds.clear();
    const fs::path folder = FindFolder(m_folder);
    if (folder.empty())
        return false;
    // The map puts the tracks in number order, since a directory scan has no set order. emplace
    // keeps the first entry for a number, so of "track2.ogg" and "track02.wav" the one met first
    // wins.
    std::map<int, std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const int number = TrackNumber(entry.path().filename().string());
        if (number > 0 && entry.is_regular_file(error))
            found.emplace(number, entry.path().string());
    }
    for (const auto& [number, path] : found) {
        // Opened just to test the file and read its length. A file that fails leaves no gap, so
        // disc positions can differ from file numbers: files 2, 3 and 5 become tracks 1, 2 and 3.
        const std::unique_ptr<TrackDecoder> decoder = OpenTrackDecoder(path);
        if (!decoder)
            continue;
        m_files.push_back(path);
        trackSeconds.push_back(static_cast<int32_t>(decoder->Seconds()));
    }
    if (m_files.empty())
        return false;
    m_open = true;
    return true;
}

std::vector<std::string> FolderCdDevice::TrackFiles() const
{
    return m_files;
}

bool FolderCdDevice::Play(int32_t from, int32_t to)
{
    const int32_t count = static_cast<int32_t>(m_files.size());
    if (!m_open || from < 1 || from > count || to < 0 || to > count || (to != 0 && to <= from))
        return false;
    // Sound is set up by the first accepted Play, so listing a disc needs no audio device.
    if (!m_haveContext) {
        if (!AcquireAudioContext())
            return false;
        m_haveContext = true;
        // Drops any older error, so the check below judges only the two calls that follow.
        alGetError();
        alGenSources(1, &m_source);
        alGenBuffers(kBufferCount, m_buffers);
        if (alGetError() != AL_NO_ERROR) {
            m_source = 0;
            return false;
        }
        m_appliedGain = m_gain * GetMusicGain();
        alSourcef(m_source, AL_GAIN, m_appliedGain);
        // The position counts from the listener, so a zero offset keeps the music in place
        // wherever the listener moves.
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(m_source, AL_POSITION, 0, 0, 0);
        m_thread = std::thread([this] { Run(); });
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    // Detaches the buffers of an earlier play; OpenAL refuses new data for a buffer still queued
    // on a source.
    StopLocked();
    m_track = from;
    // On a 12-track disc, Play(3, 5) gives 4 as the last track and Play(3, 0) gives 12.
    m_lastTrack = to == 0 ? count : to - 1;
    m_decoder = OpenTrackDecoder(m_files[static_cast<size_t>(from - 1)]);
    if (!m_decoder)
        return false;
    int queued = 0;
    // A short range may fill fewer than four buffers and still plays; only an empty one fails.
    for (uint32_t buffer : m_buffers) {
        if (!Fill(buffer))
            break;
        alSourceQueueBuffers(m_source, 1, &buffer);
        ++queued;
    }
    if (queued == 0)
        return false;
    alSourcePlay(m_source);
    m_streaming = true;
    m_wake.notify_all();
    return true;
}

// Decodes into one buffer, moving on to the next track when the current one is exhausted. False
// means the range has ended, and m_decoder is then null, which Service relies on. The caller must
// hold m_mutex.
bool FolderCdDevice::Fill(uint32_t buffer)
{
    while (m_decoder) {
        const size_t channels = static_cast<size_t>(m_decoder->Channels());
        m_scratch.resize(kBufferFrames * channels);
        const size_t frames = m_decoder->Read(m_scratch.data(), kBufferFrames);
        if (frames > 0) {
            // The size is in bytes: 8192 stereo frames are 8192 x 2 x 2 = 32768.
            alBufferData(buffer, Format(m_decoder->Channels()), m_scratch.data(),
                static_cast<ALsizei>(frames * channels * 2), m_decoder->Rate());
            return true;
        }
        m_decoder.reset();
        // A track that no longer opens is passed over, up to m_lastTrack.
        while (!m_decoder && m_track < m_lastTrack) {
            ++m_track;
            m_decoder = OpenTrackDecoder(m_files[static_cast<size_t>(m_track - 1)]);
        }
    }
    return false;
}

void FolderCdDevice::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        Service();
        // The wait is where the lock is given up and callers get in. Its timeout paces the
        // refills: four full buffers at 44100 Hz last about 743 ms, far longer than 20 ms.
        m_wake.wait_for(lock, std::chrono::milliseconds(20));
    }
}

void FolderCdDevice::Service()
{
    // The music gain changes elsewhere without a notice, so it is compared on each pass, even
    // while paused or stopped.
    const float gain = m_gain * GetMusicGain();
    if (gain != m_appliedGain) {
        alSourcef(m_source, AL_GAIN, gain);
        m_appliedGain = gain;
    }
    if (!m_streaming || m_paused)
        return;
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    // Each played buffer goes back to the tail of the queue with new data. Once Fill has none,
    // buffers stay off the queue and it drains.
    while (processed-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_source, 1, &buffer);
        if (Fill(buffer))
            alSourceQueueBuffers(m_source, 1, &buffer);
    }
    ALint queued = 0;
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
        if (queued > 0 && m_decoder)
            alSourcePlay(m_source); // ran dry before the refill: go on
        else if (state == AL_STOPPED)
            StopLocked();
    }
}

// Needs m_mutex held. The source must be stopped before buffer 0 can detach its queue, hence the
// order. Before the first Play there is no source and only the state is reset.
void FolderCdDevice::StopLocked()
{
    if (m_source) {
        alSourceStop(m_source);
        alSourcei(m_source, AL_BUFFER, 0);
    }
    m_decoder.reset();
    m_streaming = false;
    m_paused = false;
}

bool FolderCdDevice::Stop()
{
    if (!m_open)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    StopLocked();
    return true;
}

bool FolderCdDevice::Pause()
{
    if (!m_open)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_streaming stays true through a pause; m_paused is what keeps Service from restarting the
    // silent source. Pausing with nothing playing changes nothing and still answers true.
    if (m_streaming && !m_paused) {
        alSourcePause(m_source);
        m_paused = true;
    }
    return true;
}

bool FolderCdDevice::Resume()
{
    if (!m_open)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_streaming && m_paused) {
        alSourcePlay(m_source);
        m_paused = false;
    }
    return true;
}

CdMode FolderCdDevice::Mode()
{
    if (!m_open)
        return CdMode::NotReady;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_paused)
        return CdMode::Paused;
    return m_streaming ? CdMode::Playing : CdMode::Stopped;
}

void FolderCdDevice::Close()
{
    // The lock must be dropped before the join, because the thread needs it to leave its wait and
    // see m_quit. The flag is cleared afterwards so that a later Play can start a new thread.
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
            StopLocked();
        }
        m_wake.notify_all();
        m_thread.join();
        m_quit = false;
    }
    // The source and buffers go before the hold, since releasing it may destroy the context they
    // belong to.
    if (m_haveContext) {
        if (m_source)
            alDeleteSources(1, &m_source);
        alDeleteBuffers(kBufferCount, m_buffers);
        m_source = 0;
        std::fill(std::begin(m_buffers), std::end(m_buffers), 0u);
        ReleaseAudioContext();
        m_haveContext = false;
    }
    m_files.clear();
    m_open = false;
}

void FolderCdDevice::SetGain(float gain)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gain = gain;
    // Without a source the gain is only kept, and Play applies it when it makes one.
    if (m_source) {
        m_appliedGain = gain * GetMusicGain();
        alSourcef(m_source, AL_GAIN, m_appliedGain);
    }
}

float FolderCdDevice::GetGain() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_gain;
}

} // namespace platform::sound
