// The .psf record: its byte layout, bad files and the cache by path.
#include <cstring>

#include "ParticleTestSupport.h"

namespace {

// Copies the bytes instead of writing through a float pointer, because a uint8_t buffer promises
// no float alignment and such a write would break the aliasing rules.
void PutFloat(uint8_t* at, float value)
{
    std::memcpy(at, &value, 4); // the test host is little-endian, as the files are
}

using ParticleSystemDescTest = ParticleTest;

// Sets chosen bytes in a zeroed record, checks the field each one lands in, then writes the record
// back. A field that moves, or changes its width, fails here before it can misread existing files.
TEST_F(ParticleSystemDescTest, FieldsSitAtTheirOffsets)
{
    uint8_t bytes[ParticleSystemDesc::kSize] = {};
    PutFloat(bytes + 0, 1.0f);
    PutFloat(bytes + 12, 4.0f);
    bytes[16] = 0x05; // burst 5
    bytes[18] = 0x01; // flat
    // The bytes FE FF FF FF read from low to high give 0xFFFFFFFE, which is -2 as a signed 32-bit
    // value, so this also proves that the rate keeps its sign.
    bytes[20] = 0xFE, bytes[21] = 0xFF, bytes[22] = 0xFF, bytes[23] = 0xFF; // rate -2
    PutFloat(bytes + 28, -1.0f);
    bytes[36] = 0xAB; // reserved bytes travel unchanged
    PutFloat(bytes + 40, 45.0f);
    PutFloat(bytes + 44, -2.0f);
    bytes[52] = 2;
    bytes[53] = 3;
    PutFloat(bytes + 56, 180.0f);
    // Only the five letters are copied; the zeroed buffer supplies the terminator.
    std::memcpy(bytes + 60, "smoke", 5);
    PutFloat(bytes + 316, 75.0f);
    PutFloat(bytes + 324, 9.0f);
    bytes[328] = 10, bytes[329] = 20, bytes[330] = 30, bytes[331] = 0xCD;

    ParticleSystemDesc d;
    d.FromBytes(bytes);
    EXPECT_EQ(d.minWidth, 1.0f);
    EXPECT_EQ(d.maxHeight, 4.0f);
    EXPECT_EQ(d.burst, 5);
    EXPECT_TRUE(d.IsFlat());
    EXPECT_EQ(d.rate, -2);
    EXPECT_EQ(d.direction.y, -1.0f);
    EXPECT_EQ(d.spread, 45.0f);
    EXPECT_EQ(d.gravity, -2.0f);
    EXPECT_FALSE(d.IsAdditive());
    EXPECT_EQ(d.fade, ParticleSystemDesc::kFadeAlphaAndSize);
    EXPECT_EQ(d.rotationRange, 180.0f);
    EXPECT_EQ(d.TextureName(), "smoke");
    EXPECT_EQ(d.travelDistance, 75.0f);
    EXPECT_EQ(d.maxSpeed, 9.0f);
    EXPECT_EQ(d.red, 10);
    EXPECT_EQ(d.blue, 30);

    uint8_t back[ParticleSystemDesc::kSize];
    d.ToBytes(back);
    // Comparing the whole record also covers bytes no check above reads, such as the reserved byte
    // at 36 and the last one at 331.
    EXPECT_EQ(std::memcmp(back, bytes, sizeof bytes), 0);
}

TEST_F(ParticleSystemDescTest, UnterminatedNameIsCutAtTheLastByte)
{
    ParticleSystemDesc d;
    uint8_t bytes[ParticleSystemDesc::kSize];
    d.ToBytes(bytes);
    // Overwrites the name's terminator too. The name runs from 60 up to travelDistance at 316, so
    // one byte more would spoil that field.
    std::memset(bytes + 60, 'x', ParticleSystemDesc::kNameSize);
    WriteBytes("ParticleSystems/long.psf", bytes, sizeof bytes);

    ASSERT_TRUE(LoadParticleSystemDesc("ParticleSystems/long.psf", d, nullptr));
    EXPECT_EQ(d.TextureName(), std::string(255, 'x'));
    EXPECT_EQ(d.travelDistance, 200.0f); // the field after the name is read as written
}

TEST_F(ParticleSystemDescTest, ShortFileReplacesOnlyWhatItHolds)
{
    ParticleSystemDesc written;
    written.minWidth = 7.0f;
    written.rate = 30;
    uint8_t bytes[ParticleSystemDesc::kSize];
    written.ToBytes(bytes);
    // 24 bytes end right after rate, which occupies 20 to 23. The spread at 40 and the name at 60
    // are therefore absent and must keep the values d already had.
    WriteBytes("ParticleSystems/short.psf", bytes, 24);

    ParticleSystemDesc d;
    d.spread = 12.0f; // beyond the file's end: kept
    ASSERT_TRUE(LoadParticleSystemDesc("ParticleSystems\\short.psf", d, nullptr));
    EXPECT_EQ(d.minWidth, 7.0f);
    EXPECT_EQ(d.rate, 30);
    EXPECT_EQ(d.spread, 12.0f);
    EXPECT_EQ(d.TextureName(), "fire");
    EXPECT_NE(NewLog().find("24 of 332 bytes"), std::string::npos);
}

TEST_F(ParticleSystemDescTest, MissingFileLeavesTheRecord)
{
    ParticleSystemDesc d;
    d.rate = 77;
    EXPECT_FALSE(LoadParticleSystemDesc("ParticleSystems\\none.psf", d, nullptr));
    EXPECT_EQ(d.rate, 77);
}

TEST_F(ParticleSystemDescTest, RecordsAreReadOncePerPath)
{
    ParticleSystemDesc written;
    written.rate = 3;
    WritePsf("ParticleSystems/cached.psf", written);
    ParticleSystemDesc d;
    ASSERT_TRUE(LoadParticleSystemDesc("ParticleSystems/cached.psf", d, nullptr));

    written.rate = 9;
    WritePsf("ParticleSystems/cached.psf", written);
    ASSERT_TRUE(LoadParticleSystemDesc("ParticleSystems/cached.psf", d, nullptr));
    // The file now says 9, so getting 3 shows that the second load was answered from the cache.
    EXPECT_EQ(d.rate, 3);
    // The key is the exact text: another spelling reads the file again.
    ASSERT_TRUE(LoadParticleSystemDesc("particlesystems/CACHED.psf", d, nullptr));
    EXPECT_EQ(d.rate, 9);
}

TEST_F(ParticleSystemDescTest, WrittenFileLoadsBack)
{
    ParticleSystemDesc written = Straight(12);
    written.SetTextureName("sparkle");
    // WriteBytes makes its own folders, but this test saves without it, so the folder has to be
    // there first.
    std::filesystem::create_directories(dir.Path() / "ParticleSystems");
    ASSERT_TRUE(SaveParticleSystemDesc("ParticleSystems/saved.psf", written));
    EXPECT_EQ(dir.Read("ParticleSystems/saved.psf").size(), ParticleSystemDesc::kSize);
    ParticleSystemDesc d;
    ASSERT_TRUE(LoadParticleSystemDesc("ParticleSystems/saved.psf", d, nullptr));
    EXPECT_EQ(d.rate, 12);
    EXPECT_EQ(d.TextureName(), "sparkle");
}

} // namespace
