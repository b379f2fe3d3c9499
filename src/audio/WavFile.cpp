/*
 * Builds and parses RIFF WAV images in memory. The byte helpers spell out little-endian order, so
 * the result does not depend on the host. The writer puts a fixed 44-byte header before the
 * samples, while the reader walks the chunks from offset 12 and needs the format chunk before the
 * data chunk it converts.
 */
#include "audio/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
        static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

} // namespace

std::vector<uint8_t> MakeWavImage(const std::vector<int16_t>& samples, int32_t channels, int32_t rate)
{
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> b;
    b.reserve(44 + dataBytes);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts what follows its own field: four samples make 8 data bytes and 44 here.
    Put32(b, 36 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, static_cast<uint16_t>(channels));
    Put32(b, static_cast<uint32_t>(rate));
    // Bytes per second: 44100 Hz in stereo gives 176400.
    Put32(b, static_cast<uint32_t>(rate * channels * 2));
    Put16(b, static_cast<uint16_t>(channels * 2));
    Put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(b, dataBytes);
    for (const int16_t s : samples)
        Put16(b, static_cast<uint16_t>(s));
    return b;
}

bool ReadWavImage(const uint8_t* image, size_t size, WavSamples& out)
{
    if (!image || size < 12 || std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVE", 4) != 0)
        return false;
    int32_t bits = 0;
    uint16_t tag = 0;
    bool haveFormat = false;
    size_t pos = 12;
    // pos starts at 12 and is capped at size below, so the subtraction cannot wrap.
    while (size - pos >= 8) {
        const uint8_t* chunk = image + pos;
        const size_t length = Get32(chunk + 4);
        const size_t available = std::min(length, size - pos - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16) {
            tag = Get16(chunk + 8);
            // The extensible format keeps the real tag 24 bytes into the chunk body, so 26 bytes
            // must be present to read it.
            if (tag == 0xFFFE && available >= 26)
                tag = Get16(chunk + 8 + 24); // the sub-format's first two bytes
            // Written straight into out, so a later false return can leave these fields changed.
            out.channels = Get16(chunk + 10);
            out.rate = static_cast<int32_t>(Get32(chunk + 12));
            bits = Get16(chunk + 22);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
            const uint8_t* data = chunk + 8;
            out.samples.clear();
            // Zero channels would divide by zero in the whole-frame trim below.
            if (out.channels == 0)
                return false;
            if (tag == 1 && bits == 16) {
                for (size_t i = 0; i + 2 <= available; i += 2)
                    out.samples.push_back(static_cast<int16_t>(Get16(data + i)));
            } else if (tag == 3 && bits == 32) {
                for (size_t i = 0; i + 4 <= available; i += 4) {
                    const uint32_t raw = Get32(data + i);
                    float value;
                    std::memcpy(&value, &raw, sizeof value);
                    // A louder sample would not fit 16 bits once scaled: 1.5 becomes 1.0 and is
                    // stored as 32767.
                    value = std::clamp(value, -1.0f, 1.0f);
                    out.samples.push_back(static_cast<int16_t>(std::lround(value * 32767.0f)));
                }
            } else {
                return false;
            }
            // Whole sample frames only: a frame cut short at the end is not a sample.
            out.samples.resize(out.samples.size() - out.samples.size() % static_cast<size_t>(out.channels));
            return true;
        }
        // An odd chunk's pad byte, when the file still holds it.
        pos = std::min(size, pos + 8 + available + (length & 1));
    }
    return false;
}
