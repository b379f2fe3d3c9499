#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "env/OceanSpectrum.h"
#include "platform/gfx/Device.h"

namespace gfx = platform::gfx;

// Signed du/dv pairs (V8U8 texel order: du first) from the low bytes of 32-bit pixels:
// du = h(x-1, y) - h(x+1, y), dv = h(x, y-1) - h(x, y+1), neighbours wrapping around,
// differences wrapping to 8 bits.
std::vector<uint8_t> BumpFromHeights(const uint32_t* pixels, uint32_t width, uint32_t height);

// The static two-wave ripple pattern of the procedural bump texture.
std::vector<uint8_t> ProceduralBump(uint32_t width, uint32_t height, float s1, float s2, float s3, float r1,
                                    float r2);

// A V8U8 texture from a 32-bit height texture's level 0; null on any device failure.
gfx::Ref<gfx::Texture> BuildBumpFromHeightMap(gfx::Device* device, gfx::Texture* heights);
// A V8U8 texture from du/dv pairs; null when the device refuses it.
gfx::Ref<gfx::Texture> CreateBumpTexture(gfx::Device* device, uint32_t width, uint32_t height,
                                         const std::vector<uint8_t>& pairs);

// A grey 24-bit TGA of the spectrum's heights: byte(trunc(scale * (height - min))).
bool WriteHeightFieldTga(const std::string& path, const COceanSpectrum& spectrum, float scale, float min);
