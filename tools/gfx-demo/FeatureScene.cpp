/*
 * Draws a four by two grid of animated panels, each showing one ability of the graphics device,
 * from light and fog to texture projection and a vertex shader. Build makes the meshes, textures,
 * shader and render helper and has to succeed before Draw, which uses them without checking. Draw
 * first renders a ball into a texture, then, inside one device scene, pairs a call to Panel with
 * the drawing method of each cell. Panel sets the viewport, clears it and puts the device states
 * back to a common baseline, so a method sets only what differs. The viewport it stores in m_panel
 * gives Camera the aspect ratio.
 */
#include "FeatureScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/ShaderAssembler.h"
#include "platform/gfx/ShaderTokens.h"
#include "platform/gfx/TextureLoading.h"
#include "platform/gfx/VertexFormat.h"

using namespace platform::gfx;

namespace {

constexpr float kPi = 3.14159265f;

// Handed to the device as raw memory with sizeof as the stride, so the field order must follow
// kGridFvf: position, normal, then one texture coordinate pair.
struct GridVertex {
    float x, y, z, nx, ny, nz, u, v;
};
constexpr uint32_t kGridFvf = kFvfXyz | kFvfNormal | kFvfTex1;

// A floor of cells x cells squares over [-half, half] in x and z at height 0.
std::vector<GridVertex> Floor(float half, uint32_t cells, float tiles)
{
    std::vector<GridVertex> v;
    auto at = [&](uint32_t i, uint32_t j) {
        float x = -half + 2 * half * static_cast<float>(i) / static_cast<float>(cells);
        float z = -half + 2 * half * static_cast<float>(j) / static_cast<float>(cells);
        // u grows with x while v falls with z, so the far edge is the top of the picture. With
        // half 12 and tiles 24, x from -12 to 12 gives u from 0 to 24, one repeat per unit.
        return GridVertex{x, 0, z, 0, 1, 0, (x / half * 0.5f + 0.5f) * tiles, (0.5f - z / half * 0.5f) * tiles};
    };
    for (uint32_t j = 0; j < cells; ++j)
        for (uint32_t i = 0; i < cells; ++i) {
            GridVertex a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
            // Two triangles share the diagonal a-d. Nothing is indexed, so a square costs six
            // vertices: 8 cells a side make 384 vertices, or 128 triangles.
            v.insert(v.end(), {c, d, a, a, d, b}); // clockwise seen from above
        }
    return v;
}

// Draws straight from the caller's memory with the states, textures and world matrix in force at
// the call. The format code goes through the same SetVertexShader call that DrawShader uses for
// m_shader, so it is set again for each list.
void DrawList(Device& device, const std::vector<GridVertex>& v)
{
    device.SetVertexShader(kGridFvf);
    device.DrawPrimitiveUP(PrimitiveType::TriangleList, static_cast<uint32_t>(v.size() / 3), v.data(), sizeof(GridVertex));
}

// Sets one texture stage for colour. Alpha follows by itself: a live stage passes the diffuse
// alpha through, and a disabled one is disabled for alpha too. SelectArg1 ignores its second
// argument, so no AlphaArg2 is set.
void Stage(Device& device, uint32_t stage, TextureOp op, TextureArg a1, TextureArg a2)
{
    device.SetTextureStageState(stage, TextureStageState::ColorOp, op);
    device.SetTextureStageState(stage, TextureStageState::ColorArg1, a1);
    device.SetTextureStageState(stage, TextureStageState::ColorArg2, a2);
    device.SetTextureStageState(stage, TextureStageState::AlphaOp,
        op == TextureOp::Disable ? TextureOp::Disable : TextureOp::SelectArg1);
    device.SetTextureStageState(stage, TextureStageState::AlphaArg1, TextureArg::Diffuse);
}

// The common starting point for the render-to-texture pass and for each panel. A new effect that
// changes a state other panels depend on needs that state restored here, or it leaks into the
// panels drawn after it.
void ResetStates(Device& device)
{
    device.SetRenderState(RenderState::Lighting, false);
    device.SetRenderState(RenderState::FogEnable, false);
    device.SetRenderState(RenderState::DepthEnable, true);
    device.SetRenderState(RenderState::CullMode, CullMode::None);
    device.SetRenderState(RenderState::AlphaBlendEnable, false);
    device.SetRenderState(RenderState::SpecularEnable, false);
    device.SetRenderState(RenderState::Ambient, 0xFF202020u);
    // With vertex colours off, lighting takes its colours from the material, which suits the grid
    // vertices since they carry none.
    device.SetRenderState(RenderState::ColorVertex, false);
    device.SetRenderState(RenderState::NormalizeNormals, true); // the balls are scaled
    for (uint32_t stage = 0; stage < 3; ++stage) {
        device.SetTexture(stage, nullptr);
        // Also ends the camera-space coordinate generation that some panels switch on, so that the
        // vertex's own texture coordinates count again.
        device.SetTextureStageState(stage, TextureStageState::TexCoordIndex, stage);
        device.SetTextureStageState(stage, TextureStageState::TextureTransformFlags, TextureTransformFlags::Disable);
        device.SetTextureStageState(stage, TextureStageState::AddressU, TextureAddress::Wrap);
        device.SetTextureStageState(stage, TextureStageState::AddressV, TextureAddress::Wrap);
        device.SetTextureStageState(stage, TextureStageState::MinFilter, TextureFilter::Linear);
        device.SetTextureStageState(stage, TextureStageState::MagFilter, TextureFilter::Linear);
        device.SetTextureStageState(stage, TextureStageState::MipFilter, TextureFilter::Linear);
        device.SetTransform(TextureTransform(stage), MatrixIdentity());
    }
    // Stage 0 passes on the vertex or lighting colour untextured, and the disabled stage 1 ends
    // the chain. Panels with a texture replace stage 0 afterwards.
    Stage(device, 0, TextureOp::SelectArg1, TextureArg::Diffuse, TextureArg::Current);
    Stage(device, 1, TextureOp::Disable, TextureArg::Texture, TextureArg::Current);
    // DrawLights turns on lights 0 and 1, while DrawFog sets only light 0; without this loop the
    // blue spot would still shine on the fog panel.
    for (uint32_t i = 0; i < 4; ++i)
        device.LightEnable(i, false);
    device.SetTransform(TransformKind::World, MatrixIdentity());
    Material m;
    m.diffuse = m.ambient = {1, 1, 1, 1};
    device.SetMaterial(m);
}

// Sets view and projection for a left-handed world where y is up. The aspect ratio comes from the
// viewport passed in, so Panel must have filled m_panel before a panel method calls this.
void Camera(Device& device, const Viewport& vp, Vector3 eye, Vector3 at)
{
    device.SetTransform(TransformKind::View, MatrixLookAtLH(eye, at, {0, 1, 0}));
    float aspect = static_cast<float>(vp.width) / static_cast<float>(vp.height);
    device.SetTransform(TransformKind::Projection, MatrixPerspectiveFovLH(0.9f, aspect, 0.1f, 100.0f));
}

void SetLight(Device& device, uint32_t index, const Light& light)
{
    device.SetLight(index, light);
    device.LightEnable(index, true);
}

// The direction is the way the light travels, not the way towards it: {0, -1, 0.3f} shines down
// from above. It is normalized here, so callers may pass any length but zero.
Light Directional(Vector3 direction, ColorValue color)
{
    Light l;
    l.type = LightType::Directional;
    l.diffuse = color;
    Vector3 d = Vec3Normalize(direction);
    l.direction[0] = d.x;
    l.direction[1] = d.y;
    l.direction[2] = d.z;
    return l;
}

// Packs an opaque colour with red in bits 16 to 23 and blue lowest. Values are clamped to 0..1 and
// rounded: 0.5 gives 127.5 + 0.5 = 128, or 0x80.
uint32_t Pack(float r, float g, float b)
{
    auto c = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return 0xFF000000u | (c(r) << 16) | (c(g) << 8) | c(b);
}

// An 8x8-square checker of two colours with a dark frame.
ColorValue Checker(Vector2 uv)
{
    if (uv.x < 0.03f || uv.y < 0.03f || uv.x > 0.97f || uv.y > 0.97f)
        return {0.1f, 0.1f, 0.1f, 1};
    // A square's colour follows from the parity of its column plus its row: uv (0.3, 0.1) is
    // column 2, row 0, an even sum, so blue.
    bool odd = (static_cast<int>(uv.x * 8) + static_cast<int>(uv.y * 8)) & 1;
    return odd ? ColorValue{0.95f, 0.8f, 0.3f, 1} : ColorValue{0.2f, 0.45f, 0.85f, 1};
}

// A DXT1 file of 64x64 with a full chain: a two-colour pattern on level 0 and one plain
// colour per smaller level, so that the level in use shows.
std::vector<uint8_t> CompressedFile()
{
    // DDS files are little-endian, so the lowest byte is written first whatever the host's byte
    // order.
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Four bytes of magic and a 124-byte header make up these 128 bytes; the offsets below count
    // from the start of the file, magic included.
    std::vector<uint8_t> file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    put32(file, 4, 124);
    put32(file, 8, 0x21007);
    put32(file, 12, 64);
    put32(file, 16, 64);
    // The number of levels, from 64 down to 1 texel. It must agree with levelColors and with the
    // loop that writes the blocks.
    put32(file, 28, 7);
    put32(file, 76, 32);
    put32(file, 80, 0x4);
    std::memcpy(&file[84], "DXT1", 4);
    put32(file, 108, 0x401008);
    // Colours in 5-6-5 bits: red, yellow, green, cyan, blue and magenta for levels 1 to 6. Entry 0
    // is unused, since level 0 has its own pair of colours.
    const uint16_t levelColors[7] = {0, 0xF800, 0xFFE0, 0x07E0, 0x07FF, 0x001F, 0xF81F};
    for (uint32_t level = 0, size = 64; level < 7; ++level, size = std::max(1u, size / 2)) {
        // A DXT1 block covers 4x4 texels, and the 2x2 and 1x1 levels still take a whole block. The
        // sides are 16, 8, 4, 2, 1, 1 and 1 blocks, 343 in total, or 2744 bytes after the header.
        uint32_t blocks = std::max(1u, size / 4);
        for (uint32_t by = 0; by < blocks; ++by)
            for (uint32_t bx = 0; bx < blocks; ++bx) {
                // On level 0 the first colour is the larger, which selects DXT1's four-colour
                // mode. On the others both colours are equal and index 0 is used throughout, so
                // the block is plain.
                uint16_t c0 = level ? levelColors[level] : 0xFFFF, c1 = level ? levelColors[level] : 0x4208;
                // Two bits per texel, lowest first. 0x55555555 is index 1 everywhere, a plain dark
                // block; 0x05AF05AF alternates rows of indices 3,3,2,2 and 1,1,0,0, so the block
                // shows both colours and their two blends.
                uint32_t indices = level ? 0u : (((bx + by) & 1) ? 0x55555555u : 0x05AF05AFu);
                const uint8_t block[8] = {static_cast<uint8_t>(c0), static_cast<uint8_t>(c0 >> 8),
                    static_cast<uint8_t>(c1), static_cast<uint8_t>(c1 >> 8), static_cast<uint8_t>(indices),
                    static_cast<uint8_t>(indices >> 8), static_cast<uint8_t>(indices >> 16),
                    static_cast<uint8_t>(indices >> 24)};
                file.insert(file.end(), block, block + 8);
            }
    }
    return file;
}

// DrawShader fills the constants this reads: c4 the light, c5 the colour, and matrices from c8 and
// c40. v2.x is a register offset, so the vertices of ring 2 carry 8 and use c16 to c19. The max of
// r1.x and its negative is the absolute value, which lights a face from either side; c3 is the
// base colour added on top.
const char* kTwistShader = "vs.1.1\n"
                           "; v0 position, v1 normal, v2.x row of the matrix palette\n"
                           "def c3, 0.2, 0.2, 0.25, 1\n"
                           "mov a0.x, v2.x\n"
                           "m4x4 oPos, v0, c[a0.x + 8]\n"
                           "m3x3 r0.xyz, v1, c[a0.x + 40]\n"
                           "dp3 r1.x, r0, c4\n"
                           "max r1.x, r1.x, -r1.x\n"
                           "mad oD0, r1.x, c5, c3\n";

// The layout must match the declaration in BuildShader: three floats, three floats, one float. row
// holds the ring number times four, a register offset and not the ring itself.
struct TwistVertex {
    float x, y, z, nx, ny, nz, row;
};

} // namespace

