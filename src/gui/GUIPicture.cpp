/*
 * Draws a picture of any size as a set of textures the device can hold. Pixels come from a file or
 * from SetPixels and wait in m_pixels, stored bottom-up, until the first Draw calls Initialize.
 * That collects the usable texture sizes, has TilePacker split the picture into a tree of tiles,
 * uploads each node through UploadTile and then frees the pixels. From then on Draw only stretches
 * the finished tiles over the element's rectangle.
 */
#include "gui/GUIPicture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/Log.h"
#include "core/PackStream.h"
#include "gui/GUIDraw.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/PixelFormat.h"
#include "platform/gfx/TextureImage.h"
#include "platform/gfx/TextureRequirements.h"
#include "render/Texture.h"
#include "scene/Scene.h"

// Counts whole textures, including the part a tile leaves unused, for this node and everything
// below it.
int64_t GUIPictureNode::TexelArea() const
{
    int64_t area = static_cast<int64_t>(tileWidth) * tileHeight;
    for (const auto& child : children)
        area += child->TexelArea();
    return area;
}

namespace {

// The packing of a rectangle depends only on its size (every rest rectangle lies right
// of or below a tile, so it is always grown by its one pixel), so each size is planned
// once: both cuts of a size are compared by their planned texel areas instead of by
// packing them again, which keeps the work polynomial in the picture's size.
class TilePacker {
public:
    explicit TilePacker(const std::vector<GUIPictureSize>& sizes) : m_sizes(sizes) {}

    // PlanFor decides by size alone, and this adds the positions. The rests cut off here must have
    // the same sizes as those planned there. A rest of zero size yields no child, which is how the
    // recursion ends.
    std::unique_ptr<GUIPictureNode> Build(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        const Plan plan = PlanFor(w, h);
        auto node = std::make_unique<GUIPictureNode>();
        node->x = x;
        node->y = y;
        node->w = plan.cw;
        node->h = plan.ch;
        node->tileWidth = plan.tileWidth;
        node->tileHeight = plan.tileHeight;
        const int32_t cw = plan.cw, ch = plan.ch;
        auto add = [&node](std::unique_ptr<GUIPictureNode> child) {
            if (child)
                node->children.push_back(std::move(child));
        };
        switch (plan.cut) {
        case Cut::kBelow:
            add(BuildBelow(x, y + ch, w, h - ch));
            break;
        case Cut::kRight:
            add(BuildRight(x + cw, y, w - cw, h));
            break;
        case Cut::kA:
            add(BuildBelow(x, y + ch, cw, h - ch));
            add(BuildRight(x + cw, y, w - cw, h));
            break;
        case Cut::kB:
            add(BuildBelow(x, y + ch, w, h - ch));
            add(BuildRight(x + cw, y, w - cw, ch));
            break;
        }
        return node;
    }

private:
    enum class Cut : uint8_t { kBelow, kRight, kA, kB };
    struct Plan {
        int32_t tileWidth = 0, tileHeight = 0, cw = 0, ch = 0;
        Cut cut = Cut::kBelow;
        int64_t texels = 0; // of the whole subtree
    };

    // The product is taken in 64 bits so that large sides cannot overflow.
    static bool Empty(int32_t w, int32_t h) { return static_cast<int64_t>(w) * h <= 0; }

    // A rest rectangle grown by one pixel toward the tile it borders.
    std::unique_ptr<GUIPictureNode> BuildBelow(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        if (Empty(w, h))
            return nullptr;
        // In a picture 300 wide, a rest starting at column 256 becomes one starting at 255 and 45
        // wide, so neighbouring tiles share a line of pixels.
        return y > 0 ? Build(x, y - 1, w, h + 1) : Build(x, y, w, h);
    }
    std::unique_ptr<GUIPictureNode> BuildRight(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        if (Empty(w, h))
            return nullptr;
        return x > 0 ? Build(x - 1, y, w + 1, h) : Build(x, y, w, h);
    }
    int64_t RestTexels(int32_t w, int32_t h) { return Empty(w, h) ? 0 : PlanFor(w, h).texels; }

