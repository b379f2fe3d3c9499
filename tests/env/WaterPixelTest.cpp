// The bump-mapped sea drawn by whole frames on the OpenGL device, with a red block
// standing in it: from above the block's colour shows in the water under it and foam
// lightens the surface; from below the surface hides the part of the block above it. The frames are kept as
// shots/water-*.png in the build folder for a look. Needs a display.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Random.h"
#include "core/SettingParsers.h"
#include "env/SkyDome.h"
#include "env/Water.h"
#include "platform/gfx/ImageFile.h"
#include "platform/gfx/RenderToSurface.h"
#include "platform/gfx/VertexFormat.h"
#include "render/DeviceMatrix.h"
#include "render/LightManager.h"
#include "scene/LoadedLevel.h"
#include "support/GlSceneTest.h"
#include "support/Screenshot.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = platform::gfx;

// An unlit box of one colour, drawn in every pass of the scene.
class ColouredBlock : public CSceneObject {
public:
    ColouredBlock(const Vec3& lo, const Vec3& hi, uint32_t argb) : m_lo(lo), m_hi(hi), m_argb(argb) {}

    int32_t Render(gfx::Device* device, qimScene* scene) override
    {
        if (!scene->IsReflectionPass() && !scene->IsWaterPass())
            cutInMainPass = scene->IsCutByPassPlane((m_lo + m_hi) * 0.5f, (m_hi - m_lo).Length() * 0.5f);
        struct Vertex {
            float x, y, z;
            uint32_t colour;
        };
        auto corner = [&](int i) {
            return Vertex{i & 1 ? m_hi.x : m_lo.x, i & 2 ? m_hi.y : m_lo.y, i & 4 ? m_hi.z : m_lo.z, m_argb};
        };
        static const int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 4, 5},
                                         {2, 3, 6, 7}, {0, 2, 4, 6}, {1, 3, 5, 7}};
        Vertex vertices[36];
        int n = 0;
        for (const auto& f : kFaces)
            for (int k : {0, 1, 3, 0, 3, 2})
                vertices[n++] = corner(f[k]);
        device->SetTransform(gfx::TransformKind::World, ToDeviceMatrix(Matrix4::Identity()));
        device->SetRenderState(gfx::RenderState::Lighting, false);
        device->SetRenderState(gfx::RenderState::CullMode, gfx::CullMode::None);
        device->SetRenderState(gfx::RenderState::AlphaBlendEnable, false);
        device->SetTexture(0, nullptr);
        device->SetTextureStageState(0, gfx::TextureStageState::ColorOp, gfx::TextureOp::SelectArg1);
        device->SetTextureStageState(0, gfx::TextureStageState::ColorArg1, gfx::TextureArg::Diffuse);
        device->SetTextureStageState(0, gfx::TextureStageState::AlphaOp, gfx::TextureOp::SelectArg1);
        device->SetTextureStageState(0, gfx::TextureStageState::AlphaArg1, gfx::TextureArg::Diffuse);
        device->SetTextureStageState(1, gfx::TextureStageState::ColorOp, gfx::TextureOp::Disable);
        device->SetVertexShader(gfx::kFvfXyz | gfx::kFvfDiffuse);
        device->DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, 12, vertices, sizeof(Vertex));
        return 12;
    }

    bool cutInMainPass = false; // the last main pass's plane cut it away whole

private:
    Vec3 m_lo, m_hi;
    uint32_t m_argb;
};

class WaterPixelTest : public GlSceneTest {
protected:
    static constexpr uint32_t kSize = 256;

