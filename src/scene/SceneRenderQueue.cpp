// The scene's side of the render queue: producers' entry points, billboards, decal quads,
// material binding and the decal-shadow projection pass.
#include <vector>

#include "core/Log.h"
#include "level/LevelRecords.h"
#include "render/DecalShadow.h"
#include "render/DynamicVB.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

using gfx::RenderState;
using gfx::TextureStageState;

namespace {

const Vec3 kUpNormal(0.0f, 1.0f, 0.0f);

// Both kinds of billboard give their corners the same upward normal, whichever way the quad faces;
// decal quads compute their own instead.
void SetCorner(VertexPNT2& vertex, const Vec3& position, float u, float v, float u2, float v2)
{
    vertex.position = position;
    vertex.normal = kUpNormal;
    vertex.u = u;
    vertex.v = v;
    vertex.u2 = u2;
    vertex.v2 = v2;
}

void DisableStage(gfx::Device* device, uint32_t stage)
{
    device->SetTexture(stage, nullptr);
    device->SetTextureStageState(stage, TextureStageState::ColorOp, gfx::TextureOp::Disable);
    device->SetTextureStageState(stage, TextureStageState::AlphaOp, gfx::TextureOp::Disable);
}

} // namespace

void qimScene::RestartDynamicVBs()
{
    for (CDynamicVB* buffer : m_dynamicVBs) {
        if (buffer)
            buffer->Restart();
    }
}

void qimScene::ReserveRenderItems(int32_t count)
{
    m_renderQueue.Reserve(count);
}

// Opens one triangle. The caller fills the three vertices behind the returned pointer and then
// calls InsertQueuedTriangle, once per triangle. The producers below first reserve room for all
// the triangles they are about to add.
VertexPNT2* qimScene::AddRenderItem(uint32_t material, int32_t kind, uint32_t textureFactor)
{
    return m_renderQueue.AddItem(material, kind, textureFactor);
}

VertexPNT2* qimScene::AddTexturedRenderItem(qimTexture* texture, int32_t kind, uint32_t textureFactor)
{
    return m_renderQueue.AddTexturedItem(texture, kind, textureFactor);
}

// Closes the triangle last added and passes the current view to the queue, so the view has to be
// set before triangles are queued.
int32_t qimScene::InsertQueuedTriangle()
{
    return m_renderQueue.Insert(m_view);
}

int32_t qimScene::FlushRenderQueue(gfx::Device* device)
{
    return m_renderQueue.Flush(device, this, GetDynamicVB(3));
}

void qimScene::ResetRenderQueue()
{
    m_renderQueue.Reset();
}

void qimScene::FreeRenderQueue()
{
    m_renderQueue.Free();
}

// Answers true on every path, so the result does not tell whether a material was bound. Mode 0
// applies the level pass, mode 1 the mesh pass with the given variant, and other modes just switch
// stage 0 off.
bool qimScene::SetStageTexture(gfx::Device* device, uint32_t material, int32_t mode, bool keepBase, int32_t variant)
{
    if (!device)
        return true;
    CMaterial* levelMaterial = nullptr;
    // Material numbers are positions in the current level's list, so without a current level they
    // are treated as no material.
    if (material != CRenderQueue::kNoMaterial && m_currentLevel)
        levelMaterial = m_currentLevel->GetMaterial(static_cast<int32_t>(material));
    if (!levelMaterial) {
        // No material, or an index beyond the level's list.
        DisableStage(device, 0);
        DisableStage(device, 1);
        return true;
    }
    switch (mode) {
    case 0:
        levelMaterial->Apply(device, CMaterial::kPassLevel, keepBase, 0);
        break;
    case 1:
        levelMaterial->Apply(device, CMaterial::kPassMesh, keepBase, variant);
        break;
    default:
        DisableStage(device, 0);
        break;
    }
    return true;
}

void qimScene::AddBillboard(const Vec3& position, float width, float height, qimTexture* texture, int32_t kind,
                            uint32_t textureFactor)
{
    // The viewing direction in world space; the side vector is not normalised again, so
    // the quad narrows when the view looks up or down.
    const Vec3 forward = m_view.GetColumn2().Normalized();
    // The side vector is as long as the horizontal part of the view direction allows: looking up
    // at 60 degrees that part is 0.5, so the quad has half its width. The height stays along the
    // world's vertical and does not shrink.
    const Vec3 side = Vec3(-forward.z, 0.0f, forward.x) * (width * 0.5f);
    const Vec3 up(0.0f, height * 0.5f, 0.0f);
    const Vec3 topLeft = position - side + up;
    const Vec3 bottomLeft = position - side - up;
    const Vec3 topRight = position + side + up;
    const Vec3 bottomRight = position + side - up;

    ReserveRenderItems(2);
    VertexPNT2* v = AddTexturedRenderItem(texture, kind, textureFactor);
    SetCorner(v[0], topLeft, 0.0f, 0.0f, 0.0f, 0.0f);
    SetCorner(v[1], bottomLeft, 0.0f, 1.0f, 0.0f, 0.0f);
    SetCorner(v[2], topRight, 1.0f, 0.0f, 0.0f, 0.0f);
    InsertQueuedTriangle();
    // Each triangle needs its own item and its own pointer. The two share the edge from bottomLeft
    // to topRight.
    v = AddTexturedRenderItem(texture, kind, textureFactor);
    SetCorner(v[0], topRight, 1.0f, 0.0f, 0.0f, 0.0f);
    SetCorner(v[1], bottomLeft, 0.0f, 1.0f, 0.0f, 0.0f);
    SetCorner(v[2], bottomRight, 1.0f, 1.0f, 0.0f, 0.0f);
    InsertQueuedTriangle();
}