// Stops at the first failure, reports it on stderr and returns false. The coarse sphere serves the
// lit scenes; the finer one serves the balls whose texture coordinates are generated per vertex
// from normals or reflections, where large facets would show.
bool FeatureScene::Build(Device& device)
{
    if (Failed(CreateSphere(device, 1.0f, 12, 10, m_sphere)) || Failed(CreateSphere(device, 1.0f, 32, 24, m_ball))) {
        std::fprintf(stderr, "gfx-demo: cannot build the spheres\n");
        return false;
    }
    if (!BuildTextures(device) || !BuildShader(device))
        return false;
    // Size and colour format repeat those of m_target, the surface this helper draws into, and
    // must change with it.
    if (Failed(CreateRenderToSurface(device, 256, 256, Format::A8R8G8B8, true, Format::D24S8, m_helper))) {
        std::fprintf(stderr, "gfx-demo: cannot make the render-to-surface helper\n");
        return false;
    }
    return true;
}

// ok runs through the whole method: after a failure the later steps are skipped, and a single
// message is printed at the end.
bool FeatureScene::BuildTextures(Device& device)
{
    bool ok = Succeeded(device.CreateTexture(128, 128, 0, 0, Format::A8R8G8B8, Pool::Managed, m_checker)) &&
              Succeeded(FillTexture(m_checker.Get(), [](Vector2 uv, Vector2) { return Checker(uv); }));
    // Normal map: a grid of domes, normals packed as colours.
    ok = ok && Succeeded(device.CreateTexture(128, 128, 0, 0, Format::A8R8G8B8, Pool::Managed, m_normalMap)) &&
         Succeeded(FillTexture(m_normalMap.Get(), [](Vector2 uv, Vector2) {
             float x = std::fmod(uv.x * 4, 1.0f) * 2 - 1, y = std::fmod(uv.y * 4, 1.0f) * 2 - 1;
             float r2 = x * x + y * y;
             // Within a dome the normal leans away from its centre; y is negated because v runs
             // down the picture. The limit of 0.8 keeps the root's argument at 0.28 or more, and
             // texels outside the dome are flat.
             Vector3 n = r2 < 0.8f ? Vector3{x, -y, std::sqrt(1.0f - r2 * 0.9f)} : Vector3{0, 0, 1};
             n = Vec3Normalize(n);
             // Maps -1..1 to 0..1, so the flat normal (0, 0, 1) is stored as (0.5, 0.5, 1).
             // DrawDot3 packs its light vector the same way.
             return ColorValue{n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f, 1};
         }));
    // Cube map: each face a gradient of its own colour.
    ok = ok && Succeeded(device.CreateCubeTexture(64, 1, 0, Format::A8R8G8B8, Pool::Managed, m_cube));
    const ColorValue faces[6] = {{1, 0.3f, 0.2f, 1}, {0.2f, 0.9f, 0.9f, 1}, {0.95f, 0.95f, 1, 1}, {0.25f, 0.2f, 0.1f, 1},
        {0.3f, 0.5f, 1, 1}, {1, 0.85f, 0.2f, 1}};
    for (uint32_t f = 0; ok && f < 6; ++f) {
        LockedRect locked;
        ok = Succeeded(m_cube->LockRect(static_cast<CubeFace>(f), 0, locked, nullptr, 0));
        for (uint32_t y = 0; ok && y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                // Brightness falls from 1.0 in the top row to 0.45 in row 63.
                float shade = 0.45f + 0.55f * (1.0f - static_cast<float>(y) / 63.0f);
                bool line = (x % 16 == 0) || (y % 16 == 0);
                float k = line ? 0.5f : shade;
                uint32_t c = Pack(faces[f].r * k, faces[f].g * k, faces[f].b * k);
                // Rows are stepped by the pitch the lock returned, since a row may take more than
                // its 64 * 4 = 256 bytes.
                std::memcpy(static_cast<uint8_t*>(locked.bits) + y * static_cast<uint32_t>(locked.pitch) + x * 4, &c, 4);
            }
        // Only a face that was locked is unlocked.
        if (ok)
            m_cube->UnlockRect(static_cast<CubeFace>(f), 0);
    }
    std::vector<uint8_t> dds = CompressedFile();
    ok = ok && Succeeded(CreateTextureFromFileInMemoryEx(device, dds.data(), dds.size(), kDefaultValue, kDefaultValue,
                   kDefaultValue, 0, Format::Unknown, Pool::Managed, kDefaultValue, kDefaultValue, 0, nullptr,
                   m_compressed));
    // A single level, which is why DrawRenderTarget turns mip filtering off.
    ok = ok && Succeeded(device.CreateTexture(256, 256, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, m_target));
    if (!ok)
        std::fprintf(stderr, "gfx-demo: cannot build the feature textures\n");
    return ok;
}

