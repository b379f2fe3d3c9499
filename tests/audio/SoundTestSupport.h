#pragma once
// Sound fixtures: tones written as WAV files, the null output device chosen before the
// library starts.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio/WavFile.h"

namespace soundtest {

// The device every sound test uses unless the caller chose one.
inline void UseNullDevice()
{
    setenv("ALSOFT_DRIVERS", "null", 0);
}

// A mono sine of seconds at amplitude (full scale 1) as 16-bit samples.
inline std::vector<int16_t> Tone(float hertz, float seconds, float amplitude, int32_t rate = 22050)
{
    std::vector<int16_t> samples(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(std::lround(amplitude * 32767.0f *
            std::sin(6.2831853f * hertz * static_cast<float>(i) / static_cast<float>(rate))));
    return samples;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteTone(const std::string& path, float seconds = 0.05f, float amplitude = 0.5f)
{
    WriteFile(path, MakeWavImage(Tone(440.0f, seconds, amplitude), 1, 22050));
}

inline size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

} // namespace soundtest
