// Vertex shaders on the OpenGL device: assembled text run as a GL program, checked
// against the fixed pipeline and against the same arithmetic done on the CPU.
#include <cmath>
#include <string>

#include "GlFixture.h"
#include "platform/gfx/ShaderAssembler.h"
#include "platform/gfx/ShaderTokens.h"

namespace gfxtest {
namespace {

// Adds two helpers to the shared fixture: one turns shader text into a device handle, the other
// loads a matrix into constant registers in the layout the dp4 and m4x4 instructions read.
class ShaderTest : public GlFixture {
protected:
    // The text is assembled to tokens first, and the tokens then go to the device with the vertex
    // declaration. The checks are EXPECT because ASSERT cannot be used in a function that returns
    // a value; after a failure the test goes on with whatever handle it got, and the assembler's
    // messages are in the output.
    uint32_t Create(const std::string& text, const std::vector<uint32_t>& declaration)
    {
        std::vector<uint32_t> tokens;
        std::string errors;
        EXPECT_EQ(AssembleShader(text.data(), text.size(), 0, tokens, &errors), kOk) << errors;
        uint32_t handle = 0;
        EXPECT_EQ(device->CreateVertexShader(declaration.data(), tokens.data(), handle, 0), kOk);
        return handle;
    }

    // Columns of a row-vector matrix, one per register, as the shaders' dot products need.
    void SetMatrixConstants(uint32_t reg, const Matrix& m)
    {
        // A dot product of the position with one register has to give one output coordinate, and
        // for row vectors that takes a column of the matrix. After transposing, the columns lie in
        // memory as rows and fill reg to reg + 3.
        Matrix t = MatrixTranspose(m);
        ASSERT_EQ(device->SetVertexShaderConstant(reg, t.Data(), 4), kOk);
    }
};

// The registers follow one another in the stream without gaps: 12 bytes of position into v0, then
// 4 bytes of colour into v1. That is the layout of ColorVertex, so the two must change together.
const std::vector<uint32_t> kColorDecl = {DeclStream(0), DeclReg(0, DeclType::Float3), DeclReg(1, DeclType::Color),
    kDeclEnd};

TEST_F(ShaderTest, TransformMatchesTheFixedPipelineAndTheCpu)
{
    Caps caps;
    device->GetDeviceCaps(caps);
    ASSERT_GE(ShaderVersionNumber(caps.vertexShaderVersion), 0x101u);
    SetCamera();
    // With row vectors the left matrix acts first, so the triangle turns about its own origin and
    // is then moved 8 units ahead.
    Matrix world = MatrixRotationY(0.4f) * MatrixTranslation(1.0f, -0.5f, 8.0f);
    device->SetTransform(TransformKind::World, world);
    const ColorVertex triangle[3] = {{-2, -2, 0, 0xFF20C040}, {0, 3, 1, 0xFF20C040}, {3, -1, -1, 0xFF20C040}};

    // The fixed pipeline draws first and gives the reference image. SetVertexShader takes a vertex
    // format here and a shader handle further down.
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetVertexShader(kColorFvf), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, triangle, sizeof(ColorVertex)), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    Image fixed = Capture();

    uint32_t shader = Create("vs.1.1\n"
                             "dp4 oPos.x, v0, c0\n"
                             "dp4 oPos.y, v0, c1\n"
                             "dp4 oPos.z, v0, c2\n"
                             "dp4 oPos.w, v0, c3\n"
                             "mov oD0, v1\n",
        kColorDecl);
    // The camera matrices are read back from the device, so the shader's constants are built from
    // the same values that the fixed pipeline used.
    Matrix view, projection;
    device->GetTransform(TransformKind::View, view);
    device->GetTransform(TransformKind::Projection, projection);
    SetMatrixConstants(0, world * view * projection);
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetVertexShader(shader), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, triangle, sizeof(ColorVertex)), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    Image shaded = Capture();

    uint32_t covered = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            // The images must match bit for bit, with no tolerance. ASSERT stops at the first
            // difference instead of reporting each pixel of a bad image.
            ASSERT_EQ(shaded.Argb(x, y), fixed.Argb(x, y)) << x << "," << y;
            covered += Rgb(shaded.Argb(x, y)) != 0;
        }
    // Two empty images would also be equal, so the triangle has to cover a fair number of pixels.
    EXPECT_GT(covered, 100u);
    // The projected centre of the triangle is covered, a corner of the screen is not.
    Viewport vp;
    device->GetViewport(vp);
    // The mean is taken after projection, on the screen. The centroid of the projected triangle is
    // always inside it, whatever perspective does to the shape.
    Vector3 centre{};
    for (const ColorVertex& v : triangle)
        centre = centre + Vec3Project({v.x, v.y, v.z}, vp, &projection, &view, &world) * (1.0f / 3.0f);
    EXPECT_EQ(Rgb(shaded.Argb(static_cast<uint32_t>(centre.x), static_cast<uint32_t>(centre.y))), 0x20C040u);
    EXPECT_EQ(Rgb(shaded.Argb(0, 0)), 0u);
}

