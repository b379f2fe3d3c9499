// Mesh templates: one object drawn through the scene's dynamic vertex buffers.
#include <algorithm>
#include <cmath>
#include <vector>

#include "physics/ConstraintParticles.h"
#include "render/DeviceMatrix.h"
#include "render/DynamicVB.h"
#include "render/EnvironmentPass.h"
#include "render/LightManager.h"
#include "render/Material.h"
#include "render/PMTemplate.h"
#include "render/TemplateVertexStream.h"
#include "render/Texture.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"

using gfx::RenderState;
using gfx::TextureArg;
using gfx::TextureOp;
using gfx::TextureStageState;
using namespace template_stream;

namespace {

constexpr int32_t kBuffer32 = 2; // position, normal, one pair
constexpr int32_t kBuffer40 = 3; // position, normal, two pairs
// Compared with GreaterEqual on a scale of 255, so pixels with alpha below about 12 percent are
// dropped.
constexpr uint32_t kGlassAlphaRef = 31;
// The environment pass runs while the camera is within this many world radii.
constexpr float kEnvironmentReach = 30.0f;
// In the water's reflection only objects within this many world radii are drawn.
constexpr float kReflectionReach = 2.0f;
const char* const kBlackTexture = "misc\\black";

void SetColorOp(gfx::Device* device, uint32_t stage, TextureOp op, TextureArg a1, TextureArg a2)
{
    device->SetTextureStageState(stage, TextureStageState::ColorOp, op);
    device->SetTextureStageState(stage, TextureStageState::ColorArg1, a1);
    device->SetTextureStageState(stage, TextureStageState::ColorArg2, a2);
}

void SetAlphaOp(gfx::Device* device, uint32_t stage, TextureOp op, TextureArg a1, TextureArg a2)
{
    device->SetTextureStageState(stage, TextureStageState::AlphaOp, op);
    device->SetTextureStageState(stage, TextureStageState::AlphaArg1, a1);
    device->SetTextureStageState(stage, TextureStageState::AlphaArg2, a2);
}

// A colour component as a byte, rounded.
uint32_t ColorByte(float c)
{
    if (c >= 1.0f)
        return 255;
    // Written as a negated test so that NaN also gives 0 instead of reaching the cast.
    if (!(c > 0.0f))
        return 0;
    return static_cast<uint32_t>(c * 255.0f + 0.5f);
}

// The render states of see-through batches, switched as the batches' materials change.
class GlassSwitch {
public:
    explicit GlassSwitch(gfx::Device* device) : m_device(device) {}

    // blendOff: the "off" change also turns blending off.
    void Follow(bool glass, bool blendOff)
    {
        // Device calls are made only on a change, so a run of see-through batches sets the states
        // once. The switch starts as off and trusts the device to match.
        if (glass && !m_on)
            On();
        else if (!glass && m_on)
            Off(blendOff);
    }
    // Has to be called after the last batch, since no destructor does it; otherwise the
    // see-through states would carry over to whatever is drawn next.
    void End()
    {
        if (m_on)
            Off(true);
    }

private:
    void On()
    {
        m_device->SetRenderState(RenderState::DepthWriteEnable, true);
        // Back faces are drawn as well, because they can be seen through the front ones.
        m_device->SetRenderState(RenderState::CullMode, gfx::CullMode::None);
        m_device->SetRenderState(RenderState::AlphaBlendEnable, true);
        m_device->SetRenderState(RenderState::AlphaTestEnable, true);
        m_device->SetRenderState(RenderState::AlphaFunc, gfx::CompareFunc::GreaterEqual);
        m_device->SetRenderState(RenderState::AlphaRef, kGlassAlphaRef);
        m_device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::SrcAlpha);
        m_device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::InvSrcAlpha);
        m_on = true;
    }
    void Off(bool blendOff)
    {
        m_device->SetRenderState(RenderState::DepthEnable, true);
        m_device->SetRenderState(RenderState::AlphaTestEnable, false);
        // A fading object keeps blending on here, because its solid batches need it too.
        if (blendOff)
            m_device->SetRenderState(RenderState::AlphaBlendEnable, false);
        m_device->SetRenderState(RenderState::CullMode, gfx::CullMode::CounterClockwise);
        m_device->SetRenderState(RenderState::DepthWriteEnable, true);
        m_on = false;
    }

    gfx::Device* m_device;
    bool m_on = false;
};

