#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The path without its last '.' and what follows it; a path without a dot stays whole.
// The search does not stop at a directory separator.
std::string StripExtension(std::string_view path);

// The file name without directory and extension: the extension is stripped first, then
// what follows the last '/' or '\' is kept.
std::string FileTitle(std::string_view path);

// Writes a 24-bit uncompressed TGA of width x height pixels given as red, green, blue
// bytes, in the buffer's row order. 1 on success; 0 when the file cannot be written
// completely or a size lies outside 0..65535. The buffer is not changed.
int WriteTga24(const char* path, int width, int height, const uint8_t* pixels);

// Swaps the first and third byte of every 3-byte pixel in place.
void SwapRedBlue(uint8_t* pixels, int width, int height);

// Copies the whole elements of count x elementSize bytes at source + offset that lie
// inside the source; returns the bytes copied (0 when nothing is left).
size_t ReadBlock(void* out, size_t elementSize, size_t count, const void* source, size_t sourceLength,
                 size_t offset);

// Writes bytes as the whole file at path. False, with the reason in error, when the file
// cannot be opened or written completely.
bool WriteWholeFile(const char* path, const std::vector<uint8_t>& bytes, std::string& error);
