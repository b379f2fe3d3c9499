#pragma once
// A bounded reader of RIFF WAV images: PCM of 8 or 16 bits, one or two channels. Every
// chunk is checked against the image's size; one that runs past it refuses the image.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::sound {

struct WavPcm {
    int32_t channels = 0;
    int32_t rate = 0;
    std::vector<int16_t> samples; // interleaved whole frames
};

// False when the image is not such a WAV file.
bool ParseWavImage(const uint8_t* image, size_t size, WavPcm& out);

} // namespace platform::sound
