// The texture, surface, mesh and render-to-surface helpers, run headless on the
// recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/GfxFixtures.h"
#include "platform/gfx/Mesh.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/RenderToSurface.h"
#include "platform/gfx/TextureLoading.h"
#include "platform/gfx/VertexFormat.h"

namespace {

using namespace platform::gfx;
using namespace gfxfixture;

// Gives each test a new recording device with a 64 x 64 back buffer. A test may call MakeDevice
// again halfway to go on with other capabilities; textures made before that belong to the earlier
// device.
class GfxHelpersTest : public ::testing::Test {
protected:
    void SetUp() override { MakeDevice(RecordingProfile::Full()); }

    void MakeDevice(RecordingProfile profile)
    {
        // Lets go of the old device before the system that made it is replaced.
        device = nullptr;
        system = CreateRecordingSystem(std::move(profile));
        PresentParams pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 64;
        pp.backBufferFormat = Format::X8R8G8B8;
        Ref<Device> created;
        // The creation flag has to suit the profile: without hardware transform and lighting the
        // device is created with software vertex processing.
        bool hardware = system->Profile().caps.devCaps & kDevCapsHwTransformAndLight;
        ASSERT_EQ(system->CreateDevice(0, DeviceType::Hardware, nullptr,
                      hardware ? kCreateHardwareVertexProcessing : kCreateSoftwareVertexProcessing, pp, created),
            kOk);
        // CreateDevice hands back the base type. The cast holds because this system came from
        // CreateRecordingSystem.
        device = Ref<RecordingDevice>(static_cast<RecordingDevice*>(created.Get()));
    }

    // Texel (x, y) of a level as ARGB.
    static uint32_t Texel(Texture* texture, uint32_t level, uint32_t x, uint32_t y)
    {
        LockedRect locked;
        EXPECT_EQ(texture->LockRect(level, locked, nullptr, kLockReadOnly), kOk);
        uint32_t v;
        // Rows are stepped by the pitch, which may exceed the width, and x by four bytes, so this
        // reads 32-bit formats only.
        std::memcpy(&v, static_cast<uint8_t*>(locked.bits) + y * static_cast<uint32_t>(locked.pitch) + x * 4, 4);
        texture->UnlockRect(level);
        return v;
    }

