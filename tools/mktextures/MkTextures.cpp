// mktextures: textures drawn by code, by recipe.
//
//   mktextures caustics OUTDIR [--size N] [--frames N]
//   mktextures smoke OUTFILE [--size N]
//   mktextures shadow OUTFILE [--size N]
//   mktextures highlight OUTFILE [--size N]
//   mktextures sun OUTFILE [--size N]
//   mktextures moon OUTFILE [--size N]
//   mktextures redplanet OUTFILE [--size N]
//   mktextures term OUTFILE [--size N]
//   mktextures clouds1|clouds2|clouds3 OUTFILE [--size N]
//   mktextures rain OUTFILE [--size N]
//   mktextures rainspark OUTFILE [--size N]
//   mktextures ocean|foam OUTFILE [--size N]
//
// caustics: the animated caustic pattern of light under a water surface, as OUTDIR/
// caust00.tga, caust01.tga ... (24-bit). Each frame tiles in both directions and the
// frames loop. Light through a rippled surface is traced to the floor: the surface is a
// sum of standing waves whose wave numbers are whole numbers per tile (so the pattern
// tiles) and whose beats are whole numbers per loop (so the animation loops); each ray
// is bent by the slope and adds its light where it lands.
//
// smoke: a soft grey puff of smoke with alpha, as one 32-bit TGA (the tornado's sprite):
// a round falloff broken up by a few octaves of value noise, so the edge is ragged and
// the inside uneven. Fixed seeds: the same file every time.
//
// shadow: the blob a chess figure casts, white with a soft round alpha falloff, so the
// tint it is drawn with gives its colour (32-bit TGA).
//
// highlight: the mark of a square a selected figure may move to, white with alpha: a
// bright rim with rounded corners over a faint glowing inside (32-bit TGA).
//
// sun: the sun billboard, white with alpha: a bright round core in a soft glow that
// fades out before the edge (32-bit TGA; the sky tints it).
//
// moon, redplanet: planet surfaces mapped around a sphere (u the longitude, v the polar
// angle): value noise that wraps around in u, grey with dark maria and a few round
// craters, or rust red with darker bands (32-bit TGA, opaque).
//
// term: the terminator the sky modulates a planet with: dark on the left, lit from a
// soft edge a quarter across to the right, so that the middle, where the sky maps a
// whole planet, is lit (32-bit uncompressed DDS).
//
// clouds1, clouds2, clouds3: the weather's cloud layers over the sky (32-bit TGA that
// tiles in u): scattered white clouds, a grey overcast with a few gaps, and a dark
// storm cover; colour and coverage (alpha) from value noise.
//
// rain: white streaks of falling rain with alpha, tiling in both directions.
// rainspark: the small splash where rain lands, white with alpha.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileRoutines.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Options {
    std::string output;
    int size = 128;
    int frames = 32;
};

int Usage()
{
    std::fprintf(stderr, "usage: mktextures caustics OUTDIR [--size N] [--frames N]\n"
                         "       mktextures smoke OUTFILE [--size N]\n"
                         "       mktextures shadow OUTFILE [--size N]\n"
                         "       mktextures highlight OUTFILE [--size N]\n"
                         "       mktextures sun|moon|redplanet|term OUTFILE [--size N]\n"
                         "       mktextures clouds1|clouds2|clouds3|rain|rainspark OUTFILE [--size N]\n"
                         "       mktextures paper|leaf OUTFILE [--size N]\n"
                         "       mktextures ocean|foam OUTFILE [--size N]\n");
    return 2;
}

