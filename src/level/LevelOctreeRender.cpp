// Drawing the render octree with frustum culling and the environment-map pass, and the
// segment query over its faces.
#include <algorithm>
#include <cmath>

#include "core/BoundingBox.h"
#include "level/LevelGeometry.h"
#include "platform/gfx/RenderStates.h"
#include "render/TemplateStaticPasses.h"
#include "render/DeviceMatrix.h"
#include "render/EnvironmentPass.h"
#include "render/Frustum.h"
#include "render/Material.h"
#include "render/RenderQueue.h"
#include "render/Texture.h"
#include "scene/Scene.h"

namespace {

using gfx::RenderState;
using gfx::TextureStageState;


Vec3 BoxMin(const KRV_OCTREE_NODE_T& record)
{
    return Vec3(record.min.x, record.min.y, record.min.z);
}

Vec3 BoxMax(const KRV_OCTREE_NODE_T& record)
{
    return Vec3(record.max.x, record.max.y, record.max.z);
}

// A negative index, which a batch has when the level holds no material for it, selects
// kNoMaterial.
void BindMaterial(gfx::Device* device, qimScene* scene, int32_t material)
{
    scene->SetStageTexture(device, material < 0 ? CRenderQueue::kNoMaterial : static_cast<uint32_t>(material), 0,
                           false, 0);
}

} // namespace

// With setClip false the nodes' clip flags stay untouched, so collecting for another frustum does
// not disturb the flags that RenderOctree relies on.
void qimLevel::WalkVisibleNodes(std::vector<CLevelOctreeNode*>& nodes, const CFrustum& frustum, bool setClip)
{
    if (m_nodes.empty())
        return;
    // Depth-first with the parent's clip flag: below a node wholly inside nothing is tested.
    struct Step {
        CLevelOctreeNode* node;
        int32_t parentClip;
    };
    // The root starts as if its parent straddled the frustum, which forces a test of its own box.
    std::vector<Step> pending{{&m_nodes[0], 1}};
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        CLevelOctreeNode* node = step.node;
        int32_t clip = 0;
        if (step.parentClip) {
            const int32_t test = frustum.TestBox(BoxMin(*node->record), BoxMax(*node->record));
            // Dropping the whole subtree relies on child boxes lying within their parent's box.
            if (test == kFrustumOutside)
                continue;
            clip = test == kFrustumInside ? 0 : 1;
        }
        if (setClip)
            node->clip = clip;
        if (!node->batches.empty()) {
            nodes.push_back(node);
            continue;
        }
        // Pushed from 7 down to 0 so that child 0 is popped first and nodes are listed in child
        // order.
        for (int c = 7; c >= 0; --c) {
            if (node->children[c])
                pending.push_back({node->children[c], clip});
        }
    }
}

void qimLevel::CollectVisibleNodes(std::vector<CLevelOctreeNode*>& nodes, const CFrustum& frustum)
{
    WalkVisibleNodes(nodes, frustum, false);
}

