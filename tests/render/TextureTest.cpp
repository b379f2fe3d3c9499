/*
 * Follows qimTexture from its source to a device stage, for images from loose files, from a pack,
 * from raw pixels and from a texture that already exists. A file or pixel source is kept as bytes
 * until the first SetOnStage makes the device copy and settles the binder: 2D, cube, or nothing
 * when the bytes are refused. ReleaseDeviceObjects drops that copy, and the next bind makes it
 * again from the kept bytes. The images are built byte by byte here, and the fixture clears the
 * archive indexes around each test because they outlast it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/ArchiveTestFiles.h"
#include "core/PackStream.h"
#include "platform/gfx/PixelFormat.h"
#include "render/Texture.h"
#include "RenderTestSupport.h"

namespace {

// Appends the value low byte first, whatever the host's byte order: 124 becomes 7C 00 00 00. An
// ARGB pixel thus lands as blue, green, red, alpha, the order both image formats below use.
void Put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// An uncompressed 32-bit TGA, rows top-down; pixels as ARGB.
std::string Tga(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb)
{
    // The fields left at zero mean no image id and no colour map, so the pixels start right behind
    // these 18 bytes.
    std::string out(18, '\0');
    out[2] = 2; // true colour
    out[12] = static_cast<char>(width & 0xFF);
    out[13] = static_cast<char>(width >> 8);
    out[14] = static_cast<char>(height & 0xFF);
    out[15] = static_cast<char>(height >> 8);
    out[16] = 32;
    out[17] = 0x28; // top-left origin, eight alpha bits
    for (uint32_t pixel : argb)
        Put32(out, pixel);
    return out;
}

// A DDS of A8R8G8B8 texels, one level; six faces of one texel each when cube.
std::string Dds(uint32_t width, uint32_t height, bool cube, const std::vector<uint32_t>& argb)
{
    std::string out = "DDS ";
    Put32(out, 124);
    Put32(out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000); // caps, height, width, pitch, pixel format
    // Height comes before width. With the four-byte mark in front, the height sits at byte 12,
    // where a test below overwrites it.
    Put32(out, height);
    Put32(out, width);
    Put32(out, width * 4);
    Put32(out, 0); // depth
    Put32(out, 1); // mip levels
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    Put32(out, 32);         // pixel format size
    Put32(out, 0x40 | 0x1); // RGB with alpha
    Put32(out, 0);          // no FourCC
    Put32(out, 32);
    // The masks for red, green, blue and alpha match the ARGB words, so the texels can go out
    // through Put32 unchanged.
    Put32(out, 0x00FF0000u);
    Put32(out, 0x0000FF00u);
    Put32(out, 0x000000FFu);
    Put32(out, 0xFF000000u);
    Put32(out, 0x1000 | (cube ? 0x8 : 0)); // texture, complex
    Put32(out, cube ? 0x200 | 0xFC00 : 0); // cube map with all six faces
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    // The texels follow the 128 bytes of mark and header without padding. For a cube the caller
    // lists face after face, so argb needs six times width * height entries.
    for (uint32_t pixel : argb)
        Put32(out, pixel);
    return out;
}

class TextureTest : public SceneDeviceTest {
protected:
    void Write(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = dir.Path() / name;
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the test reads it. Binary mode keeps bytes that look like line ends as
        // they are.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    void SetUp() override
    {
        SceneDeviceTest::SetUp();
        ResetArchiveIndexes();
        gfx::Ref<gfx::Texture> texture;
        ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, texture), gfx::kOk);
        // The wrapper takes a reference of its own, so the texture lives on after the local one
        // goes.
        junk.reset(qimTexture::WrapD3DTexture(texture.Get()));
    }
    void TearDown() override
    {
        // Let go before the base takes its device down, since it holds one of that device's
        // textures.
        junk.reset();
        SceneDeviceTest::TearDown();
        ResetArchiveIndexes();
    }
    // The reference is dropped on return, so the pointer is good for comparing and keeps nothing
    // alive.
    gfx::BaseTexture* BoundOn(uint32_t stage)
    {
        gfx::Ref<gfx::BaseTexture> bound;
        device->GetTexture(stage, bound);
        return bound.Get();
    }
    uint32_t Texel(gfx::Texture* texture, uint32_t level, uint32_t x, uint32_t y)
    {
        gfx::SurfaceDesc desc;
        texture->GetLevelDesc(level, desc);
        const uint32_t size = gfx::FormatBytesPerPixel(desc.format);
        gfx::LockedRect locked;
        EXPECT_EQ(texture->LockRect(level, locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
        uint32_t value = 0;
        // Rows are pitch bytes apart, which can be more than width * size. Only the bytes of one
        // texel are copied, so a three-byte format leaves the top byte zero; callers mask it off.
        std::memcpy(&value, static_cast<const uint8_t*>(locked.bits) + y * locked.pitch + x * size, size);
        texture->UnlockRect(level);
        return value;
    }

    std::unique_ptr<qimTexture> junk;
};

} // namespace

TEST_F(TextureTest, AFileImageIsMadeOnTheFirstBindAndAgainAfterALoss)
{
    Write("Textures/Check.tga", Tga(2, 2, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu}));
    // The fixture has already created the junk texture, so the test compares with this count and
    // not with zero.
    const size_t creations = log().CountCalls("CreateTexture");
    qimTexture texture(".\\Textures\\", "Check", 1);
    ASSERT_FALSE(texture.IsEmpty());
    EXPECT_EQ(texture.GetBinder(), qimTexture::Binder::CreateThenBind);
    EXPECT_EQ(log().CountCalls("CreateTexture"), creations); // nothing before the first bind

    ASSERT_TRUE(texture.SetOnStage(device.Get(), 2));
    EXPECT_EQ(texture.GetBinder(), qimTexture::Binder::Bind2D);
    ASSERT_NE(texture.GetD3DTexture(), nullptr);
    EXPECT_EQ(BoundOn(2), texture.GetD3DTexture());
    EXPECT_EQ(texture.GetWidth(), 2u);
    EXPECT_EQ(texture.GetHeight(), 2u);
    EXPECT_EQ(Texel(texture.GetD3DTexture(), 0, 1, 0) & 0x00FFFFFFu, 0x0000FF00u);
    EXPECT_EQ(texture.GetLevelDesc().pool, gfx::Pool::Default);

    // Lost: the device copy goes, the bytes stay, the next bind makes it again.
    std::filesystem::remove(dir.Path() / "Textures" / "Check.tga");
    // The file is gone by now, so what the next bind makes can only come from the bytes the
    // texture kept.
    texture.ReleaseDeviceObjects();
    EXPECT_EQ(texture.GetD3DTexture(), nullptr);
    EXPECT_EQ(texture.GetBinder(), qimTexture::Binder::CreateThenBind);
    ASSERT_TRUE(texture.SetOnStage(device.Get(), 0));
    ASSERT_NE(texture.GetD3DTexture(), nullptr);
    EXPECT_EQ(Texel(texture.GetD3DTexture(), 0, 0, 1) & 0x00FFFFFFu, 0x00FF0000u);
}

TEST_F(TextureTest, CompatibilityModeUsesTheManagedPool)
{
    Write("t/a.tga", Tga(1, 1, {0xFF123456u}));
    scene->SetProperty("OptimizeFor", "Compatibility");
    qimTexture texture("t\\", "a", -1);
    ASSERT_TRUE(texture.SetOnStage(device.Get(), 0));
    EXPECT_EQ(texture.GetLevelDesc().pool, gfx::Pool::Managed);
    scene->SetProperty("OptimizeFor", "perfomance");
    // The pool is chosen when the device copy is made, so the new setting takes effect only
    // because Restore makes it again.
    ASSERT_TRUE(texture.Restore(device.Get()));
    EXPECT_EQ(texture.GetLevelDesc().pool, gfx::Pool::Default);
}

TEST_F(TextureTest, ADdsCubeMapBindsAsACube)
{
    Write("sky.dds", Dds(1, 1, true, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFF00u}));
    Write("flat.dds", Dds(2, 1, false, {0xFF0000FFu, 0xFF00FF00u}));
    qimTexture sky("", "sky", -1);
    ASSERT_TRUE(sky.SetOnStage(device.Get(), 1));
    EXPECT_EQ(sky.GetBinder(), qimTexture::Binder::BindCube);
    ASSERT_NE(sky.GetCubeTexture(), nullptr);
    // One texture holds either a cube or a 2D copy; the getter for the other kind returns null.
    EXPECT_EQ(sky.GetD3DTexture(), nullptr);
    EXPECT_EQ(BoundOn(1), sky.GetCubeTexture());

    qimTexture flat("", "flat", -1);
    ASSERT_TRUE(flat.SetOnStage(device.Get(), 1));
    EXPECT_EQ(flat.GetBinder(), qimTexture::Binder::Bind2D);
    EXPECT_EQ(flat.GetCubeTexture(), nullptr);
    EXPECT_EQ(BoundOn(1), flat.GetD3DTexture());
    EXPECT_EQ(flat.GetWidth(), 2u);
}

TEST_F(TextureTest, HostileBytesAreRefusedWithALogLineAndBindNothing)
{
    const std::string good = Dds(2, 2, false, {1, 2, 3, 4});
    std::string hugeClaim = good;
    // Bytes 12 to 15 hold the height, low byte first, so setting the first and the last claims
    // 0xFF0000FF rows with only 16 bytes of texels behind them.
    hugeClaim[12] = '\xFF'; // height 0xFF000002
    hugeClaim[15] = '\xFF';
    const std::pair<const char*, std::string> cases[] = {
        {"noise", "this is not an image at all"},
        {"truncated header", good.substr(0, 40)},
        {"truncated pixels", good.substr(0, good.size() - 5)},
        {"a size the bytes cannot hold", hugeClaim},
        {"a png signature only", std::string("\x89PNG\r\n\x1a\n", 8)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        Write("bad.dds", bytes);
        qimTexture texture("", "bad", -1);
        // The bytes were found and taken in; they are refused only when the first bind tries to
        // make a texture of them.
        ASSERT_FALSE(texture.IsEmpty());
        // Puts a known texture on the stage, so that a refused bind can be seen to leave it there.
        junk->SetOnStage(device.Get(), 0);
        NewLog();
        EXPECT_TRUE(texture.SetOnStage(device.Get(), 0)); // drawing goes on untextured
        EXPECT_EQ(texture.GetBinder(), qimTexture::Binder::Nothing);
        EXPECT_EQ(texture.GetD3DTexture(), nullptr);
        EXPECT_EQ(BoundOn(0), junk->GetD3DTexture()); // nothing was bound
        EXPECT_NE(NewLog().find("Texture [bad] creation failed!"), std::string::npos);
        // Until the next loss it does not try again.
        const size_t creations = log().CountCalls("CreateTexture");
        EXPECT_TRUE(texture.SetOnStage(device.Get(), 0));
        EXPECT_EQ(log().CountCalls("CreateTexture"), creations);
    }
}

TEST_F(TextureTest, PixelsSurviveTheLossAndBuildTheirMipChain)
{
    // R8G8B8 rows with padding, as the lightmaps come.
    std::vector<uint8_t> pixels(4 * 16, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // A row has 4 * 3 = 12 bytes of colour but starts every 16, so the last 4 are padding.
            uint8_t* p = &pixels[y * 16 + x * 3];
            p[0] = static_cast<uint8_t>(x * 60); // blue
            p[1] = 0;
            p[2] = 200; // red
        }
    std::unique_ptr<qimTexture> lightmap(qimTexture::FromPixels("[arena]-lmap#0000", 4, 4, 16, pixels.data(),
                                                                gfx::Format::R8G8B8, gfx::Format::R8G8B8, -1));
    EXPECT_TRUE(lightmap->IsPixelSource());
    EXPECT_EQ(lightmap->GetDirectory(), "");
    // The padding counts too: 4 rows of 16 bytes.
    EXPECT_EQ(lightmap->GetByteCount(), 64u);
    pixels.assign(pixels.size(), 0xAB); // the texture holds its own copy
    ASSERT_TRUE(lightmap->SetOnStage(device.Get(), 0));
    gfx::Texture* made = lightmap->GetD3DTexture();
    ASSERT_NE(made, nullptr);
    // The -1 asked for the full chain: 4 x 4, 2 x 2 and 1 x 1.
    EXPECT_EQ(made->GetLevelCount(), 3u);
    // Column 3 has blue 3 * 60 = 180, which is B4, and red 200, which is C8.
    EXPECT_EQ(Texel(made, 0, 3, 2) & 0x00FFFFFFu, 0x00C800B4u);
    // Level 1 averages 2 x 2 texels: blue (0 + 60) / 2 = 30 in the first column.
    EXPECT_NEAR(static_cast<int>(Texel(made, 1, 0, 0) & 0xFF), 30, 1);

    lightmap->ReleaseDeviceObjects();
    ASSERT_TRUE(lightmap->SetOnStage(device.Get(), 0));
    ASSERT_NE(lightmap->GetD3DTexture(), nullptr);
    EXPECT_EQ(Texel(lightmap->GetD3DTexture(), 0, 3, 2) & 0x00FFFFFFu, 0x00C800B4u);

    // A pitch shorter than a row is refused, not read past.
    std::unique_ptr<qimTexture> bad(qimTexture::FromPixels("bad", 4, 4, 5, pixels.data(), gfx::Format::R8G8B8,
                                                           gfx::Format::R8G8B8, 1));
    // A row needs 12 bytes and the pitch given is 5. The bind still returns true, as it does for a
    // refused file.
    EXPECT_TRUE(bad->SetOnStage(device.Get(), 0));
    EXPECT_EQ(bad->GetBinder(), qimTexture::Binder::Nothing);
}

TEST_F(TextureTest, AWrappedTextureBindsAsItIsAndHoldsNothingAfterRelease)
{
    gfx::Ref<gfx::Texture> target;
    ASSERT_EQ(device->CreateTexture(8, 4, 2, gfx::kUsageRenderTarget, gfx::Format::X8R8G8B8, gfx::Pool::Default,
                                    target),
              gfx::kOk);
    std::unique_ptr<qimTexture> wrapped(qimTexture::WrapD3DTexture(target.Get()));
    EXPECT_EQ(wrapped->GetBinder(), qimTexture::Binder::Bind2D);
    EXPECT_EQ(wrapped->GetName(), "");
    EXPECT_EQ(wrapped->GetWidth(), 8u);
    EXPECT_EQ(wrapped->GetMipLevels(), 2);
    // One reference is the test's, the other the wrapper's.
    EXPECT_EQ(target->RefCount(), 2u);
    ASSERT_TRUE(wrapped->SetOnStage(device.Get(), 3));
    EXPECT_EQ(BoundOn(3), target.Get());

    wrapped->ReleaseDeviceObjects();
    // Clears the stage before counting, so a reference left over would have to be the wrapper's.
    device->SetTexture(3, nullptr);
    EXPECT_EQ(target->RefCount(), 1u);
    // A wrapped texture has no bytes to be made from again, so after the release a bind succeeds
    // but puts nothing on the stage.
    EXPECT_TRUE(wrapped->SetOnStage(device.Get(), 3));
    EXPECT_EQ(BoundOn(3), nullptr);
}

TEST_F(TextureTest, APackedDdsBeatsALooseTga)
{
    Write("t/b.tga", Tga(1, 1, {0xFF00FF00u}));
    // Same folder and name as the loose file but red instead of green, so the texel read below
    // tells which of the two was used.
    archive_test::MakePack((dir.Path() / "data.pak").string(), {{"t\\b.dds", Dds(1, 1, false, {0xFFFF0000u})}});
    qimTexture texture("t\\", "b", 1);
    ASSERT_TRUE(texture.SetOnStage(device.Get(), 0));
    ASSERT_NE(texture.GetD3DTexture(), nullptr);
    EXPECT_EQ(Texel(texture.GetD3DTexture(), 0, 0, 0) & 0x00FFFFFFu, 0x00FF0000u);
}