bool ParseInt(std::string_view text, int& out, int low, int high)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options, bool animated)
{
    if (argc < 3)
        return false;
    options.output = argv[2];
    for (int i = 3; i < argc; i += 2) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string_view value = argv[i + 1];
        if (arg == "--size") {
            if (!ParseInt(value, options.size, 8, 1024))
                return false;
        } else if (arg == "--frames" && animated) {
            if (!ParseInt(value, options.frames, 1, 100))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// A standing wave of the surface: a sin(2 pi (k . p + phase)) cos(2 pi (beats t + beatPhase)),
// p in tiles, t in loops.
struct Wave {
    int kx, ky;
    int beats;
    double amplitude;
    double phase, beatPhase;
};

const Wave kCausticWaves[] = {
    {2, 1, 1, 1.00, 0.00, 0.00},
    {-1, 3, 1, 0.80, 0.31, 0.25},
    {3, -2, 2, 0.55, 0.57, 0.60},
    {-3, -1, 1, 0.50, 0.12, 0.45},
    {1, -4, 2, 0.35, 0.83, 0.10},
    {4, 3, 3, 0.22, 0.44, 0.70},
    {-5, 2, 2, 0.18, 0.66, 0.35},
    {2, 5, 3, 0.15, 0.21, 0.90},
};

// Light of one frame, size x size, mean 1.
std::vector<double> CausticFrame(int size, double t)
{
    // Rays per texel along each axis, and how far a unit slope bends a ray (in tiles).
    constexpr int kRays = 4;
    constexpr double kDepth = 0.005;
    std::vector<double> light(static_cast<size_t>(size) * size, 0.0);
    const int n = size * kRays;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double px = (i + 0.5) / n, py = (j + 0.5) / n;
            double gx = 0.0, gy = 0.0;
            for (const Wave& w : kCausticWaves) {
                const double beat = std::cos(2.0 * kPi * (w.beats * t + w.beatPhase));
                const double slope =
                    w.amplitude * 2.0 * kPi * std::cos(2.0 * kPi * (w.kx * px + w.ky * py + w.phase)) * beat;
                gx += slope * w.kx;
                gy += slope * w.ky;
            }
            // Where the ray lands, in texels, wrapped onto the tile.
            double x = (px - kDepth * gx) * size - 0.5, y = (py - kDepth * gy) * size - 0.5;
            x -= std::floor(x / size) * size;
            y -= std::floor(y / size) * size;
            const int x0 = static_cast<int>(x) % size, y0 = static_cast<int>(y) % size;
            const int x1 = (x0 + 1) % size, y1 = (y0 + 1) % size;
            const double fx = x - std::floor(x), fy = y - std::floor(y);
            light[static_cast<size_t>(y0) * size + x0] += (1 - fx) * (1 - fy);
            light[static_cast<size_t>(y0) * size + x1] += fx * (1 - fy);
            light[static_cast<size_t>(y1) * size + x0] += (1 - fx) * fy;
            light[static_cast<size_t>(y1) * size + x1] += fx * fy;
        }
    for (double& v : light)
        v /= kRays * kRays;
    // A light blur (1 2 1) against the speckle of single rays.
    std::vector<double> blurred(light.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                auto at = [&](int dx, int dy) {
                    const int xx = (x + dx + size) % size, yy = (y + dy + size) % size;
                    return light[static_cast<size_t>(yy) * size + xx];
                };
                blurred[static_cast<size_t>(y) * size + x] =
                    pass == 0 ? 0.25 * at(-1, 0) + 0.5 * at(0, 0) + 0.25 * at(1, 0)
                              : 0.25 * at(0, -1) + 0.5 * at(0, 0) + 0.25 * at(0, 1);
            }
        light.swap(blurred);
    }
    return light;
}

int MakeCaustics(const Options& options)
{
    std::error_code error;
    std::filesystem::create_directories(options.output, error);
    const int size = options.size;
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 3);
    for (int frame = 0; frame < options.frames; ++frame) {
        const std::vector<double> light = CausticFrame(size, static_cast<double>(frame) / options.frames);
        for (size_t i = 0; i < light.size(); ++i) {
            // Dark water between bright threads.
            const double v = std::pow(std::clamp((light[i] - 0.45) / 2.2, 0.0, 1.0), 0.75);
            pixels[i * 3 + 0] = static_cast<uint8_t>(std::lround(v * 220.0));
            pixels[i * 3 + 1] = static_cast<uint8_t>(std::lround(v * 242.0));
            pixels[i * 3 + 2] = static_cast<uint8_t>(std::lround(v * 255.0));
        }
        char name[32];
        std::snprintf(name, sizeof name, "caust%02d.tga", frame);
        const std::string path = (std::filesystem::path(options.output) / name).string();
        if (!WriteTga24(path.c_str(), size, size, pixels.data())) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
    }
    std::printf("%s: %d caustic frames of %d x %d\n", options.output.c_str(), options.frames, size, size);
    return 0;
}

