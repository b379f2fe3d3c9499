/*
 * Projects a shadow texture from a projector onto level geometry, grids and shadow-casting objects
 * by drawing them again with generated texture coordinates. SetMatrix derives the projector's
 * view-projection and frustum, Update uses that frustum to gather the level nodes, and Render only
 * puts the shadow in the scene's queue. RenderProjection does the drawing: it sets up blending and
 * texture stages, then has DrawLevelReceivers and DrawObjectReceivers draw the receivers. Update
 * must have run for the current level before that, because the node and grid lists hold plain
 * pointers from its last run.
 */
#include "render/DecalShadow.h"

#include "level/LevelGeometry.h"
#include "platform/gfx/VertexFormat.h"
#include "render/DeviceMatrix.h"
#include "render/ShadowManager.h"
#include "render/TemplateStaticPasses.h"
#include "render/Texture.h"
#include "scene/LoadedLevel.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"

namespace {

using gfx::RenderState;
using gfx::TextureArg;
using gfx::TextureOp;
using gfx::TextureStageState;

Matrix4 Rows(const float (&rows)[4][4])
{
    Matrix4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = rows[r][c];
    return m;
}

} // namespace

// Going through SetMatrix leaves the combined matrix, the frustum and m_matricesSet valid from the
// start. The second call replaces what the first one computed without a chosen projection: a
// square 90 degree view from depth 10 to 10000.
CDecalShadow::CDecalShadow()
{
    SetMatrix(0, Matrix4::Identity());
    SetMatrix(1, FromDeviceMatrix(gfx::MatrixPerspectiveFovLH(3.14159265f / 2.0f, 1.0f, 10.0f, 10000.0f)));
}

CDecalShadow::~CDecalShadow() = default;

void CDecalShadow::SetTexture(qimTexture* texture)
{
    // An empty name keeps CreateDeviceObjects from replacing the given texture with one looked up
    // by name.
    m_textureName.clear();
    m_texture = texture;
}

// Kind 0 is the projector's placement in the world and kind 1 its projection; another kind changes
// nothing and gives 0.
int32_t CDecalShadow::SetMatrix(int32_t kind, const Matrix4& matrix)
{
    if (kind == 0)
        m_placement = matrix;
    else if (kind == 1)
        m_projection = matrix;
    else
        return 0;
    // The placement leads from projector space to the world, so its inverse serves as the view
    // matrix. Combined matrix and frustum are renewed together, since Update and the object
    // receivers use the frustum while the texture coordinates use the matrix.
    m_viewProjection = m_placement.GetRigidInverse() * m_projection;
    m_frustum.SetFromMatrix(m_viewProjection);
    m_matricesSet = true;
    return 1;
}

// With row vectors this gives u = 0.5x + 0.5w and v = -0.5y + 0.5w. For w = 1, x from -1 to 1
// becomes 0 to 1, and y = 1 becomes v = 0, the top of the texture. The flat path does not divide
// by w afterwards, so the mapping holds for projections that keep w at 1.
Matrix4 CDecalShadow::ClipToTexture()
{
    return Rows({{0.5f, 0.0f, 0.0f, 0.0f}, {0.0f, -0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.0f, 0.0f}});
}

// Turns depth into u = 0.5z + 0.5w with v fixed at 0.5w. For w = 1, depth 0 reads the ramp at 0.5,
// depth 1 at its end, and a point at depth -1, behind the near plane, at 0.
Matrix4 CDecalShadow::ClipToRamp()
{
    return Rows({{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.0f, 0.0f}});
}

bool CDecalShadow::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* scene)
{
    if (!m_textureName.empty() && scene)
        m_texture = scene->FindTexture(m_textureName);
    return true;
}

bool CDecalShadow::Update(qimScene* scene)
{
    if (!m_matricesSet || !scene)
        return true;
    m_levelNodes.clear();
    CLoadedLevel* level = scene->GetCurrentLevel();
    if (level && level->GetGeometry()) {
        level->GetGeometry()->CollectVisibleNodes(m_levelNodes, m_frustum);
        // The reserve follows the largest list seen: 40 nodes ask for room for 56, so slightly
        // larger lists later need no new allocation.
        if (static_cast<int32_t>(m_levelNodes.size()) > m_reservedNodes) {
            m_reservedNodes = static_cast<int32_t>(m_levelNodes.size()) + 16;
            m_levelNodes.reserve(static_cast<std::size_t>(m_reservedNodes));
        }
    }
    // Unlike the nodes, the grids are collected again only when the level's object count has
    // changed.
    if (level && level->GetObjectCount() != m_levelObjectCount) {
        m_levelObjectCount = level->GetObjectCount();
        m_grids.clear();
        level->CollectGrids(m_grids);
    }
    return true;
}

