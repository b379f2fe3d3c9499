// mkgui: draws the interface art. "mkgui all OUT" writes under OUT:
//   Textures/GUI/  window frame (GUIBar, GUICorner), control textures (GUIBorder,
//                  GUIArrowUp, GUISlider, GUISliderCursor, GUICheckbox), the six figure
//                  icons (GUIKing .. GUIPawn, white, tinted by the game per side) and
//                  the gold arrow cursor.cur and the 2D board GUIBoard;
//   Textures/Board/Board1  the 2D board's last-move marker;
//   Textures/Tutorial/  the tutorial's pictures;
//   textures/pics/logo.jpg  the title picture, the word "Torvane" set with FreeType.
// Everything is drawn from code with fixed parameters, so every run writes the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <jpeglib.h>

namespace fs = std::filesystem;

namespace {

// Channels run from 0 to 1 with straight alpha, so colour is not multiplied by alpha. The defaults
// give fully transparent black, which is also what an Image is filled with when no colour is
// passed.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

// Returns a at t = 0 and b at t = 1; t is not clamped here. Alpha is blended like the colours, so
// drawing code that needs its own alpha sets it after the last Mix.
Rgba Mix(const Rgba& a, const Rgba& b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Source over destination, straight alpha.
Rgba Over(const Rgba& top, const Rgba& under)
{
    // What the top leaves uncovered is filled by the layer below: 0.5 over 1.0 gives 0.5 + 1.0 *
    // 0.5 = 1.0.
    const float a = top.a + under.a * (1.0f - top.a);
    // Nothing is visible in either layer, and the division by a below would be by zero.
    if (a <= 0.0f)
        return {};
    // Each colour is weighted by the alpha it contributes, then divided by the total to get back
    // to straight alpha. White at alpha 0.5 over an opaque 0.06 gives 1 * 0.5 + 0.06 * 0.5 = 0.53.
    auto c = [&](float t, float u) { return (t * top.a + u * under.a * (1.0f - top.a)) / a; };
    return {c(top.r, under.r), c(top.g, under.g), c(top.b, under.b), a};
}

// A pixel grid stored row by row with the top row first, an order WriteTga relies on when it walks
// px directly. At does no bounds check, so callers that look at neighbours must test the
// coordinates first.
struct Image {
    int w = 0, h = 0;
    std::vector<Rgba> px;
    Image(int width, int height, Rgba fill = {}) : w(width), h(height), px(static_cast<size_t>(width * height), fill) {}
    Rgba& At(int x, int y) { return px[static_cast<size_t>(y * w + x)]; }
    const Rgba& At(int x, int y) const { return px[static_cast<size_t>(y * w + x)]; }
};

// Gold and slate of the interface.
const Rgba kGoldLight{1.00f, 0.88f, 0.55f, 1.0f};
const Rgba kGold{0.86f, 0.66f, 0.28f, 1.0f};
const Rgba kGoldDark{0.45f, 0.31f, 0.10f, 1.0f};
const Rgba kSlate{0.16f, 0.18f, 0.22f, 1.0f};

uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Creates the parent folders of a file. The error code is tested rather than the return value,
// because create_directories also returns false when the folder already exists.
bool MakeFolder(const fs::path& file)
{
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    return !ec;
}

// 32-bit uncompressed TGA, rows top-down.
bool WriteTga(const fs::path& path, const Image& image)
{
    if (!MakeFolder(path))
        return false;
    std::ofstream out(path, std::ios::binary);
    // Fields left at zero mean no image ID, no colour map and an origin of 0, 0.
    uint8_t header[18] = {};
    // Type 2 is uncompressed true colour.
    header[2] = 2;
    // Sizes are stored low byte first: a width of 256 is written as 0x00, 0x01.
    header[12] = static_cast<uint8_t>(image.w & 0xFF);
    header[13] = static_cast<uint8_t>(image.w >> 8);
    header[14] = static_cast<uint8_t>(image.h & 0xFF);
    header[15] = static_cast<uint8_t>(image.h >> 8);
    header[16] = 32;
    header[17] = 0x28; // top-left origin, 8 alpha bits
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    // The pixels go out in storage order, which is right only because the descriptor byte above
    // declares a top-left origin. TGA wants blue first.
    for (const Rgba& p : image.px) {
        const uint8_t bgra[4] = {Byte(p.b), Byte(p.g), Byte(p.r), Byte(p.a)};
        out.write(reinterpret_cast<const char*>(bgra), 4);
    }
    // A failed open leaves the stream in a failed state that the writes do not clear, so this one
    // test covers the open too.
    return static_cast<bool>(out);
}

// Appends the low 16 bits, low byte first, whatever the byte order of the machine; higher bits are
// dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
// The low half goes first, so 22 is written as the bytes 22, 0, 0, 0.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A cursor file with one 32-bit picture and its AND mask.
bool WriteCursor(const fs::path& path, const Image& image, int hotX, int hotY)
{
    if (!MakeFolder(path))
        return false;
    // Mask rows hold one bit per pixel and are padded to a multiple of four bytes: 32 pixels take
    // 4 bytes, 33 would take 8.
    const uint32_t maskRow = static_cast<uint32_t>(((image.w + 31) / 32) * 4);
    // Header, colour pixels and mask together. For a 32 x 32 picture this is 40 + 4096 + 4 * 32 =
    // 4264.
    const uint32_t bitmapBytes = 40 + static_cast<uint32_t>(image.w * image.h * 4) + maskRow * static_cast<uint32_t>(image.h);
    std::vector<uint8_t> out;
    // The six-byte directory header: a reserved zero, the file type and the number of pictures.
    Put16(out, 0);
    Put16(out, 2); // cursor
    Put16(out, 1);
    // The directory entry has one byte for each dimension, and the format reads 0 as 256.
    out.push_back(static_cast<uint8_t>(image.w));
    out.push_back(static_cast<uint8_t>(image.h));
    out.push_back(0);
    out.push_back(0);
    // In a cursor these two fields hold the hot spot; an icon uses the same place for planes and
    // bit depth.
    Put16(out, static_cast<uint32_t>(hotX));
    Put16(out, static_cast<uint32_t>(hotY));
    Put32(out, bitmapBytes);
    // Offset of the bitmap from the start of the file: 6 bytes of header plus the 16-byte entry.
    // It must change if anything is added before the bitmap.
    Put32(out, 22);
    // The bitmap header starts here with its own size, 40 bytes.
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(image.w));
    // The height counts the colour rows and the mask rows together, so a 32-pixel picture states
    // 64.
    Put32(out, static_cast<uint32_t>(image.h * 2));
    Put16(out, 1);
    Put16(out, 32);
    // The last six header fields are compression, image size, two resolutions and two palette
    // counts. Zero means uncompressed with no palette, and these 24 bytes complete the 40.
    for (int i = 0; i < 6; ++i)
        Put32(out, 0);
    // A positive bitmap height means the rows are stored bottom-up, so the top-down image is
    // walked in reverse.
    for (int y = image.h - 1; y >= 0; --y) {
        for (int x = 0; x < image.w; ++x) {
            const Rgba& p = image.At(x, y);
            out.push_back(Byte(p.b));
            out.push_back(Byte(p.g));
            out.push_back(Byte(p.r));
            out.push_back(Byte(p.a));
        }
    }
    for (int y = image.h - 1; y >= 0; --y) {
        std::vector<uint8_t> row(maskRow, 0);
        for (int x = 0; x < image.w; ++x) {
            // A set bit marks a see-through pixel, with the leftmost pixel in the highest bit: x =
            // 10 sets 0x20 in byte 1. The rows are bottom-up like the colours.
            if (image.At(x, y).a < 0.5f)
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

bool WriteJpeg(const fs::path& path, const Image& image, int quality)
{
    if (!MakeFolder(path))
        return false;
    FILE* file = std::fopen(path.string().c_str(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(image.w);
    info.image_height = static_cast<JDIMENSION>(image.h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. The quality comes afterwards,
    // because setting the defaults would replace it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(image.w) * 3);
    for (int y = 0; y < image.h; ++y) {
        // JPEG has no alpha, so only the three colours are copied and the picture should already
        // be opaque.
        for (int x = 0; x < image.w; ++x) {
            const Rgba& p = image.At(x, y);
            row[static_cast<size_t>(x) * 3 + 0] = Byte(p.r);
            row[static_cast<size_t>(x) * 3 + 1] = Byte(p.g);
            row[static_cast<size_t>(x) * 3 + 2] = Byte(p.b);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // This writes out what the compressor still holds, so it must come before the file is closed.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Closing flushes the buffered bytes, so a failure to write them can show up only here.
    return std::fclose(file) == 0;
}

// Coverage of a shape over each pixel, 4 x 4 samples; inside(x, y) in pixel units.
using Shape = std::function<bool(float, float)>;
// The samples sit at the centres of a 4 x 4 grid inside the pixel: for x = 5 they are 5.125,
// 5.375, 5.625 and 5.875. The result moves in steps of 1/16, which gives the soft edges used as
// alpha or as a blend weight.
float Coverage(const Shape& inside, int x, int y)
{
    int n = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
            n += inside(static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4.0f,
                        static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4.0f)
                     ? 1
                     : 0;
    return static_cast<float>(n) / 16.0f;
}

// Even-odd test: a ray runs from the point towards larger x, and each edge it crosses flips the
// answer. Concave outlines work and the winding direction does not matter.
bool InPolygon(const std::vector<std::pair<float, float>>& poly, float x, float y)
{
    bool in = false;
    // j trails i by one and starts at the last point, so the closing edge is tested as well.
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto [xi, yi] = poly[i];
        const auto [xj, yj] = poly[j];
        // The first comparison skips edges that do not span y, which also rules out yi == yj and a
        // division by zero. For the triangle in DrawArrowUp at (8, 4), the sloping sides are
        // crossed at x = 11.5 and 4.5; only 11.5 lies to the right, so one flip leaves the point
        // inside.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            in = !in;
    }
    return in;
}

bool InCircle(float cx, float cy, float r, float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }
// The right and bottom edges are excluded, so two boxes that share an edge never both claim a
// point.
bool InBox(float x0, float y0, float x1, float y1, float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; }

// The window edge bar, 64 x 16: a gold rail between two dark lines, with rivets.
Image DrawBar()
{
    Image image(64, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Runs from 0 on the top row to 1 on row 15, so the rail darkens downwards.
            const float t = static_cast<float>(y) / 15.0f;
            Rgba c = Mix(kGoldLight, kGoldDark, t);
            c.a = 1.0f;
            if (y == 0 || y == 15)
                c = {0.08f, 0.06f, 0.03f, 1.0f};
            else if (y >= 6 && y <= 9)
                c = Mix(kSlate, kGoldDark, 0.35f);
            // Blended after the row colours so that the rivet lies over the slate groove. Its
            // radius of 2.5 around y = 8 reaches slightly beyond rows 6 to 9.
            const float rivet = Coverage([](float px, float py) { return InCircle(32.0f, 8.0f, 2.5f, px, py); }, x, y);
            c = Mix(c, kGoldLight, rivet);
            image.At(x, y) = c;
        }
    }
    return image;
}

// A corner piece, 16 x 16, for the top-left corner (mirrored for the others).
Image DrawCorner()
{
    Image image(16, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Cuts off the lower right along a diagonal. Pixel (12, 11) has 6 of its 16 samples
            // below 24, so its alpha is 0.375.
            const float plate = Coverage([](float px, float py) { return px + py < 24.0f; }, x, y);
            const float gem = Coverage([](float px, float py) { return InCircle(6.0f, 6.0f, 3.5f, px, py); }, x, y);
            Rgba c = Mix(kGoldLight, kGoldDark, static_cast<float>(x + y) / 30.0f);
            c = Mix(c, {0.75f, 0.12f, 0.10f, 1.0f}, gem);
            // Only alpha carries the cut edge; the colour stays full there, as straight alpha
            // requires.
            c.a = plate;
            image.At(x, y) = c;
        }
    }
    return image;
}

// The thin frame line, 32 x 4: gold with a darker stitch every 8 pixels.
Image DrawBorder()
{
    // The dark columns are 7, 15, 23 and 31. The width is a multiple of 8, so the stitches stay
    // evenly spaced when copies are laid end to end.
    Image image(32, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 32; ++x)
            image.At(x, y) = (x % 8 == 7) ? kGoldDark : Mix(kGoldLight, kGold, static_cast<float>(y) / 3.0f);
    return image;
}

// An up arrow, 16 x 8.
Image DrawArrowUp()
{
    Image image(16, 8);
    const std::vector<std::pair<float, float>> tri = {{8.0f, 0.5f}, {15.0f, 7.5f}, {1.0f, 7.5f}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            Rgba c = Mix(kGoldLight, kGold, static_cast<float>(y) / 7.0f);
            c.a = Coverage([&tri](float px, float py) { return InPolygon(tri, px, py); }, x, y);
            image.At(x, y) = c;
        }
    return image;
}

// The slider track, 128 x 16: a dark groove with a gold edge, see-through around it.
Image DrawSlider()
{
    Image image(128, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 128; ++x) {
            // Rows outside the groove keep this transparent value. Rows 6 and 9 become opaque
            // gold, rows 7 and 8 nearly opaque black.
            Rgba c{};
            if (y >= 6 && y <= 9)
                c = (y == 6 || y == 9) ? kGoldDark : Rgba{0.05f, 0.05f, 0.07f, 0.9f};
            image.At(x, y) = c;
        }
    return image;
}

// The slider knob, 8 x 16: a gold bar with a bevel.
Image DrawSliderCursor()
{
    Image image(8, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            Rgba c = Mix(kGoldLight, kGoldDark, static_cast<float>(x) / 7.0f);
            if (y == 0 || x == 0)
                c = kGoldLight;
            // Tested after the light edge, so the corners where both meet, (7, 0) and (0, 15), end
            // up dark.
            if (y == 15 || x == 7)
                c = kGoldDark;
            image.At(x, y) = c;
        }
    return image;
}

// The check mark, 16 x 16.
Image DrawCheckbox()
{
    Image image(16, 16);
    const std::vector<std::pair<float, float>> tick = {{2.5f, 8.0f},  {5.0f, 5.8f},  {7.0f, 8.5f},
                                                       {12.5f, 2.0f}, {14.5f, 4.0f}, {7.0f, 13.5f}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            Rgba c = Mix(kGoldLight, kGold, static_cast<float>(y) / 15.0f);
            c.a = Coverage([&tick](float px, float py) { return InPolygon(tick, px, py); }, x, y);
            image.At(x, y) = c;
        }
    return image;
}

// Figure silhouettes on a 64 x 64 grid, white with a dark outline, so the game's tint
// colours the body and the outline keeps the shape readable on any square.
Shape FigureShape(const std::string& kind)
{
    // The foot shared by all six figures. Each body below starts at y = 46, where this one's slope
    // ends, so the parts join without a gap. The returned shapes capture it by copy because they
    // outlive this call.
    auto base = [](float x, float y) {
        return InBox(14.0f, 52.0f, 50.0f, 58.0f, x, y) || InPolygon({{20, 52}, {44, 52}, {40, 46}, {24, 46}}, x, y);
    };
    // Names are matched exactly, and any name not listed gets the king.
    if (kind == "Pawn")
        return [base](float x, float y) {
            return base(x, y) || InPolygon({{24, 46}, {40, 46}, {35, 28}, {29, 28}}, x, y) ||
                   InCircle(32, 22, 8, x, y);
        };
    if (kind == "Rook")
        return [base](float x, float y) {
            const bool body = InPolygon({{22, 46}, {42, 46}, {40, 22}, {24, 22}}, x, y);
            // Two notches taken out of the top box leave three battlements, each 6 wide: 19 to 25,
            // 29 to 35 and 39 to 45.
            const bool top = InBox(19, 12, 45, 22, x, y) &&
                             !(InBox(25, 12, 29, 17, x, y) || InBox(35, 12, 39, 17, x, y));
            return base(x, y) || body || top;
        };
    if (kind == "Knight")
        return [base](float x, float y) {
            return base(x, y) ||
                   InPolygon({{22, 46}, {44, 46}, {43, 30}, {38, 14}, {30, 8}, {27, 12}, {18, 22}, {14, 32},
                              {20, 34}, {28, 28}, {24, 38}},
                             x, y);
        };
    if (kind == "Bishop")
        return [base](float x, float y) {
            // An ellipse around (32, 27) with half-axes 9 and 14, whose squares are the two
            // divisors. It reaches down to y = 41 and so overlaps the neck. The slit is taken from
            // the ellipse alone.
            const bool mitre = ((x - 32) * (x - 32)) / 81.0f + ((y - 27) * (y - 27)) / 196.0f <= 1.0f;
            const bool slit = InPolygon({{33, 18}, {39, 24}, {37, 26}, {31, 20}}, x, y);
            return base(x, y) || InPolygon({{24, 46}, {40, 46}, {36, 36}, {28, 36}}, x, y) || (mitre && !slit) ||
                   InCircle(32, 10, 3.5f, x, y);
        };
    if (kind == "Queen")
        return [base](float x, float y) {
            return base(x, y) ||
                   InPolygon({{20, 46}, {44, 46}, {48, 16}, {40, 30}, {36, 12}, {32, 28}, {28, 12}, {24, 30}, {16, 16}},
                             x, y) ||
                   InCircle(16, 15, 3, x, y) || InCircle(28, 11, 3, x, y) || InCircle(36, 11, 3, x, y) ||
                   InCircle(48, 15, 3, x, y);
        };
    // King.
    return [base](float x, float y) {
        // The two boxes form the cross: the upright ends at y = 18, where the crown begins, and
        // the bar crosses it from y = 8 to 12.
        return base(x, y) || InPolygon({{20, 46}, {44, 46}, {46, 24}, {18, 24}}, x, y) ||
               InPolygon({{18, 24}, {46, 24}, {40, 18}, {24, 18}}, x, y) || InBox(30, 4, 34, 18, x, y) ||
               InBox(26, 8, 38, 12, x, y);
    };
}

Image DrawFigure(const std::string& kind)
{
    const Shape shape = FigureShape(kind);
    // Coverage is worked out once for the whole grid, because the outline pass reads up to 21
    // neighbours per pixel and would otherwise resample the shape each time.
    Image cover(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            cover.At(x, y).a = Coverage(shape, x, y);
    Image image(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Outline: the shape grown by two pixels.
            float grown = 0.0f;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    // The limit of 5 keeps offsets such as (2, 1) and drops the four corners,
                    // where the sum is 8, so the outline grows round rather than square.
                    // Neighbours off the grid are skipped.
                    if (sx >= 0 && sy >= 0 && sx < 64 && sy < 64 && dx * dx + dy * dy <= 5)
                        grown = std::max(grown, cover.At(sx, sy).a);
                }
            const float body = cover.At(x, y).a;
            // A soft light from the upper left on the body.
            const float shade = 1.0f - 0.25f * static_cast<float>(x + y) / 126.0f;
            const Rgba outline{0.06f, 0.05f, 0.05f, grown};
            const Rgba fill{shade, shade, shade, body};
            // The offset (0, 0) is part of the growth, so the outline is at least as opaque as the
            // body. Inside, the fill hides it; just outside, the outline alone remains.
            image.At(x, y) = Over(fill, outline);
        }
    return image;
}

// The gold arrow cursor, 32 x 32, hot spot at its tip (1, 1).
Image DrawCursor()
{
    // The first point is the tip and must agree with the hot spot that All passes to WriteCursor.
    const std::vector<std::pair<float, float>> arrow = {{1, 1},   {1, 22},  {6.5f, 17}, {10, 25},
                                                        {14, 23}, {10.5f, 15.5f}, {17, 15.5f}};
    Image cover(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            cover.At(x, y).a = Coverage([&arrow](float px, float py) { return InPolygon(arrow, px, py); }, x, y);
    Image image(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Grown by one pixel in all eight directions, diagonals included.
            float grown = 0.0f;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx >= 0 && sy >= 0 && sx < 32 && sy < 32)
                        grown = std::max(grown, cover.At(sx, sy).a);
                }
            // The arrow ends at y = 25. Rows below that push t past 1, but their fill alpha is 0,
            // so the colour never shows.
            Rgba fill = Mix(kGoldLight, kGold, static_cast<float>(y) / 25.0f);
            fill.a = cover.At(x, y).a;
            const Rgba outline{0.1f, 0.06f, 0.02f, grown};
            Rgba c = Over(fill, outline);
            // Leaving only 0 or 1 makes the alpha channel agree exactly with the mask that
            // WriteCursor derives from the same 0.5 limit.
            c.a = c.a >= 0.5f ? 1.0f : 0.0f; // cursors have hard edges
            image.At(x, y) = c;
        }
    return image;
}

// A tutorial picture: a few board squares with markers; kind picks the lesson.
Image DrawLesson(const std::string& kind)
{
    Image image(128, 128);
    const Rgba light{0.86f, 0.80f, 0.66f, 1.0f}, dark{0.45f, 0.32f, 0.22f, 1.0f};
    const Rgba mark{0.25f, 0.85f, 0.35f, 1.0f}, figure{0.95f, 0.95f, 0.95f, 1.0f}, enemy{0.15f, 0.15f, 0.18f, 1.0f};
    // The bottom left square has 0 + 3 = 3, which is odd, so it is dark as on a real board.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            image.At(x, y) = ((x / 32 + y / 32) % 2 == 0) ? light : dark;
    // Paints a soft-edged disc in the middle of a square, over whatever is there already. Ranks
    // count from the bottom while y counts down: rank 0 gives cy = 112 and rank 3 gives 16. A
    // radius below 16 stays within the square.
    auto dot = [&image](int file, int rank, float radius, const Rgba& colour) {
        const float cx = static_cast<float>(file) * 32.0f + 16.0f, cy = static_cast<float>(3 - rank) * 32.0f + 16.0f;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const float c = Coverage([&](float px, float py) { return InCircle(cx, cy, radius, px, py); }, x, y);
                if (c > 0.0f)
                    image.At(x, y) = Mix(image.At(x, y), colour, c);
            }
    };
    if (kind == "Board") {
        dot(1, 0, 11, figure);
        for (int r = 1; r < 4; ++r)
            dot(1, r, 5, mark);
    } else if (kind == "Castling") {
        dot(0, 0, 11, figure);
        dot(3, 0, 11, figure);
        dot(2, 0, 5, mark);
        dot(1, 0, 5, mark);
    } else if (kind == "EnPassant") {
        // The two figures stand side by side, and the marked square is the one diagonally ahead,
        // directly beyond the enemy.
        dot(1, 2, 11, figure);
        dot(2, 2, 11, enemy);
        dot(2, 3, 5, mark);
    } else {
        // Any other name lands here, including the "Promotion" that All passes.
        dot(2, 2, 11, figure);
        dot(2, 3, 5, mark);
        dot(0, 0, 7, figure);
        dot(1, 0, 7, figure);
    }
    return image;
}

// The 2D board, 256 x 256: eight by eight squares of 32 pixels, a8 light, a1 dark, each
// square lit from the upper left with a soft bevel, inside a thin gold rim.
Image DrawBoard()
{
    Image image(256, 256);
    const Rgba light{0.82f, 0.76f, 0.62f, 1.0f}, dark{0.33f, 0.29f, 0.25f, 1.0f};
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // col and row pick the square, with row 0 at the top; u and v are the position inside
            // it, from 0 to 31.
            const int col = x / 32, row = y / 32, u = x % 32, v = y % 32;
            Rgba c = ((col + row) % 2 == 0) ? light : dark;
            // A faint grain across the square and a one-pixel bevel on its edges.
            const float grain = 0.04f * std::sin(static_cast<float>(x * 7 + y * 3) * 0.37f) +
                                0.03f * std::sin(static_cast<float>(y * 5 - x * 2) * 0.23f);
            // The grain is signed and stays within 0.07 of zero. Positive values lighten here and
            // negative ones darken on the next line; whichever does not apply mixes by 0.
            c = Mix(c, {1.0f, 1.0f, 1.0f, 1.0f}, std::max(grain, 0.0f));
            c = Mix(c, {0.0f, 0.0f, 0.0f, 1.0f}, std::max(-grain, 0.0f));
            // The light edge is tested first, so the corners (31, 0) and (0, 31) of a square come
            // out light.
            if (u == 0 || v == 0)
                c = Mix(c, {1.0f, 0.97f, 0.88f, 1.0f}, 0.18f);
            else if (u == 31 || v == 31)
                c = Mix(c, {0.0f, 0.0f, 0.0f, 1.0f}, 0.22f);
            // Distance to the nearest side of the picture. The two-pixel rim replaces the
            // outermost pixels instead of adding to the size, so the squares stay on exact
            // multiples of 32.
            const int edge = std::min(std::min(x, y), std::min(255 - x, 255 - y));
            if (edge < 2)
                c = edge == 0 ? kGoldDark : kGold;
            c.a = 1.0f;
            image.At(x, y) = c;
        }
    return image;
}

// The last-move marker, 32 x 32: a gold frame around a faint gold glow.
Image DrawBoardMarker()
{
    Image image(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Distance to the nearest side, from 0 to 15. The frame takes 0 to 2; inside it alpha
            // falls from 0.35 at distance 3 to 0.15 at 13 and then stays level.
            const int edge = std::min(std::min(x, y), std::min(31 - x, 31 - y));
            Rgba c = kGoldLight;
            if (edge < 3)
                c = Mix(kGoldLight, kGold, static_cast<float>(edge) / 2.0f);
            else
                c.a = 0.35f - 0.02f * static_cast<float>(std::min(edge - 3, 10));
            image.At(x, y) = c;
        }
    return image;
}

// The title picture: a dark slate field with a faint board, the word set large in
// gold with a carved bevel and a soft glow.
bool DrawLogo(const fs::path& path)
{
    const int w = 1024, h = 768;
    Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Offsets are fractions of the picture size, so the light area is stretched with it.
            // Its centre at 45% of the height is also the baseline of the word.
            const float dx = (static_cast<float>(x) - w * 0.5f) / w, dy = (static_cast<float>(y) - h * 0.45f) / h;
            // Close to 1 at the centre. In the bottom left corner dx is -0.5 and dy about 0.55,
            // which leaves roughly 0.12, almost the darkest colour.
            const float vignette = std::clamp(1.0f - 1.6f * (dx * dx + dy * dy), 0.0f, 1.0f);
            Rgba c = Mix({0.02f, 0.02f, 0.03f, 1.0f}, kSlate, vignette);
            if (y > h * 0.62f) {
                // A board in perspective below the word.
                const float depth = (static_cast<float>(y) - h * 0.62f) / (h * 0.38f);
                // Dividing by the depth widens the squares towards the viewer: 60 * 0.2 = 12
                // pixels at the horizon and 60 * 1.2 = 72 at the bottom.
                const float u = (static_cast<float>(x) - w * 0.5f) / (0.2f + depth) / 60.0f;
                // Falls from 40 at the horizon to about 5.2 at the bottom, so rows are packed
                // tightly far away and spread out near the viewer.
                const float v = 6.0f / (0.15f + depth);
                // floor rather than a plain cast, because truncation would join the columns on
                // both sides of u = 0 into one of double width.
                const bool square = (static_cast<int>(std::floor(u)) + static_cast<int>(std::floor(v))) % 2 == 0;
                // The weight is 0 at the horizon, so the board fades out of the background without
                // a visible line.
                c = Mix(c, square ? Rgba{0.35f, 0.30f, 0.24f, 1.0f} : Rgba{0.10f, 0.09f, 0.08f, 1.0f}, 0.5f * depth);
            }
            image.At(x, y) = c;
        }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    const char* fonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
    // Records whether the library started; if it did not, no font is tried.
    bool haveFace = FT_Init_FreeType(&library) == 0;
    // The first font that opens is kept. After a failed attempt face is put back to null so that
    // the next path gets its turn.
    for (const char* font : fonts) {
        if (haveFace && !face && FT_New_Face(library, font, 0, &face) != 0)
            face = nullptr;
    }
    // With no face the whole word is skipped, and the background is still written as the title
    // picture.
    if (face) {
        FT_Set_Pixel_Sizes(face, 0, 150);
        const std::string word = "Torvane";
        // Measure, then render the coverage into a mask.
        int width = 0;
        for (char ch : word) {
            // Advances are in 1/64 pixel, so the shift gives whole pixels. The drawing loop cuts
            // them the same way, which keeps the measured width equal to the drawn one.
            if (FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_DEFAULT) == 0)
                width += static_cast<int>(face->glyph->advance.x >> 6);
        }
        std::vector<float> mask(static_cast<size_t>(w * h), 0.0f);
        // Half of the space left over goes before the word, which centres it.
        int penX = (w - width) / 2;
        const int baseline = static_cast<int>(h * 0.45f);
        for (char ch : word) {
            // A letter that fails to load is left out without moving the pen, in line with the
            // measuring loop, which did not count it.
            if (FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_RENDER) != 0)
                continue;
            const FT_GlyphSlot g = face->glyph;
            for (unsigned row = 0; row < g->bitmap.rows; ++row)
                for (unsigned col = 0; col < g->bitmap.width; ++col) {
                    // bitmap_left is the offset from the pen to the first column. bitmap_top is
                    // the height of the first row above the baseline, so it is subtracted, as y
                    // grows downwards.
                    const int x = penX + g->bitmap_left + static_cast<int>(col);
                    const int y = baseline - g->bitmap_top + static_cast<int>(row);
                    // Parts of a letter outside the picture are cut off. In the buffer, rows are
                    // pitch bytes apart, which can be more than the bitmap width.
                    if (x >= 0 && y >= 0 && x < w && y < h)
                        mask[static_cast<size_t>(y * w + x)] =
                            static_cast<float>(g->bitmap.buffer[row * static_cast<unsigned>(g->bitmap.pitch) + col]) /
                            255.0f;
                }
            penX += static_cast<int>(g->advance.x >> 6);
        }
        // Reads as 0 outside the picture, so the glow and bevel can sample past the borders
        // without checks of their own.
        auto m = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < w && y < h ? mask[static_cast<size_t>(y * w + x)] : 0.0f;
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Glow: the mask blurred over a sparse disc.
                float glow = 0.0f;
                // Four radii times eight directions make 32 samples, so the division by 32 below
                // gives an average between 0 and 1. The angle step is a quarter of pi.
                for (int r = 4; r <= 16; r += 4)
                    for (int k = 0; k < 8; ++k) {
                        const float angle = static_cast<float>(k) * 0.785398f;
                        glow += m(x + static_cast<int>(std::cos(angle) * static_cast<float>(r)),
                                  y + static_cast<int>(std::sin(angle) * static_cast<float>(r)));
                    }
                glow /= 32.0f;
                Rgba c = Mix(image.At(x, y), kGold, 0.45f * glow);
                const float a = m(x, y);
                if (a > 0.0f) {
                    // Carved bevel: lit where the mask rises towards the upper left.
                    const float slope = m(x - 2, y - 2) - m(x + 2, y + 2);
                    Rgba face_colour = Mix(kGold, slope > 0 ? kGoldLight : kGoldDark, std::min(1.0f, std::fabs(slope)));
                    c = Mix(c, face_colour, a);
                }
                // Writing in place is fine because neighbours are read only from the mask, never
                // from the image.
                image.At(x, y) = c;
            }
        // The face belongs to the library, so it is released first.
        FT_Done_Face(face);
    }
    if (library)
        FT_Done_FreeType(library);
    return WriteJpeg(path, image, 90);
}