// Value noise on a lattice of cells x cells that wraps, smoothly interpolated; 0..1.
double LatticeValue(int x, int y, int cells, uint32_t seed)
{
    x = ((x % cells) + cells) % cells;
    y = ((y % cells) + cells) % cells;
    uint32_t h = seed ^ (static_cast<uint32_t>(x) * 0x8DA6B343u) ^ (static_cast<uint32_t>(y) * 0xD8163841u);
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return (h & 0xFFFF) / 65535.0;
}

double ValueNoise(double u, double v, int cells, uint32_t seed)
{
    const double x = u * cells, y = v * cells;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = LatticeValue(x0, y0, cells, seed), b = LatticeValue(x0 + 1, y0, cells, seed);
    const double c = LatticeValue(x0, y0 + 1, cells, seed), d = LatticeValue(x0 + 1, y0 + 1, cells, seed);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

// Four octaves, 0..1.
double Fractal(double u, double v, uint32_t seed)
{
    double sum = 0.0, weight = 0.5, total = 0.0;
    for (int octave = 0; octave < 4; ++octave) {
        sum += ValueNoise(u, v, 4 << octave, seed + static_cast<uint32_t>(octave) * 977u) * weight;
        total += weight;
        weight *= 0.5;
    }
    return sum / total;
}

// A 32-bit TGA, rows top-down, pixels as blue, green, red, alpha.
bool WriteTga32(const std::string& path, int width, int height, const std::vector<uint8_t>& bgra)
{
    std::vector<uint8_t> file(18, 0);
    file[2] = 2; // uncompressed true colour
    file[12] = static_cast<uint8_t>(width & 0xFF);
    file[13] = static_cast<uint8_t>(width >> 8);
    file[14] = static_cast<uint8_t>(height & 0xFF);
    file[15] = static_cast<uint8_t>(height >> 8);
    file[16] = 32;
    file[17] = 0x28; // 8 alpha bits, top-left origin
    file.insert(file.end(), bgra.begin(), bgra.end());
    std::string error;
    return WriteWholeFile(path.c_str(), file, error);
}

int MakeSmoke(const Options& options)
{
    const int size = options.size;
    std::vector<uint8_t> bgra(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = (x + 0.5) / size, v = (y + 0.5) / size;
            const double dx = u - 0.5, dy = v - 0.5;
            // The edge wanders with the noise; the density thins towards it.
            const double edge = 0.30 + 0.16 * Fractal(u, v, 0x51A7E5u);
            const double r = std::sqrt(dx * dx + dy * dy) / edge;
            const double falloff = r >= 1.0 ? 0.0 : std::pow(1.0 - r * r, 1.6);
            const double density = falloff * (0.55 + 0.45 * Fractal(u + 0.37, v + 0.11, 0x0C10D5u));
            const double shade = 0.78 + 0.22 * Fractal(u, v, 0x9E7A11u) - 0.10 * std::min(1.0, r);
            const uint8_t grey = static_cast<uint8_t>(std::lround(std::clamp(shade, 0.0, 1.0) * 255.0));
            uint8_t* pixel = &bgra[(static_cast<size_t>(y) * size + x) * 4];
            pixel[0] = grey;
            pixel[1] = grey;
            pixel[2] = static_cast<uint8_t>(std::min(255, grey + 3)); // a touch warm
            pixel[3] = static_cast<uint8_t>(std::lround(std::clamp(density, 0.0, 1.0) * 235.0));
        }
    const std::filesystem::path path(options.output);
    std::error_code error;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    if (!WriteTga32(options.output, size, size, bgra)) {
        std::fprintf(stderr, "%s: cannot write\n", options.output.c_str());
        return 1;
    }
    std::printf("%s: smoke puff of %d x %d\n", options.output.c_str(), size, size);
    return 0;
}


// Writes a white sprite whose alpha comes from the function of (u, v) in 0..1.
template <class Alpha>
int WriteAlphaSprite(const Options& options, const char* what, Alpha alpha)
{
    const int size = options.size;
    std::vector<uint8_t> bgra(static_cast<size_t>(size) * size * 4, 255);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double a = std::clamp(alpha((x + 0.5) / size, (y + 0.5) / size), 0.0, 1.0);
            bgra[(static_cast<size_t>(y) * size + x) * 4 + 3] = static_cast<uint8_t>(std::lround(a * 255.0));
        }
    const std::filesystem::path path(options.output);
    std::error_code error;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    if (!WriteTga32(options.output, size, size, bgra)) {
        std::fprintf(stderr, "%s: cannot write\n", options.output.c_str());
        return 1;
    }
    std::printf("%s: %s of %d x %d\n", options.output.c_str(), what, size, size);
    return 0;
}

