/*
 * Turns an image file held in memory into level data plus an ImageInfo. The two entry points at
 * the end test for the DDS magic: a DDS file goes through the header reader and then a plain copy
 * of its levels, and other input is sniffed by its first bytes and decoded into a single 32-bit
 * level. Helpers pass a reason string upwards, and the entry points hand it to one function that
 * stores it, logs it and returns false. Output is assigned once the checks have passed, so a
 * refused file leaves the caller's object as it was. The JPEG segment walk stands apart and keeps
 * no state between calls.
 */
#include "platform/gfx/TextureImage.h"

#include <algorithm>
#include <cstring>

#include "platform/DebugOutput.h"
#include "platform/gfx/PictureDecoders.h"
#include "platform/gfx/PixelFormat.h"

// The picture decoder for TGA and BMP; its functions stay inside this file.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// Has to be defined before the include to take effect. It is the same number as kMaxImageEdge but
// a separate literal, so a change to one must be made to the other as well.
#define STBI_MAX_DIMENSIONS 8192
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace platform::gfx {
namespace {

// Assembles the value byte by byte, so neither the alignment of p nor the byte order of the host
// matters. The bytes 44 44 53 20 give 0x20534444, the DDS magic. The caller guarantees four
// readable bytes.
uint32_t Read32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void Write32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Read16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }

// Returns false in every case, so a caller can log, store the reason and fail in one return
// statement. A null error drops only the stored copy; the debug line is still written.
bool Refuse(std::string* error, const std::string& reason)
{
    if (error)
        *error = reason;
    platform::DebugOutput(("Image refused: " + reason + "\n").c_str());
    return false;
}

// Counts the levels from the larger edge down to 1, halving with rounding down: 256 x 64 gives 9,
// and 5 x 3 goes 5, 2, 1 and gives 3.
uint32_t FullChain(uint32_t w, uint32_t h)
{
    uint32_t n = 1, s = std::max(w, h);
    while (s > 1) {
        s /= 2;
        ++n;
    }
    return n;
}

// ---------------------------------------------------------------------------------
// DDS.
constexpr uint32_t kDdsMagic = 0x20534444; // "DDS "
// Does not include the four magic bytes, so pixel data starts at offset 128.
constexpr uint32_t kDdsHeaderSize = 124;
constexpr uint32_t kDdsdMipMapCount = 0x20000;
constexpr uint32_t kDdpfAlphaPixels = 0x1;
constexpr uint32_t kDdpfAlpha = 0x2;
constexpr uint32_t kDdpfFourCC = 0x4;
constexpr uint32_t kDdpfRgb = 0x40;
constexpr uint32_t kDdpfLuminance = 0x20000;
constexpr uint32_t kDdpfBumpDuDv = 0x80000;
constexpr uint32_t kCaps2CubeMap = 0x200;
// The six face bits 0x400 to 0x8000 together.
constexpr uint32_t kCaps2AllFaces = 0xFC00;
constexpr uint32_t kCaps2Volume = 0x200000;

// The casts through uint8_t keep a negative char from spreading its sign into the higher bytes.
// Being constexpr, the result can serve as a case label.
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// The members stand in the order of the header fields at offsets 76 to 100, because ReadDdsHeader
// fills the struct by position.
struct DdsPixelFormat {
    uint32_t flags, fourCC, bits, r, g, b, a;
};

// The format of the pixels as stored, and whether the red and blue bytes of 32-bit
// pixels must swap to give A8R8G8B8.
bool MapDdsFormat(const DdsPixelFormat& pf, Format& format, bool& swapRedBlue)
{
    swapRedBlue = false;
    // A four-character code decides alone; the bit masks are not looked at. DXT2 and DXT4 differ
    // from DXT3 and DXT5 only in having colour premultiplied by alpha, so the block layout is the
    // same and they share a format.
    if (pf.flags & kDdpfFourCC) {
        switch (pf.fourCC) {
        case FourCC('D', 'X', 'T', '1'): format = Format::DXT1; return true;
        case FourCC('D', 'X', 'T', '2'):
        case FourCC('D', 'X', 'T', '3'): format = Format::DXT3; return true;
        case FourCC('D', 'X', 'T', '4'):
        case FourCC('D', 'X', 'T', '5'): format = Format::DXT5; return true;
        default: return false;
        }
    }
    // Both the flag and a non-zero mask are needed; a file with just one of them gets the X
    // variant of its format.
    bool alpha = (pf.flags & kDdpfAlphaPixels) != 0 && pf.a != 0;
    if (pf.flags & kDdpfBumpDuDv) {
        format = Format::V8U8;
        return pf.bits == 16 && pf.r == 0x00FF && pf.g == 0xFF00;
    }
    if (pf.flags & kDdpfLuminance) {
        if (pf.bits == 8 && pf.r == 0xFF) {
            format = Format::L8;
            return true;
        }
        format = Format::A8L8;
        return pf.bits == 16 && pf.r == 0xFF && pf.a == 0xFF00;
    }
    if ((pf.flags & kDdpfAlpha) && pf.bits == 8 && pf.a == 0xFF) {
        format = Format::A8;
        return true;
    }
    if (!(pf.flags & kDdpfRgb))
        return false;
    switch (pf.bits) {
    case 32:
        format = alpha ? Format::A8R8G8B8 : Format::X8R8G8B8;
        // Alpha is accepted only in the top byte, which both channel orders below have in common.
        if (alpha && pf.a != 0xFF000000u)
            return false;
        if (pf.r == 0xFF0000 && pf.g == 0xFF00 && pf.b == 0xFF)
            return true;
        // What remains is red in the lowest byte. DecodeDds exchanges bytes 0 and 2 of each pixel
        // for it, so the format chosen above holds after the copy.
        swapRedBlue = true;
        return pf.r == 0xFF && pf.g == 0xFF00 && pf.b == 0xFF0000;
    case 24:
        format = Format::R8G8B8;
        return pf.r == 0xFF0000 && pf.g == 0xFF00 && pf.b == 0xFF;
    case 16:
        if (pf.r == 0xF800 && pf.g == 0x7E0 && pf.b == 0x1F) {
            format = Format::R5G6B5;
            return true;
        }
        if (pf.r == 0x7C00 && pf.g == 0x3E0 && pf.b == 0x1F) {
            format = alpha ? Format::A1R5G5B5 : Format::X1R5G5B5;
            return !alpha || pf.a == 0x8000;
        }
        if (pf.r == 0xF00 && pf.g == 0xF0 && pf.b == 0xF) {
            format = alpha ? Format::A4R4G4B4 : Format::X4R4G4B4;
            return !alpha || pf.a == 0xF000;
        }
        return false;
    default: return false;
    }
}

struct DdsHeader {
    uint32_t width = 0, height = 0, levels = 1, faces = 1;
    Format format = Format::Unknown;
    bool swapRedBlue = false;
};

// Fills h while it checks, so after a false return h may be half written and must be dropped. On
// success the edges lie in 1 to kMaxImageEdge and the level count fits the chain, which DecodeDds
// relies on for its shifts and sums.
bool ReadDdsHeader(const uint8_t* bytes, size_t size, DdsHeader& h, std::string& error)
{
    // The length test comes first and covers every fixed offset read below, the last of which ends
    // at byte 112 of the header.
    if (size < 4 + kDdsHeaderSize || Read32(bytes) != kDdsMagic) {
        error = "DDS header incomplete";
        return false;
    }
    const uint8_t* hd = bytes + 4;
    if (Read32(hd) != kDdsHeaderSize || Read32(hd + 72) != 32) {
        error = "DDS header has a wrong size field";
        return false;
    }
    uint32_t flags = Read32(hd + 4);
    h.height = Read32(hd + 8);
    h.width = Read32(hd + 12);
    uint32_t mips = Read32(hd + 24);
    DdsPixelFormat pf{Read32(hd + 76), Read32(hd + 80), Read32(hd + 84), Read32(hd + 88), Read32(hd + 92),
        Read32(hd + 96), Read32(hd + 100)};
    uint32_t caps2 = Read32(hd + 108);
    if (h.width == 0 || h.height == 0 || h.width > kMaxImageEdge || h.height > kMaxImageEdge) {
        error = "DDS size out of range";
        return false;
    }
    if (caps2 & kCaps2Volume) {
        error = "DDS volume textures are not supported";
        return false;
    }
    if (caps2 & kCaps2CubeMap) {
        // A cube map naming only some faces is refused: 0x600, for example, has the cube bit and a
        // single face bit.
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces || h.width != h.height) {
            error = "DDS cube map without all six square faces";
            return false;
        }
        h.faces = 6;
    }
    // The count is used only when its flag is set, and a stored zero means one level. With edges
    // up to 8192 the next check caps it at 14.
    h.levels = (flags & kDdsdMipMapCount) && mips > 0 ? mips : 1;
    if (h.levels > FullChain(h.width, h.height)) {
        error = "DDS mip count larger than the chain";
        return false;
    }
    if (!MapDdsFormat(pf, h.format, h.swapRedBlue)) {
        error = "DDS pixel format not supported";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------
// A DIB without its file header gets one, so that the picture decoder takes it as BMP.
bool LooksLikePackedDib(const uint8_t* bytes, size_t size)
{
    // 40 bytes is the smallest header accepted, so WrapPackedDib can read its fields up to offset
    // 35 without a further check.
    if (size < 40)
        return false;
    uint32_t headerSize = Read32(bytes);
    return headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124;
}

bool WrapPackedDib(const uint8_t* bytes, size_t size, std::vector<uint8_t>& out)
{
    uint32_t headerSize = Read32(bytes);
    // The upper limit leaves room for the 14 added bytes: 0x7FFFFFF0 + 14 is 0x7FFFFFFE, which
    // still fits the int length stb_image takes.
    if (size < headerSize || size > 0x7FFFFFF0u)
        return false;
    uint32_t bitCount = Read16(bytes + 14);
    uint32_t compression = Read32(bytes + 16);
    uint32_t colorsUsed = Read32(bytes + 32);
    // A zero colour count means a full palette for depths up to 8 bits and none above.
    uint64_t palette = colorsUsed ? colorsUsed : (bitCount <= 8 ? (1u << bitCount) : 0);
    // With compression 3 a 40-byte header is followed by three 4-byte colour masks; the longer
    // headers hold the masks themselves.
    uint64_t masks = (compression == 3 && headerSize == 40) ? 12 : 0;
    // The pixel offset counted from the new file header. An 8-bit picture with a 40-byte header
    // and no colour count gives 14 + 40 + 0 + 256 * 4 = 1078. The 64-bit sum cannot wrap even for
    // a huge colour count.
    uint64_t offset = 14 + uint64_t{headerSize} + masks + palette * 4;
    if (offset > size + 14)
        return false;
    out.resize(size + 14);
    out[0] = 'B';
    out[1] = 'M';
    Write32(&out[2], static_cast<uint32_t>(size + 14));
    Write32(&out[6], 0);
    Write32(&out[10], static_cast<uint32_t>(offset));
    std::memcpy(out.data() + 14, bytes, size);
    return true;
}

// TGA has no signature at its start, so it is the answer when nothing else matches, and real
// garbage is left for the decoder to reject. The DIB test comes after the true signatures because
// it rests on a size field alone.
ImageFileFormat SniffFormat(const uint8_t* bytes, size_t size)
{
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return ImageFileFormat::Bmp;
    if (size >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0)
        return ImageFileFormat::Png;
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return ImageFileFormat::Jpg;
    if (LooksLikePackedDib(bytes, size))
        return ImageFileFormat::Dib;
    return ImageFileFormat::Tga;
}

// TGA and BMP through stb_image, after the size check.
bool DecodeWithStb(const uint8_t* bytes, size_t size, ImageFileFormat kind, DecodedPicture& out, std::string& error)
{
    // DecodePicture has already limited size to 0x7FFFFFFF, so the cast keeps the value.
    const int length = static_cast<int>(size);
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(bytes, length, &w, &h, &comp)) {
        error = "not a readable image";
        return false;
    }
    if (!CheckPictureSize(kind, bytes, size, error))
        return false;
    int gotW = 0, gotH = 0, gotComp = 0;
    // Asks for four channels whatever the file has; gotComp still reports the file's own count,
    // where 2 and 4 include alpha.
    stbi_uc* rgba = stbi_load_from_memory(bytes, length, &gotW, &gotH, &gotComp, 4);
    if (!rgba || gotW != w || gotH != h) {
        stbi_image_free(rgba);
        error = "image data unreadable";
        return false;
    }
    out.width = static_cast<uint32_t>(w);
    out.height = static_cast<uint32_t>(h);
    out.alpha = gotComp == 2 || gotComp == 4;
    out.bgra.resize(size_t{out.width} * out.height * 4);
    // stb_image delivers R, G, B, A, while A8R8G8B8 lies in memory as B, G, R, A.
    for (size_t i = 0; i < out.bgra.size(); i += 4) {
        out.bgra[i + 0] = rgba[i + 2];
        out.bgra[i + 1] = rgba[i + 1];
        out.bgra[i + 2] = rgba[i + 0];
        out.bgra[i + 3] = out.alpha ? rgba[i + 3] : 255;
    }
    stbi_image_free(rgba);
    return true;
}

bool DecodePicture(const uint8_t* bytes, size_t size, TextureImage& out, std::string& error)
{
    ImageFileFormat kind = SniffFormat(bytes, size);
    std::vector<uint8_t> wrapped;
    if (kind == ImageFileFormat::Dib) {
        if (!WrapPackedDib(bytes, size, wrapped)) {
            error = "DIB header inconsistent";
            return false;
        }
        // From here on bytes points into wrapped, which therefore has to live until decoding ends.
        // kind stays Dib, so the info reports what the caller passed in.
        bytes = wrapped.data();
        size = wrapped.size();
    }
    if (size > 0x7FFFFFFF) {
        error = "image file too large";
        return false;
    }
    DecodedPicture picture;
    bool decoded = false;
    if (kind == ImageFileFormat::Png || kind == ImageFileFormat::Jpg) {
        if (!CheckPictureSize(kind, bytes, size, error))
            return false;
        decoded = kind == ImageFileFormat::Png ? DecodePngPicture(bytes, size, picture, error)
                                               : DecodeJpegPicture(bytes, size, picture, error);
    } else {
        decoded = DecodeWithStb(bytes, size, kind, picture, error);
    }
    if (!decoded)
        return false;
    // The fresh object supplies one face, one level and a plain texture type, which fits the
    // single buffer pushed below.
    out = TextureImage{};
    out.format = picture.alpha ? Format::A8R8G8B8 : Format::X8R8G8B8;
    out.info.width = picture.width;
    out.info.height = picture.height;
    out.info.format = out.format;
    out.info.imageFileFormat = kind;
    out.data.push_back(std::move(picture.bgra));
    return true;
}

} // namespace