bool FeatureScene::BuildShader(Device& device)
{
    std::vector<uint32_t> tokens;
    std::string errors;
    if (Failed(AssembleShader(kTwistShader, std::strlen(kTwistShader), 0, tokens, &errors))) {
        std::fprintf(stderr, "gfx-demo: shader: %s\n", errors.c_str());
        return false;
    }
    // Feeds v0, v1 and v2 from one stream in the field order of TwistVertex; a change to either
    // must be made in both, and in the shader's inputs.
    const uint32_t declaration[] = {DeclStream(0), DeclReg(0, DeclType::Float3), DeclReg(1, DeclType::Float3),
        DeclReg(2, DeclType::Float1), kDeclEnd};
    if (Failed(device.CreateVertexShader(declaration, tokens.data(), m_shader, 0))) {
        std::fprintf(stderr, "gfx-demo: the device runs no vertex shaders\n");
        return false;
    }
    return true;
}

// Cells are numbered 0 to 7, left to right and top row first. At 800x600, cell 5 starts at (200,
// 300) and measures 198x298; the two pixels left over form the gap between panels. The window must
// be large enough for w and h to exceed 2, as the subtraction is unsigned.
void FeatureScene::Panel(Device& device, int index, uint32_t width, uint32_t height)
{
    uint32_t columns = 4, rows = 2;
    uint32_t w = width / columns, h = height / rows;
    m_panel = Viewport{static_cast<uint32_t>(index % 4) * w, static_cast<uint32_t>(index / 4) * h, w - 2, h - 2, 0, 1};
    device.SetViewport(m_panel);
    // Entry 1 equals the fog colour in DrawFog, so fully fogged balls and floor merge into the
    // background.
    const uint32_t backgrounds[8] = {0xFF101418, 0xFF8090A0, 0xFF182028, 0xFF101010, 0xFF202830, 0xFF283018,
        0xFF101828, 0xFF181818};
    // Clear is confined to the current viewport, so the viewport has to be set first or the
    // neighbouring panels would be wiped.
    device.Clear(0, nullptr, kClearTarget | kClearDepth, backgrounds[index], 1.0f, 0);
    ResetStates(device);
}

