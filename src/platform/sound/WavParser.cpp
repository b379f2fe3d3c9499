/*
 * Walks the chunks of a WAV image held in memory and turns its first data chunk after a format
 * chunk into signed 16-bit samples. The format has to come first, since it says how the data is
 * read; a data chunk before it is skipped like an unknown one. The result is cleared at the start,
 * but a refused image may leave it partly filled.
 */
#include "platform/sound/WavParser.h"

#include <algorithm>
#include <cstring>

namespace platform::sound {

namespace {

uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
        static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

} // namespace

bool ParseWavImage(const uint8_t* image, size_t size, WavPcm& out)
{
    out = WavPcm();
    if (!image || size < 12 || std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVE", 4) != 0)
        return false;
    int bits = 0;
    bool haveFormat = false;
    size_t pos = 12;
    // pos never passes size, so this unsigned difference cannot wrap.
    while (size - pos >= 8) {
        const uint8_t* header = image + pos;
        const size_t length = Le32(header + 4);
        if (length > size - pos - 8)
            return false; // a chunk that runs past the end: a damaged file
        if (std::memcmp(header, "fmt ", 4) == 0 && length >= 16) {
            if (Le16(header + 8) != 1)
                return false;
            out.channels = Le16(header + 10);
            out.rate = static_cast<int32_t>(Le32(header + 12));
            bits = Le16(header + 22);
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0 && haveFormat) {
            if (out.channels < 1 || out.channels > 2 || out.rate <= 0 || (bits != 8 && bits != 16))
                return false;
            const uint8_t* data = header + 8;
            // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255
            // becomes 32512.
            if (bits == 8) {
                out.samples.resize(length);
                for (size_t i = 0; i < length; ++i)
                    out.samples[i] = static_cast<int16_t>((data[i] - 128) * 256);
            } else {
                out.samples.resize(length / 2);
                for (size_t i = 0; i < out.samples.size(); ++i)
                    out.samples[i] = static_cast<int16_t>(Le16(data + 2 * i));
            }
            const size_t channels = static_cast<size_t>(out.channels);
            // Drops a half frame at the end: 7 stereo samples become 6.
            out.samples.resize(out.samples.size() / channels * channels);
            return !out.samples.empty();
        }
        pos += 8 + length;
        // Chunks start at even offsets, so a length of 5 takes 8 + 5 + 1 = 14 bytes.
        if ((length & 1) && pos < size)
            ++pos;
    }
    return false;
}

} // namespace platform::sound