// Moves the vertices the object's particle bones carry.
void ApplyParticles(CConstraintParticles& particles, CModelObject& object, int32_t vertexCount)
{
    std::vector<Vec4>& work = object.GetWorkVertices();
    // The particle code is given the template's vertex count, so the working vertices must match
    // it exactly. An object without working vertices is left alone.
    if (static_cast<int32_t>(work.size()) != vertexCount || vertexCount == 0)
        return;
    std::vector<Vec3> positions(work.size());
    for (size_t i = 0; i < work.size(); ++i)
        positions[i] = Vec3(work[i].x, work[i].y, work[i].z);
    // The call takes packed three-component positions while the working vertices have four
    // components, hence the copy out and back. The w components are not touched.
    particles.ApplyToVertices(positions.data(), vertexCount, &object);
    for (size_t i = 0; i < work.size(); ++i) {
        work[i].x = positions[i].x;
        work[i].y = positions[i].y;
        work[i].z = positions[i].z;
    }
}

} // namespace

// Everything one draw of an object shares between its batches.
struct CPMTemplate::DrawContext {
    gfx::Device* device;
    qimScene* scene;
    CModelObject* object;
    CornerSource source;
    Matrix4 world;
    Matrix3 rotation;
    // The factor and limit are worked out once per draw, so the batches of one object are reduced
    // alike.
    float lodFactor;
    int32_t lodLimit;
    // Null unless the object is to be drawn black; DrawLit then puts it on stage 0 in place of
    // each batch's own texture.
    qimTexture* black;
};

