// mkscenery: still scenery meshes of the arenas, with their textures, from a text
// description.
//
//   mkscenery DESCRIPTION OUTDIR
//
// A description holds one piece a line ('#' starts a comment); every piece becomes
// OUTDIR/models/PIECE.pm with one material of the same name, whose picture is
// OUTDIR/textures/PIECE.tga. Values follow their keys; colours are three bytes.
//
//   scenery NAME
//   sun DX DY DZ                  the way the light travels; shades what follows
//   board PIECE square S border W light R G B dark R G B frame R G B
//       the chess board: 8 x 8 bevelled squares (a1 dark) with their top at y = 0 over x
//       -8S..0 and z 0..8S, in a raised frame W wide carved with the file letters and
//       rank numbers, its sides reaching down to y = -24
//   ground PIECE centre X Z size S flat F level Y dunes H seed N sand R G B
//            [shadow X0 Z0 X1 Z1 H] [style ripples|patches|icelava] [second R G B]
//            [spots N] [rock R G B] [glow R G B] [cliffs D H [canyon]] [island R DEPTH]
//            [sea Y R G B [floor F]]
//       sand at height Y, flat within F of the centre (a square) and rising into dunes
//       up to H high towards the edge of the S x S square; the optional rectangle is a
//       block H above the sand whose shadow is baked into the picture. Its picture:
//       wind ripples, patches of the second colour (N across), or ice towards -x and
//       the second colour with glowing rivers towards +x; steep faces show the rock.
//       Cliffs rise H beyond about D from the centre (in x alone for a canyon); an
//       island falls DEPTH beyond a ragged radius R (without a sea it floats: the flat
//       ground at the foot of its fall is left out); a sea floods all below Y, painted
//       as water over a flat floor at Y, or over the land down to a floor at F; the
//       cells wholly 150 or more below Y, if any, are written apart as PIECE_floor,
//       joined in blocks of 2 x 2 cells where they can be.
//   sky PIECE centre X Y Z radius R zenith R G B horizon R G B haze R G B
//            [stars N] [moon AZIMUTH ELEVATION SIZE] [clouds AMOUNT R G B]
//       a dome seen from inside, from 15 degrees below the horizon to the top
//   props PIECE kind KIND size MIN MAX colour R G B [colour2 ..] [colour3 ..]
//            [glow SLOT] (ring R0 R1 count N [seed S] [xrange X0 X1] [zrange Z0 Z1]
//            [lift Y0 Y1] [open] | at X Z [turn DEGREES] [lift Y Y])
//       props of one kind in one mesh, shaded flat from the sun: scattered between R0
//       and R1 from the last ground's centre (unless open, kept out of the camera's view
//       of the board from white's side and under the idle orbit's line of sight to it;
//       off its sea), or one placed; standing on the last ground or lifted to a height
//       between Y0 and Y1. The glow colour (1-3) is not shaded.
//   flowers LEVEL count N ring R0 R1 seed S
//       OUTDIR/LEVEL.gcf: the flower places of the level of that name (the engine's
//       cluster cache), N scattered on the last ground between R0 and R1 from its centre,
//       grouped as the engine groups them
//       Kinds: rock conifer broadleaf palm tombstone cross chapel column arch crystal
//       floe cactus mesa island stalactite spike chest gold torch waterfall cloud ember
//       grass windows (a chapel's panes, placed like its chapel).
//
// The scenery is drawn without lights, so the pictures carry the shading.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "SceneryMesh.h"
#include "SceneryProps.h"

using namespace scenery;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The words of a piece line after its keyword and name, looked up by key.
class PieceLine {
public:
    explicit PieceLine(const std::vector<std::string>& words) : m_words(words) {}

    // The count numbers after key; false (with the reason) when missing or unreadable.
    bool Numbers(const char* key, int count, std::vector<double>& out, std::string& error) const
    {
        out.clear();
        for (std::size_t i = 2; i < m_words.size(); ++i) {
            if (m_words[i] != key)
                continue;
            for (int k = 1; k <= count; ++k) {
                double value = 0.0;
                const std::string& word = i + k < m_words.size() ? m_words[i + k] : std::string();
                const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
                if (word.empty() || ec != std::errc() || end != word.data() + word.size()) {
                    error = std::string("'") + key + "' needs " + std::to_string(count) + " numbers";
                    return false;
                }
                out.push_back(value);
            }
            return true;
        }
        error = std::string("'") + key + "' is missing";
        return false;
    }
    bool Number(const char* key, double& out, std::string& error) const
    {
        std::vector<double> values;
        if (!Numbers(key, 1, values, error))
            return false;
        out = values[0];
        return true;
    }
    bool Colour(const char* key, Vec3& out, std::string& error) const
    {
        std::vector<double> values;
        if (!Numbers(key, 3, values, error))
            return false;
        out = Vec3(static_cast<float>(values[0] / 255.0), static_cast<float>(values[1] / 255.0),
                   static_cast<float>(values[2] / 255.0));
        return true;
    }
    bool Has(const char* key) const { return std::find(m_words.begin() + 2, m_words.end(), key) != m_words.end(); }
    // The word after key; empty when missing.
    std::string Word(const char* key) const
    {
        const auto at = std::find(m_words.begin() + 2, m_words.end(), key);
        return at != m_words.end() && at + 1 != m_words.end() ? *(at + 1) : std::string();
    }
    // Numbers after key when the key is there; true when missing, false when unreadable.
    bool Optional(const char* key, int count, std::vector<double>& out, std::string& error) const
    {
        out.clear();
        return !Has(key) || Numbers(key, count, out, error);
    }
    const std::string& Name() const { return m_words[1]; }

private:
    const std::vector<std::string>& m_words;
};

Vec3 Mix(const Vec3& a, const Vec3& b, double t)
{
    return a + (b - a) * static_cast<float>(t);
}

double SmoothStep(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// ---------------------------------------------------------------------------------
// The chess board.

// 5 x 7 glyphs of the file letters and rank numbers, top row first.
const char* const kGlyphs[16][7] = {
    {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}, // a
    {"#....", "#....", "####.", "#...#", "#...#", "#...#", "####."}, // b
    {".....", ".....", ".###.", "#....", "#....", "#....", ".###."}, // c
    {"....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"}, // d
    {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}, // e
    {"..##.", ".#...", ".#...", "####.", ".#...", ".#...", ".#..."}, // f
    {".....", ".####", "#...#", "#...#", ".####", "....#", ".###."}, // g
    {"#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#"}, // h
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}, // 1
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}, // 2
    {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}, // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}, // 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}, // 5
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}, // 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}, // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}, // 8
};

