#pragma once
// The particle-system description: one 332-byte little-endian record per ".psf" file,
// read field by field, and the process-wide cache of the records by path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Maths.h"

class CConsoleLines;

struct ParticleSystemDesc {
    static constexpr std::size_t kSize = 332;
    static constexpr std::size_t kNameSize = 256;
    static constexpr int16_t kFlagFlat = 0x1; // particles lie in the horizontal plane

    enum Fade : uint8_t { kFadeNone = 0, kFadeAlpha = 1, kFadeSize = 2, kFadeAlphaAndSize = 3 };

    float minWidth = 100.0f;
    float minHeight = 100.0f;
    float maxWidth = 150.0f;
    float maxHeight = 150.0f;
    int16_t burst = 0; // particles emitted at once when the source starts
    int16_t flags = 0;
    int32_t rate = 1; // particles per second
    Vec3 direction{0.0f, 1.0f, 0.0f};
    uint8_t reserved36[4] = {};
    float spread = 90.0f; // degrees
    float gravity = 0.0f; // vertical speed change: gravity x 30 per second
    uint8_t reserved48[4] = {};
    uint8_t blend = 1; // 1 additive, anything else alpha blending
    uint8_t fade = kFadeAlpha;
    uint8_t reserved54[2] = {};
    float rotationRange = 360.0f; // degrees
    char texture[kNameSize] = "fire";
    float travelDistance = 200.0f; // a particle dies once it has moved this far
    float minSpeed = 30.0f;
    float maxSpeed = 50.0f;
    uint8_t red = 0, green = 0, blue = 0;
    uint8_t reserved331 = 0;

    bool IsFlat() const { return (flags & kFlagFlat) != 0; }
    bool IsAdditive() const { return blend == 1; }
    std::string TextureName() const;
    // Stores the name, cut to 255 characters.
    void SetTextureName(std::string_view name);

    void ToBytes(uint8_t (&out)[kSize]) const;
    // Replaces every field; the texture name always ends in a NUL, whatever the bytes hold.
    void FromBytes(const uint8_t (&in)[kSize]);
};

// Fills desc from the file at path, or from the cache when the path (exact text) was read
// before. A file shorter than a record replaces only the bytes it has (the rest of desc
// stays) and is logged. False, desc untouched, when the file cannot be opened.
bool LoadParticleSystemDesc(const std::string& path, ParticleSystemDesc& desc, CConsoleLines* console);

// Forgets every cached record (tests, and the end of the process).
void ClearParticleSystemDescCache();

// Writes the record as a 332-byte file; false when the file cannot be written.
bool SaveParticleSystemDesc(const std::string& path, const ParticleSystemDesc& desc);