// Draws one object in a fixed order: distance and frustum tests, particles, matrices, light, level
// of detail, posing, batches, environment pass, then restoring the device. The result is the count
// added up from the batches, 0 when the object is skipped, or -1 when DrawLit cannot set up its
// buffer.
int32_t CPMTemplate::RenderInstance(gfx::Device* device, qimScene* scene, CModelObject* object)
{
    if (m_useStaticBuffers)
        return RenderInstanceStatic(device, scene, object);
    if (!device || !scene || !object)
        return 0;

    const Matrix4 world = object->GetWorldMatrix();
    if (object->IsClipDistanceEnabled()) {
        const Vec3 away = scene->GetCameraPosition() - world.GetTranslation();
        const float reach = object->GetClipFactor() * m_radius;
        // Squared lengths avoid a square root. With a clip factor of 10 and a radius of 5 the
        // reach is 50, so an object 60 away is clipped, as 2500 is less than 3600.
        if (reach * reach < Dot(away, away)) {
            object->SetVisible(false);
            object->SetClipped(true);
            return 0;
        }
        object->SetClipped(false);
    }

    const Vec3 scale = world.GetScale();
    const Vec3 centre = m_boxCenter * world;
    // The largest axis scale keeps the sphere around an unevenly scaled object: radius 2 with
    // scale (1, 3, 1) becomes 6.
    const float radius = m_radius * std::max({scale.x, scale.y, scale.z});
    object->SetWorldSphere(centre, radius);
    // Unlike the distance and frustum tests, this return leaves the object's visible flag as it
    // was, since it concerns only the current pass.
    if (scene->IsCutByPassPlane(centre, radius) || scene->IsBoxCutByPassPlane(m_boxMin, m_boxMax, world))
        return 0;
    if (scene->GetFrustum()->TestSphereAt(centre.x, centre.y, centre.z, radius) == kFrustumOutside) {
        object->SetVisible(false);
        return 0;
    }
    object->SetVisible(true);

    CConstraintParticles& particles = object->GetConstraintParticles();
    if (particles.IsEnabled()) {
        particles.Draw(device, scene);
        ApplyParticles(particles, *object, GetVertexCount());
    }

    scene->SetMatrix(0, world);
    scene->SetTransforms(device);

    qimTexture* black = nullptr;
    if (object->GetBlack()) {
        scene->LoadTexture(".\\textures\\", kBlackTexture, 0);
        black = scene->FindTexture(kBlackTexture);
    }

    // Measured to the object's origin taken through matrix 1, not to the centre of its box.
    // Reflection reach, level of detail and environment reach are all judged by this distance.
    const float distance = (world * scene->GetMatrix(1)).GetTranslation().Length();

    // Light 0 takes the object's light colour while it is drawn.
    gfx::Light kept;
    // Light 0 is shared with whatever is drawn next, so each return after this point has to put
    // the kept light back.
    device->GetLight(0, kept);
    gfx::Light tinted = kept;
    const Vec3& tint = object->GetLightColor();
    const float bytes[3] = {static_cast<float>(ColorByte(tint.x)), static_cast<float>(ColorByte(tint.y)),
                            static_cast<float>(ColorByte(tint.z))};
    // The tint is clamped and rounded to bytes first. A component of 0.5 becomes 128, giving about
    // 0.402 diffuse and 0.050 ambient.
    tinted.diffuse.r = bytes[0] * 0.8f / 255.0f;
    tinted.diffuse.g = bytes[1] * 0.8f / 255.0f;
    tinted.diffuse.b = bytes[2] * 0.8f / 255.0f;
    tinted.ambient.r = bytes[0] * 0.1f / 255.0f;
    tinted.ambient.g = bytes[1] * 0.1f / 255.0f;
    tinted.ambient.b = bytes[2] * 0.1f / 255.0f;
    device->SetLight(0, tinted);

    // An object of radius 5 is left out of the reflection once it is more than 10 away.
    if (scene->IsReflectionPass() && kReflectionReach * radius < distance) {
        device->SetLight(0, kept);
        return 0;
    }

    const float lodFactor = ComputeLodFactor(distance, object->GetLodThreshold());
    const int32_t lodLimit = ComputeLodVertexLimit(lodFactor);

    // The vertices have to be up to date before the batches read them through the corner source
    // made next.
    UpdateVertices(scene, object);

    const DrawContext context{
        device, scene, object, MakeCornerSource(*this, *object), world, Matrix3(world), lodFactor, lodLimit, black};
    int32_t drawn = 0;
    if (m_lightmap && GetLightmapRecords()) {
        drawn = DrawLightmapped(context);
    } else {
        drawn = DrawLit(context);
        // DrawLit returns its own -1 before it touches any render state, so light 0 is all that
        // needs putting back here.
        if (drawn < 0) {
            device->SetLight(0, kept);
            return -1;
        }
    }

    // Painted batches switch stage 1 to the first texture coordinate pair and turn stage 2 on.
    // Left that way, later draws would read the wrong pair and be multiplied once more.
    device->SetTextureStageState(1, TextureStageState::TexCoordIndex, 1u);
    device->SetTextureStageState(2, TextureStageState::ColorOp, TextureOp::Disable);
    device->SetTextureStageState(2, TextureStageState::AlphaOp, TextureOp::Disable);

    // With a radius of 5 the pass runs up to a distance of 150. Black objects get none, as added
    // reflections would brighten them.
    if (!object->GetBlack() && m_hasEnvironmentBatches && radius * kEnvironmentReach > distance)
        drawn += DrawEnvironmentPass(device, scene, object);

    // Turns off the light and the lighting that DrawLit switches on under a sky dome.
    if (scene->IsSkyDomeEnabled()) {
        device->LightEnable(0, false);
        device->SetRenderState(RenderState::Lighting, false);
    } else if (object->GetLightId() != -1 && scene->GetLightManager()) {
        scene->GetLightManager()->DisableEntityLights(device);
    }

    object->SetLastVertexLimit(lodLimit);
    // Stored only after the batches are done. BuildLodTriangles compares against the last factor,
    // so storing it earlier would make a changed factor look unchanged and keep old lists.
    object->SetLastLodFactor(lodFactor);
    // Takes the lightmap off stage 1 so that it does not stay bound for the next object.
    if (m_lightmap)
        device->SetTexture(1, nullptr);
    device->SetLight(0, kept);
    return drawn;
}

// Turns a material number of the template into one of the level; a number beyond the table gives
// kNoMaterial.
uint16_t CPMTemplate::LevelMaterialOf(uint32_t templateMaterial) const
{
    return templateMaterial < m_materialIndex.size() ? m_materialIndex[templateMaterial] : kNoMaterial;
}

