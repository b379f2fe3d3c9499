// The static-buffer template path: welded vertex and index buffers owned by the template,
// one indexed draw per batch, the two-pass dot3 bump mapping, caustics and the
// environment pass.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Log.h"
#include "core/SettingParsers.h"
#include "env/Water.h"
#include "render/Material.h"
#include "render/PMTemplate.h"
#include "render/StaticWeld.h"
#include "render/TangentBasis.h"
#include "render/TemplateShaderConstants.h"
#include "render/TemplateShaders.h"
#include "render/TemplateStaticPasses.h"
#include "render/Texture.h"
#include "render/VertexTypes.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"

using gfx::RenderState;
using gfx::TextureArg;
using gfx::TextureOp;
using gfx::TextureStageState;

namespace {

// The stride also marks the layout: later code compares cache.stride with this value to tell a
// bump buffer from a plain one, so the two vertex types must keep different sizes.
constexpr uint32_t kBumpStride = sizeof(VertexBump);
constexpr uint32_t kPlainStride = sizeof(VertexPNT);

// One triangle answers for the whole batch. The batch must not be empty, because front() on an
// empty list is undefined, so the draw loops test for emptiness before calling this.
bool FirstTriangleIsGlass(const CPMTemplate& pm, const TemplateBatch& batch)
{
    return pm.GetMaterials()[batch.triangles.front()->material].IsGlass();
}

// Maps a template material number to the level's number. A number past the end of the table gives
// kNoMaterial instead of reading outside it.
uint32_t LevelMaterial(const CPMTemplate& pm, uint32_t templateMaterial)
{
    const std::vector<uint16_t>& table = pm.GetMaterialIndex();
    return templateMaterial < table.size() ? table[templateMaterial] : CPMTemplate::kNoMaterial;
}

// first and count are in triangles, so a batch starting at index 300 with first = 10 draws from
// index 330. The vertex range stays that of the whole batch, whichever part is drawn. vertexSpan
// is the distance from the lowest to the highest vertex, hence the added one: vertices 20 to 25
// have a span of 5 and a count of 6.
gfx::Result DrawBatchRange(gfx::Device* device, const TemplateBatch& batch, int32_t first, int32_t count)
{
    return device->DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, static_cast<uint32_t>(batch.minVertex),
                                        static_cast<uint32_t>(batch.vertexSpan) + 1,
                                        static_cast<uint32_t>(batch.startIndex + 3 * first),
                                        static_cast<uint32_t>(count));
}

gfx::Result DrawBatch(gfx::Device* device, const TemplateBatch& batch)
{
    return DrawBatchRange(device, batch, 0, batch.GetTriangleCount());
}

// The view as the magnified runs need it: the eye in the object's frame and the pixels a
// radian spans at the view's centre. False for a view or an object they do not fit: not
// a perspective view, or a scale that differs between the axes.
struct MagnifiedView {
    // Kept in the object's frame so that it can be compared with source positions without
    // transforming them.
    Vec3 eye;
    float pixelsPerRadian = 0.0f;
};

bool MakeMagnifiedView(gfx::Device* device, qimScene* scene, const Matrix4& world, MagnifiedView& out)
{
    const Vec3 scale = world.GetScale();
    // The tolerance is relative to x: at a scale of 2 the other axes may differ by 0.002. The test
    // is written as a negated pass so that a NaN scale, which fails every comparison, is rejected
    // too.
    if (!(std::fabs(scale.x - scale.y) <= 1e-3f * scale.x && std::fabs(scale.x - scale.z) <= 1e-3f * scale.x))
        return false;
    const Matrix4& projection = scene->GetMatrix(3);
    // A perspective matrix here copies view depth into w, which needs 1 in m[2][3] and 0 in
    // m[3][3]. An orthographic one has these the other way round and is turned down.
    if (std::fabs(projection.m[2][3] - 1.0f) > 1e-4f || std::fabs(projection.m[3][3]) > 1e-4f)
        return false;
    gfx::Viewport viewport;
    if (gfx::Failed(device->GetViewport(viewport)) || viewport.width == 0 || viewport.height == 0)
        return false;
    // Vectors multiply from the left, so this goes object to world to view. The eye is the origin
    // of view space, so the translation of the inverse is the eye's place in the object's frame.
    Matrix4 viewToObject = world * scene->GetMatrix(1);
    if (!viewToObject.Invert())
        return false;
    out.eye = viewToObject.GetTranslation();
    // The projection's diagonal scales a tangent to half the viewport. At 640 by 480 with 1.5 and
    // 2.0 on the diagonal, both axes give 480 pixels. Where they differ the smaller is taken,
    // since a magnification judged from it holds on the other axis as well.
    out.pixelsPerRadian = 0.5f * std::min(std::fabs(projection.m[0][0]) * static_cast<float>(viewport.width),
                                          std::fabs(projection.m[1][1]) * static_cast<float>(viewport.height));
    return out.pixelsPerRadian > 0.0f;
}

