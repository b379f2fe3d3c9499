// Texture stages against values worked out from the stage formulas: the texture factor,
// dot product 3 with a normal-map texel, and the cascades only a fragment program can
// express (specular argument, temporary register, three-argument operations).
#include <cmath>
#include <cstring>

#include "GlFixture.h"

namespace gfxtest {
namespace {

using StageTest = GlFixture;

// A 1x1 texture of one colour.
Ref<Texture> Solid(Device& device, uint32_t argb)
{
    // With a single texel the coordinates and the filter have no influence on the sampled value,
    // so the tests can work with one known colour. The checks are EXPECT because the function
    // returns a value.
    Ref<Texture> texture;
    EXPECT_EQ(device.CreateTexture(1, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, texture), kOk);
    LockedRect locked;
    EXPECT_EQ(texture->LockRect(0, locked, nullptr, 0), kOk);
    // In A8R8G8B8 a texel is one 32-bit value with alpha in the top byte, so the integer is copied
    // as it is. The copy has to happen between lock and unlock.
    std::memcpy(locked.bits, &argb, 4);
    texture->UnlockRect(0);
    return texture;
}

// The shift picks the channel: 24 for alpha, 16 for red, 8 for green and 0 for blue. A byte of
// 0x80 becomes 128 / 255, slightly more than a half.
float Channel(uint32_t argb, int shift) { return static_cast<float>((argb >> shift) & 0xFF) / 255.0f; }

// The input runs red, green, blue, alpha, while the result has alpha in the top byte. Clamping
// here stands for the saturation at the end of a stage, so the formulas may hand in values above
// 1.
uint32_t Pack(const float c[4])
{
    auto b = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return (b(c[3]) << 24) | (b(c[0]) << 16) | (b(c[1]) << 8) | b(c[2]);
}

// Sets both operations and their first two arguments. The third argument and the result register
// keep their earlier values, so a case that needs them has to set them itself.
void SetStage(Device& device, uint32_t stage, TextureOp colorOp, uint32_t arg1, uint32_t arg2, TextureOp alphaOp,
    uint32_t alphaArg1, uint32_t alphaArg2)
{
    device.SetTextureStageState(stage, TextureStageState::ColorOp, colorOp);
    device.SetTextureStageState(stage, TextureStageState::ColorArg1, arg1);
    device.SetTextureStageState(stage, TextureStageState::ColorArg2, arg2);
    device.SetTextureStageState(stage, TextureStageState::AlphaOp, alphaOp);
    device.SetTextureStageState(stage, TextureStageState::AlphaArg1, alphaArg1);
    device.SetTextureStageState(stage, TextureStageState::AlphaArg2, alphaArg2);
}

// The arguments are kept as plain integers so that a modifier such as kTexArgComplement can be
// combined with them by a bitwise or.
constexpr uint32_t kTex = static_cast<uint32_t>(TextureArg::Texture);
constexpr uint32_t kCur = static_cast<uint32_t>(TextureArg::Current);
constexpr uint32_t kDif = static_cast<uint32_t>(TextureArg::Diffuse);
constexpr uint32_t kFac = static_cast<uint32_t>(TextureArg::Factor);
constexpr uint32_t kSpec = static_cast<uint32_t>(TextureArg::Specular);
constexpr uint32_t kTemp = static_cast<uint32_t>(TextureArg::Temp);

TEST_F(StageTest, TextureFactorModulatesAndAddsOnEveryPath)
{
    const uint32_t texel = 0xFF808040, factor = 0xC04080FF;
    Ref<Texture> texture = Solid(*device, texel);
    device->SetTexture(0, texture.Get());
    device->SetRenderState(RenderState::TextureFactor, factor);
    struct Case {
        TextureOp op;
        bool program; // a second stage that only a fragment program expresses
    };
    // Both operations run on both paths and have to give the same colour. For red, modulate gives
    // 0x80 * 0x40 / 255, about 0x20, and add gives 0xC0. Blue under add is 0x40 + 0xFF, which
    // saturates.
    for (Case c : {Case{TextureOp::Modulate, false}, Case{TextureOp::Add, false}, Case{TextureOp::Modulate, true},
             Case{TextureOp::Add, true}}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.op) << (c.program ? " program" : " combiner"));
        SetStage(*device, 0, c.op, kTex, kFac, c.op, kTex, kFac);
        if (c.program) // current + specular; the vertices have no specular, which reads as black
            SetStage(*device, 1, TextureOp::Add, kCur, kSpec, TextureOp::SelectArg1, kCur, kCur);
        else
            device->SetTextureStageState(1, TextureStageState::ColorOp, TextureOp::Disable);
        float expected[4];
        for (int i = 0; i < 4; ++i) {
            // Maps the index order red, green, blue, alpha to bit positions: 16, 8, 0 and then 24.
            int shift = i == 3 ? 24 : 16 - 8 * i;
            float t = Channel(texel, shift), f = Channel(factor, shift);
            expected[i] = c.op == TextureOp::Modulate ? t * f : t + f;
        }
        Clear(0xFF000000);
        ASSERT_EQ(device->BeginScene(), kOk);
        // The white diffuse colour is not an argument of the stages set up here, so it does not
        // affect the result.
        DrawScreenRect(0, 0, 32, 32, 0xFFFFFFFF);
        ASSERT_EQ(device->EndScene(), kOk);
        uint32_t got = Capture().Argb(16, 16);
        // Alpha is left out of the comparison. The tolerance of 2 allows for rounding that differs
        // between the paths.
        EXPECT_TRUE(Near(Rgb(got), Rgb(Pack(expected)), 2)) << std::hex << got << " " << Pack(expected);
    }
}

