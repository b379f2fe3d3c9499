#pragma once
// RIFF WAV images of 16-bit PCM samples: written for generated sounds, read back to
// check what a device played.
#include <cstddef>
#include <cstdint>
#include <vector>

struct WavSamples {
    int32_t channels = 0;
    int32_t rate = 0;
    std::vector<int16_t> samples; // interleaved frames
};

// A complete WAV image of interleaved 16-bit frames.
std::vector<uint8_t> MakeWavImage(const std::vector<int16_t>& samples, int32_t channels, int32_t rate);

// The 16-bit PCM (or 32-bit float, converted) samples of a WAV image; false when the
// image is not such a WAV file. A data chunk that claims more than the image holds is
// read as far as it goes.
bool ReadWavImage(const uint8_t* image, size_t size, WavSamples& out);
