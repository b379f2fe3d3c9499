// The grid's drawing: cell tops and the walls between cells of different heights, streamed
// through the scene's 32-byte dynamic buffer.
#include "editor/FloorGrid.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "core/AsciiCase.h"
#include "core/MaterialDesc.h"
#include "render/DynamicVB.h"
#include "render/TemplateVertexStream.h"
#include "render/Texture.h"
#include "scene/Scene.h"

namespace {

using gfx::RenderState;
using gfx::TextureArg;
using gfx::TextureOp;
using gfx::TextureStageState;

// Two triangles of a vertical quad, clockwise as seen from the side the normal faces:
// left and right as that viewer sees them.
void AddWall(std::vector<VertexPNT>& out, const Vec3& left, const Vec3& right, float uLeft, float uRight,
             float upper, float lower, float cellSize, const Vec3& normal)
{
    // One texture unit covers one cell size of height: a wall from 2 up to 6 with cell size 2 runs
    // v from 0 at the top to 2 at the bottom.
    const float vLow = (upper - lower) / cellSize;
    const VertexPNT leftUp{Vec3(left.x, upper, left.z), normal, uLeft, 0.0f};
    const VertexPNT rightUp{Vec3(right.x, upper, right.z), normal, uRight, 0.0f};
    const VertexPNT rightLow{Vec3(right.x, lower, right.z), normal, uRight, vLow};
    const VertexPNT leftLow{Vec3(left.x, lower, left.z), normal, uLeft, vLow};
    out.insert(out.end(), {leftUp, rightUp, rightLow, leftUp, rightLow, leftLow});
}

// Stage 0 modulates the texture with the current colour; stage 1 is off.
void SetSurface(gfx::Device* device, qimTexture* texture, const MaterialDesc* material, bool withMaterial)
{
    // Without a material the lighting, filter and blend states stay as the device has them; only
    // the texture bindings below change.
    if (withMaterial && material) {
        // Both are the same 17 packed floats.
        static_assert(sizeof(gfx::Material) == sizeof(DeviceMaterial));
        gfx::Material deviceMaterial;
        std::memcpy(&deviceMaterial, &material->Material(), sizeof(deviceMaterial));
        device->SetMaterial(deviceMaterial);
        // A material with no specular power switches the highlight off explicitly, so a setting
        // left by the previous surface does not carry over.
        const bool specular = material->power > 0.0f;
        device->SetRenderState(RenderState::SpecularEnable, specular);
        device->SetRenderState(RenderState::LocalViewer, specular);
        device->SetTextureStageState(0, TextureStageState::MaxMipLevel, static_cast<uint32_t>(material->maxmiplevel));
        // The state takes a 32-bit integer, so the float's bit pattern is passed rather than its
        // rounded value.
        device->SetTextureStageState(0, TextureStageState::MipMapLodBias, gfx::FloatBits(material->mipmaplodbias));
        device->SetTextureStageState(0, TextureStageState::MipFilter, gfx::TextureFilter::Linear);
        for (auto [op, a1, a2] : {std::tuple{TextureStageState::ColorOp, TextureStageState::ColorArg1,
                                             TextureStageState::ColorArg2},
                                  std::tuple{TextureStageState::AlphaOp, TextureStageState::AlphaArg1,
                                             TextureStageState::AlphaArg2}}) {
            device->SetTextureStageState(0, op, TextureOp::Modulate);
            device->SetTextureStageState(0, a1, TextureArg::Texture);
            device->SetTextureStageState(0, a2, TextureArg::Current);
        }
        device->SetTextureStageState(1, TextureStageState::ColorOp, TextureOp::Disable);
        device->SetTextureStageState(1, TextureStageState::AlphaOp, TextureOp::Disable);
    }
    // Unbinding on failure keeps the previously bound texture from showing on this surface.
    if (!texture || !texture->SetOnStage(device, 0))
        device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
}

int32_t Stream(gfx::Device* device, CDynamicVB* buffer, const std::vector<VertexPNT>& vertices)
{
    // Callback index i counts triangles, so triangle 2 copies vertices 6, 7 and 8. The list length
    // must be a multiple of three, which BuildTops and BuildWalls ensure by adding six vertices at
    // a time.
    return template_stream::StreamTriangles<VertexPNT>(
        device, buffer, static_cast<int32_t>(vertices.size() / 3), [&](int32_t i, VertexPNT* v) {
            for (int c = 0; c < 3; ++c)
                v[c] = vertices[static_cast<size_t>(3 * i + c)];
        });
}

} // namespace

