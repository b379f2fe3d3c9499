// Generated texture coordinates and texture transforms: camera-space reflection and
// normal into a cube map, camera-space positions projected through a matrix.
#include <cstring>

#include "GlFixture.h"
#include "platform/GfxFixtures.h"
#include "platform/gfx/TextureLoading.h"

namespace gfxtest {
namespace {

// Checks how the device generates texture coordinates and runs them through a stage's matrix, by
// drawing and reading pixels back. The fixture sets the camera and makes stage 0 show the bare
// texture colour, point sampled and clamped, so that a pixel tells which texel its coordinates
// hit. Two tests draw a plane that carries positions and normals but no coordinates, which leaves
// the generator as their only source; the last one sends its own pair through a matrix. Stage
// states and matrices are set before the draw between BeginScene and EndScene, and the capture
// follows.
struct NormalVertex {
    float x, y, z, nx, ny, nz;
};

// One colour per cube face, in face order (+x, -x, +y, -y, +z, -z).
const uint32_t kFaceColors[6] = {0xFFFF0000, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFF0000FF, 0xFFFFFF00};

// Quadrants and ExpectQuadrants work as a pair: with four different colours, a picture that comes
// out mirrored or upside down shows a wrong colour at the probes.
class TexGenTest : public GlFixture {
protected:
    void SetUp() override
    {
        // The base goes first, because the calls after it need its device.
        GlFixture::SetUp();
        SetCamera();
        device->SetTextureStageState(0, TextureStageState::ColorOp, TextureOp::SelectArg1);
        device->SetTextureStageState(0, TextureStageState::ColorArg1, TextureArg::Texture);
        // Point sampling without mip levels keeps neighbouring colours from mixing, so the tests
        // can compare for equality.
        device->SetTextureStageState(0, TextureStageState::MinFilter, TextureFilter::Point);
        device->SetTextureStageState(0, TextureStageState::MagFilter, TextureFilter::Point);
        device->SetTextureStageState(0, TextureStageState::MipFilter, TextureFilter::None);
        // Clamping matters for coordinates past 1: 1.39 stays on the last texel, where wrapping
        // would take it to 0.39 and the first one.
        device->SetTextureStageState(0, TextureStageState::AddressU, TextureAddress::Clamp);
        device->SetTextureStageState(0, TextureStageState::AddressV, TextureAddress::Clamp);
    }

    // A 2x2 texture: red, green over blue, white.
    Ref<Texture> Quadrants()
    {
        Ref<Texture> texture;
        EXPECT_EQ(device->CreateTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, texture), kOk);
        LockedRect locked;
        EXPECT_EQ(texture->LockRect(0, locked, nullptr, 0), kOk);
        const uint32_t rows[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0xFFFFFFFF}};
        // Rows are copied one at a time because the pitch may be larger than the 8 bytes that two
        // pixels take.
        for (int y = 0; y < 2; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, rows[y], 8);
        texture->UnlockRect(0);
        return texture;
    }

    // The corners share one normal, so a vector generated from it is the same across the plane. A
    // failed ASSERT in here only leaves this method; the calling test goes on to its EndScene.
    void DrawPlane(float z, Vector3 normal)
    {
        NormalVertex v[4] = {{-20, 20, z, normal.x, normal.y, normal.z}, {20, 20, z, normal.x, normal.y, normal.z},
            {-20, -20, z, normal.x, normal.y, normal.z}, {20, -20, z, normal.x, normal.y, normal.z}};
        // The format has to match NormalVertex: three floats of position, then three of normal.
        ASSERT_EQ(device->SetVertexShader(kFvfXyz | kFvfNormal), kOk);
        ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(NormalVertex)), kOk);
    }

    // The probes sit in the middle of each quarter of the screen, away from the edges where two
    // texels meet.
    void ExpectQuadrants()
    {
        Image image = Capture();
        EXPECT_EQ(Rgb(image.Argb(16, 16)), 0xFF0000u);
        EXPECT_EQ(Rgb(image.Argb(48, 16)), 0x00FF00u);
        EXPECT_EQ(Rgb(image.Argb(16, 48)), 0x0000FFu);
        EXPECT_EQ(Rgb(image.Argb(48, 48)), 0xFFFFFFu);
    }
};