// The batch's triangles for its magnified run, made once.
const CMagnifiedRun& MagnifiedRunOf(CPMTemplate& pm, CModelObject* object, size_t index, const TemplateBatch& batch)
{
    std::vector<CMagnifiedRun>& runs = pm.GetStaticCache()->magnified;
    // Growing the vector can move the runs, so a returned reference holds only until a later call
    // with a higher index. The caller uses it at once.
    if (runs.size() <= index)
        runs.resize(index + 1);
    CMagnifiedRun& run = runs[index];
    // The triangle count is the sole sign that a run is up to date. Positions that change under
    // the same count would not be noticed, which is why RenderInstanceStatic keeps templates with
    // deformers away from these runs.
    if (run.GetTriangleCount() != batch.GetTriangleCount()) {
        run.Clear();
        // Triangles are added in batch order, because the count taken from the run is later used
        // as a leading range of the batch.
        for (const PMTriangle* triangle : batch.triangles) {
            std::array<CMagnifiedRun::Corner, 3> corners;
            for (int32_t k = 0; k < 3; ++k) {
                CMagnifiedRun::Corner& corner = corners[static_cast<size_t>(k)];
                // The position has to be filled first, as the texture coordinates on the next line
                // are worked out with it.
                corner.position = StaticSourcePosition(pm, object, triangle->corners[k]);
                StaticCornerTexture(pm, *triangle, k, corner.position, corner.u, corner.v);
            }
            run.Add(corners);
        }
    }
    return run;
}

// Draws the batch; where stage 0 samples a mipmapped texture straight from the first
// texture pair, the leading triangles that the view magnifies by a level or more go first
// without the mip filter: they come out the same, for less work in the rasteriser.
void DrawBatchMagnifiedFirst(gfx::Device* device, CPMTemplate& pm, CModelObject* object, size_t index,
                             const TemplateBatch& batch, const MagnifiedView& view)
{
    // The states are read back from the device because the material set just before decides them.
    // The mip filter value is also needed later to put the stage back.
    uint32_t mip = 0, bias = 0, coordinates = 0, transform = 0;
    device->GetTextureStageState(0, TextureStageState::MipFilter, mip);
    device->GetTextureStageState(0, TextureStageState::MipMapLodBias, bias);
    device->GetTextureStageState(0, TextureStageState::TexCoordIndex, coordinates);
    device->GetTextureStageState(0, TextureStageState::TextureTransformFlags, transform);
    gfx::Ref<gfx::BaseTexture> bound;
    device->GetTexture(0, bound);
    gfx::SurfaceDesc desc;
    // The run was measured with the template's own corner coordinates on a two-dimensional
    // mipmapped texture, so anything else draws the batch whole. The order matters: the null test
    // comes before GetType, and the type test before the cast to Texture.
    if (mip == gfx::StateValue(gfx::TextureFilter::None) || coordinates != 0 ||
        transform != gfx::StateValue(gfx::TextureTransformFlags::Disable) || !bound ||
        bound->GetType() != gfx::ResourceType::Texture || bound->GetLevelCount() < 2 ||
        gfx::Failed(static_cast<gfx::Texture*>(bound.Get())->GetLevelDesc(0, desc))) {
        DrawBatch(device, batch);
        return;
    }
    // Up to its level 0.5 the point mip filter samples the base level alone, the linear
    // one up to 0; half a level under that after the bias, for the rasteriser's rounding.
    const float last = mip == gfx::StateValue(gfx::TextureFilter::Point) ? 0.5f : 0.0f;
    // The limit is in texels per pixel. With no bias it is 2^0 = 1 for the point filter and
    // 2^-0.5, about 0.71, for the linear one; a bias of 1 halves either. A negative bias counts as
    // zero, which keeps the limit from rising. The state holds the float's bits, hence BitsFloat.
    const float limit = std::exp2(last - 0.5f - std::max(0.0f, gfx::BitsFloat(bias)));
    // The longer side gives the higher texel density, so a texture that is not square is judged by
    // its more demanding direction.
    const float texels = static_cast<float>(std::max(desc.width, desc.height));
    const int32_t count = MagnifiedRunOf(pm, object, index, batch).Count(view.eye, texels, view.pixelsPerRadian, limit);
    if (count == 0) {
        DrawBatch(device, batch);
        return;
    }
    device->SetTextureStageState(0, TextureStageState::MipFilter, gfx::TextureFilter::None);
    DrawBatchRange(device, batch, 0, count);
    // The filter goes back before the remaining triangles are drawn, since they need the mip
    // levels and later batches may rely on the stage as the material left it. With 500 triangles
    // and a count of 120, the second draw covers the last 380.
    device->SetTextureStageState(0, TextureStageState::MipFilter, mip);
    if (count < batch.GetTriangleCount())
        DrawBatchRange(device, batch, count, batch.GetTriangleCount() - count);
}

