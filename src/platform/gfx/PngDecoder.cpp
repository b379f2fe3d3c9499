/*
 * Decodes a PNG held in memory into tightly packed 8-bit BGRA rows. DecodePngPicture wraps the
 * bytes in a PngSource, opens a PngReader on it, then calls ReadPngHeader, which also sets up the
 * conversions, and ReadPngRows, which fills a buffer the caller owns. The order is fixed, because
 * the size of a converted row is known only after the header step. The PngSource is both the read
 * cursor and the place where an error text lands, and out is written only after both steps
 * succeed.
 */
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/gfx/PictureDecoders.h"

// libpng reports errors by a longjmp back to the function that called setjmp. The
// functions that call it hold no object with a destructor, and touch no local after the
// jump: everything they fill lives in the caller's frame.
namespace platform::gfx {
namespace {

// Handed to libpng as both the read state and the error state, so it must outlive the PngReader
// that refers to it.
struct PngSource {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t position = 0;
    char message[160] = {};
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp text)
{
    // The text is copied, cut to 159 characters, before the jump, so DecodePngPicture can still
    // append it to its error.
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->message, sizeof source->message, "%s", text ? text : "");
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep out, size_t count)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // Written as a subtraction so that a huge count cannot wrap. At position 90 of 100 bytes, a
    // count of 11 ends in png_error, which does not return.
    if (count > source->size - source->position)
        png_error(png, "file cut short");
    std::memcpy(out, source->bytes + source->position, count);
    source->position += count;
}

struct PngLayout {
    uint32_t width = 0, height = 0;
    bool alpha = false;
    size_t rowBytes = 0;
};

// The header, and the conversions to 8-bit B, G, R, A rows. Transparency chunks give
// alpha to every colour type.
bool ReadPngHeader(png_structp png, png_infop info, PngLayout& layout)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
    layout.width = width;
    layout.height = height;
    layout.alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png); // palettes, grey below 8 bits, transparency chunks
    if (depth == 16)
        png_set_strip_16(png);
    if (!(colour & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    // With the filler, pictures without alpha also get a fourth byte per pixel, set to 255, so one
    // row layout serves all colour types.
    if (!layout.alpha)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    // Brings info up to date with the conversions. Without it, the row size of a 10 pixel wide
    // palette picture would not be the 40 bytes of its BGRA row.
    png_read_update_info(png, info);
    layout.rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool ReadPngRows(png_structp png, png_infop info, png_bytep* rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, info); // the chunks after the data, up to the end chunk
    return true;
}

class PngReader {
public:
    explicit PngReader(PngSource& source)
    {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnPngError, OnPngWarning);
        if (m_png) {
            m_info = png_create_info_struct(m_png);
            png_set_read_fn(m_png, &source, ReadFromMemory);
        }
    }
    ~PngReader() { png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    png_structp Png() const { return m_png; }
    png_infop Info() const { return m_info; }

private:
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

} // namespace

bool DecodePngPicture(const uint8_t* bytes, size_t size, DecodedPicture& out, std::string& error)
{
    PngSource source;
    source.bytes = bytes;
    source.size = size;
    PngReader reader(source);
    if (!reader.Png() || !reader.Info()) {
        error = "PNG decoder unavailable";
        return false;
    }
    PngLayout layout;
    if (!ReadPngHeader(reader.Png(), reader.Info(), layout)) {
        error = std::string("PNG unreadable: ") + source.message;
        return false;
    }
    // Checked before the buffer is allocated, so the edge limit also bounds the memory a header
    // can ask for.
    if (layout.width == 0 || layout.height == 0 || layout.width > kMaxImageEdge || layout.height > kMaxImageEdge ||
        layout.rowBytes != size_t{layout.width} * 4) {
        error = "PNG layout unexpected";
        return false;
    }
    std::vector<uint8_t> bgra(layout.rowBytes * layout.height);
    std::vector<png_bytep> rows(layout.height);
    for (uint32_t y = 0; y < layout.height; ++y)
        rows[y] = bgra.data() + y * layout.rowBytes;
    if (!ReadPngRows(reader.Png(), reader.Info(), rows.data())) {
        error = std::string("PNG data damaged: ") + source.message;
        return false;
    }
    out.width = layout.width;
    out.height = layout.height;
    out.alpha = layout.alpha;
    out.bgra = std::move(bgra);
    return true;
}

} // namespace platform::gfx