    // Returns a copy because the recursion below inserts into m_plans while the plan is still
    // being built. A rest of w - cw + 1 is smaller than w only if cw is above 1, so tile sides
    // must be at least 2 for the recursion to end.
    Plan PlanFor(int32_t w, int32_t h)
    {
        const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(w)) << 32 | static_cast<uint32_t>(h);
        if (const auto found = m_plans.find(key); found != m_plans.end())
            return found->second;
        const double area = static_cast<double>(w) * h;
        double best = -1.0;
        GUIPictureSize chosen;
        for (const GUIPictureSize& s : m_sizes) {
            const double covered = static_cast<double>(std::min(s.w, w)) * std::min(s.h, h);
            // This is the covered share of the rectangle times the used share of the tile. For 300
            // x 200, a 256 x 256 tile covers 51200 pixels and scores about 0.67, while 512 x 256
            // covers all 60000 but scores only about 0.46.
            const double score = covered * covered / (area * s.w * s.h);
            // On a tie the later size wins, so the order of m_sizes matters. Starting from -1
            // ensures that the first size is accepted.
            if (score >= best) {
                best = score;
                chosen = s;
            }
        }
        Plan plan;
        plan.tileWidth = chosen.w;
        plan.tileHeight = chosen.h;
        plan.cw = std::min(chosen.w, w);
        plan.ch = std::min(chosen.h, h);
        const int32_t cw = plan.cw, ch = plan.ch;
        // Rests are grown by one pixel (+1) before they are planned.
        if (cw == w) {
            plan.cut = Cut::kBelow;
            // Emptiness is tested before the extra pixel is added, otherwise a rest of height 0
            // would be planned as a strip of height 1.
            plan.texels = Empty(w, h - ch) ? 0 : RestTexels(w, h - ch + 1);
        } else if (ch == h) {
            plan.cut = Cut::kRight;
            plan.texels = RestTexels(w - cw + 1, h);
        } else {
            // Cut A keeps the lower strip as wide as the tile and gives the right strip the full
            // height. Cut B gives the lower strip the full width and keeps the right strip as high
            // as the tile.
            const int64_t cutA = (Empty(cw, h - ch) ? 0 : RestTexels(cw, h - ch + 1)) + RestTexels(w - cw + 1, h);
            const int64_t cutB = (Empty(w, h - ch) ? 0 : RestTexels(w, h - ch + 1)) + RestTexels(w - cw + 1, ch);
            plan.cut = cutA < cutB ? Cut::kB : Cut::kA;
            plan.texels = plan.cut == Cut::kA ? cutA : cutB;
        }
        plan.texels += static_cast<int64_t>(chosen.w) * chosen.h;
        m_plans.emplace(key, plan);
        return plan;
    }

    // A reference to the caller's list, which must outlive the packer.
    const std::vector<GUIPictureSize>& m_sizes;
    std::unordered_map<uint64_t, Plan> m_plans;
};

} // namespace

// The checks here guarantee PlanFor at least one size to choose from and a nonzero area to divide
// by.
std::unique_ptr<GUIPictureNode> PackPictureTiles(const std::vector<GUIPictureSize>& sizes, int32_t x, int32_t y,
                                                 int32_t w, int32_t h)
{
    if (sizes.empty() || w <= 0 || h <= 0)
        return nullptr;
    return TilePacker(sizes).Build(x, y, w, h);
}

// The output arguments are written only after all checks have passed, so a failed load leaves them
// as they were.
bool LoadPictureFile(const char* path, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height)
{
    PackStream* stream = PackStreamOpen(path, "rb");
    if (!stream)
        return false;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        const size_t n = PackStreamRead(buffer, 1, sizeof(buffer), stream);
        bytes.insert(bytes.end(), buffer, buffer + n);
        // A short read marks the end. Reading also stops once more than 256 MiB are held, and what
        // was read so far goes to the decoder.
        if (n < sizeof(buffer) || bytes.size() > (256u << 20))
            break;
    }
    PackStreamClose(stream);

    gfx::TextureImage image;
    std::string error;
    if (!gfx::DecodeTextureImage(bytes.data(), bytes.size(), image, &error) || image.IsCube() || image.data.empty()) {
        LogMessage(nullptr, "GUIPicture: cannot read \"%s\": %s", path, error.c_str());
        return false;
    }
    const uint32_t w = image.LevelWidth(0), h = image.LevelHeight(0);
    if (w == 0 || h == 0 || w > gfx::kMaxImageEdge || h > gfx::kMaxImageEdge ||
        !gfx::IsConvertibleColorFormat(image.format)) {
        LogMessage(nullptr, "GUIPicture: cannot use the pixels of \"%s\"", path);
        return false;
    }
    const std::vector<uint8_t>& level = image.Level(0, 0);
    const uint32_t rowBytes = gfx::FormatRowBytes(image.format, w);
    // Makes sure that the row loop below cannot read past the end of the level data.
    if (level.size() < static_cast<size_t>(rowBytes) * h)
        return false;
    pixels.assign(static_cast<size_t>(w) * h, 0u);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
    for (uint32_t r = 0; r < h; ++r) {
        gfx::ConvertRowToBgra(image.format, level.data() + static_cast<size_t>(r) * rowBytes, row.data(), w);
        // Bottom-up: the picture's top row goes last.
        std::memcpy(&pixels[static_cast<size_t>(h - 1 - r) * w], row.data(), row.size());
    }
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

