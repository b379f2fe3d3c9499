// Textures: orientation, pixel formats, stage operations on the core set.
#include <algorithm>
#include <cstring>

#include "GlFixture.h"
#include "platform/gfx/GlDevice.h"

namespace gfxtest {
namespace {

using TextureTest = GlFixture;

// Checks that pixels written into textures come out on the screen, and back out of a lock, as they
// went in. Most tests lock or fill a texture, bind it to stage 0, draw a rectangle between
// BeginScene and EndScene and compare the capture; the fixture has stage 0 pass the texture's
// colour and alpha through unfiltered. Others change the stage states to check addressing, mip
// choice and the colour operations, or render into a texture first. Two tests follow a texture's
// memory copy, which goes away with the first draw and has to be rebuilt by a later lock.
class TexturedTest : public GlFixture {
protected:
    void SetUp() override
    {
        // The stage states are set on the base fixture's device, so its SetUp has to run first.
        GlFixture::SetUp();
        device->SetTextureStageState(0, TextureStageState::ColorOp, TextureOp::SelectArg1);
        device->SetTextureStageState(0, TextureStageState::ColorArg1, TextureArg::Texture);
        device->SetTextureStageState(0, TextureStageState::AlphaOp, TextureOp::SelectArg1);
        device->SetTextureStageState(0, TextureStageState::AlphaArg1, TextureArg::Texture);
        // Unfiltered texels let the tests compare whole colours instead of blends of neighbours.
        device->SetTextureStageState(0, TextureStageState::MinFilter, TextureFilter::Point);
        device->SetTextureStageState(0, TextureStageState::MagFilter, TextureFilter::Point);
    }

    // A small quad in the corner drawn with the texture on stage 0.
    void DrawCornerWith(BaseTexture* texture)
    {
        // The texture stays bound after the draw; the tests that call this clear stage 0
        // themselves when they finish.
        device->SetTexture(0, texture);
        ASSERT_EQ(device->BeginScene(), kOk);
        DrawScreenRect(0, 0, 8, 8, 0xFFFFFFFF);
        ASSERT_EQ(device->EndScene(), kOk);
    }

    // The four quadrants of a 2 x 2 texture as seen on the screen.
    void ExpectQuadrants(const Image& image, uint32_t topLeft, uint32_t topRight, uint32_t bottomLeft,
        uint32_t bottomRight)
    {
        // Whole ARGB values are compared, so a wrong alpha fails as well as a wrong colour. Each
        // probe is the middle of a 32 x 32 quarter.
        EXPECT_EQ(image.Argb(16, 16), topLeft);
        EXPECT_EQ(image.Argb(48, 16), topRight);
        EXPECT_EQ(image.Argb(16, 48), bottomLeft);
        EXPECT_EQ(image.Argb(48, 48), bottomRight);
    }
};

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// OpenGL counts window rows from the bottom, so a missing or doubled flip would show blue and
// white at the top. The left and right colours differ too, which catches mirroring.
TEST_F(TexturedTest, TopRowOfTheTextureIsDrawnAtTheTopOfTheScreen)
{
    Ref<Texture> texture;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, texture), kOk);
    Fill(*texture, {{kRed, kGreen}, {kBlue, kWhite}});
    device->SetTexture(0, texture.Get());
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawScreenRect(0, 0, 64, 64, 0xFFFFFFFF); // u, v = (0, 0) at the top left
    ASSERT_EQ(device->EndScene(), kOk);
    ExpectQuadrants(Capture(), kRed, kGreen, kBlue, kWhite);
}

