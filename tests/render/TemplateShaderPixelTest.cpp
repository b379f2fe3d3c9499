// The template shaders of the data folder, loaded through the template path's loaders and
// run as translated programs on the OpenGL device, against the same shaders run on the
// CPU. Needs a display (scripts/test.sh runs the gl programs under Xvfb).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/ScopedWorkDir.h"
#include "platform/gfx/DeviceBase.h"
#include "platform/gfx/GlSystem.h"
#include "platform/gfx/ImageFile.h"
#include "render/DeviceMatrix.h"
#include "render/ShaderTestFiles.h"
#include "render/TangentBasis.h"
#include "render/TemplateShaderConstants.h"
#include "render/TemplateShaders.h"
#include "render/VertexShaderCpu.h"
#include "render/VertexTypes.h"
#include "support/PixelCompare.h"

namespace {

namespace gfx = platform::gfx;

// Opens a small device for each test and draws vertices as points through a vertex shader, then
// reads the back buffer. The expected pixels come from running the same shader source on the CPU
// with the device's own constants.
class TemplateShaderPixelTest : public ::testing::Test {
protected:
    // Sizes both the back buffer and the count texture. Texel() scales by a literal 64, and the
    // texture stores indices times four in a byte, so neither would fit another size.
    static constexpr uint32_t kSize = 64;

    void SetUp() override
    {
        system = gfx::CreateGlSystem();
        ASSERT_TRUE(system) << "the display did not open";
        gfx::PresentParams params;
        params.backBufferWidth = kSize;
        params.backBufferHeight = kSize;
        params.backBufferFormat = gfx::Format::A8R8G8B8;
        params.presentationInterval = gfx::kPresentIntervalImmediate;
        // A fatal failure here ends SetUp and keeps the test body from running, but TearDown still
        // runs, on references that may be empty.
        ASSERT_EQ(system->CreateDevice(0, gfx::DeviceType::Hardware, nullptr, gfx::kCreateHardwareVertexProcessing,
                      params, device),
            gfx::kOk);
        gfx::Caps caps;
        device->GetDeviceCaps(caps);
        ASSERT_TRUE(caps.devCaps & gfx::kDevCapsHwTransformAndLight);
        ASSERT_GE(gfx::ShaderVersionNumber(caps.vertexShaderVersion), 0x101u);
        device->SetRenderState(gfx::RenderState::Lighting, false);
        device->SetRenderState(gfx::RenderState::CullMode, gfx::CullMode::None);
        device->SetRenderState(gfx::RenderState::DepthEnable, false);
        // Each vertex becomes a square about three pixels wide, so the pixel nearest its centre is
        // covered however the position rounds.
        device->SetRenderStateF(gfx::RenderState::PointSize, 3.0f);
        device->SetTextureStageState(1, gfx::TextureStageState::ColorOp, gfx::TextureOp::Disable);
        device->SetTextureStageState(1, gfx::TextureStageState::AlphaOp, gfx::TextureOp::Disable);
        // The loaders open their files by relative path, so the shaders must be in the working
        // folder before a handle is asked for.
        shaderfiles::Install(dir.Path());
    }

    void TearDown() override
    {
        // Released from the child up: texture, device, then the system that made the device.
        gradient = nullptr;
        device = nullptr;
        system = nullptr;
    }

