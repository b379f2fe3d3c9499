/*
 * Turns a particle description into its fixed byte image and back, and moves that image between
 * files and memory. A load looks in a mutex-guarded map first; on a miss it reads the file with
 * the lock released, decodes the bytes and stores the result for the next caller. The offsets are
 * spelled out once in ToBytes and once in FromBytes, so a change to one has to be made in the
 * other.
 */
#include "env/ParticleSystemDesc.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/Log.h"
#include "core/PackStream.h"
#include "core/PathResolver.h"
#include "core/Startup.h"

namespace {

using Record = uint8_t[ParticleSystemDesc::kSize];

// Little-endian field access at a byte offset of the record.
uint32_t Get32(const uint8_t* p)
{
    // Each byte is widened to unsigned before the shift, because a promoted int would overflow for
    // a top byte of 0x80 or more. The bytes 00 00 80 3F give 0x3F800000, which GetFloat reads as
    // 1.0.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

float GetFloat(const uint8_t* p)
{
    const uint32_t bits = Get32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void PutFloat(uint8_t* p, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Put32(p, bits);
}

int16_t Get16(const uint8_t* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

void Put16(uint8_t* p, int16_t value)
{
    const auto v = static_cast<uint16_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

struct DescCache {
    std::mutex lock;
    std::unordered_map<std::string, ParticleSystemDesc> records;
};

DescCache& Cache()
{
    // Never destroyed: the exit release only empties it.
    static DescCache* cache = new DescCache;
    return *cache;
}

const bool g_registered = [] {
    RegisterStartup(EStartupRow::ParticleSourceCache, nullptr, [] { ClearParticleSystemDescCache(); });
    return true;
}();

} // namespace

std::string ParticleSystemDesc::TextureName() const
{
    // The length search stops at the end of the array, as texture is public and may hold no NUL.
    return std::string(texture, strnlen(texture, kNameSize));
}

void ParticleSystemDesc::SetTextureName(std::string_view name)
{
    const std::size_t n = name.size() < kNameSize - 1 ? name.size() : kNameSize - 1;
    // Clearing the whole array first supplies the terminator and keeps the tail of a longer old
    // name out of the saved bytes.
    std::memset(texture, 0, kNameSize);
    std::memcpy(texture, name.data(), n);
}

// The offsets cover 0 to 331 without a gap, so an uninitialised buffer is fully defined
// afterwards; the load and the save below rely on that. The reserved bytes travel unchanged, so a
// load followed by a save keeps them.
void ParticleSystemDesc::ToBytes(uint8_t (&out)[kSize]) const
{
    PutFloat(out + 0, minWidth);
    PutFloat(out + 4, minHeight);
    PutFloat(out + 8, maxWidth);
    PutFloat(out + 12, maxHeight);
    Put16(out + 16, burst);
    Put16(out + 18, flags);
    Put32(out + 20, static_cast<uint32_t>(rate));
    PutFloat(out + 24, direction.x);
    PutFloat(out + 28, direction.y);
    PutFloat(out + 32, direction.z);
    std::memcpy(out + 36, reserved36, 4);
    PutFloat(out + 40, spread);
    PutFloat(out + 44, gravity);
    std::memcpy(out + 48, reserved48, 4);
    out[52] = blend;
    out[53] = fade;
    std::memcpy(out + 54, reserved54, 2);
    PutFloat(out + 56, rotationRange);
    std::memcpy(out + 60, texture, kNameSize);
    PutFloat(out + 316, travelDistance);
    PutFloat(out + 320, minSpeed);
    PutFloat(out + 324, maxSpeed);
    out[328] = red;
    out[329] = green;
    out[330] = blue;
    out[331] = reserved331;
}

void ParticleSystemDesc::FromBytes(const uint8_t (&in)[kSize])
{
    minWidth = GetFloat(in + 0);
    minHeight = GetFloat(in + 4);
    maxWidth = GetFloat(in + 8);
    maxHeight = GetFloat(in + 12);
    burst = Get16(in + 16);
    flags = Get16(in + 18);
    rate = static_cast<int32_t>(Get32(in + 20));
    direction = Vec3(GetFloat(in + 24), GetFloat(in + 28), GetFloat(in + 32));
    std::memcpy(reserved36, in + 36, 4);
    spread = GetFloat(in + 40);
    gravity = GetFloat(in + 44);
    std::memcpy(reserved48, in + 48, 4);
    blend = in[52];
    fade = in[53];
    std::memcpy(reserved54, in + 54, 2);
    rotationRange = GetFloat(in + 56);
    std::memcpy(texture, in + 60, kNameSize);
    texture[kNameSize - 1] = '\0';
    travelDistance = GetFloat(in + 316);
    minSpeed = GetFloat(in + 320);
    maxSpeed = GetFloat(in + 324);
    red = in[328];
    green = in[329];
    blue = in[330];
    reserved331 = in[331];
}

bool LoadParticleSystemDesc(const std::string& path, ParticleSystemDesc& desc, CConsoleLines* console)
{
    (void)g_registered;
    DescCache& cache = Cache();
    {
        // The guard ends with this block, so reading a file does not hold up other threads. Two
        // threads that miss the same path both read it, and the later one overwrites the entry.
        std::lock_guard<std::mutex> guard(cache.lock);
        auto found = cache.records.find(path);
        if (found != cache.records.end()) {
            desc = found->second;
            return true;
        }
    }

    PackStream* stream = PackStreamOpen(path.c_str(), "rb");
    if (!stream)
        return false;
    Record bytes;
    // The buffer starts as the caller's own values, so a short read overwrites only its front: a
    // 16-byte file changes the four sizes and leaves burst and the fields after it alone.
    desc.ToBytes(bytes);
    const std::size_t read = PackStreamRead(bytes, 1, ParticleSystemDesc::kSize, stream);
    PackStreamClose(stream);
    if (read < ParticleSystemDesc::kSize) {
        LogMessage(console, "Particle system %s: %u of %u bytes; the rest is left as it was", path.c_str(),
                   static_cast<unsigned>(read), static_cast<unsigned>(ParticleSystemDesc::kSize));
    }
    desc.FromBytes(bytes);

    std::lock_guard<std::mutex> guard(cache.lock);
    cache.records[path] = desc;
    return true;
}

void ClearParticleSystemDescCache()
{
    DescCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.records.clear();
}

bool SaveParticleSystemDesc(const std::string& path, const ParticleSystemDesc& desc)
{
    Record bytes;
    desc.ToBytes(bytes);
    FILE* file = OpenResolvedFile(path, "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
    // fclose comes first in the expression so that the file is closed even after a short write,
    // and its result counts because buffered bytes may fail only when they are flushed.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}
