/*
 * Converts vertex animations between their packed little-endian bytes and the in-memory
 * structures. Parsing walks the buffer once with a running offset, sizes the arrays from the
 * header counts and ends with a consistency check. Encoding runs the same check first, adds
 * stricter rules of its own, and only then emits bytes in the order the parser reads them. Both
 * directions rely on the same record layouts, so a change to a field's position has to be made in
 * both.
 */
#include "core/AlfAnimation.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/FileRoutines.h"

std::unique_ptr<AlfAnimation> NewAlfAnimation(int nodeCount, int vertexCount)
{
    // The header keeps the node count in 8 bits and the vertex count in 16; a larger
    // count would leave the arrays longer than the header says.
    if (nodeCount < 0 || nodeCount > 0xFF || vertexCount < 0 || vertexCount > 0xFFFF)
        return nullptr;
    // Running out of memory becomes a null result here, so callers test the pointer and need no
    // handler of their own for this call.
    try {
        auto anim = std::make_unique<AlfAnimation>();
        anim->nodes.resize(static_cast<size_t>(nodeCount));
        anim->vertices.resize(static_cast<size_t>(vertexCount));
        anim->nodeCount = static_cast<uint8_t>(nodeCount);
        anim->vertexCount = static_cast<uint16_t>(vertexCount);
        return anim;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

constexpr std::size_t kHeaderBytes = 68;
constexpr std::size_t kNodeBytes = 72;
constexpr std::size_t kMatrixBytes = 64;
constexpr std::size_t kShortVertexBytes = 16;
constexpr std::size_t kLongVertexBytes = 28;
// In the long record the node index follows the 12 position bytes and 12 more that the parser
// skips.
constexpr std::size_t kLongVertexNode = 24;

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters. The bytes 00 00 80 3F give 0x3F800000, which is 1.0f. Each byte is widened to unsigned
// first, because shifting a promoted int by 24 could reach the sign bit.
float GetF32(const uint8_t* p)
{
    const uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                          (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return std::bit_cast<float>(bits);
}

// The inverse of GetF32: the lowest byte goes out first, and the bit pattern is kept exactly.
void PutF32(std::vector<uint8_t>& out, float f)
{
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// N comes from the array type, 63 for the animation's name and 64 for a node's, so the scan cannot
// leave the field.
template <std::size_t N>
bool Terminated(const char (&name)[N])
{
    return std::memchr(name, 0, N) != nullptr;
}

// Both values are passed as long, so a format may use only %ld, at most twice. Text beyond 127
// characters is cut off.
std::string Describe(const char* format, long a = 0, long b = 0)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// What both the parser and the writer refuse in a parsed animation.
bool CheckAnimation(const AlfAnimation& anim, std::string& error)
{
    if (!Terminated(anim.name)) {
        error = "unterminated animation name";
        return false;
    }
    if (anim.nodes.empty()) {
        error = "no nodes";
        return false;
    }
    // The first node's count is the minimum for the others: with 10 frames in node 0, a node with
    // 8 is refused and one with 12 passes. EncodeAlf is stricter and wants them equal.
    const int32_t firstCount = anim.nodes[0].frameCount;
    for (std::size_t n = 0; n < anim.nodes.size(); ++n) {
        const AlfNode& node = anim.nodes[n];
        if (!Terminated(node.name)) {
            error = Describe("node %ld has an unterminated name", static_cast<long>(n));
            return false;
        }
        if (node.frameCount <= 0 || node.frameCount < firstCount) {
            error = Describe("node %ld has %ld frames", static_cast<long>(n), node.frameCount);
            return false;
        }
        if (node.frames.size() != static_cast<std::size_t>(node.frameCount)) {
            error = Describe("node %ld holds a wrong number of frames", static_cast<long>(n));
            return false;
        }
    }
    for (std::size_t v = 0; v < anim.vertices.size(); ++v) {
        // Node indices start at 0, so with 3 nodes the highest valid index is 2.
        if (anim.vertices[v].node >= anim.nodes.size()) {
            error = Describe("vertex %ld names node %ld", static_cast<long>(v), anim.vertices[v].node);
            return false;
        }
    }
    return true;
}

} // namespace

std::unique_ptr<AlfAnimation> ParseAlfData(const void* buffer, std::size_t length, std::string* error)
{
    std::string reason;
    // The offset moves only after a complete read, so it marks the end of the last block taken and
    // the next block starts there.
    std::size_t offset = 0;
    // Only whole blocks count: a short one refuses the file.
    auto take = [&](void* out, std::size_t bytes, const char* what) {
        if (ReadBlock(out, bytes, 1, buffer, length, offset) != bytes) {
            reason = std::string("cut short in the ") + what;
            return false;
        }
        offset += bytes;
        return true;
    };
    // Hands the reason over only when the caller gave a string. The partly filled animation is
    // released by its unique_ptr on return.
    auto fail = [&]() -> std::unique_ptr<AlfAnimation> {
        if (error)
            *error = reason;
        return nullptr;
    };
    if (!buffer) {
        reason = "no data";
        return fail();
    }

    uint8_t header[kHeaderBytes];
    if (!take(header, kHeaderBytes, "header"))
        return fail();
    // The vertex count is stored low byte first: 44 followed by 1 means 44 + 256 = 300.
    const int vertexCount = header[64] | (header[65] << 8);
    const int nodeCount = header[66];
    std::unique_ptr<AlfAnimation> anim = NewAlfAnimation(nodeCount, vertexCount);
    // One byte and two bytes cannot exceed the limits NewAlfAnimation checks, so a null here can
    // only mean a failed allocation.
    if (!anim) {
        reason = "out of memory";
        return fail();
    }
    std::memcpy(anim->name, header, sizeof anim->name);
    anim->format = header[63];
    anim->reserved = header[67];

    for (int n = 0; n < nodeCount; ++n) {
        AlfNode& node = anim->nodes[static_cast<std::size_t>(n)];
        uint8_t record[kNodeBytes];
        if (!take(record, kNodeBytes, "node records"))
            return fail();
        std::memcpy(node.name, record, sizeof node.name);
        // The count is signed: the bytes FF FF become -1. The test for zero or less has to come
        // before the cast to size_t below, which would turn a negative count into a huge one.
        node.frameCount = static_cast<int16_t>(record[64] | (record[65] << 8));
        std::memcpy(node.reserved, record + 66, sizeof node.reserved);
        if (node.frameCount <= 0) {
            reason = Describe("node %ld has %ld frames", n, node.frameCount);
            return fail();
        }
        // Never more matrices than the bytes left can hold.
        if (static_cast<std::size_t>(node.frameCount) * kMatrixBytes > length - offset) {
            reason = "cut short in the frames";
            return fail();
        }
        // The size test above runs before this allocation, so a short file with a large frame
        // count is refused without reserving room for it.
        node.frames.resize(static_cast<std::size_t>(node.frameCount));
        for (Matrix4& frame : node.frames) {
            uint8_t bytes[kMatrixBytes];
            if (!take(bytes, kMatrixBytes, "frames"))
                return fail();
            for (int i = 0; i < 16; ++i)
                frame.m[i / 4][i % 4] = GetF32(bytes + 4 * i);
        }
    }

    // Any non-zero format byte selects the 16-byte record with the node index at byte 12; zero
    // selects the 28-byte record with it at byte 24.
    const std::size_t recordBytes = anim->format != 0 ? kShortVertexBytes : kLongVertexBytes;
    const std::size_t nodeAt = anim->format != 0 ? 12 : kLongVertexNode;
    for (AlfVertex& vertex : anim->vertices) {
        // Sized for the longer form, so either record fits.
        uint8_t record[kLongVertexBytes];
        if (!take(record, recordBytes, "vertices"))
            return fail();
        vertex.x = GetF32(record);
        vertex.y = GetF32(record + 4);
        vertex.z = GetF32(record + 8);
        // For the long form only the position and this index are kept; the vertex's reserved bytes
        // stay zero.
        vertex.node = record[nodeAt];
        if (anim->format != 0)
            std::memcpy(vertex.reserved, record + 13, sizeof vertex.reserved);
    }

    // Runs last because it compares parts with each other, such as vertex indices against the node
    // array. Its message goes through reason, so fail delivers it like the others.
    if (!CheckAnimation(*anim, reason))
        return fail();
    return anim;
}

bool EncodeAlf(const AlfAnimation& anim, std::vector<uint8_t>& out, std::string& error)
{
    // Cleared before any test, and nothing is appended until all tests have passed, so a refusal
    // leaves out empty.
    out.clear();
    // The count fields are what gets written, while the loops below follow the arrays. If the two
    // differed, a reader would lose its place in the file.
    if (anim.nodes.size() > 0xFF || anim.vertices.size() > 0xFFFF || anim.nodeCount != anim.nodes.size() ||
        anim.vertexCount != anim.vertices.size()) {
        error = "the counts do not match the arrays";
        return false;
    }
    if (!CheckAnimation(anim, error))
        return false;
    for (std::size_t n = 0; n < anim.nodes.size(); ++n) {
        const AlfNode& node = anim.nodes[n];
        // CheckAnimation has already refused an empty node list, so nodes[0] exists here.
        if (node.frameCount != anim.nodes[0].frameCount) {
            error = Describe("node %ld has another frame count than the first", static_cast<long>(n));
            return false;
        }
        for (const Matrix4& s : node.frames) {
            // The comparison is exact: 0.999 in the corner is refused, and so is a NaN anywhere in
            // the row, while -0.0 passes as zero.
            if (s.m[3][0] != 0.0f || s.m[3][1] != 0.0f || s.m[3][2] != 0.0f || s.m[3][3] != 1.0f) {
                error = Describe("node %ld has a frame whose last row is not (0, 0, 0, 1)", static_cast<long>(n));
                return false;
            }
        }
    }

    // Name and format fill bytes 0 to 63, the vertex count 64 and 65, the node count 66 and the
    // reserved byte 67, which makes the 68 bytes of the header.
    out.insert(out.end(), anim.name, anim.name + sizeof anim.name);
    out.push_back(anim.format);
    out.push_back(static_cast<uint8_t>(anim.vertexCount & 0xFF));
    out.push_back(static_cast<uint8_t>(anim.vertexCount >> 8));
    out.push_back(anim.nodeCount);
    out.push_back(anim.reserved);
    for (const AlfNode& node : anim.nodes) {
        out.insert(out.end(), node.name, node.name + sizeof node.name);
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(node.frameCount) & 0xFF));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(node.frameCount) >> 8));
        out.insert(out.end(), node.reserved, node.reserved + sizeof node.reserved);
        for (const Matrix4& s : node.frames) {
            // Row by row, as the parser reads it: element 7 is m[1][3].
            for (int i = 0; i < 16; ++i)
                PutF32(out, s.m[i / 4][i % 4]);
        }
    }
    for (const AlfVertex& vertex : anim.vertices) {
        PutF32(out, vertex.x);
        PutF32(out, vertex.y);
        PutF32(out, vertex.z);
        // The filler moves the node index from byte 12 to byte 24. With the index and 3 reserved
        // bytes the record comes to 28 bytes, or 16 without the filler.
        if (anim.format == 0)
            out.insert(out.end(), 12, 0);
        out.push_back(vertex.node);
        out.insert(out.end(), vertex.reserved, vertex.reserved + sizeof vertex.reserved);
    }
    return true;
}

// Encodes everything in memory first, so a refused animation never reaches the file at path.
bool WriteAlfFile(const char* path, const AlfAnimation& anim, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!EncodeAlf(anim, bytes, error))
        return false;
    return WriteWholeFile(path, bytes, error);
}
