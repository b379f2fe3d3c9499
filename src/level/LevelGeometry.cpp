#include "level/LevelGeometry.h"

#include <cstring>
#include <string>

#include "core/ErrorReport.h"
#include "level/LevelDescription.h"
#include "platform/gfx/RenderStates.h"
#include "platform/gfx/VertexFormat.h"
#include "render/RenderQueue.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

// Drawing through a render octree, segment queries and collision need the octree
// level's nodes, which are not built yet: without them the level draws flat, and
// segment queries, collision and sphere queries find nothing.

namespace {

struct LevelBuildError {
    const char* text;
};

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

bool qimLevel::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* level)
{
    m_level = level;
    return true;
}

bool qimLevel::ReleaseDeviceObjects()
{
    for (CVBPage& page : m_vertexBuffers)
        page.Release();
    m_vertexBuffers.clear();
    m_flatBatches.clear();
    m_indexBuffer = nullptr;
    return true;
}

bool qimLevel::CreateDeviceObjects(gfx::Device* device, qimScene* scene)
{
    ReleaseDeviceObjects();
    if (!device || !m_description)
        return false;
    try {
        BuildBuffers(device, scene);
        return true;
    } catch (const LevelBuildError& error) {
        DebugPrint("qimLib: %s\n", error.text);
    } catch (...) {
        DebugPrint("qimLib: General level reseting error\n");
    }
    ReleaseDeviceObjects();
    return false;
}

int32_t qimLevel::FindBatchMaterial(qimScene* scene, uint16_t material, uint16_t lightmap) const
{
    CLoadedLevel* level = m_level ? m_level : (scene ? scene->GetCurrentLevel() : nullptr);
    if (!level)
        return -1;
    return level->FindMaterialIndex(qimScene::GetLightmapMaterialName(material, lightmap));
}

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
    m_vertexBuffers.push_back(page);
    void* data = nullptr;
    if (gfx::Failed(page.buffer->Lock(0, d.vertexCount * kVertexStride, &data, 0)) || !data)
        throw LevelBuildError{"Can't lock vertex buffer for level"};
    auto* out = static_cast<float*>(data);
    for (uint32_t i = 0; i < d.vertexCount; ++i, out += kVertexStride / sizeof(float)) {
        const KRV_VERTEX_T& v = d.vertices[i];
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
    const uint32_t maxVertexIndex = caps.maxVertexIndex ? std::min<uint32_t>(caps.maxVertexIndex, 0x10000) : 0x10000;
    const uint32_t maxPrimitives = caps.maxPrimitiveCount ? caps.maxPrimitiveCount : 0xFFFFFFFFu;
    if (gfx::Failed(device->CreateIndexBuffer(triangles * 6, BufferUsage(scene), gfx::Format::Index16,
                                              BufferPool(scene), m_indexBuffer)))
        throw LevelBuildError{"Can't create index buffer"};
    if (scene)
        scene->AddNamedObject("qimLevel", m_indexBuffer.Get());
    void* indexData = nullptr;
    if (gfx::Failed(m_indexBuffer->Lock(0, triangles * 6, &indexData, 0)) || !indexData)
        throw LevelBuildError{"Can't lock index buffer"};
    uint32_t indexPos = 0;
    CLevelBatch::Build(
        faces, maxVertexIndex, maxPrimitives, static_cast<uint16_t*>(indexData), indexPos,
        [this, scene](uint16_t material, uint16_t lightmap) { return FindBatchMaterial(scene, material, lightmap); },
        m_flatBatches);
    m_indexBuffer->Unlock();
    for (CLevelBatch& batch : m_flatBatches)
        batch.indexBuffer = m_indexBuffer;
}

int32_t qimLevel::Render(gfx::Device* device, qimScene* scene)
{
    return RenderFlat(device, scene);
}

int32_t qimLevel::RenderFlat(gfx::Device* device, qimScene* scene)
{
    if (!device || !scene || m_vertexBuffers.empty())
        return 0;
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

bool qimLevel::IntersectRay(PickResult& /*hit*/, const Vec3& /*start*/, const Vec3& /*end*/)
{
    return false;
}

CLevelDescription* qimLevel::Load(const char* path)
{
    ReleaseDeviceObjects();
    m_description.reset();
    auto description = std::make_unique<CLevelDescription>();
    if (!description->Load(path))
        return nullptr;
    m_description = std::move(description);
    return m_description.get();
}

CLevelDescription* qimLevel::GetLevelDescription()
{
    return m_description.get();
}

CSceneObject* qimLevel::GetCollisionObject()
{
    return nullptr;
}

COctreeLevel::COctreeLevel() = default;
COctreeLevel::~COctreeLevel() = default;

int32_t COctreeLevel::CollideObject(qimScene* /*scene*/, CRigidPart* /*part*/)
{
    return 0;
}

void COctreeLevel::QuerySphere(const Vec3& /*position*/, const Vec3& /*previous*/, float /*radius*/,
                               std::vector<LevelContact>& /*result*/)
{
}
