#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/GUIElement.h"
#include "platform/gfx/GfxTypes.h"

// One node of the tile packing: the covered picture area and the texture size.
struct GUIPictureNode {
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t tileWidth = 0, tileHeight = 0;
    std::vector<std::unique_ptr<GUIPictureNode>> children;

    // Texels of this node and its subtree.
    int64_t TexelArea() const;
};

struct GUIPictureSize {
    int32_t w = 0, h = 0;
};

// Packs the rectangle into tiles of the sizes given (smallest area first); null without
// sizes. Neighbouring tiles overlap by one pixel.
std::unique_ptr<GUIPictureNode> PackPictureTiles(const std::vector<GUIPictureSize>& sizes, int32_t x, int32_t y,
                                                 int32_t w, int32_t h);

// Reads a picture through the archive layer into 32-bit BGRA pixels, rows bottom-up.
// False when the file cannot be read or decoded.
bool LoadPictureFile(const char* path, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height);

// A whole picture scaled to the element's rectangle, cut into power-of-two tiles on the
// first draw.
class GUIPicture : public GUIElement {
public:
    struct Tile {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
        qimTexture* texture = nullptr; // owned by the scene's texture table
    };

    GUIPicture(qimScene* scene, const char* fileName, gfx::Format textureFormat);
    ~GUIPicture() override;

    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    // Makes the tiles; true when it did.
    bool Initialize(gfx::Device* device, qimScene* scene);
    void UploadTile(const GUIPictureNode& node, qimScene* scene);

    void SetColor(uint32_t color) { m_color = color; }
    const std::vector<Tile>& Tiles() const { return m_tiles; }
    bool HoldsPixels() const { return !m_pixels.empty(); }
    // Pixels given directly (rows bottom-up), for pictures made in memory.
    void SetPixels(std::vector<uint32_t> pixels, int32_t width, int32_t height);

private:
    uint32_t m_color = 0xffffffffu;
    std::string m_fileName;
    std::vector<uint32_t> m_pixels;
    int32_t m_pictureWidth = 0, m_pictureHeight = 0;
    gfx::Format m_format;
    std::vector<Tile> m_tiles;
};
