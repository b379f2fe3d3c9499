/*
 * Builds the level's vertex and index buffers from the loaded description and draws the level.
 * Load fills the description, and CreateDeviceObjects then turns it into buffers and batches along
 * one of two paths: a flat one over the brushes while there are no octree nodes, or one that walks
 * the nodes. Render picks its path by the same test, so the buffers must be rebuilt when nodes
 * appear or vanish. Build failures travel as exceptions up to CreateDeviceObjects, which reports
 * them and releases whatever was already made.
 */
#include "level/LevelGeometry.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/ErrorReport.h"
#include "level/LevelDescription.h"
#include "render/Material.h"
#include "platform/gfx/RenderStates.h"
#include "platform/gfx/VertexFormat.h"
#include "render/RenderQueue.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

// Thrown by the build steps and caught in CreateDeviceObjects; the text is printed after the
// message has left the throwing function, so it should be a string literal.
struct LevelBuildError {
    const char* text;
};

// Without a scene the usage is plain write-only; otherwise the scene's own usage bits are added.
uint32_t BufferUsage(qimScene* scene)
{
    return gfx::kUsageWriteOnly | (scene ? scene->GetDynamicVBUsage() : 0);
}

gfx::Pool BufferPool(qimScene* scene)
{
    return scene && scene->GetOptimizeFor() ? gfx::Pool::Managed : gfx::Pool::Default;
}

} // namespace

qimLevel::qimLevel() = default;

qimLevel::~qimLevel()
{
    ReleaseDeviceObjects();
}

// Keeps the level without owning it. Material lookups prefer it and fall back to the scene's
// current level when it is null.
bool qimLevel::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* level)
{
    m_level = level;
    return true;
}

// Drops what was built for the device but keeps the description and the octree nodes with their
// vertices and faces, so CreateDeviceObjects can build again from them. Batches go too, since they
// refer to the index buffer. Calling it twice in a row does no harm.
bool qimLevel::ReleaseDeviceObjects()
{
    for (CVBPage& page : m_vertexBuffers)
        page.Release();
    m_vertexBuffers.clear();
    m_flatBatches.clear();
    for (CLevelOctreeNode& node : m_nodes)
        node.batches.clear();
    m_visibleNodes.clear();
    m_indexBuffer = nullptr;
    return true;
}

// Starts by releasing, so repeated calls replace the buffers instead of adding to them. After a
// failure nothing half-built remains and the answer is false.
bool qimLevel::CreateDeviceObjects(gfx::Device* device, qimScene* scene)
{
    ReleaseDeviceObjects();
    if (!device || !m_description)
        return false;
    try {
        if (m_nodes.empty())
            BuildBuffers(device, scene);
        else
            BuildOctreeBuffers(device, scene);
        return true;
    } catch (const LevelBuildError& error) {
        DebugPrint("qimLib: %s\n", error.text);
    } catch (...) {
        DebugPrint("qimLib: General level reseting error\n");
    }
    ReleaseDeviceObjects();
    return false;
}

// Maps a material and lightmap pair to a material index through the combined name; -1 when there
// is no level to ask. The batch builder calls this through a lambda.
int32_t qimLevel::FindBatchMaterial(qimScene* scene, uint16_t material, uint16_t lightmap) const
{
    CLoadedLevel* level = m_level ? m_level : (scene ? scene->GetCurrentLevel() : nullptr);
    if (!level)
        return -1;
    return level->FindMaterialIndex(qimScene::GetLightmapMaterialName(material, lightmap));
}

CMaterial* qimLevel::GetBatchMaterial(qimScene* scene, int32_t material) const
{
    CLoadedLevel* level = m_level ? m_level : (scene ? scene->GetCurrentLevel() : nullptr);
    return level && material >= 0 ? level->GetMaterial(material) : nullptr;
}

