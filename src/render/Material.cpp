/*
 * Keeps a material's textures by stage and turns them, with the colours and mip settings of a
 * description, into fixed-function device state. SetStage fills a slot with a texture in hand,
 * which marks it direct, or with a name alone, and SetMaterialDesc renames three map slots.
 * CreateDeviceObjects has to run before such names become textures, and ReleaseDeviceObjects
 * forgets those again but leaves the direct ones. Apply works from what the slots hold at that
 * moment, so a name not yet resolved counts as an empty stage.
 */
#include "render/Material.h"

#include "platform/gfx/Device.h"
#include "render/Texture.h"
#include "scene/Scene.h"

namespace {

using gfx::TextureArg;
using gfx::TextureOp;
using gfx::TextureStageState;

// Mip filters of the two pass kinds; engine-wide values that nothing changes.
constexpr gfx::TextureFilter kLevelMipFilter = gfx::TextureFilter::Linear;
// Point samples one mip level for a pixel where Linear blends the two nearest.
constexpr gfx::TextureFilter kMeshMipFilter = gfx::TextureFilter::Point;

gfx::ColorValue DeviceColor(const ColorValue& c)
{
    return {c.r, c.g, c.b, c.a};
}

// The description a material without one draws with: the scene's "default", else the
// values that "default" gets when no script defines it.
const MaterialDesc& FallbackDesc()
{
    // Asked again on each call, so a "default" that a script defines later takes over from the
    // built-in values.
    if (qimScene* scene = GetScene()) {
        if (const MaterialDesc* desc = scene->FindMaterial("default"))
            return *desc;
    }
    // Static because the caller gets a reference; it is filled once, on the first call that finds
    // no "default" in the scene.
    static const MaterialDesc builtIn = [] {
        MaterialDesc d;
        MakeDefaultMaterialDesc(d);
        return d;
    }();
    return builtIn;
}

void SetOp(gfx::Device* device, uint32_t stage, TextureStageState op, TextureOp value, TextureStageState arg1,
           TextureArg a1, TextureStageState arg2, TextureArg a2)
{
    device->SetTextureStageState(stage, op, value);
    device->SetTextureStageState(stage, arg1, a1);
    device->SetTextureStageState(stage, arg2, a2);
}

void SetColorOp(gfx::Device* device, uint32_t stage, TextureOp op, TextureArg a1, TextureArg a2)
{
    SetOp(device, stage, TextureStageState::ColorOp, op, TextureStageState::ColorArg1, a1,
          TextureStageState::ColorArg2, a2);
}

void SetAlphaOp(gfx::Device* device, uint32_t stage, TextureOp op, TextureArg a1, TextureArg a2)
{
    SetOp(device, stage, TextureStageState::AlphaOp, op, TextureStageState::AlphaArg1, a1,
          TextureStageState::AlphaArg2, a2);
}

// A disabled colour operation ends the stage chain, so the stages above this one take no part
// either.
void DisableStage(gfx::Device* device, uint32_t stage)
{
    device->SetTextureStageState(stage, TextureStageState::ColorOp, TextureOp::Disable);
    device->SetTextureStageState(stage, TextureStageState::AlphaOp, TextureOp::Disable);
}

// An empty slot has to clear the stage, or the texture of the batch drawn before would show on
// this one.
void BindOrClear(gfx::Device* device, uint32_t stage, qimTexture* texture)
{
    if (texture)
        texture->SetOnStage(device, stage);
    else
        device->SetTexture(stage, nullptr);
}

} // namespace

void MakeDefaultMaterialDesc(MaterialDesc& desc)
{
    // Starts from a fresh description so that nothing of an earlier use, such as a map name,
    // survives in members not set below.
    desc = MaterialDesc();
    desc.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    desc.ambient = {0.15f, 0.15f, 0.15f, 0.15f};
    desc.specular = {};
    desc.emissive = {};
    desc.power = 0.0f;
    desc.mipmaplodbias = 0.0f;
    desc.maxmiplevel = 0;
    desc.mixmode = 0;
    desc.autolight = 0;
}

CMaterial::CMaterial()
{
    m_renderable = false;
    m_updatable = false;
}