int32_t CDecalShadow::Render(gfx::Device* device, qimScene* scene)
{
    if (!scene)
        return 0;
    // Nothing is drawn for the shadow itself at this point, hence the result 0.
    scene->QueueDecalShadow(this);
    if (m_debug && device) {
        scene->SetMatrix(0, Matrix4::Identity());
        scene->SetTransforms(device);
        DrawFrustumWireframe(device, m_projection, m_placement);
    }
    return 0;
}

// Returns the number of triangles drawn, or -1 without a texture, device or scene. Apart from the
// clip plane mask, the device states set here are not put back, so whoever draws next must set its
// own blending and texture stages.
int32_t CDecalShadow::RenderProjection(gfx::Device* device, qimScene* scene)
{
    if (!m_texture || !device || !scene)
        return -1;

    static const gfx::BlendFactor kBlends[3][2] = {
        {gfx::BlendFactor::SrcAlpha, gfx::BlendFactor::InvSrcAlpha},
        {gfx::BlendFactor::SrcColor, gfx::BlendFactor::InvSrcColor},
        {gfx::BlendFactor::One, gfx::BlendFactor::One},
    };
    // The kind indexes the table, so a value outside 0 to 2 falls back to alpha blending.
    const int32_t blend = m_blendKind >= 0 && m_blendKind < 3 ? m_blendKind : kBlendAlpha;
    device->SetRenderState(RenderState::SrcBlend, kBlends[blend][0]);
    device->SetRenderState(RenderState::DestBlend, kBlends[blend][1]);
    device->SetRenderState(RenderState::TextureFactor, m_colour);
    m_texture->SetOnStage(device, 0);

    // Generated coordinates start from the camera-space position, so the texture matrix first has
    // to leave camera space through the scene's matrix 2 and then enter the projector's clip
    // space.
    const Matrix4 cameraToProjector = scene->GetMatrix(2) * m_viewProjection;
    // A flat texture uses two stages, the shadow picture and the depth ramp; a cube texture uses
    // one.
    if (!m_texture->GetCubeTexture()) {
        qimShadowManager* shadows = scene->GetShadowManager();
        qimTexture* ramp = shadows ? shadows->GetRampTexture() : nullptr;
        if (ramp)
            ramp->SetOnStage(device, 1);
        else
            device->SetTexture(1, nullptr);
        device->SetTexture(2, nullptr);
        for (uint32_t stage = 0; stage < 2; ++stage) {
            device->SetTextureStageState(stage, TextureStageState::TexCoordIndex,
                                         gfx::kTexCoordCameraSpacePosition | stage);
            device->SetTextureStageState(stage, TextureStageState::TextureTransformFlags,
                                         gfx::TextureTransformFlags::Count2);
        }
        SetTemplateStageOps(device, 0, TextureOp::Modulate, TextureArg::Texture, TextureArg::Factor, TextureOp::Modulate,
                    TextureArg::Texture, TextureArg::Factor);
        SetTemplateStageOps(device, 1, TextureOp::Modulate, TextureArg::Current, TextureArg::Texture, TextureOp::Modulate,
                    TextureArg::Current, TextureArg::Texture);
        // Point sampling reads a single ramp texel instead of mixing neighbouring depths.
        device->SetTextureStageState(1, TextureStageState::MinFilter, gfx::TextureFilter::Point);
        device->SetTextureStageState(1, TextureStageState::MagFilter, gfx::TextureFilter::Point);
        device->SetTextureStageState(1, TextureStageState::MipFilter, gfx::TextureFilter::Point);
        DisableTemplateStage(device, 2);
        device->SetTransform(gfx::TextureTransform(0), ToDeviceMatrix(cameraToProjector * ClipToTexture()));
        device->SetTransform(gfx::TextureTransform(1), ToDeviceMatrix(cameraToProjector * ClipToRamp()));
    } else {
        device->SetTexture(1, nullptr);
        device->SetTextureStageState(0, TextureStageState::TexCoordIndex, gfx::kTexCoordCameraSpacePosition);
        device->SetTextureStageState(0, TextureStageState::TextureTransformFlags,
                                     gfx::TextureTransformFlags::Count4 | gfx::kTextureTransformProjected);
        // Takes stage 1 back to plain coordinates, since a flat projection drawn earlier leaves
        // generated ones there.
        device->SetTextureStageState(1, TextureStageState::TexCoordIndex, 1u);
        device->SetTextureStageState(1, TextureStageState::TextureTransformFlags,
                                     gfx::TextureTransformFlags::Disable);
        SetTemplateStageOps(device, 0, TextureOp::Modulate, TextureArg::Texture, TextureArg::Factor, TextureOp::SelectArg1,
                    TextureArg::Texture, TextureArg::Texture);
        DisableTemplateStage(device, 1);
        Matrix4 toCube = Matrix4::Identity();
        // Adds w to z. After the divide by w the lookup direction is (x/w, y/w, z/w + 1), so a
        // point on the axis at depth 0.5 looks along (0, 0, 1.5).
        toCube.m[3][2] = 1.0f;
        device->SetTransform(gfx::TextureTransform(0), ToDeviceMatrix(cameraToProjector * toCube));
    }

    // A flat projection reaches only as far as its frustum's sides: clipping the receivers
    // there keeps a ground that fills the screen from being shaded all over again for a
    // shadow a few squares wide. Planes 1 to 4; plane 0 stays the water's.
    uint32_t savedClip = 0;
    device->GetRenderState(RenderState::ClipPlaneEnable, savedClip);
    if (!m_texture->GetCubeTexture()) {
        // Fixed-function clip planes are given in world space, so the projector's matrix is used
        // without the camera.
        const Matrix4& m = m_viewProjection;
        for (int side = 0; side < 4; ++side) {
            const int axis = side / 2;
            const float sign = side % 2 ? -1.0f : 1.0f;
            // Each plane is w + x, w - x, w + y or w - y written out in world coordinates, and
            // points where it is negative are cut: x = -1.2 with w = 1 gives -0.2 on side 0.
            const float plane[4] = {m.m[0][3] + sign * m.m[0][axis], m.m[1][3] + sign * m.m[1][axis],
                                    m.m[2][3] + sign * m.m[2][axis], m.m[3][3] + sign * m.m[3][axis]};
            device->SetClipPlane(static_cast<uint32_t>(side + 1), plane);
        }
        // Planes that were already enabled stay enabled beside the four sides.
        device->SetRenderState(RenderState::ClipPlaneEnable, savedClip | kSideClipPlanes);
    }

    int32_t triangles = 0;
    const int32_t level = DrawLevelReceivers(device, scene);
    // A -1 from either method must not lower the total, and a failure in one does not keep the
    // other from drawing.
    if (level > 0)
        triangles += level;
    const int32_t objects = DrawObjectReceivers(device, scene);
    if (objects > 0)
        triangles += objects;
    device->SetRenderState(RenderState::ClipPlaneEnable, savedClip);
    return triangles;
}