// How much of the glyph covers the point (gx, gy) in glyph units (0..5, 0..7), softened.
double GlyphCoverage(int glyph, double gx, double gy)
{
    double sum = 0.0;
    for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
            const int x = static_cast<int>(std::floor(gx + (sx - 1.5) * 0.18));
            const int y = static_cast<int>(std::floor(gy + (sy - 1.5) * 0.18));
            if (x >= 0 && x < 5 && y >= 0 && y < 7 && kGlyphs[glyph][y][x] == '#')
                sum += 1.0;
        }
    }
    return sum / 16.0;
}

// A rectangle of the board's picture, in pixels.
struct Cell {
    int x, y, w, h;
};

constexpr int kBoardWidth = 1024;
constexpr int kBoardHeight = 512;
const Cell kLightStone{0, 0, 512, 256};
const Cell kDarkStone{512, 0, 512, 256};
Cell LetterCell(int file) { return {file * 80, 256, 80, 32}; }
Cell NumberCell(int rank) { return {rank * 32, 288, 32, 80}; }
const Cell kPlainFrame{640, 256, 80, 32};
const Cell kFrameSide{720, 256, 160, 32};
// The bevels: light stone, then dark, each towards -z, +x, +z, -x.
Cell BevelCell(bool dark, int side) { return {(dark ? 4 : 0) * 32 + side * 32, 384, 32, 32}; }
constexpr double kBevelShade[4] = {1.04, 0.82, 0.70, 0.93};

UV CellUV(const Cell& cell, double fx, double fy)
{
    return {static_cast<float>((cell.x + fx * cell.w) / kBoardWidth),
            static_cast<float>((cell.y + fy * cell.h) / kBoardHeight)};
}

Vec3 Stone(const Vec3& base, double u, double v, uint32_t seed, bool veined)
{
    const double grain = Fractal(u, v, seed, 5, 4);
    Vec3 colour = base * static_cast<float>(0.88 + 0.2 * grain);
    if (veined) {
        const double vein = std::fabs(std::sin((u * 3.0 + v * 1.3 + Fractal(u, v, seed + 7, 4, 3) * 2.4) * kPi));
        colour = colour * static_cast<float>(0.82 + 0.18 * SmoothStep(0.0, 0.09, vein));
    }
    return colour;
}

void FillCell(Picture& picture, const Cell& cell, const std::function<Vec3(double, double)>& colour)
{
    for (int y = 0; y < cell.h; ++y)
        for (int x = 0; x < cell.w; ++x)
            picture.Set(cell.x + x, cell.y + y, colour((x + 0.5) / cell.w, (y + 0.5) / cell.h));
}

// The frame's stone with a glyph carved in: darker inside, lit on its lower edge.
void CarveGlyph(Picture& picture, const Cell& cell, int glyph, const Vec3& frame, uint32_t seed)
{
    const double glyphHeight = std::min(cell.w, cell.h) * 0.72;
    const double unit = glyphHeight / 7.0;
    const double left = (cell.w - 5.0 * unit) / 2.0, top = (cell.h - 7.0 * unit) / 2.0;
    FillCell(picture, cell, [&](double fx, double fy) {
        const double px = fx * cell.w, py = fy * cell.h;
        const Vec3 stone = Stone(frame, (cell.x + px) / 256.0, (cell.y + py) / 256.0, seed, false);
        const double inside = GlyphCoverage(glyph, (px - left) / unit, (py - top) / unit);
        const double lip = GlyphCoverage(glyph, (px - left) / unit + 0.35, (py - top) / unit + 0.35);
        const double shade = 1.0 - 0.5 * inside + 0.25 * std::max(0.0, lip - inside);
        return stone * static_cast<float>(shade);
    });
}

