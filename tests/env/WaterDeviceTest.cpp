/*
 * Checks when the water loads its bump textures and when it goes without them. Each test writes
 * small height images into the bumpmap folder, calls CreateDeviceObjects and counts the frames
 * that are not null. The files must exist before that call, and so must any change to the device
 * profile or the EMBM property.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "env/Water.h"
#include "scene/DeviceTestSupport.h"

namespace {

// A 4 x 4 32-bit TGA whose lowest byte (blue) is a height ramp.
std::vector<uint8_t> HeightTga()
{
    std::vector<uint8_t> file(18, 0);
    file[2] = 2;
    file[12] = 4;
    file[14] = 4;
    file[16] = 32;
    file[17] = 0x28;
    // Blue climbs by 16 a texel, from 0 to 240, so the last step still fits in a byte.
    for (int i = 0; i < 16; ++i)
        file.insert(file.end(), {static_cast<uint8_t>(i * 16), 0, 0, 255});
    return file;
}

class WaterDeviceTest : public DeviceSceneTest {
protected:
    void WriteFrames(std::initializer_list<int> frames)
    {
        std::filesystem::create_directories("bumpmap");
        for (int n : frames) {
            char name[64];
            // The number is padded to two digits: frame 2 becomes bumpmap02_bump.tga.
            std::snprintf(name, sizeof name, "bumpmap/bumpmap%02d_bump.tga", n);
            WriteFile(name, HeightTga());
        }
    }
    static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    int FrameCount() const
    {
        int count = 0;
        for (int n = 0; n < qimWater::kBumpFrameCount; ++n)
            count += water.GetBumpFrame(n) ? 1 : 0;
        return count;
    }

    qimWater water;
};

} // namespace

TEST_F(WaterDeviceTest, BumpFramesLoadWhereTheirFilesAreAndGoWithRelease)
{
    ASSERT_TRUE(MakeDevice());
    WriteFrames({0, 2, 25});
    ASSERT_TRUE(water.CreateDeviceObjects(device(), &Scene()));
    EXPECT_TRUE(water.GetBumpFrame(0));
    // The missing file leaves its own slot null; it neither fails the creation nor moves frame 2
    // down.
    EXPECT_FALSE(water.GetBumpFrame(1));
    EXPECT_TRUE(water.GetBumpFrame(2));
    EXPECT_TRUE(water.GetBumpFrame(25));
    EXPECT_EQ(FrameCount(), 3);
    gfx::SurfaceDesc desc;
    ASSERT_FALSE(gfx::Failed(water.GetBumpFrame(0)->GetLevelDesc(0, desc)));
    EXPECT_EQ(desc.format, gfx::Format::V8U8);
    EXPECT_NE(Scene().GetProperty("EMBM"), "false");
    EXPECT_TRUE(water.ReleaseDeviceObjects());
    EXPECT_EQ(FrameCount(), 0);
}

TEST_F(WaterDeviceTest, DeviceWithoutSignedTexturesSwitchesBumpMappingOff)
{
    gfx::RecordingProfile profile = gfx::RecordingProfile::Full();
    std::erase(profile.textureFormats, gfx::Format::V8U8);
    ASSERT_TRUE(MakeDevice(profile));
    WriteFrames({0, 1});
    NewLog();
    // Creation still succeeds without the format. The loss shows only in the empty frames, the
    // property and the log, although both files are there.
    EXPECT_TRUE(water.CreateDeviceObjects(device(), &Scene()));
    EXPECT_EQ(FrameCount(), 0);
    EXPECT_EQ(Scene().GetProperty("EMBM"), "false");
    EXPECT_NE(NewLog().find("EMBM switched off"), std::string::npos);
}

TEST_F(WaterDeviceTest, NoBumpFramesWithEmbmOffOrWithoutADevice)
{
    EXPECT_FALSE(water.CreateDeviceObjects(nullptr, &Scene()));
    ASSERT_TRUE(MakeDevice());
    WriteFrames({0});
    // Set before creation, with the file for frame 0 in place, so a count of 0 comes from the
    // setting and not from a missing file.
    Scene().SetProperty("EMBM", "false");
    ASSERT_TRUE(water.CreateDeviceObjects(device(), &Scene()));
    EXPECT_EQ(FrameCount(), 0);
}
