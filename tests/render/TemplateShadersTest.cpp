/*
 * Checks how the template shaders are loaded and cached, and that the constants set for them give
 * the right vertex outputs. The loading tests place files in a fresh folder, ask for handles, then
 * compare what the recording device and log.txt received. The constant tests put a light and
 * matrices in place, let the setters fill the device's registers and run the shader source on the
 * CPU with those registers, against results worked out separately. Files and device state must be
 * ready before the call that reads them.
 */
#include "render/TemplateShaders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/ScopedWorkDir.h"
#include "render/DeviceMatrix.h"
#include "render/RenderTestSupport.h"
#include "render/ShaderTestFiles.h"
#include "render/TangentBasis.h"
#include "render/TemplateShaderConstants.h"
#include "render/VertexShaderCpu.h"
#include "render/VertexTypes.h"

namespace {

// A recording device in a fresh working folder, with the log read back.
class TemplateShadersTest : public RecordingDeviceTest {
protected:
    // Returns the text added since the previous call and moves the offset on, so reading also uses
    // the text up. An empty answer means nothing was logged in between.
    std::string NewLog() { return dir.ReadAdded("log.txt", logOffset); }

    // An unknown handle gives an empty list, which fails the comparison instead of dereferencing
    // null.
    std::vector<uint32_t> Declaration(uint32_t handle)
    {
        const gfx::RecordedShader* shader = device->Shader(handle);
        return shader ? shader->declaration : std::vector<uint32_t>{};
    }