int MakeShadow(const Options& options)
{
    return WriteAlphaSprite(options, "shadow blob", [](double u, double v) {
        const double r = std::sqrt((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5)) * 2.0;
        // Dense in the middle, fading out well inside the edge.
        return r >= 0.96 ? 0.0 : std::pow(1.0 - r / 0.96, 1.4);
    });
}

int MakeHighlight(const Options& options)
{
    return WriteAlphaSprite(options, "square highlight", [](double u, double v) {
        // Distance to the edge of a square with rounded corners, in units of the square.
        const double dx = std::max(std::fabs(u - 0.5) - 0.38, 0.0);
        const double dy = std::max(std::fabs(v - 0.5) - 0.38, 0.0);
        const double inside = std::min(0.5 - std::fabs(u - 0.5), 0.5 - std::fabs(v - 0.5));
        const double corner = std::sqrt(dx * dx + dy * dy);
        const double edge = corner > 0.0 ? 0.12 - corner : inside;
        if (edge <= 0.0)
            return 0.0;
        const double rim = std::exp(-std::pow((edge - 0.05) / 0.03, 2.0));
        return 0.22 + 0.7 * rim;
    });
}

int MakeSun(const Options& options)
{
    return WriteAlphaSprite(options, "sun", [](double u, double v) {
        const double r = std::sqrt((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5)) * 2.0;
        if (r >= 1.0)
            return 0.0;
        const double core = r < 0.18 ? 1.0 : std::exp(-std::pow((r - 0.18) / 0.06, 2.0));
        const double glow = 0.55 * std::exp(-r * 4.0) * (1.0 - r);
        return std::min(1.0, core + glow);
    });
}

bool WriteOut(const Options& options, const std::vector<uint8_t>& bgra)
{
    const std::filesystem::path path(options.output);
    std::error_code error;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    if (!WriteTga32(options.output, options.size, options.size, bgra)) {
        std::fprintf(stderr, "%s: cannot write\n", options.output.c_str());
        return false;
    }
    return true;
}

// A planet surface: colour from (u, v), opaque; u wraps around the sphere.
template <class Surface>
int WritePlanet(const Options& options, const char* what, Surface surface)
{
    const int size = options.size;
    std::vector<uint8_t> bgra(static_cast<size_t>(size) * size * 4, 255);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double rgb[3];
            surface((x + 0.5) / size, (y + 0.5) / size, rgb);
            uint8_t* pixel = &bgra[(static_cast<size_t>(y) * size + x) * 4];
            for (int k = 0; k < 3; ++k)
                pixel[2 - k] = static_cast<uint8_t>(std::lround(std::clamp(rgb[k], 0.0, 1.0) * 255.0));
        }
    if (!WriteOut(options, bgra))
        return 1;
    std::printf("%s: %s of %d x %d\n", options.output.c_str(), what, size, size);
    return 0;
}

// Darkening of round craters at fixed places (u, v, radius), u distance wrapping.
double Craters(double u, double v)
{
    static const double kCraters[][3] = {{0.12, 0.35, 0.05}, {0.41, 0.62, 0.07}, {0.66, 0.28, 0.04},
                                         {0.83, 0.55, 0.06}, {0.27, 0.74, 0.03}, {0.55, 0.45, 0.03},
                                         {0.95, 0.70, 0.04}, {0.74, 0.80, 0.05}};
    double shade = 1.0;
    for (const auto& c : kCraters) {
        double du = std::fabs(u - c[0]);
        du = std::min(du, 1.0 - du) * 2.0; // a degree of longitude is half a degree of latitude wide
        const double r = std::sqrt(du * du + (v - c[1]) * (v - c[1])) / c[2];
        if (r < 1.0)
            shade *= 0.75 + 0.25 * r * r;
        else if (r < 1.25)
            shade *= 1.08; // the bright rim
    }
    return shade;
}

