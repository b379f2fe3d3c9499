// The console's device objects: the font texture with its glyph rectangles, and the
// panel colours.
#include <algorithm>
#include <string>
#include <vector>

#include "core/FileRoutines.h"
#include "core/Log.h"
#include "core/PackStream.h"
#include "core/PathResolver.h"
#include "core/SettingParsers.h"
#include "platform/font/GlyphSheet.h"
#include "platform/gfx/PixelFormat.h"
#include "platform/gfx/TextureLoading.h"
#include "scene/Scene.h"
#include "script/Console.h"

namespace {

namespace font = platform::font;

// Font images and font files larger than this are not read.
constexpr std::size_t kMaxFontBytes = 64u << 20;

// A null scene gives an empty string, which the callers treat like an unset setting: no font
// image, no named font, default corner colours.
std::string Setting(qimScene* scene, const char* name)
{
    return scene ? scene->GetProperty(name) : std::string();
}

// A whole file through the archive layer. False when it does not open, is empty or is
// too large.
bool ReadArchiveFile(const std::string& path, std::vector<uint8_t>& out)
{
    // Cleared before the first test, so every false return leaves the caller with no bytes from an
    // earlier read.
    out.clear();
    if (path.empty())
        return false;
    PackStream* stream = PackStreamOpen(path.c_str(), "rb");
    if (!stream)
        return false;
    std::vector<uint8_t> chunk(64 * 1024);
    bool ok = true;
    for (;;) {
        // The item size is 1, so the result counts bytes and a short last chunk is appended at its
        // true length.
        const std::size_t got = PackStreamRead(chunk.data(), 1, chunk.size(), stream);
        if (got == 0)
            break;
        // Tested before the append, so `out` stays within the limit; a file of exactly 64 MiB
        // still passes.
        if (out.size() + got > kMaxFontBytes) {
            ok = false;
            break;
        }
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    // Both ways out of the loop lead here, so the stream is closed for a file that is too large as
    // well.
    PackStreamClose(stream);
    if (!ok)
        out.clear();
    return ok && !out.empty();
}

// A sheet saved without alpha gets it back from its brightness: alpha = max(R, G, B).
void AlphaFromBrightness(gfx::Texture& texture)
{
    gfx::SurfaceDesc desc;
    // Formats the row converters cannot handle are left as they are; the image is then used
    // without rebuilt alpha.
    if (gfx::Failed(texture.GetLevelDesc(0, desc)) || !gfx::IsConvertibleColorFormat(desc.format))
        return;
    gfx::LockedRect locked;
    if (gfx::Failed(texture.LockRect(0, locked, nullptr, 0)))
        return;
    std::vector<uint8_t> row(static_cast<std::size_t>(desc.width) * 4);
    for (uint32_t y = 0; y < desc.height; ++y) {
        // Rows are found by the pitch and not by width * 4, because a locked surface may pad its
        // rows.
        uint8_t* bits = static_cast<uint8_t*>(locked.bits) + static_cast<std::ptrdiff_t>(y) * locked.pitch;
        gfx::ConvertRowToBgra(desc.format, bits, row.data(), desc.width);
        for (uint32_t x = 0; x < desc.width; ++x) {
            uint8_t* p = &row[static_cast<std::size_t>(x) * 4];
            // Bytes 0 to 2 are blue, green and red. A pixel of 40, 200, 90 gets alpha 200, and a
            // black one gets 0, so the background of a white-on-black sheet disappears when
            // blended.
            p[3] = std::max({p[0], p[1], p[2]});
        }
        gfx::ConvertRowFromBgra(desc.format, row.data(), bits, desc.width);
    }
    texture.UnlockRect(0);
}

// The font image at `path` as a texture of its own size with one level.
bool LoadFontImage(gfx::Device& device, const std::string& path, gfx::Ref<gfx::Texture>& out, Console* console)
{
    std::vector<uint8_t> bytes;
    if (!ReadArchiveFile(path, bytes))
        return false;
    gfx::ImageInfo info;
    gfx::Ref<gfx::Texture> texture;
    // The image is converted to A8R8G8B8 whatever it held, while `info` reports on the image file
    // itself.
    if (gfx::Failed(gfx::CreateTextureFromFileInMemoryEx(device, bytes.data(), bytes.size(), gfx::kDefaultValue,
            gfx::kDefaultValue, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Default, gfx::kDefaultValue,
            gfx::kDefaultValue, 0, &info, texture))) {
        LogMessage(console, "Font image [%s] could not be loaded", path.c_str());
        return false;
    }
    // The file's format is asked, not the texture's, which has an alpha channel in any case. A
    // sheet written by SaveFontImage has lost its alpha and depends on this step when it is loaded
    // again.
    if (!gfx::FormatHasAlpha(info.format))
        AlphaFromBrightness(*texture);
    // `out` is touched only on success, so BuildFontTexture can use the same reference for its
    // second attempt.
    out = std::move(texture);
    return true;
}

// The Font setting's file rendered into a sheet, else the fallback font.
bool RenderFontSheet(const std::string& fontName, const font::FontRequest& request, uint32_t width,
                     uint32_t height, gfx::Image& sheet, Console* console)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // An empty name goes straight to the fallback without a log line; only a named font that fails
    // is reported.
    if (!fontName.empty()) {
        // "not found" also covers an empty or oversized file, since ReadArchiveFile answers false
        // for those too. The other failure text comes from the renderer.
        if (!ReadArchiveFile(fontName, bytes))
            error = "not found";
        else if (font::RenderGlyphSheet(bytes.data(), bytes.size(), request, width, height, sheet, error))
            return true;
        LogMessage(console, "Font [%s]: %s; using [%s]", fontName.c_str(), error.c_str(), font::kFallbackFontPath);
    }
    // The fallback is read through font::ReadFontFile and not through the archive layer. If it
    // fails as well, there is no sheet.
    if (!font::ReadFontFile(font::kFallbackFontPath, bytes)) {
        LogMessage(console, "Font [%s] not found", font::kFallbackFontPath);
        return false;
    }
    if (!font::RenderGlyphSheet(bytes.data(), bytes.size(), request, width, height, sheet, error)) {
        LogMessage(console, "Font [%s]: %s", font::kFallbackFontPath, error.c_str());
        return false;
    }
    return true;
}

// The sheet as a 24-bit TGA: rows bottom-up, alpha dropped. A path that cannot be written
// is passed over in silence.
void SaveFontImage(const std::string& path, const gfx::Image& sheet)
{
    if (path.empty())
        return;
    const std::size_t rowBytes = static_cast<std::size_t>(sheet.width) * 3;
    std::vector<uint8_t> rgb(rowBytes * sheet.height);
    for (uint32_t y = 0; y < sheet.height; ++y) {
        // Flips the rows: in a sheet 256 high, output row 0 comes from sheet row 255 and output
        // row 255 from sheet row 0.
        const uint8_t* src = sheet.Pixel(0, sheet.height - 1 - y);
        uint8_t* dst = &rgb[rowBytes * y];
        for (uint32_t x = 0; x < sheet.width; ++x) {
            // The sheet holds blue, green, red, alpha; the output takes red, green, blue, so bytes
            // 0 and 2 change places.
            dst[x * 3 + 0] = src[x * 4 + 2];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 0];
        }
    }
    const std::string target = ResolvePathForWrite(path);
    WriteTga24(target.c_str(), static_cast<int>(sheet.width), static_cast<int>(sheet.height), rgb.data());
}