// Takes the path through the camera's matrices instead of screen-space vertices; both have to put
// the texture the same way up.
TEST_F(TexturedTest, WorldQuadWithALeftHandedCameraKeepsTheTextureUpright)
{
    Ref<Texture> texture;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, texture), kOk);
    Fill(*texture, {{kRed, kGreen}, {kBlue, kWhite}});
    device->SetTexture(0, texture.Get());
    SetCamera();
    struct V {
        float x, y, z, u, v;
    };
    // A quad in front of the camera, v = 0 along its upper edge (+y), u = 0 on the left (-x).
    const V quad[4] = {{-5, 5, 5, 0, 0}, {5, 5, 5, 1, 0}, {-5, -5, 5, 0, 1}, {5, -5, 5, 1, 1}};
    // The format has to match V: three floats of position and one pair of coordinates. There is no
    // vertex colour, which does no harm as stage 0 selects only the texture.
    device->SetVertexShader(kFvfXyz | kFvfTex1);
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(V)), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    ExpectQuadrants(Capture(), kRed, kGreen, kBlue, kWhite);
}

TEST_F(TexturedTest, PixelFormatsUploadWithTheirChannelOrder)
{
    // The bytes are in memory order, lowest first. A4R4G4B4 stored as 21 43 is the pixel 0x4321,
    // so alpha is 4, red 3, green 2 and blue 1; a four-bit value n widens to n * 0x11, giving
    // 0x44332211. The same bytes 1F 00 are transparent blue in A1R5G5B5 but opaque in X1R5G5B5,
    // whose top bit is not alpha. L8 repeats its value in red, green and blue with full alpha,
    // while A8 samples as black.
    struct Case {
        Format format;
        std::vector<uint8_t> bytes; // one pixel as stored
        uint32_t expected;          // ARGB as sampled
    };
    const Case cases[] = {
        {Format::A8R8G8B8, {0x10, 0x20, 0x30, 0x40}, 0x40302010},
        {Format::X8R8G8B8, {0x10, 0x20, 0x30, 0x00}, 0xFF302010},
        {Format::R8G8B8, {0x10, 0x20, 0xF0}, 0xFFF02010}, // stored B, G, R
        {Format::R5G6B5, {0x00, 0xF8}, 0xFFFF0000},
        {Format::R5G6B5, {0xE0, 0x07}, 0xFF00FF00},
        {Format::A1R5G5B5, {0x1F, 0x00}, 0x000000FF},
        {Format::A1R5G5B5, {0x1F, 0x80}, 0xFF0000FF},
        {Format::X1R5G5B5, {0x1F, 0x00}, 0xFF0000FF},
        {Format::A4R4G4B4, {0x21, 0x43}, 0x44332211},
        {Format::L8, {0x80}, 0xFF808080},
        {Format::A8, {0x80}, 0x80000000},
        {Format::A8L8, {0x40, 0xC0}, 0xC0404040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.format) << " expecting " << std::hex << c.expected);
        Ref<Texture> texture;
        ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, c.format, Pool::Managed, texture), kOk);
        LockedRect locked;
        ASSERT_EQ(texture->LockRect(0, locked, nullptr, 0), kOk);
        // The texture is a single pixel, so the length of the byte list is the pixel's size and
        // the pitch does not matter.
        std::memcpy(locked.bits, c.bytes.data(), c.bytes.size());
        ASSERT_EQ(texture->UnlockRect(0), kOk);
        device->SetTexture(0, texture.Get());
        // No case expects a value near zero, so a draw that leaves nothing behind cannot pass for
        // a match.
        Clear(0x00000000);
        ASSERT_EQ(device->BeginScene(), kOk);
        DrawScreenRect(0, 0, 8, 8, 0xFFFFFFFF);
        ASSERT_EQ(device->EndScene(), kOk);
        // Alpha is compared too, since it is all that tells some of the cases apart. The tolerance
        // leaves room for rounding when narrow channels are widened.
        EXPECT_TRUE(Near(Capture().Argb(4, 4), c.expected, 1)) << std::hex << Capture().Argb(4, 4);
    }
}