// Uses the upper three by three part alone, so translation does not affect the normal. The result
// is not normalised: a scaled matrix gives a scaled normal.
Vec3 RotateByMatrix(const Vec3& n, const Matrix4& m)
{
    return Vec3(n.x * m.m[0][0] + n.y * m.m[1][0] + n.z * m.m[2][0],
                n.x * m.m[0][1] + n.y * m.m[1][1] + n.z * m.m[2][1],
                n.x * m.m[0][2] + n.y * m.m[1][2] + n.z * m.m[2][2]);
}

// Clamping comes before the cast because converting a negative or too large float to an unsigned
// integer is not defined here. The fraction is dropped: (1, 0.5, 0) becomes 0xFFFF7F00.
uint32_t FogColourValue(const float colour[3])
{
    auto byte = [](float c) { return static_cast<uint32_t>(std::clamp(255.0f * c, 0.0f, 255.0f)); };
    return 0xFF000000u | byte(colour[0]) << 16 | byte(colour[1]) << 8 | byte(colour[2]);
}

// Builds the welded buffers into the template's static buffer fields; false after logging
// why. The caller released the old buffers.
bool BuildStaticBuffers(CPMTemplate& pm, gfx::Device* device, qimScene* scene, CModelObject* object)
{
    Console* console = scene->GetConsole();
    const char* name = pm.GetName().c_str();
    // This has to come before the layout is chosen. It changes the template itself, and the flag
    // is then read back, so that weld, stride and tangent step all follow one answer.
    if (!ParseBool(scene->GetProperty("BumpMapping"), true))
        pm.SetBumpMapping(false);
    const bool bump = pm.IsBumpMapping();

    StaticWeld weld;
    WeldTemplateCorners(pm, object, bump, weld);
    const uint32_t stride = bump ? kBumpStride : kPlainStride;
    const uint32_t vertexBytes = weld.VertexCount() * stride;
    // The pointer leads into the weld's own storage, so weld must live until the vertices have
    // been copied into the buffer.
    const void* vertices = bump ? static_cast<const void*>(weld.bump.data()) : weld.plain.data();

    uint32_t usage = 0;
    // Dynamic usage is asked for only when the template has deformers and its deformer tick is
    // zero or less. Other templates get a plain write-only buffer.
    if (!pm.GetDeformers().empty() && pm.GetDeformerTick() <= 0)
        usage = scene->GetDynamicVBUsage();
    usage |= gfx::kUsageWriteOnly;
    const auto pool = static_cast<gfx::Pool>(scene->GetOptimizeFor());

    gfx::Ref<gfx::VertexBuffer>& vb = pm.StaticVertexBuffer();
    if (gfx::Failed(device->CreateVertexBuffer(vertexBytes, usage, bump ? 0u : kFvfVertexPNT, pool, vb)) || !vb) {
        LogMessage(console, "Failed to create VB %s", name);
        return false;
    }
    scene->AddNamedObject("CPMTemplate static vertex buffer", vb.Get());
    void* data = nullptr;
    if (gfx::Failed(vb->Lock(0, vertexBytes, &data, 0)) || !data) {
        LogMessage(console, "Failed to lock VB %s", name);
        return false;
    }
    TemplateStaticCache& cache = *pm.GetStaticCache();
    // For each source vertex, the number of buffer vertices made from it. WriteReposedPositions
    // walks the buffer with these counts, so they must belong to the same weld as the contents.
    cache.variantCounts = weld.variantCounts;
    cache.vertexBytes = vertexBytes;
    cache.stride = stride;
    cache.dynamicUsage = (usage & gfx::kUsageDynamic) != 0;
    // Emptiness is what tells the other code that there is no system copy, so one from an earlier
    // build must not survive into a static buffer.
    cache.systemCopy.clear();
    // A dynamic buffer is later locked with discard, which throws away its old contents, while a
    // new pose supplies positions alone. The copy keeps the remaining vertex data so that whole
    // vertices can be written again.
    if (cache.dynamicUsage) {
        const auto* bytes = static_cast<const uint8_t*>(vertices);
        cache.systemCopy.assign(bytes, bytes + vertexBytes);
        std::memcpy(data, cache.systemCopy.data(), vertexBytes);
    } else {
        std::memcpy(data, vertices, vertexBytes);
    }
    vb->Unlock();

    const uint32_t triangleCount = static_cast<uint32_t>(pm.GetTriangleCount());
    // The width is chosen from the number of corners, not from the number of welded vertices. A
    // thousand triangles take 6000 bytes with 16-bit indices and 12000 with 32-bit ones.
    const bool index32 = 3 * triangleCount >= kIndex16Limit;
    const uint32_t indexBytes = 3 * triangleCount * (index32 ? 4u : 2u);
    gfx::Ref<gfx::IndexBuffer>& ib = pm.StaticIndexBuffer();
    if (gfx::Failed(device->CreateIndexBuffer(indexBytes, gfx::kUsageWriteOnly,
                                              index32 ? gfx::Format::Index32 : gfx::Format::Index16, pool, ib)) ||
        !ib) {
        LogMessage(console, "Failed to create IB %s", name);
        return false;
    }
    scene->AddNamedObject("CPMTemplate static index buffer", ib.Get());
    if (gfx::Failed(ib->Lock(0, indexBytes, &data, 0)) || !data) {
        LogMessage(console, "Failed to lock IB %s", name);
        return false;
    }
    WriteStaticIndices(pm.GetBatches(), pm.GetBatchCount(), pm.GetTriangles(), weld, data, index32);
    ib->Unlock();

    if (bump) {
        // The basis is computed from the finished buffers, so both must be filled and unlocked by
        // now. The system copy was taken before this step and is read back below; otherwise the
        // next pose would overwrite the new basis with the old data.
        ComputeTangentBasis(vb.Get(), ib.Get(), 0, vertexBytes);
        if (!cache.systemCopy.empty()) {
            if (gfx::Succeeded(vb->Lock(0, vertexBytes, &data, gfx::kLockReadOnly)) && data) {
                std::memcpy(cache.systemCopy.data(), data, vertexBytes);
                vb->Unlock();
            } else {
                LogMessage(console, "Failed to lock %s", name);
            }
        }
    }
    return true;
}