// The base part is built anew, not copied from the source, which is why both flags are set again
// here. Textures and description are shared by pointer, so a change to the description shows in
// both materials.
CMaterial::CMaterial(const CMaterial& source) : CSceneObject()
{
    m_renderable = false;
    m_updatable = false;
    m_desc = source.m_desc;
    for (int32_t i = 0; i < kStageCount; ++i)
        m_stages[i] = source.m_stages[i];
}

CMaterial::~CMaterial() = default;

bool CMaterial::SetStage(int32_t stage, const std::string& name, qimTexture* texture)
{
    if (!ValidStage(stage))
        return false;
    StageSlot& slot = m_stages[stage];
    slot.texture = texture;
    slot.name = name;
    // Passing no texture also turns a slot that was direct back into one looked up by name.
    slot.direct = texture != nullptr;
    return true;
}

qimTexture* CMaterial::GetStageTexture(int32_t stage) const
{
    return ValidStage(stage) ? m_stages[stage].texture : nullptr;
}

const std::string& CMaterial::GetStageName(int32_t stage) const
{
    // Static so that the reference returned for a bad stage stays valid after the call.
    static const std::string empty;
    return ValidStage(stage) ? m_stages[stage].name : empty;
}

bool CMaterial::IsStageDirect(int32_t stage) const
{
    return ValidStage(stage) && m_stages[stage].direct;
}

void CMaterial::SetMaterialDesc(MaterialDesc* desc)
{
    m_desc = desc;
    // Without a description the map slots keep the names and textures they had.
    if (!desc)
        return;
    m_stages[kStageEnvironment].name = desc->envmapname;
    m_stages[kStageReflection].name = desc->reflectmapname;
    m_stages[kStagePaint].name = desc->paintmapname;
    // The direct flags stay, so the next CreateDeviceObjects looks these up by name.
    m_stages[kStageEnvironment].texture = nullptr;
    m_stages[kStageReflection].texture = nullptr;
    m_stages[kStagePaint].texture = nullptr;
}

bool CMaterial::ReleaseDeviceObjects()
{
    for (StageSlot& slot : m_stages) {
        // Only a slot that can be found again by name may be emptied; a direct texture would have
        // no way back.
        if (!slot.direct)
            slot.texture = nullptr;
    }
    return true;
}

bool CMaterial::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* scene)
{
    if (!ReleaseDeviceObjects())
        return false;
    if (!scene)
        scene = GetScene();
    for (StageSlot& slot : m_stages) {
        // A slot without a name, or a lookup without a scene, ends up null and the other slots go
        // on.
        if (!slot.direct)
            slot.texture = scene && !slot.name.empty() ? scene->FindTexture(slot.name) : nullptr;
    }
    return true;
}