TEST_F(TexturedTest, PartialLockUpdatesOnlyItsRectangle)
{
    Ref<Texture> texture;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, texture), kOk);
    Fill(*texture, std::vector<std::vector<uint32_t>>(4, std::vector<uint32_t>(4, kBlue)));
    // Right and bottom are exclusive: this is the 2 x 2 block of texels 2 and 3 in both
    // directions.
    Rect corner{2, 2, 4, 4};
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, locked, &corner, 0), kOk);
    // The locked pointer starts at the rectangle's own corner, so the loops count from 0, while
    // the pitch still steps by rows of the texture.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            static_cast<uint32_t*>(static_cast<void*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch))[x] = kRed;
    ASSERT_EQ(texture->UnlockRect(0), kOk);
    device->SetTexture(0, texture.Get());
    ASSERT_EQ(device->BeginScene(), kOk);
    // The rectangle covers the whole screen, so nothing has to be cleared first. A texel takes 16
    // pixels, and the red block fills the bottom right quarter.
    DrawScreenRect(0, 0, 64, 64, kWhite);
    ASSERT_EQ(device->EndScene(), kOk);
    ExpectQuadrants(Capture(), kBlue, kBlue, kBlue, kRed);
}

TEST_F(TexturedTest, AddressModesWrapAndClamp)
{
    Ref<Texture> texture;
    ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, texture), kOk);
    Fill(*texture, {{kRed, kGreen}});
    device->SetTexture(0, texture.Get());
    // One repeat of the texture spans 32 pixels and one texel 16. Pixel 8 has u near 0.25, pixel
    // 40 near 1.25 and pixel 56 near 1.75.
    ScreenVertex quad[4] = {{0, 0, 0.5f, 1, kWhite, 0, 0}, {64, 0, 0.5f, 1, kWhite, 2, 0},
        {0, 64, 0.5f, 1, kWhite, 0, 1}, {64, 64, 0.5f, 1, kWhite, 2, 1}};
    device->SetVertexShader(kScreenFvf);
    // u runs 0..2: wrapping repeats red, green; clamping holds the last green.
    device->SetTextureStageState(0, TextureStageState::AddressU, TextureAddress::Wrap);
    ASSERT_EQ(device->BeginScene(), kOk);
    device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ScreenVertex));
    ASSERT_EQ(device->EndScene(), kOk);
    Image image = Capture();
    EXPECT_EQ(image.Argb(8, 8), kRed);
    // This is the pixel that tells the modes apart: 1.25 wraps to 0.25, which is red, but clamps
    // to the last texel, which is green. The other two probes read the same in both modes.
    EXPECT_EQ(image.Argb(40, 8), kRed);
    EXPECT_EQ(image.Argb(56, 8), kGreen);
    device->SetTextureStageState(0, TextureStageState::AddressU, TextureAddress::Clamp);
    ASSERT_EQ(device->BeginScene(), kOk);
    device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ScreenVertex));
    ASSERT_EQ(device->EndScene(), kOk);
    image = Capture();
    EXPECT_EQ(image.Argb(8, 8), kRed);
    EXPECT_EQ(image.Argb(40, 8), kGreen);
    EXPECT_EQ(image.Argb(56, 8), kGreen);
}