const std::vector<LodEntry>* CPMTemplate::PrepareLodList(const DrawContext& context, int32_t batchIndex) const
{
    // Counting starts at zero for each batch, so the entries index that batch's own triangles.
    int32_t running = 0;
    BuildLodTriangles(context.lodFactor, context.object, batchIndex, context.lodLimit, running);
    const std::vector<std::vector<LodEntry>>& lists = context.object->GetLodLists();
    // Without device objects the object has no lists.
    if (batchIndex >= static_cast<int32_t>(lists.size()))
        return nullptr;
    // The list still belongs to the object, so the pointer is good only until the object's lists
    // are rebuilt or resized.
    return &lists[static_cast<size_t>(batchIndex)];
}

// See-through triangles are handed to the scene's queue instead of being drawn here. Batches with
// corner texture coordinates skip level of detail and queue their full triangles; the others queue
// the reduced list.
void CPMTemplate::QueueGlass(const DrawContext& context, int32_t batchIndex, bool corner) const
{
    const std::vector<LodEntry>* lod = nullptr;
    if (!corner) {
        lod = PrepareLodList(context, batchIndex);
        if (!lod)
            return;
    }
    const BatchTriangles triangles(*this, m_batches[static_cast<size_t>(batchIndex)], lod);
    const int32_t count = triangles.Count();
    if (count <= 0)
        return;
    qimScene* scene = context.scene;
    scene->ReserveRenderItems(count);
    for (int32_t i = 0; i < count; ++i) {
        VertexPNT2* v = scene->AddRenderItem(LevelMaterialOf(triangles.Triangle(i).material), 0, 0xFFFFFFFFu);
        // Without room for an item the triangle is skipped and the loop goes on with the next.
        if (!v)
            continue;
        Corner corners[3];
        triangles.Corners(i, corners);
        for (int c = 0; c < 3; ++c) {
            const uint16_t vertex = corners[c].vertex;
            VertexPNT2 out;
            // Queued triangles are drawn apart from this object and its device matrix, so
            // positions and normals are turned into world space now. Streamed batches stay in
            // object space instead.
            out.position = context.source.Position(vertex) * context.world;
            // Without normals of its own the object's triangles get one that points straight up.
            out.normal = context.source.instanceNormals ? context.source.instanceNormals[vertex] * context.rotation
                                                        : Vec3(0.0f, 1.0f, 0.0f);
            out.u = corners[c].tex.u;
            out.v = corners[c].tex.v;
            v[c] = out;
        }
        scene->InsertQueuedTriangle();
    }
}

// Draws with device lighting off, taking the light from the lightmap on stage 1. Without a buffer
// it returns 0, not -1, so RenderInstance still carries on with its later steps.
int32_t CPMTemplate::DrawLightmapped(const DrawContext& context) const
{
    gfx::Device* device = context.device;
    device->SetRenderState(RenderState::Lighting, false);
    CDynamicVB* buffer = context.scene->GetDynamicVB(kBuffer40);
    if (!buffer)
        return 0;
    device->SetVertexShader(buffer->GetFVF());
    device->SetStreamSource(0, buffer->GetBuffer(), sizeof(VertexPNT2));

    const bool corner = (GetFlags() & kPmCornerTexCoords) != 0;
    GlassSwitch glass(device);
    int32_t drawn = 0;
    for (int32_t b = 0; b < GetBatchCount(); ++b) {
        const TemplateBatch& batch = m_batches[static_cast<size_t>(b)];
        if (batch.triangles.empty())
            continue;
        if (batch.key == kGlassBatchKey) {
            // An object that does not use the queue gets no see-through batch drawn here at all.
            if (context.object->GetGlassQueue())
                QueueGlass(context, b, corner);
            continue;
        }
        const std::vector<LodEntry>* lod = nullptr;
        if (corner) {
            // The first triangle's material decides for the whole batch. These batches are drawn
            // at full detail, which is why lod stays null.
            glass.Follow(m_mesh.materials[batch.triangles.front()->material].IsGlass(), true);
        } else {
            lod = PrepareLodList(context, b);
            // An empty list means that every triangle of the batch has collapsed, so there is
            // nothing to draw.
            if (!lod || lod->empty())
                continue;
        }
        // Keep the base: this path has no tangent space for a bump map.
        context.scene->SetStageTexture(device, LevelMaterialOf(batch.key), 1, true, 0);
        m_lightmap->SetOnStage(device, 1);
        // Colour comes out as base times lightmap. Stage 1 passes alpha through unchanged, so the
        // lightmap cannot affect the alpha test.
        SetColorOp(device, 0, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current);
        SetAlphaOp(device, 0, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current);
        SetColorOp(device, 1, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current);
        SetAlphaOp(device, 1, TextureOp::SelectArg1, TextureArg::Current, TextureArg::Current);

        const BatchTriangles triangles(*this, batch, lod);
        const CornerSource& source = context.source;
        // The callback fills three vertices for each triangle it is asked for; positions stay in
        // object space because the world matrix is already set on the device.
        drawn += StreamTriangles<VertexPNT2>(device, buffer, triangles.Count(), [&](int32_t i, VertexPNT2* v) {
            Corner corners[3];
            triangles.Corners(i, corners);
            for (int c = 0; c < 3; ++c) {
                VertexPNT2 out;
                out.position = source.Position(corners[c].vertex);
                out.normal = source.Normal(corners[c].vertex);
                out.u = corners[c].tex.u;
                out.v = corners[c].tex.v;
                // The second pair is the lightmap's, which is why this path needs the wider vertex
                // and DrawLit does not.
                out.u2 = corners[c].lightmap.u;
                out.v2 = corners[c].lightmap.v;
                v[c] = out;
            }
        });
    }
    glass.End();
    return drawn;
}