    void SetUp() override
    {
        for (const char* folder : {"Textures/water", "bumpmap"}) {
            fs::create_directories(dir.Path() / folder);
            fs::copy(fs::path(TORVANE_CONTENT_DIR) / folder, dir.Path() / folder);
        }
        ASSERT_NO_FATAL_FAILURE(OpenScene(kSize, kSize, gfx::kPresentIntervalImmediate, gfx::SwapEffect::Copy));
        gfx::Caps caps;
        ASSERT_EQ(device->GetDeviceCaps(caps), gfx::kOk);
        scene->DisableUnsupportedEffects(caps);
        ASSERT_TRUE(ParseBool(scene->GetProperty("EMBM"), true)) << "the device offers bump mapping";
        scene->SetProperty("WaterRefl", "on");
        scene->SetProperty("WaterReflectCity", "on");
        ASSERT_TRUE(scene->LoadEmptyLevel("sea"));
        ASSERT_TRUE(scene->ActivateLevel("sea"));
        CLoadedLevel* level = scene->GetCurrentLevel();
        block = new ColouredBlock(Vec3(-150, -100, 1500), Vec3(150, 400, 1700), 0xFFFF0000u);
        scene->InsertObject(block, level, true);
        level->FlushPendingObjects(scene.get());
        ASSERT_TRUE(scene->CreateSceneDeviceObjects());
        water = level->GetWater();
        ASSERT_NE(water, nullptr);
        SRand15(5);
        ASSERT_TRUE(water->Init(-0.5f, 5, 0.0008f, 30.0f, 10.0f, 100.0f, 100.0f, 100.0f, 300.0f, false, false));
        water->SetRenderable(true);
        for (int32_t i = 0; i < qimWater::kBumpFrameCount; ++i)
            ASSERT_TRUE(water->GetBumpFrame(i)) << "bump frame " << i;
        // Full light on the sea, as a level without a sky dome may leave it, and the level
        // script's ripple strengths.
        gfx::Light sun;
        sun.diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
        sun.direction[0] = 0.3f;
        sun.direction[1] = -1.0f;
        sun.direction[2] = 0.5f;
        device->SetLight(0, sun);
        device->LightEnable(0, true);
        gfx::Material sea;
        sea.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        sea.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
        device->SetMaterial(sea);
        device->SetRenderState(gfx::RenderState::Ambient, 0xFFFFFFFFu);
        scene->SetClearColor(0x3050A0u, true);
        scene->SetFog(true, 3000.0f, 20000.0f, 0.0f, 0.4f, 0.5f, 0.6f);
        for (const char* global : {"FFR", "FFG", "FFB"})
            scene->GetScriptHost()->SetLuaNumber(global, 1.0f);
        for (const char* global : {"BUMP_RSX", "BUMP_RSZ", "BUMP_SX", "BUMP_SZ", "BUMP_HSX", "BUMP_HSZ"})
            scene->GetScriptHost()->SetLuaNumber(global, 0.02f);
        scene->SetFOVAndClipPlanes(70.0f, 1.0f, 20000.0f);
    }

    // A few whole frames, so that every reflection image has been drawn.
    gfx::Image Frames(const char* shot)
    {
        for (int i = 0; i < 4; ++i) {
            scene->Update(scene.get());
            scene->RenderFrame();
        }
        gfx::Image image;
        EXPECT_EQ(gfx::CaptureBackBuffer(*device, image), gfx::kOk);
        SaveScreenshot(image, fs::path(TORVANE_SHOT_DIR) / shot);
        return image;
    }

    // Mean of red over green and blue across the rows [y0, y1) and columns [x0, x1).
    static double Redness(const gfx::Image& image, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1)
    {
        double sum = 0;
        for (uint32_t y = y0; y < y1; ++y) {
            for (uint32_t x = x0; x < x1; ++x) {
                const uint32_t argb = image.Argb(x, y);
                sum += static_cast<double>((argb >> 16) & 0xFF) - 0.5 * (((argb >> 8) & 0xFF) + (argb & 0xFF));
            }
        }
        return sum / ((x1 - x0) * (y1 - y0));
    }

    static double Brightness(const gfx::Image& image, uint32_t y0, uint32_t y1)
    {
        double sum = 0;
        for (uint32_t y = y0; y < y1; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                const uint32_t argb = image.Argb(x, y);
                sum += ((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF);
            }
        }
        return sum / (image.width * (y1 - y0));
    }

    qimWater* water = nullptr;
    ColouredBlock* block = nullptr; // owned by the level
};