bool BuildBoard(const PieceLine& line, const std::string& out, std::size_t& triangles, std::size_t& vertices,
                std::string& error)
{
    double square = 0, border = 0;
    Vec3 light, dark, frame;
    if (!line.Number("square", square, error) || !line.Number("border", border, error) ||
        !line.Colour("light", light, error) || !line.Colour("dark", dark, error) ||
        !line.Colour("frame", frame, error))
        return false;
    const std::string& name = line.Name();
    const float s = static_cast<float>(square), w = static_cast<float>(border);
    const float bevel = s * 0.05f, groove = 3.0f, frameTop = 1.0f, bottom = -24.0f;
    const float left = -8.0f * s;

    Picture picture(kBoardWidth, kBoardHeight);
    FillCell(picture, kLightStone, [&](double u, double v) { return Stone(light, u * 2, v, 0x11u, true); });
    FillCell(picture, kDarkStone, [&](double u, double v) { return Stone(dark, u * 2, v, 0x23u, true); });
    for (int i = 0; i < 8; ++i) {
        CarveGlyph(picture, LetterCell(i), i, frame, 0x35u);
        CarveGlyph(picture, NumberCell(i), 8 + i, frame, 0x35u);
    }
    FillCell(picture, kPlainFrame, [&](double u, double v) { return Stone(frame, u, v * 0.4, 0x35u, false); });
    FillCell(picture, kFrameSide, [&](double u, double v) { return Stone(frame * 0.72f, u * 2, v * 0.2, 0x47u, false); });
    for (int side = 0; side < 4; ++side) {
        for (bool isDark : {false, true}) {
            const Vec3 base = (isDark ? dark : light) * static_cast<float>(kBevelShade[side]);
            FillCell(picture, BevelCell(isDark, side), [&](double u, double v) {
                return Stone(base, u * 0.25, v * 0.25, isDark ? 0x23u : 0x11u, false);
            });
        }
    }

    SceneryMesh mesh(name);
    const Vec3 up(0, 1, 0);
    for (int rank = 0; rank < 8; ++rank) {
        for (int file = 0; file < 8; ++file) {
            const bool isDark = (file + rank) % 2 == 0;
            const float x0 = left + file * s, x1 = x0 + s, z0 = rank * s, z1 = z0 + s;
            const float ix0 = x0 + bevel, ix1 = x1 - bevel, iz0 = z0 + bevel, iz1 = z1 - bevel;
            // Each square shows its own part of the stone.
            const Cell& stone = isDark ? kDarkStone : kLightStone;
            const double ox = ((file * 5 + rank * 3) % 8) / 16.0, oy = ((file * 3 + rank * 7) % 4) / 8.0;
            auto top = [&](double fx, double fy) { return CellUV(stone, ox + fx * 0.45, oy + fy * 0.45); };
            mesh.AddQuad(Vec3(ix0, 0, iz0), Vec3(ix1, 0, iz0), Vec3(ix1, 0, iz1), Vec3(ix0, 0, iz1), up,
                         top(0, 1), top(1, 1), top(1, 0), top(0, 0));
            // The bevels fall to the groove between the squares.
            const Vec3 corners[4] = {Vec3(x0, -groove, z0), Vec3(x1, -groove, z0), Vec3(x1, -groove, z1),
                                     Vec3(x0, -groove, z1)};
            const Vec3 inner[4] = {Vec3(ix0, 0, iz0), Vec3(ix1, 0, iz0), Vec3(ix1, 0, iz1), Vec3(ix0, 0, iz1)};
            const Vec3 normals[4] = {Vec3(0, 1, -1).Normalized(), Vec3(1, 1, 0).Normalized(),
                                     Vec3(0, 1, 1).Normalized(), Vec3(-1, 1, 0).Normalized()};
            for (int side = 0; side < 4; ++side) {
                const int next = (side + 1) % 4;
                const Cell cell = BevelCell(isDark, side);
                mesh.AddQuad(corners[side], corners[next], inner[next], inner[side], normals[side],
                             CellUV(cell, 0, 1), CellUV(cell, 1, 1), CellUV(cell, 1, 0), CellUV(cell, 0, 0));
            }
        }
    }

    // The frame: letters along the near and far sides, numbers along the left and right,
    // all read from white's side.
    const float right = 0.0f, far = 8.0f * s;
    for (int i = 0; i < 8; ++i) {
        const float a = left + i * s, b = a + s;
        const Cell letter = LetterCell(i);
        for (const float z : {-w, far}) {
            mesh.AddQuad(Vec3(a, frameTop, z), Vec3(b, frameTop, z), Vec3(b, frameTop, z + w), Vec3(a, frameTop, z + w),
                         up, CellUV(letter, 0, 1), CellUV(letter, 1, 1), CellUV(letter, 1, 0), CellUV(letter, 0, 0));
        }
        const float z0 = i * s, z1 = z0 + s;
        const Cell number = NumberCell(i);
        for (const float x : {left - w, right}) {
            mesh.AddQuad(Vec3(x, frameTop, z0), Vec3(x + w, frameTop, z0), Vec3(x + w, frameTop, z1),
                         Vec3(x, frameTop, z1), up, CellUV(number, 0, 1), CellUV(number, 1, 1), CellUV(number, 1, 0),
                         CellUV(number, 0, 0));
        }
    }
    for (const float x : {left - w, right}) {
        for (const float z : {-w, far}) {
            mesh.AddQuad(Vec3(x, frameTop, z), Vec3(x + w, frameTop, z), Vec3(x + w, frameTop, z + w),
                         Vec3(x, frameTop, z + w), up, CellUV(kPlainFrame, 0, 1), CellUV(kPlainFrame, 0.5, 1),
                         CellUV(kPlainFrame, 0.5, 0), CellUV(kPlainFrame, 0, 0));
        }
    }
    // The frame's inner lip down to the grooves and its outer sides down into the ground.
    const Vec3 in[4] = {Vec3(left, 0, 0), Vec3(right, 0, 0), Vec3(right, 0, far), Vec3(left, 0, far)};
    const Vec3 out4[4] = {Vec3(left - w, 0, -w), Vec3(right + w, 0, -w), Vec3(right + w, 0, far + w),
                          Vec3(left - w, 0, far + w)};
    const Vec3 inward[4] = {Vec3(0, 0, 1), Vec3(-1, 0, 0), Vec3(0, 0, -1), Vec3(1, 0, 0)};
    for (int side = 0; side < 4; ++side) {
        const int next = (side + 1) % 4;
        const auto lift = [](Vec3 p, float y) {
            p.y = y;
            return p;
        };
        mesh.AddQuad(lift(in[side], -groove), lift(in[next], -groove), lift(in[next], frameTop),
                     lift(in[side], frameTop), inward[side], CellUV(kFrameSide, 0, 1), CellUV(kFrameSide, 1, 1),
                     CellUV(kFrameSide, 1, 0.9), CellUV(kFrameSide, 0, 0.9));
        mesh.AddQuad(lift(out4[side], bottom), lift(out4[next], bottom), lift(out4[next], frameTop),
                     lift(out4[side], frameTop), -inward[side], CellUV(kFrameSide, 0, 1), CellUV(kFrameSide, 1, 1),
                     CellUV(kFrameSide, 1, 0), CellUV(kFrameSide, 0, 0));
    }

    triangles += mesh.TriangleCount();
    vertices += mesh.VertexCount();
    return mesh.Write(out, name, error) && picture.Write(out, name, error);
}

// ---------------------------------------------------------------------------------
// The ground.

struct Ground {
    double cx = 0, cz = 0, size = 0, flat = 0, level = 0, dunes = 0;
    uint32_t seed = 0;
    bool hasShadow = false;
    double shadow[5] = {};
    // Cliffs rising beyond a distance from the centre (in x alone for a canyon).
    double cliffDistance = 0, cliffHeight = 0;
    bool canyon = false;
    // An island: the ground falls away beyond a ragged radius.
    double islandRadius = 0, islandDepth = 0;
    // A sea: nothing lies below its level.
    bool hasSea = false;
    double seaLevel = 0, seaFloor = 0;

    double MinX() const { return cx - size / 2; }
    double MaxZ() const { return cz + size / 2; }