TEST_F(TexGenTest, ReflectionVectorPicksTheCubeFaceItPointsAt)
{
    // The cube comes from a DDS file, faces in file order.
    std::vector<uint8_t> faces;
    // Lowest byte first gives B, G, R, A: red, 0xFFFF0000, becomes 00 00 FF FF. One pixel for each
    // of six faces makes 24 bytes.
    for (uint32_t c : kFaceColors)
        for (int i = 0; i < 4; ++i)
            faces.push_back(static_cast<uint8_t>(c >> (8 * i)));
    std::vector<uint8_t> file = gfxfixture::MakeDds(1, 1, 1, gfxfixture::DdsArgb(), true, faces);
    Ref<CubeTexture> cube;
    ASSERT_EQ(CreateCubeTextureFromFileInMemoryEx(*device, file.data(), file.size(), kDefaultValue, kDefaultValue, 0,
                  Format::Unknown, Pool::Managed, kDefaultValue, kDefaultValue, 0, nullptr, cube),
        kOk);
    device->SetTexture(0, cube.Get());
    // A cube look-up needs a direction, so three coordinates have to come through the transform.
    device->SetTextureStageState(0, TextureStageState::TextureTransformFlags, TextureTransformFlags::Count3);
    // With the viewer not local, the view direction is the same for the whole plane, so the one
    // pixel at the centre can stand for the case.
    device->SetRenderState(RenderState::LocalViewer, false);
    const float h = 0.70710678f;
    struct Case {
        uint32_t gen;
        Vector3 normal;
        CubeFace face;
    };
    // The viewer looks along +z: r = (0, 0, 1) - 2 n.z n.
    const Case cases[] = {{kTexCoordCameraSpaceReflectionVector, {0, 0, -1}, CubeFace::NegativeZ},
        {kTexCoordCameraSpaceReflectionVector, {h, 0, -h}, CubeFace::PositiveX},
        {kTexCoordCameraSpaceReflectionVector, {-h, 0, -h}, CubeFace::NegativeX},
        {kTexCoordCameraSpaceReflectionVector, {0, h, -h}, CubeFace::PositiveY},
        {kTexCoordCameraSpaceReflectionVector, {0, -h, -h}, CubeFace::NegativeY},
        {kTexCoordCameraSpaceNormal, {0, 0, 1}, CubeFace::PositiveZ},
        {kTexCoordCameraSpaceNormal, {0, -1, 0}, CubeFace::NegativeY}};
    // For the normal (h, 0, -h), n.z is -h and r = (0, 0, 1) + 2h (h, 0, -h) = (1, 0, 0), because
    // 2h * h is 1: the +x face. The last two cases use the normal itself as the direction.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "normal " << c.normal.x << " " << c.normal.y << " " << c.normal.z);
        device->SetTextureStageState(0, TextureStageState::TexCoordIndex, c.gen);
        Clear(0xFF000000);
        ASSERT_EQ(device->BeginScene(), kOk);
        DrawPlane(10.0f, c.normal);
        ASSERT_EQ(device->EndScene(), kOk);
        // The enumerator's value indexes kFaceColors, so the table and CubeFace have to keep the
        // same face order.
        EXPECT_EQ(Rgb(Capture().Argb(32, 32)), Rgb(kFaceColors[static_cast<uint32_t>(c.face)]))
            << std::hex << Capture().Argb(32, 32);
    }
    // A texture transform turns the vector before the look-up: a quarter turn about y
    // takes -z to -x.
    device->SetTextureStageState(0, TextureStageState::TexCoordIndex, kTexCoordCameraSpaceReflectionVector);
    device->SetTransform(TransformKind::Texture0, MatrixRotationY(-1.5707964f));
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawPlane(10.0f, {0, 0, -1});
    ASSERT_EQ(device->EndScene(), kOk);
    // The expected direction is worked out with the same matrix on the CPU, so the test follows
    // whichever way MatrixRotationY turns.
    Vector3 turned = Vec3TransformNormal({0, 0, -1}, MatrixRotationY(-1.5707964f));
    // The turned vector has to lie on the x axis, or the sign of x would not be enough to name the
    // face.
    EXPECT_NEAR(turned.x, turned.x < 0 ? -1.0f : 1.0f, 1e-5f);
    EXPECT_EQ(Rgb(Capture().Argb(32, 32)), Rgb(kFaceColors[turned.x > 0 ? 0 : 1]));
}