    // Stage 0 shows the diffuse colour, or a texture whose red and green count texels.
    void ShowDiffuse()
    {
        device->SetTexture(0, nullptr);
        device->SetTextureStageState(0, gfx::TextureStageState::ColorOp, gfx::TextureOp::SelectArg1);
        device->SetTextureStageState(0, gfx::TextureStageState::ColorArg1, gfx::TextureArg::Diffuse);
        device->SetTextureStageState(0, gfx::TextureStageState::AlphaOp, gfx::TextureOp::SelectArg1);
        device->SetTextureStageState(0, gfx::TextureStageState::AlphaArg1, gfx::TextureArg::Diffuse);
    }
    // Builds the texture on first use and keeps it for later cases, then makes the given stage
    // show it unlit. A pixel then tells which texel the shader's coordinates hit.
    void ShowTexelCounts(uint32_t stage)
    {
        if (!gradient) {
            ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, gradient),
                gfx::kOk);
            gfx::LockedRect rect;
            ASSERT_EQ(gradient->LockRect(0, rect, nullptr, 0), gfx::kOk);
            for (uint32_t y = 0; y < kSize; ++y)
                for (uint32_t x = 0; x < kSize; ++x) {
                    // Texel 63 gives 252, which still fits a byte, and dividing by four gets the
                    // index back: 252 to 255 all return 63.
                    const uint32_t argb = gfx::Argb(255, x * 4, y * 4, 0x80);
                    // Rows are stepped by the locked pitch, which may be wider than 64 texels
                    // times four bytes.
                    std::memcpy(static_cast<uint8_t*>(rect.bits) + y * rect.pitch + x * 4, &argb, 4);
                }
            gradient->UnlockRect(0);
        }
        device->SetTexture(stage, gradient.Get());
        device->SetTextureStageState(stage, gfx::TextureStageState::TexCoordIndex, stage);
        // Point sampling without mip levels returns one texel unchanged. A filtered colour would
        // mix neighbouring counts and no longer name a texel.
        device->SetTextureStageState(stage, gfx::TextureStageState::MinFilter, gfx::TextureFilter::Point);
        device->SetTextureStageState(stage, gfx::TextureStageState::MagFilter, gfx::TextureFilter::Point);
        device->SetTextureStageState(stage, gfx::TextureStageState::MipFilter, gfx::TextureFilter::None);
        // Coordinates leave the 0 to 1 range in these tests; wrapping matches the floor in
        // Texel().
        device->SetTextureStageState(stage, gfx::TextureStageState::AddressU, gfx::TextureAddress::Wrap);
        device->SetTextureStageState(stage, gfx::TextureStageState::AddressV, gfx::TextureAddress::Wrap);
        device->SetTextureStageState(stage, gfx::TextureStageState::ColorOp, gfx::TextureOp::SelectArg1);
        device->SetTextureStageState(stage, gfx::TextureStageState::ColorArg1, gfx::TextureArg::Texture);
        // Stage 1 is reached only while stage 0 is enabled, so stage 0 passes the diffuse colour
        // on and stage 1 then replaces it with the texture.
        if (stage == 1) {
            device->SetTextureStageState(0, gfx::TextureStageState::ColorOp, gfx::TextureOp::SelectArg1);
            device->SetTextureStageState(0, gfx::TextureStageState::ColorArg1, gfx::TextureArg::Diffuse);
        }
    }

    // Returns an image, so it checks with EXPECT: the ASSERT macros need a void function. Each
    // vertex is one point, which makes the vertex count the primitive count as well.
    gfx::Image Draw(uint32_t shader, const void* vertices, uint32_t count, uint32_t stride)
    {
        EXPECT_EQ(device->Clear(0, nullptr, gfx::kClearTarget, 0xFF000000u, 1.0f, 0), gfx::kOk);
        EXPECT_EQ(device->BeginScene(), gfx::kOk);
        EXPECT_EQ(device->SetVertexShader(shader), gfx::kOk);
        EXPECT_EQ(device->DrawPrimitiveUP(gfx::PrimitiveType::PointList, count, vertices, stride), gfx::kOk);
        EXPECT_EQ(device->EndScene(), gfx::kOk);
        gfx::Image image;
        EXPECT_EQ(gfx::CaptureBackBuffer(*device, image), gfx::kOk);
        return image;
    }

    // The CPU run reads the very registers the setters filled on the device, so both sides start
    // from equal constants. The pointer looks into the device's state and must not outlive it.
    const float* Constants()
    {
        return dynamic_cast<gfx::DeviceBase*>(device.Get())->State().vertexShaderConstants.data();
    }

    // Declared first and so destroyed last, after the device objects.
    ScopedWorkDir dir;
    gfx::Ref<gfx::System> system;
    gfx::Ref<gfx::Device> device;
    gfx::Ref<gfx::Texture> gradient;
};

// Clamps before scaling, as a colour output is clamped: 1.2 gives 255, and 0.5 gives 127.5,
// rounded up to 128.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The texel of a wrapped coordinate, or -1 too close to a texel edge to tell.
int Texel(float coordinate)
{
    // Taking off the floor wraps negative values too: 1.3 becomes 19.2 and gives texel 19, while
    // -0.25 becomes exactly 48, an edge, and gives -1.
    const float t = (coordinate - std::floor(coordinate)) * 64.0f;
    if (t - std::floor(t) < 0.1f || t - std::floor(t) > 0.9f)
        return -1;
    return static_cast<int>(t);
}

struct ShaderCase {
    const char* name;
    bool bump;      // 80-byte vertices, else VertexPNT
    bool dot3;      // the dot3 shader, else a caustic one
    uint32_t textureStage; // the stage whose coordinates the shader writes and the test reads
};