    double Land(double x, double z) const
    {
        const double u = (x - MinX()) / size, v = (MaxZ() - z) / size;
        const double reach = std::max(std::fabs(x - cx), std::fabs(z - cz)) - flat;
        const double rise = SmoothStep(0.0, flat * 1.2, reach);
        // Long ridges across the wind, broken up by noise.
        const double ridges = 0.5 + 0.5 * std::sin((u * 9.0 + v * 4.0 + Fractal(u, v, seed, 3, 3) * 3.0) * kPi);
        const double lumps = Fractal(u, v, seed + 101, 4, 4);
        double h = level + dunes * rise * (0.55 * ridges * ridges + 0.45 * lumps);
        if (cliffHeight != 0.0) {
            const double d = (canyon ? std::fabs(x - cx) : std::max(std::fabs(x - cx), std::fabs(z - cz))) -
                             cliffDistance * (0.85 + 0.3 * Fractal(u, v, seed + 303, 3, 6));
            h += cliffHeight * SmoothStep(0.0, 420.0, d) * (0.8 + 0.4 * Fractal(u, v, seed + 404, 4, 8));
        }
        h -= islandDepth * Fall(x, z);
        return h;
    }
    // How far an island has fallen away here, 0 on it to 1 at the foot of its fall.
    double Fall(double x, double z) const
    {
        if (islandRadius <= 0.0)
            return 0.0;
        const double dx = x - cx, dz = z - cz;
        const double angle = std::atan2(dz, dx) / (2 * kPi) + 0.5;
        const double edge = islandRadius * (0.8 + 0.4 * ValueNoise(angle, 0.5, 7, seed + 505));
        return SmoothStep(0.0, islandRadius * 0.45, std::sqrt(dx * dx + dz * dz) - edge);
    }
    double Height(double x, double z) const
    {
        const double h = Land(x, z);
        return hasSea ? std::max(h, seaFloor) : h;
    }
    Vec3 Normal(double x, double z) const
    {
        const double e = 10.0;
        const double dx = Height(x + e, z) - Height(x - e, z), dz = Height(x, z + e) - Height(x, z - e);
        return Vec3(static_cast<float>(-dx), static_cast<float>(2 * e), static_cast<float>(-dz)).Normalized();
    }
    // 1 in the open, less in the block's shadow (soft at its edge).
    double Lit(double x, double z, const Vec3& sun) const
    {
        if (!hasShadow || sun.y >= 0.0f)
            return 1.0;
        const double h = shadow[4];
        const double sx = x - sun.x / -sun.y * h, sz = z - sun.z / -sun.y * h;
        const double d = std::max({shadow[0] - sx, sx - shadow[2], shadow[1] - sz, sz - shadow[3]});
        // Darkest right at the block's foot.
        const double foot = std::max({shadow[0] - x, x - shadow[2], shadow[1] - z, z - shadow[3]});
        return std::min(0.68 + 0.32 * SmoothStep(-6.0, 10.0, d), 0.8 + 0.2 * SmoothStep(0.0, 40.0, foot));
    }
};

// The ground's look besides its shape.
struct GroundLook {
    std::string style = "ripples"; // ripples, patches or icelava
    Vec3 sand, second, rock, glow, sea;
    bool hasSecond = false, hasRock = false, hasGlow = false;
    double patches = 8;
};