// The rendered sheet as a texture of (about) its size with one level.
bool UploadSheet(gfx::Device& device, const gfx::Image& sheet, gfx::Ref<gfx::Texture>& out)
{
    gfx::Ref<gfx::Texture> texture;
    if (gfx::Failed(gfx::CreateTextureChecked(device, sheet.width, sheet.height, 1, 0, gfx::Format::A8R8G8B8,
            gfx::Pool::Default, texture)))
        return false;
    gfx::Ref<gfx::Surface> surface;
    if (gfx::Failed(texture->GetSurfaceLevel(0, surface)))
        return false;
    // The whole sheet is the source. Its rows are packed without padding, which is why width * 4
    // is passed as the pitch below.
    const gfx::Rect source{0, 0, static_cast<int32_t>(sheet.width), static_cast<int32_t>(sheet.height)};
    if (gfx::Failed(gfx::LoadSurfaceFromMemory(surface.Get(), nullptr, sheet.bgra.data(), gfx::Format::A8R8G8B8,
            sheet.width * 4, source, gfx::kDefaultValue, 0)))
        return false;
    out = std::move(texture);
    return true;
}

} // namespace

bool Console::CreateDeviceObjects(gfx::Device* device, qimScene* scene)
{
    // The old objects go first, so a repeated call starts from nothing. The font's result is not
    // passed on: without a font texture the colours are still set and the call returns true.
    ReleaseDeviceObjects();
    BuildFontTexture(device, scene, kFontSheetSize, kFontSheetSize);
    // The order is top left, top right, bottom left, bottom right; Console::Render picks its
    // vertex colours by these indices.
    static const char* const kCornerSettings[4] = {"Console_X1Y1_ARGB", "Console_X2Y1_ARGB", "Console_X1Y2_ARGB",
                                                   "Console_X2Y2_ARGB"};
    // The top corners have alpha 0x80 and the bottom ones 0x20, so by default the panel grows
    // fainter towards its lower edge.
    static const uint32_t kCornerDefaults[4] = {0x800A1080u, 0x80100A80u, 0x20200AF0u, 0x200A20F0u};
    for (int i = 0; i < 4; ++i)
        SetCornerColour(i, ParseHex(Setting(scene, kCornerSettings[i]), kCornerDefaults[i]));
    return true;
}