// Returns the failure of the device's BeginScene before any panel is drawn, otherwise the result
// of EndScene. If the helper cannot begin, the texture pass is skipped and the panels are still
// drawn.
Result FeatureScene::Draw(Device& device, float time, uint32_t width, uint32_t height)
{
    // The render-to-texture pass comes first, outside the frame's scene.
    ResetStates(device);
    Ref<Surface> level;
    m_target->GetSurfaceLevel(0, level);
    if (Succeeded(m_helper->BeginScene(level.Get(), nullptr))) {
        device.Clear(0, nullptr, kClearTarget | kClearDepth, 0xFF205060, 1.0f, 0);
        device.SetTransform(TransformKind::View, MatrixLookAtLH({0, 0.8f, -3.2f}, {0, 0, 0}, {0, 1, 0}));
        // The aspect ratio is 1 because the target is square; Camera is not used here, as m_panel
        // describes a cell of the window.
        device.SetTransform(TransformKind::Projection, MatrixPerspectiveFovLH(0.9f, 1.0f, 0.1f, 100.0f));
        device.SetRenderState(RenderState::Lighting, true);
        SetLight(device, 0, Directional({0.4f, -0.6f, 0.7f}, {1, 1, 1, 1}));
        device.SetTexture(0, m_checker.Get());
        Stage(device, 0, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current);
        // The checker wrapped round the ball by its camera-space normal.
        device.SetTextureStageState(0, TextureStageState::TexCoordIndex, kTexCoordCameraSpaceNormal);
        device.SetTextureStageState(0, TextureStageState::TextureTransformFlags, TextureTransformFlags::Count2);
        // Turns a normal's x and y from -1..1 into texture coordinates, with y flipped as v runs
        // down. Vectors are rows, so the offset of 0.5 sits in row 3: a normal facing the camera,
        // (0, 0, -1), lands on the centre (0.5, 0.5).
        Matrix spin = MatrixScaling(0.5f, -0.5f, 1.0f) * MatrixRotationZ(time);
        spin.m[2][0] = spin.m[2][1] = 0; // z of the normal plays no part
        spin.m[3][0] = 0.5f;
        spin.m[3][1] = 0.5f;
        device.SetTransform(TransformKind::Texture0, spin);
        device.SetTransform(TransformKind::World, MatrixRotationY(time));
        m_ball->DrawSubset(0);
        m_helper->EndScene();
    }

    if (Result r = device.BeginScene(); Failed(r))
        return r;
    Panel(device, 0, width, height);
    DrawLights(device, time);
    Panel(device, 1, width, height);
    DrawFog(device, time);
    Panel(device, 2, width, height);
    DrawReflection(device, time);
    Panel(device, 3, width, height);
    DrawProjection(device, time);
    Panel(device, 4, width, height);
    DrawRenderTarget(device, time);
    Panel(device, 5, width, height);
    DrawCompressed(device, time);
    Panel(device, 6, width, height);
    DrawShader(device, time);
    Panel(device, 7, width, height);
    DrawDot3(device, time);
    // Back to the whole window, so that what is drawn after this call is not confined to the last
    // cell.
    Viewport whole{0, 0, width, height, 0, 1};
    device.SetViewport(whole);
    return device.EndScene();
}