bool WalkJpegSegments(const uint8_t* data, size_t size, JpegSegments& out)
{
    out = JpegSegments{};
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t pos = 2;
    // pos does not pass size at any step, so size - pos cannot wrap.
    while (size - pos >= 2) {
        if (data[pos] != 0xFF)
            return false;
        const uint8_t marker = data[pos + 1];
        // Moves one byte only, since the second 0xFF may itself begin the marker.
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD9) // end of image
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // no length follows
            pos += 2;
            continue;
        }
        if (size - pos < 4)
            return false;
        const size_t length = static_cast<size_t>(data[pos + 2]) << 8 | data[pos + 3];
        // The length counts its own two bytes but not the marker, hence the minimum of 2 and the
        // subtraction of 2 from what is left.
        if (length < 2 || length > size - pos - 2)
            return false;
        // 0xC4, 0xC8 and 0xCC fall inside the frame range but do not start a frame; 0xC4 is the
        // Huffman table segment handled below.
        const bool frameStart = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameStart && marker != 0xC0 && marker != 0xC1)
            out.sequentialHuffman = false; // progressive, lossless or arithmetic coding
        if (marker == 0xC4 && out.firstScan == kNoJpegScan)
            out.tablesBeforeScan = true;
        pos += 2 + length;
        if (marker == 0xDA) {
            // pos is already past the scan header, so the marker's offset is worked back from it.
            // Later scans leave the first offset alone.
            if (out.firstScan == kNoJpegScan)
                out.firstScan = pos - 2 - length;
            // Entropy-coded data up to the next marker: stuffed zeros and restart markers
            // belong to it.
            while (size - pos >= 2 &&
                !(data[pos] == 0xFF && data[pos + 1] != 0x00 && data[pos + 1] != 0xFF &&
                    !(data[pos + 1] >= 0xD0 && data[pos + 1] <= 0xD7)))
                ++pos;
            if (size - pos < 2)
                return true; // no end-of-image marker: the decoder stops at the data's end
        }
    }
    return true; // a cut file: the decoder finds out itself
}

