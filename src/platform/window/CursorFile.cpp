/*
 * Turns a cursor or icon file into an SDL cursor of the wanted size. The directory is read first
 * to choose one picture, which is decoded as PNG or DIB into 0xAARRGGBB pixels, and then its hot
 * spot and pixels are scaled. Decoding works on bytes alone and needs no window system; only
 * making and freeing the cursor do. Each failing step leaves its reason in the error string, and
 * the caller's image is written only after all steps have succeeded.
 */
#include "platform/window/CursorFile.h"

#include <SDL.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/gfx/PictureDecoders.h"

namespace platform {

namespace {

// Largest width or height accepted from a picture. It also keeps the size products in the decoders
// small.
constexpr int32_t kMaxEdge = 256;
constexpr size_t kDirectoryBytes = 6;
constexpr size_t kEntryBytes = 16;
constexpr size_t kInfoHeaderBytes = 40;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// One directory record. The offset counts from the start of the file.
struct Entry {
    int32_t width = 0, height = 0;
    int32_t hotX = 0, hotY = 0;
    uint32_t offset = 0, bytes = 0;
};

// Lets a failing check store its reason and return false in one statement.
bool Fail(std::string& error, const char* reason)
{
    error = reason;
    return false;
}

bool DecodePng(const uint8_t* data, size_t size, CursorImage& out, std::string& error)
{
    gfx::DecodedPicture picture;
    if (!gfx::DecodePngPicture(data, size, picture, error))
        return false;
    // The picture's own header may disagree with the directory, so its size is checked here and
    // used from here on.
    if (picture.width == 0 || picture.height == 0 || picture.width > kMaxEdge || picture.height > kMaxEdge)
        return Fail(error, "picture size out of range");
    out.width = static_cast<int32_t>(picture.width);
    out.height = static_cast<int32_t>(picture.height);
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const uint8_t* p = &picture.bgra[i * 4];
        out.pixels[i] = (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
                        (static_cast<uint32_t>(p[1]) << 8) | p[0];
    }
    return true;
}

// A DIB with its colour bitmap of height h and the AND mask below it (height 2 h).
bool DecodeDib(const uint8_t* data, size_t size, CursorImage& out, std::string& error)
{
    // The fields below are read at fixed places in the first 40 bytes, so these must be present
    // before anything else is looked at.
    if (size < kInfoHeaderBytes)
        return Fail(error, "picture header cut");
    const uint32_t headerBytes = U32(data);
    const int32_t width = static_cast<int32_t>(U32(data + 4));
    const int32_t doubleHeight = static_cast<int32_t>(U32(data + 8));
    const uint16_t bits = U16(data + 14);
    const uint32_t compression = U32(data + 16);
    uint32_t colours = U32(data + 32);
    if (headerBytes < kInfoHeaderBytes || headerBytes > size)
        return Fail(error, "bad picture header");
    // The stored height covers colours and mask together, so a 32x32 picture says 64 and an odd
    // value is refused. Negative heights are refused too, which leaves bottom-up rows as the only
    // order.
    if (width <= 0 || width > kMaxEdge || doubleHeight <= 0 || doubleHeight > 2 * kMaxEdge || doubleHeight % 2 != 0)
        return Fail(error, "picture size out of range");
    if (compression != 0)
        return Fail(error, "compressed pictures are not supported");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return Fail(error, "unsupported bit depth");
    const int32_t height = doubleHeight / 2;
    // Only depths up to 8 bits use a palette here. A count of 0 means the full one, 16 colours at
    // 4 bits, and a count too large for the depth is treated the same way.
    if (bits > 8)
        colours = 0;
    else if (colours == 0 || colours > (1u << bits))
        colours = 1u << bits;
    const size_t paletteAt = headerBytes;
    const size_t colourAt = paletteAt + static_cast<size_t>(colours) * 4;
    // Rows are padded to 4 bytes: 33 pixels of 24 bits are 792 bits, 99 bytes, stored as 100. The
    // mask is padded likewise at 1 bit a pixel, so 33 pixels take 8 bytes.
    const size_t colourStride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    const size_t maskStride = ((static_cast<size_t>(width) + 31) / 32) * 4;
    const size_t maskAt = colourAt + colourStride * static_cast<size_t>(height);
    // 32-bit pictures may leave their mask out; every other kind needs it.
    const bool hasMask = maskAt + maskStride * static_cast<size_t>(height) <= size;
    // From here on every colour row lies inside the data, and so does every mask row when hasMask
    // is set; the loops below do no checks of their own.
    if (maskAt > size || (!hasMask && bits != 32))
        return Fail(error, "picture data cut");

    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<size_t>(width) * height, 0);
    // Notes whether a 32-bit picture uses its alpha bytes at all; if all are 0, the mask decides
    // instead.
    bool anyAlpha = false;
    for (int32_t row = 0; row < height; ++row) {
        // The last stored row is the top one, so row 0 is read from height - 1.
        const uint8_t* src = data + colourAt + colourStride * static_cast<size_t>(height - 1 - row);
        for (int32_t x = 0; x < width; ++x) {
            uint32_t argb = 0;
            if (bits == 32) {
                const uint8_t* p = src + x * 4;
                argb = (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
                       (static_cast<uint32_t>(p[1]) << 8) | p[0];
                anyAlpha = anyAlpha || p[3] != 0;
            } else if (bits == 24) {
                const uint8_t* p = src + x * 3;
                argb = 0xFF000000u | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
            } else {
                const size_t bit = static_cast<size_t>(x) * bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8
                // and is byte 1 shifted by 4, the high half; x = 3 starts at bit 12 and is the
                // same byte shifted by 0, the low half.
                const uint32_t index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1u);
                // An index past the palette reads nothing and leaves 0, which the mask pass below
                // makes either black or transparent.
                if (index < colours) {
                    const uint8_t* p = data + paletteAt + index * 4;
                    argb = 0xFF000000u | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) |
                           p[0];
                }
            }
            out.pixels[static_cast<size_t>(row) * width + x] = argb;
        }
    }
    // The mask makes pixels transparent, unless a 32-bit picture carries its own alpha.
    if (hasMask && !(bits == 32 && anyAlpha)) {
        for (int32_t row = 0; row < height; ++row) {
            const uint8_t* mask = data + maskAt + maskStride * static_cast<size_t>(height - 1 - row);
            for (int32_t x = 0; x < width; ++x) {
                uint32_t& pixel = out.pixels[static_cast<size_t>(row) * width + x];
                const bool transparent = (mask[x / 8] >> (7 - x % 8)) & 1;
                // A set mask bit clears the pixel whatever its colour; a clear bit makes it fully
                // opaque.
                pixel = transparent ? 0u : (pixel | 0xFF000000u);
            }
        }
    }
    return true;
}