TEST_F(TexGenTest, ProjectedCameraSpacePositionsLandWhereTheProjectorSees)
{
    Ref<Texture> texture = Quadrants();
    device->SetTexture(0, texture.Get());
    device->SetTextureStageState(0, TextureStageState::TexCoordIndex, kTexCoordCameraSpacePosition);
    Matrix projection;
    device->GetTransform(TransformKind::Projection, projection);

    // Count 4, projected: the camera's own projection, then clip space to 0..1.
    Matrix toTexture = MatrixIdentity();
    // A clip position (x, y, z, w) becomes (0.5x + 0.5w, -0.5y + 0.5w, 0, w). Dividing by w maps
    // -1..1 to 0..1 and turns y over, since v grows downwards: x/w = -0.5 gives u = 0.25, the left
    // texel.
    toTexture.m[0][0] = 0.5f;
    toTexture.m[1][1] = -0.5f;
    toTexture.m[2][2] = 0.0f;
    toTexture.m[3][0] = 0.5f;
    toTexture.m[3][1] = 0.5f;
    device->SetTransform(TransformKind::Texture0, projection * toTexture);
    device->SetTextureStageState(0, TextureStageState::TextureTransformFlags,
        TextureTransformFlags::Count4 | kTextureTransformProjected);
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawPlane(10.0f, {0, 0, -1});
    ASSERT_EQ(device->EndScene(), kOk);
    ExpectQuadrants();

    // Count 3, projected by the third coordinate (rows (a 0 0 0) (0 b 0 0) (.5 .5 1 0)).
    Matrix water = MatrixIdentity();
    // A position (x, y, z) becomes (0.5x + 0.5z, -0.5y + 0.5z, z), and the divide by z leaves
    // 0.5x/z + 0.5. At z = 10, x = -5 gives 2.5 / 10 = 0.25.
    water.m[0][0] = 0.5f;
    water.m[1][1] = -0.5f;
    water.m[2][0] = 0.5f;
    water.m[2][1] = 0.5f;
    water.m[2][2] = 1.0f;
    water.m[3][3] = 1.0f;
    device->SetTransform(TransformKind::Texture0, water);
    device->SetTextureStageState(0, TextureStageState::TextureTransformFlags,
        TextureTransformFlags::Count3 | kTextureTransformProjected);
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawPlane(10.0f, {0, 0, -1});
    ASSERT_EQ(device->EndScene(), kOk);
    ExpectQuadrants();

    // Count 2 through a matrix whose last column is zero: nothing divides.
    Matrix flat{};
    // 0.05 is 0.5 / 10 and so belongs to the plane's distance of 10: x = -5 gives u = 0.25 without
    // a divide, the same picture as before.
    flat.m[0][0] = 0.05f;
    flat.m[1][1] = -0.05f;
    flat.m[3][0] = 0.5f;
    flat.m[3][1] = 0.5f;
    device->SetTransform(TransformKind::Texture0, flat);
    device->SetTextureStageState(0, TextureStageState::TextureTransformFlags, TextureTransformFlags::Count2);
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawPlane(10.0f, {0, 0, -1});
    ASSERT_EQ(device->EndScene(), kOk);
    ExpectQuadrants();
}

TEST_F(TexGenTest, TwoFloatCoordinatesTakeTheTranslationFromTheThirdRow)
{
    // (u, v) travels as (u, v, 1, 0): row 2 of the matrix moves it.
    Ref<Texture> texture = Quadrants();
    device->SetTexture(0, texture.Get());
    Matrix shift = MatrixIdentity();
    // Row 3, the usual place of a translation, stays zero here, so only a third coordinate of 1
    // can bring about the shift.
    shift.m[2][0] = 0.5f;
    device->SetTransform(TransformKind::Texture0, shift);
    device->SetTextureStageState(0, TextureStageState::TextureTransformFlags, TextureTransformFlags::Count2);
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawScreenRect(0, 0, 32, 32, 0xFFFFFFFF); // u 0..1 across, shifted to 0.5..1.5 (clamped)
    ASSERT_EQ(device->EndScene(), kOk);
    Image image = Capture();
    // Unshifted, this pixel would have u near 0.14 and show red; with 0.5 added it falls in the
    // right column.
    EXPECT_EQ(Rgb(image.Argb(4, 4)), 0x00FF00u);
    EXPECT_EQ(Rgb(image.Argb(28, 28)), 0xFFFFFFu);
}

} // namespace
} // namespace gfxtest
