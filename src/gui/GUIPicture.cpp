#include "gui/GUIPicture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Log.h"
#include "core/PackStream.h"
#include "gui/GUIDraw.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/PixelFormat.h"
#include "platform/gfx/TextureImage.h"
#include "platform/gfx/TextureRequirements.h"
#include "render/Texture.h"
#include "scene/Scene.h"

int64_t GUIPictureNode::TexelArea() const
{
    int64_t area = static_cast<int64_t>(tileWidth) * tileHeight;
    for (const auto& child : children)
        area += child->TexelArea();
    return area;
}

namespace {

// A rest rectangle grown by one pixel toward the tile it borders, then packed.
std::unique_ptr<GUIPictureNode> PackRestBelow(const std::vector<GUIPictureSize>& sizes, int32_t x, int32_t y,
                                              int32_t w, int32_t h)
{
    if (static_cast<int64_t>(w) * h <= 0)
        return nullptr;
    if (y > 0) {
        --y;
        ++h;
    }
    return PackPictureTiles(sizes, x, y, w, h);
}

std::unique_ptr<GUIPictureNode> PackRestRight(const std::vector<GUIPictureSize>& sizes, int32_t x, int32_t y,
                                              int32_t w, int32_t h)
{
    if (static_cast<int64_t>(w) * h <= 0)
        return nullptr;
    if (x > 0) {
        --x;
        ++w;
    }
    return PackPictureTiles(sizes, x, y, w, h);
}

} // namespace

std::unique_ptr<GUIPictureNode> PackPictureTiles(const std::vector<GUIPictureSize>& sizes, int32_t x, int32_t y,
                                                 int32_t w, int32_t h)
{
    if (sizes.empty() || w <= 0 || h <= 0)
        return nullptr;
    const double area = static_cast<double>(w) * h;
    double best = -1.0;
    GUIPictureSize chosen;
    for (const GUIPictureSize& s : sizes) {
        const double covered = static_cast<double>(std::min(s.w, w)) * std::min(s.h, h);
        const double score = covered * covered / (area * s.w * s.h);
        if (score >= best) {
            best = score;
            chosen = s;
        }
    }
    auto node = std::make_unique<GUIPictureNode>();
    const int32_t cw = std::min(chosen.w, w), ch = std::min(chosen.h, h);
    node->x = x;
    node->y = y;
    node->w = cw;
    node->h = ch;
    node->tileWidth = chosen.w;
    node->tileHeight = chosen.h;
    auto add = [&node](std::unique_ptr<GUIPictureNode> child) {
        if (child)
            node->children.push_back(std::move(child));
    };
    if (cw == w) {
        add(PackRestBelow(sizes, x, y + ch, w, h - ch));
    } else if (ch == h) {
        add(PackRestRight(sizes, x + cw, y, w - cw, h));
    } else {
        std::vector<std::unique_ptr<GUIPictureNode>> cutA, cutB;
        cutA.push_back(PackRestBelow(sizes, x, y + ch, cw, h - ch));
        cutA.push_back(PackRestRight(sizes, x + cw, y, w - cw, h));
        cutB.push_back(PackRestBelow(sizes, x, y + ch, w, h - ch));
        cutB.push_back(PackRestRight(sizes, x + cw, y, w - cw, ch));
        auto total = [](const std::vector<std::unique_ptr<GUIPictureNode>>& cut) {
            int64_t t = 0;
            for (const auto& n : cut)
                t += n ? n->TexelArea() : 0;
            return t;
        };
        auto& kept = total(cutA) < total(cutB) ? cutB : cutA;
        for (auto& n : kept)
            add(std::move(n));
    }
    return node;
}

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
    while (static_cast<uint32_t>(pw) * 2 <= caps.maxTextureWidth)
        pw *= 2;
    while (static_cast<uint32_t>(ph) * 2 <= caps.maxTextureHeight)
        ph *= 2;
    std::vector<GUIPictureSize> sizes;
    for (int32_t w = pw; w >= 16; w /= 2) {
        for (int32_t h = ph; h >= 16; h /= 2) {
            uint32_t tw = static_cast<uint32_t>(w), th = static_cast<uint32_t>(h);
            gfx::Format format = m_format;
            if (gfx::Failed(gfx::CheckTextureRequirements(*device, &tw, &th, nullptr, 0, &format, gfx::Pool::Default)))
                continue;
            const GUIPictureSize s{static_cast<int32_t>(tw), static_cast<int32_t>(th)};
            if (std::none_of(sizes.begin(), sizes.end(), [&s](const GUIPictureSize& o) { return o.w == s.w && o.h == s.h; }))
                sizes.push_back(s);
        }
    }
    std::stable_sort(sizes.begin(), sizes.end(), [](const GUIPictureSize& a, const GUIPictureSize& b) {
        return static_cast<int64_t>(a.w) * a.h < static_cast<int64_t>(b.w) * b.h;
    });
    std::unique_ptr<GUIPictureNode> root = PackPictureTiles(sizes, 0, 0, m_pictureWidth, m_pictureHeight);
    if (!root)
        return false;
    m_tiles.clear();
    UploadTile(*root, scene);
    std::vector<uint32_t>().swap(m_pixels);
    return true;
}

void GUIPicture::UploadTile(const GUIPictureNode& node, qimScene* scene)
{
    std::vector<uint32_t> block(static_cast<size_t>(node.tileWidth) * node.tileHeight, 0u);
    for (int32_t i = 0; i < node.h && node.y + i < m_pictureHeight; ++i) {
        const size_t sourceRow = static_cast<size_t>(m_pictureHeight - 1 - (node.y + i)) * m_pictureWidth;
        for (int32_t j = 0; j < node.w && node.x + j < m_pictureWidth; ++j)
            block[static_cast<size_t>(i) * node.tileWidth + j] = m_pixels[sourceRow + node.x + j];
    }
    char suffix[64];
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
    tile.u1 = static_cast<float>(node.w) / static_cast<float>(node.tileWidth);
    tile.v1 = static_cast<float>(node.h) / static_cast<float>(node.tileHeight);
    tile.texture = texture;
    m_tiles.push_back(tile);
    for (const auto& child : node.children)
        UploadTile(*child, scene);
}

int32_t GUIPicture::Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    if (!m_pixels.empty())
        Initialize(device, scene);
    if (m_tiles.empty() || !device || m_pictureWidth <= 0 || m_pictureHeight <= 0)
        return 0;
    device->SetVertexShader(kGUIVertexFormat);
    device->SetTexture(1, nullptr);
    const float sx = static_cast<float>(m_w) / static_cast<float>(m_pictureWidth);
    const float sy = static_cast<float>(m_h) / static_cast<float>(m_pictureHeight);
    static GUIVertex v[kGUIMaxVertices];
    for (const Tile& tile : m_tiles) {
        if (!tile.texture || !tile.texture->SetOnStage(device, 0))
            device->SetTexture(0, nullptr);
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
            if (n < 4)
                continue;
        }
        device->DrawPrimitiveUP(gfx::PrimitiveType::TriangleFan, static_cast<uint32_t>(n - 2), v, sizeof(GUIVertex));
    }
    device->SetTexture(0, nullptr);
    return 0;
}
