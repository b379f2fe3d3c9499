/*
 * Draws figures into a contact sheet with a small software rasteriser and handles the images
 * around it. RenderPreview lays out one cell per figure and view, and DrawFigure fills each cell:
 * it picks an animation frame, poses the vertices, projects them and passes the triangles to
 * FillTriangle. The cells share one image and one depth buffer, so the backdrop and the cleared
 * depths must be in place before the first figure is drawn. WritePng, ReadImage and TileImages
 * work on finished images and need none of that state.
 */
#include "FigurePreview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace modelgen {
namespace {

constexpr float kDegrees = 3.14159265f / 180.0f;
constexpr float kCellUnits = 160.0f; // world units over a cell's height
// With 160 units to a cell, 16 lie below ground level and 144 above it; anything taller is cut off
// at the cell's top edge.
constexpr float kGroundMargin = 0.1f; // of the cell's height, below the ground

struct Camera {
    Vec3 right, up, forward; // forward points away from the eye
};

// Yaw 0 and pitch 0 look from +z towards the origin, with +x on the left of the picture. Yaw turns
// the eye towards +x, and a positive pitch raises it. Pitch must stay short of 90 degrees either
// way: there forward lines up with the vertical, and their cross product no longer gives a
// direction for right.
Camera MakeCamera(float yaw, float pitch)
{
    const Vec3 toEye(std::sin(yaw * kDegrees) * std::cos(pitch * kDegrees), std::sin(pitch * kDegrees),
                     std::cos(yaw * kDegrees) * std::cos(pitch * kDegrees));
    Camera c;
    c.forward = -toEye;
    // Left-handed: right = up x forward, up = forward x right.
    c.right = Cross(Vec3(0.0f, 1.0f, 0.0f), c.forward).Normalized();
    c.up = Cross(c.forward, c.right);
    return c;
}

// A rectangle of the sheet. image and depth belong to the whole sheet and are indexed alike, row
// by row, so x0 and y0 are sheet pixels and neither buffer starts at the cell.
struct Cell {
    Image& image;
    std::vector<float>& depth;
    int x0, y0, width, height;
    float scale;       // pixels per unit
    float originX, originY; // pixel of the world origin
};

struct ScreenPoint {
    float x, y, z;
};

// A parallel projection: size does not change with distance. Screen y grows downwards, hence the
// minus sign. z is the distance along forward, so a smaller z is nearer to the eye.
ScreenPoint Project(const Cell& cell, const Camera& cam, const Vec3& p)
{
    return {cell.originX + Dot(p, cam.right) * cell.scale, cell.originY - Dot(p, cam.up) * cell.scale,
            Dot(p, cam.forward)};
}

// What a triangle is filled with: a flat colour, or the atlas at interpolated texture
// coordinates, times a shade.
struct Paint {
    // Not owned. When set, flat is ignored; when null, u and v are.
    const Image* texture = nullptr;
    float u[3] = {}, v[3] = {};
    uint8_t flat[3] = {};
    float shade = 1.0f;
};

// Fills by barycentric weights, clipped to the cell so that a wide pose can't spill into its
// neighbour. Either winding is filled, so culling is left to the caller.
void FillTriangle(Cell& cell, const ScreenPoint (&p)[3], const Paint& paint)
{
    // Twice the signed area. Triangles seen edge-on stop here, before the division by it; the
    // ground square does so in views with pitch 0.
    const float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
    if (std::fabs(area) < 1e-6f)
        return;
    const float left = std::min({p[0].x, p[1].x, p[2].x}), right = std::max({p[0].x, p[1].x, p[2].x});
    const float top = std::min({p[0].y, p[1].y, p[2].y}), bottom = std::max({p[0].y, p[1].y, p[2].y});
    const int minX = std::max(cell.x0, static_cast<int>(std::floor(left)));
    const int maxX = std::min(cell.x0 + cell.width - 1, static_cast<int>(std::ceil(right)));
    const int minY = std::max(cell.y0, static_cast<int>(std::floor(top)));
    const int maxY = std::min(cell.y0 + cell.height - 1, static_cast<int>(std::ceil(bottom)));
    for (int y = minY; y <= maxY; ++y) {
        for (int x = minX; x <= maxX; ++x) {
            // Coverage is tested at the pixel's centre.
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            float w[3];
            for (int k = 0; k < 3; ++k) {
                const ScreenPoint& a = p[(k + 1) % 3];
                const ScreenPoint& b = p[(k + 2) % 3];
                // The signed area opposite corner k over the whole area. Both change sign with the
                // winding, so inside weights are positive either way, and the three add up to 1.
                w[k] = ((b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y)) / area;
            }
            if (w[0] < 0.0f || w[1] < 0.0f || w[2] < 0.0f)
                continue;
            const float z = w[0] * p[0].z + w[1] * p[1].z + w[2] * p[2].z;
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(cell.image.width) + static_cast<size_t>(x);
            // The nearest surface wins whatever the drawing order; at equal depth the one drawn
            // first stays.
            if (z >= cell.depth[at])
                continue;
            cell.depth[at] = z;
            const uint8_t* rgb = paint.flat;
            if (paint.texture) {
                const Image& t = *paint.texture;
                const float u = w[0] * paint.u[0] + w[1] * paint.u[1] + w[2] * paint.u[2];
                const float v = w[0] * paint.v[0] + w[1] * paint.v[1] + w[2] * paint.v[2];
                // Nearest texel, without wrapping: a coordinate of exactly 1 would index one past
                // the edge, so it is clamped to the last texel.
                const int tx = std::clamp(static_cast<int>(u * static_cast<float>(t.width)), 0, t.width - 1);
                const int ty = std::clamp(static_cast<int>(v * static_cast<float>(t.height)), 0, t.height - 1);
                rgb = &t.rgb[(static_cast<size_t>(ty) * static_cast<size_t>(t.width) + static_cast<size_t>(tx)) * 3];
            }
            // Shade can exceed 1, so the product is capped before narrowing: 240 at shade 1.1
            // gives 264 and is stored as 255.
            for (int k = 0; k < 3; ++k)
                cell.image.rgb[at * 3 + static_cast<size_t>(k)] =
                    static_cast<uint8_t>(std::min(255.0f, static_cast<float>(rgb[k]) * paint.shade));
        }
    }
}

// The figure's vertices in frame f of an animation (rest when it has none).
std::vector<Vec3> Pose(const FigureOutput& figure, const AlfAnimation* anim, int frame)
{
    if (!anim)
        return figure.mesh.vertices;
    // The result is indexed by the mesh's triangle corners, so the animation's vertices must be in
    // the same order as the mesh's. Each is stored relative to its node, and that node's matrix
    // for the frame, with the translation in its fourth column, takes it to template space.
    std::vector<Vec3> out(anim->vertices.size());
    for (size_t v = 0; v < out.size(); ++v) {
        const AlfVertex& r = anim->vertices[v];
        const Matrix4& s = anim->nodes[r.node].frames[static_cast<size_t>(frame)];
        for (int row = 0; row < 3; ++row)
            out[v][row] = s.m[row][0] * r.x + s.m[row][1] * r.y + s.m[row][2] * r.z + s.m[row][3];
    }
    return out;
}

void DrawFigure(Cell& cell, const FigureOutput& figure, const PreviewView& view)
{
    // Stays null when no name matches, which draws the rest pose. If several match, the last one
    // is used.
    const AlfAnimation* anim = nullptr;
    for (const auto& a : figure.anims) {
        if (std::strcmp(a->name, view.anim) == 0)
            anim = a.get();
    }
    int frame = 0;
    if (anim) {
        const int frames = anim->nodes.empty() ? 1 : anim->nodes[0].frameCount;
        // view.at is a fraction of the way from the first frame to the last: 0.3 of 21 frames
        // gives frame 6. The first node's frame count stands for all nodes.
        frame = std::clamp(static_cast<int>(std::lround(view.at * static_cast<float>(frames - 1))), 0, frames - 1);
    }
    const std::vector<Vec3> posed = Pose(figure, anim, frame);
    const Camera cam = MakeCamera(view.yaw, view.pitch);
    const Vec3 toEye = -cam.forward;
    // Fixed in the world, not to the camera, so the lit side of a figure changes with the yaw.
    const Vec3 light = Vec3(-0.45f, 0.8f, 0.55f).Normalized();

    // The square the figure stands on, 100 units, a little below its feet.
    Paint square;
    square.flat[0] = 150, square.flat[1] = 140, square.flat[2] = 120;
    const Vec3 corners[4] = {{-50, -0.2f, -50}, {50, -0.2f, -50}, {50, -0.2f, 50}, {-50, -0.2f, 50}};
    // Two triangles fanned from corner 0: 0, 1, 2 and 0, 2, 3.
    for (int t = 0; t < 2; ++t) {
        const ScreenPoint p[3] = {Project(cell, cam, corners[0]), Project(cell, cam, corners[1 + t]),
                                  Project(cell, cam, corners[2 + t])};
        FillTriangle(cell, p, square);
    }

    for (const PMTriangle& t : figure.mesh.triangles) {
        // Stored corners are drawn 2, 1, 0; outward is (p1 - p2) x (p0 - p2).
        const Vec3& a = posed[t.corners[2]];
        const Vec3& b = posed[t.corners[1]];
        const Vec3& c = posed[t.corners[0]];
        Vec3 n = Cross(b - a, c - a);
        // A triangle collapsed to a line or point has no normal to normalise.
        if (Dot(n, n) <= 0.0f)
            continue;
        n.Normalize();
        // Back faces are dropped. With a parallel projection one toEye direction serves the whole
        // figure.
        if (Dot(n, toEye) <= 0.0f)
            continue;
        Paint paint;
        paint.texture = &figure.colour;
        // One shade per face, from 0.42 turned away from the light to 1.10 facing it.
        paint.shade = 0.42f + 0.68f * std::max(Dot(n, light), 0.0f);
        const uint16_t order[3] = {t.corners[2], t.corners[1], t.corners[0]};
        for (int k = 0; k < 3; ++k) {
            // Texture planes apply to the rest position; stored v is the negated device v.
            const Vec3& r = figure.mesh.vertices[order[k]];
            paint.u[k] = t.tex[0] * r.x + t.tex[1] * r.y + t.tex[2] * r.z + t.tex[3];
            paint.v[k] = -(t.tex[4] * r.x + t.tex[5] * r.y + t.tex[6] * r.z + t.tex[7]);
        }
        const ScreenPoint p[3] = {Project(cell, cam, a), Project(cell, cam, b), Project(cell, cam, c)};
        FillTriangle(cell, p, paint);
    }
}

} // namespace

