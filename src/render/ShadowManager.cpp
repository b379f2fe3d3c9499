/*
 * Turns the casters attached in a frame into shadow textures and lays those onto the world. Ids
 * are handed out first, and closing allocation builds the state table that casters attach to. In a
 * frame, Update empties the caster lists, objects attach, Render fits a sphere and a light
 * direction to each shadow, picks the nearest and draws their silhouettes into slot textures, and
 * UpdateShadows places those as decals or projections. The two picked lists point into m_states,
 * and the slot number in m_allocations tells UpdateShadows which shadows got a texture.
 */
#include "render/ShadowManager.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "core/SettingParsers.h"
#include "render/Decal.h"
#include "render/DecalShadow.h"
#include "render/DeviceMatrix.h"
#include "render/PMTemplate.h"
#include "render/TemplateStaticPasses.h"
#include "render/Texture.h"
#include "platform/gfx/VertexFormat.h"
#include "scene/ModelObject.h"

namespace {

using gfx::RenderState;
using gfx::TextureStageState;

gfx::Vector3 ToVector(const Vec3& v) { return {v.x, v.y, v.z}; }

// A shadow texture's alpha from the shadow strength, clamped to lo..255.
int32_t ShadowAlpha(float strength, int32_t lo)
{
    // Adding 0.5 makes the cast round to nearest: strength 1 gives 168, and 0.2 gives 33.6 + 0.5,
    // so 34.
    const auto a = static_cast<int32_t>(strength * 168.0f + 0.5f);
    return std::clamp(a, lo, 255);
}

// Compares squared distances, which rank the same way as the distances themselves.
bool NearerFirst(const ShadowState* a, const ShadowState* b) { return a->cameraDistance < b->cameraDistance; }

// Keeps the `slots` nearest entries at the front, nearest first.
void KeepNearest(std::vector<ShadowState*>& list, std::size_t slots)
{
    // A list that fits keeps its order, since each entry gets a slot anyway. In a longer one the
    // entries behind the slot count stay, in no set order, so readers must stop at the smaller of
    // list size and slot count.
    if (list.size() > slots)
        std::partial_sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(slots), list.end(), NearerFirst);
}

} // namespace

// ResetDecalSlot takes a fresh description from this constructor, so whatever a new record needs
// belongs here.
DecalShadowSlot::DecalShadowSlot() : description{} { CDecal::InitDecalRecord(description); }
// Defined here because the header only forward-declares the pointed-to classes, and unique_ptr
// needs the full type to delete what it holds.
DecalShadowSlot::~DecalShadowSlot() = default;
ProjectedShadowSlot::ProjectedShadowSlot() = default;
ProjectedShadowSlot::~ProjectedShadowSlot() = default;

// The budgets live on only as the sizes of the slot vectors; slots are emptied and refilled, but
// their number stays.
qimShadowManager::qimShadowManager(uint32_t decaledBudget, uint32_t projectedBudget)
    : m_decalSlots(decaledBudget), m_projectedSlots(projectedBudget)
{
}

qimShadowManager::~qimShadowManager() { ReleaseDeviceObjects(); }

// ---------------------------------------------------------------------------------
// Allocation and casters.

int32_t qimShadowManager::AllocShadow()
{
    // m_allocation is both the next id and the open flag: 0 or more while ids are handed out, -1
    // once FinishAllocation has run. ReleaseDeviceObjects sets it back to 0.
    if (m_allocation < 0)
        return -1;
    const int32_t id = m_allocation++;
    if (m_allocations.size() < static_cast<std::size_t>(id) + 1)
        m_allocations.resize(static_cast<std::size_t>(id) + 1);
    // Ids run without gaps from 0, so an id is also its index here and later in m_states. The kind
    // is a default until AttachCaster sets the wanted one.
    m_allocations[static_cast<std::size_t>(id)] = ShadowAllocation{id, kShadowDecaled, -1};
    return id;
}

