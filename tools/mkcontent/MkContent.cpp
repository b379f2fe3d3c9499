// mkcontent: content the game loads that is drawn by code instead of kept in the repo.
//
//   mkcontent intro OUT.avi [--seconds N] [--size WxH] [--fps N] [--logo PICTURE]
//             [--figures PICTURE]
//   mkcontent bumpmaps OUTDIR
//
// writes an intro film. With the logo and the figures' picture (PNG or JPEG): the logo
// rises out of black, gives way to the figures drawing slowly closer, and the film
// fades out. Without them: a chessboard whose squares light up one by one over a slowly
// moving colour wash, with a bar along the bottom that fills as the film runs. The film
// is read back before the tool reports success.
//
// bumpmaps: the water's 26 animated bump frames OUTDIR/bumpmap00_bump.tga .. 25: the
// water's own "savebump" height frames of a fixed sea, spread over the bytes, rewritten
// as 32-bit images whose lowest byte is the height.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "audio/AviFormat.h"
#include "audio/AviReader.h"
#include "audio/AviRecorder.h"
#include "core/FileRoutines.h"
#include "core/Random.h"
#include "env/ChoppyOceanSpectrum.h"
#include "env/Water.h"
#include "platform/gfx/PictureDecoders.h"

namespace {

struct IntroOptions {
    std::string output;
    int seconds = 3;
    int width = 160;
    int height = 120;
    int fps = 25;
    std::string logo, figures;
};

int Usage()
{
    std::fprintf(stderr, "usage: mkcontent intro OUT.avi [--seconds N] [--size WxH] [--fps N] [--logo PICTURE]\n"
                         "                [--figures PICTURE]\n"
                         "       mkcontent bumpmaps OUTDIR\n");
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

bool ParseIntroOptions(int argc, char** argv, IntroOptions& options)
{
    if (argc < 3)
        return false;
    options.output = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string_view value = argv[++i];
        if (arg == "--seconds") {
            if (!ParseInt(value, options.seconds, 1, 60))
                return false;
        } else if (arg == "--fps") {
            if (!ParseInt(value, options.fps, 1, 60))
                return false;
        } else if (arg == "--size") {
            const size_t x = value.find('x');
            if (x == std::string_view::npos || !ParseInt(value.substr(0, x), options.width, 8, 1920) ||
                !ParseInt(value.substr(x + 1), options.height, 8, 1080))
                return false;
        } else if (arg == "--logo") {
            options.logo = value;
        } else if (arg == "--figures") {
            options.figures = value;
        } else {
            return false;
        }
    }
    return true;
}

struct Colour {
    double r, g, b;
};

Colour Mix(const Colour& a, const Colour& b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// One frame as the recorder takes it: rows bottom-up, 3 bytes B, G, R per pixel.
void DrawIntroFrame(const IntroOptions& o, int frame, int frameCount, std::vector<uint8_t>& pixels)
{
    const double progress = frameCount > 1 ? double(frame) / (frameCount - 1) : 1.0;
    const double time = double(frame) / o.fps;
    const int boardSize = std::min(o.width, o.height) * 3 / 4 / 8 * 8;
    const int square = boardSize / 8;
    const int boardX = (o.width - boardSize) / 2;
    const int boardY = (o.height - boardSize) / 2 - o.height / 16;
    const int lit = static_cast<int>(std::ceil(progress * 64));
    const int barHeight = std::max(2, o.height / 30);
    const int barTop = o.height - barHeight * 2;

    for (int y = 0; y < o.height; ++y) {
        uint8_t* row = &pixels[size_t(o.height - 1 - y) * o.width * 3]; // y counts from the top
        for (int x = 0; x < o.width; ++x) {
            const double wave = 0.5 + 0.5 * std::sin(x * 0.05 + y * 0.03 + time * 1.7);
            Colour c = Mix({0.05, 0.06, 0.16}, {0.18, 0.10, 0.26}, wave);
            const int bx = x - boardX, by = y - boardY;
            if (bx >= 0 && by >= 0 && bx < boardSize && by < boardSize) {
                const int file = bx / square, rank = by / square;
                const bool light = (file + rank) % 2 == 0;
                const int order = rank * 8 + (rank % 2 ? 7 - file : file); // lit row by row, back and forth
                const Colour colour = light ? Colour{0.93, 0.86, 0.70} : Colour{0.45, 0.30, 0.20};
                c = order < lit ? colour : Mix(c, colour, 0.15);
            }
            if (y >= barTop && y < barTop + barHeight && x < static_cast<int>(progress * o.width))
                c = {0.95, 0.95, 0.95};
            row[x * 3 + 0] = static_cast<uint8_t>(std::lround(c.b * 255));
            row[x * 3 + 1] = static_cast<uint8_t>(std::lround(c.g * 255));
            row[x * 3 + 2] = static_cast<uint8_t>(std::lround(c.r * 255));
        }
    }
}

// A PNG or JPEG file's pixels; false with a message when it cannot be read.
bool ReadPicture(const std::string& path, platform::gfx::DecodedPicture& out)
{
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(file);
    }
    std::string error;
    const bool png = bytes.size() > 4 && bytes[0] == 0x89 && bytes[1] == 'P';
    if (!bytes.empty() && (png ? platform::gfx::DecodePngPicture(bytes.data(), bytes.size(), out, error)
                               : platform::gfx::DecodeJpegPicture(bytes.data(), bytes.size(), out, error)))
        return true;
    std::fprintf(stderr, "mkcontent: %s: %s\n", path.c_str(), bytes.empty() ? "cannot be read" : error.c_str());
    return false;
}

// The picture's colour at (u, v) in 0..1, bilinear; black outside it.
Colour Sample(const platform::gfx::DecodedPicture& p, double u, double v)
{
    if (u < 0 || v < 0 || u >= 1 || v >= 1 || p.width == 0 || p.height == 0)
        return {0, 0, 0};
    const double x = u * p.width - 0.5, y = v * p.height - 0.5;
    const int x0 = std::clamp(int(std::floor(x)), 0, int(p.width) - 1), y0 = std::clamp(int(std::floor(y)), 0, int(p.height) - 1);
    const int x1 = std::min(x0 + 1, int(p.width) - 1), y1 = std::min(y0 + 1, int(p.height) - 1);
    const double fx = std::clamp(x - x0, 0.0, 1.0), fy = std::clamp(y - y0, 0.0, 1.0);
    auto at = [&](int px, int py) {
        const uint8_t* b = &p.bgra[(size_t(py) * p.width + px) * 4];
        return Colour{b[2] / 255.0, b[1] / 255.0, b[0] / 255.0};
    };
    return Mix(Mix(at(x0, y0), at(x1, y0), fx), Mix(at(x0, y1), at(x1, y1), fx), fy);
}

// The picture fitted inside the frame (kept in proportion), scaled by zoom about the
// middle, at (u, v) of the frame.
Colour Fitted(const platform::gfx::DecodedPicture& p, const IntroOptions& o, double u, double v, double zoom)
{
    const double frameAspect = double(o.width) / o.height, aspect = double(p.width) / p.height;
    double w = 1, h = 1; // the picture's share of the frame
    if (aspect > frameAspect)
        h = frameAspect / aspect;
    else
        w = aspect / frameAspect;
    return Sample(p, (u - 0.5) / (w * zoom) + 0.5, (v - 0.5) / (h * zoom) + 0.5);
}

// The film of the game: the logo out of black (the first 40%), the figures drawing
// closer (to 90%), then black again.
void DrawPictureFrame(const IntroOptions& o, const platform::gfx::DecodedPicture& logo,
                      const platform::gfx::DecodedPicture& figures, int frame, int frameCount,
                      std::vector<uint8_t>& pixels)
{
    const double t = frameCount > 1 ? double(frame) / (frameCount - 1) : 1.0;
    const double logoIn = std::clamp(t / 0.15, 0.0, 1.0);
    const double toFigures = std::clamp((t - 0.35) / 0.1, 0.0, 1.0);
    const double fadeOut = std::clamp((1.0 - t) / 0.1, 0.0, 1.0);
    const double zoom = 0.92 + 0.12 * std::clamp((t - 0.35) / 0.65, 0.0, 1.0);
    for (int y = 0; y < o.height; ++y) {
        uint8_t* row = &pixels[size_t(o.height - 1 - y) * o.width * 3]; // y counts from the top
        const double v = (y + 0.5) / o.height;
        for (int x = 0; x < o.width; ++x) {
            const double u = (x + 0.5) / o.width;
            Colour c = {0, 0, 0};
            if (toFigures < 1)
                c = Mix(c, Fitted(logo, o, u, v, 1.0), logoIn * (1 - toFigures));
            if (toFigures > 0) {
                const Colour f = Fitted(figures, o, u, v, zoom);
                c = {c.r + f.r * toFigures, c.g + f.g * toFigures, c.b + f.b * toFigures};
            }
            c = {c.r * fadeOut, c.g * fadeOut, c.b * fadeOut};
            row[x * 3 + 0] = static_cast<uint8_t>(std::lround(std::clamp(c.b, 0.0, 1.0) * 255));
            row[x * 3 + 1] = static_cast<uint8_t>(std::lround(std::clamp(c.g, 0.0, 1.0) * 255));
            row[x * 3 + 2] = static_cast<uint8_t>(std::lround(std::clamp(c.r, 0.0, 1.0) * 255));
        }
    }
}

int MakeIntro(const IntroOptions& o)
{
    platform::gfx::DecodedPicture logo, figures;
    const bool pictures = !o.logo.empty() || !o.figures.empty();
    if (pictures && (!ReadPicture(o.logo, logo) || !ReadPicture(o.figures, figures)))
        return 1;

    const std::filesystem::path folder = std::filesystem::path(o.output).parent_path();
    std::error_code error;
    if (!folder.empty())
        std::filesystem::create_directories(folder, error);

    avi::BitmapInfoHeader bi;
    bi.width = o.width;
    bi.height = o.height;
    bi.bitCount = 24;
    bi.sizeImage = avi::DibStride(uint32_t(o.width), 24) * uint32_t(o.height);
    bi.xPelsPerMeter = 1024;
    bi.yPelsPerMeter = 1024;
    uint8_t raw[avi::kBitmapHeaderSize];
    bi.ToBytes(raw);

    CAviRecorder recorder(o.output.c_str(), raw, o.fps);
    if (recorder.Open() != 0) {
        std::fprintf(stderr, "mkcontent: %s\n", recorder.GetStatus().c_str());
        return 1;
    }
    const int frameCount = o.seconds * o.fps;
    std::vector<uint8_t> pixels(size_t(o.width) * o.height * 3);
    for (int frame = 0; frame < frameCount; ++frame) {
        if (pictures)
            DrawPictureFrame(o, logo, figures, frame, frameCount, pixels);
        else
            DrawIntroFrame(o, frame, frameCount, pixels);
        if (recorder.WriteFrame(pixels.data()) != 0) {
            std::fprintf(stderr, "mkcontent: %s\n", recorder.GetStatus().c_str());
            return 1;
        }
    }
    recorder.Close();
    if (recorder.GetStatus() != "Ok") {
        std::fprintf(stderr, "mkcontent: %s\n", recorder.GetStatus().c_str());
        return 1;
    }

    CAviReader check;
    if (check.Open(recorder.GetFileName()) != AviOpenResult::Ok || check.FrameCount() != uint32_t(frameCount) ||
        check.Width() != o.width || check.Height() != o.height) {
        std::fprintf(stderr, "mkcontent: %s does not read back\n", recorder.GetFileName().c_str());
        return 1;
    }
    std::printf("%s: %d frames of %d x %d at %d fps\n", recorder.GetFileName().c_str(), frameCount, o.width,
        o.height, o.fps);
    return 0;
}

constexpr uint32_t kBumpSeed = 0xB0A7u;
constexpr float kBumpWind = 10.0f;
constexpr float kBumpStep = 0.1f;
constexpr int kBumpFrames = 26;

// Heights of a 24-bit grey TGA rewritten as a 32-bit one (blue = green = red = height,
// opaque), rows and origin kept.
bool WidenTga(const std::string& from, const std::string& to)
{
    std::vector<uint8_t> source;
    if (FILE* file = std::fopen(from.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            source.insert(source.end(), buffer, buffer + n);
        std::fclose(file);
    }
    if (source.size() < 18 || source[2] != 2 || source[16] != 24)
        return false;
    const size_t width = source[12] | (source[13] << 8), height = source[14] | (source[15] << 8);
    if (source.size() < 18 + source[0] + width * height * 3)
        return false;
    std::vector<uint8_t> file(source.begin(), source.begin() + 18);
    file[0] = 0;
    file[16] = 32;
    file[17] = static_cast<uint8_t>((source[17] & 0x30) | 8);
    const uint8_t* pixels = source.data() + 18 + source[0];
    for (size_t i = 0; i < width * height; ++i)
        file.insert(file.end(), {pixels[i * 3], pixels[i * 3], pixels[i * 3], 255});
    std::string error;
    return WriteWholeFile(to.c_str(), file, error);
}

int MakeBumpMaps(const std::string& folder)
{
    // A first look at the same sea gives the height range the bytes cover.
    SRand15(kBumpSeed);
    COceanSpectrum::ResetGaussianSpare();
    float low = 0.0f, high = 0.0f;
    {
        CChoppyOceanSpectrum sea(0.0f, 7, 7, 0.0008f, OceanVec2{kBumpWind, 0.0f}, 100.0f, 100.0f);
        for (int frame = 0; frame < kBumpFrames; ++frame) {
            sea.Evaluate(frame * kBumpStep);
            for (uint32_t i = 0; i < sea.GetN() * sea.GetM(); ++i) {
                low = std::min(low, sea.GetHeights()[i].real());
                high = std::max(high, sea.GetHeights()[i].real());
            }
        }
    }
    const float scale = high > low ? 255.0f / (high - low) : 1.0f;
    SRand15(kBumpSeed);
    COceanSpectrum::ResetGaussianSpare();
    qimWater water(0, 1);
    if (!water.SaveBumpFrames(folder, kBumpWind, scale, low, kBumpStep)) {
        std::fprintf(stderr, "%s: cannot write the height frames\n", folder.c_str());
        return 1;
    }
    for (int frame = 0; frame < qimWater::kSaveBumpFrameCount; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "/bumpmap%02d.tga", frame);
        const std::string heights = folder + name;
        std::snprintf(name, sizeof name, "/bumpmap%02d_bump.tga", frame);
        if (frame < kBumpFrames && !WidenTga(heights, folder + name)) {
            std::fprintf(stderr, "%s: cannot convert\n", heights.c_str());
            return 1;
        }
        std::remove(heights.c_str());
    }
    std::printf("%s: %d bump frames of 128 x 128\n", folder.c_str(), kBumpFrames);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "intro") == 0) {
        IntroOptions options;
        if (!ParseIntroOptions(argc, argv, options))
            return Usage();
        return MakeIntro(options);
    }
    if (argc == 3 && std::strcmp(argv[1], "bumpmaps") == 0)
        return MakeBumpMaps(argv[2]);
    return Usage();
}