// Small edges stop at 1: width 8 at level 5 shifts to 0 and gives 1. The level must be below 32
// for the shift to be defined.
uint32_t TextureImage::LevelWidth(uint32_t level) const { return std::max(1u, info.width >> level); }
uint32_t TextureImage::LevelHeight(uint32_t level) const { return std::max(1u, info.height >> level); }

bool DecodeDds(const uint8_t* bytes, size_t size, TextureImage& out, std::string& error)
{
    DdsHeader h;
    if (!ReadDdsHeader(bytes, size, h, error))
        return false;
    // Every level of every face must be present before anything is copied.
    uint64_t need = 0;
    for (uint32_t level = 0; level < h.levels; ++level) {
        uint32_t w = std::max(1u, h.width >> level), ht = std::max(1u, h.height >> level);
        need += uint64_t{FormatRowBytes(h.format, w)} * FormatRowCount(h.format, ht);
    }
    need *= h.faces;
    // The subtraction cannot wrap, as ReadDdsHeader has refused anything shorter than magic and
    // header. Extra bytes after the last level are accepted.
    if (need > size - (4 + kDdsHeaderSize)) {
        error = "DDS data shorter than its levels";
        return false;
    }
    out = TextureImage{};
    out.format = h.format;
    out.faces = h.faces;
    out.levels = h.levels;
    out.info.width = h.width;
    out.info.height = h.height;
    out.info.mipLevels = h.levels;
    out.info.format = h.format;
    out.info.resourceType = h.faces == 6 ? ResourceType::CubeTexture : ResourceType::Texture;
    out.info.imageFileFormat = ImageFileFormat::Dds;
    const uint8_t* p = bytes + 4 + kDdsHeaderSize;
    // Faces outside and levels inside is both the order in the file and the face * levels + level
    // indexing of TextureImage::Level, so the loops must not be exchanged.
    for (uint32_t face = 0; face < h.faces; ++face)
        for (uint32_t level = 0; level < h.levels; ++level) {
            uint32_t w = std::max(1u, h.width >> level), ht = std::max(1u, h.height >> level);
            size_t n = size_t{FormatRowBytes(h.format, w)} * FormatRowCount(h.format, ht);
            std::vector<uint8_t> level0(p, p + n);
            if (h.swapRedBlue)
                for (size_t i = 0; i + 3 < n; i += 4)
                    std::swap(level0[i], level0[i + 2]);
            out.data.push_back(std::move(level0));
            p += n;
        }
    return true;
}