// The element takes the size of the screen, whatever the picture's own size. If loading fails,
// m_pixels stays empty and Draw has nothing to show.
GUIPicture::GUIPicture(qimScene* scene, const char* fileName, gfx::Format textureFormat)
    : m_fileName(fileName ? fileName : ""), m_format(textureFormat)
{
    int32_t w = 0, h = 0;
    ScreenSize(scene, w, h);
    m_w = w;
    m_h = h;
    // "DESKTOP" has no picture here: it draws nothing.
    if (strcasecmp(m_fileName.c_str(), "DESKTOP") != 0 && !m_fileName.empty())
        LoadPictureFile(m_fileName.c_str(), m_pixels, m_pictureWidth, m_pictureHeight);
}

GUIPicture::~GUIPicture() = default;

// Rows must be bottom-up, as LoadPictureFile delivers them. A size that does not match the pixel
// count is ignored and the current picture stays. Clearing the tiles makes the next Draw upload
// the new pixels.
void GUIPicture::SetPixels(std::vector<uint32_t> pixels, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return;
    m_pixels = std::move(pixels);
    m_pictureWidth = width;
    m_pictureHeight = height;
    m_tiles.clear();
}

bool GUIPicture::Initialize(gfx::Device* device, qimScene* scene)
{
    if (!device || m_pixels.empty())
        return false;
    LogMessage(scene ? scene->GetConsole() : nullptr, "GUIPicture::Initialize: %d %d", m_pictureWidth,
               m_pictureHeight);
    gfx::Caps caps;
    device->GetDeviceCaps(caps);
    int32_t pw = 16, ph = 16;
    // Finds the largest power of two within the limit, starting from 16: a limit of 4096 gives
    // 4096, one of 3000 gives 2048.
    while (static_cast<uint32_t>(pw) * 2 <= caps.maxTextureWidth)
        pw *= 2;
    while (static_cast<uint32_t>(ph) * 2 <= caps.maxTextureHeight)
        ph *= 2;
    std::vector<GUIPictureSize> sizes;
    for (int32_t w = pw; w >= 16; w /= 2) {
        for (int32_t h = ph; h >= 16; h /= 2) {
            uint32_t tw = static_cast<uint32_t>(w), th = static_cast<uint32_t>(h);
            gfx::Format format = m_format;
            // The check receives pointers to width and height and may adjust them, so two
            // candidates can end up as the same size. The search below keeps one of each.
            if (gfx::Failed(gfx::CheckTextureRequirements(*device, &tw, &th, nullptr, 0, &format, gfx::Pool::Default)))
                continue;
            const GUIPictureSize s{static_cast<int32_t>(tw), static_cast<int32_t>(th)};
            if (std::none_of(sizes.begin(), sizes.end(), [&s](const GUIPictureSize& o) { return o.w == s.w && o.h == s.h; }))
                sizes.push_back(s);
        }
    }
    // Ascending area, combined with the >= in PlanFor, means that a tie never goes to a size of
    // smaller area.
    std::stable_sort(sizes.begin(), sizes.end(), [](const GUIPictureSize& a, const GUIPictureSize& b) {
        return static_cast<int64_t>(a.w) * a.h < static_cast<int64_t>(b.w) * b.h;
    });
    std::unique_ptr<GUIPictureNode> root = PackPictureTiles(sizes, 0, 0, m_pictureWidth, m_pictureHeight);
    // The pixels are kept in this case, so the next Draw tries again.
    if (!root)
        return false;
    m_tiles.clear();
    UploadTile(*root, scene);
    // Swapping with a temporary gives the memory back, which clear() would not do. It must follow
    // UploadTile, which reads m_pixels, and the empty vector also tells Draw that the upload is
    // done.
    std::vector<uint32_t>().swap(m_pixels);
    return true;
}