int MakeMoon(const Options& options)
{
    return WritePlanet(options, "moon surface", [](double u, double v, double rgb[3]) {
        const double maria = Fractal(u, v, 0x3007u);
        const double grain = Fractal(u * 1.0, v, 0x91u);
        double grey = 0.62 + 0.25 * grain - (maria > 0.55 ? 0.22 * std::min(1.0, (maria - 0.55) * 6.0) : 0.0);
        grey *= Craters(u, v);
        rgb[0] = grey;
        rgb[1] = grey;
        rgb[2] = grey * 1.02;
    });
}

int MakeRedPlanet(const Options& options)
{
    return WritePlanet(options, "red planet surface", [](double u, double v, double rgb[3]) {
        const double n = Fractal(u, v, 0x4A125u);
        const double band = 0.5 + 0.5 * std::sin(v * kPi * 7.0 + 3.0 * n);
        const double light = 0.55 + 0.35 * n - 0.12 * band;
        const double polar = std::max(0.0, std::fabs(v - 0.5) - 0.42) / 0.08; // white caps
        rgb[0] = light * 0.95 + polar;
        rgb[1] = light * 0.42 + polar;
        rgb[2] = light * 0.25 + polar;
    });
}

// An uncompressed 32-bit DDS (A8R8G8B8), one level.
bool WriteDds32(const std::string& path, int width, int height, const std::vector<uint8_t>& bgra)
{
    std::vector<uint8_t> file;
    auto put = [&file](uint32_t value) {
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    put(0x20534444u); // "DDS "
    put(124);
    put(0x1 | 0x2 | 0x4 | 0x8 | 0x1000); // caps, height, width, pitch, pixel format
    put(static_cast<uint32_t>(height));
    put(static_cast<uint32_t>(width));
    put(static_cast<uint32_t>(width) * 4);
    put(0); // depth
    put(1); // mip levels
    for (int i = 0; i < 11; ++i)
        put(0);
    put(32);          // pixel format size
    put(0x40 | 0x1);  // RGB with alpha
    put(0);           // no FourCC
    put(32);          // bits
    put(0x00FF0000u); // red
    put(0x0000FF00u); // green
    put(0x000000FFu); // blue
    put(0xFF000000u); // alpha
    put(0x1000);      // texture
    for (int i = 0; i < 4; ++i)
        put(0);
    file.insert(file.end(), bgra.begin(), bgra.end());
    std::string error;
    return WriteWholeFile(path.c_str(), file, error);
}

int MakeTerminator(const Options& options)
{
    const int size = options.size;
    std::vector<uint8_t> bgra(static_cast<size_t>(size) * size * 4, 255);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = (x + 0.5) / size;
            const double s = std::clamp((u - 0.2) / 0.1, 0.0, 1.0);
            const double lit = 0.04 + 0.96 * s * s * (3.0 - 2.0 * s);
            uint8_t* pixel = &bgra[(static_cast<size_t>(y) * size + x) * 4];
            pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(std::lround(lit * 255.0));
        }
    const std::filesystem::path path(options.output);
    std::error_code error;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    if (!WriteDds32(options.output, size, size, bgra)) {
        std::fprintf(stderr, "%s: cannot write\n", options.output.c_str());
        return 1;
    }
    std::printf("%s: terminator of %d x %d\n", options.output.c_str(), size, size);
    return 0;
}


// A cloud layer: cover is how much of the sky is clouded, shade the grey of the clouds.
int WriteClouds(const Options& options, const char* what, double cover, double lightShade, double darkShade,
                uint32_t seed)
{
    const int size = options.size;
    std::vector<uint8_t> bgra(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = (x + 0.5) / size, v = (y + 0.5) / size;
            const double n = Fractal(u, v, seed);
            const double detail = Fractal(u * 1.0, v, seed ^ 0x5A5Au);
            // Coverage: the noise above a threshold set by the cover, softly.
            const double density = std::clamp((n - (1.0 - cover) * 0.75) / 0.18, 0.0, 1.0);
            const double shade = lightShade + (darkShade - lightShade) * std::clamp(density * 0.6 + detail * 0.4, 0.0, 1.0);
            const uint8_t grey = static_cast<uint8_t>(std::lround(std::clamp(shade, 0.0, 1.0) * 255.0));
            uint8_t* pixel = &bgra[(static_cast<size_t>(y) * size + x) * 4];
            pixel[0] = static_cast<uint8_t>(std::min(255, grey + 4)); // a touch cool
            pixel[1] = grey;
            pixel[2] = grey;
            pixel[3] = static_cast<uint8_t>(std::lround(density * 235.0));
        }
    if (!WriteOut(options, bgra))
        return 1;
    std::printf("%s: %s of %d x %d\n", options.output.c_str(), what, size, size);
    return 0;
}

