/*
 * Turns a figure's list of colours into two square images of equal size: an atlas with one
 * patterned cell per colour, and a normal map made from the patterns' heights. DrawAtlas asks
 * PatternTexel for each texel of a used cell, writes its colour at once and keeps its height in a
 * float array, from which a second pass takes the slopes. GetAtlasCell gives the texture
 * coordinates that match; both lay out their grid with GridSide, so they agree only when given the
 * same colour count. The noise depends on nothing but position and seed, so the same description
 * gives the same pictures.
 */
#include "FigureTextures.h"

#include <algorithm>
#include <cmath>

#include "core/FileRoutines.h"

namespace modelgen {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kInset = 0.125f; // of a cell, on every side
// Multiplies height differences before the normal is normalised with z fixed at 1, so a larger
// value makes the relief look steeper.
constexpr float kReliefScale = 2.0f;

// Smallest square grid that holds count cells: 4 colours give 2, 5 give 3 and leave four cells
// unused.
int GridSide(int count)
{
    int side = 1;
    while (side * side < count)
        ++side;
    return side;
}

// Deterministic lattice noise in [0, 1).
float Lattice(int x, int y, uint32_t seed)
{
    // Unsigned arithmetic wraps, so negative coordinates and overflowing products are well defined
    // here.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // 24 bits fit a float exactly, so the largest result stays below 1.
    return static_cast<float>(h & 0xFFFFFF) / 16777216.0f;
}

// The slope is zero at 0 and 1, so neighbouring lattice squares join without a crease.
float Smooth(float t)
{
    return t * t * (3.0f - 2.0f * t);
}

float ValueNoise(float x, float y, uint32_t seed)
{
    // floor rather than a plain cast, which would round negative coordinates towards zero and pick
    // the wrong lattice square.
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const float tx = Smooth(x - fx), ty = Smooth(y - fy);
    const float a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
    const float c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Four octaves weigh 0.5, 0.25, 0.125 and 0.0625; dividing by their sum, 0.9375, brings the result
// back to the range of a single octave.
float Fractal(float x, float y, uint32_t seed)
{
    float sum = 0.0f, amplitude = 0.5f, total = 0.0f;
    for (int octave = 0; octave < 4; ++octave) {
        sum += ValueNoise(x, y, seed + static_cast<uint32_t>(octave)) * amplitude;
        total += amplitude;
        x *= 2.0f;
        y *= 2.0f;
        amplitude *= 0.5f;
    }
    return sum / total;
}

struct Texel {
    float brightness = 1.0f;
    float height = 0.5f;
    float accent = 0.0f; // share of the accent colour
};

// Thin lines where a noise field crosses its middle: cracks, veins.
float Ridge(float x, float y, uint32_t seed, float width)
{
    // With a width of 0.035 only noise between 0.465 and 0.535 leaves a mark, strongest at exactly
    // 0.5.
    const float n = Fractal(x, y, seed);
    return std::clamp(1.0f - std::fabs(n - 0.5f) / width, 0.0f, 1.0f);
}

// x, y: texel in the image; ly: 0..1 down the cell.
Texel PatternTexel(Pattern pattern, int x, int y, float ly, uint32_t seed)
{
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    switch (pattern) {
    case Pattern::Plain:
        return {1.0f, 0.5f};
    case Pattern::Cloth: {
        // Squares of two by two texels alternate like a chessboard, one kind standing 0.2 higher
        // than the other.
        const bool warp = ((x / 2) + (y / 2)) % 2 == 0;
        const float thread = warp ? std::sin(kPi * ((x % 2) + 0.5f) / 2.0f) : std::sin(kPi * ((y % 2) + 0.5f) / 2.0f);
        const float h = (warp ? 0.6f : 0.4f) + 0.3f * thread;
        return {0.82f + 0.2f * h + 0.06f * Fractal(fx / 3.0f, fy / 3.0f, seed), h};
    }
    case Pattern::Metal: {
        // A soft highlight 30% down the cell; it uses ly, not y, so it lies at the same height in
        // every metal cell.
        const float band = std::exp(-((ly - 0.3f) / 0.12f) * ((ly - 0.3f) / 0.12f));
        const float scratches = Fractal(fx / 1.5f, fy / 12.0f, seed);
        return {0.72f + 0.5f * band + 0.08f * scratches, 0.5f + 0.15f * scratches};
    }
    case Pattern::Stone: {
        const float n = Fractal(fx / 6.0f, fy / 6.0f, seed);
        return {0.7f + 0.4f * n, n};
    }
    case Pattern::Skin: {
        const float n = Fractal(fx / 10.0f, fy / 10.0f, seed);
        return {0.94f + 0.1f * n, 0.5f + 0.1f * n};
    }
    case Pattern::Wood: {
        // Straight grain would repeat every 6 texels; the noise shifts it by up to two whole
        // periods, which bends the lines.
        const float grain = std::sin((fx / 3.0f + 4.0f * Fractal(fx / 8.0f, fy / 24.0f, seed)) * kPi);
        return {0.8f + 0.15f * grain, 0.5f + 0.3f * grain};
    }
    case Pattern::Noise: {
        const float n = Fractal(fx / 3.0f, fy / 3.0f, seed);
        return {0.78f + 0.35f * n, n};
    }
    case Pattern::Fur: {
        // Short strokes running down the cell.
        const float strokes = Fractal(fx / 1.3f, fy / 7.0f, seed);
        const float tufts = Fractal(fx / 9.0f, fy / 9.0f, seed + 5u);
        return {0.62f + 0.55f * strokes * (0.6f + 0.4f * tufts), strokes};
    }
    case Pattern::Bone: {
        const float n = Fractal(fx / 8.0f, fy / 8.0f, seed);
        const float crack = Ridge(fx / 14.0f, fy / 14.0f, seed + 3u, 0.035f);
        return {(0.9f + 0.15f * n) * (1.0f - 0.45f * crack), 0.55f + 0.1f * n - 0.4f * crack};
    }
    case Pattern::Feather: {
        // Rows of vanes, each with a darker shaft.
        const float cell = 10.0f;
        // Runs from -0.5 to 0.4 over ten texels, so the shaft test below is met by a single
        // column; fabs makes the vanes slant away from it on both sides.
        const float across = std::fmod(fx, cell) / cell - 0.5f;
        const float vane = std::sin((fy / 2.0f + std::fabs(across) * 6.0f) * kPi);
        const float shaft = std::fabs(across) < 0.06f ? 1.0f : 0.0f;
        return {(0.86f + 0.1f * vane) * (1.0f - 0.2f * shaft), 0.5f + 0.25f * vane - 0.2f * shaft};
    }
    case Pattern::Cracks: {
        const float n = Fractal(fx / 6.0f, fy / 6.0f, seed);
        const float crack = Ridge(fx / 26.0f, fy / 26.0f, seed + 3u, 0.03f);
        // The crack's strength is also the accent share, so cracks take the accent colour while
        // their height sinks to zero.
        return {0.7f + 0.4f * n, n * (1.0f - crack), crack};
    }
    case Pattern::Spots: {
        // Small dark tails on a short pile, in a staggered grid.
        const int row = y / 10;
        // Odd rows shift by half a spacing. The ellipse below comes out three texels wide and five
        // tall.
        const float cx = static_cast<float>((x + (row % 2) * 5) % 10) - 5.0f;
        const float cy = static_cast<float>(y % 10) - 4.0f;
        const float spot = (cx * cx * 1.6f + cy * cy * 0.5f) < 3.5f ? 1.0f : 0.0f;
        const float pile = Fractal(fx / 2.0f, fy / 2.0f, seed);
        return {0.9f + 0.12f * pile, 0.5f + 0.2f * pile - 0.2f * spot, spot};
    }
    }
    // Reached only by a pattern value without a case above; the default texel leaves the colour
    // unchanged.
    return {};
}

uint8_t ToByte(float v)
{
    // The cast truncates, so adding a half first rounds to the nearest: 127.5 becomes 128.
    return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

} // namespace

// For colour 2 of 4 the grid side is 2 and the cell is column 0, row 1: u0 = 0.125 * 0.5 = 0.0625,
// v0 = 1.125 * 0.5 = 0.5625, size 0.375.
AtlasCell GetAtlasCell(int colour, int colourCount)
{
    const int side = GridSide(std::max(colourCount, 1));
    const float size = 1.0f / static_cast<float>(side);
    AtlasCell cell;
    cell.u0 = (static_cast<float>(colour % side) + kInset) * size;
    cell.v0 = (static_cast<float>(colour / side) + kInset) * size;
    cell.size = size * (1.0f - 2.0f * kInset);
    return cell;
}

void DrawAtlas(const FigureDesc& figure, Image& colour, Image& normal)
{
    const int size = figure.textureSize;
    const int count = static_cast<int>(figure.colours.size());
    const int side = GridSide(std::max(count, 1));
    // Cells without a colour keep this middle height and the grey below, so they come out flat
    // inside.
    std::vector<float> heights(static_cast<size_t>(size) * size, 0.5f);

    colour.width = colour.height = size;
    colour.rgb.assign(static_cast<size_t>(size) * size * 3, 128);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Multiplying before dividing spreads the cells over the whole image when side does
            // not divide size: with 256 and 3, x = 85 is in column 0 and x = 86 in column 1.
            const int cx = x * side / size, cy = y * side / size;
            const int index = cy * side + cx;
            if (index >= count)
                continue;
            const ColourDesc& c = figure.colours[static_cast<size_t>(index)];
            const float ly = static_cast<float>(y * side - cy * size) / static_cast<float>(size);
            // Seeds step by 31 per cell, while PatternTexel and its octaves add at most 8, so no
            // two cells share a noise field.
            const Texel t = PatternTexel(c.pattern, x, y, ly, 7u + static_cast<uint32_t>(index) * 31u);
            uint8_t* out = &colour.rgb[(static_cast<size_t>(y) * size + x) * 3];
            for (int k = 0; k < 3; ++k) {
                const float base = static_cast<float>(c.rgb[k]) * t.brightness;
                // Accent 0 keeps the shaded base colour; accent 1 replaces it outright, brightness
                // included.
                out[k] = ToByte(base + (static_cast<float>(c.accent[k]) - base) * t.accent);
            }
            heights[static_cast<size_t>(y) * size + x] = t.height;
        }
    }