TEST_F(ShaderTest, ArithmeticDefinitionsAndRelativeConstantsComputeAsOnTheCpu)
{
    struct NVertex {
        float x, y, z, nx, ny, nz;
    };
    // The normal goes to v2 and v1 is left out, so the registers of a declaration need not be
    // consecutive.
    const std::vector<uint32_t> decl = {DeclStream(0), DeclReg(0, DeclType::Float3), DeclReg(2, DeclType::Float3),
        kDeclEnd};
    // For the normal (0, 0, -1) the dp3 gives 0.8, and times c6 the diffuse output is (0.4, 0.8,
    // 0.2). The address register gets 2 from c5.y, so c[a0.x + 70] reads c72. c5 is defined in the
    // shader and is not uploaded below.
    uint32_t shader = Create("vs.1.1\n"
                             "def c5, 0, 2, 0, 0\n"
                             "m4x4 oPos, v0, c0\n"
                             "dp3 r0.x, v2, c4\n"
                             "max r0.x, r0.x, c5.x\n"
                             "mul oD0, r0.x, c6\n"
                             "mov a0.x, c5.y\n"
                             "mov oD1, c[a0.x + 70]\n",
        decl);
    // Identity transform: screen-filling quad in clip space.
    SetMatrixConstants(0, MatrixIdentity());
    const float light[4] = {0.6f, 0.0f, -0.8f, 0.0f}, color[4] = {0.5f, 1.0f, 0.25f, 1.0f},
                specular[4] = {0.1f, 0.0f, 0.2f, 0.0f};
    device->SetVertexShaderConstant(4, light, 1);
    device->SetVertexShaderConstant(6, color, 1);
    device->SetVertexShaderConstant(72, specular, 1);
    const NVertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1},
        {1, -1, 0.5f, 0, 0, -1}};
    // The same dot product on the CPU: -1 * -0.8, with the x and y terms zero.
    float lit = std::max(0.0f, 0.8f);
    for (bool specularOn : {false, true}) {
        SCOPED_TRACE(specularOn ? "specular" : "no specular");
        // The shader writes oD1 in both passes; this state decides whether it is added. The
        // expected colour goes from (0.4, 0.8, 0.2) to about (0.5, 0.8, 0.4).
        device->SetRenderState(RenderState::SpecularEnable, specularOn);
        Clear(0xFF000000);
        ASSERT_EQ(device->BeginScene(), kOk);
        ASSERT_EQ(device->SetVertexShader(shader), kOk);
        ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(NVertex)), kOk);
        ASSERT_EQ(device->EndScene(), kOk);
        auto byte = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
        uint32_t expected = 0;
        for (int i = 0; i < 3; ++i)
            expected |= byte(lit * color[i] + (specularOn ? specular[i] : 0.0f)) << (16 - 8 * i);
        EXPECT_TRUE(Near(Rgb(Capture().Argb(32, 32)), expected, 2)) << std::hex << Capture().Argb(32, 32) << " "
                                                                    << expected;
    }
    // The shader is still the current one when it is deleted, and its handle must stop working at
    // once.
    EXPECT_EQ(device->DeleteVertexShader(shader), kOk);
    EXPECT_EQ(device->SetVertexShader(shader), kErrInvalidCall);
}

TEST_F(ShaderTest, DeclarationWithoutAFunctionFeedsTheFixedPipeline)
{
    SetCamera();
    const std::vector<uint32_t> decl = {DeclStream(0), DeclReg(kDeclRegPosition, DeclType::Float3),
        DeclReg(kDeclRegDiffuse, DeclType::Color), kDeclEnd};
    uint32_t handle = 0;
    // A null function makes a handle that only describes the vertex layout, and the transforms and
    // stages of the fixed pipeline do the rest. The register numbers in the declaration tell it
    // which element is position and which is colour.
    ASSERT_EQ(device->CreateVertexShader(decl.data(), nullptr, handle, 0), kOk);
    const ColorVertex quad[4] = {{-20, 20, 10, 0xFF336699}, {20, 20, 10, 0xFF336699}, {-20, -20, 10, 0xFF336699},
        {20, -20, 10, 0xFF336699}};
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetVertexShader(handle), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ColorVertex)), kOk);
    // A stride shorter than the declaration is refused.
    EXPECT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, 12), kErrInvalidCall);
    // The refused draw must not disturb the scene: it still ends normally, and the quad drawn
    // before it is what the capture shows.
    ASSERT_EQ(device->EndScene(), kOk);
    EXPECT_EQ(Rgb(Capture().Argb(32, 32)), 0x336699u);
    // Broken declarations and functions are refused.
    const uint32_t noStream[] = {DeclReg(0, DeclType::Float3), kDeclEnd};
    // The register comes before any stream has been selected, so there is nothing for it to read
    // from.
    EXPECT_EQ(device->CreateVertexShader(noStream, nullptr, handle, 0), kErrInvalidCall);
    const uint32_t badCode[] = {0xFFFE0101, 0x42, 0x800F0000, kShaderEndToken};
    // The same declaration was accepted above without a function, so the refusal here can only
    // come from the code tokens.
    EXPECT_EQ(device->CreateVertexShader(decl.data(), badCode, handle, 0), kErrInvalidCall);
}

} // namespace
} // namespace gfxtest