// The object's working positions into every buffer vertex made from each source vertex.
void WriteReposedPositions(CPMTemplate& pm, qimScene* scene, CModelObject* object)
{
    TemplateStaticCache& cache = *pm.GetStaticCache();
    const std::vector<Vec4>& work = object->GetWorkVertices();
    // With fewer working positions than source vertices the loop below would read past their end,
    // so the buffer keeps its last pose.
    if (work.size() < cache.variantCounts.size())
        return;
    gfx::VertexBuffer* vb = pm.StaticVertexBuffer().Get();
    void* data = nullptr;
    if (gfx::Failed(vb->Lock(0, cache.vertexBytes, &data, cache.dynamicUsage ? gfx::kLockDiscard : 0u)) || !data) {
        LogMessage(scene->GetConsole(), "Failed to lock %s", pm.GetName().c_str());
        return;
    }
    // Without a system copy the positions go straight into the locked buffer, whose other fields
    // stay as they are. With one they go into the copy first, and the whole of it is then sent to
    // the device.
    uint8_t* target = cache.systemCopy.empty() ? static_cast<uint8_t*>(data) : cache.systemCopy.data();
    uint32_t at = 0;
    // The vertices made from one source vertex lie next to each other, in source order. With
    // counts of 2 and 1 and a stride of 32, the first position goes to bytes 0 and 32 and the
    // second to byte 64. Just twelve bytes are written at the start of each vertex, so both
    // layouts must begin with the position.
    for (size_t h = 0; h < cache.variantCounts.size(); ++h) {
        const float position[3] = {work[h].x, work[h].y, work[h].z};
        for (int32_t n = 0; n < cache.variantCounts[h]; ++n, at += cache.stride)
            std::memcpy(target + at, position, sizeof position);
    }
    if (!cache.systemCopy.empty())
        std::memcpy(data, cache.systemCopy.data(), cache.vertexBytes);
    vb->Unlock();
}