// Creates the level's 16-bit index buffer for that many triangles and locks it whole.
void* qimLevel::LockNewIndexBuffer(gfx::Device* device, qimScene* scene, uint32_t triangles)
{
    // A triangle takes three 16-bit indices, hence 6 bytes: 100 triangles need 600. The caller has
    // to unlock m_indexBuffer when the indices are written.
    if (gfx::Failed(device->CreateIndexBuffer(triangles * 6, BufferUsage(scene), gfx::Format::Index16,
                                              BufferPool(scene), m_indexBuffer)))
        throw LevelBuildError{"Can't create index buffer"};
    if (scene)
        scene->AddNamedObject("qimLevel", m_indexBuffer.Get());
    void* indexData = nullptr;
    if (gfx::Failed(m_indexBuffer->Lock(0, triangles * 6, &indexData, 0)) || !indexData)
        throw LevelBuildError{"Can't lock index buffer"};
    return indexData;
}

// Copies all vertices in file order into a single buffer, so a vertex keeps its file index, then
// collects the faces of the brushes for the batches.
void qimLevel::BuildBuffers(gfx::Device* device, qimScene* scene)
{
    const CLevelDescription& d = *m_description;
    if (d.vertexCount == 0)
        return;
    CVBPage page;
    if (gfx::Failed(device->CreateVertexBuffer(d.vertexCount * kVertexStride, BufferUsage(scene), kVertexFormat,
                                               BufferPool(scene), page.buffer)))
        throw LevelBuildError{"Can't create vertex buffer for level"};
    if (scene)
        scene->AddNamedObject("qimLevel", page.buffer.Get());
    // Stored before the lock, so the cleanup after a failed lock finds the buffer as well.
    m_vertexBuffers.push_back(page);
    void* data = nullptr;
    if (gfx::Failed(page.buffer->Lock(0, d.vertexCount * kVertexStride, &data, 0)) || !data)
        throw LevelBuildError{"Can't lock vertex buffer for level"};
    auto* out = static_cast<float*>(data);
    for (uint32_t i = 0; i < d.vertexCount; ++i, out += kVertexStride / sizeof(float)) {
        const KRV_VERTEX_T& v = d.vertices[i];
        // Position, normal and two texture coordinate pairs. The normal stays zero on this path;
        // the octree path computes one.
        const float vertex[10] = {v.p.x, v.p.y, v.p.z, 0.0f, 0.0f, 0.0f, v.s, v.t, v.s1, v.t1};
        std::memcpy(out, vertex, sizeof vertex);
    }
    page.buffer->Unlock();

    // The faces of every brush, through its face list.
    std::vector<const KRV_FACE_T*> faces;
    uint32_t triangles = 0;
    for (uint32_t p = 0; p < d.primitiveCount; ++p) {
        const KRV_PRIMITIVE_T& primitive = d.primitives[p];
        for (uint32_t k = 0; k < primitive.numFaces; ++k) {
            const uint16_t index = d.primitiveFaces[primitive.startFaceIdx + k].faceIdx;
            // A polygon of n corners yields n - 2 triangles, so a quad adds 2. Faces with fewer
            // than three corners are left out, which also keeps the unsigned subtraction from
            // wrapping. A face listed by two brushes is collected and counted twice, keeping list
            // and buffer size in step.
            if (index == 0xFFFF || d.faces[index].numV < 3)
                continue;
            faces.push_back(&d.faces[index]);
            triangles += d.faces[index].numV - 2u;
        }
    }
    if (triangles == 0)
        return;
    gfx::Caps caps{};
    device->GetDeviceCaps(caps);
    // 16-bit indices reach 65536 vertices, so a larger device limit is cut to that: 0xFFFFFF
    // becomes 65536, while 0xFFFF stays. A reported zero counts as no limit of the device's own,
    // here and for the primitive count.
    const uint32_t maxVertexIndex = caps.maxVertexIndex ? std::min<uint32_t>(caps.maxVertexIndex, 0x10000) : 0x10000;
    const uint32_t maxPrimitives = caps.maxPrimitiveCount ? caps.maxPrimitiveCount : 0xFFFFFFFFu;
    void* indexData = LockNewIndexBuffer(device, scene, triangles);
    uint32_t indexPos = 0;
    CLevelBatch::Build(
        faces, maxVertexIndex, maxPrimitives, static_cast<uint16_t*>(indexData), indexPos,
        [this, scene](uint16_t material, uint16_t lightmap) { return FindBatchMaterial(scene, material, lightmap); },
        m_flatBatches);
    m_indexBuffer->Unlock();
    for (CLevelBatch& batch : m_flatBatches)
        batch.indexBuffer = m_indexBuffer;
}

