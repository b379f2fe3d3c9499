/*
 * Loads a container file whole into a byte vector, reads or overwrites little-endian 32-bit
 * integers in it by byte offset, and stores it again. The last eight bytes hold the type table's
 * offset and then the directory's. No offset is checked, so the caller must leave four bytes from
 * it on.
 */
#pragma once
// Helpers for typed-record container fixtures: files read back as bytes, patched and
// written again.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace storage_fixtures {

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline int32_t GetInt(const std::vector<uint8_t>& bytes, std::size_t at)
{
    // The top byte turns unsigned first, since shifting 0x80 or more left by 24 would overflow a
    // signed int.
    return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                static_cast<uint32_t>(bytes[at + 3]) << 24);
}

inline void PutInt(std::vector<uint8_t>& bytes, std::size_t at, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// The directory and type-table offsets from the trailer.
inline int32_t DirectoryOffset(const std::vector<uint8_t>& bytes)
{
    return GetInt(bytes, bytes.size() - 4);
}
inline int32_t TypeTableOffset(const std::vector<uint8_t>& bytes)
{
    return GetInt(bytes, bytes.size() - 8);
}

} // namespace storage_fixtures