const std::vector<PreviewView>& PreviewColumns()
{
    // RenderPreview's picked holds positions in this list, so inserting or reordering entries
    // changes which views a given number selects.
    static const std::vector<PreviewView> kColumns = {
        {"", 0.0f, 0.0f, 0.0f},          {"", 0.0f, 90.0f, 0.0f},        {"", 0.0f, 35.0f, 35.0f},
        {"idle", 0.5f, 35.0f, 20.0f},    {"walk", 0.25f, 90.0f, 10.0f},  {"walk", 0.75f, 20.0f, 25.0f},
        {"attack", 0.3f, 90.0f, 10.0f},  {"attack", 0.5f, 90.0f, 10.0f}, {"attack", 0.7f, 60.0f, 15.0f},
        {"hit", 0.5f, 60.0f, 15.0f},     {"death", 0.5f, 60.0f, 25.0f},  {"death", 1.0f, 60.0f, 25.0f},
    };
    return kColumns;
}

// An empty picked means every view. Otherwise the views keep the list's order, whatever the order
// in picked; repeats count once and unknown numbers are ignored. lineup puts the figures side by
// side with the views running down, instead of one row per figure.
Image RenderPreview(const std::vector<const FigureOutput*>& figures, int cellHeight, const std::vector<int>& picked,
                    bool lineup)
{
    std::vector<PreviewView> columns;
    for (size_t i = 0; i < PreviewColumns().size(); ++i) {
        if (picked.empty() || std::find(picked.begin(), picked.end(), static_cast<int>(i)) != picked.end())
            columns.push_back(PreviewColumns()[i]);
    }
    const int cellWidth = cellHeight * 3 / 4;
    const size_t across = lineup ? figures.size() : columns.size();
    const size_t down = lineup ? columns.size() : figures.size();
    Image image;
    // At least one cell each way, so an empty selection still yields a backdrop.
    image.width = cellWidth * static_cast<int>(std::max<size_t>(across, 1));
    image.height = cellHeight * static_cast<int>(std::max<size_t>(down, 1));
    image.rgb.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
    std::vector<float> depth(static_cast<size_t>(image.width) * static_cast<size_t>(image.height),
                             std::numeric_limits<float>::max());
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // A soft grey-blue backdrop, a little lighter on alternate cells.
            const bool odd = ((x / cellWidth) + (y / cellHeight)) % 2 != 0;
            const float fall = static_cast<float>(y % cellHeight) / static_cast<float>(cellHeight);
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x);
            uint8_t* out = &image.rgb[at * 3];
            out[0] = static_cast<uint8_t>((odd ? 96 : 88) - 24 * fall);
            out[1] = static_cast<uint8_t>((odd ? 108 : 100) - 24 * fall);
            out[2] = static_cast<uint8_t>((odd ? 124 : 116) - 20 * fall);
        }
    }
    for (size_t row = 0; row < figures.size(); ++row) {
        for (size_t column = 0; column < columns.size(); ++column) {
            // row is always the figure and column the view; lineup only swaps where the cell
            // lands.
            const size_t x = lineup ? row : column, y = lineup ? column : row;
            Cell cell{image, depth, static_cast<int>(x) * cellWidth, static_cast<int>(y) * cellHeight,
                      cellWidth, cellHeight, static_cast<float>(cellHeight) / kCellUnits, 0.0f, 0.0f};
            cell.originX = static_cast<float>(cell.x0) + static_cast<float>(cellWidth) * 0.5f;
            cell.originY = static_cast<float>(cell.y0) + static_cast<float>(cellHeight) * (1.0f - kGroundMargin);
            DrawFigure(cell, *figures[row], columns[column]);
        }
    }
    return image;
}