// A point light circling over a floor (its range ends the pool of light) and a blue
// spot light from above.
void FeatureScene::DrawLights(Device& device, float time)
{
    Camera(device, m_panel, {0, 5, -6}, {0, 0, 0.5f});
    device.SetRenderState(RenderState::Lighting, true);
    device.SetRenderState(RenderState::Ambient, 0xFF101010u);
    Light point;
    point.type = LightType::Point;
    point.diffuse = {1.0f, 0.75f, 0.4f, 1};
    point.position[0] = 2.5f * std::cos(time);
    point.position[1] = 1.0f;
    point.position[2] = 2.5f * std::sin(time);
    // Brightness is 1 / (0.2 + 0.4 d): about 1.67 at distance 1 and still 0.625 at 3.5, where the
    // range cuts it off, so the pool has a hard edge.
    point.attenuation0 = 0.2f;
    point.attenuation1 = 0.4f;
    point.range = 3.5f;
    SetLight(device, 0, point);
    Light spot;
    spot.type = LightType::Spot;
    spot.diffuse = {0.3f, 0.5f, 1.0f, 1};
    spot.position[0] = -1.5f;
    spot.position[1] = 4.0f;
    spot.position[2] = 1.5f;
    spot.direction[1] = -1.0f;
    spot.direction[2] = 0.0f;
    // Theta and phi are full cone angles in radians. From a height of 4 the fully lit circle has a
    // radius of about 0.7 and the light fades out at about 1.7.
    spot.theta = 0.35f;
    spot.phi = 0.8f;
    spot.falloff = 1.0f;
    spot.attenuation0 = 1.0f;
    spot.range = 20.0f;
    SetLight(device, 1, spot);
    // Light is computed per vertex, so the floor needs a fine grid for round pools: 48 cells over
    // 8 units put a vertex every sixth of a unit.
    DrawList(device, Floor(4.0f, 48, 1.0f));
    // Vectors are rows, so the scale on the left applies first. The unit ball gets radius 0.6 and,
    // lifted by 0.6, rests on the floor.
    device.SetTransform(TransformKind::World, MatrixScaling(0.6f, 0.6f, 0.6f) * MatrixTranslation(0.5f, 0.6f, 0.0f));
    m_sphere->DrawSubset(0);
}