// Draws and writes every picture under out and returns the exit code. A failed write does not stop
// the rest; it only turns the result into 1.
int All(const fs::path& out)
{
    int textures = 0;
    bool ok = true;
    auto tga = [&](const char* folder, const std::string& name, const Image& image) {
        // The write stands to the left of && so that it still runs after an earlier failure, while
        // ok, once false, stays false.
        ok = WriteTga(out / folder / (name + ".tga"), image) && ok;
        ++textures;
    };
    tga("Textures/GUI", "GUIBar", DrawBar());
    tga("Textures/GUI", "GUICorner", DrawCorner());
    tga("Textures/GUI", "GUIBorder", DrawBorder());
    tga("Textures/GUI", "GUIArrowUp", DrawArrowUp());
    tga("Textures/GUI", "GUISlider", DrawSlider());
    tga("Textures/GUI", "GUISliderCursor", DrawSliderCursor());
    tga("Textures/GUI", "GUICheckbox", DrawCheckbox());
    for (const char* kind : {"King", "Queen", "Bishop", "Knight", "Rook", "Pawn"})
        tga("Textures/GUI", std::string("GUI") + kind, DrawFigure(kind));
    tga("Textures/GUI", "GUIBoard", DrawBoard());
    tga("Textures/Board", "Board1", DrawBoardMarker());
    for (const char* kind : {"Board", "Castling", "EnPassant", "Promotion"})
        tga("Textures/Tutorial", kind, DrawLesson(kind));
    // The hot spot (1, 1) is the tip of the arrow polygon in DrawCursor; change both together.
    ok = WriteCursor(out / "Textures/GUI/cursor.cur", DrawCursor(), 1, 1) && ok;
    ok = DrawLogo(out / "textures/pics/logo.jpg") && ok;
    if (!ok) {
        std::fprintf(stderr, "mkgui: cannot write under %s\n", out.string().c_str());
        return 1;
    }
    std::printf("%s: %d textures, a cursor and a logo\n", out.filename().string().c_str(), textures);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The count is tested first, so argv[1] is read only when it exists. Wrong usage exits with 2,
    // which keeps it apart from the 1 of a failed write.
    if (argc != 3 || std::string(argv[1]) != "all") {
        std::fprintf(stderr, "usage: mkgui all OUT\n");
        return 2;
    }
    return All(argv[2]);
}