TEST_F(StageTest, DotProductThreeOfANormalMapTexelAndTheDiffuseVector)
{
    // Normal (1, 0, 0) in the texel; the light vector (0.6, 0, 0.8) packed in the diffuse colour.
    const uint32_t texel = 0xFFFF8080, diffuse = 0xFFCC80E6;
    Ref<Texture> texture = Solid(*device, texel);
    device->SetTexture(0, texture.Get());
    // Each factor is expanded from 0..1 to -1..1 as 2 * (c - 0.5), and the two twos are taken out
    // as the 4 below. Red gives 0.5 * 0.3 = 0.15, and green and blue add almost nothing because
    // 0x80 is not exactly a half. The grey comes out as 154, where the ideal 0.6 would give 153.
    float dot = 0;
    for (int shift : {16, 8, 0})
        dot += (Channel(texel, shift) - 0.5f) * (Channel(diffuse, shift) - 0.5f);
    uint32_t value = static_cast<uint32_t>(std::lround(std::clamp(4.0f * dot, 0.0f, 1.0f) * 255.0f));
    for (bool program : {false, true}) {
        SCOPED_TRACE(program ? "program" : "combiner");
        // The alpha operation is disabled, yet the expected value below has the dot product in
        // alpha too: this operation writes its result to all four channels.
        SetStage(*device, 0, TextureOp::DotProduct3, kTex, kDif, TextureOp::Disable, kTex, kDif);
        if (program)
            SetStage(*device, 1, TextureOp::Add, kCur, kSpec, TextureOp::SelectArg1, kCur, kCur);
        else
            device->SetTextureStageState(1, TextureStageState::ColorOp, TextureOp::Disable);
        Clear(0xFF000000);
        ASSERT_EQ(device->BeginScene(), kOk);
        DrawScreenRect(0, 0, 32, 32, diffuse);
        ASSERT_EQ(device->EndScene(), kOk);
        uint32_t got = Capture().Argb(16, 16);
        EXPECT_TRUE(Near(got, (value << 24) | (value << 16) | (value << 8) | value, 2))
            << std::hex << got << " expected grey " << value;
    }
}