// The glass triangles of the batch into the scene's sorted queue, in world space.
void QueueStaticGlass(const CPMTemplate& pm, qimScene* scene, CModelObject* object, const TemplateBatch& batch,
                const Matrix4& world)
{
    // An upper bound: triangles flagged on the object are skipped below, so fewer may be added.
    scene->ReserveRenderItems(batch.GetTriangleCount());
    const std::vector<Vec3>& normals = object->GetVertexNormals();
    // Generated normals are used only if there is one for each template vertex, because they are
    // indexed by corner. Otherwise each corner gets a normal pointing straight up.
    const bool useNormals = object->GetGenNormals() && normals.size() >= static_cast<size_t>(pm.GetVertexCount());
    for (const PMTriangle* triangle : batch.triangles) {
        // The batch holds pointers into the template's triangle array, so the difference is the
        // triangle's number there, which is how the object's flags are indexed.
        const int32_t index = static_cast<int32_t>(triangle - pm.GetTriangles());
        if (object->GetTriangleFlag(index) != 0)
            continue;
        VertexPNT2* out = scene->AddRenderItem(LevelMaterial(pm, triangle->material), 0, 0xFFFFFFFFu);
        for (int32_t i = 0; i < 3; ++i) {
            // Corners are written in the order 2, 1, 0, which reverses the winding of the queued
            // triangle.
            const int32_t k = 2 - i;
            const int32_t h = triangle->corners[k];
            const Vec3 p = StaticSourcePosition(pm, object, h);
            out[i].position = p * world;
            out[i].normal =
                useNormals ? RotateByMatrix(normals[static_cast<size_t>(h)], world) : Vec3(0.0f, 1.0f, 0.0f);
            StaticCornerTexture(pm, *triangle, k, p, out[i].u, out[i].v);
            out[i].u2 = out[i].v2 = 0.0f;
        }
        // Called once the three vertices are complete, since their positions are filled in after
        // AddRenderItem has handed out the space.
        scene->InsertQueuedTriangle();
    }
}

} // namespace

