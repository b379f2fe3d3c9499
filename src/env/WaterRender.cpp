/*
 * Draws a water surface, the off-screen images it samples and the light shafts seen from below.
 * RenderReflection draws the scene again into the refraction, highlight and reflection textures,
 * and Render then blends those over the wave mesh, in one shader pass where the device state
 * allows it and otherwise in several fixed-function passes. The off-screen draws call the scene's
 * own Render with pass flags set; Render and RenderGodRays return at once while the reflection or
 * water flag is up, so the water is not drawn into its own images. All drawing shares one device,
 * so the order in which states are saved, changed and put back matters throughout.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/MaterialDesc.h"
#include "core/SettingParsers.h"
#include "env/GridMesh.h"
#include "env/SkyDome.h"
#include "env/Water.h"
#include "platform/gfx/RenderToSurface.h"
#include "platform/gfx/VertexFormat.h"
#include "platform/gfx/ShaderTokens.h"
#include "render/DeviceMatrix.h"
#include "render/Frustum.h"
#include "render/TemplateShaders.h"
#include "render/Texture.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/ScriptHost.h"

// The water's drawing passes: the surface, its reflection and refraction images and the
// light shafts under the surface.
struct WaterRenderState {
    // Zero means the next call redraws; other values count calls since the last redraw. With an
    // interval of 3 it runs 1, 2, then wraps to 0, so every third call draws.
    uint32_t refreshCounter = 0; // reflection refreshes while "WaterRefl" is off
    // The one-pass surface's shaders, made on first use on one device (compared only);
    // 0 when they cannot be made there.
    const platform::gfx::Device* shaderDevice = nullptr;
    // Filled as a pair: if either shader fails to assemble, both stay 0 and the surface is drawn
    // in passes.
    uint32_t vertexShader = 0, pixelShader = 0;
    // The pixel shader for a black highlight image, which it does not sample; 0 when it
    // cannot be made (the full one serves then).
    uint32_t sunlessPixelShader = 0;
};

namespace {

using platform::gfx::RenderState;
using platform::gfx::TextureStageState;
using platform::gfx::TransformKind;

// Surface and skirt vertex: position, normal, diffuse, one texture pair.
struct SurfaceVertex {
    Vec3 position;
    Vec3 normal;
    // The alpha byte carries the foam amount and the colour stays white, which
    // GatherSurfaceLighting relies on when a lighting term comes from the vertex colour.
    uint32_t diffuse = 0;
    float u = 0.0f, v = 0.0f;
};
// 12 + 12 + 4 + 8 bytes. The size is also the stream stride, so a new member must change the
// vertex format and the shader declaration with it.
static_assert(sizeof(SurfaceVertex) == 36, "SurfaceVertex is 36 bytes");
// The flags must name the same parts as the struct, whose members stand in the order the fixed
// vertex format demands.
constexpr uint32_t kSurfaceFvf = gfx::kFvfXyz | gfx::kFvfNormal | gfx::kFvfDiffuse | gfx::kFvfTex1;

// God-ray vertex: position, diffuse, one texture pair.
struct RayVertex {
    Vec3 position;
    uint32_t diffuse = 0;
    float u = 0.0f, v = 0.0f;
};
// 12 + 4 + 8 bytes, passed as the stride of the user-memory draw in RenderGodRays.
static_assert(sizeof(RayVertex) == 24, "RayVertex is 24 bytes");
constexpr uint32_t kRayFvf = gfx::kFvfXyz | gfx::kFvfDiffuse | gfx::kFvfTex1;

// The skirt reaches this far from the camera.
constexpr float kSkirtReach = 50000.0f;
// At most this many ribbons of six vertices and four triangles a frame.
constexpr int kGodRayRibbons = 20;
// 120 vertices and, at four triangles of three indices for each ribbon, 240 indices. They size the
// stack arrays in RenderGodRays, whose loop stops at kGodRayRibbons to stay inside them.
constexpr int kGodRayVertices = kGodRayRibbons * 6;
constexpr int kGodRayIndices = kGodRayRibbons * 12;

// Clamping comes first so that a value out of range cannot spill into the neighbouring channel.
// The cast truncates: 0.5 gives 127, and anything below 1/255 gives 0, which Render takes to mean
// no foam.
uint32_t Byte(float value)
{
    return static_cast<uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

// Alpha is a ready byte from 0 to 255 and is not clamped, unlike the colours. Argb(255, 1, 0.5, 0)
// gives 0xFFFF7F00.
uint32_t Argb(uint32_t a, float r, float g, float b)
{
    return a << 24 | Byte(r) << 16 | Byte(g) << 8 | Byte(b);
}

// A script global, 0 when unset or not finite.
float Global(qimScene* scene, const char* name)
{
    // The finite check keeps a bad script value out of the bump matrices and fog colours that are
    // built from these numbers.
    const float value = scene->GetScriptHost()->GetLuaNumber(name);
    return std::isfinite(value) ? value : 0.0f;
}

// A colour global clamped to [0, 1].
float Global01(qimScene* scene, const char* name)
{
    return std::clamp(Global(scene, name), 0.0f, 1.0f);
}

// Texture matrix for camera-space positions: (x, y, z) becomes (a*x + z/2, b*y + z/2, z), and the
// projected lookup divides by the third value, giving (a*x/z + 0.5, b*y/z + 0.5). With a = 0.5 and
// b = -1, the point (2, 1, 4) lands at (0.75, 0.25). A negative b turns the image upright, since v
// grows downwards.
gfx::Matrix Projection(float a, float b)
{
    Matrix4 m = Matrix4::Identity();
    m.m[0][0] = a;
    m.m[1][1] = b;
    m.m[2][0] = 0.5f;
    m.m[2][1] = 0.5f;
    m.m[2][2] = 1.0f;
    m.m[3][3] = 1.0f;
    return ToDeviceMatrix(m);
}

// The one-pass surface: water.vsh lights the surface as the device's own lighting does
// for one directional light with a local viewer, and water.psh blends the refraction,
// reflection and highlight images as their three passes would.
constexpr const char* kSurfaceVertexShaderPath = "shaders\\water.vsh";
constexpr const char* kSurfacePixelShaderPath = "shaders\\water.psh";
constexpr const char* kSunlessPixelShaderPath = "shaders\\water_nosun.psh";
// Describes SurfaceVertex in stream 0 to the vertex shader: position in v0, normal in v3, diffuse
// in v5 and texture pair in v7. The offsets follow from the order of the entries, so the order
// must match the struct.
const uint32_t kSurfaceDeclaration[6] = {
    gfx::DeclStream(0),
    gfx::DeclReg(0, gfx::DeclType::Float3),
    gfx::DeclReg(3, gfx::DeclType::Float3),
    gfx::DeclReg(5, gfx::DeclType::Color),
    gfx::DeclReg(7, gfx::DeclType::Float2),
    gfx::kDeclEnd,
};

// What the surface's lighting needs, gathered from the device's state once a frame.
struct SurfaceLighting {
    // Material and light colours are already multiplied together here; base is the ambient and
    // emissive share, which does not depend on the normal.
    gfx::ColorValue base, diffuse, specular; // see water.vsh c12-c14
    // Unit vector from the surface towards the light. The tiles are only translated, never turned,
    // so the world direction is valid in each tile's own space.
    Vec3 toLight;
    float power = 0.0f;
    // Follows the device's NormalizeNormals state, so that the shader treats the uneven normal
    // lengths Render writes as the fixed pipeline would.
    bool normalize = false;
};

// The device's lighting terms for the surface's white vertices, or false when more than
// light 0 (directional) is on: then the passes light it the device's way.
bool GatherSurfaceLighting(gfx::Device* device, SurfaceLighting& out)
{
    // A light that cannot be read, is off or is not directional also gives false, which makes
    // Render fall back to the passes.
    gfx::Light light;
    bool on = false;
    if (gfx::Failed(device->GetLight(0, light)) || gfx::Failed(device->GetLightEnable(0, on)) || !on ||
        light.type != gfx::LightType::Directional)
        return false;
    // Lights 1 to 7 are asked in turn. A query that fails counts as a light that is off.
    for (uint32_t i = 1; i < 8; ++i)
        if (gfx::Succeeded(device->GetLightEnable(i, on)) && on)
            return false;
    gfx::Material material;
    device->GetMaterial(material);
    uint32_t ambientArgb = 0, colourVertex = 0, normalize = 0;
    // The index order here is the one passed to term below; keep the two together.
    uint32_t sources[4] = {}; // diffuse, ambient, specular, emissive
    device->GetRenderState(RenderState::Ambient, ambientArgb);
    device->GetRenderState(RenderState::ColorVertex, colourVertex);
    device->GetRenderState(RenderState::NormalizeNormals, normalize);
    device->GetRenderState(RenderState::DiffuseMaterialSource, sources[0]);
    device->GetRenderState(RenderState::AmbientMaterialSource, sources[1]);
    device->GetRenderState(RenderState::SpecularMaterialSource, sources[2]);
    device->GetRenderState(RenderState::EmissiveMaterialSource, sources[3]);
    // A term taken from the vertex colour takes white: every surface vertex is white.
    const gfx::ColorValue white{1.0f, 1.0f, 1.0f, 1.0f};
    // The vertex colour counts only while ColorVertex is on and the term's source is Color1; in
    // other cases the material's own colour is used.
    auto term = [&](int i, const gfx::ColorValue& fromMaterial) {
        return colourVertex && sources[i] == static_cast<uint32_t>(gfx::MaterialSource::Color1) ? white : fromMaterial;
    };
    const gfx::ColorValue md = term(0, material.diffuse), ma = term(1, material.ambient);
    const gfx::ColorValue ms = term(2, material.specular), me = term(3, material.emissive);
    const gfx::ColorValue ambient = gfx::ColorFromArgb(ambientArgb);
    // Scene ambient and the light's ambient are summed before the material scales them, and
    // emission is added last. Ambient 0.2 plus 0.1 with a white material and no emission gives
    // 0.3.
    out.base = {(ambient.r + light.ambient.r) * ma.r + me.r, (ambient.g + light.ambient.g) * ma.g + me.g,
                (ambient.b + light.ambient.b) * ma.b + me.b, 0.0f};
    out.diffuse = {light.diffuse.r * md.r, light.diffuse.g * md.g, light.diffuse.b * md.b, md.a};
    out.specular = {light.specular.r * ms.r, light.specular.g * ms.g, light.specular.b * ms.b, 0.0f};
    // Negated because a light's direction points away from it, while the shader needs the
    // direction towards it.
    out.toLight = -Vec3(light.direction[0], light.direction[1], light.direction[2]).Normalized();
    out.power = material.power;
    out.normalize = normalize != 0;
    return true;
}

// water.vsh's constants for surface vertices moved by `offset` into the world.
void SetSurfaceConstants(gfx::Device* device, const Vec3& offset, const Matrix4& view, const Matrix4& projection,
                         const gfx::Matrix& refraction, const gfx::Matrix& reflection, const Vec3& eye,
                         const SurfaceLighting& lighting, float farthest)
{
    // The vertex shader does not see the device's transforms, so the tile offset, view and
    // projection are combined here. Registers c0-c3 take the clip matrix, c4-c6 the refraction
    // lookup, c7-c9 the reflection lookup, c10-c15 lighting and fog, c16 the view depth and c17
    // the normalize switch.
    const Matrix4 worldView = Matrix4::Translation(offset) * view;
    const Matrix4 clip = worldView * projection;
    const Matrix4 refract = worldView * FromDeviceMatrix(refraction);
    const Matrix4 reflect = worldView * FromDeviceMatrix(reflection);
    float c[18][4] = {};
    for (int i = 0; i < 4; ++i)
        for (int r = 0; r < 4; ++r) {
            // Each register holds a column of the matrix, so one four-part dot product with the
            // position yields one output component. The lookups need three components only, as
            // their third is the divisor.
            c[i][r] = clip.m[r][i];
            if (i < 3) {
                c[4 + i][r] = refract.m[r][i];
                c[7 + i][r] = reflect.m[r][i];
            }
            // The third column of world times view gives the distance along the view axis, from
            // which the fog is worked out.
            c[16][r] = worldView.m[r][2];
        }
    // Moves the eye into the tile's space instead of moving each vertex to the world. For a tile
    // shifted by 100 along x, an eye at x = 130 becomes 30.
    const Vec3 localEye = eye - offset;
    const float rows[][4] = {
        {lighting.toLight.x, lighting.toLight.y, lighting.toLight.z, 0.0f},
        {localEye.x, localEye.y, localEye.z, 1.0f},
        {lighting.base.r, lighting.base.g, lighting.base.b, lighting.base.a},
        {lighting.diffuse.r, lighting.diffuse.g, lighting.diffuse.b, lighting.diffuse.a},
        {lighting.specular.r, lighting.specular.g, lighting.specular.b, lighting.specular.a},
        {lighting.power, -1.0f / farthest, 1.0f, 0.0f},
    };
    // Copies 6 rows of 4 floats over c10 to c15. Adding a row would run into c16, which the loop
    // has already filled.
    std::memcpy(c[10], rows, sizeof rows);
    c[17][0] = lighting.normalize ? 1.0f : 0.0f;
    device->SetVertexShaderConstant(0, c, 18);
}

// The one-pass surface's shaders on this device, made on first use there.
bool SurfaceShaders(gfx::Device* device, WaterRenderState& state)
{
    // The device is recorded before the shaders are tried, so a failure is logged once and not
    // repeated every frame. A different device starts over with all handles at 0.
    if (state.shaderDevice != device) {
        state.shaderDevice = device;
        state.vertexShader = state.pixelShader = state.sunlessPixelShader = 0;
        uint32_t vertexShader = 0, pixelShader = 0;
        // The handles stay local until both shaders exist; the state then never holds half a pair.
        if (gfx::Failed(AssembleShaderFromFile(device, kSurfaceVertexShaderPath, kSurfaceDeclaration, vertexShader))) {
            LogMessage(GetLogConsole(), "Water: no one-pass surface ('%s'); drawing it in passes",
                       kSurfaceVertexShaderPath);
        } else if (gfx::Failed(AssembleShaderFromFile(device, kSurfacePixelShaderPath, nullptr, pixelShader))) {
            // The vertex shader is useless without its partner, so it is deleted rather than kept.
            device->DeleteVertexShader(vertexShader);
            LogMessage(GetLogConsole(), "Water: no one-pass surface ('%s'); drawing it in passes",
                       kSurfacePixelShaderPath);
        } else {
            state.vertexShader = vertexShader;
            state.pixelShader = pixelShader;
            uint32_t sunless = 0;
            // Optional: without this variant its handle stays 0, and Render uses the full pixel
            // shader even when the highlight is black.
            if (gfx::Succeeded(AssembleShaderFromFile(device, kSunlessPixelShaderPath, nullptr, sunless)))
                state.sunlessPixelShader = sunless;
            else
                LogMessage(GetLogConsole(), "Water: no '%s'; the surface always samples the highlight",
                           kSunlessPixelShaderPath);
        }
    }
    return state.vertexShader != 0 && state.pixelShader != 0;
}

bool CreateSurfaceIndices(gfx::Device* device, qimScene* scene, const std::vector<uint16_t>& indices,
                          gfx::Ref<gfx::IndexBuffer>& out)
{
    const gfx::Pool pool = scene->GetOptimizeFor() ? gfx::Pool::Managed : gfx::Pool::Default;
    void* data = nullptr;
    // An empty list fails before a buffer is asked for. On every failure the reference is cleared,
    // so Render sees no buffer and tries again on the next frame.
    if (indices.empty() ||
        gfx::Failed(device->CreateIndexBuffer(static_cast<uint32_t>(indices.size() * sizeof(uint16_t)),
                                              gfx::kUsageWriteOnly, gfx::Format::Index16, pool, out)) ||
        !out || gfx::Failed(out->Lock(0, 0, &data, 0))) {
        out = nullptr;
        return false;
    }
    std::memcpy(data, indices.data(), indices.size() * sizeof(uint16_t));
    out->Unlock();
    return true;
}

// The stages' texture on stage 0, none when the texture is missing.
void BindOrNone(gfx::Device* device, qimTexture* texture, uint32_t stage)
{
    // Clearing the stage keeps a texture left from an earlier draw from showing on the water.
    if (!texture || !texture->SetOnStage(device, stage))
        device->SetTexture(stage, nullptr);
}

} // namespace

// Deletion has to happen in this file because WaterRenderState is defined here, and delete needs
// the complete type. A null state is harmless.
void qimWater::DeleteRenderState(WaterRenderState* state)
{
    delete state;
}

// ---------------------------------------------------------------------------------
// The surface.

int32_t qimWater::Render(gfx::Device* device, qimScene* scene)
{
    // Returns the number of triangles drawn, 0 when nothing is. The two pass tests stop the
    // recursion that starts in DrawSceneInto.
    if (!device || !scene || scene->IsReflectionPass() || scene->IsWaterPass() || !IsInitialised())
        return 0;
    // Both are reset before the early returns, so a frame that fails does not keep the previous
    // frame's claims.
    m_surfaceOnePass = false;
    m_hidesBelow = false;
    // A reference, so the positions, normals and foam that BuildSurface writes later show up here.
    // The indices are needed before that call and must already be in place.
    const WaterSurfaceMesh& mesh = m_mesh;
    // The grid has n vertices along a row and m rows; vertex (i, j) sits at i * n + j in the mesh
    // arrays and in the buffer.
    const auto n = static_cast<int32_t>(m_spectrum->GetN());
    const auto m = static_cast<int32_t>(m_spectrum->GetM());
    if (!m_surfaceIB || !m_surfaceVB) {
        if (!CreateSurfaceIndices(device, scene, mesh.indices, m_surfaceIB))
            return 0;
        if (!CreateGridVertexBuffer(scene, device, static_cast<uint32_t>(n * m) * sizeof(SurfaceVertex), kSurfaceFvf,
                                    m_surfaceVB)) {
            // Drops the index buffer as well, so that the two are made together on the next try.
            m_surfaceIB = nullptr;
            return 0;
        }
        m_surfaceVB->Unlock();
        scene->AddNamedObject("qimWater", m_surfaceIB.Get());
        scene->AddNamedObject("qimWater", m_surfaceVB.Get());
    }

    const Vec3 eye = scene->GetCameraPosition();
    // The height is sampled at the camera's own spot, so a wave passing over the eye switches
    // sides.
    const bool under = IsRenderable() && eye.y < GetHeightAt(eye);
    m_underwater = under ? 1 : 0;
    // Not merely the opposite of underwater: when the water is not renderable, both are false.
    m_cameraAbove = IsRenderable() && !under;

    device->SetTransform(TransformKind::World, ToDeviceMatrix(Matrix4::Identity()));
    // The same range limits the heights asked of BuildSurface and the tile boxes tested against
    // the frustum below.
    const float range = m_heightRange;
    BuildSurface(scene, -range, range);
    // Checked before any state is saved or the buffer is locked: the fill loop reads n * m entries
    // from each of the three arrays.
    if (static_cast<int32_t>(mesh.positions.size()) < n * m || mesh.normals.size() < mesh.positions.size() ||
        mesh.foam.size() < mesh.positions.size())
        return 0;

    // Fog end is a float kept as raw bits in a 32-bit state; saving and restoring the word needs
    // no conversion.
    uint32_t savedCull = 0, savedFogEnd = 0;
    device->GetRenderState(RenderState::CullMode, savedCull);
    device->GetRenderState(RenderState::FogEnd, savedFogEnd);
    // From below, the same triangles appear with the opposite winding, so the culled side swaps
    // with the camera's side.
    device->SetRenderState(RenderState::CullMode, under ? gfx::CullMode::CounterClockwise : gfx::CullMode::Clockwise);
    device->SetVertexShader(kSurfaceFvf);
    if (under)
        device->SetRenderStateF(RenderState::FogEnd, scene->GetFogEnd() + 1000.0f);
    // Kept whole because the sky-dome branch below changes light 0, which the rest of the scene
    // still needs.
    gfx::Light savedLight;
    device->GetLight(0, savedLight);

    // The vertices, with texture coordinates fixed in the world.
    const float cell = GetCellSize();
    // The texture repeats every 512 units seen from above and every 2048 from below.
    const float scale = under ? 1.0f / 2048.0f : 1.0f / 512.0f;
    // Index of the camera's cell. Adding the vertex's column gives a world cell, so the texture
    // stays put as the grid follows the camera. With cells of 64 and the eye at x = 1000, ix is 15
    // and column 0 gets u = 15 * 64 / 512 = 1.875.
    const auto ix = static_cast<int64_t>(eye.x / cell);
    const auto iz = static_cast<int64_t>(eye.z / cell);
    void* data = nullptr;
    if (gfx::Failed(m_surfaceVB->Lock(0, 0, &data, 0)) || !data)
        return 0;
    auto* vertices = static_cast<SurfaceVertex*>(data);
    m_foamy.resize(static_cast<std::size_t>(n * m));
    // The extremes start inverted so that the first vertex replaces both. The lowest height places
    // the skirt, and the two together give m_hiddenBelow.
    float skirtY = 1e30f, topY = -1e30f;
    const float base = GetSurfaceBase();
    for (int32_t i = 0; i < m; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const auto v = static_cast<std::size_t>(i * n + j);
            SurfaceVertex& out = vertices[v];
            out.position = mesh.positions[v];
            out.position.y += base;
            // Shrinking x and z leans the normal towards vertical and softens the shading of the
            // waves. The result is no longer unit length.
            out.normal = Vec3(mesh.normals[v].x * 0.8f, mesh.normals[v].y, mesh.normals[v].z * 0.8f);
            const uint32_t foam = Byte(mesh.foam[v]);
            out.diffuse = foam << 24 | 0x00FFFFFFu;
            // Decided on the byte and not the float, so a vertex is marked exactly when its alpha
            // is above 0: foam of 0.003 truncates to 0 and is not marked.
            m_foamy[v] = foam != 0 ? 1 : 0;
            // The product is taken in double and narrowed at the end, which keeps precision far
            // from the world's origin.
            out.u = static_cast<float>(static_cast<double>(ix + j) * cell * scale);
            out.v = static_cast<float>(static_cast<double>(iz + i) * cell * scale);
            skirtY = std::min(skirtY, out.position.y);
            topY = std::max(topY, out.position.y);
        }
    }
    m_surfaceVB->Unlock();
    device->SetIndices(m_surfaceIB.Get(), 0);
    device->SetStreamSource(0, m_surfaceVB.Get(), sizeof(SurfaceVertex));

    // The blurred reflection when there is one.
    gfx::Texture* reflection = m_blurredReflection ? m_blurredReflection.Get() : m_reflection.Get();
    device->SetRenderState(RenderState::FogEnable, true);

    // Tiles around the camera; under water only the centre one.
    const float extent = static_cast<float>(n - 1) * cell;
    // The centre comes first, so a tile count of 1 picks just that one.
    const float offsets[9][2] = {{0, 0},       {extent, 0},       {-extent, 0},     {0, extent},       {0, -extent},
                                 {extent, extent}, {extent, -extent}, {-extent, extent}, {-extent, -extent}};
    const int tileCount = under ? 1 : 9;
    bool visible[9] = {};
    for (int t = 0; t < tileCount; ++t) {
        // Each box is centred on the eye plus the tile's offset and holds the full wave range, so
        // a tile is not dropped because of a crest.
        const Vec3 lo(eye.x + offsets[t][0] - extent / 2, base - range, eye.z + offsets[t][1] - extent / 2);
        const Vec3 hi(eye.x + offsets[t][0] + extent / 2, base + range, eye.z + offsets[t][1] + extent / 2);
        visible[t] = scene->GetFrustum()->TestBox(lo, hi) != kFrustumOutside;
    }
    int32_t triangles = 0;
    // The same draw at every visible tile.
    auto eachTile = [&](auto draw) {
        // Sets the world matrix for fixed-function draws and also hands the offset to the
        // callback, which the one-pass path needs for its shader constants.
        for (int t = 0; t < tileCount; ++t) {
            if (!visible[t])
                continue;
            device->SetTransform(TransformKind::World,
                                 ToDeviceMatrix(Matrix4::Translation(offsets[t][0], 0.0f, offsets[t][1])));
            draw(Vec3(offsets[t][0], 0.0f, offsets[t][1]));
        }
    };
    auto drawStrips = [&]() {
        // Counts the triangles as it draws, so each call for a tile adds to the total that Render
        // returns.
        for (const WaterStrip& strip : mesh.strips) {
            device->DrawIndexedPrimitive(gfx::PrimitiveType::TriangleStrip, static_cast<uint32_t>(strip.minIndex),
                                         static_cast<uint32_t>(strip.vertexCount),
                                         static_cast<uint32_t>(strip.firstIndex),
                                         static_cast<uint32_t>(strip.triangleCount));
            triangles += strip.triangleCount;
        }
    };
    auto drawTiles = [&]() { eachTile([&](const Vec3&) { drawStrips(); }); };

    // With the sky dome on, the surface gets a brighter light 0 and specular lighting. The
    // one-pass path also requires it.
    const bool dome = scene->IsSkyDomeEnabled();
    if (dome) {
        gfx::Light light = savedLight;
        const gfx::ColorValue d = light.diffuse;
        // Lifted, scaled and capped at 1: a red of 0.5 becomes (0.5 + 0.15) * 1.3 = 0.845. Blue is
        // raised more, which tints the water.
        light.diffuse.r = std::min(1.0f, (d.r + 0.15f) * 1.3f);
        light.diffuse.g = std::min(1.0f, (d.g + 0.15f) * 1.3f);
        light.diffuse.b = std::min(1.0f, (d.b + 0.3f) * 1.5f);
        // Built from the diffuse just raised, not from the original light: 0.845 gives (0.845 +
        // 0.1) * 1.5, capped at 1.
        light.specular.r = std::min(1.0f, (light.diffuse.r + 0.1f) * 1.5f);
        light.specular.g = std::min(1.0f, (light.diffuse.g + 0.1f) * 1.5f);
        light.specular.b = std::min(1.0f, (light.diffuse.b + 0.2f) * 1.8f);
        light.specular.a = light.diffuse.a;
        device->SetLight(0, light);
        device->LightEnable(0, true);
        if (m_material1) {
            const DeviceMaterial& desc = m_material1->Material();
            auto colour = [](const ColorValue& c) { return gfx::ColorValue{c.r, c.g, c.b, c.a}; };
            gfx::Material material;
            material.diffuse = colour(desc.diffuse);
            material.ambient = colour(desc.ambient);
            material.specular = colour(desc.specular);
            material.emissive = colour(desc.emissive);
            material.power = desc.power;
            device->SetMaterial(material);
        }
        device->SetRenderState(RenderState::SpecularEnable, true);
        // The highlight depends on the eye's position, so it shifts across the surface.
        // SetSurfaceConstants passes the eye for the same reason.
        device->SetRenderState(RenderState::LocalViewer, true);
    }

    const float* fog = scene->GetFogColor();
    // The script globals scale the scene's fog colour channel by channel, so an unset global makes
    // its channel black.
    const float w[3] = {std::min(1.0f, Global01(scene, "FFR") * fog[0]), std::min(1.0f, Global01(scene, "FFG") * fog[1]),
                        std::min(1.0f, Global01(scene, "FFB") * fog[2])};
    const uint32_t waterFog = Argb(255, w[0], w[1], w[2]);
    device->SetRenderState(RenderState::FogColor, waterFog);

    // On unless the property turns it off. The other branch draws a plain textured surface that
    // needs none of the images.
    if (ParseBool(scene->GetProperty("EMBM"), true)) {
        scene->RequestWaterReflection();
        // Plays the whole bump sequence once a second. If there were 32 frames, a time of 1.25
        // would give 40, and 40 mod 32 selects frame 8.
        const int frame = static_cast<int>(std::fmod(std::trunc(scene->GetTime() * kBumpFrameCount),
                                                     static_cast<float>(kBumpFrameCount)));
        device->SetRenderState(RenderState::Lighting, true);
        // fmod keeps the sign of its input, so a negative clock would give a negative index; max
        // holds it at frame 0.
        device->SetTexture(0, m_bumpFrames[static_cast<std::size_t>(std::max(frame, 0))].Get());
        // Stage 0 draws no colour of its own: its texels shift the texture coordinates that stage
        // 1 uses for its image.
        device->SetTextureStageState(0, TextureStageState::ColorOp, gfx::TextureOp::BumpEnvMap);
        device->SetTextureStageState(0, TextureStageState::ColorArg1, gfx::TextureArg::Texture);
        device->SetTextureStageState(0, TextureStageState::ColorArg2, gfx::TextureArg::Current);
        device->SetTextureStageState(0, TextureStageState::AlphaOp, gfx::TextureOp::Modulate);
        device->SetTextureStageState(0, TextureStageState::AlphaArg1, gfx::TextureArg::Texture);
        device->SetTextureStageState(0, TextureStageState::AlphaArg2, gfx::TextureArg::Current);
        device->SetTextureStageState(0, TextureStageState::AddressU, gfx::TextureAddress::Wrap);
        device->SetTextureStageState(0, TextureStageState::AddressV, gfx::TextureAddress::Wrap);
        device->SetRenderState(RenderState::AlphaBlendEnable, false);
        // The first pass writes the surface's depth; the foam pass counts on it.
        device->SetRenderState(RenderState::DepthWriteEnable, true);
        // Stage 1 takes the camera-space position as its coordinates, which Projection turns into
        // a place on the screen-sized image. The three-component projected setting performs the
        // division by depth.
        device->SetTextureStageState(1, TextureStageState::TexCoordIndex, gfx::kTexCoordCameraSpacePosition);
        device->SetTextureStageState(1, TextureStageState::TextureTransformFlags,
                                     gfx::TextureTransformFlags::Count3 | gfx::kTextureTransformProjected);
        // Waves can push the lookup past the image's edge; clamping repeats the border rather than
        // bringing in the opposite side.
        device->SetTextureStageState(1, TextureStageState::AddressU, gfx::TextureAddress::Clamp);
        device->SetTextureStageState(1, TextureStageState::AddressV, gfx::TextureAddress::Clamp);
        device->SetTextureStageState(1, TextureStageState::ColorOp, gfx::TextureOp::Modulate);
        device->SetTextureStageState(1, TextureStageState::ColorArg1, gfx::TextureArg::Texture);
        device->SetTextureStageState(1, TextureStageState::ColorArg2, gfx::TextureArg::Diffuse);
        device->SetTextureStageState(1, TextureStageState::AlphaOp, gfx::TextureOp::Modulate);
        device->SetTextureStageState(1, TextureStageState::AlphaArg1, gfx::TextureArg::Texture);
        device->SetTextureStageState(1, TextureStageState::AlphaArg2, gfx::TextureArg::Current);
        // The names go x, z, y, not in alphabetical order: x scales the shift in u, z the shift in
        // v and y the luminance. The zero off-diagonals keep the two shifts apart. Floats travel
        // as raw bits because the states are 32-bit words. The stage is 0 for the passes and 1 to
        // 3 for the shader.
        auto bump = [&](const char* x, const char* z, const char* y, uint32_t stage = 0) {
            device->SetTextureStageState(stage, TextureStageState::BumpEnvMat00, gfx::FloatBits(Global(scene, x)));
            device->SetTextureStageState(stage, TextureStageState::BumpEnvMat01, gfx::FloatBits(0.0f));
            device->SetTextureStageState(stage, TextureStageState::BumpEnvMat10, gfx::FloatBits(0.0f));
            device->SetTextureStageState(stage, TextureStageState::BumpEnvMat11, gfx::FloatBits(Global(scene, z)));
            device->SetTextureStageState(stage, TextureStageState::BumpEnvLScale, gfx::FloatBits(Global(scene, y)));
            device->SetTextureStageState(stage, TextureStageState::BumpEnvLOffset, gfx::FloatBits(0.0f));
        };
        // The flat skirt out to the horizon, above water: four rectangles around the tiles.
        SurfaceVertex skirt[24];
        // The three by three tiles reach one and a half extents from the camera, so the hole in
        // the skirt is exactly that large.
        const float inner = 1.5f * extent;
        // Each row is x from, x to, z from, z to. The first two strips span the full width and the
        // last two fill the gap between them, so none overlap.
        const float rects[4][4] = {{-kSkirtReach, kSkirtReach, -kSkirtReach, -inner},
                                   {-kSkirtReach, kSkirtReach, inner, kSkirtReach},
                                   {-kSkirtReach, -inner, -inner, inner},
                                   {inner, kSkirtReach, -inner, inner}};
        for (int r = 0; r < 4; ++r) {
            const float x0 = eye.x + rects[r][0], x1 = eye.x + rects[r][1];
            const float z0 = eye.z + rects[r][2], z1 = eye.z + rects[r][3];
            const float corners[6][2] = {{x0, z0}, {x0, z1}, {x1, z1}, {x0, z0}, {x1, z1}, {x1, z0}};
            for (int k = 0; k < 6; ++k) {
                SurfaceVertex& v = skirt[r * 6 + k];
                // At the lowest wave height, the flat skirt does not rise above the edges of the
                // tiles it meets.
                v.position = Vec3(corners[k][0], skirtY, corners[k][1]);
                v.normal = Vec3(0.0f, 1.0f, 0.0f);
                v.diffuse = 0xFFFFFFFFu;
                v.u = corners[k][0] * scale;
                v.v = corners[k][1] * scale;
            }
        }
        // The positions are already in the world, hence the identity matrix. The draw from user
        // memory takes over the stream, so the surface's buffers are bound again for the tiles
        // that follow.
        auto drawSkirt = [&]() {
            if (under)
                return;
            device->SetTransform(TransformKind::World, ToDeviceMatrix(Matrix4::Identity()));
            device->DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, 8, skirt, sizeof(SurfaceVertex));
            triangles += 8;
            device->SetIndices(m_surfaceIB.Get(), 0);
            device->SetStreamSource(0, m_surfaceVB.Get(), sizeof(SurfaceVertex));
        };
        // Above water, in the sun alone, the three images blend in one pass.
        SurfaceLighting lighting;
        uint32_t fogTable = 0, fogStartBits = 0, fogEndBits = 0;
        device->GetRenderState(RenderState::FogTableMode, fogTable);
        device->GetRenderState(RenderState::FogStart, fogStartBits);
        device->GetRenderState(RenderState::FogEnd, fogEndBits);
        const float fogStart = gfx::BitsFloat(fogStartBits), fogEnd = gfx::BitsFloat(fogEndBits);
        if (!m_renderState)
            m_renderState = new WaterRenderState;
        // The cheap tests come first, so the light is read and the shaders are made only when the
        // rest fits. Linear fog is required because the shader computes it itself, and fogEnd >
        // fogStart keeps the divisions below from hitting zero.
        const bool onePass = !under && dome && fogTable == static_cast<uint32_t>(gfx::FogMode::Linear) &&
                             fogEnd > fogStart && GatherSurfaceLighting(device, lighting) &&
                             SurfaceShaders(device, *m_renderState);
        m_surfaceOnePass = onePass;
        // From above, the first pass (or the one) covers the view below the horizon
        // opaquely: below its lowest point, less one more swing of the waves for the
        // next frame's, nothing shows.
        m_hidesBelow = !under;
        // With the lowest point at -20 and the highest at 30, the limit is -20 - 50 = -70.
        m_hiddenBelow = skirtY - (topY - skirtY);
        if (onePass) {
            // Stages 2 and 3 sample as stage 1 does in the passes.
            using TSS = TextureStageState;
            // Sampling states that stages 2 and 3 borrow from stage 1; their old values are read
            // first and restored after the draw.
            const TSS kept[6] = {TSS::AddressU,  TSS::AddressV,  TSS::MagFilter,
                                 TSS::MinFilter, TSS::MipFilter, TSS::TextureTransformFlags};
            uint32_t saved[2][6] = {};
            for (uint32_t stage = 2; stage < 4; ++stage)
                for (int k = 0; k < 6; ++k) {
                    uint32_t value = 0;
                    device->GetTextureStageState(stage, kept[k], saved[stage - 2][k]);
                    device->GetTextureStageState(1, kept[k], value);
                    device->SetTextureStageState(stage, kept[k], value);
                }
            // The shader reads refraction, reflection and highlight in stages 1, 2 and 3, each
            // with its own bump scales, where the passes set stage 0 anew for each image.
            bump("BUMP_RSX", "BUMP_RSZ", "BUMP_RSY", 1);
            bump("BUMP_SX", "BUMP_SZ", "BUMP_SY", 2);
            bump("BUMP_HSX", "BUMP_HSZ", "BUMP_HSY", 3);
            device->SetTexture(1, m_refraction.Get());
            device->SetTexture(2, reflection);
            device->SetTexture(3, m_highlight.Get());
            // water.vsh's fog line (1 - depth / farthest) back to the fog factor; no
            // vertex lies farther than the skirt's corners.
            const float farthest = 2.0f * kSkirtReach;
            const float span = farthest / (fogEnd - fogStart), offset = (fogEnd - farthest) / (fogEnd - fogStart);
            // Scale, offset, the water's fog colour and half of that colour, the half being what
            // the separate highlight pass uses as its fog.
            const float constants[4][4] = {{span, span, span, span},
                                           {offset, offset, offset, offset},
                                           {w[0], w[1], w[2], 1.0f},
                                           {w[0] / 2, w[1] / 2, w[2] / 2, 1.0f}};
            device->SetPixelShaderConstant(0, constants, 4);
            // The pixel shader applies the fog, so the device must not add it a second time.
            device->SetRenderState(RenderState::FogEnable, false);
            device->SetRenderState(RenderState::AlphaBlendEnable, false);
            gfx::Matrix view, projection;
            device->GetTransform(TransformKind::View, view);
            device->GetTransform(TransformKind::Projection, projection);
            const Matrix4 viewMatrix = FromDeviceMatrix(view), projectionMatrix = FromDeviceMatrix(projection);
            device->SetVertexShader(m_renderState->vertexShader);
            // The shorter shader runs only when the last highlight image was found empty and the
            // variant exists.
            device->SetPixelShader(m_highlightEmpty && m_renderState->sunlessPixelShader
                                       ? m_renderState->sunlessPixelShader
                                       : m_renderState->pixelShader);
            // The skirt uses a wider refraction projection than the tiles, as in the separate
            // passes. Its vertices are already in the world, so its offset is zero.
            SetSurfaceConstants(device, Vec3(), viewMatrix, projectionMatrix, Projection(0.7f, -0.9f),
                                Projection(0.6f, -1.0f), eye, lighting, farthest);
            drawSkirt();
            // Every tile needs its own upload, because the matrices and the local eye both contain
            // its offset.
            eachTile([&](const Vec3& tile) {
                SetSurfaceConstants(device, tile, viewMatrix, projectionMatrix, Projection(0.5f, -1.0f),
                                    Projection(0.6f, -1.0f), eye, lighting, farthest);
                drawStrips();
            });
            // Back to the fixed pipeline and device fog before the foam pass, which depends on
            // both.
            device->SetPixelShader(0);
            device->SetVertexShader(kSurfaceFvf);
            device->SetRenderState(RenderState::FogEnable, true);
            for (uint32_t stage = 2; stage < 4; ++stage) {
                for (int k = 0; k < 6; ++k)
                    device->SetTextureStageState(stage, kept[k], saved[stage - 2][k]);
                device->SetTexture(stage, nullptr);
            }
        }
        // Refraction, above water only.
        if (!under && !onePass) {
            // The first pass above water: blending is still off, so it covers the target and lays
            // down the depth.
            bump("BUMP_RSX", "BUMP_RSZ", "BUMP_RSY");
            device->SetTexture(1, m_refraction.Get());
            device->SetTransform(gfx::TextureTransform(1), Projection(0.7f, -0.9f));
            drawSkirt();
            device->SetTransform(gfx::TextureTransform(1), Projection(0.5f, -1.0f));
            drawTiles();
        }
        // Reflection.
        if (!onePass) {
            device->SetTransform(gfx::TextureTransform(1), Projection(0.6f, -1.0f));
            bump("BUMP_SX", "BUMP_SZ", "BUMP_SY");
            device->SetTexture(1, reflection);
            if (under) {
                // Under water no refraction pass came before, so the reflection is the opaque
                // first pass here.
                device->SetRenderState(RenderState::AlphaBlendEnable, false);
                device->SetRenderState(RenderState::Lighting, true);
            } else {
                device->SetRenderState(RenderState::AlphaBlendEnable, true);
                // Each colour is multiplied by itself before the sum: a reflection of 0.5 over a
                // refraction of 0.6 gives 0.25 + 0.36 = 0.61. Dark parts of either image therefore
                // fade out.
                device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::SrcColor);
                device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::DestColor);
            }
            drawSkirt();
            drawTiles();
            // Highlight, above water only.
            if (!under) {
                // Unlit, so the highlight is scaled by the white vertex colour and not by the sun
                // a second time.
                device->SetRenderState(RenderState::Lighting, false);
                device->SetTexture(1, m_highlight.Get());
                bump("BUMP_HSX", "BUMP_HSZ", "BUMP_HSY");
                device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::SrcColor);
                // Adds the square of the highlight to what is there, so a black image changes
                // nothing except through the fog.
                device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::One);
                device->SetRenderState(RenderState::FogColor, Argb(255, w[0] / 2, w[1] / 2, w[2] / 2));
                drawSkirt();
                drawTiles();
            }
        }
        // Stage 1 goes back to wrapping and to its own plain coordinates, or later draws would be
        // projected like the water. The fog colour returns from the highlight's half to the full
        // one for the foam.
        device->SetTransform(gfx::TextureTransform(0), ToDeviceMatrix(Matrix4::Identity()));
        device->SetTransform(gfx::TextureTransform(1), ToDeviceMatrix(Matrix4::Identity()));
        device->SetTextureStageState(1, TextureStageState::AddressU, gfx::TextureAddress::Wrap);
        device->SetTextureStageState(1, TextureStageState::AddressV, gfx::TextureAddress::Wrap);
        device->SetTextureStageState(1, TextureStageState::TexCoordIndex, 1u);
        device->SetTextureStageState(1, TextureStageState::TextureTransformFlags,
                                     gfx::TextureTransformFlags::Disable);
        device->SetRenderState(RenderState::FogColor, waterFog);
    } else {
        device->SetRenderState(RenderState::AlphaTestEnable, false);
        device->SetRenderState(RenderState::DepthWriteEnable, true);
        // This path blends by the ocean texture's alpha and draws no skirt, so it does not hide
        // what lies below and m_hidesBelow stays false.
        device->SetRenderState(RenderState::AlphaBlendEnable, true);
        device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::SrcAlpha);
        device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::InvSrcAlpha);
        BindOrNone(device, m_oceanTexture, 0);
        device->SetTextureStageState(0, TextureStageState::ColorOp, gfx::TextureOp::Modulate);
        device->SetTextureStageState(0, TextureStageState::ColorArg1, gfx::TextureArg::Texture);
        device->SetTextureStageState(0, TextureStageState::ColorArg2, gfx::TextureArg::Current);
        device->SetTextureStageState(0, TextureStageState::AlphaOp, gfx::TextureOp::SelectArg1);
        device->SetTextureStageState(0, TextureStageState::AlphaArg1, gfx::TextureArg::Texture);
        device->SetTextureStageState(0, TextureStageState::TexCoordIndex, 0u);
        device->SetTextureStageState(0, TextureStageState::TextureTransformFlags,
                                     gfx::TextureTransformFlags::Disable);
        device->SetTexture(1, nullptr);
        device->SetTextureStageState(1, TextureStageState::ColorOp, gfx::TextureOp::Disable);
        device->SetRenderState(RenderState::Lighting, true);
        drawTiles();
    }

    if (!under) {
        device->SetRenderState(RenderState::DepthWriteEnable, true);
        BindOrNone(device, m_foamTexture, 0);
        device->SetTextureStageState(0, TextureStageState::ColorOp, gfx::TextureOp::Modulate);
        device->SetTextureStageState(0, TextureStageState::ColorArg1, gfx::TextureArg::Texture);
        device->SetTextureStageState(0, TextureStageState::ColorArg2, gfx::TextureArg::Current);
        device->SetTextureStageState(0, TextureStageState::AlphaOp, gfx::TextureOp::Modulate);
        device->SetTextureStageState(0, TextureStageState::AlphaArg1, gfx::TextureArg::Texture);
        // Texture alpha times the vertex alpha, which is the foam amount, so the pattern fades
        // with the foam.
        device->SetTextureStageState(0, TextureStageState::AlphaArg2, gfx::TextureArg::Diffuse);
        device->SetTexture(1, nullptr);
        device->SetTextureStageState(1, TextureStageState::ColorOp, gfx::TextureOp::Disable);
        device->SetRenderState(RenderState::AlphaBlendEnable, true);
        device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::SrcAlpha);
        device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::InvSrcAlpha);
        device->SetRenderState(RenderState::Lighting, false);
        uint32_t foamTriangles = 0;
        // Three outcomes: false means no list could be made, and the whole surface is drawn
        // instead; true with a count of 0 means there is no foam and nothing to draw; otherwise
        // the shorter list is already bound.
        if (!PrepareFoamIndices(device, foamTriangles)) {
            drawTiles();
        } else if (foamTriangles > 0) {
            eachTile([&](const Vec3&) {
                device->DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, static_cast<uint32_t>(n * m), 0,
                                             foamTriangles);
                triangles += static_cast<int32_t>(foamTriangles);
            });
            // PrepareFoamIndices left its own buffer bound; this puts the surface's back.
            device->SetIndices(m_surfaceIB.Get(), 0);
        }
        const gfx::Matrix foamScale = ToDeviceMatrix(Matrix4::Scaling(0.1f, 0.1f, 1.0f));
        device->SetTransform(gfx::TextureTransform(0), foamScale);
        device->SetTransform(gfx::TextureTransform(1), foamScale);
        device->SetTextureStageState(0, TextureStageState::TextureTransformFlags,
                                     gfx::TextureTransformFlags::Disable);
        device->SetTextureStageState(1, TextureStageState::TextureTransformFlags,
                                     gfx::TextureTransformFlags::Disable);
    }

    device->SetRenderState(RenderState::AlphaBlendEnable, false);
    if (dome)
        device->SetLight(0, savedLight);
    // Lighting, blending and fog end switched off whatever they were before, and the fog colour is
    // the scene's. Only the cull mode, the fog end and, with the dome, light 0 return to their
    // saved values.
    device->SetRenderState(RenderState::Lighting, false);
    device->SetRenderState(RenderState::FogColor, Argb(255, fog[0], fog[1], fog[2]));
    device->SetRenderState(RenderState::CullMode, savedCull);
    device->SetRenderState(RenderState::FogEnd, savedFogEnd);
    device->SetRenderState(RenderState::FogEnable, false);
    device->SetTransform(TransformKind::World, ToDeviceMatrix(Matrix4::Identity()));
    return triangles;
}

// Only the triangles with foam at a corner: the rest would blend nothing in (alpha 0) and
// write the depth the surface's first pass wrote already. One list serves every tile.
bool qimWater::PrepareFoamIndices(gfx::Device* device, uint32_t& triangles)
{
    // Needs m_foamy as filled by Render in the same frame. The count is zeroed first, so it is
    // valid on every return.
    triangles = 0;
    if (!m_foamIB) {
        // Room for every triangle of every strip as a separate triple: a strip of 10 triangles has
        // 12 indices but takes 30 in a list. The buffer is not resized later, so the strips must
        // not grow after it is made.
        std::size_t listed = 0;
        for (const WaterStrip& strip : m_mesh.strips)
            listed += static_cast<std::size_t>(strip.triangleCount) * 3;
        if (listed == 0 ||
            gfx::Failed(device->CreateIndexBuffer(static_cast<uint32_t>(listed * sizeof(uint16_t)),
                                                  gfx::kUsageDynamic | gfx::kUsageWriteOnly, gfx::Format::Index16,
                                                  gfx::Pool::Default, m_foamIB)) ||
            !m_foamIB) {
            m_foamIB = nullptr;
            return false;
        }
    }
    ListFoamTriangles(m_mesh, m_foamy, m_foamIndices);
    // Success with a count of 0: the caller skips the draw, and the bound indices are untouched.
    if (m_foamIndices.empty())
        return true;
    void* data = nullptr;
    const auto bytes = static_cast<uint32_t>(m_foamIndices.size() * sizeof(uint16_t));
    // Discarding hands back fresh memory, so the device can finish last frame's list without a
    // wait.
    if (gfx::Failed(m_foamIB->Lock(0, bytes, &data, gfx::kLockDiscard)) || !data)
        return false;
    std::memcpy(data, m_foamIndices.data(), bytes);
    m_foamIB->Unlock();
    // Bound last, after all the failures, so a false return leaves the surface's indices in place
    // for the full draw.
    device->SetIndices(m_foamIB.Get(), 0);
    triangles = static_cast<uint32_t>(m_foamIndices.size() / 3);
    return true;
}

// ---------------------------------------------------------------------------------
// The reflection, refraction and highlight images.

namespace {

// Bits, because the highlight image is a mirrored pass that also draws only the sky.
enum WaterPassFlags : uint32_t { kReflectionFlag = 1, kHighlightFlag = 2, kRefractionFlag = 4 };

// Starts the helper's scene on level 0 of the target, over the whole level.
bool BeginTargetScene(gfx::RenderToSurface* helper, gfx::Texture* target)
{
    // When this returns false no scene was begun, so callers leave without calling EndScene.
    gfx::Ref<gfx::Surface> surface;
    gfx::SurfaceDesc desc;
    if (!target || !helper || gfx::Failed(target->GetSurfaceLevel(0, surface)) || !surface ||
        gfx::Failed(target->GetLevelDesc(0, desc)))
        return false;
    gfx::Viewport viewport;
    viewport.width = desc.width;
    viewport.height = desc.height;
    return gfx::Succeeded(helper->BeginScene(surface.Get(), &viewport));
}

// The scene drawn into level 0 of the target with the clip plane through the water level;
// mirrored about the plane with the mirror normal when that is not zero.
// False when the target could not be drawn into.
bool DrawSceneInto(gfx::Device* device, qimScene* scene, gfx::Texture* target, uint32_t clear, float level,
                   float clipNormalY, float mirrorNormalY, uint32_t flags, uint8_t& underwater)
{
    // The nested scene needs a depth buffer, hence the depth variant of the helper; the blur uses
    // the plain one.
    gfx::RenderToSurface* helper = scene->GetRenderToSurfaceDepth();
    if (!BeginTargetScene(helper, target))
        return false;
    device->SetRenderState(RenderState::DepthEnable, true);
    device->SetRenderState(RenderState::DepthWriteEnable, true);
    device->SetRenderState(RenderState::AlphaBlendEnable, false);
    device->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearDepth, clear, 1.0f, 0);
    // Keeps the points where clipNormalY * (y - level) is not negative. For level 100 and normal
    // -1, a point at y = 40 gives 60 and stays, while y = 130 gives -30 and is cut.
    const float plane[4] = {0.0f, clipNormalY, 0.0f, -clipNormalY * level};
    device->SetClipPlane(0, plane);
    device->SetRenderState(RenderState::ClipPlaneEnable, 1u);
    scene->SetPassClipPlane(plane);

    const Matrix4 view = scene->GetMatrix(1);
    if (mirrorNormalY != 0.0f) {
        // Mirror before view: world points are reflected first and then seen by the ordinary
        // camera.
        const Matrix4 mirror = Matrix4::Reflection(Vec3(0.0f, level, 0.0f), Vec3(0.0f, mirrorNormalY, 0.0f));
        scene->SetMatrix(1, mirror * view);
        scene->SetTransforms(device);
        // Mirroring reverses the winding of every triangle, so the other side has to be culled.
        device->SetRenderState(RenderState::CullMode, gfx::CullMode::Clockwise);
    }
    scene->SetReflectionPass((flags & kReflectionFlag) != 0);
    scene->SetSkyOnlyPass((flags & kHighlightFlag) != 0);
    scene->SetWaterPass((flags & kRefractionFlag) != 0);
    // The refraction sees the scene from the other side of the surface.
    if (flags & kRefractionFlag)
        underwater = underwater ? 0 : 1;
    // A complete scene draw inside this one. Render returns before it writes the underwater flag
    // during such a pass, so the swap around this call undoes itself exactly.
    scene->Render(device, scene);
    if (flags & kRefractionFlag)
        underwater = underwater ? 0 : 1;
    scene->SetReflectionPass(false);
    scene->SetSkyOnlyPass(false);
    scene->SetWaterPass(false);
    // The plane is a local array; the scene's pointer is cleared before it goes out of scope.
    scene->SetPassClipPlane(nullptr);
    if (mirrorNormalY != 0.0f) {
        // Sets the ordinary cull mode outright and not a saved one, so callers should expect
        // counter-clockwise culling after a mirrored pass.
        device->SetRenderState(RenderState::CullMode, gfx::CullMode::CounterClockwise);
        scene->SetMatrix(1, view);
        scene->SetTransforms(device);
    }
    helper->EndScene();
    device->SetRenderState(RenderState::ClipPlaneEnable, 0u);
    device->SetRenderState(RenderState::DepthFunc, gfx::CompareFunc::LessEqual);
    return true;
}

// The blur's eight samples of the reflection, around a small circle. Two coordinates go
// through the matrix as (u, v, 1, 0), so the shift is the third row.
gfx::Matrix BlurShift(int k)
{
    // Steps of 45 degrees, so eight values of k close the circle. k = 0 shifts by (0, 1/200) and k
    // = 2 by about (1/220, 0), in texture units.
    const float theta = static_cast<float>(k) * 0.7853981f;
    Matrix4 shift = Matrix4::Identity();
    shift.m[2][0] = std::sin(theta) / 220.0f;
    shift.m[2][1] = std::cos(theta) / 200.0f;
    return ToDeviceMatrix(shift);
}

// Also the number of texture stages the single-pass blur needs, which BlursInOnePass checks.
constexpr int kBlurSamples = 8;

// The sampling states of the blur's stages, set alike on each.
void SetBlurSampling(gfx::Device* device, uint32_t stage, gfx::Texture* reflection)
{
    // All stages read the quad's one coordinate pair and differ only in their shift matrix. The
    // minification and magnification filters are not set here; the one-pass blur copies them from
    // stage 0.
    device->SetTexture(stage, reflection);
    device->SetTextureStageState(stage, TextureStageState::MaxMipLevel, 0u);
    device->SetTextureStageState(stage, TextureStageState::MipMapLodBias, 0u);
    device->SetTextureStageState(stage, TextureStageState::MipFilter, gfx::TextureFilter::Point);
    device->SetTextureStageState(stage, TextureStageState::AddressU, gfx::TextureAddress::Clamp);
    device->SetTextureStageState(stage, TextureStageState::AddressV, gfx::TextureAddress::Clamp);
    device->SetTextureStageState(stage, TextureStageState::TexCoordIndex, 0u);
    // Enables the two-component matrix, without which BlurShift would have no effect.
    device->SetTextureStageState(stage, TextureStageState::TextureTransformFlags,
                                 gfx::TextureTransformFlags::Count2);
}

} // namespace

// True only when the device has eight stages, eight simultaneous textures and both blend
// operations. A failed query gives false, which leads to the slower passes with the same mix.
bool BlursInOnePass(gfx::Device* device)
{
    gfx::Caps caps;
    const uint32_t ops =
        gfx::TextureOpCapBit(gfx::TextureOp::Modulate4x) | gfx::TextureOpCapBit(gfx::TextureOp::MultiplyAdd);
    return gfx::Succeeded(device->GetDeviceCaps(caps)) && caps.maxTextureBlendStages >= kBlurSamples &&
           caps.maxSimultaneousTextures >= kBlurSamples && (caps.textureOpCaps & ops) == ops;
}

// The reflection mixed half into the blurred image, then added seven times around a small
// circle at an eighth. With eight stages that is one pass: the first sample at four
// eighths, the rest each added at an eighth, over the image kept at half. Every pass adds
// a colour of its own, so clamping once at the end is clamping after each.
void BlurReflection(gfx::Device* device, qimScene* scene, gfx::Texture* reflection, gfx::Texture* blurred,
                    gfx::VertexBuffer* quad, bool onePass)
{
    // Leaves before changing any state when the target cannot be drawn into; the old blurred image
    // then stays.
    gfx::RenderToSurface* helper = scene->GetRenderToSurface();
    if (!BeginTargetScene(helper, blurred))
        return;
    device->SetRenderState(RenderState::DepthEnable, false);
    device->SetRenderState(RenderState::DepthWriteEnable, false);
    const gfx::Matrix identity = ToDeviceMatrix(Matrix4::Identity());
    // With all three matrices at identity, the quad's positions are used as clip coordinates
    // directly.
    for (TransformKind kind : {TransformKind::World, TransformKind::View, TransformKind::Projection})
        device->SetTransform(kind, identity);
    SetBlurSampling(device, 0, reflection);
    device->SetTextureStageState(0, TextureStageState::ColorArg1, gfx::TextureArg::Texture);
    device->SetTextureStageState(0, TextureStageState::ColorArg2, gfx::TextureArg::Factor);
    device->SetTextureStageState(0, TextureStageState::AlphaOp, gfx::TextureOp::SelectArg1);
    device->SetTextureStageState(0, TextureStageState::AlphaArg1, gfx::TextureArg::Factor);
    // Stride of 20 bytes: three floats of position and two of texture coordinate, matching the
    // format set next.
    device->SetStreamSource(0, quad, 20);
    device->SetVertexShader(gfx::kFvfXyz | gfx::kFvfTex1);
    device->SetRenderState(RenderState::AlphaBlendEnable, true);
    if (onePass) {
        using TSS = TextureStageState;
        // Everything the pass changes in stages 1 to 7. A state added to the setup below must be
        // added here too, or it leaks into later drawing. Entry 0 of the saved arrays is unused.
        const TSS kept[] = {TSS::ColorOp,  TSS::ColorArg0, TSS::ColorArg1,     TSS::ColorArg2,     TSS::AlphaOp,
                            TSS::AlphaArg1, TSS::MaxMipLevel, TSS::MipMapLodBias, TSS::MipFilter,  TSS::MinFilter,
                            TSS::MagFilter, TSS::AddressU,  TSS::AddressV,      TSS::TexCoordIndex, TSS::TextureTransformFlags};
        constexpr std::size_t kKept = sizeof(kept) / sizeof(kept[0]);
        uint32_t saved[kBlurSamples][kKept] = {};
        gfx::Matrix savedTransform[kBlurSamples];
        for (uint32_t stage = 1; stage < kBlurSamples; ++stage) {
            for (std::size_t k = 0; k < kKept; ++k)
                device->GetTextureStageState(stage, kept[k], saved[stage][k]);
            device->GetTransform(gfx::TextureTransform(stage), savedTransform[stage]);
        }
        uint32_t minFilter = 0, magFilter = 0;
        device->GetTextureStageState(0, TSS::MinFilter, minFilter);
        device->GetTextureStageState(0, TSS::MagFilter, magFilter);
        // The factor's colour is 32/255, about an eighth, and the fourfold multiply makes the
        // first sample count as four eighths.
        device->SetTextureStageState(0, TSS::ColorOp, gfx::TextureOp::Modulate4x);
        device->SetTransform(gfx::TextureTransform(0), BlurShift(0));
        for (uint32_t stage = 1; stage < kBlurSamples; ++stage) {
            SetBlurSampling(device, stage, reflection);
            device->SetTextureStageState(stage, TSS::MinFilter, minFilter);
            device->SetTextureStageState(stage, TSS::MagFilter, magFilter);
            // Computes ColorArg0 + ColorArg1 * ColorArg2: the running sum plus an eighth of this
            // stage's sample.
            device->SetTextureStageState(stage, TSS::ColorOp, gfx::TextureOp::MultiplyAdd);
            device->SetTextureStageState(stage, TSS::ColorArg0, gfx::TextureArg::Current);
            device->SetTextureStageState(stage, TSS::ColorArg1, gfx::TextureArg::Texture);
            device->SetTextureStageState(stage, TSS::ColorArg2, gfx::TextureArg::Factor);
            // Passes stage 0's alpha of 128/255 through every stage unchanged, since the final
            // blend uses it to keep half of the old image.
            device->SetTextureStageState(stage, TSS::AlphaOp, gfx::TextureOp::SelectArg1);
            device->SetTextureStageState(stage, TSS::AlphaArg1, gfx::TextureArg::Current);
            device->SetTransform(gfx::TextureTransform(stage), BlurShift(static_cast<int>(stage)));
        }
        // An eighth of each sample (four of them for the first); the image kept at half.
        device->SetRenderState(RenderState::TextureFactor, 0x80202020u);
        device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::One);
        device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::InvSrcAlpha);
        device->DrawPrimitive(gfx::PrimitiveType::TriangleStrip, 0, 2);
        for (uint32_t stage = 1; stage < kBlurSamples; ++stage) {
            for (std::size_t k = 0; k < kKept; ++k)
                device->SetTextureStageState(stage, kept[k], saved[stage][k]);
            device->SetTexture(stage, nullptr);
            device->SetTransform(gfx::TextureTransform(stage), savedTransform[stage]);
        }
    } else {
        device->SetTextureStageState(0, TextureStageState::ColorOp, gfx::TextureOp::Modulate);
        device->SetTextureStageState(1, TextureStageState::ColorOp, gfx::TextureOp::Disable);
        device->SetTexture(1, nullptr);
        for (int k = 0; k < kBlurSamples; ++k) {
            // The states change for the first two draws only; the later samples reuse what k = 1
            // has set.
            if (k == 0) {
                device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::SrcAlpha);
                device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::InvSrcAlpha);
                // Alpha one half with a white colour mixes the first sample evenly with the old
                // image.
                device->SetRenderState(RenderState::TextureFactor, 0x80FFFFFFu);
            } else if (k == 1) {
                device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::One);
                device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::One);
                // Adds an eighth of the sample and keeps everything already in the target.
                device->SetRenderState(RenderState::TextureFactor, 0xFF202020u);
            }
            device->SetTransform(gfx::TextureTransform(0), BlurShift(k));
            device->DrawPrimitive(gfx::PrimitiveType::TriangleStrip, 0, 2);
        }
    }
    helper->EndScene();
    device->SetTextureStageState(0, TextureStageState::AddressU, gfx::TextureAddress::Wrap);
    device->SetTextureStageState(0, TextureStageState::AddressV, gfx::TextureAddress::Wrap);
    device->SetTextureStageState(0, TextureStageState::TextureTransformFlags, gfx::TextureTransformFlags::Disable);
    device->SetRenderState(RenderState::AlphaBlendEnable, false);
    device->SetRenderState(RenderState::DepthEnable, true);
    device->SetRenderState(RenderState::DepthWriteEnable, true);
    // Brings back the scene's own matrices, which the identities above replaced.
    scene->SetTransforms(device);
}

int32_t qimWater::RenderReflection(gfx::Device* device, qimScene* scene)
{
    if (!device || !scene)
        return 0;
    const uint32_t background = scene->GetClearColor();
    // Two schedules: with the property on, refraction, highlight and reflection take turns by the
    // clock; without it, only the reflection is refreshed, by counting calls.
    if (ParseBool(scene->GetProperty("WaterRefl"), false)) {
        if (!TakeWaterImageTurn(scene->GetTime(), m_nextTurn))
            return 0;
        // Flips between 0 and 1, so each image is renewed on every second turn at most.
        m_parity = (m_parity - 1) & 1;
        const bool under = IsUnderwater();
        // Above water this turn draws both the refraction, clipped to what lies below the level,
        // and the highlight. Should the highlight's target fail, it is not marked empty, so the
        // surface goes on sampling it. Under water the turn passes without a draw.
        if (m_parity == 0 && !under) {
            DrawSceneInto(device, scene, m_refraction.Get(), background, m_waterLevel, -1.0f, 0.0f, kRefractionFlag,
                          m_underwater);
            // Cleared to black, the image stays black when the pass draws nothing.
            m_highlightEmpty = DrawSceneInto(device, scene, m_highlight.Get(), 0u, m_waterLevel, 1.0f, 1.0f,
                                             kReflectionFlag | kHighlightFlag, m_underwater) &&
                               scene->WasSkyOnlyPassEmpty();
        } else if (m_parity == 1) {
            // Clips to the camera's side of the water: above the level when the eye is above,
            // below it when under.
            const float normal = under ? -1.0f : 1.0f;
            DrawSceneInto(device, scene, m_reflection.Get(), background, m_waterLevel, normal, normal, kReflectionFlag,
                          m_underwater);
            // The surface draws the blurred image when there is one: keep it fresh too.
            RefreshBlur(device, scene);
        }
        return 0;
    }

    if (!m_renderState)
        m_renderState = new WaterRenderState;
    // With the interval 0 the reflection is redrawn every second call.
    uint32_t& counter = m_renderState->refreshCounter;
    // Skipped calls only advance the counter. An interval of 0 already wraps at 2, which gives the
    // redraw on every second call.
    if (counter != 0) {
        if (++counter >= m_reflectInterval)
            counter = 0;
        return 0;
    }
    counter = 1;
    // This schedule mirrors the part above the level even when the camera is under water.
    DrawSceneInto(device, scene, m_reflection.Get(), 0x00000005u, m_waterLevel, 1.0f, 1.0f, kReflectionFlag,
                  m_underwater);
    RefreshBlur(device, scene);
    return 0;
}

// Limits the images to about thirty turns a second at any frame rate. True means the caller should
// draw now, and nextTurn has been moved on.
bool TakeWaterImageTurn(float now, float& nextTurn)
{
    constexpr float kTurn = 1.0f / 30.0f;
    constexpr float kSlack = 0.001f; // a frame of exactly a thirtieth still has its turn
    // If the clock jumps from 10 back to 2, a turn due at 10.03 would block for 8 seconds;
    // resetting it gives this frame a turn.
    if (nextTurn > now + kTurn) // the scene's clock went back
        nextTurn = now;
    if (now + kSlack < nextTurn)
        return false;
    // Never two turns at one time; after a late turn the next frame has one too.
    nextTurn = std::max(nextTurn + kTurn, now + 2.0f * kSlack);
    return true;
}

void qimWater::RefreshBlur(gfx::Device* device, qimScene* scene)
{
    // Does nothing unless both the blurred target and the quad exist; the surface samples the
    // sharp reflection when there is no blurred one.
    if (m_blurredReflection && m_screenQuad)
        BlurReflection(device, scene, m_reflection.Get(), m_blurredReflection.Get(), m_screenQuad.Get(),
                       m_blurInOnePass);
}

// ---------------------------------------------------------------------------------
// Light shafts under the surface.

void qimWater::RenderGodRays(gfx::Device* device, qimScene* scene)
{
    if (!device || !scene || scene->IsReflectionPass() || scene->IsWaterPass() || !IsUnderwater())
        return;
    // A missing setting counts as 0. The negated comparison below also turns away a value that is
    // not a number, which later divides the ribbon step.
    const std::string setting = scene->GetProperty("GodRays");
    const float rays = setting.empty() ? 0.0f : ParseFloat(setting.c_str(), 0.0f);
    if (!(rays > 0.0f))
        return;

    uint32_t savedCull = 0, savedFogColor = 0, savedFogStart = 0, savedFogEnd = 0;
    device->GetRenderState(RenderState::CullMode, savedCull);
    device->GetRenderState(RenderState::FogColor, savedFogColor);
    device->GetRenderState(RenderState::FogStart, savedFogStart);
    device->GetRenderState(RenderState::FogEnd, savedFogEnd);
    device->SetRenderState(RenderState::CullMode, gfx::CullMode::None);
    device->SetRenderState(RenderState::Lighting, false);
    device->SetRenderState(RenderState::AlphaBlendEnable, true);
    // The shafts only add light, so their drawing order does not matter and they need no depth
    // writes.
    device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::One);
    device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::One);
    device->SetRenderState(RenderState::AlphaTestEnable, false);
    device->SetRenderState(RenderState::DepthWriteEnable, false);
    device->SetTextureStageState(0, TextureStageState::ColorOp, gfx::TextureOp::Modulate);
    device->SetTextureStageState(0, TextureStageState::ColorArg1, gfx::TextureArg::Texture);
    device->SetTextureStageState(0, TextureStageState::ColorArg2, gfx::TextureArg::Diffuse);
    device->SetTextureStageState(0, TextureStageState::AlphaOp, gfx::TextureOp::Disable);
    device->SetTextureStageState(0, TextureStageState::AddressU, gfx::TextureAddress::Wrap);
    device->SetTextureStageState(0, TextureStageState::AddressV, gfx::TextureAddress::Wrap);
    device->SetTextureStageState(0, TextureStageState::TexCoordIndex, 0u);
    // Black fog under additive blending makes a distant shaft add nothing, which fades it out
    // instead of tinting it.
    device->SetRenderState(RenderState::FogColor, 0u);
    device->SetRenderState(RenderState::FogEnable, true);
    // The rays fade out from the eye to 2000 away, whatever the level's fog starts at.
    device->SetRenderStateF(RenderState::FogStart, 0.0f);
    device->SetRenderStateF(RenderState::FogEnd, 2000.0f);

    const float t = scene->GetTime();
    char name[32];
    // Twelve pictures a second, with the mask wrapping after 32: at t = 3 the count is 36, and 36
    // & 31 picks caust04.
    std::snprintf(name, sizeof name, "caustlow\\caust%02ld",
                  static_cast<long>(static_cast<int64_t>(12.0f * t) & 31));
    qimTexture* caustic = scene->FindTexture(name);
    // Loaded on first need and then looked up again. If that fails the stage is left without a
    // texture.
    if (!caustic && scene->LoadTexture(".\\textures\\", name))
        caustic = scene->FindTexture(name);
    BindOrNone(device, caustic, 0);
    for (uint32_t stage = 1; stage <= 2; ++stage) {
        device->SetTexture(stage, nullptr);
        device->SetTextureStageState(stage, TextureStageState::ColorOp, gfx::TextureOp::Disable);
    }
    device->SetTransform(TransformKind::World, ToDeviceMatrix(Matrix4::Identity()));

    // Pulses between 0.3 and 1 with the clock and drives both the brightness and the length of the
    // shafts.
    const float k = std::fabs(std::sin(t)) * 0.7f + 0.3f;
    gfx::Light light;
    device->GetLight(0, light);
    const uint32_t colour =
        Argb(255, light.diffuse.r * k * 0.4f, light.diffuse.g * k * 0.4f, light.diffuse.b * k * 0.4f);
    const Vec3 sun = scene->GetSkyDome()->GetSunDirection();
    // The view matrix's third column is the viewing direction in the world; without its height,
    // the ribbons are laid out along the horizontal.
    Vec3 forward = scene->GetMatrix(1).GetColumn2();
    forward.y = 0.0f;
    forward = forward.Normalized();
    // The horizontal perpendicular of the view direction, 2000 long, so a ribbon spans 4000 across
    // the view.
    const float sideX = -forward.z * 2000.0f, sideZ = forward.x * 2000.0f;
    // The point of full brightness lies 200 below the surface, slanted along the sun's direction.
    const Vec3 drop1(-200.0f * sun.x, -200.0f, -200.0f * sun.z);
    // The shafts end between 2600 and 4000 below the surface as k goes from 0.3 to 1.
    const float depth = -2000.0f - 2000.0f * k;
    const Vec3 drop2(depth * sun.x, depth, depth * sun.z);
    const Vec3 c = scene->GetCameraPosition();
    // Starts 500 behind the eye, shifted along the sun's slant, and snaps to a grid of 200 so that
    // the ribbons do not slide with each small camera move: 1130 becomes 1000.
    float x = std::floor((c.x - c.y * sun.x - 500.0f * forward.x) * 0.005f) * 200.0f;
    float z = std::floor((c.z - c.y * sun.z - 500.0f * forward.z) * 0.005f) * 200.0f;
    // A setting of 1 spaces the ribbons 200 apart, giving 10 of them; 2 or more gives the least
    // spacing of 100 and 20 ribbons, which is exactly the limit.
    const float step = std::max(200.0f / rays, 100.0f);

    RayVertex vertices[kGodRayVertices];
    uint16_t indices[kGodRayIndices];
    int ribbons = 0;
    const float surface = GetSurfaceBase();
    for (float covered = 0.0f; covered < 2000.0f && ribbons < kGodRayRibbons; covered += step, ++ribbons) {
        const Vec3 a(x - sideX, surface, z - sideZ), b(x + sideX, surface, z + sideZ);
        // Two quads hanging from one edge: the surface line, the bright line and the bottom line,
        // each with an a end and a b end.
        const Vec3 points[6] = {a, b, a + drop1, b + drop1, a + drop2, b + drop2};
        // Black at the surface and at the bottom, coloured in between. Under additive blending the
        // shaft fades in and out with no hard edge.
        const uint32_t colours[6] = {0, 0, colour, colour, 0, 0};
        const int first = ribbons * 6;
        for (int p = 0; p < 6; ++p) {
            // Even points hang from a and odd ones from b. All three points of a side share the
            // top's texture coordinates, so the pattern is drawn out along the shaft as streaks.
            const Vec3& top = p % 2 ? b : a;
            vertices[first + p] = {points[p], colours[p], top.x / 1512.0f, top.z / 1512.0f};
        }
        // Two triangles for the upper quad 0-1-3-2 and two for the lower 2-3-5-4. The largest
        // index is 119, well within 16 bits.
        const int pattern[12] = {0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4};
        for (int i = 0; i < 12; ++i)
            indices[ribbons * 12 + i] = static_cast<uint16_t>(first + pattern[i]);
        // Moves on along the view direction, so the ribbons stand one behind another across the
        // line of sight.
        x += step * forward.x;
        z += step * forward.z;
    }
    if (ribbons > 0) {
        device->SetVertexShader(kRayFvf);
        device->DrawIndexedPrimitiveUP(gfx::PrimitiveType::TriangleList, 0, static_cast<uint32_t>(ribbons * 6),
                                       static_cast<uint32_t>(ribbons * 4), indices, gfx::Format::Index16, vertices,
                                       sizeof(RayVertex));
    }
    device->SetRenderState(RenderState::FogEnable, false);
    device->SetRenderState(RenderState::DepthWriteEnable, true);
    device->SetRenderState(RenderState::AlphaBlendEnable, false);
    // The fog start and end go back as the raw words read at the top. Fog itself, blending and
    // lighting are left off.
    device->SetRenderState(RenderState::FogColor, savedFogColor);
    device->SetRenderState(RenderState::FogStart, savedFogStart);
    device->SetRenderState(RenderState::FogEnd, savedFogEnd);
    device->SetRenderState(RenderState::CullMode, savedCull);
}