int MakeRain(const Options& options)
{
    return WriteAlphaSprite(options, "rain streaks", [](double u, double v) {
        // Thin streaks in columns, each broken along its length at a phase of its own.
        constexpr int kColumns = 48;
        const double column = u * kColumns;
        const int c = static_cast<int>(column);
        const double across = column - c - 0.5;
        const double phase = LatticeValue(c, 0, kColumns, 0xA11Au);
        const double along = std::fmod(v * 3.0 + phase * 3.0, 1.0);
        const double width = std::exp(-across * across / 0.004);
        const double length = along < 0.6 ? std::sin(along / 0.6 * kPi) : 0.0;
        return 0.85 * width * length;
    });
}

int MakeRainSpark(const Options& options)
{
    return WriteAlphaSprite(options, "rain splash", [](double u, double v) {
        // A small crown: bright at the bottom centre, droplets thrown up and out.
        const double dx = (u - 0.5) * 2.0, dy = 1.0 - v;
        const double r = std::sqrt(dx * dx + dy * dy);
        const double crown = std::exp(-std::pow((r - 0.55) / 0.12, 2.0)) * (dy > 0.05 ? 1.0 : 0.0);
        const double base = std::exp(-(dx * dx) / 0.08 - (dy * dy) / 0.01);
        return std::min(1.0, 0.8 * crown + base);
    });
}


// A colour sprite: (b, g, r, a) in 0..1 from (u, v) in 0..1.
template <class Colour>
int WriteColourSprite(const Options& options, const char* what, Colour colour)
{
    const int size = options.size;
    std::vector<uint8_t> bgra(static_cast<size_t>(size) * size * 4, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double c[4] = {0.0, 0.0, 0.0, 0.0};
            colour((x + 0.5) / size, (y + 0.5) / size, c);
            for (int i = 0; i < 4; ++i)
                bgra[(static_cast<size_t>(y) * size + x) * 4 + i] =
                    static_cast<uint8_t>(std::lround(std::clamp(c[i], 0.0, 1.0) * 255.0));
        }
    if (!WriteOut(options, bgra))
        return 1;
    std::printf("%s: %s of %d x %d\n", options.output.c_str(), what, size, size);
    return 0;
}

int MakePaper(const Options& options)
{
    return WriteColourSprite(options, "paper sheet", [](double u, double v, double* c) {
        // An off-white sheet with a thin margin, a heading and a few lines of grey text.
        const bool sheet = u > 0.08 && u < 0.92 && v > 0.04 && v < 0.96;
        if (!sheet)
            return;
        double shade = 0.93 - 0.05 * Fractal(u * 3.0, v * 3.0, 0x9A9E4u);
        const double row = (v - 0.16) / 0.09;
        const int line = static_cast<int>(std::floor(row));
        const double inRow = row - line;
        const double lineEnd = 0.82 - 0.25 * LatticeValue(line, 1, 16, 0x7E47u);
        const bool heading = v > 0.08 && v < 0.12 && u > 0.2 && u < 0.6;
        const bool text = line >= 0 && line < 8 && inRow > 0.35 && inRow < 0.6 && u > 0.16 && u < lineEnd;
        if (heading)
            shade = 0.25;
        else if (text)
            shade *= 0.55;
        c[0] = shade * 0.96; // a warm white
        c[1] = shade * 0.98;
        c[2] = shade;
        c[3] = 1.0;
    });
}