bool BuildGround(const PieceLine& line, const Vec3& sun, const std::string& out, Ground& g, std::size_t& triangles,
                 std::size_t& vertices, std::string& error)
{
    g = Ground();
    GroundLook look;
    std::vector<double> centre, values;
    double seed = 0;
    if (!line.Numbers("centre", 2, centre, error) || !line.Number("size", g.size, error) ||
        !line.Number("flat", g.flat, error) || !line.Number("level", g.level, error) ||
        !line.Number("dunes", g.dunes, error) || !line.Number("seed", seed, error) ||
        !line.Colour("sand", look.sand, error))
        return false;
    g.cx = centre[0];
    g.cz = centre[1];
    g.seed = static_cast<uint32_t>(seed);
    if (!line.Optional("shadow", 5, values, error))
        return false;
    if (!values.empty()) {
        std::copy(values.begin(), values.end(), g.shadow);
        g.hasShadow = true;
    }
    if (!line.Optional("cliffs", 2, values, error))
        return false;
    if (!values.empty()) {
        g.cliffDistance = values[0];
        g.cliffHeight = values[1];
        g.canyon = line.Has("canyon");
    }
    if (!line.Optional("island", 2, values, error))
        return false;
    if (!values.empty()) {
        g.islandRadius = values[0];
        g.islandDepth = values[1];
    }
    if (!line.Optional("sea", 4, values, error))
        return false;
    if (!values.empty()) {
        g.hasSea = true;
        g.seaLevel = g.seaFloor = values[0];
        look.sea = Vec3(static_cast<float>(values[1] / 255), static_cast<float>(values[2] / 255),
                        static_cast<float>(values[3] / 255));
        if (!line.Optional("floor", 1, values, error))
            return false;
        if (!values.empty())
            g.seaFloor = std::min(values[0], g.seaLevel);
    }
    look.hasSecond = line.Has("second") && line.Colour("second", look.second, error);
    look.hasRock = line.Has("rock") && line.Colour("rock", look.rock, error);
    look.hasGlow = line.Has("glow") && line.Colour("glow", look.glow, error);
    if ((line.Has("second") && !look.hasSecond) || (line.Has("rock") && !look.hasRock) ||
        (line.Has("glow") && !look.hasGlow))
        return false;
    if (line.Has("style"))
        look.style = line.Word("style");
    if (look.style != "ripples" && look.style != "patches" && look.style != "icelava") {
        error = "'style' is ripples, patches or icelava";
        return false;
    }
    if (!line.Optional("spots", 1, values, error))
        return false;
    if (!values.empty())
        look.patches = std::clamp(values[0], 1.0, 256.0);
    if (!look.hasSecond)
        look.second = look.sand * 0.8f;
    if (!look.hasRock)
        look.rock = look.second * 0.85f;
    if (!look.hasGlow)
        look.glow = Vec3(1.0f, 0.45f, 0.1f);
    const std::string& name = line.Name();

    // Gentle dunes keep their shape on a coarser grid; cliffs and shores need the fine one,
    // a floating island's edge one between. The far cells are thin slivers on the screen,
    // and each costs the renderer whole blocks.
    const bool floating = g.islandRadius > 0 && !g.hasSea;
    const int cells = floating ? 64 : g.cliffDistance > 0 || g.islandRadius > 0 ? 96 : 48;
    // Below a floating island nothing but sky: the cells wholly at the foot of its fall go.
    std::vector<bool> atFoot((cells + 1) * (cells + 1), false);
    SceneryMesh mesh(name);
    // Under a sea, the cells well below it are a piece of their own, NAME_floor, with the
    // same texture: the passes that keep only what lies above the water (the view over the
    // opaque sea, its reflection) then skip that piece whole instead of clipping every
    // triangle of it. The water's deepest troughs, and the cut below them, stay above it.
    SceneryMesh floor(name);
    const double floorTop = g.seaLevel - 150.0;
    std::vector<Vec3> position((cells + 1) * (cells + 1)), normal(position.size());
    std::vector<UV> uv(position.size());
    std::vector<int32_t> inMesh(position.size(), -1), inFloor(position.size(), -1);
    for (int j = 0; j <= cells; ++j) {
        for (int i = 0; i <= cells; ++i) {
            const double x = g.MinX() + g.size * i / cells, z = g.MaxZ() - g.size * j / cells;
            const std::size_t at = static_cast<std::size_t>(j) * (cells + 1) + i;
            position[at] = Vec3(static_cast<float>(x), static_cast<float>(g.Height(x, z)), static_cast<float>(z));
            normal[at] = g.Normal(x, z);
            uv[at] = {static_cast<float>(i) / cells, static_cast<float>(j) / cells};
            atFoot[at] = floating && g.Fall(x, z) >= 1.0;
            // Without a sea the vertices go in grid order, as they always have; with cells
            // left out, only those that a kept cell uses.
            if (!g.hasSea && !floating)
                inMesh[at] = mesh.AddVertex(position[at], normal[at]);
        }
    }
    auto vertexIn = [&](SceneryMesh& piece, std::vector<int32_t>& map, std::size_t at) {
        if (map[at] < 0)
            map[at] = piece.AddVertex(position[at], normal[at]);
        return static_cast<uint16_t>(map[at]);
    };
    auto at = [&](int i, int j) { return static_cast<std::size_t>(j) * (cells + 1) + i; };
    auto deepCell = [&](int i, int j) {
        return g.hasSea && std::max({position[at(i, j)].y, position[at(i + 1, j)].y, position[at(i, j + 1)].y,
                                     position[at(i + 1, j + 1)].y}) < static_cast<float>(floorTop);
    };
    // Only the water's refraction sees the floor, through an image a few hundred texels
    // across: where four cells in a block of 2 x 2 are all floor, the block is drawn
    // whole. Its edges next to single cells keep their midpoints, so that every edge is
    // shared whole and nothing shows through between them.
    const int blocks = cells / 2;
    std::vector<bool> joined(static_cast<std::size_t>(blocks) * blocks, false);
    for (int bj = 0; bj < blocks; ++bj)
        for (int bi = 0; bi < blocks; ++bi)
            joined[static_cast<std::size_t>(bj) * blocks + bi] = deepCell(2 * bi, 2 * bj) &&
                deepCell(2 * bi + 1, 2 * bj) && deepCell(2 * bi, 2 * bj + 1) && deepCell(2 * bi + 1, 2 * bj + 1);
    auto isJoined = [&](int bi, int bj) {
        return bi >= 0 && bj >= 0 && bi < blocks && bj < blocks && joined[static_cast<std::size_t>(bj) * blocks + bi];
    };
    auto addBlock = [&](int bi, int bj) {
        const int i = 2 * bi, j = 2 * bj;
        // A triangle of three grid corners, each as (column, row).
        auto triangle = [&](int i0, int j0, int i1, int j1, int i2, int j2) {
            // The corners join the floor's vertices in this order, whatever the compiler.
            const uint16_t a = vertexIn(floor, inFloor, at(i0, j0));
            const uint16_t b = vertexIn(floor, inFloor, at(i1, j1));
            const uint16_t c = vertexIn(floor, inFloor, at(i2, j2));
            floor.AddTriangle(a, b, c, uv[at(i0, j0)], uv[at(i1, j1)], uv[at(i2, j2)]);
        };
        // Round the block as the cells' triangles turn: +i, then +j, then back.
        struct Edge {
            int pi, pj, qi, qj, ni, nj;
        };
        const Edge edges[4] = {{i, j, i + 2, j, bi, bj - 1},
                               {i + 2, j, i + 2, j + 2, bi + 1, bj},
                               {i + 2, j + 2, i, j + 2, bi, bj + 1},
                               {i, j + 2, i, j, bi - 1, bj}};
        auto split = [&](const Edge& e) {
            const bool inside = e.ni >= 0 && e.nj >= 0 && e.ni < blocks && e.nj < blocks;
            return inside && !isJoined(e.ni, e.nj);
        };
        if (std::none_of(std::begin(edges), std::end(edges), split)) {
            triangle(i, j, i + 2, j, i + 2, j + 2);
            triangle(i, j, i + 2, j + 2, i, j + 2);
            return;
        }
        for (const Edge& e : edges) {
            if (!split(e)) {
                triangle(i + 1, j + 1, e.pi, e.pj, e.qi, e.qj);
                continue;
            }
            const int mi = (e.pi + e.qi) / 2, mj = (e.pj + e.qj) / 2;
            triangle(i + 1, j + 1, e.pi, e.pj, mi, mj);
            triangle(i + 1, j + 1, mi, mj, e.qi, e.qj);
        }
    };
    // Cells nearest the centre first: the camera looks on from near it, so the near ground
    // hides the far before that is shaded, and the renderer finds the cells it shows
    // magnified at the head of the list.
    std::vector<std::pair<int, int>> order;
    order.reserve(static_cast<std::size_t>(cells) * cells);
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
            order.emplace_back(i, j);
    auto fromCentre = [&](const std::pair<int, int>& cell) {
        const double x = g.MinX() + g.size * (cell.first + 0.5) / cells - g.cx;
        const double z = g.MaxZ() - g.size * (cell.second + 0.5) / cells - g.cz;
        return x * x + z * z;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](const auto& p, const auto& q) { return fromCentre(p) < fromCentre(q); });
    for (const auto& [i, j] : order) {
        if (isJoined(i / 2, j / 2)) {
            if (i % 2 == 0 && j % 2 == 0)
                addBlock(i / 2, j / 2);
            continue;
        }
        const std::size_t a = at(i, j), b = a + 1;
        const std::size_t c = a + cells + 1, d = c + 1;
        const bool deep = deepCell(i, j);
        if (atFoot[a] && atFoot[b] && atFoot[c] && atFoot[d])
            continue;
        SceneryMesh& piece = deep ? floor : mesh;
        std::vector<int32_t>& map = deep ? inFloor : inMesh;
        const uint16_t va = vertexIn(piece, map, a), vb = vertexIn(piece, map, b);
        const uint16_t vc = vertexIn(piece, map, c), vd = vertexIn(piece, map, d);
        piece.AddTriangle(va, vb, vd, uv[a], uv[b], uv[d]);
        piece.AddTriangle(va, vd, vc, uv[a], uv[d], uv[c]);
    }

    constexpr int kSize = 1024;
    Picture picture(kSize, kSize);
    const Vec3 toSun = -sun.Normalized();
    // The land's height at every texel corner, once: the shading reads its slopes.
    const double texel = g.size / kSize;
    std::vector<float> land(static_cast<std::size_t>(kSize + 1) * (kSize + 1));
    for (int y = 0; y <= kSize; ++y)
        for (int x = 0; x <= kSize; ++x)
            land[static_cast<std::size_t>(y) * (kSize + 1) + x] =
                static_cast<float>(g.Land(g.MinX() + x * texel, g.MaxZ() - y * texel));
    auto landAt = [&](int x, int y) { return static_cast<double>(land[static_cast<std::size_t>(y) * (kSize + 1) + x]); };
    auto shown = [&](double h) { return g.hasSea ? std::max(h, g.seaFloor) : h; };
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const double u = (x + 0.5) / kSize, v = (y + 0.5) / kSize;
            const double wx = g.MinX() + u * g.size, wz = g.MaxZ() - v * g.size;
            const double h00 = landAt(x, y), h10 = landAt(x + 1, y), h01 = landAt(x, y + 1), h11 = landAt(x + 1, y + 1);
            const double landHeight = (h00 + h10 + h01 + h11) / 4;
            // +x along the row, -z down the rows.
            const double dx = (shown(h10) + shown(h11) - shown(h00) - shown(h01)) / 2;
            const double dz = -(shown(h01) + shown(h11) - shown(h00) - shown(h10)) / 2;
            const Vec3 normal = Vec3(static_cast<float>(-dx), static_cast<float>(texel), static_cast<float>(-dz)).Normalized();
            const double diffuse = std::max(0.0f, Dot(normal, toSun));
            const double grain = Fractal(u, v, g.seed + 9, 4, 64);
            const double light = (0.5 + 0.5 * diffuse) * g.Lit(wx, wz, sun.Normalized());
            Vec3 colour;
            double glow = 0.0; // how much of the texel shines by itself
            if (look.style == "ripples") {
                // Wind ripples a few metres apart, wider than the texels that draw them.
                const double ripples =
                    0.5 + 0.5 * std::sin((wx * 0.021 + wz * 0.008 + Fractal(u, v, g.seed + 5, 3, 16) * 9.0));
                colour = look.sand * static_cast<float>(0.9 + 0.05 * ripples + 0.1 * grain);
            } else if (look.style == "patches") {
                const double patch = SmoothStep(0.42, 0.62, Fractal(u, v, g.seed + 17, 4, static_cast<int>(look.patches)));
                colour = Mix(look.sand, look.second, patch) * static_cast<float>(0.84 + 0.3 * grain);
            } else {
                // Ice and snow towards -x, black rock with lava rivers towards +x.
                const double side = SmoothStep(-250.0, 250.0, wx - g.cx + 300.0 * (Fractal(u, v, g.seed + 23, 3, 6) - 0.5));
                const double crack = std::fabs(Fractal(u, v, g.seed + 29, 4, 12) - 0.5);
                const Vec3 ice = look.sand * static_cast<float>(0.92 + 0.12 * grain) *
                                 static_cast<float>(0.75 + 0.25 * SmoothStep(0.0, 0.025, crack));
                const double river = 1.0 - SmoothStep(0.02, 0.08, std::fabs(Fractal(u, v, g.seed + 31, 4, 5) - 0.5));
                const Vec3 basalt = look.second * static_cast<float>(0.7 + 0.6 * grain);
                colour = Mix(ice, basalt, side);
                glow = side * river;
            }
            // Steep faces show their rock in layers.
            const double steep = 1.0 - SmoothStep(0.55, 0.8, normal.y);
            if (steep > 0.0) {
                const double strata = 0.8 + 0.2 * std::sin(landHeight * 0.05 + Fractal(u, v, g.seed + 37, 3, 8) * 4);
                colour = Mix(colour, look.rock * static_cast<float>(strata * (0.85 + 0.3 * grain)), steep);
            }
            colour = colour * static_cast<float>(light);
            if (glow > 0.0)
                colour = Mix(colour, look.glow * static_cast<float>(0.8 + 0.4 * grain), glow);
            if (g.hasSea) {
                // Shallows over the sand turn to deep water; a little foam at the shore.
                const double depth = g.seaLevel - landHeight;
                if (depth > 0.0) {
                    const double waves = 0.9 + 0.1 * std::sin(wx * 0.03 + wz * 0.011 + Fractal(u, v, g.seed + 41, 3, 24) * 6);
                    const Vec3 water = Mix(look.sea * 1.6f, look.sea, SmoothStep(0.0, 60.0, depth)) * static_cast<float>(waves);
                    colour = Mix(Vec3(0.95f, 0.97f, 0.98f), water, SmoothStep(0.0, 6.0, depth));
                }
            }
            picture.Set(x, y, colour);
        }
    }

    triangles += mesh.TriangleCount() + floor.TriangleCount();
    vertices += mesh.VertexCount() + floor.VertexCount();
    // A shallow sea has no floor piece.
    if (floor.TriangleCount() > 0 && !floor.Write(out, name + "_floor", error))
        return false;
    return mesh.Write(out, name, error) && picture.Write(out, name, error);
}