TEST_F(WaterPixelTest, FromAboveTheBlockIsReflectedAndFoamShows)
{
    scene->LookAt(Vec3(0, 120, 0), Vec3(0, 0, 1000), 0.0f);
    const gfx::Image calm = Frames("water-above.png");
    EXPECT_FALSE(water->IsUnderwater());
    ASSERT_TRUE(scene->IsWaterReflectionPending()) << "drawn with bump mapping";
    // The water just below the block's foot, against the water to either side.
    const uint32_t top = kSize / 2 + 6, bottom = kSize / 2 + 26;
    const double under = Redness(calm, kSize * 7 / 16, kSize * 9 / 16, top, bottom);
    const double left = Redness(calm, 0, kSize / 8, top, bottom);
    const double right = Redness(calm, kSize * 7 / 8, kSize, top, bottom);
    EXPECT_GT(under, left + 20.0) << "red in the water under the block";
    EXPECT_GT(under, right + 20.0);

    // Foam where the surface is steep.
    scene->GetScriptHost()->SetLuaNumber("FOAM_NORMALY", 1.1f);
    scene->GetScriptHost()->SetLuaNumber("FOAM_WHIP", 1000.0f);
    const gfx::Image foamy = Frames("water-foam.png");
    EXPECT_GT(Brightness(foamy, kSize * 3 / 4, kSize), Brightness(calm, kSize * 3 / 4, kSize) + 10.0)
        << "foam lightens the water";
}

TEST_F(WaterPixelTest, AtItsOwnLevelTheSeaLiesThereAndMirrorsTheBlock)
{
    water->SetOwnLevel(-200.0f);
    // Below height 0, where the frame would put the plane, but above this sea.
    scene->LookAt(Vec3(0, -100, 0), Vec3(0, -100, 1000), 0.0f);
    const gfx::Image low = Frames("water-own-level.png");
    EXPECT_EQ(water->GetWaterLevel(), -200.0f);
    EXPECT_FALSE(water->IsUnderwater());
    // The block's mirror image starts about 24 rows below the horizon.
    const uint32_t top = kSize / 2 + 28, bottom = kSize / 2 + 48;
    const double under = Redness(low, kSize * 7 / 16, kSize * 9 / 16, top, bottom);
    EXPECT_GT(under, Redness(low, 0, kSize / 8, top, bottom) + 20.0) << "red in the water under the block";
    EXPECT_GT(under, Redness(low, kSize * 7 / 8, kSize, top, bottom) + 20.0);
}

TEST_F(WaterPixelTest, FromBelowTheSurfaceHidesTheBlock)
{
    scene->LookAt(Vec3(0, -150, 0), Vec3(0, -100, 1000), 0.0f);
    const gfx::Image below = Frames("water-below.png");
    EXPECT_TRUE(water->IsUnderwater());
    // Where the block stands above the surface, seen from below through it.
    EXPECT_LT(Redness(below, kSize * 7 / 16, kSize * 9 / 16, kSize / 4, kSize * 13 / 32), 10.0)
        << "the surface hides the block above it";
}

TEST_F(WaterPixelTest, FromAboveWhatTheSeaHidesIsCutAwayBeforeItIsDrawn)
{
    auto* sunken = new ColouredBlock(Vec3(-150, -3000, 1500), Vec3(150, -2800, 1700), 0xFF00FF00u);
    scene->InsertObject(sunken, scene->GetCurrentLevel(), true);
    scene->GetCurrentLevel()->FlushPendingObjects(scene.get());
    const Vec3 above(0, 120, 0), below(0, -150, 0);
    scene->LookAt(above, Vec3(0, 0, 1000), 0.0f);
    Frames("water-cut.png");
    float hidden = 0.0f;
    ASSERT_TRUE(water->HidesBelow(above, hidden));
    EXPECT_GT(hidden, -2800.0f);
    EXPECT_LT(hidden, -100.0f) << "below the waves' troughs";
    EXPECT_TRUE(sunken->cutInMainPass) << "wholly under the waves";
    EXPECT_FALSE(block->cutInMainPass) << "standing out of the sea";
    // Under the surface the sea hides nothing.
    EXPECT_FALSE(water->HidesBelow(below, hidden));
    scene->LookAt(below, Vec3(0, -100, 1000), 0.0f);
    Frames("water-below-uncut.png");
    EXPECT_FALSE(sunken->cutInMainPass);
}

