// shot-compare: how much two pictures of the same size differ inside a rectangle.
//
//   shot-compare A.tga B.tga [LEFT TOP RIGHT BOTTOM]
//
// Reads the uncompressed 24- or 32-bit TGA files the tools write (rows bottom-up or
// top-down) and prints one line for the rectangle (pixels, y from the top, right and
// bottom excluded; the whole picture by default, clipped to it):
//
//   pixels N mean M changed C
//
// M is the mean absolute difference of the colour channels (0..255) and C the number of
// pixels one of whose channels differs by more than 32. Exit status 1 when a file cannot
// be read or the sizes differ, 2 for wrong arguments.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kChangedThreshold = 32;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // rows top-down
};

bool ReadTga(const std::string& path, Picture& out)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (bytes.size() < 18)
        return false;
    const int idLength = bytes[0];
    const int type = bytes[2];
    const int width = bytes[12] | bytes[13] << 8;
    const int height = bytes[14] | bytes[15] << 8;
    const int bits = bytes[16];
    const bool topDown = (bytes[17] & 0x20) != 0;
    if (bytes[1] != 0 || type != 2 || (bits != 24 && bits != 32) || width <= 0 || height <= 0)
        return false;
    const size_t stride = static_cast<size_t>(bits / 8);
    const size_t start = 18 + static_cast<size_t>(idLength);
    if (bytes.size() < start + static_cast<size_t>(width) * static_cast<size_t>(height) * stride)
        return false;
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        const int row = topDown ? y : height - 1 - y;
        const uint8_t* src = &bytes[start + static_cast<size_t>(row) * static_cast<size_t>(width) * stride];
        uint8_t* dst = &out.rgb[static_cast<size_t>(y) * static_cast<size_t>(width) * 3];
        for (int x = 0; x < width; ++x, src += stride, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return true;
}

bool ParseEdge(const char* text, int& out)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || std::fabs(value) > 1e6)
        return false;
    out = static_cast<int>(std::lround(value));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 7) {
        std::fprintf(stderr, "usage: shot-compare A.tga B.tga [LEFT TOP RIGHT BOTTOM]\n");
        return 2;
    }
    Picture a, b;
    if (!ReadTga(argv[1], a) || !ReadTga(argv[2], b)) {
        std::fprintf(stderr, "shot-compare: cannot read %s\n", a.width ? argv[2] : argv[1]);
        return 1;
    }
    if (a.width != b.width || a.height != b.height) {
        std::fprintf(stderr, "shot-compare: sizes differ (%dx%d, %dx%d)\n", a.width, a.height, b.width, b.height);
        return 1;
    }
    int left = 0, top = 0, right = a.width, bottom = a.height;
    if (argc == 7 && (!ParseEdge(argv[3], left) || !ParseEdge(argv[4], top) || !ParseEdge(argv[5], right) ||
                      !ParseEdge(argv[6], bottom))) {
        std::fprintf(stderr, "shot-compare: the rectangle needs four numbers\n");
        return 2;
    }
    left = std::clamp(left, 0, a.width);
    right = std::clamp(right, left, a.width);
    top = std::clamp(top, 0, a.height);
    bottom = std::clamp(bottom, top, a.height);

    long long pixels = 0, changed = 0, sum = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x)) * 3;
            int largest = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(a.rgb[at + c] - b.rgb[at + c]);
                sum += d;
                largest = std::max(largest, d);
            }
            ++pixels;
            changed += largest > kChangedThreshold;
        }
    }
    const double mean = pixels ? static_cast<double>(sum) / (3.0 * static_cast<double>(pixels)) : 0.0;
    std::printf("pixels %lld mean %.3f changed %lld\n", pixels, mean, changed);
    return 0;
}
