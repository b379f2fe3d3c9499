#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Pack files ("data.pak", "data1.pak" .. "data9.pak"), little-endian:
//   entry data, each entry's bytes scrambled, at the offsets the directory gives;
//   the directory: N records of 144 bytes, each scrambled as a whole;
//   int32 -N in the last four bytes (not scrambled). 0 or more: no entries.
// A record: name[128] (NUL-terminated, '\' separators), uint32 offset, uint32 size,
// two reserved uint32.

inline constexpr uint8_t kPackScrambleKey = 0xA5;
inline constexpr size_t kPackRecordSize = 144;
inline constexpr size_t kPackNameSize = 128;

// Stored byte -> plain byte: XOR with the key, then rotate right by one bit.
inline uint8_t DescramblePackByte(uint8_t b)
{
    b ^= kPackScrambleKey;
    return static_cast<uint8_t>((b >> 1) | (b << 7));
}

// Plain byte -> stored byte: rotate left by one bit, then XOR with the key.
inline uint8_t ScramblePackByte(uint8_t b)
{
    b = static_cast<uint8_t>((b << 1) | (b >> 7));
    return b ^ kPackScrambleKey;
}

void DescramblePackBytes(uint8_t* bytes, size_t count);
void ScramblePackBytes(uint8_t* bytes, size_t count);

// Lookup keys: one leading ".\" or "./" dropped, lower case (ASCII); the pack key has
// '\' separators, the zip key '/'.
std::string PackLookupName(std::string_view path);
std::string ZipLookupName(std::string_view path);

struct PackDirEntry {
    std::string name; // lookup key
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t reserved[2] = {0, 0};
};

// Reads the directory of an open pack in file order, entries with empty names left
// out. Every record is checked against the file: the count must fit, names must be
// terminated, data must lie inside the file and be at most INT32_MAX bytes. A pack
// that fails is refused as a whole: false, with a log line naming packName.
bool ReadPackDirectory(FILE* file, const std::string& packName, std::vector<PackDirEntry>& entries);

struct PackFileSource {
    std::string name; // '\' or '/' separators; stored with '\'
    std::vector<uint8_t> data;
};

// Writes a pack holding the entries in the given order (a later duplicate name wins
// when read). False with a reason in *error when a name is empty or too long, the
// data does not fit the format, or the file cannot be written.
bool WritePackFile(const std::string& path, const std::vector<PackFileSource>& entries,
    std::string* error = nullptr);