// Looking towards the sun its glitter is in the highlight image; looking away the image is
// black and the one pass leaves it out.
TEST_F(WaterPixelTest, InTheSunAloneOnePassDrawsWhatTheThreePassesDraw)
{
    const fs::path shaders = fs::path(__FILE__).parent_path().parent_path().parent_path() / "data" / "shaders";
    fs::create_directories(dir.Path() / "shaders");
    for (const char* name : {"water.vsh", "water.psh", "water_nosun.psh"})
        fs::copy(shaders / name, dir.Path() / "shaders" / name);
    // The sky dome's evening sun lights the sea.
    scene->EnableSkyDome(true);
    tlSkyDome* sky = scene->GetSkyDome();
    sky->SetPassDuration(0);
    ASSERT_TRUE(sky->CreateDeviceObjects(device, scene.get()));
    sky->SetTime(18.5f - sky->GetTimeStep());
    sky->WaitForPass();
    ASSERT_TRUE(sky->Update(scene.get()));
    ASSERT_LT(sky->GetSunLight().direction[1], -0.2f) << "the sun high";
    // A shiny sea: the sun's glints come from the lit specular colour.
    gfx::Material sea;
    sea.diffuse = {0.3f, 0.4f, 0.5f, 1.0f};
    sea.ambient = {0.2f, 0.2f, 0.3f, 1.0f};
    sea.specular = {1.0f, 1.0f, 1.0f, 1.0f};
    sea.power = 12.0f;
    device->SetMaterial(sea);
    device->SetRenderState(gfx::RenderState::Ambient, 0xFF202020u);
    Vec3 sun = sky->GetSunDirection();
    sun.y = 0.0f;
    sun = sun.Normalized() * 1000.0f;
    CLightManager* lights = scene->GetLightManager();
    ASSERT_NE(lights, nullptr);
    struct View {
        Vec3 target;
        bool dark; // the highlight image black
        const char* shot;
    };
    for (const View& view : {View{Vec3(sun.x, 0.0f, sun.z), false, "water-one-pass"},
                             View{Vec3(-sun.x, 0.0f, -sun.z), true, "water-one-pass-sunless"}}) {
        SCOPED_TRACE(view.shot);
        scene->LookAt(Vec3(0, 120, 0), view.target, 0.0f);
        Frames((std::string(view.shot) + ".png").c_str());
        ASSERT_TRUE(water->IsSurfaceOnePass());
        EXPECT_EQ(water->IsHighlightEmpty(), view.dark);
        // The same frame again (time stands still between updates), once in one pass and
        // once in passes: a second light that adds nothing sends the surface down the passes.
        bool unlit = false;
        auto still = [&] {
            for (int i = 0; i < 2; ++i) {
                if (unlit) {
                    gfx::Light light;
                    light.type = gfx::LightType::Point;
                    light.diffuse = light.specular = light.ambient = {0.0f, 0.0f, 0.0f, 0.0f};
                    light.position[0] = view.target.x;
                    light.position[2] = view.target.z;
                    light.range = 500.0f;
                    lights->SubmitLight(light);
                }
                scene->RenderFrame();
            }
            gfx::Image image;
            EXPECT_EQ(gfx::CaptureBackBuffer(*device, image), gfx::kOk);
            return image;
        };
        const gfx::Image once = still();
        unlit = true;
        const gfx::Image passes = still();
        ASSERT_FALSE(water->IsSurfaceOnePass());
        SaveScreenshot(passes, fs::path(TORVANE_SHOT_DIR) / (std::string(view.shot) + "-passes.png"));
        // Each pass rounds to 8 bits where the one pass does not: a level or two apart.
        int apart = 0, far = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                for (int shift : {0, 8, 16}) {
                    const int a = static_cast<int>((once.Argb(x, y) >> shift) & 0xFF);
                    const int b = static_cast<int>((passes.Argb(x, y) >> shift) & 0xFF);
                    apart += a != b;
                    far += std::abs(a - b) > 4;
                }
        EXPECT_LT(far, static_cast<int>(kSize * kSize * 3 / 200)) << apart << " channels differ at all";
    }
}