int MakeLeaf(const Options& options)
{
    return WriteColourSprite(options, "leaf", [](double u, double v, double* c) {
        // A pointed leaf along u: its half width follows sin(pi u), with a stalk at u < 0.1.
        const double along = (u - 0.1) / 0.85;
        const double across = std::fabs(v - 0.5) * 2.0;
        const bool stalk = u >= 0.02 && u <= 0.12 && across < 0.05;
        if (along <= 0.0 || along >= 1.0) {
            if (stalk) {
                c[0] = 0.10, c[1] = 0.30, c[2] = 0.40, c[3] = 1.0;
            }
            return;
        }
        const double halfWidth = 0.9 * std::pow(std::sin(kPi * along), 0.8) * (1.0 - 0.25 * along);
        if (across > halfWidth)
            return;
        // Green at the stalk turning to brown at the tip, darker along the veins.
        const double autumn = std::clamp(along * 1.2 + 0.3 * Fractal(u * 4.0, v * 4.0, 0x1EAFu) - 0.2, 0.0, 1.0);
        double r = 0.25 + 0.35 * autumn, g = 0.55 - 0.2 * autumn, b = 0.12;
        const double vein = std::fabs(v - 0.5) < 0.025 ? 0.7 : 1.0;
        const double side = std::fmod(along * 6.0 - across * 2.0 + 10.0, 1.0);
        const double sideVein = side < 0.06 ? 0.82 : 1.0;
        const double k = vein * sideVein;
        c[0] = b * k, c[1] = g * k, c[2] = r * k, c[3] = 1.0;
    });
}
} // namespace


// ocean: the water's colour for the plain surface pass, tiling: deep blue-green with
// slow lighter streaks, mostly opaque (32-bit TGA).
int MakeOcean(const Options& options)
{
    return WriteColourSprite(options, "ocean water", [](double u, double v, double* c) {
        const double swell = Fractal(u, v, 0x0CEA1u);
        const double streak = std::pow(Fractal(u * 2.0, v, 0x57EA4u), 3.0);
        c[0] = 0.42 + 0.18 * swell + 0.20 * streak; // blue
        c[1] = 0.30 + 0.14 * swell + 0.18 * streak; // green
        c[2] = 0.08 + 0.06 * swell + 0.12 * streak; // red
        c[3] = 0.72 + 0.18 * swell;
    });
}

// foam: white froth where the surface folds, tiling: clusters of bubbles whose alpha
// comes from thresholded noise (32-bit TGA).
int MakeFoam(const Options& options)
{
    return WriteAlphaSprite(options, "foam", [](double u, double v) {
        const double cluster = Fractal(u, v, 0xF0A3u);
        const double bubbles = ValueNoise(u, v, 32, 0xB0BB1Eu);
        return std::clamp((cluster - 0.42) * 3.0, 0.0, 1.0) * (0.55 + 0.45 * bubbles);
    });
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string_view recipe = argv[1];
    Options options;
    if (recipe == "caustics" && ParseOptions(argc, argv, options, true))
        return MakeCaustics(options);
    if (recipe == "smoke" && ParseOptions(argc, argv, options, false))
        return MakeSmoke(options);
    if (recipe == "shadow" && ParseOptions(argc, argv, options, false))
        return MakeShadow(options);
    if (recipe == "highlight" && ParseOptions(argc, argv, options, false))
        return MakeHighlight(options);
    if (recipe == "sun" && ParseOptions(argc, argv, options, false))
        return MakeSun(options);
    if (recipe == "moon" && ParseOptions(argc, argv, options, false))
        return MakeMoon(options);
    if (recipe == "redplanet" && ParseOptions(argc, argv, options, false))
        return MakeRedPlanet(options);
    if (recipe == "term" && ParseOptions(argc, argv, options, false))
        return MakeTerminator(options);
    if (recipe == "clouds1" && ParseOptions(argc, argv, options, false))
        return WriteClouds(options, "scattered clouds", 0.45, 0.98, 0.80, 0xC10D1u);
    if (recipe == "clouds2" && ParseOptions(argc, argv, options, false))
        return WriteClouds(options, "overcast", 0.85, 0.78, 0.55, 0xC10D2u);
    if (recipe == "clouds3" && ParseOptions(argc, argv, options, false))
        return WriteClouds(options, "storm clouds", 1.0, 0.45, 0.22, 0xC10D3u);
    if (recipe == "rain" && ParseOptions(argc, argv, options, false))
        return MakeRain(options);
    if (recipe == "rainspark" && ParseOptions(argc, argv, options, false))
        return MakeRainSpark(options);
    if (recipe == "paper" && ParseOptions(argc, argv, options, false))
        return MakePaper(options);
    if (recipe == "leaf" && ParseOptions(argc, argv, options, false))
        return MakeLeaf(options);
    if (recipe == "ocean" && ParseOptions(argc, argv, options, false))
        return MakeOcean(options);
    if (recipe == "foam" && ParseOptions(argc, argv, options, false))
        return MakeFoam(options);
    return Usage();
}
