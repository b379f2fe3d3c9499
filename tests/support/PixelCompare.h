#pragma once
#include <cstdint>
#include <cstdlib>

// True when every compared 8-bit channel of two ARGB colours differs by at most
// `tolerance`; channels counts from blue upwards (3 leaves alpha out).
inline bool ChannelsNear(uint32_t argb, uint32_t expected, int tolerance, int channels = 4)
{
    for (int shift = 0; shift < channels * 8; shift += 8) {
        const int a = static_cast<int>((argb >> shift) & 0xFF);
        const int b = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance)
            return false;
    }
    return true;
}
