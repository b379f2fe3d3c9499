// Mesh templates: an object's working vertices, its geometry without materials, and the
// triangle queries of glass breaking.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "physics/ConstraintParticles.h"
#include "render/DynamicVB.h"
#include "render/Material.h"
#include "render/PMTemplate.h"
#include "render/TemplateVertexStream.h"
#include "render/Texture.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"

using gfx::RenderState;
using namespace template_stream;

namespace {

constexpr int32_t kBuffer40 = 3; // position, normal, two pairs
constexpr float kTicksPerSecond = 60.0f;

// Truncated toward zero; out of range clamps, NaN gives 0.
int32_t TruncateToInt(double value)
{
    // The cast at the end is undefined for NaN and for values that do not fit an int32_t, so those
    // cases have to leave first.
    if (std::isnan(value))
        return 0;
    if (value <= -2147483648.0)
        return INT32_MIN;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

} // namespace

// Rewrites the object's working vertices in two steps: the pose first, then the deformers on top
// of it in list order. Returns true when UpdatePose reports a change or the template has
// deformers. A false result means bad arguments, a call that came too early, or a pose that did
// not change.
bool CPMTemplate::UpdateVertices(qimScene* scene, CModelObject* object)
{
    if (!scene || !object)
        return false;
    std::vector<Vec4>& work = object->GetWorkVertices();
    // Without device objects the object has no working vertices to update.
    if (work.size() != m_mesh.vertices.size() || work.empty())
        return false;

    // Scene time becomes whole ticks: a time of 2.5 gives 150. With m_deformerTick at 149 and an
    // interval of 2 the difference of 1 is too small and nothing happens; at tick 151 the update
    // runs.
    const int32_t tick = TruncateToInt(scene->GetTime() * kTicksPerSecond);
    // Widened to 64 bits because a clamped tick minus a negative stored one could overflow
    // int32_t.
    if (static_cast<int64_t>(tick) - m_deformerTick < m_deformerInterval)
        return false;
    m_deformerTick = tick;

    bool reposed = false;
    // With constraint particles enabled no pose is written here, and the deformers start from what
    // the working vertices already hold.
    if (!object->GetConstraintParticles().IsEnabled()) {
        // With deformers present the positions are set afresh on each update; otherwise a deformer
        // would start from the deformed result of the update before.
        if (!m_deformers.empty()) {
            const int32_t animation = object->GetAnimation();
            if (animation >= 0 && animation < GetAnimationCount()) {
                PoseVertices(animation, TruncateToInt(object->GetFrame()), work.data(), object);
            } else {
                // No valid animation: the template's own positions are copied back. Just x, y and
                // z are written, so other fields of the working vertices stay as they were.
                for (size_t v = 0; v < work.size(); ++v) {
                    work[v].x = m_mesh.vertices[v].x;
                    work[v].y = m_mesh.vertices[v].y;
                    work[v].z = m_mesh.vertices[v].z;
                }
            }
        } else {
            reposed = UpdatePose(object);
        }
    }
    for (const std::unique_ptr<CVertexDeformer>& deformer : m_deformers)
        deformer->Apply(scene, this, object, work.data(), GetVertexCount());
    return reposed || !m_deformers.empty();
}

// Streams the object's triangles batch by batch through a dynamic vertex buffer and returns the
// sum of what StreamTriangles reports. The env pass binds the environment and reflection textures,
// turns fog off and changes culling for glass; the plain pass sets no texture or render state
// itself.
int32_t CPMTemplate::DrawInstanceGeometry(gfx::Device* device, qimScene* scene, CModelObject* object, bool env)
{
    if (m_useStaticBuffers)
        return DrawInstanceGeometryStatic(device, scene, object, env);
    if (!device || !scene || !object)
        return 0;
    CDynamicVB* buffer = scene->GetDynamicVB(kBuffer40);
    if (!buffer || gfx::Failed(device->SetVertexShader(buffer->GetFVF())))
        return 0;
    device->SetStreamSource(0, buffer->GetBuffer(), sizeof(VertexPNT2));

    uint32_t fog = 0;
    if (env) {
        device->GetRenderState(RenderState::FogEnable, fog);
        device->SetRenderState(RenderState::FogEnable, false);
    }

    const bool corner = (GetFlags() & kPmCornerTexCoords) != 0;
    const CornerSource source = MakeCornerSource(*this, *object);
    const std::vector<std::vector<LodEntry>>& lists = object->GetLodLists();
    // Mirrors the device's cull mode so that it is set on a change alone; starting at false
    // assumes counter-clockwise culling on entry.
    bool twoSided = false;
    int32_t drawn = 0;
    for (int32_t b = 0; b < GetBatchCount(); ++b) {
        const TemplateBatch& batch = m_batches[static_cast<size_t>(b)];
        if (batch.triangles.empty())
            continue;
        const std::vector<LodEntry>* lod = nullptr;
        // Without per-corner coordinates the triangles come from the object's lists, and a batch
        // whose list is absent or empty is skipped. With them lod stays null.
        if (!corner) {
            // The lists the last draw built.
            if (b >= static_cast<int32_t>(lists.size()) || lists[static_cast<size_t>(b)].empty())
                continue;
            lod = &lists[static_cast<size_t>(b)];
        }
        if (env) {
            if (!batch.envMaterial)
                continue;
            // The first triangle's material decides for the whole batch. Glass is drawn with
            // culling off, so its back faces show too.
            const bool glass = m_mesh.materials[batch.triangles.front()->material].IsGlass();
            if (glass != twoSided) {
                device->SetRenderState(RenderState::CullMode,
                                       glass ? gfx::CullMode::None : gfx::CullMode::CounterClockwise);
                twoSided = glass;
            }
            qimTexture* reflection = batch.envMaterial->GetStageTexture(CMaterial::kStageReflection);
            // Glass drawn from a lod list gets no reflection. Stage 1 is cleared in that case, or
            // it would keep the texture of an earlier batch.
            if (reflection && !(lod && twoSided))
                reflection->SetOnStage(device, 1);
            else
                device->SetTexture(1, nullptr);
            if (qimTexture* environment = batch.envMaterial->GetStageTexture(CMaterial::kStageEnvironment))
                environment->SetOnStage(device, 0);
        }

        const BatchTriangles triangles(*this, batch, lod);
        drawn += StreamTriangles<VertexPNT2>(device, buffer, triangles.Count(), [&](int32_t i, VertexPNT2* v) {
            Corner corners[3];
            triangles.Corners(i, corners);
            for (int c = 0; c < 3; ++c) {
                VertexPNT2 out;
                out.position = source.Position(corners[c].vertex);
                // Env draws from a lod list use one fixed upward normal in place of the vertex's
                // own.
                if (lod && env) {
                    out.normal = Vec3(0.0f, 1.0f, 0.0f);
                } else {
                    out.normal = source.Normal(corners[c].vertex);
                }
                // A lod list drawn outside the env pass leaves the second coordinate pair at its
                // default.
                if (!lod || env) {
                    out.u2 = corners[c].tex.u;
                    out.v2 = corners[c].tex.v;
                }
                v[c] = out;
            }
        });
    }

    if (env) {
        if (twoSided)
            device->SetRenderState(RenderState::CullMode, gfx::CullMode::CounterClockwise);
        device->SetRenderState(RenderState::FogEnable, fog);
    }
    return drawn;
}

// ---------------------------------------------------------------------------------
// Glass breaking.

bool CPMTemplate::IsBreakableTriangle(int32_t index) const
{
    if (index < 0 || index >= GetTriangleCount())
        return false;
    return m_mesh.materials[m_mesh.triangles[static_cast<size_t>(index)].material].IsGlass();
}

// Gives one triangle in world space. The outputs are reset before the checks, so a null object or
// a bad index leaves default vertices, glass false and kNoMaterial. The returned number comes from
// LevelMaterialOf and is not the template's own material index.
uint16_t CPMTemplate::GetTriangleWorldVertices(CModelObject* object, int32_t index, VertexPNT2 out[3],
                                               bool& glass) const
{
    glass = false;
    for (int c = 0; c < 3; ++c)
        out[c] = VertexPNT2();
    if (!object || index < 0 || index >= GetTriangleCount())
        return kNoMaterial;

    const PMTriangle& triangle = m_mesh.triangles[static_cast<size_t>(index)];
    const Matrix4 world = object->GetWorldMatrix();
    const Matrix3 rotation(world);
    const CornerSource source = MakeCornerSource(*this, *object);
    const bool corner = (GetFlags() & kPmCornerTexCoords) != 0;
    for (int c = 0; c < 3; ++c) {
        // Corners are written in reverse, 2, 1, 0, which flips the winding. The same k picks the
        // texture corner, so each coordinate pair stays with its vertex.
        const int k = 2 - c;
        const uint16_t vertex = triangle.corners[k];
        const Vec3 position = source.Position(vertex);
        out[c].position = position * world;
        // The normal goes through the 3x3 matrix because a translation must not shift a direction.
        out[c].normal = source.instanceNormals ? source.instanceNormals[vertex] * rotation : Vec3(0.0f, 1.0f, 0.0f);
        // The planar pair is taken from the position before the world transform, so the texture
        // stays fixed to the object when it moves.
        const TexPair tex = corner ? CornerPair(triangle.tex, k) : PlanarPair(triangle.tex, position);
        out[c].u = tex.u;
        out[c].v = tex.v;
    }
    glass = m_mesh.materials[triangle.material].IsGlass();
    return LevelMaterialOf(triangle.material);
}

// Grows a piece from one triangle through shared vertices of the same material. Sharing is judged
// by vertex index: two vertices at one position with different indices do not connect. A bad index
// gives an empty list.
void CPMTemplate::CollectConnectedTriangles(int32_t index, std::vector<int32_t>& out) const
{
    out.clear();
    const int32_t count = GetTriangleCount();
    if (index < 0 || index >= count)
        return;
    const uint8_t material = m_mesh.triangles[static_cast<size_t>(index)].material;
    std::vector<bool> taken(static_cast<size_t>(count), false);
    std::vector<bool> touched(m_mesh.vertices.size(), false); // vertices of the triangles taken
    auto take = [&](int32_t t) {
        out.push_back(t);
        taken[static_cast<size_t>(t)] = true;
        for (uint16_t v : m_mesh.triangles[static_cast<size_t>(t)].corners)
            touched[v] = true;
    };
    take(index);
    // The first triangle in index order that joins the piece, again and again.
    for (;;) {
        // The scan restarts at 0 after each triangle taken, which fixes the output order. Start at
        // 5, let 7 touch 5 and 2 touch only 7: the first scan passes 2 and takes 7, the next takes
        // 2, giving 5, 7, 2.
        int32_t found = -1;
        for (int32_t t = 0; t < count && found < 0; ++t) {
            const PMTriangle& triangle = m_mesh.triangles[static_cast<size_t>(t)];
            if (taken[static_cast<size_t>(t)] || triangle.material != material)
                continue;
            for (uint16_t v : triangle.corners) {
                if (touched[v]) {
                    found = t;
                    break;
                }
            }
        }
        if (found < 0)
            break;
        take(found);
    }
}
