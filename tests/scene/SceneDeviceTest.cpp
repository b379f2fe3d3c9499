/*
 * Runs the scene's device code against a recording device that keeps a log of calls and can be
 * told to fail or to lose the device. A test makes a device from a capability profile, sets
 * properties, builds the device objects and then inspects the scene, the device and the log.
 * Settings have to be in place before the build, because that is when they are read. The later
 * tests follow the whole cycle of loss, release, reset and rebuild, and check that the registry of
 * named objects agrees with what is alive.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "platform/gfx/VertexFormat.h"
#include "render/DynamicVB.h"
#include "render/LightManager.h"
#include "render/Texture.h"
#include "DeviceTestSupport.h"

namespace {

using gfx::Format;

// One row of the depth format table: what the card offers, what the scene asks for and the format
// it should settle on.
struct DepthCase {
    const char* what;
    std::vector<Format> depthFormats;
    bool stencilShadows;
    Format backBuffer;
    bool depthMustMatchColorBits;
    Format expected; // Unknown: no format fits and the objects are not made
};

} // namespace

TEST_F(DeviceSceneTest, DepthFormatFollowsTheTableAgainstTheCapabilities)
{
    // With stencil shadows off the search prefers D32; with them on it starts at D24S8. The
    // smaller formats are fallbacks either way. Most offers are listed in a different order from
    // the expected choice, so taking the first format the card reports would not pass.
    const DepthCase cases[] = {
        {"stencil off takes D32 first", {Format::D16, Format::D24S8, Format::D32}, false, Format::A8R8G8B8, false,
         Format::D32},
        {"stencil on takes D24S8 first", {Format::D16, Format::D24S8, Format::D32}, true, Format::A8R8G8B8, false,
         Format::D24S8},
        {"then D24X8", {Format::D16, Format::D24X8}, true, Format::A8R8G8B8, false, Format::D24X8},
        {"stencil off still falls to D24S8", {Format::D16, Format::D24S8}, false, Format::A8R8G8B8, false,
         Format::D24S8},
        {"D24X4S4 before D16", {Format::D15S1, Format::D16, Format::D24X4S4}, false, Format::A8R8G8B8, false,
         Format::D24X4S4},
        {"D15S1 last", {Format::D15S1}, true, Format::A8R8G8B8, false, Format::D15S1},
        {"16-bit colour matches only 16-bit depth", {Format::D32, Format::D24S8, Format::D16}, true, Format::R5G6B5,
         true, Format::D16},
        {"nothing fits", {}, true, Format::A8R8G8B8, false, Format::Unknown},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.what);
        gfx::RecordingProfile profile = gfx::RecordingProfile::Full();
        profile.depthFormats = c.depthFormats;
        profile.depthMustMatchColorBits = c.depthMustMatchColorBits;
        ASSERT_TRUE(MakeDevice(profile, 800, 600, c.backBuffer));
        // Must come before BuildObjects, which chooses the format.
        Scene().SetProperty("StencilShadows", c.stencilShadows ? "on" : "off");
        const bool built = BuildObjects();
        EXPECT_EQ(built, c.expected != Format::Unknown);
        if (built) {
            EXPECT_EQ(Scene().GetDepthFormat(), c.expected);
            // The scene's own answer is not enough: the buffer must also be bound to the device
            // and be as wide as the screen.
            gfx::Ref<gfx::Surface> depth;
            ASSERT_EQ(device()->GetDepthStencilSurface(depth), gfx::kOk);
            EXPECT_EQ(depth->GetDesc().format, c.expected);
            EXPECT_EQ(depth->GetDesc().width, 800u);
        } else {
            // A failed build must not leave entries for objects that were never completed.
            EXPECT_TRUE(Scene().GetNamedObjects().empty());
        }
        // Drops the scene with its settings, so the next row starts from a new one.
        scene.reset();
    }
}

// All conditions have to hold together: the setting is on, the script variable _VL is high enough
// and the screen is no larger than the limit. When one fails the build still succeeds, only
// without the blur objects.
TEST_F(DeviceSceneTest, MotionBlurNeedsTheSettingTheScriptSideAndASmallScreen)
{
    struct Case {
        uint32_t width, height;
        float vl;
        const char* motionBlur;
        bool expected;
    };
    // The rows at 800 and 801 pixels pin the width limit, with 800 still allowed. For _VL, 0.6 is
    // too low and 1.0 is enough.
    const Case cases[] = {
        {800, 600, 1.0f, "on", true},    {1024, 768, 1.0f, "on", false}, {800, 600, 0.0f, "on", false},
        {800, 600, 0.6f, "on", false},   {800, 600, 1.0f, "off", false}, {640, 480, 2.0f, "true", true},
        {801, 600, 1.0f, "on", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " _VL " << c.vl << " MotionBlur " << c.motionBlur);
        ASSERT_TRUE(MakeDevice(gfx::RecordingProfile::Full(), c.width, c.height));
        Scene().GetScriptHost()->SetLuaNumber("_VL", c.vl);
        Scene().SetProperty("MotionBlur", c.motionBlur);
        ASSERT_TRUE(BuildObjects());
        EXPECT_EQ(Scene().IsMotionBlurOn(), c.expected);
        EXPECT_EQ(Scene().GetBlurTexture() != nullptr, c.expected);
        EXPECT_EQ(Scene().GetBlurTarget() != nullptr, c.expected);
        EXPECT_EQ(Scene().GetBlurQuad() != nullptr, c.expected);
        // The texture must be a render target as large as the screen, and the helper that draws
        // into it needs a depth buffer of its own.
        if (c.expected) {
            gfx::SurfaceDesc desc;
            ASSERT_EQ(Scene().GetBlurTexture()->GetLevelDesc(0, desc), gfx::kOk);
            EXPECT_EQ(desc.width, c.width);
            EXPECT_EQ(desc.usage & gfx::kUsageRenderTarget, gfx::kUsageRenderTarget);
            EXPECT_EQ(Scene().GetBlurTarget()->GetDesc().width, c.width);
            EXPECT_TRUE(Scene().GetBlurTarget()->GetDesc().depthStencil);
        }
        scene.reset();
    }
}

TEST_F(DeviceSceneTest, BlurQuadCoversTheScreenWithHalfTexelOffsets)
{
    ASSERT_TRUE(MakeDevice(gfx::RecordingProfile::Full(), 800, 600));
    Scene().SetProperty("MotionBlur", "1");
    ASSERT_TRUE(BuildObjects());
    gfx::VertexBuffer* quad = Scene().GetBlurQuad();
    ASSERT_NE(quad, nullptr);
    // Four vertices of five floats each, a position and one pair of texture coordinates: 4 * 5 * 4
    // bytes = 80.
    EXPECT_EQ(quad->GetDesc().size, 80u);
    EXPECT_EQ(quad->GetDesc().fvf, 0x102u);
    EXPECT_TRUE(quad->GetDesc().usage & gfx::kUsageWriteOnly);
    void* data = nullptr;
    ASSERT_EQ(quad->Lock(0, 0, &data, gfx::kLockReadOnly), gfx::kOk);
    const auto* v = static_cast<const float*>(data);
    const float w = 800, h = 600;
    // The quad starts one pixel outside the left and top edges; a pixel is 2 / w wide in the range
    // -1 to 1. At w = 800, u runs from -0.000625 to 1.000625 over 801 pixels, or 1 / 800 per
    // pixel. At x = -1 it is therefore 0.5 / 800, the middle of the first texel, so the picture is
    // copied without being smeared.
    const float expected[4][5] = {
        {-1 - 2 / w, -1, 0.5f, -0.5f / w, (h + 1) / h - 0.5f / h},
        {-1 - 2 / w, 1 + 2 / h, 0.5f, -0.5f / w, -0.5f / h},
        {1, -1, 0.5f, (w + 1) / w - 0.5f / w, (h + 1) / h - 0.5f / h},
        {1, 1 + 2 / h, 0.5f, (w + 1) / w - 0.5f / w, -0.5f / h},
    };
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 5; ++k)
            EXPECT_FLOAT_EQ(v[i * 5 + k], expected[i][k]) << "vertex " << i << " component " << k;
    quad->Unlock();
}

TEST_F(DeviceSceneTest, BlurObjectsThatCannotBeMadeTurnMotionBlurOffAndTheRestGoesOn)
{
    // The weak card makes textures of at most 256 pixels: smaller than the screen.
    ASSERT_TRUE(MakeDevice(gfx::RecordingProfile::Minimal(), 640, 480, Format::X8R8G8B8));
    // At 640 by 480 the screen size alone would allow motion blur, so it is the failed texture
    // that turns it off.
    Scene().SetProperty("MotionBlur", "on");
    // NewLog returns what was written since the last call; this one discards the older text.
    NewLog();
    ASSERT_TRUE(BuildObjects());
    EXPECT_FALSE(Scene().IsMotionBlurOn());
    EXPECT_EQ(Scene().GetBlurTexture(), nullptr);
    EXPECT_NE(NewLog().find("Motion blur disabled"), std::string::npos);
    EXPECT_NE(Scene().GetRenderToSurface(), nullptr);
    EXPECT_NE(Scene().GetDynamicVB(8), nullptr);
    // No blur object that was made before the failure may stay in the registry.
    for (const NamedDeviceResource& entry : Scene().GetNamedObjects())
        EXPECT_EQ(entry.name.find("blur"), std::string::npos) << entry.name;
}

TEST_F(DeviceSceneTest, EveryObjectIsMadeAndRegistered)
{
    ASSERT_TRUE(MakeDevice());
    // Taken with the device made but nothing built, so the device's own resources are not counted
    // as leaks at the end.
    const size_t baseline = log().LiveResourceCount();
    // The size of the temporary render targets comes from these two properties, given as text.
    Scene().SetProperty("TempRSWidth", "128");
    Scene().SetProperty("TempRSHeight", "64");
    NewLog();
    ASSERT_TRUE(BuildObjects());
    EXPECT_NE(NewLog().find("There is 65536Kb of video memory"), std::string::npos);

    const gfx::Viewport& viewport = Scene().GetViewport();
    EXPECT_EQ(viewport.width, 800u);
    EXPECT_EQ(viewport.height, 600u);
    EXPECT_EQ(viewport.maxZ, 1.0f);

    gfx::RenderToSurface* withDepth = Scene().GetRenderToSurfaceDepth();
    gfx::RenderToSurface* plain = Scene().GetRenderToSurface();
    ASSERT_TRUE(withDepth && plain);
    EXPECT_EQ(withDepth->GetDesc().width, 128u);
    EXPECT_EQ(withDepth->GetDesc().height, 64u);
    EXPECT_EQ(withDepth->GetDesc().format, Format::A8R8G8B8);
    EXPECT_TRUE(withDepth->GetDesc().depthStencil);
    EXPECT_EQ(withDepth->GetDesc().depthStencilFormat, Scene().GetDepthFormat());
    EXPECT_FALSE(plain->GetDesc().depthStencil);

    gfx::Mesh* sphere = Scene().GetUnitSphere();
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->GetNumFaces(), 112u);
    uint32_t* attributes = nullptr;
    ASSERT_EQ(sphere->LockAttributeBuffer(gfx::kLockReadOnly, &attributes), gfx::kOk);
    // All faces carry attribute 0, so the sphere is a single subset.
    for (uint32_t i = 0; i < sphere->GetNumFaces(); ++i)
        EXPECT_EQ(attributes[i], 0u);
    sphere->UnlockAttributeBuffer();

    // Bytes per vertex for each of the nine buffers. The index passed to GetDynamicVB selects the
    // vertex format, so the order here is part of the contract. Every buffer holds 3072 vertices;
    // the first is 3072 * 12 = 36864 bytes.
    const uint32_t strides[9] = {12, 24, 32, 40, 24, 24, 32, 36, 36};
    for (int i = 0; i < 9; ++i) {
        CDynamicVB* buffer = Scene().GetDynamicVB(i);
        ASSERT_NE(buffer, nullptr);
        ASSERT_NE(buffer->GetBuffer(), nullptr);
        EXPECT_EQ(buffer->GetCapacity(), 3072u);
        EXPECT_EQ(buffer->GetDesc().size, 3072u * strides[i]) << i;
        EXPECT_EQ(gfx::VertexFormatSize(buffer->GetFVF()), strides[i]) << i;
        EXPECT_TRUE(buffer->GetDesc().usage & gfx::kUsageDynamic);
    }

    // Depth buffer, two render targets, sphere and nine buffers, by name.
    size_t buffers = 0;
    for (const NamedDeviceResource& entry : Scene().GetNamedObjects())
        buffers += entry.name == "qimScene dynamic vertex buffer";
    EXPECT_EQ(buffers, 9u);
    // 1 + 2 + 1 + 9 = 13. An object added to the build without being registered would not show
    // here, but it would if it outlived the release below.
    EXPECT_EQ(Scene().GetNamedObjects().size(), 13u);

    // Releasing empties the registry and gives every default-pool resource back.
    ASSERT_TRUE(Scene().ReleaseDeviceObjects());
    EXPECT_TRUE(Scene().GetNamedObjects().empty());
    EXPECT_EQ(Scene().GetDynamicVB(0), nullptr);
    EXPECT_EQ(Scene().GetRenderToSurface(), nullptr);
    EXPECT_EQ(log().LiveResourceCount(), baseline) << testing::PrintToString(log().LiveResourceNames());
}

// Every creation in the build is made to fail once, and each time the cleanup has to bring the
// number of live resources back to the baseline. A new device object in the build changes the
// totals at the end.
TEST_F(DeviceSceneTest, AFailureAtEachCreationStepLeavesNothingBehind)
{
    // Count the creations of a full build with motion blur, then fail each one in turn.
    ASSERT_TRUE(MakeDevice());
    Scene().SetProperty("MotionBlur", "on");
    const size_t baseline = log().LiveResourceCount();
    ASSERT_TRUE(BuildObjects());
    size_t creations = 0;
    // Finding the prefix at position 0 picks the calls whose name starts with "Create"; each match
    // adds 1.
    for (const gfx::RecordedCall& call : log().Calls())
        creations += call.name.rfind("Create", 0) == 0;
    ASSERT_GE(creations, 16u);
    scene.reset();

    int failures = 0, blurFailures = 0, neighbourFailures = 0;
    for (size_t n = 1; n <= creations; ++n) {
        SCOPED_TRACE(testing::Message() << "creation " << n << " fails");
        ASSERT_TRUE(MakeDevice());
        Scene().SetProperty("MotionBlur", "on");
        // Set only after the device exists, so that the failure hits the build and not the making
        // of the device.
        log().FailCreation(static_cast<uint32_t>(n));
        const bool built = BuildObjects();
        // Cleared before anything else runs, so a failure that was not used up cannot strike
        // during the release or in the next round.
        log().ClearFailures();
        if (built) {
            // Only optional objects may fail without failing the build: the blur objects,
            // and those of the neighbours (the console's font) that handle it themselves.
            if (Scene().IsMotionBlurOn()) {
                ++neighbourFailures;
            } else {
                ++blurFailures;
                EXPECT_EQ(Scene().GetBlurTexture(), nullptr);
            }
            for (int i = 0; i < 9; ++i)
                EXPECT_NE(Scene().GetDynamicVB(i), nullptr);
            ASSERT_TRUE(Scene().ReleaseDeviceObjects());
        } else {
            // A failed build gets no release call here: it has to clean up after itself, which the
            // two checks below verify.
            ++failures;
        }
        EXPECT_TRUE(Scene().GetNamedObjects().empty());
        EXPECT_EQ(log().LiveResourceCount(), baseline) << testing::PrintToString(log().LiveResourceNames());
        scene.reset();
    }
    EXPECT_EQ(blurFailures, 3); // the blur texture, its target's depth buffer, the quad
    // Depth buffer, two render targets' depth buffer, sphere (two buffers), nine streams.
    EXPECT_EQ(failures, 13);
    // Each round adds to exactly one counter, so the sum must match the number of creations tried.
    EXPECT_EQ(failures + blurFailures + neighbourFailures, static_cast<int>(creations));
}

// The building functions report a missing device by returning false, while SetDefaultDeviceState
// throws. HandleDeviceLoss also returns false, which tells the caller that there is no loss to
// wait for.
TEST_F(DeviceSceneTest, WithoutADeviceNothingIsBuilt)
{
    Scene();
    EXPECT_FALSE(Scene().CreateDeviceObjects(nullptr, &Scene()));
    EXPECT_FALSE(Scene().CreateSceneDeviceObjects());
    EXPECT_FALSE(Scene().DeviceObjectsExist());
    EXPECT_TRUE(Scene().GetNamedObjects().empty());
    EXPECT_THROW(Scene().SetDefaultDeviceState(), qimLib::ErrorDXFail);
    EXPECT_FALSE(Scene().HandleDeviceLoss());
}

TEST_F(DeviceSceneTest, DeviceCreationChecksItsArgumentsAndDropsTheAutomaticDepthBuffer)
{
    gfx::PresentParams params;
    params.backBufferWidth = 640;
    params.backBufferHeight = 480;
    // Asked for on purpose, to see that the scene removes it: the scene makes its own depth buffer
    // later, in the format it has chosen.
    params.enableAutoDepthStencil = true;
    params.autoDepthStencilFormat = Format::D16;
    EXPECT_THROW(Scene().CreateDevice(nullptr, params, 0, 0), qimLib::ErrorInvalidParam);
    system = gfx::CreateRecordingSystem();
    EXPECT_THROW(Scene().CreateDevice(system.Get(), params, 1, 0), qimLib::ErrorInvalidParam);

    // Only the first attempt fails. The same call succeeds further down, which shows that a failed
    // creation leaves the scene fit for another try.
    system->Log().FailCall("CreateDevice", 1, gfx::kErrNotAvailable);
    EXPECT_FALSE(Scene().CreateDevice(system.Get(), params, 0, gfx::kCreateSoftwareVertexProcessing));
    EXPECT_EQ(Scene().GetDevice(), nullptr);

    ASSERT_TRUE(Scene().CreateDevice(system.Get(), params, 0, gfx::kCreateSoftwareVertexProcessing));
    ASSERT_NE(Scene().GetDevice(), nullptr);
    EXPECT_FALSE(Scene().GetPresentParams().enableAutoDepthStencil);
    gfx::Ref<gfx::Surface> depth;
    // No depth buffer is bound yet, because the device objects have not been built.
    EXPECT_NE(Scene().GetDevice()->GetDepthStencilSurface(depth), gfx::kOk);
    // Software vertex processing gives the buffers the matching usage.
    EXPECT_TRUE(Scene().GetDynamicVBUsage() & gfx::kUsageSoftwareProcessing);
}

// The function edits the properties themselves, so everything that reads the settings later sees
// the effect as off. It writes "false", not the "off" a user may have typed, and it leaves
// settings alone that the card supports.
TEST_F(DeviceSceneTest, UnsupportedEffectsAreSwitchedOffInTheSettings)
{
    gfx::Caps weak = gfx::RecordingProfile::Minimal().caps;
    Scene().SetProperty("BumpMapping", "on");
    Scene().SetProperty("EMBM", "on");
    Scene().DisableUnsupportedEffects(gfx::RecordingProfile::Full().caps);
    EXPECT_EQ(Scene().GetProperty("BumpMapping"), "on");
    EXPECT_EQ(Scene().GetProperty("EMBM"), "on");
    Scene().DisableUnsupportedEffects(weak);
    EXPECT_EQ(Scene().GetProperty("BumpMapping"), "false");
    EXPECT_EQ(Scene().GetProperty("EMBM"), "false");

    // Shaders without modulation still lose bump mapping.
    gfx::Caps noModulate = gfx::RecordingProfile::Full().caps;
    noModulate.textureOpCaps &= ~(gfx::TextureOpCapBit(gfx::TextureOp::Modulate) |
                                  gfx::TextureOpCapBit(gfx::TextureOp::Modulate2x));
    Scene().SetProperty("BumpMapping", "on");
    Scene().DisableUnsupportedEffects(noModulate);
    EXPECT_EQ(Scene().GetProperty("BumpMapping"), "false");
}

TEST_F(DeviceSceneTest, DefaultDeviceStateAsListed)
{
    ASSERT_TRUE(MakeDevice(gfx::RecordingProfile::Minimal(), 640, 480, Format::R5G6B5));
    // Scramble a few states first, so the defaults are seen to be set.
    device()->SetRenderState(gfx::RenderState::Lighting, 1u);
    device()->SetRenderState(gfx::RenderState::CullMode, gfx::CullMode::None);
    device()->SetTextureStageState(1, gfx::TextureStageState::TexCoordIndex, 7u);
    Scene().SetDefaultDeviceState();

    using RS = gfx::RenderState;
    struct Expect {
        RS state;
        uint32_t value;
    };
    // Render states are plain 32-bit values, which is why the enums are cast. Float states such as
    // PointSize are stored by their bit pattern: 1.0f is 0x3F800000.
    const Expect expected[] = {
        {RS::DepthEnable, 1},
        {RS::FillMode, 3},
        {RS::ShadeMode, 2},
        {RS::DepthWriteEnable, 1},
        {RS::AlphaTestEnable, 0},
        {RS::LastPixel, 1},
        {RS::SrcBlend, static_cast<uint32_t>(gfx::BlendFactor::One)},
        {RS::DestBlend, static_cast<uint32_t>(gfx::BlendFactor::Zero)},
        {RS::CullMode, static_cast<uint32_t>(gfx::CullMode::CounterClockwise)},
        {RS::DepthFunc, static_cast<uint32_t>(gfx::CompareFunc::LessEqual)},
        {RS::AlphaFunc, static_cast<uint32_t>(gfx::CompareFunc::Always)},
        {RS::DitherEnable, 0}, // a 16-bit display, but the weak card cannot dither
        {RS::StencilMask, 0xFFFFFFFFu},
        {RS::StencilFunc, static_cast<uint32_t>(gfx::CompareFunc::Always)},
        {RS::StencilFail, static_cast<uint32_t>(gfx::StencilOp::Keep)},
        {RS::Clipping, 1},
        {RS::Lighting, 0},
        {RS::Ambient, 0xFFFFFFFFu},
        {RS::ColorVertex, 1},
        {RS::NormalizeNormals, 1},
        {RS::SoftwareVertexProcessing, 1},
        {RS::PointSize, gfx::FloatBits(1.0f)},
        {RS::PointSizeMax, gfx::FloatBits(1.0f)},
        {RS::MultisampleMask, 0xFFFFFFFFu},
        {RS::PatchEdgeStyle, 1},
        {RS::DebugMonitorToken, 1},
        {RS::ColorWriteEnable, 0xF},
        {RS::BlendOp, static_cast<uint32_t>(gfx::BlendOp::Add)},
    };
    for (const Expect& e : expected) {
        uint32_t value = 0;
        ASSERT_EQ(device()->GetRenderState(e.state, value), gfx::kOk);
        EXPECT_EQ(value, e.value) << gfx::RenderStateName(e.state);
    }

    using TS = gfx::TextureStageState;
    // Reads one state of one texture stage back from the device.
    auto stage = [this](uint32_t s, TS state) {
        uint32_t value = 0;
        device()->GetTextureStageState(s, state, value);
        return value;
    };
    // Stage 0 shows its texture unchanged and stage 1 is disabled, which ends the chain there.
    EXPECT_EQ(stage(0, TS::ColorOp), static_cast<uint32_t>(gfx::TextureOp::SelectArg1));
    EXPECT_EQ(stage(0, TS::AlphaArg1), static_cast<uint32_t>(gfx::TextureArg::Texture));
    EXPECT_EQ(stage(1, TS::ColorOp), static_cast<uint32_t>(gfx::TextureOp::Disable));
    EXPECT_EQ(stage(1, TS::AlphaArg1), static_cast<uint32_t>(gfx::TextureArg::Diffuse));
    // Was set to 7 above; the default for a stage is its own index.
    EXPECT_EQ(stage(1, TS::TexCoordIndex), 1u);
    EXPECT_EQ(stage(1, TS::MipFilter), static_cast<uint32_t>(gfx::TextureFilter::Linear));
    EXPECT_EQ(stage(1, TS::AddressW), static_cast<uint32_t>(gfx::TextureAddress::Wrap));
    // Only the card's two stages are touched.
    EXPECT_EQ(log().CountCalls("SetTexture"), 2u);
    EXPECT_FALSE(device()->CursorShown());
    EXPECT_TRUE(log().HasCall("SetCursorProperties(0, 0, null)")) << testing::PrintToString(log().CallTexts("SetCursorProperties"));

    // A 16-bit display on a card that dithers turns dithering on.
    uint32_t dither = 0;
    // The full card can dither, so with the display at 16 bits the state must now come out as 1,
    // against 0 on the weak card above.
    gfx::RecordingProfile full = gfx::RecordingProfile::Full();
    full.displayMode.format = Format::R5G6B5;
    ASSERT_TRUE(MakeDevice(full, 640, 480));
    Scene().SetDefaultDeviceState();
    device()->GetRenderState(RS::DitherEnable, dither);
    EXPECT_EQ(dither, 1u);
}

// Building and releasing for the scene is passed on to the objects of the current level. The probe
// counts the calls it gets, so a missing or doubled call shows up.
TEST_F(DeviceSceneTest, SceneDeviceObjectsReachTheCurrentLevel)
{
    ASSERT_TRUE(MakeDevice());
    CLoadedLevel* level = MakeLevel();
    ASSERT_NE(level, nullptr);
    auto* probe = new DeviceProbe("lamp");
    Scene().InsertObject(probe, level, true);
    // Inserted objects wait in a pending list; without this flush the probe would not yet be part
    // of the level when the device objects are made.
    level->FlushPendingObjects(&Scene());

    ASSERT_TRUE(Scene().CreateSceneDeviceObjects());
    EXPECT_TRUE(Scene().DeviceObjectsExist());
    EXPECT_EQ(probe->created, 1);
    EXPECT_EQ(probe->lastDevice, Scene().GetDevice());
    EXPECT_EQ(level->FindNamedObject("lamp"), probe);
    ASSERT_NE(Scene().GetLightManager(), nullptr);
    EXPECT_EQ(Scene().GetLightManager()->GetAllocationState(), -1); // allocation closed

    // Releasing undoes all of it: the probe is told once, the light manager is gone and the
    // registry is empty.
    ASSERT_TRUE(Scene().ReleaseOnDeviceLost());
    EXPECT_FALSE(Scene().DeviceObjectsExist());
    EXPECT_EQ(probe->released, 1);
    EXPECT_EQ(Scene().GetLightManager(), nullptr);
    EXPECT_TRUE(Scene().GetNamedObjects().empty());
}

// Walks through one full loss. HandleDeviceLoss is called once per frame and returns true when the
// frame has to be skipped. While the device is lost it only waits; once it can be reset, a single
// call releases everything, resets the device and builds it all again.
TEST_F(DeviceSceneTest, LossThenResetRebuildsEveryDeviceObject)
{
    ASSERT_TRUE(MakeDevice());
    Scene().SetProperty("MotionBlur", "on");
    CLoadedLevel* level = MakeLevel();
    auto* probe = new DeviceProbe("probe");
    Scene().InsertObject(probe, level, true);
    level->FlushPendingObjects(&Scene());
    // A texture made from pixels, drawn once before the loss.
    const uint32_t pixels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    qimTexture* texture = qimTexture::FromPixels("tile", 2, 2, 8, pixels, Format::A8R8G8B8, Format::A8R8G8B8, 1);
    Scene().RegisterTexture(texture);
    ASSERT_TRUE(Scene().CreateSceneDeviceObjects());
    ASSERT_TRUE(texture->SetOnStage(device(), 0));
    ASSERT_NE(texture->GetD3DTexture(), nullptr);
    // The registry must be this size again after the rebuild: fewer entries would mean an object
    // was not remade, more that an old one was not removed.
    const size_t registered = Scene().GetNamedObjects().size();
    EXPECT_FALSE(Scene().HandleDeviceLoss()); // nothing wrong: the frame is drawn

    log().SimulateLoss();
    // Emptying the log lets the count of Reset calls start at zero; the device stays lost.
    log().Clear();
    EXPECT_TRUE(Scene().HandleDeviceLoss()); // lost: the frame is skipped, nothing else happens
    EXPECT_EQ(log().CountCalls("Reset"), 0u);
    EXPECT_EQ(probe->released, 0);

    log().SimulateRegain();
    EXPECT_TRUE(Scene().HandleDeviceLoss()); // reset in this call: the frame is skipped too
    ASSERT_EQ(log().CountCalls("Reset"), 1u);
    EXPECT_EQ(log().Loss(), gfx::LossState::Operational);
    // Released once, and created twice in all: for the first build and again after the reset.
    EXPECT_EQ(probe->released, 1);
    EXPECT_EQ(probe->created, 2);
    EXPECT_TRUE(Scene().DeviceObjectsExist());
    EXPECT_TRUE(Scene().IsMotionBlurOn());
    EXPECT_EQ(Scene().GetNamedObjects().size(), registered);
    EXPECT_NE(Scene().GetDynamicVB(3), nullptr);
    // The texture gave its device copy back and makes a new one on its next bind.
    EXPECT_EQ(texture->GetD3DTexture(), nullptr);
    // Binding is what makes the new copy, so this has to come before the texture's pixels can be
    // read.
    ASSERT_TRUE(texture->SetOnStage(device(), 0));
    ASSERT_NE(texture->GetD3DTexture(), nullptr);
    gfx::LockedRect locked;
    ASSERT_EQ(texture->GetD3DTexture()->LockRect(0, locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
    // Pixel 1 is the second one in the first row. Its colour shows that the texture was refilled
    // from the kept pixels and not just created empty.
    EXPECT_EQ(static_cast<const uint32_t*>(locked.bits)[1], 0xFF00FF00u);
    texture->GetD3DTexture()->UnlockRect(0);
    EXPECT_FALSE(Scene().HandleDeviceLoss());
}

// A reset that fails cannot be repaired by the scene, so it logs what is still registered, as a
// hint to who holds a resource, and asks the program to quit with an exit code other than 0.
TEST_F(DeviceSceneTest, AFailedResetLogsTheRegistryAndQuitsAsAFailure)
{
    ASSERT_TRUE(MakeDevice());
    ASSERT_TRUE(Scene().CreateSceneDeviceObjects());
    int marker = 0;
    log().SimulateLoss();
    log().SimulateRegain();
    log().FailCall("Reset", 1, gfx::kErrDeviceLost);
    // An owner that did not give its resource back stays listed.
    Scene().ReleaseDeviceObjects();
    Scene().AddNamedObject("leaky font", &marker);
    NewLog();
    EXPECT_TRUE(Scene().HandleDeviceLoss());
    const std::string text = NewLog();
    EXPECT_NE(text.find("Failed to reset"), std::string::npos);
    char line[64];
    // The pointer is formatted here with %p as well, because its text differs between platforms
    // and cannot be written as a fixed string.
    std::snprintf(line, sizeof line, "leaky font  = %p", static_cast<void*>(&marker));
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_TRUE(platform::QuitRequested());
    EXPECT_NE(platform::QuitExitCode(), 0);
    EXPECT_FALSE(Scene().DeviceObjectsExist());
    // The registry holds the address of a local variable, so the entry must go before the test
    // returns and the variable dies.
    Scene().RemoveNamedObject(&marker);
}