void qimShadowManager::AttachCaster(int32_t id, int32_t kind, CModelObject* object)
{
    // States exist once allocation is closed; before that, or for an id never handed
    // out, there is nothing to attach to.
    if (id < 0 || static_cast<std::size_t>(id) >= m_states.size() || !object) {
        LogMessage(nullptr, "Shadow manager: no shadow [%d] to attach a caster to", id);
        return;
    }
    // The kind belongs to the whole shadow, so with several casters the last one attached decides
    // it.
    m_allocations[static_cast<std::size_t>(id)].kind = kind;
    // The object is read again in Render, so it has to outlive that call.
    m_states[static_cast<std::size_t>(id)].casters.push_back({object, object->GetWorldMatrix()});
}

void qimShadowManager::FinishAllocation(qimScene* scene)
{
    // Replaces all the states that m_decaled and m_projected may point to, so this must not run
    // between Render and UpdateShadows.
    m_states.assign(m_allocations.size(), ShadowState());
    for (std::size_t i = 0; i < m_states.size(); ++i)
        m_states[i].id = static_cast<int32_t>(i);
    m_allocation = -1;
    CConsoleLines* console = scene ? scene->GetConsole() : nullptr;
    LogMessage(console, "Shadow manager successfully initialized");
    const auto count = static_cast<unsigned>(m_allocations.size());
    if (count == 0)
        LogMessage(console, "There is no shadows were allocated by objects");
    else if (count == 1)
        LogMessage(console, "There is [%u] shadow were allocated by objects", count);
    else
        LogMessage(console, "There are [%u] shadows were allocated by objects", count);
}