// A one-texel texture gives the whole rectangle the same input, so one pixel is enough for each
// operation.
TEST_F(TexturedTest, CoreStageOperationsCombineTextureDiffuseAndFactor)
{
    Ref<Texture> texture;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, texture), kOk);
    Fill(*texture, {{0xFF804020}});
    device->SetTexture(0, texture.Get());
    device->SetRenderState(RenderState::TextureFactor, 0xFF202020u);
    using TS = TextureStageState;
    struct Case {
        TextureOp op;
        TextureArg arg1, arg2;
        uint32_t diffuse, expected;
    };
    // Modulate multiplies channels as fractions of 255: 0x80 * 0x80 / 255 is about 0x40, and
    // Modulate2x doubles that to 0x80 again. Add gives 0x80 + 0x20 = 0xA0. Subtract takes the
    // second argument from the first, so red is 0x80 - 0x20 = 0x60 and blue 0x20 - 0x20 = 0; the
    // other way round, red would stop at 0.
    const Case cases[] = {
        {TextureOp::Modulate, TextureArg::Texture, TextureArg::Diffuse, 0xFF808080, 0xFF402010},
        {TextureOp::Add, TextureArg::Texture, TextureArg::Factor, 0xFF000000, 0xFFA06040},
        {TextureOp::SelectArg2, TextureArg::Texture, TextureArg::Diffuse, 0xFF123456, 0xFF123456},
        {TextureOp::Subtract, TextureArg::Texture, TextureArg::Factor, 0xFF000000, 0xFF602000},
        {TextureOp::Modulate2x, TextureArg::Texture, TextureArg::Diffuse, 0xFF808080, 0xFF804020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        device->SetTextureStageState(0, TS::ColorOp, c.op);
        device->SetTextureStageState(0, TS::ColorArg1, c.arg1);
        device->SetTextureStageState(0, TS::ColorArg2, c.arg2);
        ASSERT_EQ(device->BeginScene(), kOk);
        DrawScreenRect(0, 0, 8, 8, c.diffuse);
        ASSERT_EQ(device->EndScene(), kOk);
        // Only the colour operation changes between the cases, so alpha is left out. The tolerance
        // covers the rounding of the products.
        EXPECT_TRUE(Near(Rgb(Capture().Argb(4, 4)), Rgb(c.expected), 2)) << std::hex << Capture().Argb(4, 4);
    }
}

TEST_F(TexturedTest, AStageWithoutATextureStillAppliesTheFactor)
{
    // Stage 1 has no texture but multiplies by the texture factor; stage 2 is off and
    // ends the chain, so stage 3's addition never happens.
    using TS = TextureStageState;
    device->SetTextureStageState(0, TS::ColorOp, TextureOp::SelectArg1);
    device->SetTextureStageState(0, TS::ColorArg1, TextureArg::Diffuse);
    // Current is the result of the stage before, here the diffuse colour, so the product needs no
    // texture anywhere in the chain.
    device->SetTextureStageState(1, TS::ColorOp, TextureOp::Modulate);
    device->SetTextureStageState(1, TS::ColorArg1, TextureArg::Current);
    device->SetTextureStageState(1, TS::ColorArg2, TextureArg::Factor);
    device->SetTextureStageState(1, TS::AlphaOp, TextureOp::SelectArg1);
    device->SetTextureStageState(1, TS::AlphaArg1, TextureArg::Current);
    device->SetTextureStageState(2, TS::ColorOp, TextureOp::Disable);
    device->SetTextureStageState(3, TS::ColorOp, TextureOp::Add);
    device->SetTextureStageState(3, TS::ColorArg1, TextureArg::Current);
    device->SetTextureStageState(3, TS::ColorArg2, TextureArg::Factor);
    device->SetRenderState(RenderState::TextureFactor, 0xFF808080u);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawScreenRect(0, 0, 8, 8, 0xFFFF8040);
    ASSERT_EQ(device->EndScene(), kOk);
    // FF, 80 and 40 each times 0x80 / 255 give 80, 40 and 20. Had stage 3 added the factor again,
    // the result would be near FFC0A0.
    EXPECT_TRUE(Near(Rgb(Capture().Argb(4, 4)), 0x804020, 2)) << std::hex << Capture().Argb(4, 4);
}