// Works in passes: order the nodes, assign them to buffers, create the buffers at their final
// sizes, fill in the vertices, and last build the batches. Needs at least one node, which
// CreateDeviceObjects has checked.
void qimLevel::BuildOctreeBuffers(gfx::Device* device, qimScene* scene)
{
    gfx::Caps caps{};
    device->GetDeviceCaps(caps);
    const uint32_t maxVertexIndex = caps.maxVertexIndex ? std::min<uint32_t>(caps.maxVertexIndex, 0x10000) : 0x10000;
    const uint32_t maxPrimitives = caps.maxPrimitiveCount ? caps.maxPrimitiveCount : 0xFFFFFFFFu;

    // The nodes under the root, depth-first: node, then its children in order.
    std::vector<CLevelOctreeNode*> order;
    std::vector<CLevelOctreeNode*> pending{&m_nodes[0]};
    while (!pending.empty()) {
        CLevelOctreeNode* node = pending.back();
        pending.pop_back();
        order.push_back(node);
        // The pending list is a stack, so children are pushed from 7 down to 0 to come off as 0 to
        // 7.
        for (int c = 7; c >= 0; --c) {
            if (node->children[c])
                pending.push_back(node->children[c]);
        }
    }

    // A node whose vertices would take the current buffer past the maximum vertex index
    // starts a new one; an empty buffer takes any node, so no buffer stays empty.
    std::vector<uint32_t> sizes{0};
    uint32_t triangles = 0;
    for (CLevelOctreeNode* node : order) {
        const auto count = static_cast<uint32_t>(node->vertices.size());
        // With a limit of 65536, nodes of 40000, 20000 and 10000 vertices give two buffers: the
        // first two fill 60000, and the third would reach 70000, so it starts the next buffer at
        // vertex 0.
        if (sizes.back() > 0 && sizes.back() + count > maxVertexIndex)
            sizes.push_back(0);
        node->firstVertex = sizes.back();
        node->vertexBufferIndex = static_cast<int32_t>(sizes.size() - 1);
        sizes.back() += count;
        for (const KRV_FACE_T& face : node->faces)
            triangles += face.numV >= 3 ? face.numV - 2u : 0u;
    }
    if (sizes.back() == 0)
        sizes.pop_back(); // no vertices at all

    for (uint32_t size : sizes) {
        CVBPage page;
        if (gfx::Failed(device->CreateVertexBuffer(size * kVertexStride, BufferUsage(scene), kVertexFormat,
                                                   BufferPool(scene), page.buffer)))
            throw LevelBuildError{"Can't create vertex buffer for level"};
        if (scene)
            scene->AddNamedObject("qimLevel", page.buffer.Get());
        m_vertexBuffers.push_back(page);
    }

    for (CLevelOctreeNode* node : order) {
        // This test must come before the buffer lookup: when no node has vertices, the last size
        // was popped and the stored buffer index points at nothing.
        if (node->vertices.empty())
            continue;
        gfx::VertexBuffer* buffer = m_vertexBuffers[node->vertexBufferIndex].buffer.Get();
        const auto bytes = static_cast<uint32_t>(node->vertices.size()) * kVertexStride;
        void* data = nullptr;
        // Just the node's own range is locked, so face.startV indexes the locked memory and
        // node->vertices alike.
        if (gfx::Failed(buffer->Lock(node->firstVertex * kVertexStride, bytes, &data, 0)) || !data) {
            DebugPrint("Can't lock vertex buffer for level\n");
            continue;
        }
        auto* out = static_cast<float*>(data);
        for (const KRV_FACE_T& face : node->faces) {
            for (uint32_t k = 0; k < face.numV; ++k) {
                // The normal within the face's fan: (previous - this) x (next - this).
                const KRV_VERTEX_T& v = node->vertices[face.startV + k];
                // Neighbours wrap around within the face: in a quad, corner 0 has 3 before it and
                // corner 3 has 0 after it. Adding numV before subtracting 1 keeps the unsigned
                // value from going below zero.
                const KRV_VERTEX_T& prev = node->vertices[face.startV + (k + face.numV - 1) % face.numV];
                const KRV_VERTEX_T& next = node->vertices[face.startV + (k + 1) % face.numV];
                const Vec3 at(v.p.x, v.p.y, v.p.z);
                // A corner at the origin with next (1, 0, 0) and previous (0, 1, 0) gives (0, 0,
                // -1), so the winding of the face decides which way the normal points.
                const Vec3 normal =
                    Cross(Vec3(prev.p.x, prev.p.y, prev.p.z) - at, Vec3(next.p.x, next.p.y, next.p.z) - at).Normalized();
                const float vertex[10] = {v.p.x, v.p.y, v.p.z, normal.x, normal.y, normal.z, v.s, v.t, v.s1, v.t1};
                std::memcpy(out + (face.startV + k) * (kVertexStride / sizeof(float)), vertex, sizeof vertex);
            }
        }
        buffer->Unlock();
    }

    if (triangles == 0)
        return;
    void* indexData = LockNewIndexBuffer(device, scene, triangles);
    // Declared outside the loop because the nodes share one index buffer and one running write
    // position.
    uint32_t indexPos = 0;
    for (CLevelOctreeNode* node : order) {
        std::vector<const KRV_FACE_T*> faces;
        faces.reserve(node->faces.size());
        for (const KRV_FACE_T& face : node->faces)
            faces.push_back(&face);
        CLevelBatch::Build(
            faces, maxVertexIndex, maxPrimitives, static_cast<uint16_t*>(indexData), indexPos,
            [this, scene](uint16_t material, uint16_t lightmap) { return FindBatchMaterial(scene, material, lightmap); },
            node->batches);
        for (CLevelBatch& batch : node->batches) {
            batch.indexBuffer = m_indexBuffer;
            CMaterial* material = GetBatchMaterial(scene, batch.material);
            // The material is remembered on the batch only if it names an environment stage.
            if (material && !material->GetStageName(CMaterial::kStageEnvironment).empty())
                batch.environment = material;
        }
    }
    m_indexBuffer->Unlock();
}