// Draws a reduced list indexed, with each distinct corner computed once. A result of -1 tells
// DrawLit to stream the batch instead, while a failed draw gives 0 and is not tried again by
// streaming.
int32_t CPMTemplate::DrawSharedCorners(const DrawContext& context, int32_t batchIndex,
                                       const BatchTriangles& triangles) const
{
    std::vector<LodCorners>& all = context.object->GetLodCorners();
    if (static_cast<size_t>(batchIndex) >= all.size())
        return -1;
    LodCorners& shared = all[static_cast<size_t>(batchIndex)];
    // Made again with its list; a list too long for 16-bit indices is streamed until then.
    const size_t indices = static_cast<size_t>(triangles.Count()) * 3;
    // A current entry without indices marks a list that could not be shared, so sharing is not
    // attempted again on each draw. An index count that differs from the list also forces a
    // rebuild.
    if (!shared.current || (!shared.indices.empty() && shared.indices.size() != indices))
        ShareCorners(triangles, shared);
    if (shared.indices.empty())
        return -1;
    // Scratch space that keeps its capacity between draws, so a steady scene does not allocate for
    // each batch. Each thread has its own.
    thread_local std::vector<VertexPNT> vertices;
    const size_t count = shared.vertices.size();
    vertices.resize(count);
    for (size_t i = 0; i < count; ++i)
        vertices[i] = LitCorner(context.source, shared.vertices[i], shared.tex[2 * i], shared.tex[2 * i + 1]);
    const auto primitives = static_cast<uint32_t>(shared.indices.size() / 3);
    if (gfx::Failed(context.device->DrawIndexedPrimitiveUP(gfx::PrimitiveType::TriangleList, 0,
                                                           static_cast<uint32_t>(count), primitives,
                                                           shared.indices.data(), gfx::Format::Index16,
                                                           vertices.data(), sizeof(VertexPNT))))
        return 0;
    return static_cast<int32_t>(primitives);
}