// Culls the object, builds the shared buffers if needed, updates the pose and then draws batch by
// batch. Returns the triangles drawn here, including those of the caustics and environment passes.
// Glass handed to the sorted queue is not counted, and a culled object gives 0. Light 0 is changed
// on the way and put back before the end.
int32_t CPMTemplate::RenderInstanceStatic(gfx::Device* device, qimScene* scene, CModelObject* object)
{
    if (!device || !scene || !object)
        return 0;
    const bool reflection = scene->IsReflectionPass();
    // A mirrored view turns the winding of triangles round, so the reflection pass culls the
    // opposite side.
    const gfx::CullMode cull = reflection ? gfx::CullMode::Clockwise : gfx::CullMode::CounterClockwise;

    device->SetRenderState(RenderState::DepthEnable, true);
    device->SetRenderState(RenderState::TextureFactor, 0xFFFFFFFFu);
    device->SetRenderState(RenderState::AlphaTestEnable, false);
    device->SetRenderState(RenderState::AlphaBlendEnable, false);
    device->SetRenderState(RenderState::CullMode, cull);
    device->SetRenderState(RenderState::DepthWriteEnable, true);
    const Matrix4 world = object->GetWorldMatrix();

    // Bounding sphere, kept for the shadow and light code whether or not it culls here.
    const Vec3 scale = world.GetScale();
    const Vec3 centre = m_boxCenter * world;
    // The largest axis scale keeps the sphere around the whole object when the scale is uneven.
    // With scales 1, 1 and 3 a radius of 2 becomes 6.
    const float radius = m_radius * std::max({scale.x, scale.y, scale.z});
    object->SetWorldSphere(centre, radius);
    // This return leaves the object's visible flag as it was, unlike the culling tests below.
    if (scene->IsCutByPassPlane(centre, radius) || scene->IsBoxCutByPassPlane(m_boxMin, m_boxMax, world))
        return 0;

    // A child skips the distance and frustum tests and follows its parent's flag, so the parent
    // should have been handled earlier in the frame.
    if (CModelObject* parent = object->GetParent()) {
        if (!parent->IsVisible()) {
            object->SetVisible(false);
            return 0;
        }
    } else {
        const qimWater* water = scene->GetLevelWater();
        if (water && water->IsUnderwater()) {
            const Vec3 c = centre * scene->GetMatrix(1);
            const float fogEnd = scene->GetFogEnd();
            // The first two tests drop a sphere whose nearest depth lies beyond the end of the
            // fog, or which is wholly behind the eye: with a radius of 2, the second holds once
            // the centre's depth is below -2.
            if (c.z - radius > fogEnd || c.z - radius < -2.0f * radius ||
                Dot(c, c) - 8.0f * radius * radius > fogEnd * fogEnd) {
                object->SetVisible(false);
                return 0;
            }
        }
        if (object->IsClipDistanceEnabled()) {
            const Vec3 d = scene->GetCameraPosition() - centre;
            // The distance limit grows with the object's size: a clip factor of 50 and a radius of
            // 2 allow 100 units. Squares are compared to avoid a root.
            const float limit = object->GetClipFactor() * radius;
            if (Dot(d, d) > limit * limit) {
                object->SetVisible(false);
                object->SetClipped(true);
                return 0;
            }
            // Back in range: fade in again.
            if (object->GetClipped())
                object->SetFadeLevel(0.0f);
            object->SetClipped(false);
        }
        if (scene->GetFrustum()->TestSphere(centre, radius) == kFrustumOutside) {
            object->SetVisible(false);
            return 0;
        }
    }

    if (m_mesh.triangles.empty() || m_batches.empty())
        return 0;
    if (!m_staticVB || !m_staticIB) {
        // Releases whatever is left of an incomplete pair, so that vertices and indices come from
        // the same weld.
        ReleaseStaticBuffers();
        if (!BuildStaticBuffers(*this, device, scene, object)) {
            // Drawn by the dynamic path from the next frame on.
            UseStaticBuffers(false);
            return 0;
        }
    }
    const TemplateStaticCache& cache = *m_staticCache;

    // The pose is advanced in the main view alone; the reflection and water passes draw the last
    // one written. The order of the conditions keeps UpdateVertices from being called in those
    // passes.
    if (!reflection && !scene->IsWaterPass() && UpdateVertices(scene, object))
        WriteReposedPositions(*this, scene, object);

    // The bump pass needs the dot3 shader; without it the buffer draws in one pass.
    const bool bumpLayout = cache.stride == kBumpStride;
    uint32_t dot3 = 0;
    if (bumpLayout && !reflection)
        dot3 = CTemplateShaders::Process().Dot3(device);
    const bool bumpPass = dot3 != 0;

    object->SetVisible(true);
    scene->SetMatrix(0, world);
    scene->SetTransforms(device);
    qimTexture* black = nullptr;
    if (object->GetBlack()) {
        // The texture is loaded before it is looked up. If the lookup gives null, the batches keep
        // their own textures.
        scene->LoadTexture(".\\textures\\", "misc\\black", 0);
        black = scene->FindTexture("misc\\black");
    }

    const bool sky = scene->IsSkyDomeEnabled();
    if (bumpPass) {
        device->SetStreamSource(0, m_staticVB.Get(), kBumpStride);
        device->SetIndices(m_staticIB.Get(), 0);
        device->SetVertexShader(kFvfBumpVertex);
        device->SetRenderState(RenderState::ColorVertex, false);
        if (sky) {
            device->SetRenderState(RenderState::Lighting, true);
            device->LightEnable(0, true);
        }
        for (const TemplateBatch& batch : m_batches) {
            // Glass is left out of this first pass because the main loop blends it or queues it.
            // The emptiness test must stay first, as FirstTriangleIsGlass reads the first
            // triangle.
            if (batch.triangles.empty() || batch.key == kGlassBatchKey || FirstTriangleIsGlass(*this, batch))
                continue;
            scene->SetStageTexture(device, LevelMaterial(*this, batch.key), 1, false, 0);
            device->SetTexture(0, nullptr);
            device->SetTexture(1, nullptr);
            SetTemplateStageOps(device, 0, TextureOp::SelectArg1, TextureArg::Texture, TextureArg::Current,
                                TextureOp::SelectArg1, TextureArg::Texture, TextureArg::Current);
            DisableTemplateStage(device, 1);
            DrawBatch(device, batch);
        }
        SetDot3ShaderConstants(device, scene->GetMatrix(3));
        device->SetVertexShader(dot3);
        device->SetRenderState(RenderState::Lighting, false);
        // The second pass draws the same opaque triangles again, and their depth is already in the
        // buffer from the first.
        device->SetRenderState(RenderState::DepthWriteEnable, false);
        device->SetStreamSource(0, m_staticVB.Get(), kBumpStride);
    } else {
        device->SetRenderState(RenderState::ColorVertex, false);
        if (sky) {
            device->SetRenderState(RenderState::Lighting, true);
            device->LightEnable(0, true);
        } else {
            device->SetRenderState(RenderState::Lighting, false);
        }
        // A buffer built for bump mapping can still be drawn in one pass, in a reflection or
        // without the shader. It then needs its own vertex format and stride.
        device->SetVertexShader(bumpLayout ? kFvfBumpVertex : kFvfVertexPNT);
        device->SetStreamSource(0, m_staticVB.Get(), cache.stride);
        device->SetIndices(m_staticIB.Get(), 0);
    }

    gfx::Light keptLight;
    device->GetLight(0, keptLight);
    const Vec3& lightColour = object->GetLightColor();
    const float tint[3] = {lightColour.x, lightColour.y, lightColour.z};
    // The object's light colour is applied through light 0, which is shared device state.
    // keptLight is set again before the method returns, so the tint does not reach the next
    // object.
    device->SetLight(0, TintedLight(keptLight, tint));

    const uint32_t fogValue = FogColourValue(scene->GetFogColor());
    if (bumpPass) {
        device->SetRenderState(RenderState::AlphaBlendEnable, true);
        device->SetRenderState(RenderState::AlphaTestEnable, false);
        device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::DestColor);
        device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::Zero);
        // These blend factors multiply the new colour with what is on screen: 0.5 over 0.8 gives
        // 0.4. Fog must therefore be white, because a fully fogged pixel then multiplies by one
        // and leaves the first pass's fogged colour alone.
        device->SetRenderState(RenderState::FogColor, 0xFFFFFFFFu);
    }
    // Where the alpha test is on, an alpha of 31 out of 255 passes and 30 is dropped.
    device->SetRenderState(RenderState::AlphaFunc, gfx::CompareFunc::GreaterEqual);
    device->SetRenderState(RenderState::AlphaRef, 31u);
    device->SetRenderState(RenderState::SrcBlend, bumpPass ? gfx::BlendFactor::DestColor : gfx::BlendFactor::SrcAlpha);
    device->SetRenderState(RenderState::DestBlend, bumpPass ? gfx::BlendFactor::Zero : gfx::BlendFactor::InvSrcAlpha);
    // Colour comes from the texture unchanged, while alpha is multiplied by the texture factor,
    // which is how the fade level set below reaches the blend.
    SetTemplateStageOps(device, 0, TextureOp::SelectArg1, TextureArg::Texture, TextureArg::Current,
                        TextureOp::Modulate, TextureArg::Texture, TextureArg::Factor);
    DisableTemplateStage(device, 1);
    const uint32_t fade = static_cast<uint32_t>(std::clamp(object->GetFadeLevel(), 0.0f, 1.0f) * 255.0f);
    // The multiplication copies the fade byte into all four channels: a level of 0.5 gives 127 and
    // so 0x7F7F7F7F.
    device->SetRenderState(RenderState::TextureFactor, fade * 0x01010101u);
    if (fade < 255)
        device->SetRenderState(RenderState::AlphaBlendEnable, true);

    // Only the main view: the water's passes draw small images, where little is magnified.
    MagnifiedView magnifiedView;
    // magnifiedView is filled by the last condition and may be read only when the whole expression
    // is true. Deformers and dynamic buffers are excluded because the runs keep the positions they
    // were first measured with.
    const bool magnifiedRuns = !reflection && !scene->IsWaterPass() && !bumpPass && !black && m_deformers.empty() &&
                               !cache.dynamicUsage && MakeMagnifiedView(device, scene, world, magnifiedView);

    int32_t triangles = 0;
    bool glassOn = false;
    for (size_t b = 0; b < m_batches.size(); ++b) {
        const TemplateBatch& batch = m_batches[b];
        if (batch.triangles.empty())
            continue;
        // This batch is not drawn here. Its triangles go to the scene's queue, or nowhere if the
        // object does not use the queue.
        if (batch.key == kGlassBatchKey) {
            if (object->GetGlassQueue())
                QueueStaticGlass(*this, scene, object, batch, world);
            continue;
        }
        triangles += batch.GetTriangleCount();
        // Comes before the black texture, which then replaces whatever the material has put on
        // stage 0.
        scene->SetStageTexture(device, LevelMaterial(*this, batch.key), 1, true, object->GetSkin());
        if (black)
            black->SetOnStage(device, 0);
        const bool glass = FirstTriangleIsGlass(*this, batch);
        // States change only where the batches switch between opaque and glass. Glass is drawn
        // from both sides with ordinary alpha blending, so in the bump pass it needs the real fog
        // colour instead of white.
        if (glass && !glassOn) {
            device->SetRenderState(RenderState::DepthWriteEnable, true);
            device->SetRenderState(RenderState::CullMode, gfx::CullMode::None);
            device->SetRenderState(RenderState::AlphaBlendEnable, true);
            device->SetRenderState(RenderState::AlphaTestEnable, true);
            device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::SrcAlpha);
            device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::InvSrcAlpha);
            if (bumpPass)
                device->SetRenderState(RenderState::FogColor, fogValue);
            glassOn = true;
        } else if (!glass && glassOn) {
            device->SetRenderState(RenderState::DepthEnable, true);
            device->SetRenderState(RenderState::CullMode, cull);
            device->SetRenderState(RenderState::DepthWriteEnable, true);
            // Back to what opaque batches need: multiplying over the first pass when bump mapping,
            // otherwise no blending. A fading object keeps blending on, or its remaining batches
            // would turn solid.
            if (bumpPass) {
                device->SetRenderState(RenderState::FogColor, 0xFFFFFFFFu);
                device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::DestColor);
                device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::Zero);
            } else if (fade == 255) {
                device->SetRenderState(RenderState::AlphaBlendEnable, false);
            }
            glassOn = false;
        }
        if (magnifiedRuns && !glass)
            DrawBatchMagnifiedFirst(device, *this, object, b, batch, magnifiedView);
        else
            DrawBatch(device, batch);
    }

    device->SetRenderState(RenderState::TextureFactor, 0xFFFFFFFFu);
    if (fade < 255)
        device->SetRenderState(RenderState::AlphaBlendEnable, false);
    if (bumpPass) {
        device->SetRenderState(RenderState::ColorVertex, true);
        device->SetRenderState(RenderState::AlphaBlendEnable, false);
        device->SetRenderState(RenderState::FogColor, fogValue);
    }
    // Needed when the last drawn batch was glass, since the loop puts the states back only on
    // meeting another opaque batch.
    if (glassOn) {
        device->SetRenderState(RenderState::DepthEnable, true);
        device->SetRenderState(RenderState::AlphaTestEnable, false);
        device->SetRenderState(RenderState::AlphaBlendEnable, false);
        device->SetRenderState(RenderState::CullMode, cull);
        device->SetRenderState(RenderState::DepthWriteEnable, true);
    }

    const qimWater* water = scene->GetLevelWater();
    // Caustics need water with the view below its surface, and are left out of reflections. An
    // absent property counts as on.
    if (ParseBool(scene->GetProperty("Caustics"), true) && object->GetCaustics() && !reflection && water &&
        water->IsUnderwater())
        triangles += DrawStaticCaustics(device, scene, *this, bumpPass);

    device->SetTextureStageState(1, TextureStageState::TexCoordIndex, 1u);
    DisableTemplateStage(device, 2);

    if (!object->GetBlack() && m_hasEnvironmentBatches && !reflection)
        triangles += DrawEnvironmentPass(device, scene, object);

    device->SetRenderState(RenderState::DepthWriteEnable, true);
    if (sky)
        device->LightEnable(0, false);
    device->SetRenderState(RenderState::Lighting, false);
    device->SetLight(0, keptLight);
    // This path draws the full mesh with no reduction by distance, so the factor is one.
    object->SetLastLodFactor(1.0f);
    device->SetRenderState(RenderState::AlphaBlendEnable, false);
    device->SetRenderState(RenderState::AlphaTestEnable, false);
    device->SetRenderState(RenderState::DepthWriteEnable, true);
    return triangles;
}