// The blurred reflection drawn in one pass and in eight, twice over the same image (the
// second time over what the first left), from a reflection with a white block that
// saturates, coloured bars and a ramp.
TEST_F(WaterPixelTest, TheBlurInOnePassDrawsWhatItsEightPassesDraw)
{
    ASSERT_TRUE(BlursInOnePass(device)) << "the device has eight stages that add";
    gfx::Ref<gfx::Texture> reflection, eight, one;
    ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, reflection),
              gfx::kOk);
    gfx::LockedRect locked;
    ASSERT_EQ(reflection->LockRect(0, locked, nullptr, 0), gfx::kOk);
    for (uint32_t y = 0; y < kSize; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
        for (uint32_t x = 0; x < kSize; ++x) {
            const uint32_t bar = (x / 8) % 3, ramp = x ^ y;
            const bool white = x >= 96 && x < 160 && y >= 96 && y < 160;
            row[x] = white ? 0xFFFFFFFFu : 0xFF000000u | (ramp & 0xFF) << (8 * bar) | (y & 0xC0) << 8;
        }
    }
    reflection->UnlockRect(0);
    for (gfx::Ref<gfx::Texture>* target : {&eight, &one})
        ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, gfx::kUsageRenderTarget, gfx::Format::A8R8G8B8,
                                        gfx::Pool::Default, *target),
                  gfx::kOk);
    gfx::VertexBuffer* quad = water->GetScreenQuad();
    ASSERT_NE(quad, nullptr);

    auto images = [&] {
        std::vector<gfx::Image> out;
        for (gfx::Texture* target : {eight.Get(), one.Get()}) {
            gfx::Ref<gfx::Surface> surface;
            EXPECT_EQ(target->GetSurfaceLevel(0, surface), gfx::kOk);
            out.emplace_back();
            EXPECT_EQ(gfx::ReadSurface(*device, surface.Get(), out.back()), gfx::kOk);
        }
        return out;
    };
    gfx::RenderToSurface* helper = scene->GetRenderToSurface();
    ASSERT_NE(helper, nullptr);
    for (gfx::Texture* target : {eight.Get(), one.Get()}) {
        gfx::Ref<gfx::Surface> surface;
        ASSERT_EQ(target->GetSurfaceLevel(0, surface), gfx::kOk);
        gfx::Viewport viewport;
        viewport.width = viewport.height = kSize;
        ASSERT_EQ(helper->BeginScene(surface.Get(), &viewport), gfx::kOk);
        device->Clear(0, nullptr, gfx::kClearTarget, 0xFF305070u, 1.0f, 0);
        helper->EndScene();
    }
    for (int round = 0; round < 2; ++round) {
        BlurReflection(device, scene.get(), reflection.Get(), eight.Get(), quad, false);
        BlurReflection(device, scene.get(), reflection.Get(), one.Get(), quad, true);
        const std::vector<gfx::Image> blurred = images();
        SaveScreenshot(blurred[0], fs::path(TORVANE_SHOT_DIR) / ("water-blur-eight-" + std::to_string(round) + ".png"));
        SaveScreenshot(blurred[1], fs::path(TORVANE_SHOT_DIR) / ("water-blur-one-" + std::to_string(round) + ".png"));
        // Each of the eight passes rounds to 8 bits where the one pass rounds once: up to four
        // levels apart, and a blur keeps half of the difference the last one left.
        int apart = 0, most = 0, white = 0, changed = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x) {
                white += (blurred[1].Argb(x, y) & 0xFFFFFF) == 0xFFFFFF;
                changed += (blurred[1].Argb(x, y) & 0xFFFFFF) != 0x305070;
                for (int shift : {0, 8, 16}) {
                    const int a = static_cast<int>((blurred[0].Argb(x, y) >> shift) & 0xFF);
                    const int b = static_cast<int>((blurred[1].Argb(x, y) >> shift) & 0xFF);
                    apart += a != b;
                    most = std::max(most, std::abs(a - b));
                }
            }
        EXPECT_LE(most, 4 + 2 * round) << "round " << round << ": " << apart << " channels differ at all";
        EXPECT_GT(white, 48 * 48) << "the white block saturates";
        if (round == 0) {
            // The block's white bleeds a texel out, into blue the bars and the old image
            // (0x70 kept at half) would not give.
            int bled = 0;
            for (uint32_t y = 100; y < 156; ++y)
                for (uint32_t x : {95u, 160u})
                    bled += static_cast<int>(blurred[1].Argb(x, y) & 0xFF) > 0x38 + 16;
            EXPECT_EQ(bled, 2 * 56) << "the blur reaches across the block's edges";
        }
        EXPECT_GT(changed, static_cast<int>(kSize * kSize * 9 / 10));
    }
}

} // namespace