int32_t CDecalShadow::DrawLevelReceivers(gfx::Device* device, qimScene* scene)
{
    if (m_levelNodes.empty() && m_grids.empty())
        return 0;
    // The level's vertices are drawn with an identity world matrix, and this has to reach the
    // device before the first batch.
    scene->SetMatrix(0, Matrix4::Identity());
    scene->SetTransforms(device);
    if (gfx::Failed(device->SetVertexShader(qimLevel::kVertexFormat)))
        return -1;
    int32_t triangles = 0;
    CLoadedLevel* level = scene->GetCurrentLevel();
    CLevelData* geometry = level ? level->GetGeometry() : nullptr;
    if (geometry) {
        std::vector<CVBPage>& buffers = geometry->GetVertexBuffers();
        for (const CLevelOctreeNode* node : m_levelNodes) {
            // A node may name no buffer or one outside the list; its batches are then skipped.
            if (node->vertexBufferIndex < 0 || static_cast<std::size_t>(node->vertexBufferIndex) >= buffers.size())
                continue;
            device->SetStreamSource(0, buffers[static_cast<std::size_t>(node->vertexBufferIndex)].buffer.Get(),
                                    qimLevel::kVertexStride);
            for (const CLevelBatch& batch : node->batches) {
                const int32_t drawn = node->DrawBatch(device, batch);
                if (drawn > 0)
                    triangles += drawn;
            }
        }
    }
    const int32_t mode = scene->GetRenderMode();
    // Grids are drawn in render mode 0, and the scene's own mode is put back after the loop, so a
    // return added in between would leave the wrong mode set.
    scene->SetRenderMode(0);
    for (CSceneObject* grid : m_grids) {
        const int32_t drawn = grid->Render(device, scene);
        if (drawn > 0)
            triangles += drawn;
    }
    scene->SetRenderMode(mode);
    return triangles;
}

int32_t CDecalShadow::DrawObjectReceivers(gfx::Device* device, qimScene* scene)
{
    const int32_t count = scene->GetShadowCasterCount();
    if (count == 0)
        return 0;
    // Position and normal are enough, as the texture coordinates are generated from the position.
    if (gfx::Failed(device->SetVertexShader(gfx::kFvfXyz | gfx::kFvfNormal)))
        return -1;
    const ShadowCaster* casters = scene->GetShadowCasters();
    int32_t triangles = 0;
    for (int32_t i = 0; i < count; ++i) {
        CModelObject* object = casters[i].object;
        // A negative m_excludedId excludes nobody; otherwise objects with that shadow id do not
        // receive this shadow.
        if (!object || (m_excludedId >= 0 && object->GetShadowId() == m_excludedId))
            continue;
        // The mesh is drawn with the caster's stored world matrix and is handed the projector's
        // frustum, not the camera's.
        const int32_t drawn = object->RenderMesh(device, scene, casters[i].world, m_frustum);
        if (drawn > 0)
            triangles += drawn;
    }
    return triangles;
}