// Balls marching into linear fog.
void FeatureScene::DrawFog(Device& device, float time)
{
    Camera(device, m_panel, {0, 1.2f, -3}, {0, 0.6f, 4});
    device.SetRenderState(RenderState::Lighting, true);
    SetLight(device, 0, Directional({0.3f, -0.8f, 0.5f}, {1, 0.95f, 0.85f, 1}));
    device.SetRenderState(RenderState::FogEnable, true);
    device.SetRenderState(RenderState::FogColor, 0xFF8090A0u);
    device.SetRenderState(RenderState::FogTableMode, FogMode::Linear);
    device.SetRenderStateF(RenderState::FogStart, 2.0f);
    // Linear fog keeps (22 - d) / 20 of the object's colour: everything up to distance 2, half at
    // 12 and nothing from 22 on.
    device.SetRenderStateF(RenderState::FogEnd, 22.0f);
    Material m;
    m.diffuse = {0.9f, 0.3f, 0.2f, 1};
    m.ambient = {0.9f, 0.3f, 0.2f, 1};
    device.SetMaterial(m);
    for (int i = 0; i < 7; ++i) {
        float z = 1.0f + 3.0f * static_cast<float>(i) - std::fmod(time, 3.0f);
        float x = (i & 1) ? 1.2f : -1.2f;
        device.SetTransform(TransformKind::World, MatrixScaling(0.6f, 0.6f, 0.6f) * MatrixTranslation(x, 0.6f, z));
        m_sphere->DrawSubset(0);
    }
    m.diffuse = m.ambient = {0.5f, 0.6f, 0.4f, 1};
    device.SetMaterial(m);
    // Moves the 24-unit floor to z from -2 to 22. Seen from z = -3 its far edge lies beyond the
    // fog end, so it fades out and shows no border.
    device.SetTransform(TransformKind::World, MatrixTranslation(0, 0, 10));
    DrawList(device, Floor(12.0f, 24, 1.0f));
}

// A mirror ball: the reflection vector, turned back into world space by the texture
// matrix, looks up the cube map.
void FeatureScene::DrawReflection(Device& device, float time)
{
    Vector3 eye{3.2f * std::sin(time * 0.5f), 1.0f, -3.2f * std::cos(time * 0.5f)};
    Camera(device, m_panel, eye, {0, 0, 0});
    Matrix view, inverse;
    device.GetTransform(TransformKind::View, view);
    MatrixInverse(inverse, nullptr, view);
    // A reflection vector is a direction, so only the rotation of the camera matrix may act on it;
    // the camera's position would shift the lookup.
    inverse.m[3][0] = inverse.m[3][1] = inverse.m[3][2] = 0;
    device.SetTexture(0, m_cube.Get());
    Stage(device, 0, TextureOp::SelectArg1, TextureArg::Texture, TextureArg::Current);
    device.SetTextureStageState(0, TextureStageState::TexCoordIndex, kTexCoordCameraSpaceReflectionVector);
    // A cube map is looked up with three coordinates, so three must come out of the texture
    // matrix.
    device.SetTextureStageState(0, TextureStageState::TextureTransformFlags, TextureTransformFlags::Count3);
    // Uses the direction from the eye to each vertex instead of one fixed direction, so the
    // reflection varies over the ball as it does from close by.
    device.SetRenderState(RenderState::LocalViewer, true);
    device.SetTransform(TransformKind::Texture0, inverse);
    device.SetTransform(TransformKind::World, MatrixScaling(1.4f, 1.4f, 1.4f));
    m_ball->DrawSubset(0);
}