TEST_F(TexturedTest, MipLevelsAreSampledFromTheLevelTheSizeCalls)
{
    Ref<Texture> texture;
    // A level count of 0 asks for the full chain: 16, 8, 4, 2 and 1 texels wide, hence the five
    // levels expected next.
    ASSERT_EQ(device->CreateTexture(16, 16, 0, 0, Format::A8R8G8B8, Pool::Managed, texture), kOk);
    ASSERT_EQ(texture->GetLevelCount(), 5u);
    // Each level has a colour of its own, so the colour on the screen names the level that was
    // sampled.
    const uint32_t colors[5] = {kRed, kGreen, kBlue, kWhite, 0xFF000000};
    for (uint32_t level = 0; level < 5; ++level) {
        SurfaceDesc desc;
        ASSERT_EQ(texture->GetLevelDesc(level, desc), kOk);
        EXPECT_EQ(desc.width, 16u >> level);
        LockedRect locked;
        ASSERT_EQ(texture->LockRect(level, locked, nullptr, 0), kOk);
        for (uint32_t y = 0; y < desc.height; ++y)
            for (uint32_t x = 0; x < desc.width; ++x)
                static_cast<uint32_t*>(static_cast<void*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch))[x] =
                    colors[level];
        ASSERT_EQ(texture->UnlockRect(level), kOk);
    }
    device->SetTexture(0, texture.Get());
    // The fixture leaves the mip filter alone, and its default is none, which would sample level 0
    // whatever the size.
    device->SetTextureStageState(0, TextureStageState::MipFilter, TextureFilter::Point);
    // 16 texels over 4 pixels: level 2. The most detailed level allowed can be capped.
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawScreenRect(0, 0, 4, 4, kWhite);
    ASSERT_EQ(device->EndScene(), kOk);
    EXPECT_EQ(Capture().Argb(1, 1), kBlue);
    // Drawn at 64 pixels the 16-texel texture is magnified and would use level 0, red. With the
    // cap at 3 the largest level allowed is the 2 x 2 one, white.
    device->SetTextureStageState(0, TextureStageState::MaxMipLevel, 3u);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawScreenRect(0, 0, 64, 64, kWhite);
    ASSERT_EQ(device->EndScene(), kOk);
    EXPECT_EQ(Capture().Argb(1, 1), kWhite);
}

TEST_F(TexturedTest, ARenderedTextureReadsTheSameWayAsAnUploadedOne)
{
    Ref<Texture> target;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, target), kOk);
    Ref<Surface> level, back, depth;
    ASSERT_EQ(target->GetSurfaceLevel(0, level), kOk);
    // Not drawn into yet: black and clear, never the driver's leftovers.
    Image fresh;
    // This read comes before the first clear or draw into the target, so it sees the texture just
    // as creation left it.
    ASSERT_EQ(ReadSurface(*device, level.Get(), fresh), kOk);
    EXPECT_TRUE(std::all_of(fresh.bgra.begin(), fresh.bgra.end(), [](uint8_t b) { return b == 0; }));
    // The back buffer and its depth surface are fetched before the target changes, because both
    // are needed to switch back.
    ASSERT_EQ(device->GetRenderTarget(back), kOk);
    ASSERT_EQ(device->GetDepthStencilSurface(depth), kOk);
    ASSERT_EQ(device->SetRenderTarget(level.Get(), nullptr), kOk);
    // Red above, blue below, drawn with the untextured diffuse stage.
    device->SetTexture(0, nullptr);
    // The alpha stage still names the texture, so the full alpha expected below also covers
    // selecting from a stage with nothing bound.
    device->SetTextureStageState(0, TextureStageState::ColorArg1, TextureArg::Diffuse);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, kBlue, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawScreenRect(0, 0, 32, 16, kRed);
    ASSERT_EQ(device->EndScene(), kOk);
    Image rendered;
    ASSERT_EQ(ReadSurface(*device, level.Get(), rendered), kOk);
    // Row 3 lies in the red upper half and row 28 in the blue lower half; a read that started from
    // the bottom would swap them.
    EXPECT_EQ(rendered.Argb(3, 3), kRed);
    EXPECT_EQ(rendered.Argb(3, 28), kBlue);

    // Drawn onto the back buffer with v = 0 at the top, red stays on top.
    ASSERT_EQ(device->SetRenderTarget(back.Get(), depth.Get()), kOk);
    // The texture is bound only once the back buffer is the target again: sampling a texture while
    // rendering into it is undefined in OpenGL.
    device->SetTexture(0, target.Get());
    device->SetTextureStageState(0, TextureStageState::ColorArg1, TextureArg::Texture);
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawScreenRect(0, 0, 64, 64, kWhite);
    ASSERT_EQ(device->EndScene(), kOk);
    ExpectQuadrants(Capture(), kRed, kRed, kBlue, kBlue);
    // A lock sees the rendered pixels too.
    LockedRect locked;
    ASSERT_EQ(target->LockRect(0, locked, nullptr, kLockReadOnly), kOk);
    // The first pixel of the lock is the top left one, so red here means that the top row comes
    // first in memory too.
    EXPECT_EQ(*static_cast<const uint32_t*>(locked.bits), kRed);
    ASSERT_EQ(target->UnlockRect(0), kOk);
}