// Sets the state in layers: device material, highlights, stage 0 texture, then the stage chain of
// the pass kind. Nothing is restored afterwards, so each branch has to switch off the stages it
// does not use.
bool CMaterial::Apply(gfx::Device* device, int32_t kind, bool keepBase, int32_t variant)
{
    if (!device)
        return true;
    // A material that was never given a description draws with "default".
    const MaterialDesc& desc = m_desc ? *m_desc : FallbackDesc();

    gfx::Material material;
    material.diffuse = DeviceColor(desc.diffuse);
    material.ambient = DeviceColor(desc.ambient);
    material.specular = DeviceColor(desc.specular);
    material.emissive = DeviceColor(desc.emissive);
    material.power = desc.power;
    device->SetMaterial(material);

    // A power of 0 means no highlight, whatever the specular colour; the local viewer only matters
    // to highlights, so it follows the same switch.
    const bool specular = desc.power > 0.0f;
    device->SetRenderState(gfx::RenderState::SpecularEnable, specular);
    device->SetRenderState(gfx::RenderState::LocalViewer, specular);

    qimTexture* bump = m_stages[kStageBump].texture;
    // A mesh pass with a bump map and without keepBase puts the bump map on stage 0 further down,
    // so a base bound here would be replaced.
    if (!bump || keepBase) {
        qimTexture* base = m_stages[kStageBase].texture;
        // The paint map stands in for the base only when it is loaded; otherwise variant 1 draws
        // with the base like any other.
        if (variant == 1 && m_stages[kStagePaint].texture)
            base = m_stages[kStagePaint].texture;
        BindOrClear(device, 0, base);
    }

    // The stage state takes a 32-bit integer, so the float goes over as its bit pattern, not as a
    // rounded number.
    const uint32_t bias = gfx::FloatBits(desc.mipmaplodbias + TextureLodBiasOffset());
    const auto maxLevel = static_cast<uint32_t>(desc.maxmiplevel);

    if (kind == kPassLevel) {
        device->SetTextureStageState(0, TextureStageState::MipMapLodBias, bias);
        device->SetTextureStageState(0, TextureStageState::MaxMipLevel, maxLevel);
        device->SetTextureStageState(0, TextureStageState::MipFilter, kLevelMipFilter);
        SetColorOp(device, 0, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current);
        SetAlphaOp(device, 0, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current);
        device->SetTextureStageState(0, TextureStageState::TexCoordIndex, 0u);
        device->SetTextureStageState(0, TextureStageState::TextureTransformFlags,
                                     gfx::TextureTransformFlags::Disable);
        if (qimTexture* lightmap = m_stages[kStageLightmap].texture) {
            lightmap->SetOnStage(device, 1);
            device->SetTextureStageState(1, TextureStageState::MipMapLodBias, bias);
            device->SetTextureStageState(1, TextureStageState::MaxMipLevel, maxLevel);
            SetColorOp(device, 1, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current);
            // Hands on the alpha of stage 0 unchanged, so the lightmap darkens the colour but
            // cannot alter transparency.
            SetAlphaOp(device, 1, TextureOp::SelectArg1, TextureArg::Current, TextureArg::Current);
            device->SetTexture(2, nullptr);
            DisableStage(device, 2);
        } else {
            // Ends the chain after the base, so that a lightmap from the previous batch does not
            // multiply into this one.
            device->SetTexture(1, nullptr);
            DisableStage(device, 1);
        }
        return true;
    }

    device->SetTextureStageState(0, TextureStageState::MipMapLodBias, bias);
    device->SetTextureStageState(0, TextureStageState::MaxMipLevel, maxLevel);
    device->SetTextureStageState(0, TextureStageState::MipFilter, kMeshMipFilter);
    SetColorOp(device, 0, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current);
    // Alpha is scaled by the texture factor here, not by the incoming alpha as in the level pass.
    // Apply does not set that factor, so the value the device already holds counts.
    SetAlphaOp(device, 0, TextureOp::Modulate, TextureArg::Texture, TextureArg::Factor);
    device->SetTextureStageState(0, TextureStageState::AddressU, gfx::TextureAddress::Wrap);
    device->SetTextureStageState(0, TextureStageState::AddressV, gfx::TextureAddress::Wrap);
    device->SetTextureStageState(0, TextureStageState::TexCoordIndex, 0u);
    if (!keepBase && bump) {
        bump->SetOnStage(device, 0);
        // Replaces the modulate set above. The dot product reads both colours as vectors centred
        // on 0.5, so the diffuse colour has to carry the light's direction: (0.5, 0.5, 1) against
        // the same value gives 4 x 0.5 x 0.5 = 1, full brightness.
        SetColorOp(device, 0, TextureOp::DotProduct3, TextureArg::Texture, TextureArg::Diffuse);
        device->SetTextureStageState(0, TextureStageState::AlphaOp, TextureOp::Disable);
        // The base goes on stage 1; the caller binds it.
        device->SetTextureStageState(1, TextureStageState::TexCoordIndex, 1u);
        device->SetTextureStageState(1, TextureStageState::AddressU, gfx::TextureAddress::Wrap);
        device->SetTextureStageState(1, TextureStageState::AddressV, gfx::TextureAddress::Wrap);
        SetColorOp(device, 1, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current);
        // Transparency comes from the base texture's alpha alone in this branch; the texture
        // factor has no part in it.
        SetAlphaOp(device, 1, TextureOp::SelectArg1, TextureArg::Texture, TextureArg::Current);
    } else {
        // Clears what a bump-mapped mesh or a lightmapped level batch may have left on the upper
        // stages.
        device->SetTexture(1, nullptr);
        DisableStage(device, 1);
        DisableStage(device, 2);
    }
    return true;
}