// Draws the batches that have no lightmap, with fading and paint. It returns -1 if the buffer or
// its vertex format cannot be set, before any other state is changed.
int32_t CPMTemplate::DrawLit(const DrawContext& context) const
{
    gfx::Device* device = context.device;
    qimScene* scene = context.scene;
    CDynamicVB* buffer = scene->GetDynamicVB(kBuffer32);
    if (!buffer || gfx::Failed(device->SetVertexShader(buffer->GetFVF())))
        return -1;
    device->SetStreamSource(0, buffer->GetBuffer(), sizeof(VertexPNT));

    if (scene->IsSkyDomeEnabled()) {
        device->SetRenderState(RenderState::Lighting, true);
        device->LightEnable(0, true);
    } else {
        device->SetRenderState(RenderState::Lighting, false);
    }

    const float fade = std::clamp(context.object->GetFadeLevel(), 0.0f, 1.0f);
    // The clamp lets NaN through, and converting NaN to an integer is undefined, so it is treated
    // as fully faded.
    const uint32_t fadeByte = std::isnan(fade) ? 0u : static_cast<uint32_t>(fade * 255.0f);
    // The multiplication copies the byte into all four channels: a fade of 0.5 gives 127, or 0x7F,
    // and so 0x7F7F7F7F.
    const uint32_t fadeFactor = fadeByte * 0x01010101u;
    // The byte is truncated, so even a fade of 0.999 gives 254 and counts as fading.
    const bool fading = fadeByte < 255;
    device->SetRenderState(RenderState::TextureFactor, fadeFactor);
    device->SetRenderState(RenderState::AlphaFunc, gfx::CompareFunc::GreaterEqual);
    device->SetRenderState(RenderState::AlphaRef, kGlassAlphaRef);
    device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::SrcAlpha);
    device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::InvSrcAlpha);
    if (fading)
        device->SetRenderState(RenderState::AlphaBlendEnable, true);

    const bool corner = (GetFlags() & kPmCornerTexCoords) != 0;
    GlassSwitch glass(device);
    bool painted = false; // the texture factor holds a draw colour
    int32_t drawn = 0;
    for (int32_t b = 0; b < GetBatchCount(); ++b) {
        const TemplateBatch& batch = m_batches[static_cast<size_t>(b)];
        if (batch.triangles.empty())
            continue;
        if (batch.key == kGlassBatchKey) {
            if (context.object->GetGlassQueue())
                QueueGlass(context, b, corner);
            continue;
        }
        const std::vector<LodEntry>* lod = nullptr;
        if (corner) {
            // While the object fades, leaving a see-through batch must not turn blending off for
            // the solid batches that follow.
            glass.Follow(m_mesh.materials[batch.triangles.front()->material].IsGlass(), !fading);
        } else {
            lod = PrepareLodList(context, b);
            if (!lod || lod->empty())
                continue;
        }
        // Keep the base: this path has no tangent space for a bump map.
        scene->SetStageTexture(device, LevelMaterialOf(batch.key), 1, true, 0);
        // Has to come after SetStageTexture, since it replaces the texture just put on stage 0.
        if (context.black)
            context.black->SetOnStage(device, 0);

        // Paint is used only for batches without corner texture coordinates, and only if their
        // paint material has a texture for that stage.
        qimTexture* paint = !corner && batch.paintMaterial ? batch.paintMaterial->GetStageTexture(CMaterial::kStagePaint)
                                                           : nullptr;
        if (paint) {
            gfx::Ref<gfx::BaseTexture> base;
            // The base texture moves from stage 0 to stage 1 to make room for the paint. It has to
            // be read back before the paint is set, which overwrites stage 0.
            device->GetTexture(0, base);
            device->SetTexture(1, base.Get());
            paint->SetOnStage(device, 0);
            // The texture factor now holds the object's colour instead of the fade, and the flag
            // below makes the next unpainted batch restore it.
            device->SetRenderState(RenderState::TextureFactor, context.object->GetColor());
            SetPaintStageStates(device);
            painted = true;
        } else if (painted) {
            // A batch after a painted one fades again.
            device->SetRenderState(RenderState::TextureFactor, fadeFactor);
            painted = false;
        }

        const BatchTriangles triangles(*this, batch, lod);
        const CornerSource& source = context.source;
        if (lod) {
            // A level-of-detail list is drawn indexed: each shared corner is lit once.
            const int32_t shared = DrawSharedCorners(context, b, triangles);
            // Zero also counts as handled: the draw was tried and failed. Only -1 falls through to
            // streaming.
            if (shared >= 0) {
                drawn += shared;
                continue;
            }
        }
        // Bound again for each streamed batch, because an indexed draw from user memory can leave
        // stream 0 unset, as it does in Direct3D.
        device->SetStreamSource(0, buffer->GetBuffer(), sizeof(VertexPNT));
        drawn += StreamTriangles<VertexPNT>(device, buffer, triangles.Count(), [&](int32_t i, VertexPNT* v) {
            Corner corners[3];
            triangles.Corners(i, corners);
            for (int c = 0; c < 3; ++c)
                v[c] = LitCorner(source, corners[c].vertex, corners[c].tex.u, corners[c].tex.v);
        });
    }
    // Runs before the blending below is reset, since End turns blending off only if the last batch
    // was see-through.
    glass.End();
    // White is the neutral factor, so neither the fade nor a paint colour reaches the next draw.
    device->SetRenderState(RenderState::TextureFactor, 0xFFFFFFFFu);
    if (fading)
        device->SetRenderState(RenderState::AlphaBlendEnable, false);
    return drawn;
}

