#pragma once
// Where a bump matrix moves a lookup: one du = 64, dv = -64 texel (about +-0.5) over a
// two-texel red-left, green-right texture, read at the left and right of the screen.
// The stage path and the pixel shader path are checked against the same table.
#include <cstdint>

namespace gfxtest {

constexpr uint32_t kBumpRed = 0xFFFF0000, kBumpGreen = 0xFF00FF00;

struct BumpShift {
    float m00, m10; // u' = u + m00 du + m10 dv
    uint32_t left, right;
};

constexpr BumpShift kBumpShifts[] = {{0.0f, 0.0f, kBumpRed, kBumpGreen}, {1.0f, 0.0f, kBumpGreen, kBumpGreen},
                                     {-1.0f, 0.0f, kBumpRed, kBumpRed},  {0.0f, 1.0f, kBumpRed, kBumpRed},
                                     {0.0f, -1.0f, kBumpGreen, kBumpGreen}};

} // namespace gfxtest
