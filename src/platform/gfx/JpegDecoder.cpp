#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/gfx/PictureDecoders.h"

// libjpeg reports errors through our error manager, which keeps the message and jumps
// back to the function that called setjmp. Those functions hold no object with a
// destructor, and touch no local after the jump: what they fill lives in the caller's
// frame.
namespace platform::gfx {
namespace {

struct JpegErrors {
    jpeg_error_mgr manager; // first, so that libjpeg's pointer to it leads here
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void OnJpegError(j_common_ptr jpeg)
{
    auto* errors = reinterpret_cast<JpegErrors*>(jpeg->err);
    jpeg->err->format_message(jpeg, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings that pixels are missing or wrong (the data ends early or does not decode)
// end the decoding; the others are harmless.
void OnJpegMessage(j_common_ptr jpeg, int level)
{
    if (level >= 0)
        return; // trace messages
    switch (jpeg->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC: OnJpegError(jpeg);
    default: ++jpeg->err->num_warnings; break;
    }
}

// Colour files come out as B, G, R, X; CMYK files (Adobe's inverted ink values) as
// C, M, Y, K, converted afterwards.
bool ReadJpegHeader(jpeg_decompress_struct& jpeg, JpegErrors& errors, const uint8_t* bytes, size_t size, bool& cmyk)
{
    if (setjmp(errors.jump))
        return false;
    jpeg_mem_src(&jpeg, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&jpeg, TRUE);
    cmyk = jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK;
    jpeg.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    return true;
}

bool ReadJpegRows(jpeg_decompress_struct& jpeg, JpegErrors& errors, uint8_t* const* rows)
{
    if (setjmp(errors.jump))
        return false;
    jpeg_start_decompress(&jpeg);
    if (jpeg.output_width != jpeg.image_width || jpeg.output_height != jpeg.image_height ||
        jpeg.output_components != 4) {
        std::snprintf(errors.message, sizeof errors.message, "unexpected output layout");
        return false;
    }
    while (jpeg.output_scanline < jpeg.output_height) {
        JSAMPROW row = rows[jpeg.output_scanline];
        if (jpeg_read_scanlines(&jpeg, &row, 1) != 1) {
            std::snprintf(errors.message, sizeof errors.message, "no progress at row %u", jpeg.output_scanline);
            return false;
        }
    }
    jpeg_finish_decompress(&jpeg);
    return true;
}

class JpegReader {
public:
    JpegReader()
    {
        m_jpeg.err = jpeg_std_error(&m_errors.manager);
        m_errors.manager.error_exit = OnJpegError;
        m_errors.manager.emit_message = OnJpegMessage;
        m_created = Create(m_jpeg, m_errors);
    }
    ~JpegReader()
    {
        if (m_created)
            jpeg_destroy_decompress(&m_jpeg);
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    bool Created() const { return m_created; }
    jpeg_decompress_struct& Jpeg() { return m_jpeg; }
    JpegErrors& Errors() { return m_errors; }

private:
    static bool Create(jpeg_decompress_struct& jpeg, JpegErrors& errors)
    {
        if (setjmp(errors.jump))
            return false;
        jpeg_create_decompress(&jpeg);
        return true;
    }

    jpeg_decompress_struct m_jpeg{};
    JpegErrors m_errors;
    bool m_created = false;
};

// Ink values come inverted (255: no ink), so a colour channel is value * black / 255.
uint8_t Blend(uint8_t value, uint8_t black)
{
    const unsigned t = unsigned{value} * black + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

} // namespace

bool DecodeJpegPicture(const uint8_t* bytes, size_t size, DecodedPicture& out, std::string& error)
{
    JpegReader reader;
    if (!reader.Created()) {
        error = std::string("JPEG decoder unavailable: ") + reader.Errors().message;
        return false;
    }
    bool cmyk = false;
    jpeg_decompress_struct& jpeg = reader.Jpeg();
    if (!ReadJpegHeader(jpeg, reader.Errors(), bytes, size, cmyk)) {
        error = std::string("JPEG unreadable: ") + reader.Errors().message;
        return false;
    }
    const uint32_t width = jpeg.image_width, height = jpeg.image_height;
    if (width == 0 || height == 0 || width > kMaxImageEdge || height > kMaxImageEdge) {
        error = "JPEG size out of range";
        return false;
    }
    std::vector<uint8_t> bgra(size_t{width} * height * 4);
    std::vector<uint8_t*> rows(height);
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = bgra.data() + size_t{y} * width * 4;
    if (!ReadJpegRows(jpeg, reader.Errors(), rows.data())) {
        error = std::string("JPEG data damaged: ") + reader.Errors().message;
        return false;
    }
    for (size_t i = 0; i < bgra.size(); i += 4) {
        if (cmyk) {
            const uint8_t c = bgra[i], m = bgra[i + 1], y = bgra[i + 2], k = bgra[i + 3];
            bgra[i] = Blend(y, k);
            bgra[i + 1] = Blend(m, k);
            bgra[i + 2] = Blend(c, k);
        }
        bgra[i + 3] = 255;
    }
    out.width = width;
    out.height = height;
    out.alpha = false;
    out.bgra = std::move(bgra);
    return true;
}

} // namespace platform::gfx
