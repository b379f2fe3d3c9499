#include <gtest/gtest.h>

#include <fstream>

#include "gui/GUIPicture.h"
#include "render/Texture.h"
#include "scene/DeviceTestSupport.h"

namespace {

class GUIPictureTest : public DeviceSceneTest {
protected:
    // A device that takes every power-of-two size up to 256 x 256.
    void SetUp() override
    {
        gfx::RecordingProfile profile = gfx::RecordingProfile::Full();
        profile.caps.maxTextureWidth = profile.caps.maxTextureHeight = 256;
        ASSERT_TRUE(MakeDevice(profile, 640, 480));
    }
    std::unique_ptr<GUIPicture> Picture(int32_t w, int32_t h)
    {
        auto picture = std::make_unique<GUIPicture>(&Scene(), "pic.jpg", gfx::Format::R5G6B5);
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = 0xff000000u | static_cast<uint32_t>(i);
        picture->SetPixels(std::move(pixels), w, h);
        return picture;
    }
};

TEST_F(GUIPictureTest, TilesCoverThePictureWithOnePixelOverlap)
{
    auto picture = Picture(640, 480);
    ASSERT_TRUE(picture->Initialize(device(), &Scene()));
    EXPECT_FALSE(picture->HoldsPixels());
    std::vector<int> covered(640 * 480, 0);
    for (const auto& t : picture->Tiles()) {
        EXPECT_LE(t.x1 - t.x0, 256.0f);
        EXPECT_LE(t.y1 - t.y0, 256.0f);
        ASSERT_NE(t.texture, nullptr);
        EXPECT_GT(t.u1, 0.0f);
        EXPECT_LE(t.u1, 1.0f);
        EXPECT_LE(t.v1, 1.0f);
        for (int y = static_cast<int>(t.y0); y < static_cast<int>(t.y1); ++y)
            for (int x = static_cast<int>(t.x0); x < static_cast<int>(t.x1); ++x)
                ++covered[static_cast<size_t>(y) * 640 + x];
    }
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 0), 0);
    // Every tile that does not start at an edge shares its first row or column.
    for (const auto& t : picture->Tiles()) {
        if (t.x0 > 0)
            EXPECT_GE(covered[static_cast<size_t>(t.y0) * 640 + static_cast<size_t>(t.x0)], 2);
        if (t.y0 > 0)
            EXPECT_GE(covered[static_cast<size_t>(t.y0) * 640 + static_cast<size_t>(t.x0)], 2);
    }
    EXPECT_EQ(picture->Tiles()[0].texture->GetName(), "pic.jpg#X0Y0W256H256");
}

TEST_F(GUIPictureTest, SquarePictureIsOneTile)
{
    auto picture = Picture(256, 256);
    ASSERT_TRUE(picture->Initialize(device(), &Scene()));
    ASSERT_EQ(picture->Tiles().size(), 1u);
    EXPECT_FLOAT_EQ(picture->Tiles()[0].u1, 1.0f);
    EXPECT_EQ(picture->Tiles()[0].texture->GetName(), "pic.jpg#X0Y0W256H256");
}

TEST_F(GUIPictureTest, PackingPicksTheBestScore)
{
    const std::vector<GUIPictureSize> sizes = {{16, 16}, {32, 32}, {64, 32}, {64, 64}};
    auto root = PackPictureTiles(sizes, 0, 0, 64, 40);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->tileWidth, 64);
    EXPECT_EQ(root->tileHeight, 32);
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children[0]->y, 31);
    EXPECT_EQ(root->children[0]->h, 9);
    EXPECT_EQ(PackPictureTiles({}, 0, 0, 64, 40), nullptr);
}

TEST_F(GUIPictureTest, UnreadableFileDrawsNothing)
{
    std::ofstream(dir.Path() / "bad.jpg") << "not a picture";
    GUIPicture missing(&Scene(), "missing.jpg", gfx::Format::R5G6B5);
    GUIPicture bad(&Scene(), "bad.jpg", gfx::Format::R5G6B5);
    device()->BeginScene();
    for (GUIPicture* p : {&missing, &bad}) {
        p->Show();
        EXPECT_EQ(p->Draw(device(), &Scene(), nullptr), 0);
        EXPECT_TRUE(p->Tiles().empty());
    }
    EXPECT_TRUE(log().Draws().empty());
}

} // namespace