    Ref<RecordingSystem> system;
    Ref<RecordingDevice> device;
};

TEST_F(GfxHelpersTest, LoadSurfaceFromMemoryConvertsKeysAndScales)
{
    Ref<Texture> texture;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, texture), kOk);
    Ref<Surface> surface;
    // The surface is level 0 of the texture itself, so what is loaded into it can be read back
    // through Texel.
    ASSERT_EQ(texture->GetSurfaceLevel(0, surface), kOk);
    // R8G8B8 rows with padding, as a lightmap arrives: blue, green / red, white.
    const uint8_t rgb[2 * 8] = {0xFF, 0, 0, 0, 0xFF, 0, 0xEE, 0xEE, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xEE, 0xEE};
    Rect source{0, 0, 2, 2};
    Rect corner{0, 0, 2, 2};
    // The pitch of 8 is two pixels of three bytes plus two bytes of 0xEE. Taking it as 6 would
    // bring the padding into the second row. The source has no alpha, so the texels read as
    // opaque.
    ASSERT_EQ(LoadSurfaceFromMemory(surface.Get(), &corner, rgb, Format::R8G8B8, 8, source, kDefaultValue, 0), kOk);
    EXPECT_EQ(Texel(texture.Get(), 0, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(Texel(texture.Get(), 0, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(Texel(texture.Get(), 0, 0, 1), 0xFFFF0000u);
    // Scaled up by two with point filtering, the colour key turning green transparent.
    ASSERT_EQ(LoadSurfaceFromMemory(surface.Get(), nullptr, rgb, Format::R8G8B8, 8, source, kFilterPoint, 0xFF00FF00u),
        kOk);
    // Each source pixel covers 2 x 2 texels: (1, 1) comes from the blue pixel, (2, 0) from the
    // green one and (3, 3) from the white one. The keyed pixel loses its colour as well as its
    // alpha.
    EXPECT_EQ(Texel(texture.Get(), 0, 1, 1), 0xFF0000FFu);
    EXPECT_EQ(Texel(texture.Get(), 0, 2, 0), 0x00000000u);
    EXPECT_EQ(Texel(texture.Get(), 0, 3, 3), 0xFFFFFFFFu);
    // A source rectangle outside the picture's own start is taken from there.
    Rect lower{1, 1, 2, 2};
    // The same rectangle serves as target and source, so texel (1, 1) takes source pixel (1, 1),
    // white.
    ASSERT_EQ(LoadSurfaceFromMemory(surface.Get(), &lower, rgb, Format::R8G8B8, 8, lower, kDefaultValue, 0), kOk);
    EXPECT_EQ(Texel(texture.Get(), 0, 1, 1), 0xFFFFFFFFu);
    Rect outside{3, 3, 5, 5};
    // The rectangle runs to 5 on a surface of 4 x 4; the call is refused, not clipped.
    EXPECT_EQ(LoadSurfaceFromMemory(surface.Get(), &outside, rgb, Format::R8G8B8, 8, source, kDefaultValue, 0),
        kErrInvalidCall);
}

TEST_F(GfxHelpersTest, FilterAndFillBuildEveryLevel)
{
    Ref<Texture> texture;
    // A level count of 0 asks for the whole chain: 4 x 2, 2 x 1 and 1 x 1.
    ASSERT_EQ(device->CreateTexture(4, 2, 0, 0, Format::A8R8G8B8, Pool::Managed, texture), kOk);
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    // Red ramps along x; the level below averages pairs, the last one everything.
    ASSERT_EQ(FillTexture(texture.Get(),
                  [](Vector2 uv, Vector2 size) {
                      // The function gets the texel's centre and size in texture coordinates. At
                      // level 0, texel (0, 0) has u = 0.5 / 4 and a width of 1/4, so red is 32 and
                      // green 64.
                      return ColorValue{uv.x, size.x, uv.y, 1.0f};
                  }),
        kOk);
    EXPECT_EQ(Texel(texture.Get(), 0, 0, 0), Argb(255, 32, 64, 64));   // u 1/8, v 1/4
    EXPECT_EQ(Texel(texture.Get(), 0, 3, 1), Argb(255, 223, 64, 191)); // u 7/8, v 3/4
    EXPECT_EQ(Texel(texture.Get(), 1, 1, 0), Argb(255, 191, 128, 128)); // level 1: 2x1
    // Rebuilds the lower levels from level 0 over what the fill wrote there. Green shows it: the
    // fill gave level 1 its own texel width, 128, and after filtering it holds level 0's 64.
    ASSERT_EQ(FilterTexture(texture.Get(), 0, kDefaultValue), kOk);
    EXPECT_EQ(Texel(texture.Get(), 1, 0, 0), Argb(255, 64, 64, 128)); // mean of u 1/8, 3/8 over both rows
    // Red is the mean of 159 and 223 (u 5/8 and 7/8), blue the mean of 64 and 191 rounded up.
    EXPECT_EQ(Texel(texture.Get(), 1, 1, 0), Argb(255, 191, 64, 128));
    EXPECT_EQ(Texel(texture.Get(), 2, 0, 0), Argb(255, 128, 64, 128));
    // The chain has levels 0 to 2, so 3 cannot be a source.
    EXPECT_EQ(FilterTexture(texture.Get(), 3, kDefaultValue), kErrInvalidCall);
}

TEST_F(GfxHelpersTest, TexturesFromFilesKeepTheirBlocksWhereTheDeviceTakesThem)
{
    // 8x8 DXT1 with its whole chain: red and blue blocks, then one green block per level.
    std::vector<uint8_t> blocks;
    // 0x55555555 is sixteen 2-bit indices of 1, which choose the second colour. Blocks 0 and 2 are
    // red and 1 and 3 blue, so the picture is red on the left and blue on the right.
    for (int i = 0; i < 4; ++i)
        Dxt1Block(blocks, 0xF800, 0x001F, 0x55555555u * static_cast<uint32_t>(i % 2)); // all index 0 or all 1
    // Level 1 is 4 x 4; the levels of 2 x 2 and 1 x 1 below it still take a whole block each.
    for (int level = 1; level < 4; ++level)
        Dxt1Block(blocks, 0x07E0, 0x07E0, 0);
    std::vector<uint8_t> file = MakeDds(8, 8, 4, DdsFourCC("DXT1"), false, blocks);
    Ref<Texture> texture;
    ImageInfo info;
    ASSERT_EQ(CreateTextureFromFileInMemoryEx(*device, file.data(), file.size(), kDefaultValue, kDefaultValue,
                  kDefaultValue, 0, Format::Unknown, Pool::Managed, kDefaultValue, kDefaultValue, 0, &info, texture),
        kOk);
    EXPECT_EQ(info.format, Format::DXT1);
    EXPECT_EQ(info.imageFileFormat, ImageFileFormat::Dds);
    SurfaceDesc desc;
    ASSERT_EQ(texture->GetLevelDesc(0, desc), kOk);
    EXPECT_EQ(desc.format, Format::DXT1);
    ASSERT_EQ(texture->GetLevelCount(), 4u);
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(1, locked, nullptr, kLockReadOnly), kOk);
    // Level 0 takes four blocks of 8 bytes, so level 1 starts at 32. Equal bytes show that the
    // block was copied and not encoded again.
    EXPECT_EQ(std::memcmp(locked.bits, blocks.data() + 32, 8), 0);
    texture->UnlockRect(1);

    // A chain shorter than asked for would need encoding: the texture comes out plain,
    // its missing levels filtered.
    std::vector<uint8_t> partial = MakeDds(8, 8, 2, DdsFourCC("DXT1"), false,
        std::vector<uint8_t>(blocks.begin(), blocks.begin() + 40));
    // The 40 bytes hold level 0 (32) and level 1 (8), while the default level count asks for all
    // four levels of an 8 x 8 picture.
    ASSERT_EQ(CreateTextureFromFileInMemoryEx(*device, partial.data(), partial.size(), kDefaultValue, kDefaultValue,
                  kDefaultValue, 0, Format::Unknown, Pool::Managed, kDefaultValue, kDefaultValue, 0, nullptr, texture),
        kOk);
    ASSERT_EQ(texture->GetLevelDesc(0, desc), kOk);
    EXPECT_EQ(desc.format, Format::A8R8G8B8);
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    // The file's level 1 is green, and no green is left here: the expected colour is the mean of
    // level 0's red and blue.
    EXPECT_EQ(Texel(texture.Get(), 3, 0, 0), 0xFF800080u); // half red, half blue

    // Without block formats the same file arrives decoded.
    MakeDevice(RecordingProfile::Minimal());
    // Asks for one level this time, and the new texture replaces the one still held from the
    // earlier device.
    ASSERT_EQ(CreateTextureFromFileInMemoryEx(*device, file.data(), file.size(), kDefaultValue, kDefaultValue, 1, 0,
                  Format::Unknown, Pool::Managed, kDefaultValue, kDefaultValue, 0, nullptr, texture),
        kOk);
    ASSERT_EQ(texture->GetLevelDesc(0, desc), kOk);
    EXPECT_EQ(desc.format, Format::A8R8G8B8);
    EXPECT_EQ(Texel(texture.Get(), 0, 1, 1), 0xFFFF0000u); // block 0: red
    // Blocks are four pixels wide, so x = 5 falls into the second.
    EXPECT_EQ(Texel(texture.Get(), 0, 5, 1), 0xFF0000FFu); // block 1: blue

    // A cube file makes a cube texture; a plain picture does not.
    MakeDevice(RecordingProfile::Full());
    std::vector<uint8_t> faces;
    // One pixel for each face, with the face's number in the blue byte, so the colour read back
    // tells which face it came from.
    for (uint8_t f = 0; f < 6; ++f)
        faces.insert(faces.end(), {f, 0, 0, 0xFF});
    std::vector<uint8_t> cubeFile = MakeDds(1, 1, 1, DdsArgb(), true, faces);
    Ref<CubeTexture> cube;
    ASSERT_EQ(CreateCubeTextureFromFileInMemoryEx(*device, cubeFile.data(), cubeFile.size(), kDefaultValue,
                  kDefaultValue, 0, Format::Unknown, Pool::Managed, kDefaultValue, kDefaultValue, 0, &info, cube),
        kOk);
    EXPECT_EQ(info.resourceType, ResourceType::CubeTexture);
    ASSERT_EQ(cube->LockRect(CubeFace::NegativeZ, 0, locked, nullptr, kLockReadOnly), kOk);
    // Negative z is the last of the six faces, number 5.
    EXPECT_EQ(*static_cast<uint32_t*>(locked.bits), 0xFF000005u);
    cube->UnlockRect(CubeFace::NegativeZ, 0);
    std::vector<uint8_t> flat = MakeDds(1, 1, 1, DdsArgb(), false, {1, 2, 3, 4});
    EXPECT_EQ(CreateCubeTextureFromFileInMemoryEx(*device, flat.data(), flat.size(), kDefaultValue, kDefaultValue, 0,
                  Format::Unknown, Pool::Managed, kDefaultValue, kDefaultValue, 0, nullptr, cube),
        kErrInvalidCall);
    // One byte short of its single pixel: the file is refused, not read past its end.
    EXPECT_EQ(CreateTextureFromFileInMemory(*device, flat.data(), flat.size() - 1, texture), kErrInvalidCall);
}

TEST_F(GfxHelpersTest, RenderToSurfaceDrawsThroughATargetAndRestoresTheDevice)
{
    Ref<RenderToSurface> helper;
    ASSERT_EQ(CreateRenderToSurface(*device, 32, 32, Format::X8R8G8B8, true, Format::D16, helper), kOk);
    Ref<Texture> plain;
    // Created with usage 0, so the device cannot draw into it directly.
    ASSERT_EQ(device->CreateTexture(32, 32, 1, 0, Format::X8R8G8B8, Pool::Default, plain), kOk);
    Ref<Surface> level, before;
    ASSERT_EQ(plain->GetSurfaceLevel(0, level), kOk);
    ASSERT_EQ(device->GetRenderTarget(before), kOk);
    // Cleared after the set-up, so the copy counted below belongs to this scene.
    system->Log().Clear();
    Viewport inner{1, 1, 30, 30, 0.0f, 1.0f};
    ASSERT_EQ(helper->BeginScene(level.Get(), &inner), kOk);
    // A second begin is refused and leaves the first scene as it was; the viewport and the scene
    // state are read after it to show this.
    EXPECT_EQ(helper->BeginScene(level.Get(), nullptr), kErrInvalidCall);
    Viewport vp;
    device->GetViewport(vp);
    EXPECT_EQ(vp.x, 1u);
    EXPECT_EQ(vp.width, 30u);
    EXPECT_TRUE(device->InScene());
    ASSERT_EQ(helper->EndScene(), kOk);
    EXPECT_FALSE(device->InScene());
    // A texture without render-target use gets the picture by a copy.
    EXPECT_EQ(system->Log().CountCalls("CopyRects"), 1u);
    Ref<Surface> after;
    ASSERT_EQ(device->GetRenderTarget(after), kOk);
    EXPECT_EQ(after, before);
    device->GetViewport(vp);
    // The viewport is back to the width of the back buffer, no longer the inner 30.
    EXPECT_EQ(vp.width, 64u);
    // Surfaces larger than the helper are refused.
    Ref<Surface> big;
    ASSERT_EQ(device->CreateRenderTarget(64, 64, Format::X8R8G8B8, 0, false, big), kOk);
    EXPECT_EQ(helper->BeginScene(big.Get(), nullptr), kErrInvalidCall);
}

TEST_F(GfxHelpersTest, RenderToSurfaceReleasedInSceneGivesTheDeviceItsTargetBack)
{
    Ref<RenderToSurface> helper;
    ASSERT_EQ(CreateRenderToSurface(*device, 32, 32, Format::X8R8G8B8, false, Format::Unknown, helper), kOk);
    Ref<Surface> target, before;
    // This surface is itself a render target of the helper's size and format, unlike the plain
    // texture in the test above.
    ASSERT_EQ(device->CreateRenderTarget(32, 32, Format::X8R8G8B8, 0, false, target), kOk);
    ASSERT_EQ(device->GetRenderTarget(before), kOk);
    ASSERT_EQ(helper->BeginScene(target.Get(), nullptr), kOk);
    // Drops the only reference while the scene is open. The release itself has to end the scene
    // and put the old target back, since EndScene can no longer be called.
    helper = nullptr;
    EXPECT_FALSE(device->InScene());
    Ref<Surface> after;
    ASSERT_EQ(device->GetRenderTarget(after), kOk);
    EXPECT_EQ(after, before);
}

TEST_F(GfxHelpersTest, SphereIsClosedAndFacesOutwards)
{
    Ref<Mesh> sphere;
    ASSERT_EQ(CreateSphere(*device, 2.0f, 8, 8, sphere), kOk);
    // Eight slices and eight stacks make seven rings of eight vertices and two poles: 7 * 8 + 2 =
    // 58.
    EXPECT_EQ(sphere->GetNumVertices(), 58u);
    // Two caps of 8 triangles and six bands of 8 quads: 16 + 6 * 8 * 2 = 112.
    EXPECT_EQ(sphere->GetNumFaces(), 112u);
    EXPECT_EQ(sphere->GetFVF(), kFvfXyz | kFvfNormal);
    void *vertices = nullptr, *indices = nullptr;
    ASSERT_EQ(sphere->LockVertexBuffer(kLockReadOnly, &vertices), kOk);
    ASSERT_EQ(sphere->LockIndexBuffer(kLockReadOnly, &indices), kOk);
    // Captures the pointer by reference, so it reads from whichever lock last filled it. It may be
    // called only while that buffer is locked, and it steps by six floats, position then normal,
    // which does not fit the copy made further down.
    auto vertex = [&](uint32_t i) {
        const float* v = static_cast<const float*>(vertices) + i * 6;
        return Vector3{v[0], v[1], v[2]};
    };
    for (uint32_t i = 0; i < 58; ++i) {
        EXPECT_NEAR(Vec3Length(vertex(i)), 2.0f, 1e-5f);
        const float* n = static_cast<const float*>(vertices) + i * 6 + 3;
        // Two unit vectors with a dot product of 1 are the same, so the normal points straight out
        // from the centre.
        EXPECT_NEAR(Vec3Dot(Vec3Normalize(vertex(i)), {n[0], n[1], n[2]}), 1.0f, 1e-5f);
    }
    const auto* index = static_cast<const uint16_t*>(indices);
    for (uint32_t f = 0; f < 112; ++f) {
        Vector3 a = vertex(index[f * 3]), b = vertex(index[f * 3 + 1]), c = vertex(index[f * 3 + 2]);
        // The sum of the corners points from the centre towards the face. A positive product means
        // that the winding gives an outward normal; only the sign matters, so neither vector is
        // normalised.
        EXPECT_GT(Vec3Dot(Vec3Cross(b - a, c - a), a + b + c), 0.0f) << "face " << f;
    }
    sphere->UnlockIndexBuffer();
    sphere->UnlockVertexBuffer();
    std::vector<uint32_t> adjacency;
    ASSERT_EQ(sphere->GenerateAdjacency(0.0f, adjacency), kOk);
    // An edge without a neighbour would be a hole in the surface.
    for (uint32_t neighbour : adjacency)
        EXPECT_NE(neighbour, kNoAdjacentFace);

    device->BeginScene();
    system->Log().Clear();
    ASSERT_EQ(sphere->DrawSubset(0), kOk);
    EXPECT_TRUE(system->Log().HasCall("DrawIndexedPrimitive(TriangleList, 0, 58, 0, 112)"));
    // No face has attribute 1, so the call succeeds and draws nothing; the count below stays at
    // one.
    EXPECT_EQ(sphere->DrawSubset(1), kOk);
    EXPECT_EQ(system->Log().CountCalls("DrawIndexedPrimitive"), 1u);
    device->EndScene();

    // A copy with texture coordinates keeps positions; optimising keeps faces.
    ASSERT_EQ(sphere->LockVertexBuffer(kLockReadOnly, &vertices), kOk);
    float z5 = vertex(5).z;
    sphere->UnlockVertexBuffer();
    Ref<Mesh> copy;
    ASSERT_EQ(sphere->CloneMeshFVF(kMeshManaged, kFvfXyz | kFvfNormal | kFvfTex1, *device, copy), kOk);
    // Position, normal and one texture set: 12 + 12 + 8.
    EXPECT_EQ(copy->GetNumBytesPerVertex(), 32u);
    ASSERT_EQ(copy->LockVertexBuffer(kLockReadOnly, &vertices), kOk);
    // The copy has eight floats a vertex, so vertex 5 starts at float 40 and its z is two further
    // on.
    EXPECT_NEAR(static_cast<const float*>(vertices)[8 * 5 + 2], z5, 1e-6f);
    copy->UnlockVertexBuffer();
    uint32_t* attributes = nullptr;
    ASSERT_EQ(copy->LockAttributeBuffer(0, &attributes), kOk);
    // Moves the first face into subset 1. Sorting by attribute then has to bring it behind the 111
    // faces of subset 0, to index 111.
    attributes[0] = 1;
    copy->UnlockAttributeBuffer();
    ASSERT_EQ(copy->OptimizeInplace(kMeshOptCompact | kMeshOptAttrSort), kOk);
    ASSERT_EQ(copy->LockAttributeBuffer(0, &attributes), kOk);
    EXPECT_EQ(attributes[111], 1u);
    EXPECT_EQ(attributes[0], 0u);
    copy->UnlockAttributeBuffer();
    // The faces still use all the vertices, so compacting drops none.
    EXPECT_EQ(copy->GetNumVertices(), 58u);
}

} // namespace
