/*
 * Cuts path strings and moves pixel or raw bytes between memory and files. WriteTga24 reuses
 * SwapRedBlue on a private copy of each row, and both writers count a file as written only when
 * its closing succeeds too. Neither removes a partly written file after a failure.
 */
#include "core/FileRoutines.h"

#include <cstdio>
#include <cstring>
#include <vector>

std::string StripExtension(std::string_view path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return std::string(path);
    return std::string(path.substr(0, dot));
}

std::string FileTitle(std::string_view path)
{
    // "maps/a.b.txt" becomes "maps/a.b" and then "a.b"; with "dir.x/name" the cut falls in the
    // folder and "dir" results.
    const std::string stripped = StripExtension(path);
    const size_t sep = stripped.find_last_of("/\\");
    if (sep == std::string::npos)
        return stripped;
    return stripped.substr(sep + 1);
}

void SwapRedBlue(uint8_t* pixels, int width, int height)
{
    // Widened before multiplying: 50000 x 50000 pixels exceed a 32-bit int.
    const long long count = static_cast<long long>(width) * height;
    if (!pixels || count <= 0)
        return;
    for (long long i = 0; i < count; ++i) {
        uint8_t* p = pixels + i * 3;
        const uint8_t t = p[0];
        p[0] = p[2];
        p[2] = t;
    }
}

int WriteTga24(const char* path, int width, int height, const uint8_t* pixels)
{
    if (!path || width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF)
        return 0;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    if (!pixels && rowBytes * height > 0)
        return 0;

    uint8_t header[18] = {};
    header[2] = 2; // uncompressed true-colour
    // Sizes are stored low byte first: 300 becomes 0x2C, 0x01.
    header[12] = static_cast<uint8_t>(width & 0xFF);
    header[13] = static_cast<uint8_t>(width >> 8);
    header[14] = static_cast<uint8_t>(height & 0xFF);
    header[15] = static_cast<uint8_t>(height >> 8);
    header[16] = 24;

    FILE* f = std::fopen(path, "wb");
    if (!f)
        return 0;
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;

    // Blue, green, red on disk; a row at a time through a copy so the caller's buffer stays.
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; ok && y < height && rowBytes > 0; ++y) {
        std::memcpy(row.data(), pixels + rowBytes * y, rowBytes);
        SwapRedBlue(row.data(), width, 1);
        ok = std::fwrite(row.data(), 1, rowBytes, f) == rowBytes;
    }
    // Buffered data may leave the process only here, so a full disk can first show up at the
    // close.
    if (std::fclose(f) != 0)
        ok = false;
    return ok ? 1 : 0;
}

size_t ReadBlock(void* out, size_t elementSize, size_t count, const void* source, size_t sourceLength,
                 size_t offset)
{
    if (!out || !source || elementSize == 0 || offset >= sourceLength)
        return 0;
    // The offset test above keeps this from wrapping. With 18 bytes, offset 4 and elements of 4,
    // 14 bytes are left, so a count of 5 copies 3 elements, 12 bytes.
    const size_t left = sourceLength - offset;
    const size_t whole = left / elementSize;
    const size_t elements = count < whole ? count : whole;
    const size_t bytes = elements * elementSize;
    if (bytes > 0)
        std::memcpy(out, static_cast<const uint8_t*>(source) + offset, bytes);
    return bytes;
}

bool WriteWholeFile(const char* path, const std::vector<uint8_t>& bytes, std::string& error)
{
    FILE* f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) {
        error = std::string("cannot write ") + (path ? path : "(null)");
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so the file is closed even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        error = std::string("cannot write ") + path;
    return ok;
}