// Scales by taking the nearest earlier source pixel, with no blending, so no new colours or alpha
// values appear. A width or height of 0 or less keeps the picture's own size.
void ScaleTo(CursorImage& image, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || (image.width == width && image.height == height))
        return;
    std::vector<uint32_t> scaled(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        // From 32 rows to 48, row 47 reads 47 * 32 / 48 = 31, so the source index stays below the
        // height.
        const int32_t sy = y * image.height / height;
        for (int32_t x = 0; x < width; ++x)
            scaled[static_cast<size_t>(y) * width + x] =
                image.pixels[static_cast<size_t>(sy) * image.width + x * image.width / width];
    }
    // Needs the old sizes, so it comes before they are replaced.
    image.hotX = image.hotX * width / image.width;
    image.hotY = image.hotY * height / image.height;
    image.width = width;
    image.height = height;
    image.pixels.swap(scaled);
}

} // namespace

bool DecodeCursorFile(const uint8_t* bytes, size_t size, int32_t width, int32_t height, CursorImage& out,
                      std::string& error)
{
    if (!bytes || size < kDirectoryBytes)
        return Fail(error, "file too short");
    const uint16_t type = U16(bytes + 2);
    const uint16_t count = U16(bytes + 4);
    if (U16(bytes) != 0 || (type != 1 && type != 2))
        return Fail(error, "not a cursor or icon file");
    // Proves that the whole directory is present before the loop reads it.
    if (count == 0 || kDirectoryBytes + kEntryBytes * count > size)
        return Fail(error, "bad picture count");

    const Entry* best = nullptr;
    // Sized once and never grown, so best can point into it.
    std::vector<Entry> entries(count);
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* p = bytes + kDirectoryBytes + kEntryBytes * i;
        Entry& e = entries[i];
        // The size has a single byte, in which 0 stands for 256.
        e.width = p[0] ? p[0] : 256;
        e.height = p[1] ? p[1] : 256;
        // Type 2 is a cursor, whose record carries the hot spot. An icon has none and gets its
        // centre.
        if (type == 2) {
            e.hotX = U16(p + 4);
            e.hotY = U16(p + 6);
        } else {
            e.hotX = e.width / 2;
            e.hotY = e.height / 2;
        }
        e.bytes = U32(p + 8);
        e.offset = U32(p + 12);
        // The length is compared with what is left after the offset, as a sum of the two could
        // overflow. A bad record is only passed over, so the other pictures can still be used.
        if (e.offset > size || e.bytes > size - e.offset)
            continue;
        const bool exact = e.width == width && e.height == height;
        const bool bestExact = best && best->width == width && best->height == height;
        // For 32x32 and records of 16, 32 and 48, the 16 is taken first, the 32 replaces it as
        // exact, and the 48 cannot replace an exact one. Without the 32, the 48 wins by area.
        // Among equals the first stays.
        if (!best || (exact && !bestExact) ||
            (exact == bestExact && e.width * e.height > best->width * best->height))
            best = &e;
    }
    if (!best)
        return Fail(error, "picture outside the file");

    const uint8_t* data = bytes + best->offset;
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The content decides the kind, as the directory does not tell PNG from DIB.
    const bool png = best->bytes >= 8 && std::equal(kPngSignature, kPngSignature + 8, data);
    CursorImage image;
    if (!(png ? DecodePng(data, best->bytes, image, error) : DecodeDib(data, best->bytes, image, error)))
        return false;
    // The directory's hot spot belongs to the directory's size.
    image.hotX = best->hotX * image.width / best->width;
    image.hotY = best->hotY * image.height / best->height;
    ScaleTo(image, width, height);
    // A file can name a hot spot outside its picture, so it is moved to the last column or row.
    if (image.hotX >= image.width)
        image.hotX = image.width - 1;
    if (image.hotY >= image.height)
        image.hotY = image.height - 1;
    out = std::move(image);
    return true;
}

CursorHandle LoadCursorFile(const std::string& path, int32_t width, int32_t height, std::string* error)
{
    std::string reason;
    // Lets the steps below write a reason whether or not the caller wants one.
    std::string& why = error ? *error : reason;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        why = "no window system";
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot open the file";
        return nullptr;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CursorImage image;
    if (!DecodeCursorFile(bytes.data(), bytes.size(), width, height, image, why))
        return nullptr;
    // The surface borrows the pixels without copying them, so the image has to outlive it.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(image.pixels.data(), image.width, image.height, 32,
                                                              image.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        why = SDL_GetError();
        return nullptr;
    }
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, image.hotX, image.hotY);
    // The cursor no longer needs the surface, and it is freed whether or not the cursor was made.
    SDL_FreeSurface(surface);
    if (!cursor)
        why = SDL_GetError();
    return cursor;
}

void FreeCursor(CursorHandle cursor)
{
    if (cursor && SDL_WasInit(SDL_INIT_VIDEO) != 0)
        SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor));
}

} // namespace platform