bool qimScene::AddAxisBillboard(const Vec3& position, float size, qimTexture* texture, int32_t kind, float u, float v,
                                uint32_t textureFactor)
{
    // Checked before anything is reserved, so a bad kind leaves the queue as it was.
    if (kind < 0 || kind >= CRenderQueue::kKindCount) {
        LogMessage(&m_console, "AddAxisBillboard: unknown blend kind %d", kind);
        return false;
    }
    // The quad is built across the line from the eye to its centre, so it faces the eye even from
    // above, unlike AddBillboard. Its turn about that line comes from Perpendicular, not from the
    // camera's up direction.
    const Vec3 d = (position - m_eye).Normalized();
    const Vec3 r = d.Perpendicular();
    const Vec3 q = Cross(d, r);
    const float half = size * 0.5f;
    // Corners with u along r and v along q: (-r -q), (+r -q), (+r +q), (-r +q).
    const Vec3 topLeft = position + (-r - q) * half;
    const Vec3 topRight = position + (r - q) * half;
    const Vec3 bottomRight = position + (r + q) * half;
    const Vec3 bottomLeft = position + (-r + q) * half;

    // The second pair moves half a texel towards each corner's side, by the texture's own
    // size; without a known size it stays at (u, v).
    float du = 0.0f, dv = 0.0f;
    // A 128 by 64 texture gives du = 0.5 / 128 = 0.00390625 and dv = 0.5 / 64 = 0.0078125. The
    // size check also keeps a zero width or height out of the division.
    if (texture && texture->GetWidth() > 0 && texture->GetHeight() > 0) {
        du = 0.5f / static_cast<float>(texture->GetWidth());
        dv = 0.5f / static_cast<float>(texture->GetHeight());
    }

    ReserveRenderItems(2);
    VertexPNT2* out = AddTexturedRenderItem(texture, kind, textureFactor);
    SetCorner(out[0], topLeft, 0.0f, 0.0f, u - du, v - dv);
    SetCorner(out[1], bottomLeft, 0.0f, 1.0f, u - du, v + dv);
    SetCorner(out[2], topRight, 1.0f, 0.0f, u + du, v - dv);
    InsertQueuedTriangle();
    out = AddTexturedRenderItem(texture, kind, textureFactor);
    SetCorner(out[0], topRight, 1.0f, 0.0f, u + du, v - dv);
    SetCorner(out[1], bottomLeft, 0.0f, 1.0f, u - du, v + dv);
    SetCorner(out[2], bottomRight, 1.0f, 1.0f, u + du, v + dv);
    InsertQueuedTriangle();
    return true;
}

int32_t qimScene::AddDecalQuad(const KRV_DECAL_T& desc, const Matrix4& matrix, uint16_t material)
{
    // The decal lies flat in its own XZ plane around the origin, and c0 to c3 go round its edge in
    // order; the matrix then places it in the world.
    const float w = static_cast<float>(desc.width) * 0.5f;
    const float h = static_cast<float>(desc.height) * 0.5f;
    const Vec3 c0 = Vec3(-w, 0.0f, -h) * matrix;
    const Vec3 c1 = Vec3(-w, 0.0f, h) * matrix;
    const Vec3 c2 = Vec3(w, 0.0f, h) * matrix;
    const Vec3 c3 = Vec3(w, 0.0f, -h) * matrix;
    // The cross product may point to either side of the quad, so it is turned towards the eye. It
    // is not scaled to length 1: a decal 4 wide and 2 high under an identity matrix gives (0, -8,
    // 0), turned to (0, 8, 0) for an eye above it.
    Vec3 normal = Cross(c2 - c0, c1 - c0);
    if (Dot(normal, m_eye - c0) < 0.0f)
        normal = -normal;

    const float tileS = desc.tile_s;
    const float tileT = desc.tile_t;
    // The offset is added before scaling, so it counts in widths of the decal: offset_x 0.25 with
    // tile_s 2 runs u from 0.5 to 2.5.
    const float u0 = desc.offset_x * tileS, u1 = (desc.offset_x + 1.0f) * tileS;
    const float v0 = desc.offset_y * tileT, v1 = (desc.offset_y + 1.0f) * tileT;
    struct Corner {
        const Vec3* position;
        float u, v;
    };
    const Corner k0{&c0, u0, v0}, k1{&c1, u0, v1}, k2{&c2, u1, v1}, k3{&c3, u1, v0};
    // The quad is cut along the diagonal from c0 to c2, and both triangles run round in the same
    // direction, so culling treats them alike.
    const Corner triangles[2][3] = {{k1, k0, k2}, {k2, k0, k3}};

    ReserveRenderItems(2);
    for (const auto& triangle : triangles) {
        VertexPNT2* out = AddRenderItem(material, 0, 0xFFFFFFFFu);
        for (int i = 0; i < 3; ++i) {
            out[i].position = *triangle[i].position;
            out[i].normal = normal;
            out[i].u = triangle[i].u;
            out[i].v = triangle[i].v;
            out[i].u2 = 0.0f;
            out[i].v2 = 0.0f;
        }
        InsertQueuedTriangle();
    }
    return 0;
}