int32_t qimLevel::Render(gfx::Device* device, qimScene* scene)
{
    return m_nodes.empty() ? RenderFlat(device, scene) : RenderOctree(device, scene);
}

// Answers the number of triangles drawn, 0 when there is nothing to draw with, or -1 when the
// vertex setup fails. A failing batch ends the loop, and the triangles drawn up to then are still
// reported.
int32_t qimLevel::RenderFlat(gfx::Device* device, qimScene* scene)
{
    if (!device || !scene || m_vertexBuffers.empty())
        return 0;
    // Vertex positions were copied unchanged from the description, so the level is drawn with an
    // identity matrix.
    scene->SetMatrix(0, Matrix4::Identity());
    scene->SetTransforms(device);
    if (gfx::Failed(device->SetVertexShader(kVertexFormat)) ||
        gfx::Failed(device->SetStreamSource(0, m_vertexBuffers[0].buffer.Get(), kVertexStride)))
        return -1;
    int32_t drawn = 0;
    for (const CLevelBatch& batch : m_flatBatches) {
        scene->SetStageTexture(device, batch.material < 0 ? CRenderQueue::kNoMaterial : static_cast<uint32_t>(batch.material),
                               0, false, 0);
        if (gfx::Failed(device->SetIndices(batch.indexBuffer.Get(), batch.baseVertex)) ||
            gfx::Failed(device->DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, batch.minIndex,
                                                     batch.maxIndex + 1, batch.startIndex, batch.triangleCount)))
            break;
        drawn += static_cast<int32_t>(batch.triangleCount);
    }
    return drawn;
}

bool qimLevel::IntersectRay(PickResult& hit, const Vec3& start, const Vec3& end)
{
    return IntersectLine(hit, start, end);
}

// The old buffers, nodes and description go first, so a failed load leaves the level empty rather
// than showing the previous one. The level owns the returned description; the pointer holds until
// the next Load or the level's destruction.
CLevelDescription* qimLevel::Load(const char* path)
{
    ReleaseDeviceObjects();
    m_nodes.clear();
    m_description.reset();
    auto description = std::make_unique<CLevelDescription>();
    if (!description->Load(path))
        return nullptr;
    m_description = std::move(description);
    return m_description.get();
}

// Null until a Load has succeeded; the level keeps ownership.
CLevelDescription* qimLevel::GetLevelDescription()
{
    return m_description.get();
}

CSceneObject* qimLevel::GetCollisionObject()
{
    return nullptr;
}

