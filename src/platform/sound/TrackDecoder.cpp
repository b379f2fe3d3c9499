/*
 * Picks a decoder by the file's extension, opens the track with it and hands it on only when it
 * has one or two channels and a positive rate. The Ogg decoder keeps its file open and decodes as
 * Read asks for frames, while the WAV decoder holds all its samples in memory once opened. Open
 * has to succeed before Read, because both readers size their work by the channel count that Open
 * sets.
 */
#include "platform/sound/TrackDecoder.h"

#include <vorbis/vorbisfile.h>

#include "platform/sound/WavParser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace platform::sound {

namespace {

class OggDecoder : public TrackDecoder {
public:
    ~OggDecoder() override
    {
        // Set as soon as ov_open succeeds, so an Open that fails after that point is cleaned up
        // here too.
        if (m_open)
            ov_clear(&m_file);
    }

    bool Open(const std::string& path)
    {
        // Close-on-exec: a program the game starts must not inherit the track.
        std::FILE* file = std::fopen(path.c_str(), "rbe");
        if (!file)
            return false;
        // A failed ov_open leaves the file to the caller; after a successful one vorbisfile owns
        // it and ov_clear closes it.
        if (ov_open(file, &m_file, nullptr, 0) != 0) {
            std::fclose(file);
            return false;
        }
        m_open = true;
        const vorbis_info* info = ov_info(&m_file, -1);
        if (!info)
            return false;
        m_channels = info->channels;
        m_rate = static_cast<int32_t>(info->rate);
        // A stream that cannot be seeked gives a negative total, which is kept as 0.
        const double total = ov_time_total(&m_file, -1);
        m_seconds = total > 0 ? total : 0;
        return true;
    }

    size_t Read(int16_t* out, size_t frames) override
    {
        // Counted in bytes: 1024 stereo frames are 1024 * 2 * 2 = 4096.
        const size_t wanted = frames * static_cast<size_t>(m_channels) * 2;
        size_t got = 0;
        // One ov_read may return far less than it was asked for, so a short count is not yet the
        // end of the track.
        while (got < wanted) {
            int section = 0;
            const long n = ov_read(&m_file, reinterpret_cast<char*>(out) + got,
                static_cast<int>(std::min<size_t>(wanted - got, 1 << 16)), 0, 2, 1, &section);
            if (n == OV_HOLE)
                continue;
            // Zero is the end and other negative values are errors; either way the frames decoded
            // so far are still returned.
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        return got / (static_cast<size_t>(m_channels) * 2);
    }

private:
    OggVorbis_File m_file{};
    bool m_open = false;
};


// WAV files read whole through the bounded parser.
class WavDecoder : public TrackDecoder {
public:
    bool Open(const std::string& path)
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
            return false;
        std::vector<uint8_t> bytes;
        uint8_t chunk[65536];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(file);
        WavPcm pcm;
        if (!ParseWavImage(bytes.data(), bytes.size(), pcm))
            return false;
        m_channels = pcm.channels;
        m_rate = pcm.rate;
        m_samples = std::move(pcm.samples);
        // Whole frames over the rate: 88200 stereo samples at 44100 are 44100 frames, 1 second.
        // The parser has already refused a zero channel count or rate.
        m_seconds = static_cast<double>(m_samples.size() / static_cast<size_t>(m_channels)) / m_rate;
        return true;
    }

    size_t Read(int16_t* out, size_t frames) override
    {
        const size_t channels = static_cast<size_t>(m_channels);
        // m_position counts samples, not frames, and moves by whole frames only.
        const size_t left = (m_samples.size() - m_position) / channels;
        const size_t n = std::min(frames, left);
        std::memcpy(out, m_samples.data() + m_position, n * channels * 2);
        m_position += n * channels;
        return n;
    }

private:
    std::vector<int16_t> m_samples;
    size_t m_position = 0;
};

bool EndsWithNoCase(const std::string& text, const char* tail)
{
    const size_t n = std::strlen(tail);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, tail) == 0;
}

} // namespace

std::unique_ptr<TrackDecoder> OpenTrackDecoder(const std::string& path)
{
    std::unique_ptr<TrackDecoder> decoder;
    if (EndsWithNoCase(path, ".ogg")) {
        auto ogg = std::make_unique<OggDecoder>();
        if (ogg->Open(path))
            decoder = std::move(ogg);
    } else if (EndsWithNoCase(path, ".wav")) {
        auto wav = std::make_unique<WavDecoder>();
        if (wav->Open(path))
            decoder = std::move(wav);
    }
    if (decoder && (decoder->Channels() < 1 || decoder->Channels() > 2 || decoder->Rate() <= 0))
        decoder.reset();
    return decoder;
}

} // namespace platform::sound