// Appends six vertices per cell, so a 10 by 10 grid adds 600. Each cell shows the whole texture
// once, with u growing along x and v falling from 1 at z0 to 0 at z1. The positions come from the
// stored corners, already in world space.
void CGrid::BuildTops(std::vector<VertexPNT>& out) const
{
    const Vec3 up(0.0f, 1.0f, 0.0f);
    for (int32_t r = 0; r < m_rows; ++r) {
        for (int32_t c = 0; c < m_columns; ++c) {
            const Vec3* k = &m_cellCorners[CellIndex(c, r) * 8];
            // k[0] (x0, z0), k[1] (x0, z1), k[2] (x1, z1), k[3] (x1, z0).
            out.insert(out.end(), {VertexPNT{k[0], up, 0.0f, 1.0f}, VertexPNT{k[1], up, 0.0f, 0.0f},
                                   VertexPNT{k[3], up, 1.0f, 1.0f}, VertexPNT{k[1], up, 0.0f, 0.0f},
                                   VertexPNT{k[2], up, 1.0f, 0.0f}, VertexPNT{k[3], up, 1.0f, 1.0f}});
        }
    }
}

void CGrid::BuildWalls(std::vector<VertexPNT>& out) const
{
    const float s = m_cellSize;
    const float oy = m_origin.y;
    // Walls across z: between row j - 1 and row j (the border against the origin's height).
    std::vector<float> previous(static_cast<size_t>(m_columns), 0.0f);
    for (int32_t j = 0; j <= m_rows; ++j) {
        const float z = m_origin.z + static_cast<float>(j) * s;
        for (int32_t c = 0; c < m_columns; ++c) {
            const float a = previous[static_cast<size_t>(c)] + oy;
            const float b = (j < m_rows ? m_heights[CellIndex(c, j)] : 0.0f) + oy;
            // Exact comparison is enough: both sides add the same offset, so equal stored heights
            // give equal sums and no wall of zero height.
            if (a != b) {
                // The y of these two points is unused; AddWall takes its heights from upper and
                // lower.
                const Vec3 low(m_origin.x + static_cast<float>(c) * s, 0.0f, z);
                const Vec3 high(low.x + s, 0.0f, z);
                const float upper = std::max(a, b), lower = std::min(a, b);
                // Seen from the other side left and right swap, so the ends and their u values are
                // exchanged together. The low end keeps u 0 either way.
                if (a < b)
                    AddWall(out, low, high, 0.0f, 1.0f, upper, lower, s, Vec3(0.0f, 0.0f, -1.0f));
                else
                    AddWall(out, high, low, 1.0f, 0.0f, upper, lower, s, Vec3(0.0f, 0.0f, 1.0f));
            }
            // Stored only after the comparison, since a still needs the row before. Line m_rows
            // has no row of its own to read.
            if (j < m_rows)
                previous[static_cast<size_t>(c)] = m_heights[CellIndex(c, j)];
        }
    }
    // Walls across x: between column k - 1 and column k.
    previous.assign(static_cast<size_t>(m_rows), 0.0f);
    // Same scheme turned by a quarter: previous now holds one height per row and starts again at 0
    // for the border at column 0.
    for (int32_t k = 0; k <= m_columns; ++k) {
        const float x = m_origin.x + static_cast<float>(k) * s;
        for (int32_t r = 0; r < m_rows; ++r) {
            const float a = previous[static_cast<size_t>(r)] + oy;
            const float b = (k < m_columns ? m_heights[CellIndex(k, r)] : 0.0f) + oy;
            if (a != b) {
                const Vec3 low(x, 0.0f, m_origin.z + static_cast<float>(r) * s);
                const Vec3 high(x, 0.0f, low.z + s);
                const float upper = std::max(a, b), lower = std::min(a, b);
                if (a < b)
                    AddWall(out, high, low, 1.0f, 0.0f, upper, lower, s, Vec3(-1.0f, 0.0f, 0.0f));
                else
                    AddWall(out, low, high, 0.0f, 1.0f, upper, lower, s, Vec3(1.0f, 0.0f, 0.0f));
            }
            if (k < m_columns)
                previous[static_cast<size_t>(r)] = m_heights[CellIndex(k, r)];
        }
    }
}

