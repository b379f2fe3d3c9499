// The shadow manager's device objects: the ramp, the blur quad and scratch texture, and
// the textures, decals and projectors of its slots.
#include <cstring>

#include "core/ErrorReport.h"
#include "core/Log.h"
#include "core/SettingParsers.h"
#include "platform/gfx/PixelFormat.h"
#include "platform/gfx/TextureLoading.h"
#include "platform/gfx/VertexFormat.h"
#include "render/Decal.h"
#include "render/DecalShadow.h"
#include "render/Material.h"
#include "render/ShadowManager.h"
#include "render/Texture.h"
#include "scene/LoadedLevel.h"

namespace {

constexpr const char* kSourceFile = "Src\\qimShadowManager";
constexpr const char* kStageName = "decal_shadow";

// Five floats, 20 bytes: the layout must match the stride and the XYZ | TEX1 format that
// BlurShadowTexture draws with.
struct QuadVertex {
    float x, y, z, u, v;
};
// Corners in strip order, covering clip space at depth 0.5. V runs against y because texture rows
// count from the top.
constexpr QuadVertex kQuad[4] = {
    {-1.0f, -1.0f, 0.5f, 0.0f, 1.0f},
    {-1.0f, 1.0f, 0.5f, 0.0f, 0.0f},
    {1.0f, -1.0f, 0.5f, 1.0f, 1.0f},
    {1.0f, 1.0f, 0.5f, 1.0f, 0.0f},
};

gfx::Result ClearToTransparent(gfx::Texture* texture)
{
    return gfx::FillTexture(texture, [](gfx::Vector2, gfx::Vector2) { return gfx::ColorValue{}; });
}

// Shadows are black with a varying alpha: a render-target format without alpha would
// make every texel opaque.
gfx::Format ShadowFormat(gfx::Format format)
{
    return gfx::FormatHasAlpha(format) ? format : gfx::Format::A8R8G8B8;
}

// Index 3 gives decal_shadow#3. A later CreateDecalSlot finds the slot's material in the level by
// this name.
std::string SlotName(int32_t index) { return "decal_shadow#" + std::to_string(index); }

} // namespace

uint32_t qimShadowManager::ReadBudget(qimScene* scene, const char* key)
{
    // Without a scene the value is 0 and returns just below, so the log call can use the scene
    // unchecked. A setting of 40 gives 32.
    const uint32_t value = scene ? ParseUInt(scene->GetProperty(key), 0u) : 0u;
    if (value <= kMaxBudget)
        return value;
    LogMessage(scene->GetConsole(), "Shadow manager: %s=%u is more than %u, using %u", key, value, kMaxBudget,
               kMaxBudget);
    return kMaxBudget;
}

bool qimShadowManager::ReleaseDeviceObjects()
{
    m_ramp.reset();
    m_scratch = nullptr;
    m_quad = nullptr;
    // Reopens allocation, while clearing m_states makes AttachCaster refuse all ids until
    // FinishAllocation runs again.
    m_allocation = 0;
    for (DecalShadowSlot& slot : m_decalSlots)
        ResetDecalSlot(slot);
    for (ProjectedShadowSlot& slot : m_projectedSlots) {
        // The projector was given a plain pointer to this texture, so it goes first.
        slot.projector.reset();
        slot.texture.reset();
    }
    m_states.clear();
    // Both lists point into m_states and have to be emptied along with it.
    m_decaled.clear();
    m_projected.clear();
    m_blurAvailable = false;
    return true;
}

void qimShadowManager::ResetDecalSlot(DecalShadowSlot& slot)
{
    // The level material keeps no pointer to a texture that is about to go.
    qimScene* scene = GetScene();
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    // Runs before the decal is dropped, since the decal supplies the material's name.
    if (slot.texture && level && slot.decal) {
        CMaterial* material = level->GetMaterialValue(slot.decal->GetMaterialName());
        // A stage that has since been given another texture is left alone. The material itself
        // stays in the level.
        if (material && material->GetStageTexture(CMaterial::kStageBase) == slot.texture.get())
            material->SetStage(CMaterial::kStageBase, kStageName, nullptr);
    }
    slot.decal.reset();
    slot.texture.reset();
    slot.description = DecalShadowSlot().description;
}

bool qimShadowManager::CreateDeviceObjects(gfx::Device* device, qimScene* scene)
{
    // This also reopens allocation and drops the states, so ids have to be asked for after this
    // call.
    ReleaseDeviceObjects();
    if (!device || !scene || !scene->GetCurrentLevel())
        return false;

    // Blur is optional: a failure in its setup only turns it off, while a missing ramp or slot
    // texture undoes everything and returns false.
    m_blurAvailable = true;
    void* data = nullptr;
    if (gfx::Failed(device->CreateVertexBuffer(sizeof kQuad, gfx::kUsageWriteOnly, gfx::kFvfXyz | gfx::kFvfTex1,
                                               gfx::Pool::Default, m_quad)) ||
        gfx::Failed(m_quad->Lock(0, sizeof kQuad, &data, 0)) || !data) {
        m_quad = nullptr;
        m_blurAvailable = false;
    } else {
        std::memcpy(data, kQuad, sizeof kQuad);
        m_quad->Unlock();
    }

    if (!CreateRamp(device)) {
        ReleaseDeviceObjects();
        return false;
    }

    gfx::RenderToSurface* target = scene->GetRenderToSurface();
    // Without the helper no shadow can be drawn, which counts as success only when both budgets
    // are 0.
    if (!target)
        return m_decalSlots.empty() && m_projectedSlots.empty();
    gfx::RenderToSurfaceDesc desc = target->GetDesc();
    desc.format = ShadowFormat(desc.format);

    if (m_blurAvailable && !CreateBlurObjects(device, desc)) {
        m_blurAvailable = false;
        m_quad = nullptr;
        m_scratch = nullptr;
    }

    for (std::size_t i = 0; i < m_decalSlots.size(); ++i) {
        if (!CreateDecalSlot(device, scene, static_cast<int32_t>(i), desc)) {
            ReleaseDeviceObjects();
            return false;
        }
    }
    for (ProjectedShadowSlot& slot : m_projectedSlots) {
        qimTexture* texture = CreateShadowTexture(device, desc);
        if (!texture) {
            ReleaseDeviceObjects();
            return false;
        }
        slot.texture.reset(texture);
        slot.projector = std::make_unique<CDecalShadow>();
        slot.projector->SetTexture(texture);
    }
    return true;
}

