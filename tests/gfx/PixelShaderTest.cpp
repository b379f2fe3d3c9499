// Pixel shaders 1.1: texbem shifts a lookup through the sampled stage's own bump
// matrix, the arithmetic runs as on paper, and the handles refuse what they do not know.
#include <cstring>
#include <string>
#include <vector>

#include "BumpShifts.h"
#include "GlFixture.h"
#include "platform/gfx/ShaderAssembler.h"

namespace gfxtest {
namespace {

class PixelShaderTest : public GlFixture {
protected:
    uint32_t Make(const std::string& text)
    {
        std::vector<uint32_t> tokens;
        std::string errors;
        EXPECT_EQ(AssembleShader(text.data(), text.size(), 0, tokens, &errors), kOk) << errors;
        uint32_t handle = 0;
        EXPECT_EQ(device->CreatePixelShader(tokens.data(), handle), kOk);
        return handle;
    }

    Ref<Texture> Texels(uint32_t width, Format format, const void* bytes, size_t size)
    {
        Ref<Texture> texture;
        EXPECT_EQ(device->CreateTexture(width, 1, 1, 0, format, Pool::Managed, texture), kOk);
        LockedRect locked;
        EXPECT_EQ(texture->LockRect(0, locked, nullptr, 0), kOk);
        std::memcpy(locked.bits, bytes, size);
        texture->UnlockRect(0);
        return texture;
    }

    Image DrawRect(uint32_t color)
    {
        Clear(0xFF000000);
        EXPECT_EQ(device->BeginScene(), kOk);
        DrawScreenRect(0, 0, 64, 64, color);
        EXPECT_EQ(device->EndScene(), kOk);
        return Capture();
    }
};

TEST_F(PixelShaderTest, TexbemShiftsTheLookupThroughItsOwnStagesMatrix)
{
    Caps caps;
    ASSERT_EQ(device->GetDeviceCaps(caps), kOk);
    ASSERT_EQ(caps.pixelShaderVersion, PixelShaderVersion(1, 1));

    // t0: one texel du = 64, dv = -64 (about +-0.5); t1: red left, green right.
    const int8_t duDv[2] = {64, -64};
    const uint32_t texels[2] = {kBumpRed, kBumpGreen};
    Ref<Texture> bump = Texels(1, Format::V8U8, duDv, sizeof duDv);
    Ref<Texture> colours = Texels(2, Format::A8R8G8B8, texels, sizeof texels);
    device->SetTexture(0, bump.Get());
    device->SetTexture(1, colours.Get());
    device->SetTextureStageState(1, TextureStageState::TexCoordIndex, 0u);
    for (TextureStageState s : {TextureStageState::MagFilter, TextureStageState::MinFilter})
        device->SetTextureStageState(1, s, TextureFilter::Point);
    for (TextureStageState s : {TextureStageState::AddressU, TextureStageState::AddressV})
        device->SetTextureStageState(1, s, TextureAddress::Clamp);
    ASSERT_EQ(device->SetPixelShader(Make("ps.1.1\ntex t0\ntexbem t1, t0\nmov r0, t1\n")), kOk);

    for (const BumpShift& c : kBumpShifts) {
        SCOPED_TRACE(testing::Message() << "m00 " << c.m00 << " m10 " << c.m10);
        // The matrix is stage 1's, the stage texbem samples; stage 0's must not count.
        device->SetTextureStageState(0, TextureStageState::BumpEnvMat00, FloatBits(5.0f));
        device->SetTextureStageState(1, TextureStageState::BumpEnvMat00, FloatBits(c.m00));
        device->SetTextureStageState(1, TextureStageState::BumpEnvMat01, FloatBits(0.0f));
        device->SetTextureStageState(1, TextureStageState::BumpEnvMat10, FloatBits(c.m10));
        device->SetTextureStageState(1, TextureStageState::BumpEnvMat11, FloatBits(0.0f));
        const Image image = DrawRect(0xFFFFFFFF);
        EXPECT_TRUE(Near(image.Argb(12, 32), c.left)) << std::hex << image.Argb(12, 32);
        EXPECT_TRUE(Near(image.Argb(52, 32), c.right)) << std::hex << image.Argb(52, 32);
    }
}

TEST_F(PixelShaderTest, ArithmeticConstantsAndModifiersComputeAsOnPaper)
{
    const uint32_t texel = 0xFF804020; // (0.5, 0.25, 0.125, 1)
    Ref<Texture> texture = Texels(1, Format::A8R8G8B8, &texel, sizeof texel);
    device->SetTexture(0, texture.Get());
    const uint32_t shader = Make("ps.1.1\n"
                                 "def c1, 0.25, 0.5, 1, 0.5\n"
                                 "tex t0\n"
                                 "mad_sat r0, t0, v0, c0\n"   // clamped per channel
                                 "lrp r0.rgb, c1.a, r0, c1\n" // halfway to c1, alpha kept
                                 "mul r1.a, -v0.a, c1.a\n"
                                 "add r0.a, r0.a, r1.a\n");
    ASSERT_EQ(device->SetPixelShader(shader), kOk);
    const float c0[4] = {0.25f, -0.5f, 0.5f, 0.0f};
    ASSERT_EQ(device->SetPixelShaderConstant(0, c0, 1), kOk);
    device->SetRenderState(RenderState::AlphaBlendEnable, false);

    // v0 = (0.5, 0.5, 0.5, 1): r0 = sat(0.5, -0.375, 0.5625, 1) = (0.5, 0, 0.5625, 1), then
    // (0.375, 0.25, 0.78125) and alpha 1 - 0.5.
    Image image = DrawRect(0xFF808080);
    EXPECT_TRUE(Near(image.Argb(32, 32), 0x806040C7u)) << std::hex << image.Argb(32, 32);

    // Without the shader the stages draw again: the diffuse colour as it is.
    ASSERT_EQ(device->SetPixelShader(0), kOk);
    image = DrawRect(0xFF808080);
    EXPECT_TRUE(Near(image.Argb(32, 32), 0xFF808080u)) << std::hex << image.Argb(32, 32);

    // Handles: unknown ones and broken tokens are refused; a deleted current shader is
    // no longer set.
    EXPECT_EQ(device->SetPixelShader(shader + 100), kErrInvalidCall);
    const uint32_t broken[] = {0xFFFF0101, 0x1, 0x800F0000, 0x800F0001, 0x0000FFFF}; // reads r1 unwritten
    uint32_t handle = 7;
    EXPECT_EQ(device->CreatePixelShader(broken, handle), kErrInvalidCall);
    EXPECT_EQ(handle, 0u);
    ASSERT_EQ(device->SetPixelShader(shader), kOk);
    EXPECT_EQ(device->DeletePixelShader(shader), kOk);
    EXPECT_EQ(device->SetPixelShader(shader), kErrInvalidCall);
    EXPECT_EQ(device->DeletePixelShader(shader), kErrInvalidCall);
    image = DrawRect(0xFF808080);
    EXPECT_TRUE(Near(image.Argb(32, 32), 0xFF808080u)) << std::hex << image.Argb(32, 32);
    EXPECT_EQ(device->SetPixelShaderConstant(8, c0, 1), kErrInvalidCall);
}

} // namespace
} // namespace gfxtest