// The first draw lets the texture drop its memory copy, so the read-only locks after it have to
// fetch the pixels back from OpenGL, byte for byte and for both levels. A format that loses or
// reorders bits on the way up or down fails here.
TEST_F(TexturedTest, ADrawnTextureLetsGoOfItsMemoryAndStillReadsBackAsWritten)
{
    // Every byte pattern a format stores, with its unused bits set as the loaders set them.
    struct Case {
        Format format;
        uint32_t bytesPerPixel;
        // Bits that hold no channel cannot survive the trip, so they are written as ones from the
        // start: X1R5G5B5 always sets 0x8000. Random values there would not compare equal.
        uint32_t unusedMask; // bits of a pixel that read back as ones
    };
    const Case cases[] = {
        {Format::A8R8G8B8, 4, 0}, {Format::X8R8G8B8, 4, 0xFF000000}, {Format::R8G8B8, 3, 0},
        {Format::R5G6B5, 2, 0}, {Format::X1R5G5B5, 2, 0x8000}, {Format::A1R5G5B5, 2, 0},
        {Format::A4R4G4B4, 2, 0}, {Format::X4R4G4B4, 2, 0xF000}, {Format::A8, 1, 0},
        {Format::L8, 1, 0}, {Format::A8L8, 2, 0}, {Format::V8U8, 2, 0},
    };
    constexpr uint32_t kW = 16, kH = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(c.format));
        Ref<Texture> texture;
        ASSERT_EQ(device->CreateTexture(kW, kH, 2, 0, c.format, Pool::Managed, texture), kOk);
        std::vector<std::vector<uint8_t>> written(2);
        // The seed depends on the format, so the contents differ between cases but repeat from run
        // to run.
        uint32_t seed = 12345u + static_cast<uint32_t>(c.format);
        for (uint32_t level = 0; level < 2; ++level) {
            const uint32_t w = kW >> level, h = kH >> level;
            LockedRect locked;
            ASSERT_EQ(texture->LockRect(level, locked, nullptr, 0), kOk);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    seed = seed * 1103515245u + 12345u;
                    // The low bits of this kind of generator repeat after short periods, so higher
                    // bits are mixed in before the pixel is cut to one, two or three bytes.
                    uint32_t pixel = (seed ^ (seed >> 15)) | c.unusedMask;
                    uint8_t* p = static_cast<uint8_t*>(locked.bits) + y * static_cast<size_t>(locked.pitch) +
                                 x * c.bytesPerPixel;
                    std::memcpy(p, &pixel, c.bytesPerPixel);
                    // Only pixel bytes are kept, never the padding at the end of a row, so the
                    // comparison does not depend on the pitch.
                    written[level].insert(written[level].end(), p, p + c.bytesPerPixel);
                }
            ASSERT_EQ(texture->UnlockRect(level), kOk);
        }
        DrawCornerWith(texture.Get());
        // Whether the copy is held does not show in the Texture interface, so the test looks into
        // the OpenGL class behind it.
        auto* gl = dynamic_cast<GlTexture*>(texture.Get());
        ASSERT_NE(gl, nullptr);
        EXPECT_FALSE(gl->Core().memory.HoldsBytes()) << "the drawn texture still keeps its copy";
        SurfaceDesc desc;
        ASSERT_EQ(texture->GetLevelDesc(0, desc), kOk);
        // The size still describes the pixels of the level, although their bytes are no longer
        // held.
        EXPECT_EQ(desc.size, kW * kH * c.bytesPerPixel);

        for (uint32_t level = 0; level < 2; ++level) {
            const uint32_t w = kW >> level, h = kH >> level;
            LockedRect locked;
            ASSERT_EQ(texture->LockRect(level, locked, nullptr, kLockReadOnly), kOk);
            std::vector<uint8_t> read;
            for (uint32_t y = 0; y < h; ++y) {
                const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + y * static_cast<size_t>(locked.pitch);
                read.insert(read.end(), row, row + w * c.bytesPerPixel);
            }
            ASSERT_EQ(texture->UnlockRect(level), kOk);
            EXPECT_EQ(read, written[level]) << "level " << level;
        }
        // Read back once, it keeps its copy from then on.
        DrawCornerWith(texture.Get());
        // The second draw must not drop the copy again: the lock in between showed that the
        // texture is read, and repeated trips through OpenGL are avoided.
        EXPECT_TRUE(gl->Core().memory.HoldsBytes());
    }
    device->SetTexture(0, nullptr);
}