bool ReadTextureImageInfo(const void* bytes, size_t size, ImageInfo& out, std::string* error)
{
    const auto* b = static_cast<const uint8_t*>(bytes);
    std::string reason;
    if (!b || size == 0)
        return Refuse(error, "empty image file");
    // For DDS the header alone answers, so this can succeed on a file whose pixel data is cut
    // short. Other kinds are decoded in full and the pixels thrown away, which costs as much as
    // loading them.
    if (size >= 4 && Read32(b) == kDdsMagic) {
        DdsHeader h;
        if (!ReadDdsHeader(b, size, h, reason))
            return Refuse(error, reason);
        out = ImageInfo{};
        out.width = h.width;
        out.height = h.height;
        out.mipLevels = h.levels;
        out.format = h.format;
        out.resourceType = h.faces == 6 ? ResourceType::CubeTexture : ResourceType::Texture;
        out.imageFileFormat = ImageFileFormat::Dds;
        return true;
    }
    TextureImage image;
    if (!DecodePicture(b, size, image, reason))
        return Refuse(error, reason);
    out = image.info;
    return true;
}

bool DecodeTextureImage(const void* bytes, size_t size, TextureImage& out, std::string* error)
{
    const auto* b = static_cast<const uint8_t*>(bytes);
    std::string reason;
    if (!b || size == 0)
        return Refuse(error, "empty image file");
    bool ok = size >= 4 && Read32(b) == kDdsMagic ? DecodeDds(b, size, out, reason) : DecodePicture(b, size, out, reason);
    // Refuse runs only on failure and its false becomes the result.
    return ok || Refuse(error, reason);
}

} // namespace platform::gfx