// Returns the triangles drawn by both passes together. A batch that fails to draw adds nothing,
// while a refused vertex format ends the call with -1.
int32_t qimLevel::RenderOctree(gfx::Device* device, qimScene* scene)
{
    if (!device || !scene)
        return 0;
    scene->SetMatrix(0, Matrix4::Identity());
    scene->SetTransforms(device);
    if (gfx::Failed(device->SetVertexShader(kVertexFormat)))
        return -1;
    const bool lit = scene->IsSkyDomeEnabled();
    if (lit) {
        device->SetRenderState(RenderState::Lighting, true);
        device->LightEnable(0, true);
    }

    // Room for one pointer per node lets the walk run without reallocating, and clear() keeps that
    // capacity for later frames.
    if (m_visibleNodes.capacity() < m_nodes.size())
        m_visibleNodes.reserve(m_nodes.size() + 16);
    m_visibleNodes.clear();
    WalkVisibleNodes(m_visibleNodes, *scene->GetFrustum(), true);

    int32_t drawn = 0;
    std::vector<std::pair<const CLevelOctreeNode*, const CLevelBatch*>> environment;
    // Set explicitly so that the device and the local flag agree from the start. After that the
    // state changes only where neighbours differ: clip flags 1, 1, 0, 1 cost two changes.
    device->SetRenderState(RenderState::Clipping, true);
    int32_t clipping = 1;
    for (const CLevelOctreeNode* node : m_visibleNodes) {
        if (node->clip != clipping) {
            clipping = node->clip;
            device->SetRenderState(RenderState::Clipping, clipping != 0);
        }
        // Skipping the node here also keeps its batches out of the environment list, which lets
        // RenderEnvironmentPass index m_vertexBuffers without a check.
        if (node->vertexBufferIndex < 0 || static_cast<std::size_t>(node->vertexBufferIndex) >= m_vertexBuffers.size())
            continue;
        device->SetStreamSource(0, m_vertexBuffers[node->vertexBufferIndex].buffer.Get(), kVertexStride);
        for (const CLevelBatch& batch : node->batches) {
            BindMaterial(device, scene, batch.material);
            // Only remembered for now: the pass adds to colours already on the target, so it has
            // to wait until the ordinary drawing is done.
            if (batch.environment)
                environment.emplace_back(node, &batch);
            const int32_t triangles = node->DrawBatch(device, batch);
            // DrawBatch reports failure as -1, which must not be subtracted from the total.
            if (triangles > 0)
                drawn += triangles;
        }
    }
    // The last node may have left clipping off, and the environment pass draws straddling nodes
    // too without looking at their flags.
    device->SetRenderState(RenderState::Clipping, true);

    if (!environment.empty())
        drawn += RenderEnvironmentPass(device, scene, environment);
    if (lit) {
        device->SetRenderState(RenderState::Lighting, false);
        device->LightEnable(0, false);
    }
    return drawn;
}