// Draws the object a second time and adds a reflection to what is already on screen. It changes
// many shared states, so EndEnvironmentPass has to follow the drawing even if nothing was drawn.
int32_t CPMTemplate::DrawEnvironmentPass(gfx::Device* device, qimScene* scene, CModelObject* object)
{
    device->SetTransform(gfx::TextureTransform(0), ToDeviceMatrix(ReflectionTextureMatrix(scene->GetMatrix(2))));

    // The surfaces are already in the depth buffer from the first pass, so this one need not write
    // depth.
    device->SetRenderState(RenderState::DepthWriteEnable, false);
    device->SetRenderState(RenderState::AlphaBlendEnable, true);
    // One and One add the reflection to the picture: 0.5 on screen plus 0.2 reflected gives 0.7,
    // and black adds nothing.
    device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::One);
    device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::One);

    device->SetTextureStageState(0, TextureStageState::MaxMipLevel, 0u);
    device->SetTextureStageState(0, TextureStageState::MipMapLodBias, gfx::FloatBits(0.0f));
    device->SetTextureStageState(0, TextureStageState::MipFilter, gfx::TextureFilter::Point);
    device->SetTextureStageState(0, TextureStageState::AddressU, gfx::TextureAddress::Clamp);
    device->SetTextureStageState(0, TextureStageState::AddressV, gfx::TextureAddress::Clamp);
    // The coordinates come from the reflection vector the device works out for each vertex, not
    // from the mesh. Being a direction it has three components, so three are passed through the
    // texture matrix.
    device->SetTextureStageState(0, TextureStageState::TexCoordIndex, gfx::kTexCoordCameraSpaceReflectionVector);
    device->SetTextureStageState(0, TextureStageState::TextureTransformFlags, gfx::TextureTransformFlags::Count3);
    SetColorOp(device, 0, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current);
    SetAlphaOp(device, 0, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current);

    SetColorOp(device, 1, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current);
    SetAlphaOp(device, 1, TextureOp::SelectArg1, TextureArg::Current, TextureArg::Current);
    device->SetTextureStageState(1, TextureStageState::TexCoordIndex, 1u);
    device->SetTextureStageState(1, TextureStageState::AddressU, gfx::TextureAddress::Wrap);
    device->SetTextureStageState(1, TextureStageState::AddressV, gfx::TextureAddress::Wrap);

    // Clears what the first pass left bound, so its base texture or lightmap cannot show up in the
    // reflection.
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    scene->SetMatrix(0, object->GetWorldMatrix());
    scene->SetTransforms(device);

    const int32_t drawn = DrawInstanceGeometry(device, scene, object, true);

    EndEnvironmentPass(device);
    // The caller adds this to its total, so a negative result is turned into 0 instead of lowering
    // the count.
    return drawn > 0 ? drawn : 0;
}

// Builds the painted look over three stages: paint plus object colour, times base texture, times
// diffuse light. With paint 0.2, colour 0.5, base 0.8 and light 0.5, a channel ends at 0.7 * 0.8 *
// 0.5 = 0.28. DrawLit must already have put the paint on stage 0, the base on stage 1 and the
// colour in the texture factor.
void CPMTemplate::SetPaintStageStates(gfx::Device* device)
{
    SetColorOp(device, 0, TextureOp::Add, TextureArg::Texture, TextureArg::Factor);
    // Alpha is the paint texture's own; the object colour's alpha is not mixed in.
    device->SetTextureStageState(0, TextureStageState::AlphaOp, TextureOp::SelectArg1);
    device->SetTextureStageState(0, TextureStageState::AlphaArg1, TextureArg::Texture);

    SetColorOp(device, 1, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current);
    device->SetTextureStageState(1, TextureStageState::AlphaOp, TextureOp::Disable);
    // The lit vertex carries a single coordinate pair, so the base on stage 1 has to share it with
    // the paint. RenderInstance sets the index back to 1 after the batches.
    device->SetTextureStageState(1, TextureStageState::TexCoordIndex, 0u);

    // Light is multiplied in last, so it darkens paint and base alike.
    SetColorOp(device, 2, TextureOp::Modulate, TextureArg::Diffuse, TextureArg::Current);
    device->SetTextureStageState(2, TextureStageState::AlphaOp, TextureOp::Disable);
}