// ---------------------------------------------------------------------------------
// The sky.

bool BuildSky(const PieceLine& line, const std::string& out, std::size_t& triangles, std::size_t& vertices,
              std::string& error)
{
    std::vector<double> centre;
    double radius = 0;
    Vec3 zenith, horizon, haze;
    if (!line.Numbers("centre", 3, centre, error) || !line.Number("radius", radius, error) ||
        !line.Colour("zenith", zenith, error) || !line.Colour("horizon", horizon, error) ||
        !line.Colour("haze", haze, error))
        return false;
    const std::string& name = line.Name();
    const Vec3 c(static_cast<float>(centre[0]), static_cast<float>(centre[1]), static_cast<float>(centre[2]));
    constexpr double kLowest = -15.0;
    constexpr int kRings = 12, kSegments = 32;
    auto vOf = [](double elevation) { return static_cast<float>((90.0 - elevation) / (90.0 - kLowest)); };

    SceneryMesh mesh(name);
    std::vector<uint16_t> ring((kRings + 1) * (kSegments + 1));
    std::vector<UV> uv(ring.size());
    for (int r = 0; r <= kRings; ++r) {
        // Rings bunch up near the horizon, where the colour changes fastest.
        const double t = static_cast<double>(r) / kRings;
        const double elevation = kLowest + (90.0 - kLowest) * t * t;
        const double e = elevation * kPi / 180.0;
        for (int s = 0; s <= kSegments; ++s) {
            const double a = 2.0 * kPi * s / kSegments;
            const Vec3 direction(static_cast<float>(std::cos(e) * std::cos(a)), static_cast<float>(std::sin(e)),
                                 static_cast<float>(std::cos(e) * std::sin(a)));
            const std::size_t at = static_cast<std::size_t>(r) * (kSegments + 1) + s;
            ring[at] = mesh.AddVertex(c + direction * static_cast<float>(radius), -direction);
            uv[at] = {static_cast<float>(s) / kSegments, vOf(elevation)};
        }
    }
    for (int r = 0; r < kRings; ++r) {
        for (int s = 0; s < kSegments; ++s) {
            const std::size_t a = static_cast<std::size_t>(r) * (kSegments + 1) + s, b = a + 1;
            const std::size_t d = a + kSegments + 1, e = d + 1;
            mesh.AddTriangle(ring[a], ring[b], ring[e], uv[a], uv[b], uv[e]);
            if (r + 1 < kRings) // the top ring meets in one point
                mesh.AddTriangle(ring[a], ring[e], ring[d], uv[a], uv[e], uv[d]);
        }
    }

    // Optional: stars, a moon (azimuth and elevation in degrees, size) and clouds.
    std::vector<double> stars, moon, clouds;
    if (!line.Optional("stars", 1, stars, error) || !line.Optional("moon", 3, moon, error) ||
        !line.Optional("clouds", 4, clouds, error))
        return false;
    const bool plain = stars.empty() && moon.empty() && clouds.empty();
    Picture picture(plain ? 8 : 512, 256);
    for (int y = 0; y < picture.height; ++y) {
        const double elevation = 90.0 - (y + 0.5) / picture.height * (90.0 - kLowest);
        Vec3 colour;
        if (elevation >= 0.0)
            colour = Mix(horizon, zenith, std::pow(elevation / 90.0, 0.45));
        else
            colour = Mix(horizon, haze, SmoothStep(0.0, 6.0, -elevation));
        for (int x = 0; x < picture.width; ++x) {
            Vec3 texel = colour;
            const double azimuth = (x + 0.5) / picture.width * 360.0;
            if (!clouds.empty() && elevation > -2.0) {
                // Streaks of cloud, thinning towards the top.
                const double c = Fractal((x + 0.5) / picture.width, (y + 0.5) / picture.height * 0.5, 61u, 4, 4);
                const double amount = clouds[0] * SmoothStep(0.45, 0.75, c) * (1.0 - SmoothStep(20.0, 70.0, elevation));
                texel = Mix(texel, Vec3(static_cast<float>(clouds[1] / 255), static_cast<float>(clouds[2] / 255),
                                        static_cast<float>(clouds[3] / 255)),
                            std::clamp(amount, 0.0, 1.0));
            }
            if (!stars.empty() && elevation > 3.0) {
                uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u;
                h ^= h >> 13;
                h *= 0x5BD1E995u;
                h ^= h >> 15;
                // About N stars in the picture, some brighter than others.
                const double pick = (h & 0xFFFFF) / 1048576.0;
                const double share = stars[0] / (picture.width * picture.height);
                if (pick < share)
                    texel = Mix(texel, Vec3(1, 1, 0.95f), 0.5 + 0.5 * pick / share);
            }
            if (!moon.empty()) {
                double da = std::fabs(azimuth - moon[0]);
                da = std::min(da, 360.0 - da) * std::cos(moon[1] * kPi / 180.0);
                const double d = std::sqrt(da * da + (elevation - moon[1]) * (elevation - moon[1]));
                texel = Mix(texel, Mix(horizon, Vec3(1, 1, 0.92f), 0.5), 0.35 * (1.0 - SmoothStep(0.0, moon[2] * 3, d)));
                texel = Mix(texel, Vec3(0.97f, 0.96f, 0.86f), 1.0 - SmoothStep(moon[2] * 0.9, moon[2], d));
            }
            picture.Set(x, y, texel);
        }
    }

    triangles += mesh.TriangleCount();
    vertices += mesh.VertexCount();
    return mesh.Write(out, name, error) && picture.Write(out, name, error);
}