    ScopedWorkDir dir;
    size_t logOffset = 0;
};

TEST_F(TemplateShadersTest, TheShadersOfTheDataFolderLoadWithTheirDeclarations)
{
    shaderfiles::Install(dir.Path());
    CTemplateShaders shaders;
    const uint32_t dot3 = shaders.Dot3(device.Get()), caust = shaders.Caust(device.Get()),
                   caust2 = shaders.Caust2(device.Get());
    ASSERT_NE(dot3, 0u);
    ASSERT_NE(caust, 0u);
    ASSERT_NE(caust2, 0u);
    // The counts 9 and 5 include the end token, so a declaration that runs on or stops early does
    // not match.
    const std::vector<uint32_t> bump(kBumpShaderDeclaration, kBumpShaderDeclaration + 9),
        pnt(kPntShaderDeclaration, kPntShaderDeclaration + 5);
    // The last three registers come as 5, 6, 4: the tokens follow the order of the fields in the
    // vertex, not the register numbers.
    EXPECT_EQ(bump, (std::vector<uint32_t>{0x20000000, 0x40020000, 0x40020001, 0x40020002, 0x40010003, 0x40020005,
                        0x40020006, 0x40020004, 0xFFFFFFFF}));
    EXPECT_EQ(pnt, (std::vector<uint32_t>{0x20000000, 0x40020000, 0x40020001, 0x40010002, 0xFFFFFFFF}));
    EXPECT_EQ(Declaration(dot3), bump);
    EXPECT_EQ(Declaration(caust), bump);
    EXPECT_EQ(Declaration(caust2), pnt);
    // The dot3 shader is loaded from ready tokens in a .vso file, which must equal what its .vsh
    // source assembles to.
    EXPECT_EQ(device->Shader(dot3)->function, shaderfiles::Tokens("dot3_directional.vsh"));
    // Made once: asking again creates nothing.
    const size_t created = log().CountCalls("CreateVertexShader");
    EXPECT_EQ(shaders.Dot3(device.Get()), dot3);
    EXPECT_EQ(shaders.Caust(device.Get()), caust);
    EXPECT_EQ(shaders.Caust2(device.Get()), caust2);
    EXPECT_EQ(log().CountCalls("CreateVertexShader"), created);
    EXPECT_EQ(NewLog(), "");
}

TEST_F(TemplateShadersTest, AMissingDot3FileIsLoggedOnceAndSkipped)
{
    // The plain loader returns the failure code itself, while the class below turns it into 0, the
    // value for no shader.
    EXPECT_EQ(LoadDot3Shader(device.Get()), 0x80004005u);
    EXPECT_EQ(NewLog(), "Failed to create shader: hr = 0x80004005 'shaders\\dot3_directional.vso'\n");
    CTemplateShaders shaders;
    EXPECT_EQ(shaders.Dot3(device.Get()), 0u); // not the failure code as a handle
    EXPECT_EQ(NewLog(), "Failed to create shader: hr = 0x80004005 'shaders\\dot3_directional.vso'\n");
    // Not tried again, even once the file is there.
    shaderfiles::Install(dir.Path());
    // The failure is remembered for this shader, unlike the caustic ones, which are looked for
    // again on the next request.
    EXPECT_EQ(shaders.Dot3(device.Get()), 0u);
    EXPECT_EQ(NewLog(), "");
    EXPECT_EQ(log().CountCalls("CreateVertexShader"), 0u);
}

TEST_F(TemplateShadersTest, MissingCausticShadersAnswerMinusOneSilentlyAndAreTriedAgain)
{
    EXPECT_EQ(LoadCaustShader(device.Get()), 0xFFFFFFFFu);
    EXPECT_EQ(LoadCaust2Shader(device.Get()), 0xFFFFFFFFu);
    CTemplateShaders shaders;
    // The loaders' 0xFFFFFFFF becomes 0 here as well, so callers of the class have one value to
    // test for.
    EXPECT_EQ(shaders.Caust(device.Get()), 0u);
    EXPECT_EQ(shaders.Caust2(device.Get()), 0u);
    EXPECT_EQ(NewLog(), "");
    shaderfiles::Install(dir.Path());
    EXPECT_NE(shaders.Caust(device.Get()), 0u);
    EXPECT_NE(shaders.Caust2(device.Get()), 0u);
}

TEST_F(TemplateShadersTest, BrokenShaderFilesFailWithoutReachingTheDevice)
{
    shaderfiles::Install(dir.Path());
    const std::vector<uint32_t> tokens = shaderfiles::Tokens("dot3_directional.vsh");
    // There is no q7 register, so the text fails in the assembler; below, the same bytes also
    // stand in for a token file.
    const std::string bad = "vs.1.1\nmov oPos, q7\n";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    auto bytesOf = [](const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(p, p + size);
    };
    // Cutting three bytes leaves one byte of the last token, so the size is no multiple of four.
    // The text is 20 bytes, exactly five tokens long, so its size alone cannot give it away; its
    // content has to.
    const Case cases[] = {
        {"empty", {}},
        {"cut inside a token", bytesOf(tokens.data(), tokens.size() * 4 - 3)},
        {"without its end token", bytesOf(tokens.data(), (tokens.size() - 1) * 4)},
        {"text instead of tokens", bytesOf(bad.data(), bad.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the installed file, so each case starts from its own bytes.
        shaderfiles::WriteFile(dir.Path() / "shaders" / "dot3_directional.vso", c.bytes.data(), c.bytes.size());
        log().Clear();
        EXPECT_EQ(LoadDot3Shader(device.Get()), 0x80004005u);
        EXPECT_EQ(log().CountCalls("CreateVertexShader"), 0u);
        // Matches just the start of the line, as the logged code may differ from the 0x80004005
        // that the loader returns.
        EXPECT_NE(NewLog().find("Failed to create shader: hr = 0x"), std::string::npos);
    }
    // An assembly error in a caustic shader: -1, nothing logged.
    shaderfiles::WriteFile(dir.Path() / "shaders" / "caust.vsh", bad.data(), bad.size());
    EXPECT_EQ(LoadCaustShader(device.Get()), 0xFFFFFFFFu);
    EXPECT_EQ(NewLog(), "");
}

TEST_F(TemplateShadersTest, CreateShaderFromFileTakesVertexAndPixelKindsOnly)
{
    shaderfiles::Install(dir.Path());
    uint32_t handle = 0;
    EXPECT_EQ(CreateShaderFromFile(device.Get(), "shaders\\dot3_directional.vso", kBumpShaderDeclaration, 0,
                  kShaderKindVertex, handle),
        gfx::kOk);
    EXPECT_NE(handle, 0u);
    // The file is the one that loaded a moment ago, so the refusal comes from the kind 2 alone. It
    // is logged like a failed load.
    EXPECT_EQ(CreateShaderFromFile(device.Get(), "shaders\\dot3_directional.vso", kBumpShaderDeclaration, 0, 2, handle),
        gfx::kErrFail);
    EXPECT_EQ(NewLog(), "Failed to create shader: hr = 0x80004005 'shaders\\dot3_directional.vso'\n");
    // A device refusal is logged with its result.
    log().FailCall("CreateVertexShader", 1, gfx::kErrOutOfVideoMemory);
    EXPECT_EQ(CreateShaderFromFile(device.Get(), "shaders/dot3_directional.vso", kBumpShaderDeclaration, 0,
                  kShaderKindVertex, handle),
        gfx::kErrFail);
    EXPECT_EQ(NewLog(), "Failed to create shader: hr = 0x8876017c 'shaders/dot3_directional.vso'\n");
}

TEST_F(TemplateShadersTest, HandlesAreMadeAgainForAnotherDevice)
{
    shaderfiles::Install(dir.Path());
    CTemplateShaders shaders;
    // Fills the cache for the first device, so that the second request has an old handle it must
    // not reuse.
    ASSERT_NE(shaders.Caust(device.Get()), 0u);
    gfx::Ref<gfx::Device> other;
    gfx::PresentParams params;
    params.backBufferWidth = 64;
    params.backBufferHeight = 64;
    ASSERT_EQ(system->CreateDevice(0, gfx::DeviceType::Hardware, nullptr, 0, params, other), gfx::kOk);
    // Both devices write to one log, so it is cleared before counting the creation on the second.
    log().Clear();
    const uint32_t handle = shaders.Caust(other.Get());
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(log().CountCalls("CreateVertexShader"), 1u);
    // Equal handle numbers could come from either device, so the shader is looked up on the second
    // one itself.
    EXPECT_NE(static_cast<gfx::RecordingDevice*>(other.Get())->Shader(handle), nullptr);
}

// ---------------------------------------------------------------------------------
// The constant maps against the shaders of the data folder, run on the CPU.

using Vec4 = shadercpu::Vec;

// Inputs for a vertex that feeds nothing; the tests overwrite the registers that their shader
// reads.
std::array<Vec4, gfx::kShaderInputs> NoInputs()
{
    std::array<Vec4, gfx::kShaderInputs> inputs;
    inputs.fill(Vec4{0, 0, 0, 1});
    return inputs;
}

// Leaves out the translation row, since a direction has no place in space.
gfx::Vector3 Row(const gfx::Vector3& v, const Matrix4& m) // (v, 0) x m
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
        v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// Row vector times matrix, so products such as world * view * projection apply from left to right,
// and row 3 adds the translation.
Vec4 Point(const Vec3& p, const Matrix4& m) // (p, 1) x m
{
    Vec4 out{};
    for (int c = 0; c < 4; ++c)
        out[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    return out;
}

// The tolerance is absolute up to 1 and relative above it: with 1e-4, an expected 0.3 may be off
// by 0.0001 and an expected 15 by 0.0015. The count leaves out components a shader need not write.
void ExpectNear(const Vec4& actual, const Vec4& expected, int count, float tolerance)
{
    for (int i = 0; i < count; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance * std::max(1.0f, std::fabs(expected[i]))) << "component " << i;
}

struct Scene {
    Matrix4 world, view, projection;
    gfx::Light light;
};

// The scene turns, scales and shifts on several axes, so a transposed matrix or a wrong order of
// products changes the results.
Scene MakeScene()
{
    Scene s;
    s.world = Matrix4::Scaling(1.5f, 1.5f, 1.5f) * Matrix4::RotationY(0.6f) * Matrix4::RotationX(-0.3f) *
              Matrix4::Translation(2.0f, -1.0f, 14.0f);
    s.view = Matrix4::RotationY(0.1f) * Matrix4::Translation(-0.5f, 0.25f, 1.0f);
    const gfx::Matrix p = gfx::MatrixPerspectiveFovLH(1.2f, 1.0f, 1.0f, 200.0f);
    std::memcpy(s.projection.m, p.m, sizeof p.m);
    s.light.type = gfx::LightType::Directional;
    s.light.diffuse = {2.5f, 2.0f, 1.5f, 1.0f};
    const gfx::Vector3 d = gfx::Vec3Normalize({0.3f, -1.0f, 0.45f});
    s.light.direction[0] = d.x;
    s.light.direction[1] = d.y;
    s.light.direction[2] = d.z;
    s.light.range = 250.0f;
    return s;
}

TEST_F(TemplateShadersTest, Dot3ConstantsGiveTheLightInTangentSpace)
{
    const Scene s = MakeScene();
    // World, view and light must be on the device before the setter runs, as it is given the
    // projection alone.
    device->SetTransform(gfx::TransformKind::World, ToDeviceMatrix(s.world));
    device->SetTransform(gfx::TransformKind::View, ToDeviceMatrix(s.view));
    device->SetLight(0, s.light);
    ASSERT_EQ(SetDot3ShaderConstants(device.Get(), s.projection), gfx::kOk);
    const gfx::VertexShaderCode code = shaderfiles::Code("dot3_directional.vsh");

    const Vec3 position(0.7f, -1.2f, 0.4f), uv(0.25f, -0.75f, 0.0f);
    // The three axes are not at right angles, so the expected light has to come from one dot
    // product per axis and not from inverting the frame.
    const gfx::Vector3 frame[3] = {gfx::Vec3Normalize({1, 0.2f, 0}), gfx::Vec3Normalize({0.1f, -1, 0.3f}),
        gfx::Vec3Normalize({0.2f, 0.1f, 1})};
    auto inputs = NoInputs();
    inputs[0] = shadercpu::Input(&position.x, 3);
    inputs[3] = shadercpu::Input(&uv.x, 2);
    inputs[5] = shadercpu::Input(&frame[0].x, 3);
    inputs[6] = shadercpu::Input(&frame[1].x, 3);
    inputs[4] = shadercpu::Input(&frame[2].x, 3);
    const shadercpu::Outputs out = shadercpu::Run(code, inputs, device->State().vertexShaderConstants.data());

    ExpectNear(out.position, Point(position, s.world * s.view * s.projection), 4, 1e-4f);
    // The light's direction points away from it, while the shading needs the vector towards it.
    const gfx::Vector3 towards{-s.light.direction[0], -s.light.direction[1], -s.light.direction[2]};
    // The world scale of 1.5 lengthens all three products alike, and normalising takes it out
    // again.
    gfx::Vector3 tangentLight{gfx::Vec3Dot(Row(frame[0], s.world), towards),
        gfx::Vec3Dot(Row(frame[1], s.world), towards), gfx::Vec3Dot(Row(frame[2], s.world), towards)};
    tangentLight = gfx::Vec3Normalize(tangentLight);
    // Packs -1..1 into 0..1 for a colour: -1 becomes 0, 0 becomes 0.5 and 1 stays 1.
    ExpectNear(out.diffuse,
        {0.5f + 0.5f * tangentLight.x, 0.5f + 0.5f * tangentLight.y, 0.5f + 0.5f * tangentLight.z, 1.0f}, 4, 1e-4f);
    ExpectNear(out.texture[0], {0.25f, -0.75f, 0, 0}, 2, 1e-6f);
    ExpectNear(out.texture[1], {0.25f, -0.75f, 0, 0}, 2, 1e-6f);

    // A vertex without a frame gives the packed zero vector, not a NaN.
    inputs[4] = inputs[5] = inputs[6] = Vec4{0, 0, 0, 1};
    const shadercpu::Outputs flat = shadercpu::Run(code, inputs, device->State().vertexShaderConstants.data());
    ExpectNear(flat.diffuse, {0.5f, 0.5f, 0.5f, 1.0f}, 4, 1e-6f);
}

TEST_F(TemplateShadersTest, CausticConstantsLightFadeAndDriftTheCaustics)
{
    const Scene s = MakeScene();
    device->SetLight(0, s.light);
    struct Case {
        const char* shader;
        bool bumpPass;
        uint32_t normalRegister;
    };
    // The first shader serves two passes that differ in their colour constants, so it runs with
    // the flag on and off.
    const Case cases[] = {{"caust.vsh", true, 1}, {"caust.vsh", false, 1}, {"caust2.vsh", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shader) + (c.bumpPass ? " bump pass" : ""));
        CausticShaderInputs in;
        in.world = s.world;
        in.view = s.view;
        in.projection = s.projection;
        in.time = 1.3f;
        in.fogEnd = 30.0f;
        in.bumpPass = c.bumpPass;
        ASSERT_EQ(SetCausticShaderConstants(device.Get(), in), gfx::kOk);
        const gfx::VertexShaderCode code = shaderfiles::Code(c.shader);
        // The direction towards the light in object space.
        gfx::Matrix inverseWorld;
        ASSERT_TRUE(gfx::MatrixInverse(inverseWorld, nullptr, ToDeviceMatrix(s.world)));
        // Rather than taking each normal to the world, the light is brought into object space by
        // the inverse world matrix. The inverse also shrinks it by 1.5, so it is normalised
        // afterwards.
        const gfx::Vector3 objectLight = gfx::Vec3Normalize(gfx::Vec3TransformNormal(
            {-s.light.direction[0], -s.light.direction[1], -s.light.direction[2]}, inverseWorld));
        // Outside the bump pass the light's diffuse colour is scaled by 0.3: 2.5, 2, 1.5 and 1
        // give 0.75, 0.6, 0.45 and 0.3. The bump pass ignores that colour and has 0.8 in all four.
        const float colour[4] = {c.bumpPass ? 6.0f * 2 / 15 : 0.75f, c.bumpPass ? 6.0f * 2 / 15 : 0.6f,
            c.bumpPass ? 6.0f * 2 / 15 : 0.45f, c.bumpPass ? 6.0f * 2 / 15 : 0.3f};

        // The first normal has length 3 and must be normalised; the last is zero and has to end at
        // the minimum light.
        const struct {
            Vec3 position, normal;
        } vertices[] = {{{0.5f, 1.0f, -0.5f}, {0, 3, 0}}, {{-2, 0.5f, 2}, {1, -0.5f, 0.2f}}, {{1, -1, -3}, {0, 0, 0}}};
        for (const auto& v : vertices) {
            auto inputs = NoInputs();
            inputs[0] = shadercpu::Input(&v.position.x, 3);
            inputs[c.normalRegister] = shadercpu::Input(&v.normal.x, 3);
            const shadercpu::Outputs out = shadercpu::Run(code, inputs, device->State().vertexShaderConstants.data());
            ExpectNear(out.position, Point(v.position, s.world * s.view * s.projection), 4, 1e-4f);
            const Vec4 world = Point(v.position, s.world);
            // World x and z give the base coordinates and time moves them: at 1.3 the shift is
            // about 0.120 in u and 0.027 in v.
            ExpectNear(out.texture[0],
                {world[0] * 0.0007f + 0.125f * std::sin(1.3f), world[2] * 0.0007f + 0.1f * std::cos(1.3f), 0, 0}, 2,
                1e-5f);
            const gfx::Vector3 n = gfx::Vec3Normalize({v.normal.x, v.normal.y, v.normal.z});
            // Surfaces turned away from the light keep 0.05 of it, so the caustics do not vanish
            // there.
            const float lit = std::max(gfx::Vec3Dot(n, objectLight), 0.05f);
            const float depth = Point(v.position, s.world * s.view)[2];
            // Falls in a straight line from 1 at depth 1 to 0 at the fog end of 30; a depth of
            // 15.5 gives 14.5 / 29 = 0.5. Nearer and farther points are clamped.
            const float fade = std::clamp((30.0f - depth) / 29.0f, 0.0f, 1.0f);
            // Alpha is lit and faded along with the colour, so all four components are compared.
            ExpectNear(out.diffuse,
                {colour[0] * lit * fade, colour[1] * lit * fade, colour[2] * lit * fade, colour[3] * lit * fade}, 4,
                1e-4f);
            // The fog output carries the same fade that has already been multiplied into the
            // colour.
            EXPECT_NEAR(out.fog, fade, 1e-5f);
        }
    }
}

} // namespace