// Expects pairs with a valid vertexBufferIndex and a non-null environment material, as
// RenderOctree gathers them.
int32_t qimLevel::RenderEnvironmentPass(
    gfx::Device* device, qimScene* scene,
    const std::vector<std::pair<const CLevelOctreeNode*, const CLevelBatch*>>& batches)
{
    device->SetTransform(gfx::TextureTransform(0), ToDeviceMatrix(ReflectionTextureMatrix(scene->GetMatrix(2))));
    // Kept so that the biased projection applies to this pass alone; it is put back at the end.
    gfx::Matrix savedProjection;
    device->GetTransform(gfx::TransformKind::Projection, savedProjection);
    device->SetTransform(gfx::TransformKind::Projection, ToDeviceMatrix(scene->GetBiasedProjection()));

    // The first drawing of these batches has already dealt with depth, so this one only adds
    // colour: 0.5 on the target plus 0.2 from the map gives 0.7.
    device->SetRenderState(RenderState::DepthWriteEnable, false);
    device->SetRenderState(RenderState::AlphaBlendEnable, true);
    device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::One);
    device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::One);
    device->SetTextureStageState(0, TextureStageState::MaxMipLevel, 0u);
    // The state takes a 32-bit integer, so the float is passed as its bit pattern.
    device->SetTextureStageState(0, TextureStageState::MipMapLodBias,
                                 gfx::FloatBits(CMaterial::TextureLodBiasOffset()));
    device->SetTextureStageState(0, TextureStageState::MipFilter, gfx::TextureFilter::Linear);
    device->SetTextureStageState(0, TextureStageState::AddressU, gfx::TextureAddress::Clamp);
    device->SetTextureStageState(0, TextureStageState::AddressV, gfx::TextureAddress::Clamp);
    // Coordinates are generated from the reflection vector instead of read from the vertices;
    // Count3 sends three components through the texture matrix set above.
    device->SetTextureStageState(0, TextureStageState::TexCoordIndex, gfx::kTexCoordCameraSpaceReflectionVector);
    device->SetTextureStageState(0, TextureStageState::TextureTransformFlags, gfx::TextureTransformFlags::Count3);
    // The map is multiplied by the texture factor, which the loop sets for each batch from
    // envmapcolor.
    SetTemplateStageOps(device, 0, gfx::TextureOp::Modulate, gfx::TextureArg::Texture, gfx::TextureArg::Factor,
                        gfx::TextureOp::Modulate, gfx::TextureArg::Texture, gfx::TextureArg::Factor);
    device->SetTextureStageState(1, TextureStageState::ColorOp, gfx::TextureOp::Disable);
    device->SetTextureStageState(1, TextureStageState::AlphaOp, gfx::TextureOp::Disable);
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);

    int32_t drawn = 0;
    const CLevelOctreeNode* bound = nullptr;
    for (const auto& [node, batch] : batches) {
        // RenderOctree adds a node's batches in a row, so the stream is bound once per node.
        if (node != bound) {
            bound = node;
            device->SetStreamSource(0, m_vertexBuffers[node->vertexBufferIndex].buffer.Get(), kVertexStride);
        }
        const MaterialDesc* desc = batch->environment->GetMaterialDesc();
        // Without a description the factor is white and the map is added unscaled.
        device->SetRenderState(RenderState::TextureFactor, desc ? desc->envmapcolor : 0xFFFFFFFFu);
        qimTexture* map = batch->environment->GetStageTexture(CMaterial::kStageEnvironment);
        // Unbinding on failure keeps the previous batch's map from showing on this one.
        if (!map || !map->SetOnStage(device, 0))
            device->SetTexture(0, nullptr);
        const int32_t triangles = node->DrawBatch(device, *batch);
        if (triangles > 0)
            drawn += triangles;
    }

    EndEnvironmentPass(device);
    device->SetTransform(gfx::TransformKind::Projection, savedProjection);
    return drawn;
}

// On entry hit.distance must hold a squared limit. It may come back lowered to the segment's
// squared length even when the result is false.
bool qimLevel::IntersectLine(PickResult& hit, const Vec3& start, const Vec3& end)
{
    if (m_nodes.empty())
        return false;
    Vec3 direction = end - start;
    // This is the squared length, comparable with hit.distance. From (0, 0, 0) to (3, 4, 0) it is
    // 25, the direction becomes (0.6, 0.8, 0), and a hit at t = 2 has distance 4.
    const float length = Dot(direction, direction);
    // Refuses a zero-length or NaN segment before the division by its length.
    if (!(length > 0.0f))
        return false;
    // Nothing beyond the end counts.
    if (length < hit.distance)
        hit.distance = length;
    direction = direction * (1.0f / std::sqrt(length));
    // The box round the segment is a coarse filter: a diagonal segment may visit nodes it never
    // crosses, which costs time but adds no false hit.
    const Vec3 lo(std::min(start.x, end.x), std::min(start.y, end.y), std::min(start.z, end.z));
    const Vec3 hi(std::max(start.x, end.x), std::max(start.y, end.y), std::max(start.z, end.z));

    bool found = false;
    std::vector<const CLevelOctreeNode*> pending{&m_nodes[0]};
    while (!pending.empty()) {
        const CLevelOctreeNode* node = pending.back();
        pending.pop_back();
        const BoundingBox box(BoxMin(*node->record), BoxMax(*node->record));
        if (!box.Overlaps(lo, hi))
            continue;
        // The call stands left of the || so that it still runs after a first hit, since a later
        // node may hold a nearer one. Unlike the drawing walk, this one goes on into the children
        // of a node that has faces.
        found = node->IntersectFaces(hit, start, direction) || found;
        for (int c = 7; c >= 0; --c) {
            if (node->children[c])
                pending.push_back(node->children[c]);
        }
    }
    return found;
}