    normal.width = normal.height = size;
    normal.rgb.assign(static_cast<size_t>(size) * size * 3, 0);
    auto h = [&](int x, int y) {
        // Neighbours wrap round the image edges; adding size first keeps -1 from giving a negative
        // remainder.
        x = (x + size) % size;
        y = (y + size) % size;
        return heights[static_cast<size_t>(y) * size + x];
    };
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The normal leans away from rising ground. The y difference keeps its sign because
            // rows count downwards while the normal's y points up. Flat ground gives (0, 0, 1),
            // stored as 128, 128, 255.
            Vec3 n(-(h(x + 1, y) - h(x - 1, y)) * kReliefScale, (h(x, y + 1) - h(x, y - 1)) * kReliefScale, 1.0f);
            n.Normalize();
            uint8_t* out = &normal.rgb[(static_cast<size_t>(y) * size + x) * 3];
            out[0] = ToByte((n.x * 0.5f + 0.5f) * 255.0f);
            out[1] = ToByte((n.y * 0.5f + 0.5f) * 255.0f);
            out[2] = ToByte((n.z * 0.5f + 0.5f) * 255.0f);
        }
    }
}

bool WriteImage(const char* path, const Image& image)
{
    // The file keeps its rows bottom first.
    std::vector<uint8_t> flipped(image.rgb.size());
    const size_t row = static_cast<size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y)
        std::copy_n(&image.rgb[static_cast<size_t>(y) * row], row,
                    &flipped[static_cast<size_t>(image.height - 1 - y) * row]);
    return WriteTga24(path, image.width, image.height, flipped.data()) == 1;
}

} // namespace modelgen