// The same round trip for a cube, where each face is locked by itself; a face fetched from the
// wrong place shows up by its values.
TEST_F(TexturedTest, ADrawnCubeTextureReadsEveryFaceBackAsWritten)
{
    Ref<CubeTexture> cube;
    ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, Format::A8R8G8B8, Pool::Managed, cube), kOk);
    // A step of one face, 0x01020304, is larger than the 15 pixel steps within a face, so none of
    // the 96 values repeats. Face 1, pixel 2 is 0x02040608 + 0x00020406 = 0x02060A0E.
    auto pixel = [](uint32_t face, uint32_t i) { return 0x01020304u * (face + 1) + i * 0x10203u; };
    for (uint32_t face = 0; face < 6; ++face) {
        LockedRect locked;
        ASSERT_EQ(cube->LockRect(static_cast<CubeFace>(face), 0, locked, nullptr, 0), kOk);
        for (uint32_t i = 0; i < 16; ++i) {
            uint8_t* row = static_cast<uint8_t*>(locked.bits) + (i / 4) * locked.pitch;
            reinterpret_cast<uint32_t*>(row)[i % 4] = pixel(face, i);
        }
        ASSERT_EQ(cube->UnlockRect(static_cast<CubeFace>(face), 0), kOk);
    }
    // What this puts on the screen is not checked; the draw is there to make the texture give up
    // its memory copy.
    DrawCornerWith(cube.Get());
    auto* gl = dynamic_cast<GlCubeTexture*>(cube.Get());
    ASSERT_NE(gl, nullptr);
    EXPECT_FALSE(gl->Core().memory.HoldsBytes());
    for (uint32_t face = 0; face < 6; ++face) {
        LockedRect locked;
        ASSERT_EQ(cube->LockRect(static_cast<CubeFace>(face), 0, locked, nullptr, kLockReadOnly), kOk);
        for (uint32_t i = 0; i < 16; ++i) {
            const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + (i / 4) * locked.pitch;
            EXPECT_EQ(reinterpret_cast<const uint32_t*>(row)[i % 4], pixel(face, i))
                << "face " << face << " pixel " << i;
        }
        ASSERT_EQ(cube->UnlockRect(static_cast<CubeFace>(face), 0), kOk);
    }
    device->SetTexture(0, nullptr);
}

// Uses the plain fixture, as nothing is drawn and the stage setup plays no part.
TEST_F(TextureTest, TexturesOfTheSystemPoolCannotBeBound)
{
    Ref<Texture> texture;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::SystemMem, texture), kOk);
    EXPECT_EQ(device->SetTexture(0, texture.Get()), kErrInvalidCall);
    // A render target has to live in the default pool, so the managed pool is refused even though
    // size and format are fine.
    EXPECT_EQ(device->CreateTexture(4, 4, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Managed, texture),
        kErrInvalidCall);
    // A zero width is an error, unlike a level count of zero, which asks for the full chain.
    EXPECT_EQ(device->CreateTexture(0, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, texture), kErrInvalidCall);
}

} // namespace
} // namespace gfxtest
