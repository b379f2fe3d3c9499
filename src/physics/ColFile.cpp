/*
 * Converts collision data between bytes and a list of primitives, in both directions. Reading
 * collects the whole file in memory, then Parse walks it with a bounds-checked cursor and tests
 * each count against the bytes left before allocating for it. Encode writes the same record order,
 * so its output can go back through Parse. A failed Parse or Read leaves the primitive list empty,
 * so old contents do not survive it.
 */
#include "physics/ColFile.h"

#include <cstdio>
#include <cstring>

#include "core/Log.h"
#include "core/PackStream.h"

namespace {

constexpr size_t kHeaderSize = 68;   // count + 64 unused bytes
constexpr size_t kPrimitiveHead = 36; // count, two corners, 8 unused bytes
constexpr size_t kPlaneSize = 17;     // four floats and an enable byte

class ColReader {
public:
    ColReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // The read methods check this before they advance, so m_position stays at or below m_size and
    // the unsigned subtraction cannot wrap.
    size_t Left() const { return m_size - m_position; }
    bool Skip(size_t count)
    {
        if (Left() < count)
            return false;
        m_position += count;
        return true;
    }
    bool Int(int32_t& value)
    {
        uint32_t bits = 0;
        if (!Bits(bits))
            return false;
        value = static_cast<int32_t>(bits);
        return true;
    }
    bool Float(float& value)
    {
        uint32_t bits = 0;
        if (!Bits(bits))
            return false;
        std::memcpy(&value, &bits, sizeof(value));
        return true;
    }
    bool Vector(Vec3& v) { return Float(v.x) && Float(v.y) && Float(v.z); }
    bool Byte(uint8_t& value)
    {
        if (Left() < 1)
            return false;
        value = m_data[m_position++];
        return true;
    }

private:
    // Builds the value from single bytes, lowest first, so host byte order and alignment do not
    // matter: 01 02 00 00 gives 513. With fewer than four bytes left nothing is consumed.
    bool Bits(uint32_t& bits)
    {
        if (Left() < 4)
            return false;
        const uint8_t* p = m_data + m_position;
        bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
        m_position += 4;
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

void PutBits(std::vector<uint8_t>& out, uint32_t bits)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void PutFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    PutBits(out, bits);
}

void PutVector(std::vector<uint8_t>& out, const Vec3& v)
{
    PutFloat(out, v.x);
    PutFloat(out, v.y);
    PutFloat(out, v.z);
}

} // namespace

bool ColFile::Parse(const uint8_t* data, size_t size, std::string& error)
{
    primitives.clear();
    ColReader in(data, size);
    int32_t count = 0;
    if (!in.Int(count) || !in.Skip(kHeaderSize - 4)) {
        error = "shorter than its header";
        return false;
    }
    // Every primitive takes at least its fixed head.
    if (count < 0 || static_cast<size_t>(count) > in.Left() / kPrimitiveHead) {
        error = "primitive count " + std::to_string(count) + " does not fit the file";
        return false;
    }
    // The check above bounds this allocation: with 100 bytes left, 100 / 36 allows 2 primitives
    // and 3 are refused. Dividing avoids the overflow that multiplying the count could cause.
    primitives.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        ColPrimitive& primitive = primitives[static_cast<size_t>(i)];
        int32_t planes = 0;
        // Can still fail after the count check, because planes use up bytes too. With 72 bytes
        // left two primitives pass, but one plane in the first takes 36 + 17 bytes and leaves 19,
        // too few for the second head.
        if (!in.Int(planes) || !in.Vector(primitive.boxMin) || !in.Vector(primitive.boxMax) || !in.Skip(8)) {
            error = "primitive " + std::to_string(i) + " is cut short";
            primitives.clear();
            return false;
        }
        // Covers the floats and the enable byte of each plane at once, so the reads in the two
        // loops below need no result check.
        if (planes < 0 || static_cast<size_t>(planes) > in.Left() / kPlaneSize) {
            error = "plane count " + std::to_string(planes) + " of primitive " + std::to_string(i) +
                    " does not fit the file";
            primitives.clear();
            return false;
        }
        primitive.planes.resize(static_cast<size_t>(planes));
        primitive.enabled.resize(static_cast<size_t>(planes));
        for (Vec4& plane : primitive.planes)
            in.Float(plane.x), in.Float(plane.y), in.Float(plane.z), in.Float(plane.w);
        for (uint8_t& enabled : primitive.enabled)
            in.Byte(enabled);
    }
    return true;
}

bool ColFile::Read(const std::string& path)
{
    primitives.clear();
    PackStream* stream = PackStreamOpen(path.c_str(), "rb");
    if (!stream) {
        LogMessage(GetLogConsole(), "Collision file \"%s\" not found", path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t block[4096];
    for (;;) {
        // A block shorter than requested ends the loop; a file of exactly 4096 bytes takes a
        // second read that returns 0.
        const size_t got = PackStreamRead(block, 1, sizeof(block), stream);
        bytes.insert(bytes.end(), block, block + got);
        if (got < sizeof(block))
            break;
    }
    PackStreamClose(stream);
    std::string error;
    if (!Parse(bytes.data(), bytes.size(), error)) {
        LogMessage(GetLogConsole(), "Collision file \"%s\" refused: %s", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

std::vector<uint8_t> ColFile::Encode() const
{
    std::vector<uint8_t> out;
    PutBits(out, static_cast<uint32_t>(primitives.size()));
    out.resize(kHeaderSize, 0);
    for (const ColPrimitive& primitive : primitives) {
        PutBits(out, static_cast<uint32_t>(primitive.planes.size()));
        PutVector(out, primitive.boxMin);
        PutVector(out, primitive.boxMax);
        out.resize(out.size() + 8, 0);
        for (const Vec4& plane : primitive.planes) {
            PutFloat(out, plane.x);
            PutFloat(out, plane.y);
            PutFloat(out, plane.z);
            PutFloat(out, plane.w);
        }
        // Parse expects one enable byte per plane, so missing entries are written as 1 and surplus
        // ones dropped: 6 planes with 4 entries end in two added ones.
        for (size_t i = 0; i < primitive.planes.size(); ++i)
            out.push_back(i < primitive.enabled.size() ? primitive.enabled[i] : 1);
    }
    return out;
}

bool ColFile::Write(const std::string& path) const
{
    const std::vector<uint8_t> bytes = Encode();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so the file is closed even after a short write; its result counts because
    // buffered data may only be written out here.
    return std::fclose(file) == 0 && written;
}