// A slide projector sweeping the checker over a floor and a ball.
void FeatureScene::DrawProjection(Device& device, float time)
{
    Camera(device, m_panel, {0, 4, -5}, {0, 0, 0.5f});
    Matrix view, inverse;
    device.GetTransform(TransformKind::View, view);
    MatrixInverse(inverse, nullptr, view);
    Vector3 from{2.0f * std::sin(time * 0.7f), 5.0f, 2.0f * std::cos(time * 0.7f) - 1.0f};
    // The projector looks almost straight down, where y as the up vector would be nearly parallel
    // to its view; z is used instead.
    Matrix projector = MatrixLookAtLH(from, {0, 0, 0.5f}, {0, 0, 1}) * MatrixPerspectiveFovLH(0.7f, 1.0f, 1.0f, 20.0f);
    // Takes clip space, -1..1 with y up, to texture space, 0..1 with v down. The offsets in row 3
    // are multiplied by w, so they come out as 0.5 after the division: x = w gives (0.5w + 0.5w) /
    // w = 1.
    Matrix toTexture = MatrixIdentity();
    toTexture.m[0][0] = 0.5f;
    toTexture.m[1][1] = -0.5f;
    toTexture.m[2][2] = 0.0f;
    toTexture.m[3][0] = 0.5f;
    toTexture.m[3][1] = 0.5f;
    // Read from left to right: camera space back to world, world to the projector's clip space,
    // clip space to the picture. The inverse is needed because the generated coordinates are
    // camera-space positions.
    device.SetTransform(TransformKind::Texture0, inverse * projector * toTexture);
    device.SetTexture(0, m_checker.Get());
    Stage(device, 0, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current);
    device.SetTextureStageState(0, TextureStageState::TexCoordIndex, kTexCoordCameraSpacePosition);
    // The fourth coordinate carries the projector's w, and the projected flag divides by it for
    // each pixel.
    device.SetTextureStageState(0, TextureStageState::TextureTransformFlags,
        TextureTransformFlags::Count4 | kTextureTransformProjected);
    // Outside the slide the dark border colour is used; with the baseline's wrapping the checker
    // would repeat across the floor.
    device.SetTextureStageState(0, TextureStageState::AddressU, TextureAddress::Border);
    device.SetTextureStageState(0, TextureStageState::AddressV, TextureAddress::Border);
    device.SetTextureStageState(0, TextureStageState::BorderColor, 0xFF303030u);
    device.SetRenderState(RenderState::Lighting, true);
    device.SetRenderState(RenderState::Ambient, 0xFF606060u);
    SetLight(device, 0, Directional({0, -1, 0.3f}, {0.6f, 0.6f, 0.6f, 1}));
    DrawList(device, Floor(4.0f, 16, 1.0f));
    device.SetTransform(TransformKind::World, MatrixScaling(0.8f, 0.8f, 0.8f) * MatrixTranslation(0, 0.8f, 0.5f));
    m_sphere->DrawSubset(0);
}

// The render-to-texture picture on a turning panel.
void FeatureScene::DrawRenderTarget(Device& device, float time)
{
    Camera(device, m_panel, {0, 0, -3.2f}, {0, 0, 0});
    device.SetTexture(0, m_target.Get());
    Stage(device, 0, TextureOp::SelectArg1, TextureArg::Texture, TextureArg::Current);
    device.SetTextureStageState(0, TextureStageState::MipFilter, TextureFilter::None);
    // The quarter turn stands the floor upright with its far edge on top and its normal towards
    // the camera, so the picture is the right way up. The second turn swings it by up to 0.5
    // radians to either side.
    device.SetTransform(TransformKind::World, MatrixRotationX(-kPi / 2) * MatrixRotationY(0.5f * std::sin(time)));
    DrawList(device, Floor(1.0f, 1, 1.0f));
}

// Block-compressed texture with its own chain: each level has its colour, so the bands
// on the receding floor show the levels the device picks.
void FeatureScene::DrawCompressed(Device& device, float time)
{
    Camera(device, m_panel, {0, 1.0f, -2}, {0, 0.2f, 4});
    device.SetTexture(0, m_compressed.Get());
    Stage(device, 0, TextureOp::SelectArg1, TextureArg::Texture, TextureArg::Current);
    // The texture repeats once per unit, so when the shift of up to one unit starts over the
    // pattern lines up with itself and seems to run on without end.
    device.SetTransform(TransformKind::World, MatrixTranslation(0, 0, 10 - std::fmod(time, 1.0f)));
    DrawList(device, Floor(12.0f, 8, 24.0f));
}

