/*
 * Converts the 40-byte bitmap description between its stored little-endian form and the struct,
 * and turns chunk and codec codes into text for log lines.
 */
#include "audio/AviFormat.h"

namespace avi {

// The caller supplies 40 readable bytes; the signed fields go through a cast, so a negative height
// (rows top-down) keeps its sign.
BitmapInfoHeader BitmapInfoHeader::FromBytes(const uint8_t* b)
{
    BitmapInfoHeader h;
    h.size = GetU32(b + 0);
    h.width = static_cast<int32_t>(GetU32(b + 4));
    h.height = static_cast<int32_t>(GetU32(b + 8));
    h.planes = GetU16(b + 12);
    h.bitCount = GetU16(b + 14);
    h.compression = GetU32(b + 16);
    h.sizeImage = GetU32(b + 20);
    h.xPelsPerMeter = static_cast<int32_t>(GetU32(b + 24));
    h.yPelsPerMeter = static_cast<int32_t>(GetU32(b + 28));
    h.clrUsed = GetU32(b + 32);
    h.clrImportant = GetU32(b + 36);
    return h;
}

void BitmapInfoHeader::ToBytes(uint8_t* b) const
{
    PutU32(b + 0, size);
    PutU32(b + 4, static_cast<uint32_t>(width));
    PutU32(b + 8, static_cast<uint32_t>(height));
    PutU16(b + 12, planes);
    PutU16(b + 14, bitCount);
    PutU32(b + 16, compression);
    PutU32(b + 20, sizeImage);
    PutU32(b + 24, static_cast<uint32_t>(xPelsPerMeter));
    PutU32(b + 28, static_cast<uint32_t>(yPelsPerMeter));
    PutU32(b + 32, clrUsed);
    PutU32(b + 36, clrImportant);
}

std::string FourCCText(uint32_t code)
{
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i) {
        // Byte i sits at bit 8 * i, so 0x62643030 reads "00db". Bytes from 0x80 up fail one of the
        // bounds below, whether char is signed or not.
        const char c = static_cast<char>(code >> (8 * i));
        if (c >= 0x20 && c < 0x7F)
            text[static_cast<size_t>(i)] = c;
    }
    return text;
}

} // namespace avi