bool WritePng(const std::string& path, const Image& image)
{
    return stbi_write_png(path.c_str(), image.width, image.height, 3, image.rgb.data(), image.width * 3) != 0;
}

// Converts to three channels whatever the file holds; channels receives the file's own count and
// isn't used. On failure image is left as it was.
bool ReadImage(const std::string& path, Image& image)
{
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
    if (!pixels)
        return false;
    image.width = width;
    image.height = height;
    image.rgb.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    stbi_image_free(pixels);
    return true;
}

// Every cell takes the largest width and the largest height found, and smaller images sit at its
// top left with dark grey around them. No images give a single grey pixel.
Image TileImages(const std::vector<Image>& images, int across)
{
    int cellWidth = 1, cellHeight = 1;
    for (const Image& i : images) {
        cellWidth = std::max(cellWidth, i.width);
        cellHeight = std::max(cellHeight, i.height);
    }
    across = std::max(1, std::min(across, static_cast<int>(std::max<size_t>(images.size(), 1))));
    // Rounds up so that a partly filled last row counts: 7 images, 3 across, make 3 rows.
    const int down = (static_cast<int>(images.size()) + across - 1) / across;
    Image sheet;
    sheet.width = cellWidth * across;
    sheet.height = cellHeight * std::max(down, 1);
    sheet.rgb.assign(static_cast<size_t>(sheet.width) * static_cast<size_t>(sheet.height) * 3, 24);
    for (size_t n = 0; n < images.size(); ++n) {
        const Image& i = images[n];
        const int x0 = static_cast<int>(n % static_cast<size_t>(across)) * cellWidth;
        const int y0 = static_cast<int>(n / static_cast<size_t>(across)) * cellHeight;
        const size_t row = static_cast<size_t>(i.width) * 3;
        for (int y = 0; y < i.height; ++y) {
            const size_t at = static_cast<size_t>(y0 + y) * static_cast<size_t>(sheet.width) + static_cast<size_t>(x0);
            // Copied row by row because a sheet row is longer than an image row whenever there are
            // several columns.
            std::memcpy(&sheet.rgb[at * 3], &i.rgb[static_cast<size_t>(y) * row], row);
        }
    }
    return sheet;
}

} // namespace modelgen