// ---------------------------------------------------------------------------------
// Props.

// Scattered or placed props of one kind, standing on the last ground described.
bool BuildProps(const PieceLine& line, const Vec3& sun, const Ground* ground, const std::string& out,
                std::size_t& triangles, std::size_t& vertices, std::string& error)
{
    const std::string kind = line.Word("kind");
    std::vector<double> sizes, ring, lift, xrange, zrange, at, count, seed;
    if (!line.Numbers("size", line.Has("at") ? 1 : 2, sizes, error) || !line.Optional("ring", 2, ring, error) ||
        !line.Optional("lift", 2, lift, error) || !line.Optional("xrange", 2, xrange, error) ||
        !line.Optional("zrange", 2, zrange, error) || !line.Optional("count", 1, count, error) ||
        !line.Optional("seed", 1, seed, error))
        return false;
    std::vector<PropColour> colours;
    for (const char* key : {"colour", "colour2", "colour3", "colour4"}) {
        Vec3 rgb;
        if (!line.Has(key))
            break;
        if (!line.Colour(key, rgb, error))
            return false;
        colours.push_back({rgb, false});
    }
    if (colours.empty()) {
        error = "'colour' is missing";
        return false;
    }
    std::vector<double> glow;
    if (!line.Optional("glow", 1, glow, error))
        return false;
    for (double slot : glow)
        if (slot >= 1 && slot <= static_cast<double>(colours.size()))
            colours[static_cast<std::size_t>(slot) - 1].glow = true;

    PropBuilder builder(colours, sun, seed.empty() ? 1u : static_cast<uint32_t>(seed[0]));
    const double cx = ground ? ground->cx : -400.0, cz = ground ? ground->cz : 400.0;
    auto heightAt = [&](double x, double z) { return ground ? ground->Height(x, z) : 0.0; };
    // Where the camera looks at the board from white's side: tall things stay out.
    auto inTheWay = [&](double x, double z, double size) {
        const double margin = std::min(size, 400.0) * 0.5;
        return x > -1000 - margin && x < 200 + margin && z > -1200 && z < 950 + margin;
    };
    // Round the rest of the board, the idle orbit (at the camera's widest, 1126 out and
    // 650 up from the board's centre) looks past whatever stands nearer: a scattered prop
    // stays under its line of sight to the centre.
    auto overOrbitSight = [&](const Vec3& p) {
        constexpr double kOrbitAcross = 1126.0, kOrbitUp = 650.0, kTarget = 10.0;
        const double r = std::hypot(p.x - cx, p.z - cz);
        return r < kOrbitAcross && p.y > kTarget + kOrbitUp * r / kOrbitAcross;
    };
    auto place = [&](double x, double z, double yaw, double size) {
        const double y = lift.empty() ? heightAt(x, z) : builder.Random(lift[0], lift[1]);
        builder.BeginProp(std::hypot(x - cx, z - cz));
        Frame world;
        return BuildProp(builder, kind, world.Child(Vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)), yaw),
                         size);
    };
    if (line.Has("at")) {
        // Placed: at X Z [turn DEGREES]
        if (!line.Numbers("at", 2, at, error))
            return false;
        std::vector<double> turn;
        if (!line.Optional("turn", 1, turn, error))
            return false;
        if (!place(at[0], at[1], turn.empty() ? 0.0 : turn[0] * kPi / 180.0, sizes[0])) {
            error = "'kind' is one of: " + std::string(PropKinds());
            return false;
        }
    } else {
        if (ring.empty() || count.empty()) {
            error = "scattered props need 'ring' and 'count'";
            return false;
        }
        const bool open = line.Has("open");
        int placed = 0;
        for (int tries = 0; placed < static_cast<int>(count[0]) && tries < 200 * static_cast<int>(count[0] + 1); ++tries) {
            const double angle = builder.Random(0, 2 * kPi);
            const double r = std::sqrt(builder.Random(ring[0] * ring[0], ring[1] * ring[1]));
            const double x = cx + std::cos(angle) * r, z = cz + std::sin(angle) * r;
            const double size = builder.Random(sizes[0], sizes[1]);
            if (!xrange.empty() && (x < xrange[0] || x > xrange[1]))
                continue;
            if (!zrange.empty() && (z < zrange[0] || z > zrange[1]))
                continue;
            if (!open && inTheWay(x, z, size))
                continue;
            if (ground && ground->hasSea && ground->Land(x, z) < ground->seaLevel + 2 && lift.empty())
                continue;
            if (!place(x, z, builder.Random(0, 2 * kPi), size)) {
                error = "'kind' is one of: " + std::string(PropKinds());
                return false;
            }
            if (!open && builder.DropLastPropIf(overOrbitSight))
                continue;
            ++placed;
        }
    }
    triangles += builder.TriangleCount();
    vertices += builder.TriangleCount() * 3;
    return builder.Write(out, line.Name(), error);
}