bool CGrid::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* scene)
{
    // Old pointers are dropped first, so a call without a scene leaves none behind and Render then
    // skips both surfaces.
    ReleaseDeviceObjects();
    if (!scene)
        return true;
    const std::string folder = ".\\Textures\\";
    const std::string top = m_topTextureName.empty() ? "default" : m_topTextureName;
    const std::string side = m_sideTextureName.empty() ? "default" : m_sideTextureName;
    scene->LoadTexture(folder, top);
    scene->LoadTexture(folder, side);
    // The lookup comes after the loads because it searches the scene by name. The grid only
    // borrows the result: ReleaseDeviceObjects clears the pointers and frees nothing.
    m_topTexture = scene->FindTexture(top);
    m_sideTexture = scene->FindTexture(side);
    auto material = [scene](const std::string& name) -> const MaterialDesc* {
        // Materials are looked up by lower-case name, falling back to "default". The result may
        // still be null, which SetSurface accepts.
        const MaterialDesc* found = scene->FindMaterial(LowerAscii(name));
        return found ? found : scene->FindMaterial("default");
    };
    m_topMaterial = material(top);
    m_sideMaterial = material(side);
    return true;
}

bool CGrid::ReleaseDeviceObjects()
{
    m_topTexture = nullptr;
    m_sideTexture = nullptr;
    m_topMaterial = nullptr;
    m_sideMaterial = nullptr;
    return true;
}

int32_t CGrid::Render(gfx::Device* device, qimScene* scene)
{
    if (!device || !scene)
        return 0;
    // The vertices are built in world space, so the world matrix must be the identity.
    scene->SetMatrix(0, Matrix4::Identity());
    scene->SetTransforms(device);
    const int32_t mode = scene->GetRenderMode();
    // Bit 1 of the mode asks for lighting and bit 0 for materials, so mode 3 uses both; lighting
    // also needs the sky dome.
    const bool lit = (mode & 2) != 0 && scene->IsSkyDomeEnabled();
    if (lit) {
        device->SetRenderState(RenderState::Lighting, true);
        device->LightEnable(0, true);
    }
    CDynamicVB* buffer = scene->GetDynamicVB(2);
    int32_t drawn = 0;
    if (buffer && buffer->GetBuffer()) {
        device->SetVertexShader(buffer->GetFVF());
        device->SetStreamSource(0, buffer->GetBuffer(), sizeof(VertexPNT));
        // The triangles are rebuilt from the current cells on each call, so height edits show
        // without any invalidation.
        std::vector<VertexPNT> vertices;
        if (m_topTexture) {
            SetSurface(device, m_topTexture, m_topMaterial, (mode & 1) != 0);
            BuildTops(vertices);
            drawn += Stream(device, buffer, vertices);
        }
        if (m_sideTexture) {
            SetSurface(device, m_sideTexture, m_sideMaterial, (mode & 1) != 0);
            // BuildWalls appends, so without this the tops would be drawn again with the side
            // texture.
            vertices.clear();
            BuildWalls(vertices);
            drawn += Stream(device, buffer, vertices);
        }
    }
    if (lit) {
        device->SetRenderState(RenderState::Lighting, false);
        device->LightEnable(0, false);
    }
    return drawn;
}
