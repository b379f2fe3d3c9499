#pragma once
// The figure's colour atlas: one square cell per described colour, filled with the
// colour and its pattern, and a tangent-space normal map of the patterns' relief.
#include <cstdint>
#include <vector>

#include "FigureDescription.h"

namespace modelgen {

// Red, green, blue bytes, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// A cell of the atlas in device texture coordinates (v down), inset from its edges so
// that filtering stays inside it.
struct AtlasCell {
    float u0 = 0.0f;
    float v0 = 0.0f;
    float size = 0.0f;
};
AtlasCell GetAtlasCell(int colour, int colourCount);

void DrawAtlas(const FigureDesc& figure, Image& colour, Image& normal);

// Writes a 24-bit TGA; false when it cannot be written.
bool WriteImage(const char* path, const Image& image);

} // namespace modelgen
