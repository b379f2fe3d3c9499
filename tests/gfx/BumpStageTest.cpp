// Bump environment mapping: a du, dv texel turned by the stage's bump matrix shifts
// where the next stage reads its texture, after the projective divide.
#include <cstring>

#include "BumpShifts.h"
#include "GlFixture.h"

namespace gfxtest {
namespace {

using BumpStageTest = GlFixture;

// Stage 0 supplies only the offset and stage 1 shows the texel it lands on, so the colour on
// screen tells where the lookup went.
TEST_F(BumpStageTest, MatrixShiftsTheNextStagesLookup)
{
    Caps caps;
    ASSERT_EQ(device->GetDeviceCaps(caps), kOk);
    ASSERT_TRUE(caps.textureOpCaps & TextureOpCapBit(TextureOp::BumpEnvMap)) << "reported with the stage programs";

    // Stage 0: one texel du = 64, dv = -64 (about +-0.5). Stage 1: red left, green right.
    Ref<Texture> bump, colours;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, Format::V8U8, Pool::Managed, bump), kOk);
    LockedRect locked;
    ASSERT_EQ(bump->LockRect(0, locked, nullptr, 0), kOk);
    // Signed bytes, du first: 64 / 127 is about 0.504, just over one texel of the two-texel
    // texture.
    const int8_t duDv[2] = {64, -64};
    std::memcpy(locked.bits, duDv, 2);
    bump->UnlockRect(0);
    ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, colours), kOk);
    ASSERT_EQ(colours->LockRect(0, locked, nullptr, 0), kOk);
    const uint32_t texels[2] = {kBumpRed, kBumpGreen};
    std::memcpy(locked.bits, texels, sizeof texels);
    colours->UnlockRect(0);

    device->SetTexture(0, bump.Get());
    device->SetTextureStageState(0, TextureStageState::ColorOp, TextureOp::BumpEnvMap);
    device->SetTextureStageState(0, TextureStageState::ColorArg1, TextureArg::Texture);
    device->SetTextureStageState(0, TextureStageState::ColorArg2, TextureArg::Current);
    device->SetTexture(1, colours.Get());
    // The vertices carry a single texture pair, so stage 1 has to read set 0 as well.
    device->SetTextureStageState(1, TextureStageState::TexCoordIndex, 0u);
    device->SetTextureStageState(1, TextureStageState::ColorOp, TextureOp::SelectArg1);
    device->SetTextureStageState(1, TextureStageState::ColorArg1, TextureArg::Texture);
    // Point sampling keeps the result pure red or pure green; blending would give mixed colours
    // near the middle.
    for (TextureStageState s : {TextureStageState::MagFilter, TextureStageState::MinFilter})
        device->SetTextureStageState(1, s, TextureFilter::Point);
    // Clamping matters for shifts past the edge: u = 1.32 stays on the green texel, where wrapping
    // would bring it back to 0.32, which is red.
    for (TextureStageState s : {TextureStageState::AddressU, TextureStageState::AddressV})
        device->SetTextureStageState(1, s, TextureAddress::Clamp);

    for (const BumpShift& c : kBumpShifts) {
        SCOPED_TRACE(testing::Message() << "m00 " << c.m00 << " m10 " << c.m10);
        // Stage states hold 32-bit integers, so the matrix entries are passed as the bits of their
        // floats.
        device->SetTextureStageState(0, TextureStageState::BumpEnvMat00, FloatBits(c.m00));
        // With this entry and the last one at zero, v is not shifted.
        device->SetTextureStageState(0, TextureStageState::BumpEnvMat01, FloatBits(0.0f));
        device->SetTextureStageState(0, TextureStageState::BumpEnvMat10, FloatBits(c.m10));
        device->SetTextureStageState(0, TextureStageState::BumpEnvMat11, FloatBits(0.0f));
        Clear(0xFF000000);
        ASSERT_EQ(device->BeginScene(), kOk);
        DrawScreenRect(0, 0, 64, 64, 0xFFFFFFFF);
        ASSERT_EQ(device->EndScene(), kOk);
        const Image image = Capture();
        // Pixel 12 has u of about 0.20 and pixel 52 about 0.82. With m00 = 1 they move to 0.70 and
        // 1.32, both green; with m10 = 1 the negative dv moves them to -0.31 and 0.32, both red.
        EXPECT_TRUE(Near(image.Argb(12, 32), c.left)) << std::hex << image.Argb(12, 32);
        EXPECT_TRUE(Near(image.Argb(52, 32), c.right)) << std::hex << image.Argb(52, 32);
    }
}

} // namespace
} // namespace gfxtest