// Draws the geometry again for a further pass and returns the triangle count. It sets the buffers
// and vertex format, and textures when env is set; blending and stage operations stay as the
// caller left them.
int32_t CPMTemplate::DrawInstanceGeometryStatic(gfx::Device* device, qimScene* /*scene*/, CModelObject* object,
                                                bool env)
{
    // Nothing to draw from until the first RenderInstanceStatic has built the buffers.
    if (!device || !object || !m_staticVB || !m_staticIB)
        return 0;
    const uint32_t stride = m_staticCache->stride;
    device->SetStreamSource(0, m_staticVB.Get(), stride);
    device->SetIndices(m_staticIB.Get(), 0);
    // The bump layout keeps its pair at 28 and 36, where this format reads them.
    device->SetVertexShader(stride == kBumpStride ? kFvfBumpVertex : kFvfVertexPNT);

    int32_t triangles = 0;
    for (const TemplateBatch& batch : m_batches) {
        if (batch.triangles.empty())
            continue;
        if (env && !batch.envMaterial)
            continue;
        // Glass batches take part only if the object asks for it. The emptiness test above
        // protects the read of the first triangle.
        if (FirstTriangleIsGlass(*this, batch) && !object->GetGlassGeometry())
            continue;
        if (env) {
            qimTexture* reflectionMap = batch.envMaterial->GetStageTexture(CMaterial::kStageReflection);
            // Stage 1 is cleared when there is no reflection map or the batch is the glass one, so
            // that the map of an earlier batch does not carry over.
            if (reflectionMap && batch.key != kGlassBatchKey)
                reflectionMap->SetOnStage(device, 1);
            else
                device->SetTexture(1, nullptr);
            if (qimTexture* envMap = batch.envMaterial->GetStageTexture(CMaterial::kStageEnvironment))
                envMap->SetOnStage(device, 0);
        }
        DrawBatch(device, batch);
        triangles += batch.GetTriangleCount();
    }
    return triangles;
}