// The flower cache of an empty level: version 1, the places, then the clusters: every
// place within 150 of a cluster's first joins it, in order; a cluster's first tenth, the
// next 35% and the rest are its three groups. Little-endian 32-bit values.
bool BuildFlowers(const PieceLine& line, const std::string& name, const Ground* ground, const std::string& out,
                  std::string& error)
{
    std::vector<double> count, ring, seed;
    if (!line.Numbers("count", 1, count, error) || !line.Numbers("ring", 2, ring, error) ||
        !line.Numbers("seed", 1, seed, error))
        return false;
    if (!ground) {
        error = "flowers need a ground line before them";
        return false;
    }
    PropBuilder random({}, Vec3(0.0f, -1.0f, 0.0f), static_cast<uint32_t>(seed[0]));
    std::vector<Vec3> places;
    for (int i = 0; i < static_cast<int>(count[0]); ++i) {
        const double angle = random.Random(0, 2 * kPi);
        const double r = std::sqrt(random.Random(ring[0] * ring[0], ring[1] * ring[1]));
        const double x = ground->cx + std::cos(angle) * r, z = ground->cz + std::sin(angle) * r;
        places.emplace_back(static_cast<float>(x), static_cast<float>(ground->Height(x, z)), static_cast<float>(z));
    }
    std::vector<std::vector<uint32_t>> clusters;
    std::vector<uint32_t> left(places.size());
    for (uint32_t i = 0; i < left.size(); ++i)
        left[i] = i;
    while (!left.empty()) {
        const Vec3 centre = places[left.front()];
        std::vector<uint32_t> members, rest;
        for (uint32_t index : left) {
            const Vec3 d = places[index] - centre;
            (Dot(d, d) < 22500.0f ? members : rest).push_back(index);
        }
        clusters.push_back(members);
        left = rest;
    }
    std::vector<uint8_t> bytes;
    auto put = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    auto putFloat = [&](float f) {
        uint32_t v = 0;
        std::memcpy(&v, &f, sizeof v);
        put(v);
    };
    put(1);
    put(static_cast<uint32_t>(places.size()));
    for (const Vec3& p : places) {
        putFloat(p.x);
        putFloat(p.y);
        putFloat(p.z);
    }
    put(static_cast<uint32_t>(clusters.size()));
    for (const std::vector<uint32_t>& members : clusters) {
        const Vec3& c = places[members.front()];
        putFloat(c.x);
        putFloat(c.y);
        putFloat(c.z);
        put(3);
        const size_t n = members.size();
        const size_t first = n / 10, second = n * 35 / 100;
        const size_t bounds[4] = {0, first, first + second, n};
        for (int g = 0; g < 3; ++g) {
            put(static_cast<uint32_t>(bounds[g + 1] - bounds[g]));
            for (size_t k = bounds[g]; k < bounds[g + 1]; ++k)
                put(members[k]);
        }
    }
    std::ofstream file(out + "/" + name + ".gcf", std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        error = "cannot write " + out + "/" + name + ".gcf";
        return false;
    }
    return true;
}

std::vector<std::string> SplitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text.substr(0, text.find('#')));
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkscenery DESCRIPTION OUTDIR\n");
        return 2;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    const std::string out = argv[2];
    std::string name = "scenery", text, error;
    Vec3 sun(0.0f, -1.0f, 0.0f);
    std::size_t triangles = 0, vertices = 0;
    Ground ground;
    bool hasGround = false;
    int lineNumber = 0;
    while (std::getline(file, text)) {
        ++lineNumber;
        const std::vector<std::string> words = SplitWords(text);
        if (words.empty())
            continue;
        const std::string& keyword = words[0];
        bool ok = true;
        if (keyword == "scenery" && words.size() == 2) {
            name = words[1];
        } else if (keyword == "sun" && words.size() == 4) {
            float values[3] = {};
            for (int i = 0; i < 3 && ok; ++i) {
                const std::string& word = words[static_cast<std::size_t>(i) + 1];
                ok = std::from_chars(word.data(), word.data() + word.size(), values[i]).ec == std::errc();
            }
            sun = Vec3(values[0], values[1], values[2]);
            if (!ok || sun.Length() < 1e-6f) {
                ok = false;
                error = "'sun' needs a direction";
            }
        } else if (keyword == "flowers" && words.size() >= 2) {
            ok = BuildFlowers(PieceLine(words), words[1], hasGround ? &ground : nullptr, out, error);
        } else if (words.size() >= 2 &&
                   (keyword == "board" || keyword == "ground" || keyword == "sky" || keyword == "props")) {
            const PieceLine piece(words);
            if (keyword == "board") {
                ok = BuildBoard(piece, out, triangles, vertices, error);
            } else if (keyword == "ground") {
                ok = BuildGround(piece, sun, out, ground, triangles, vertices, error);
                hasGround = ok;
            } else if (keyword == "props") {
                ok = BuildProps(piece, sun, hasGround ? &ground : nullptr, out, triangles, vertices, error);
            } else {
                ok = BuildSky(piece, out, triangles, vertices, error);
            }
        } else {
            ok = false;
            error = "unknown line";
        }
        if (!ok) {
            std::fprintf(stderr, "%s:%d: %s\n", argv[1], lineNumber, error.c_str());
            return 1;
        }
    }
    std::printf("%s: %zu triangles, %zu vertices\n", name.c_str(), triangles, vertices);
    return 0;
}