void GUIPicture::UploadTile(const GUIPictureNode& node, qimScene* scene)
{
    // Zero-filled, so the part of the texture beyond the node's rectangle has defined contents.
    std::vector<uint32_t> block(static_cast<size_t>(node.tileWidth) * node.tileHeight, 0u);
    for (int32_t i = 0; i < node.h && node.y + i < m_pictureHeight; ++i) {
        // Turns the bottom-up picture into a top-down tile: with a picture height of 200, row 0 of
        // a tile at y 0 comes from source row 199.
        const size_t sourceRow = static_cast<size_t>(m_pictureHeight - 1 - (node.y + i)) * m_pictureWidth;
        for (int32_t j = 0; j < node.w && node.x + j < m_pictureWidth; ++j)
            block[static_cast<size_t>(i) * node.tileWidth + j] = m_pixels[sourceRow + node.x + j];
    }
    char suffix[64];
    // Position and size give each tile its own texture name. Four 32-bit numbers with their
    // letters need at most 49 characters, so the buffer suffices.
    std::snprintf(suffix, sizeof(suffix), "#X%dY%dW%dH%d", node.x, node.y, node.w, node.h);
    qimTexture* texture = qimTexture::FromPixels(m_fileName + suffix, static_cast<uint32_t>(node.tileWidth),
                                                 static_cast<uint32_t>(node.tileHeight),
                                                 static_cast<uint32_t>(node.tileWidth) * 4, block.data(),
                                                 gfx::Format::A8R8G8B8, m_format, 1);
    if (texture && scene)
        scene->RegisterTexture(texture);
    Tile tile;
    tile.x0 = static_cast<float>(node.x);
    tile.y0 = static_cast<float>(node.y);
    tile.x1 = static_cast<float>(node.x + node.w);
    tile.y1 = static_cast<float>(node.y + node.h);
    // Only the used part of the texture is mapped: 200 rows in a tile 256 high give v1 = 0.78125.
    tile.u1 = static_cast<float>(node.w) / static_cast<float>(node.tileWidth);
    tile.v1 = static_cast<float>(node.h) / static_cast<float>(node.tileHeight);
    // This may be null, in which case Draw paints the tile in plain colour.
    tile.texture = texture;
    m_tiles.push_back(tile);
    for (const auto& child : node.children)
        UploadTile(*child, scene);
}

int32_t GUIPicture::Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    // Pixels still present mean that they have not been uploaded yet, so the work is done here,
    // where a device is available.
    if (!m_pixels.empty())
        Initialize(device, scene);
    if (m_tiles.empty() || !device || m_pictureWidth <= 0 || m_pictureHeight <= 0)
        return 0;
    device->SetVertexShader(kGUIVertexFormat);
    device->SetTexture(1, nullptr);
    const float sx = static_cast<float>(m_w) / static_cast<float>(m_pictureWidth);
    const float sy = static_cast<float>(m_h) / static_cast<float>(m_pictureHeight);
    // Shared by all pictures and overwritten for each tile, so its contents mean nothing between
    // draws.
    static GUIVertex v[kGUIMaxVertices];
    for (const Tile& tile : m_tiles) {
        if (!tile.texture || !tile.texture->SetOnStage(device, 0))
            device->SetTexture(0, nullptr);
        // Half a texel moves the samples to texel centres: at scale 1, column i of a tile reads u
        // = (i + 0.5) / width.
        const float hu = tile.texture && tile.texture->GetWidth() ? 0.5f / static_cast<float>(tile.texture->GetWidth()) : 0.0f;
        const float hv =
            tile.texture && tile.texture->GetHeight() ? 0.5f / static_cast<float>(tile.texture->GetHeight()) : 0.0f;
        const float px[4] = {tile.x0, tile.x1, tile.x1, tile.x0};
        const float py[4] = {tile.y0, tile.y0, tile.y1, tile.y1};
        const float pu[4] = {tile.u0, tile.u1, tile.u1, tile.u0};
        const float pv[4] = {tile.v0, tile.v0, tile.v1, tile.v1};
        for (int i = 0; i < 4; ++i) {
            v[i] = GUIVertex{};
            v[i].x = static_cast<float>(m_x) + sx * px[i];
            v[i].y = static_cast<float>(m_y) + sy * py[i];
            v[i].z = 0.5f;
            v[i].color = m_color;
            v[i].u = pu[i] + hu;
            v[i].v = pv[i] + hv;
        }
        int32_t n = 4;
        if (clip) {
            n = ClipPolygonToRect(v, 4, clip);
            // Tiles with fewer than four corners left after clipping are skipped.
            if (n < 4)
                continue;
        }
        // A fan of n corners has n - 2 triangles, so a whole tile takes 2.
        DrawGuiPrimitives(device, gfx::PrimitiveType::TriangleFan, static_cast<uint32_t>(n - 2), v);
    }
    // Unbinds the last tile so that it does not show up on untextured drawing that follows.
    device->SetTexture(0, nullptr);
    return 0;
}