// Sets up the states for projected shadows, lets each queued shadow draw itself, then leaves fixed
// values behind. Only the three filters of stage 1 are saved and put back; blending, alpha test,
// depth writing and addressing end at set values, whatever they were before the call.
int32_t qimScene::RenderDecalShadows(gfx::Device* device)
{
    if (!device)
        return 0;
    device->SetRenderState(RenderState::DepthWriteEnable, false);
    device->SetRenderState(RenderState::AlphaBlendEnable, true);
    device->SetRenderState(RenderState::AlphaTestEnable, false);
    // The alpha test is off at this point, but its rule is prepared: a projector that turns it on
    // drops texels whose alpha is 0.
    device->SetRenderState(RenderState::AlphaFunc, gfx::CompareFunc::NotEqual);
    device->SetRenderState(RenderState::AlphaRef, 0u);
    device->SetRenderState(RenderState::Lighting, false);
    device->SetRenderState(RenderState::SpecularEnable, false);
    for (uint32_t stage = 0; stage < 3; ++stage)
        device->SetTexture(stage, nullptr);

    const TextureStageState filters[3] = {TextureStageState::MinFilter, TextureStageState::MagFilter,
                                          TextureStageState::MipFilter};
    uint32_t savedFilters[3] = {};
    for (int i = 0; i < 3; ++i)
        device->GetTextureStageState(1, filters[i], savedFilters[i]);
    // Clamping keeps a projected texture from repeating across surfaces outside its own area. The
    // mip filter set at the end of this loop overwrites one of the stage 1 filters saved above.
    for (uint32_t stage = 0; stage < 2; ++stage) {
        device->SetTextureStageState(stage, TextureStageState::BorderColor, 0u);
        device->SetTextureStageState(stage, TextureStageState::AddressU, gfx::TextureAddress::Clamp);
        device->SetTextureStageState(stage, TextureStageState::AddressV, gfx::TextureAddress::Clamp);
        device->SetTextureStageState(stage, TextureStageState::AddressW, gfx::TextureAddress::Clamp);
        device->SetTextureStageState(stage, TextureStageState::ColorOp, gfx::TextureOp::Disable);
        device->SetTextureStageState(stage, TextureStageState::AlphaOp, gfx::TextureOp::Disable);
        device->SetTextureStageState(stage, TextureStageState::MaxMipLevel, 0u);
        device->SetTextureStageState(stage, TextureStageState::MipMapLodBias, gfx::FloatBits(0.0f));
        device->SetTextureStageState(stage, TextureStageState::MipFilter, gfx::TextureFilter::Linear);
    }

    // A projector may queue more work while it draws: walk a snapshot.
    const std::vector<CSceneObject*> queued = m_decalShadows;
    for (CSceneObject* object : queued) {
        // Null entries and objects that are not decal shadows are passed over. The queue itself is
        // not emptied here.
        if (CDecalShadow* shadow = object ? object->AsDecalShadow() : nullptr)
            shadow->RenderProjection(device, this);
    }

    for (int i = 0; i < 3; ++i)
        device->SetTextureStageState(1, filters[i], savedFilters[i]);
    for (uint32_t stage = 0; stage < 2; ++stage) {
        // Each stage reads its own coordinate set again, untransformed, so texture projection set
        // up by a shadow does not carry over into later drawing.
        device->SetTextureStageState(stage, TextureStageState::TexCoordIndex, stage);
        device->SetTextureStageState(stage, TextureStageState::TextureTransformFlags,
                                     gfx::TextureTransformFlags::Disable);
        device->SetTextureStageState(stage, TextureStageState::AddressU, gfx::TextureAddress::Wrap);
        device->SetTextureStageState(stage, TextureStageState::AddressV, gfx::TextureAddress::Wrap);
        device->SetTextureStageState(stage, TextureStageState::AddressW, gfx::TextureAddress::Wrap);
    }
    device->SetRenderState(RenderState::AlphaTestEnable, false);
    device->SetRenderState(RenderState::AlphaBlendEnable, false);
    device->SetRenderState(RenderState::DepthWriteEnable, true);
    return 0;
}