// A column twisted by a vertex shader: each ring of vertices picks its matrix from a
// palette through the address register; the shading is a dot product in the shader.
void FeatureScene::DrawShader(Device& device, float time)
{
    Camera(device, m_panel, {0, 1.3f, -3.4f}, {0, 1.0f, 0});
    Matrix view, projection;
    device.GetTransform(TransformKind::View, view);
    device.GetTransform(TransformKind::Projection, projection);
    constexpr int kSides = 16;
    // A palette of eight rings, four registers each: positions from c8, normals from c40.
    constexpr int kPalette = 8;
    for (int r = 0; r < kPalette; ++r) {
        // Ring 0 stays still and each ring above turns further, up to 1.6 radians at ring 7 when
        // sin(time) is 1.
        Matrix twist = MatrixRotationY(std::sin(time) * 1.6f * static_cast<float>(r) / (kPalette - 1));
        // m4x4 takes a dot product with each register, so the columns of these row-vector matrices
        // must be loaded as rows. View and projection are included because the shader writes the
        // final position itself.
        Matrix all = MatrixTranspose(twist * view * projection);
        Matrix turn = MatrixTranspose(twist);
        device.SetVertexShaderConstant(8 + 4 * static_cast<uint32_t>(r), all.Data(), 4);
        // m3x3 reads three registers, but the groups stay four apart so that one address offset
        // serves both palettes. Eight rings fill c8 to c39 exactly; a ninth would run into the
        // normals at c40, a base fixed in the shader text.
        device.SetVertexShaderConstant(40 + 4 * static_cast<uint32_t>(r), turn.Data(), 3);
    }
    const float light[4] = {0.5f, 0.4f, -0.75f, 0}, color[4] = {0.3f, 0.9f, 0.5f, 1};
    device.SetVertexShaderConstant(4, light, 1);
    device.SetVertexShaderConstant(5, color, 1);
    std::vector<TwistVertex> v;
    for (int r = 0; r < kPalette - 1; ++r)
        for (int s = 0; s < kSides; ++s) {
            float a0 = 2 * kPi * static_cast<float>(s) / kSides, a1 = 2 * kPi * static_cast<float>(s + 1) / kSides;
            float y0 = 2.0f * static_cast<float>(r) / (kPalette - 1), y1 = 2.0f * static_cast<float>(r + 1) / (kPalette - 1);
            auto at = [&](float a, float y, int row) {
                float sx = std::cos(a) * 0.9f, sz = std::sin(a) * 1.3f; // an oval, so the twist shows
                return TwistVertex{sx, y, sz, std::cos(a), 0, std::sin(a), static_cast<float>(4 * row)};
            };
            // The upper corners take the matrix of ring r + 1, the one the next band uses for its
            // lower corners, so neighbouring bands meet without a gap however far they twist.
            TwistVertex p = at(a0, y0, r), q = at(a1, y0, r), t = at(a0, y1, r + 1), u = at(a1, y1, r + 1);
            v.insert(v.end(), {p, t, q, q, t, u});
        }
    device.SetVertexShader(m_shader);
    device.DrawPrimitiveUP(PrimitiveType::TriangleList, static_cast<uint32_t>(v.size() / 3), v.data(), sizeof(TwistVertex));
}

// Dot product 3 of a normal map with a light vector in the texture factor, tinted by
// the vertex colour in a second stage.
void FeatureScene::DrawDot3(Device& device, float time)
{
    Camera(device, m_panel, {0, 0, -2.6f}, {0, 0, 0});
    // The light circles in x and y while its length before normalizing stays the same, so z stays
    // at about 0.62. Flat parts of the map therefore keep an even brightness and only the domes
    // change.
    Vector3 l = Vec3Normalize({std::cos(time * 1.3f), std::sin(time * 1.3f), 0.8f});
    device.SetRenderState(RenderState::TextureFactor, Pack(l.x * 0.5f + 0.5f, l.y * 0.5f + 0.5f, l.z * 0.5f + 0.5f));
    device.SetTexture(0, m_normalMap.Get());
    // DotProduct3 expands both arguments from 0..1 back to -1..1 before multiplying, which is why
    // the map and the light are packed with the same half scale and offset.
    Stage(device, 0, TextureOp::DotProduct3, TextureArg::Texture, TextureArg::Factor);
    Stage(device, 1, TextureOp::Modulate, TextureArg::Current, TextureArg::Diffuse);
    // Position, colour, texture coordinates: the order that the format code given to
    // SetVertexShader below requires.
    struct Colored {
        float x, y, z;
        uint32_t color;
        float u, v;
    };
    // Strip order: top left, top right, bottom left, bottom right, so the two triangles share the
    // diagonal between the middle two corners.
    const Colored quad[4] = {{-1, 1, 0, 0xFFFFE0A0, 0, 0}, {1, 1, 0, 0xFFA0E0FF, 1, 0}, {-1, -1, 0, 0xFFFFA0E0, 0, 1},
        {1, -1, 0, 0xFFE0FFA0, 1, 1}};
    device.SetVertexShader(kFvfXyz | kFvfDiffuse | kFvfTex1);
    device.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(Colored));
}