TEST_F(StageTest, CascadesBeyondTheCombinerRunAsPrograms)
{
    const uint32_t texel = 0x80806040, factor = 0x40C02010, diffuse = 0xFF204080;
    Ref<Texture> texture = Solid(*device, texel);
    device->SetTexture(0, texture.Get());
    device->SetRenderState(RenderState::TextureFactor, factor);
    // Takes the channel index used by the loops, 0 to 2 for red, green and blue and 3 for alpha.
    auto ch = [](uint32_t c, int i) { return Channel(c, i == 3 ? 24 : 16 - 8 * i); };
    // Pairs the device set-up of a cascade with the formula it should compute for one channel.
    // Both are plain function pointers, so the lambdas cannot capture anything and get the device
    // and the channel values as arguments.
    struct Case {
        const char* name;
        void (*setup)(Device&);
        float (*formula)(float t, float f, float d);
    };
    const Case cases[] = {
        {"add smooth",
            [](Device& d) { SetStage(d, 0, TextureOp::AddSmooth, kTex, kFac, TextureOp::AddSmooth, kTex, kFac); },
            [](float t, float f, float) { return t + f - t * f; }},
        {"multiply add",
            [](Device& d) {
                SetStage(d, 0, TextureOp::MultiplyAdd, kTex, kFac, TextureOp::MultiplyAdd, kTex, kFac);
                // Argument 0 is the addend. For red that is 0x20 + 0x80 * 0xC0 / 255, about 0x80.
                // In alpha the diffuse value is already 1, so the sum saturates.
                d.SetTextureStageState(0, TextureStageState::ColorArg0, TextureArg::Diffuse);
                d.SetTextureStageState(0, TextureStageState::AlphaArg0, TextureArg::Diffuse);
            },
            [](float t, float f, float dif) { return dif + t * f; }},
        {"lerp",
            [](Device& d) {
                SetStage(d, 0, TextureOp::Lerp, kTex, kFac, TextureOp::Lerp, kTex, kFac);
                // For lerp argument 0 is the weight of the first argument. Diffuse alpha is 1, so
                // the alpha result is the texel's alone, while red with a weight of 0x20 stays
                // close to the factor.
                d.SetTextureStageState(0, TextureStageState::ColorArg0, TextureArg::Diffuse);
                d.SetTextureStageState(0, TextureStageState::AlphaArg0, TextureArg::Diffuse);
            },
            [](float t, float f, float dif) { return dif * t + (1 - dif) * f; }},
        {"temporary register, complement",
            [](Device& d) {
                // Stage 0 parks 1 - texture in the temporary; stage 1 modulates it with the factor.
                SetStage(d, 0, TextureOp::SelectArg1, kTex | kTexArgComplement, kCur, TextureOp::SelectArg1,
                    kTex | kTexArgComplement, kCur);
                // With the result sent to the temporary, the current register does not receive it,
                // so stage 1 has to name kTemp as its argument. Stage 1 itself writes to the
                // current register, which is what reaches the screen.
                d.SetTextureStageState(0, TextureStageState::ResultArg, TextureArg::Temp);
                SetStage(d, 1, TextureOp::Modulate, kTemp, kFac, TextureOp::Modulate, kTemp, kFac);
            },
            [](float t, float f, float) { return (1 - t) * f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts both stages back to a known state before the case's own set-up. A disabled stage 1
        // ends the cascade for the cases that use one stage, and resetting the result register
        // keeps a case that writes to the temporary from affecting one placed after it.
        for (uint32_t s = 0; s < 2; ++s) {
            SetStage(*device, s, TextureOp::Disable, kTex, kCur, TextureOp::Disable, kTex, kCur);
            device->SetTextureStageState(s, TextureStageState::ResultArg, TextureArg::Current);
        }
        c.setup(*device);
        float expected[4];
        for (int i = 0; i < 4; ++i)
            expected[i] = c.formula(ch(texel, i), ch(factor, i), ch(diffuse, i));
        Clear(0xFF000000);
        ASSERT_EQ(device->BeginScene(), kOk);
        DrawScreenRect(0, 0, 32, 32, diffuse);
        ASSERT_EQ(device->EndScene(), kOk);
        uint32_t got = Capture().Argb(16, 16);
        // Alpha is compared here as well, since the cases set the alpha operation to the same
        // formula as the colour.
        EXPECT_TRUE(Near(got, Pack(expected), 2)) << std::hex << got << " " << Pack(expected);
    }
}

TEST_F(StageTest, SpecularIsAddedAfterTheStagesOnlyWhenEnabled)
{
    // The members follow the order that the vertex format below implies: position with rhw, then
    // diffuse, then specular. Reordering them would swap the two colours.
    struct SpecVertex {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
    };
    const SpecVertex v[4] = {{0, 0, 0.5f, 1, 0xFF402000, 0xFF204080}, {32, 0, 0.5f, 1, 0xFF402000, 0xFF204080},
        {0, 32, 0.5f, 1, 0xFF402000, 0xFF204080}, {32, 32, 0.5f, 1, 0xFF402000, 0xFF204080}};
    device->SetVertexShader(kFvfXyzRhw | kFvfDiffuse | kFvfSpecular);
    // The vertices carry the specular colour in both passes, so the render state is the one thing
    // that changes.
    for (bool enabled : {false, true}) {
        device->SetRenderState(RenderState::SpecularEnable, enabled);
        Clear(0xFF000000);
        ASSERT_EQ(device->BeginScene(), kOk);
        ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(SpecVertex)), kOk);
        ASSERT_EQ(device->EndScene(), kOk);
        // With specular on, the channels add up separately: 0x40 + 0x20, 0x20 + 0x40 and 0x00 +
        // 0x80 give 0x606080, and none of them saturates.
        EXPECT_TRUE(Near(Rgb(Capture().Argb(16, 16)), enabled ? 0x606080u : 0x402000u, 2))
            << std::hex << Capture().Argb(16, 16);
    }
}

} // namespace
} // namespace gfxtest