bool Console::BuildFontTexture(gfx::Device* device, qimScene* scene, uint32_t width, uint32_t height)
{
    // Dropped before any test, so each failure below leaves the console without a font texture
    // instead of with an old one.
    m_fontTexture = nullptr;
    // A side below 16 would make the division by 16 for the font request come out as zero.
    if (!device || width < 16 || height < 16)
        return false;
    // Turns the cell of each of the 256 codes into texture coordinates from 0 to 1. They follow
    // from the requested size alone, so a loaded image may have another size if its cells divide
    // it in the same proportions.
    const auto fillGlyphRects = [&] {
        for (uint32_t code = 0; code < 256; ++code) {
            const font::CellRect cell = font::GlyphCell(code, width, height);
            m_glyphs[code] = {static_cast<float>(cell.left) / static_cast<float>(width),
                              static_cast<float>(cell.top) / static_cast<float>(height),
                              static_cast<float>(cell.right) / static_cast<float>(width),
                              static_cast<float>(cell.bottom) / static_cast<float>(height)};
        }
    };

    const std::string fontFile = Setting(scene, "FontFile");
    gfx::Ref<gfx::Texture> texture;
    // A ready image wins over the Font setting, which is not even read when the image loads.
    if (LoadFontImage(*device, fontFile, texture, this)) {
        m_fontTexture = std::move(texture);
        fillGlyphRects();
        return true;
    }

    // No image: render the font, keep it as the image for the next start.
    const font::FontRequest request{static_cast<int32_t>(height / 16), static_cast<int32_t>(width / 16) - 13, true};
    gfx::Image sheet;
    if (!RenderFontSheet(Setting(scene, "Font"), request, width, height, sheet, this))
        return false;
    fillGlyphRects();
    // Goes to the very path LoadFontImage tried above, and before the upload, so the image is kept
    // even when the texture cannot be made. An empty FontFile setting saves nothing.
    SaveFontImage(fontFile, sheet);
    if (!UploadSheet(*device, sheet, texture))
        return false;
    m_fontTexture = std::move(texture);
    return true;
}