bool qimShadowManager::Update(qimScene* scene)
{
    // Casters last one frame: objects have to attach after this call and before Render.
    for (ShadowState& state : m_states)
        state.casters.clear();
    // The counter climbs to 31 over 31 calls and the 32nd reads the properties, so both blur flags
    // keep their initial false until then.
    if (m_settingsCounter < 31) {
        ++m_settingsCounter;
    } else {
        m_settingsCounter = 0;
        if (scene) {
            m_blurDecaled = ParseBool(scene->GetProperty("BlurDecaledShadows"), false);
            m_blurProjected = ParseBool(scene->GetProperty("BlurProjectedShadows"), false);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------
// Frame maths.

void qimShadowManager::MergeSphere(Vec3& centre, float& radius, const Vec3& c, float r)
{
    const Vec3 offset = c - centre;
    const float d2 = Dot(offset, offset);
    const float delta = r - radius;
    // True while neither sphere holds the other, that is while the centres are further apart than
    // the radii differ.
    if (delta * delta < d2) {
        const float d = std::sqrt(d2);
        // The new centre lies midway between the far ends of both spheres. Radius 1 at x = 0 and
        // radius 2 at x = 5 give delta 1 and d 5, so the centre moves by 6/10 of the offset to x =
        // 3 and the radius becomes 4, spanning -1 to 7. The check avoids dividing by a distance
        // near zero.
        if (d > 1e-6f)
            centre += offset * ((d + delta) / (2.0f * d));
        radius = (d + radius + r) * 0.5f;
    } else if (delta >= 0.0f) {
        // The new sphere holds the old one and replaces it. In the remaining case the old one
        // already holds the new and stays.
        centre = c;
        radius = r;
    }
}

Vec3 qimShadowManager::BendTowardsLight(const Vec3& direction, const Vec3& centre, float radius,
                                        const Vec3& lightPosition, float lightRange)
{
    const Vec3 v = centre - lightPosition;
    const float dist2 = Dot(v, v);
    const float reach = lightRange + radius;
    // Negating the less-than makes a NaN distance leave the direction alone too.
    if (!(dist2 < reach * reach))
        return direction;
    const float dist = std::sqrt(dist2);
    if (dist <= 1e-6f)
        return direction;
    // At the edge of the reach w is 1 and the given direction stays, so a light coming into range
    // causes no jump; close to the light its own direction takes over. With range 8, radius 2 and
    // distance 5, w is 0.5 and both count half. The result is not a unit vector; ClampDownwards
    // normalises it later.
    const float w = dist / reach;
    return direction * w + v * ((1.0f - w) / dist);
}

Vec3 qimShadowManager::ClampDownwards(Vec3 direction)
{
    // The limit applies before normalising, so the final y can end slightly above -0.25: (1, 0, 0)
    // becomes (1, -0.25, 0) and then about (0.970, -0.243, 0). It also means the vector to
    // normalise never has zero length.
    if (direction.y >= -0.25f)
        direction.y = -0.25f;
    return direction.Normalized();
}

uint32_t qimShadowManager::DecaledShadowFactor(float strength, float fade)
{
    // The floor of 50 comes before the fade, so a weak shadow stays visible on a fully shown
    // object but still vanishes at fade 0. Strength 1 and fade 0.5 give 84, or 0x54000000: black
    // with the alpha in the top byte.
    const float alpha = std::clamp(fade, 0.0f, 1.0f) * static_cast<float>(ShadowAlpha(strength, 50));
    return static_cast<uint32_t>(static_cast<int32_t>(alpha)) << 24;
}

uint32_t qimShadowManager::ProjectedShadowFactor(float strength)
{
    // No floor and no fade here: strength 0 gives a fully transparent shadow, strength 1 gives
    // 0xA8000000.
    return static_cast<uint32_t>(ShadowAlpha(strength, 0)) << 24;
}

void qimShadowManager::FitState(gfx::Device* device, qimScene* scene, ShadowState& state)
{
    // The first usable caster sets the sphere outright; merging it with the values left from the
    // last frame would keep the sphere growing.
    bool first = true;
    for (const ShadowCaster& caster : state.casters) {
        CPMTemplate* model = caster.object ? caster.object->GetTemplate() : nullptr;
        if (!model)
            continue;
        const Vec3 scale = caster.world.GetScale();
        const Vec3 c = model->GetBoxCenter() * caster.world;
        // The largest axis scale keeps the sphere around the model when the scaling is uneven.
        const float r = model->GetRadius() * std::max({scale.x, scale.y, scale.z});
        if (first) {
            state.centre = c;
            state.radius = r;
            first = false;
        } else {
            MergeSphere(state.centre, state.radius, c, r);
        }
    }
    // No caster had a template, so the radius of an earlier frame is wiped and Render skips the
    // shadow.
    if (first)
        state.radius = 0.0f;

    state.strength = m_colour.w;
    Vec3 direction = m_direction;
    if (device) {
        // Needs the sphere fitted above. Each enabled point light bends the result of the one
        // before, so their index order affects the outcome.
        const uint32_t lights = scene->GetCaps().maxActiveLights;
        for (uint32_t i = 0; i < lights; ++i) {
            bool enabled = false;
            gfx::Light light;
            if (gfx::Failed(device->GetLightEnable(i, enabled)) || !enabled ||
                gfx::Failed(device->GetLight(i, light)) || light.type != gfx::LightType::Point)
                continue;
            const Vec3 position(light.position[0], light.position[1], light.position[2]);
            direction = BendTowardsLight(direction, state.centre, state.radius, position, light.range);
        }
    }
    state.direction = ClampDownwards(direction);
    const Vec3 toCamera = state.centre - scene->GetCameraPosition();
    state.cameraDistance = Dot(toCamera, toCamera);
}

// ---------------------------------------------------------------------------------
// Shadow textures.

int32_t qimShadowManager::Render(gfx::Device* device, qimScene* scene)
{
    // Emptied ahead of the early returns, so that UpdateShadows cannot lay down the last frame's
    // picks.
    m_decaled.clear();
    m_projected.clear();
    // A slot holds a shadow only for the frame that gave it.
    for (ShadowAllocation& allocation : m_allocations)
        allocation.slot = -1;
    if (!scene)
        return 0;
    for (ShadowState& state : m_states) {
        if (state.casters.empty())
            continue;
        FitState(device, scene, state);
        // A shadow without size has nothing to draw.
        if (!(state.radius > 0.0f))
            continue;
        const int32_t kind = m_allocations[static_cast<std::size_t>(state.id)].kind;
        if (kind == kShadowDecaled)
            m_decaled.push_back(&state);
        else if (kind == kShadowProjected)
            m_projected.push_back(&state);
    }
    KeepNearest(m_decaled, m_decalSlots.size());
    KeepNearest(m_projected, m_projectedSlots.size());

    // Without budgets nothing is ever drawn; without the helper nothing can be.
    if (m_decalSlots.empty() && m_projectedSlots.empty())
        return 1;
    // The lists are filled by now but the slots are all still -1, which makes UpdateShadows pass
    // over them.
    if (!scene->GetRenderToSurface() || !device)
        return 0;

    // The light's camera and the blur quad overwrite all three transforms, so the scene's own are
    // put back at the end.
    gfx::Matrix saved[3];
    const gfx::TransformKind kinds[3] = {gfx::TransformKind::World, gfx::TransformKind::View,
                                         gfx::TransformKind::Projection};
    for (int k = 0; k < 3; ++k)
        device->GetTransform(kinds[k], saved[k]);

    // Fog would tint the flat shadow colour.
    uint32_t fog = 0;
    device->GetRenderState(RenderState::FogEnable, fog);
    device->SetRenderState(RenderState::FogEnable, false);
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    device->SetRenderState(RenderState::DepthEnable, false);
    // Casters overwrite instead of blending, so overlapping ones do not add up. The One/One
    // factors wait for BlurShadowTexture, which switches blending on to sum its passes.
    device->SetRenderState(RenderState::AlphaBlendEnable, false);
    device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::One);
    device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::One);
    // Blur samples reach slightly past the texture edge; clamping keeps the opposite side from
    // bleeding in.
    device->SetTextureStageState(0, TextureStageState::AddressU, gfx::TextureAddress::Clamp);
    device->SetTextureStageState(0, TextureStageState::AddressV, gfx::TextureAddress::Clamp);
    device->SetTextureStageState(0, TextureStageState::TexCoordIndex, 0u);
    device->SetTextureStageState(1, TextureStageState::ColorOp, gfx::TextureOp::Disable);
    device->SetTextureStageState(1, TextureStageState::AlphaOp, gfx::TextureOp::Disable);

    int32_t triangles = 0;
    const std::size_t decals = std::min(m_decaled.size(), m_decalSlots.size());
    for (std::size_t i = 0; i < decals; ++i) {
        ShadowState& state = *m_decaled[i];
        // A texture is drawn with one factor, so the first caster's fade stands for all casters of
        // the shadow.
        CModelObject* first = state.casters.front().object;
        device->SetRenderState(RenderState::TextureFactor,
                               DecaledShadowFactor(state.strength, first ? first->GetFadeLevel() : 1.0f));
        // Slot numbers count per kind: a decaled and a projected shadow can both hold slot 0, each
        // in its own table.
        m_allocations[static_cast<std::size_t>(state.id)].slot = static_cast<int32_t>(i);
        triangles += DrawShadowTexture(device, scene, state, m_decalSlots[i].texture.get(),
                                       m_blurAvailable && m_blurDecaled, false);
    }
    const std::size_t projected = std::min(m_projected.size(), m_projectedSlots.size());
    for (std::size_t i = 0; i < projected; ++i) {
        ShadowState& state = *m_projected[i];
        device->SetRenderState(RenderState::TextureFactor, ProjectedShadowFactor(state.strength));
        m_allocations[static_cast<std::size_t>(state.id)].slot = static_cast<int32_t>(i);
        triangles += DrawShadowTexture(device, scene, state, m_projectedSlots[i].texture.get(),
                                       m_blurAvailable && m_blurProjected, true);
    }

    device->SetTextureStageState(0, TextureStageState::AddressU, gfx::TextureAddress::Wrap);
    device->SetTextureStageState(0, TextureStageState::AddressV, gfx::TextureAddress::Wrap);
    device->SetRenderState(RenderState::DepthEnable, true);
    device->SetRenderState(RenderState::FogEnable, fog);
    for (int k = 0; k < 3; ++k)
        device->SetTransform(kinds[k], saved[k]);
    return triangles;
}

int32_t qimShadowManager::DrawShadowTexture(gfx::Device* device, qimScene* scene, ShadowState& state,
                                            qimTexture* texture, bool blur, bool border)
{
    // A slot whose texture could not be made draws nothing.
    gfx::Texture* slotTexture = texture ? texture->GetD3DTexture() : nullptr;
    if (!slotTexture)
        return 0;
    gfx::RenderToSurface* rts = scene->GetRenderToSurface();
    const gfx::RenderToSurfaceDesc desc = rts->GetDesc();
    const gfx::Viewport full{0, 0, desc.width, desc.height, 0.0f, 1.0f};
    // Leaves a frame one texel wide that drawing does not reach: a 128 x 128 target gives 126 x
    // 126 starting at (1, 1).
    const gfx::Viewport inner{1, 1, desc.width - 2, desc.height - 2, 0.0f, 1.0f};

    gfx::Ref<gfx::Surface> slotSurface;
    if (gfx::Failed(slotTexture->GetSurfaceLevel(0, slotSurface)))
        return 0;
    // With blur the casters go to the scratch texture and the second pass carries them to the
    // slot; without it they go straight to the slot. Render asks for blur only while
    // m_blurAvailable holds, which is why m_scratch is used unchecked.
    gfx::Ref<gfx::Surface> surface = slotSurface;
    if (blur && gfx::Failed(m_scratch->GetSurfaceLevel(0, surface)))
        return 0;

    int32_t triangles = 0;
    if (gfx::Succeeded(rts->BeginScene(surface.Get(), border ? &inner : &full))) {
        // The helper has no depth buffer: only the colour is cleared.
        device->Clear(0, nullptr, gfx::kClearTarget, 0u, 1.0f, 0);
        triangles += DrawShadowCasters(device, scene, state);
        rts->EndScene();
    }
    // This pass needs no clear, as its first quad covers the whole viewport with blending off.
    if (blur && gfx::Succeeded(rts->BeginScene(slotSurface.Get(), &inner))) {
        triangles += BlurShadowTexture(device, 8);
        rts->EndScene();
    }
    return triangles;
}

int32_t qimShadowManager::DrawShadowCasters(gfx::Device* device, qimScene* scene, const ShadowState& state)
{
    if (!device || !scene)
        return 0;
    device->SetTexture(0, nullptr);
    for (const TextureStageState s : {TextureStageState::ColorOp, TextureStageState::AlphaOp})
        device->SetTextureStageState(0, s, gfx::TextureOp::SelectArg1);
    // With each argument set to the texture factor, the stage gives one flat colour and alpha
    // wherever a caster covers a pixel.
    for (const TextureStageState s : {TextureStageState::ColorArg1, TextureStageState::ColorArg2,
                                      TextureStageState::AlphaArg1, TextureStageState::AlphaArg2})
        device->SetTextureStageState(0, s, gfx::TextureArg::Factor);
    device->SetVertexShader(gfx::kFvfXyz | gfx::kFvfNormal);

    const float r = state.radius;
    // The eye stands two radii back and the depth range runs from r to 3r, so the sphere just fits
    // the view: with r = 10 it spans depths 10 to 30. This needs a radius above 0, which Render
    // checks.
    device->SetTransform(gfx::TransformKind::Projection, gfx::MatrixOrthoLH(2.0f * r, 2.0f * r, r, 3.0f * r));
    const Vec3 eye = state.centre - state.direction * (2.0f * r);
    device->SetTransform(gfx::TransformKind::View,
                         gfx::MatrixLookAtLH(ToVector(eye), ToVector(state.centre), {0.0f, 1.0f, 0.0f}));

    const int32_t savedMode = scene->GetRenderMode();
    scene->SetRenderMode(0);
    int32_t triangles = 0;
    for (const ShadowCaster& caster : state.casters) {
        CPMTemplate* model = caster.object ? caster.object->GetTemplate() : nullptr;
        if (!model)
            continue;
        device->SetTransform(gfx::TransformKind::World, ToDeviceMatrix(caster.world));
        const int32_t drawn = model->DrawInstanceGeometry(device, scene, caster.object, false);
        if (drawn > 0)
            triangles += drawn;
    }
    scene->SetRenderMode(savedMode);
    return triangles;
}

int32_t qimShadowManager::BlurShadowTexture(gfx::Device* device, int32_t samples)
{
    if (!device || !m_scratch || !m_quad)
        return 0;
    device->SetTexture(0, m_scratch.Get());
    // Each pass adds an equal share: 8 samples give 256 / 8 = 32, and eight passes of 32/255 sum
    // to just over 1, which saturates at full strength.
    const uint32_t c = static_cast<uint32_t>(256 / std::max(samples, 1)) & 0xFFu;
    device->SetRenderState(RenderState::TextureFactor, gfx::Argb(c, c, c, c));
    device->SetTextureStageState(0, TextureStageState::MaxMipLevel, 0u);
    device->SetTextureStageState(0, TextureStageState::MipMapLodBias, gfx::FloatBits(0.0f));
    device->SetTextureStageState(0, TextureStageState::MipFilter, gfx::TextureFilter::Point);
    SetTemplateStageOps(device, 0, gfx::TextureOp::Modulate, gfx::TextureArg::Texture, gfx::TextureArg::Factor,
                        gfx::TextureOp::Modulate, gfx::TextureArg::Texture, gfx::TextureArg::Factor);
    device->SetTextureStageState(0, TextureStageState::TextureTransformFlags, gfx::TextureTransformFlags::Count2);

    const gfx::Matrix identity = ToDeviceMatrix(Matrix4::Identity());
    // The quad's corners are already in clip space, so no transform may move them.
    device->SetTransform(gfx::TransformKind::World, identity);
    device->SetTransform(gfx::TransformKind::View, identity);
    device->SetTransform(gfx::TransformKind::Projection, identity);
    device->SetStreamSource(0, m_quad.Get(), 20);
    device->SetVertexShader(gfx::kFvfXyz | gfx::kFvfTex1);

    const int32_t count = samples < 2 ? 1 : samples;
    for (int32_t k = 0; k < count; ++k) {
        const float angle = 6.2831855f * static_cast<float>(k) / static_cast<float>(count);
        Matrix4 shift = Matrix4::Identity();
        // A two-component texture coordinate is transformed as (u, v, 1), so the third row shifts
        // it. The shifts walk a circle of radius 1/128 of the texture: k = 0 gives (0, 1/128) and,
        // with 8 passes, k = 2 gives (1/128, 0).
        shift.m[2][0] = std::sin(angle) / 128.0f;
        shift.m[2][1] = std::cos(angle) / 128.0f;
        device->SetTransform(gfx::TextureTransform(0), ToDeviceMatrix(shift));
        // The first pass replaces what the target held and the later ones add to it, relying on
        // the One/One factors set in Render.
        if (k == 0)
            device->SetRenderState(RenderState::AlphaBlendEnable, false);
        else if (k == 1)
            device->SetRenderState(RenderState::AlphaBlendEnable, true);
        device->DrawPrimitive(gfx::PrimitiveType::TriangleStrip, 0, 2);
    }
    // The next shadow's casters share stage 0 and the blend switch, so both go back to what Render
    // set up for them.
    device->SetTextureStageState(0, TextureStageState::TextureTransformFlags, gfx::TextureTransformFlags::Disable);
    device->SetRenderState(RenderState::AlphaBlendEnable, false);
    return 2 * count;
}

// ---------------------------------------------------------------------------------
// Laying the shadows down.

void qimShadowManager::UpdateShadows(gfx::Device* device, qimScene* scene)
{
    if (!scene)
        return;
    const std::size_t decals = std::min(m_decaled.size(), m_decalSlots.size());
    for (std::size_t i = 0; i < decals; ++i) {
        const ShadowState& state = *m_decaled[i];
        const int32_t slotIndex = m_allocations[static_cast<std::size_t>(state.id)].slot;
        if (slotIndex < 0 || static_cast<std::size_t>(slotIndex) >= m_decalSlots.size())
            continue;
        DecalShadowSlot& slot = m_decalSlots[static_cast<std::size_t>(slotIndex)];
        if (!slot.decal || !slot.texture)
            continue;
        // The decal's origin lies 200 units from the sphere's centre towards the light, facing
        // along the shadow direction.
        const Vec3 eye = state.centre - state.direction * 200.0f;
        const Vec3 at = state.centre + state.direction * 1000.0f;
        const Matrix4 view = FromDeviceMatrix(gfx::MatrixLookAtLH(ToVector(eye), ToVector(at), {0.0f, 1.0f, 0.0f}));
        // Inverting the view turns a camera transform into a placement in the world. The 270
        // degree turn about X, applied first, exchanges the Y and Z axes apart from sign.
        const Matrix4 box = Matrix4::RotationX(1.5f * 3.14159265f) * view.GetRigidInverse();
        // The cast drops the fraction: a radius of 12.7 gives 25. Size and matrix have to be set
        // before BuildGeometry, and nothing is drawn when that returns false.
        const auto size = static_cast<int32_t>(2.0f * state.radius);
        slot.description.width = size;
        slot.description.height = size;
        slot.decal->SetMatrix(box);
        if (slot.decal->BuildGeometry(state.direction * 1000.0f, scene))
            slot.decal->Render(device, scene);
    }

    const std::size_t projected = std::min(m_projected.size(), m_projectedSlots.size());
    for (std::size_t i = 0; i < projected; ++i) {
        const ShadowState& state = *m_projected[i];
        const int32_t slotIndex = m_allocations[static_cast<std::size_t>(state.id)].slot;
        if (slotIndex < 0 || static_cast<std::size_t>(slotIndex) >= m_projectedSlots.size())
            continue;
        ProjectedShadowSlot& slot = m_projectedSlots[static_cast<std::size_t>(slotIndex)];
        if (!slot.projector || !slot.texture)
            continue;
        const Vec3 at = state.centre + state.direction * 1000.0f;
        // Unlike the decal's, this view starts at the centre itself, and its depth runs from 0 to
        // 1000 along the shadow direction.
        const Matrix4 view =
            FromDeviceMatrix(gfx::MatrixLookAtLH(ToVector(state.centre), ToVector(at), {0.0f, 1.0f, 0.0f}));
        slot.projector->SetMatrix(0, view.GetRigidInverse());
        // The same width as the view in DrawShadowCasters, so the shadow lands at the size it was
        // drawn.
        const float width = 2.0f * state.radius;
        slot.projector->SetMatrix(1, FromDeviceMatrix(gfx::MatrixOrthoLH(width, width, 0.0f, 1000.0f)));
        slot.projector->SetExcludedShadowId(state.id);
        slot.projector->Update(scene);
        slot.projector->Render(device, scene);
    }
}
