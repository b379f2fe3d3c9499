#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Maths.h"

// One convex primitive of a collision file: its bounding box and its planes (normal into
// the solid, n.X >= d inside), each with an enable byte. Render units, model space.
struct ColPrimitive {
    Vec3 boxMin;
    Vec3 boxMax;
    std::vector<Vec4> planes; // x, y, z = normal, w = d
    std::vector<uint8_t> enabled;
};

// A ".col" collision file: little-endian, an int32 primitive count, 64 unused bytes, then
// per primitive an int32 plane count, the box corners, 8 unused bytes, the planes and one
// enable byte per plane.
struct ColFile {
    std::vector<ColPrimitive> primitives;

    // Parses the bytes; false, with the reason in error, for a truncated or forged file
    // (negative or oversized counts, a short record).
    bool Parse(const uint8_t* data, size_t size, std::string& error);
    // Reads the file through the archive layer; false (and a log line) when it is missing
    // or refused.
    bool Read(const std::string& path);
    // The file's bytes; unused fields are zero.
    std::vector<uint8_t> Encode() const;
    // Writes the file as a plain file; false when it cannot be written.
    bool Write(const std::string& path) const;
};