// Points of a grid in the scene's object space, with random normals, frames and texture
// pairs; the scene scales them up in the world and down again in the view, so that the
// caustic coordinates (world x and z times 0.0007) span more than a tile.
TEST_F(TemplateShaderPixelTest, TranslatedProgramsMatchTheCpu)
{
    const Matrix4 world = Matrix4::Scaling(400, 400, 400) * Matrix4::RotationY(0.35f) *
                          Matrix4::RotationX(0.25f) * Matrix4::Translation(120, -80, 2800);
    // Undoes the world scale, so the offset (120, -80, 2800) ends as (0.3, -0.2, 7) in view space,
    // well between the planes at 1 and 100.
    const Matrix4 view = Matrix4::Scaling(1.0f / 400, 1.0f / 400, 1.0f / 400);
    Matrix4 projection;
    const gfx::Matrix p = gfx::MatrixPerspectiveFovLH(1.2f, 1.0f, 1.0f, 100.0f);
    std::memcpy(projection.m, p.m, sizeof p.m);
    gfx::Light light;
    light.diffuse = {2.5f, 2.0f, 1.5f, 1.0f};
    const gfx::Vector3 d = gfx::Vec3Normalize({0.3f, -1.0f, 0.45f});
    light.direction[0] = d.x;
    light.direction[1] = d.y;
    light.direction[2] = d.z;
    // The light and transforms go to the device before any constants are set:
    // SetDot3ShaderConstants is handed just the projection and takes the rest from there.
    device->SetLight(0, light);
    device->SetTransform(gfx::TransformKind::World, ToDeviceMatrix(world));
    device->SetTransform(gfx::TransformKind::View, ToDeviceMatrix(view));
    device->SetTransform(gfx::TransformKind::Projection, p);
    CTemplateShaders shaders;

    // A fixed seed repeats the same vertices on each run. The generator carries on from case to
    // case, so the cases get different ones.
    std::mt19937 random(77);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto randomUnit = [&] { return Vec3(unit(random), unit(random), unit(random)).Normalized(); };

    // The dot3 shader writes its coordinates to both stages, so it runs twice, once for each.
    const ShaderCase cases[] = {
        {"dot3", true, true, 0}, {"caust", true, false, 0}, {"caust2", false, false, 0}, {"dot3 stage 1", true, true, 1}};
    for (const ShaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t shader = 0;
        if (c.dot3) {
            shader = shaders.Dot3(device.Get());
            ASSERT_EQ(SetDot3ShaderConstants(device.Get(), projection), gfx::kOk);
        } else {
            shader = c.bump ? shaders.Caust(device.Get()) : shaders.Caust2(device.Get());
            CausticShaderInputs in;
            in.world = world;
            in.view = view;
            in.projection = projection;
            in.time = 0.8f;
            in.fogEnd = 9.0f;
            ASSERT_EQ(SetCausticShaderConstants(device.Get(), in), gfx::kOk);
        }
        ASSERT_NE(shader, 0u);

        std::vector<VertexBump> bump;
        std::vector<VertexPNT> plain;
        std::vector<std::array<shadercpu::Vec, gfx::kShaderInputs>> inputs;
        for (int gy = -3; gy <= 3; ++gy)
            for (int gx = -3; gx <= 3; ++gx) {
                VertexBump v;
                // At depth 7 a step of 0.85 is about 5.7 pixels, enough to keep neighbouring
                // points apart after the tilt and the random depth.
                v.position = Vec3(gx * 0.85f, gy * 0.85f, unit(random) * 0.2f);
                // Lengths run from 0.5 to 1.5, so the caustic shaders have to normalise the normal
                // themselves.
                v.normal = randomUnit() * (1.0f + unit(random) * 0.5f);
                v.diffuse = 0xFFFFFFFFu;
                // Both pairs hold the same values, so the CPU input may be read from the first
                // one.
                v.u = v.u0 = unit(random) * 2.0f;
                v.v = v.v0 = unit(random) * 2.0f;
                v.s = randomUnit();
                v.t = randomUnit();
                v.sxt = randomUnit();
                std::array<shadercpu::Vec, gfx::kShaderInputs> in;
                // Registers the vertex does not feed keep (0, 0, 0, 1).
                in.fill({0, 0, 0, 1});
                in[0] = shadercpu::Input(&v.position.x, 3);
                in[1] = shadercpu::Input(&v.normal.x, 3);
                if (c.bump) {
                    // v2 reads the diffuse colour and the first pair: nothing uses it.
                    in[3] = shadercpu::Input(&v.u, 2);
                    // The frame goes to registers 5, 6 and 4, in the order of the bump declaration
                    // rather than by number.
                    in[5] = shadercpu::Input(&v.s.x, 3);
                    in[6] = shadercpu::Input(&v.t.x, 3);
                    in[4] = shadercpu::Input(&v.sxt.x, 3);
                    bump.push_back(v);
                } else {
                    in[2] = shadercpu::Input(&v.u, 2);
                    plain.push_back(VertexPNT{v.position, v.normal, v.u, v.v});
                }
                inputs.push_back(in);
            }
        // Taken after the loop, since a growing vector may move its storage.
        const void* vertices = c.bump ? static_cast<const void*>(bump.data()) : plain.data();
        const uint32_t stride = c.bump ? sizeof(VertexBump) : sizeof(VertexPNT);
        const uint32_t count = static_cast<uint32_t>(inputs.size());

        const gfx::VertexShaderCode code =
            shaderfiles::Code(c.dot3 ? "dot3_directional.vsh" : c.bump ? "caust.vsh" : "caust2.vsh");
        // The same vertices are drawn twice, first for the colour output and then for the texture
        // coordinates.
        ShowDiffuse();
        const gfx::Image colours = Draw(shader, vertices, count, stride);
        ShowTexelCounts(c.textureStage);
        const gfx::Image texels = Draw(shader, vertices, count, stride);
        // Puts stage 1 back as SetUp left it; otherwise its texture would cover the colours of a
        // following case.
        device->SetTexture(c.textureStage, nullptr);
        device->SetTextureStageState(1, gfx::TextureStageState::ColorOp, gfx::TextureOp::Disable);

        int coloursChecked = 0, texelsChecked = 0;
        std::vector<std::pair<int, int>> pixels;
        for (const auto& in : inputs) {
            const shadercpu::Outputs out = shadercpu::Run(code, in, Constants());
            // Divides by w and maps -1..1 to 0..64, so a centred point lands at 32. The next line
            // flips y, which grows downwards in the image.
            const float x = (out.position[0] / out.position[3] + 1.0f) * 0.5f * kSize;
            const float y = (1.0f - out.position[1] / out.position[3]) * 0.5f * kSize;
            const int px = static_cast<int>(std::lround(x)), py = static_cast<int>(std::lround(y));
            ASSERT_TRUE(px >= 1 && py >= 1 && px < static_cast<int>(kSize) - 1 && py < static_cast<int>(kSize) - 1)
                << x << "," << y;
            // Rounded centres three apart lie more than two apart before rounding. The pixel read
            // here is then over 2.5 from the neighbour's centre, out of reach of its 1.5 half
            // width.
            for (const auto& [qx, qy] : pixels)
                ASSERT_GE(std::max(std::abs(qx - px), std::abs(qy - py)), 3) << "points too close to tell apart";
            pixels.emplace_back(px, py);

            const uint32_t expected = gfx::Argb(255, Byte(out.diffuse[0]), Byte(out.diffuse[1]), Byte(out.diffuse[2]));
            const uint32_t drawn = colours.Argb(px, py);
            // Near rather than equal, because the two sides do their float arithmetic and rounding
            // separately.
            EXPECT_TRUE(ChannelsNear(drawn, expected, 3, 3))
                << std::hex << "pixel " << std::dec << px << "," << py << std::hex << " drawn " << drawn
                << " expected " << expected;
            ++coloursChecked;

            const shadercpu::Vec& t = out.texture[c.textureStage];
            const int tu = Texel(t[0]), tv = Texel(t[1]);
            // Skips just the texel check; the colour of this point has already been counted.
            if (tu < 0 || tv < 0)
                continue;
            const uint32_t texel = texels.Argb(px, py);
            EXPECT_EQ(((texel >> 16) & 0xFF) / 4, static_cast<uint32_t>(tu)) << px << "," << py << " u " << t[0];
            EXPECT_EQ(((texel >> 8) & 0xFF) / 4, static_cast<uint32_t>(tv)) << px << "," << py << " v " << t[1];
            ++texelsChecked;
        }
        EXPECT_EQ(coloursChecked, 49);
        // Keeps the skipping from emptying the test. The margins leave about 0.8 x 0.8 of each
        // texel, so some 31 of the 49 points should count.
        EXPECT_GT(texelsChecked, 20);
    }
}

} // namespace