bool qimShadowManager::CreateRamp(gfx::Device* device)
{
    gfx::Ref<gfx::Texture> ramp;
    if (gfx::Failed(device->CreateTexture(8, 8, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Default, ramp)))
        return false;
    uint32_t pixels[8 * 8];
    for (int row = 0; row < 8; ++row) {
        // The left four columns are zero and the right four opaque white, a hard step at the
        // middle of u. Each row takes 8 x 4 = 32 bytes, the pitch passed below.
        for (int column = 0; column < 8; ++column)
            pixels[row * 8 + column] = column < 4 ? 0u : 0xFFFFFFFFu;
    }
    gfx::Ref<gfx::Surface> surface;
    const gfx::Rect all{0, 0, 8, 8};
    if (gfx::Failed(ramp->GetSurfaceLevel(0, surface)) ||
        gfx::Failed(gfx::LoadSurfaceFromMemory(surface.Get(), nullptr, pixels, gfx::Format::A8R8G8B8, 32, all,
                                               gfx::kFilterNone, 0)))
        return false;
    // The local Ref lets go on return, so the wrapper has to hold a reference of its own.
    m_ramp.reset(qimTexture::WrapD3DTexture(ramp.Get()));
    return true;
}

bool qimShadowManager::CreateBlurObjects(gfx::Device* device, const gfx::RenderToSurfaceDesc& desc)
{
    uint32_t usage = gfx::kUsageRenderTarget;
    // Tries a render-target texture first, then a plain one. The check can alter the values it is
    // given, so it works on copies, and only the usage that passed is used for the creation.
    for (const uint32_t candidate : {gfx::kUsageRenderTarget, 0u}) {
        uint32_t width = desc.width, height = desc.height, levels = 1;
        gfx::Format format = desc.format;
        usage = candidate;
        if (gfx::Succeeded(
                gfx::CheckTextureRequirements(*device, &width, &height, &levels, usage, &format, gfx::Pool::Default)))
            break;
        if (candidate == 0u)
            return false;
    }
    if (gfx::Failed(device->CreateTexture(desc.width, desc.height, 1, usage, desc.format, gfx::Pool::Default,
                                          m_scratch)))
        return false;
    return gfx::Succeeded(ClearToTransparent(m_scratch.Get()));
}

// The caller owns the returned wrapper. Failing to make the texture gives null; failing to clear
// it is only reported, and the texture is still used.
qimTexture* qimShadowManager::CreateShadowTexture(gfx::Device* device, const gfx::RenderToSurfaceDesc& desc)
{
    gfx::Ref<gfx::Texture> texture;
    const gfx::Result result =
        device->CreateTexture(desc.width, desc.height, 1, 0, desc.format, gfx::Pool::Default, texture);
    if (gfx::Failed(result)) {
        LogMessage(nullptr, "Shadow manager error!");
        ReportError(result, kSourceFile, __LINE__, __DATE__, __TIME__);
        return nullptr;
    }
    if (const gfx::Result cleared = ClearToTransparent(texture.Get()); gfx::Failed(cleared))
        ReportError(cleared, kSourceFile, __LINE__, __DATE__, __TIME__);
    return qimTexture::WrapD3DTexture(texture.Get());
}

bool qimShadowManager::CreateDecalSlot(gfx::Device* device, qimScene* scene, int32_t index,
                                       const gfx::RenderToSurfaceDesc& desc)
{
    DecalShadowSlot& slot = m_decalSlots[static_cast<std::size_t>(index)];
    qimTexture* texture = CreateShadowTexture(device, desc);
    if (!texture)
        return false;
    // Handed to the slot at once, so that ReleaseDeviceObjects frees it if a later slot fails.
    slot.texture.reset(texture);

    CLoadedLevel* level = scene->GetCurrentLevel();
    const std::string name = SlotName(index);
    CMaterial* material = level->GetMaterialValue(name);
    // A material left in the level by an earlier creation is reused. When AddLevelMaterial refuses
    // a new one, it is still owned here and deleted, and the decal is made without it.
    if (!material) {
        material = new CMaterial();
        material->SetStage(CMaterial::kStageBase, kStageName, nullptr);
        if (!scene->AddLevelMaterial(material, level, name)) {
            delete material;
            material = nullptr;
        }
    }
    // Needed for a reused material too, as ResetDecalSlot emptied its stage.
    if (material)
        material->SetStage(CMaterial::kStageBase, kStageName, texture);

    // The decal is given the address of the slot's own description, where UpdateShadows writes
    // each frame's size, so the slot has to stay in place. It does, as the vector is not resized
    // after construction.
    slot.decal = CDecal::CDecalNamed(&slot.description, level, name);
    // A neutral placement until UpdateShadows sets the frame's matrix.
    slot.decal->SetTransform(Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 1.0f), Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
    slot.decal->CreateDeviceObjects(device, scene);
    return true;
}
