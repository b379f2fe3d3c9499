// The device: creation, the scene's device objects, the default state and recovery
// after the device was lost.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "core/Errors.h"
#include "core/Locks.h"
#include "core/Log.h"
#include "core/SettingParsers.h"
#include "env/Flowers.h"
#include "env/Water.h"
#include "env/Weather.h"
#include "level/SkyBox.h"
#include "platform/Timer.h"
#include "platform/gfx/TextureRequirements.h"
#include "platform/gfx/VertexFormat.h"
#include "platform/input/Quit.h"
#include "render/DynamicVB.h"
#include "render/LightManager.h"
#include "render/ShadowManager.h"
#include "render/Texture.h"
#include "render/VBManager.h"
#include "scene/LevelController.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

constexpr const char* kSourceFile = "Src\\qimScene";
constexpr uint32_t kDynamicVBVertices = 3072;
// Three position floats and two texture coordinates: 5 * 4 = 20 bytes. It has to agree with the
// rows of the quad in CreateBlurObjects and with the vertex format given there.
constexpr uint32_t kBlurQuadStride = 20;

using gfx::RenderState;
using gfx::TextureStageState;

// The nine streaming buffers: layout and stride, in creation order.
struct DynamicVBLayout {
    uint32_t fvf;
    uint32_t stride;
};
// A stride is the sum of its parts: position 12, normal 12, a colour 4 and each texture coordinate
// pair 8. Position, normal, diffuse and one pair make 12 + 12 + 4 + 8 = 36. A stride that
// disagrees with its format would make the device read vertices at wrong offsets.
constexpr DynamicVBLayout kDynamicVBLayouts[9] = {
    {gfx::kFvfXyz, 12},
    {gfx::kFvfXyz | gfx::kFvfNormal, 24},
    {gfx::kFvfXyz | gfx::kFvfNormal | gfx::kFvfTex1, 32},
    {gfx::kFvfXyz | gfx::kFvfNormal | gfx::kFvfTex2, 40},
    {gfx::kFvfXyz | gfx::kFvfDiffuse | gfx::kFvfTex1, 24},
    {gfx::kFvfXyz | gfx::kFvfSpecular | gfx::kFvfTex1, 24},
    {gfx::kFvfXyz | gfx::kFvfDiffuse | gfx::kFvfTex2, 32},
    {gfx::kFvfXyz | gfx::kFvfNormal | gfx::kFvfDiffuse | gfx::kFvfTex1, 36},
    {gfx::kFvfXyz | gfx::kFvfNormal | gfx::kFvfSpecular | gfx::kFvfTex1, 36},
};

// The stride picks the creating method, and whatever is not listed goes to Create40, so a layout
// with a new stride needs a case of its own.
bool CreateDynamicVB(CDynamicVB& buffer, gfx::Device* device, const DynamicVBLayout& layout, uint32_t usage)
{
    switch (layout.stride) {
    case 12: return buffer.Create12(device, layout.fvf, usage, kDynamicVBVertices);
    case 24: return buffer.Create24(device, layout.fvf, usage, kDynamicVBVertices);
    case 32: return buffer.Create32(device, layout.fvf, usage, kDynamicVBVertices);
    case 36: return buffer.Create36(device, layout.fvf, usage, kDynamicVBVertices);
    default: return buffer.Create40(device, layout.fvf, usage, kDynamicVBVertices);
    }
}

// A device call that must succeed: a failure throws.
void Check(gfx::Result result, int line)
{
    if (gfx::Failed(result))
        throw qimLib::ErrorDXFail(result, kSourceFile, line);
}

// A macro, so that __LINE__ names the line of the failing call and not one inside Check.
#define CHECK_DX(call) Check((call), __LINE__)

} // namespace

// ---------------------------------------------------------------------------------
// Device creation.

bool qimScene::CreateDevice(gfx::System* system, const gfx::PresentParams& params, uint32_t adapter,
                            uint32_t behaviorFlags)
{
    // The old device's objects go while m_device still points to it, because ReleaseDeviceObjects
    // uses that pointer to unbind them. A bad argument then throws with no device left, whereas a
    // failed device call is answered with false. The scene's own objects are not made here;
    // CreateSceneDeviceObjects does that.
    ReleaseOnDeviceLost();
    m_device = nullptr;
    if (!system)
        throw qimLib::ErrorInvalidParam("PDIRECT3D8 == 0", kSourceFile, __LINE__);
    if (adapter >= system->GetAdapterCount())
        throw qimLib::ErrorInvalidParam("Adapter number is too large", kSourceFile, __LINE__);

    // The scene makes its own depth buffer.
    m_presentParams = params;
    m_presentParams.enableAutoDepthStencil = false;
    try {
        gfx::Ref<gfx::Device> device;
        CHECK_DX(system->CreateDevice(adapter, gfx::DeviceType::Hardware, m_presentParams.deviceWindow, behaviorFlags,
                                      m_presentParams, device));
        CHECK_DX(device->GetCreationParameters(m_creationParams));
        // The device is handed over only once its creation parameters have been read, as
        // ChooseDepthFormat and SetDefaultDeviceState rely on m_creationParams matching m_device.
        m_device = std::move(device);
    } catch (const qimLib::ErrorDXFail&) {
        ReleaseDeviceObjects();
        m_device = nullptr;
        return false;
    }
    return true;
}

void qimScene::DisableUnsupportedEffects(const gfx::Caps& caps)
{
    // The shift drops the minor version: 0x0101 leaves 1 and keeps the setting, while a major
    // version of 0 turns it off. This method only ever switches settings off.
    if ((gfx::ShaderVersionNumber(caps.vertexShaderVersion) >> 8) == 0)
        SetProperty("BumpMapping", "false");
    if (!(caps.textureOpCaps & gfx::TextureOpCapBit(gfx::TextureOp::BumpEnvMap)))
        SetProperty("EMBM", "false");
    // The mask holds two bits, so bump mapping is lost here only when the device offers neither
    // operation; one of them is enough.
    if (!(caps.textureOpCaps &
          (gfx::TextureOpCapBit(gfx::TextureOp::Modulate) | gfx::TextureOpCapBit(gfx::TextureOp::Modulate2x))))
        SetProperty("BumpMapping", "false");
}

// ---------------------------------------------------------------------------------
// Device objects.

bool qimScene::CreateSceneDeviceObjects()
{
    // Both managers are built before CreateDeviceObjects is called, since that method makes their
    // device objects only if the pointers are set. It does not create the managers itself.
    delete m_shadowManager;
    m_shadowManager = nullptr;
    m_shadowManager = new qimShadowManager(qimShadowManager::ReadBudget(this, "MaxDecaledShadows"),
                                           qimShadowManager::ReadBudget(this, "MaxProjectedShadows"));
    delete m_lightManager;
    m_lightManager = new CLightManager();

    if (!CreateDeviceObjects(m_device.Get(), this))
        return false;

    // Without a current level just the scene's own objects are made. With one, the level's objects
    // come first and the two managers finish their allocation afterwards, when each object has had
    // its CreateDeviceObjects call. The object list may contain null entries.
    if (CLoadedLevel* level = m_currentLevel) {
        gfx::Device* device = m_device.Get();
        for (int32_t i = 0; i < level->GetObjectCount(); ++i) {
            CSceneObject* object = level->GetObject(i);
            if (!object)
                continue;
            object->CreateDeviceObjects(device, this);
            level->RegisterName(object);
        }
        if (CSceneObject* water = level->GetWater())
            water->CreateDeviceObjects(device, this);
        if (CSceneObject* skyBox = level->GetSkyBox())
            skyBox->CreateDeviceObjects(device, this);
        if (m_lightManager)
            m_lightManager->FinishAllocation(this);
        if (m_shadowManager)
            m_shadowManager->FinishAllocation(this);
        delete m_flowers;
        m_flowers = new CFlowerSubsystem();
        m_flowers->CreateDeviceObjects(device, this);
    }
    // Reached only when CreateDeviceObjects succeeded. HandleDeviceLoss reads this flag to decide
    // whether there is anything to release before a reset.
    m_deviceObjectsExist = true;
    return true;
}

// Answers the first candidate that passes both device checks. Unknown means that the queries
// failed or nothing fitted, and CreateDeviceObjects turns it into an error.
gfx::Format qimScene::ChooseDepthFormat(gfx::Device* device) const
{
    gfx::Ref<gfx::System> system;
    gfx::DisplayMode mode;
    if (gfx::Failed(device->GetSystem(system)) || !system || gfx::Failed(device->GetDisplayMode(mode)))
        return gfx::Format::Unknown;
    // D24S8 is listed twice on purpose of order: at index 0 it is the first choice for stencil
    // shadows, and at index 3 it remains a fallback when the search starts at index 1 with D32.
    const gfx::Format candidates[] = {gfx::Format::D24S8, gfx::Format::D32,     gfx::Format::D24X8, gfx::Format::D24S8,
                                      gfx::Format::D24X4S4, gfx::Format::D16, gfx::Format::D15S1};
    const uint32_t adapter = m_creationParams.adapter;
    const gfx::DeviceType type = m_creationParams.deviceType;
    // The stencil format comes first only while stencil shadows are on.
    for (size_t i = m_stencilShadows ? 0 : 1; i < std::size(candidates); ++i) {
        const gfx::Format format = candidates[i];
        // Two separate questions: whether the format can be a depth surface in this display mode
        // at all, and whether it can be paired with the back buffer's format.
        if (gfx::Succeeded(system->CheckDeviceFormat(adapter, type, mode.format, gfx::kUsageDepthStencil,
                                                     gfx::ResourceType::Surface, format)) &&
            gfx::Succeeded(system->CheckDepthStencilMatch(adapter, type, mode.format,
                                                          m_presentParams.backBufferFormat, format)))
            return format;
    }
    return gfx::Format::Unknown;
}

// Builds the texture, the target that draws into it and the quad that shows it. A failure returns
// at once and leaves the earlier pieces in place, so the caller has to follow it with
// ReleaseBlurObjects. The viewport and m_depthFormat must be set beforehand.
bool qimScene::CreateBlurObjects(gfx::Device* device)
{
    // A render-target texture of the viewport's size, without render-target use when the
    // device cannot draw into that format.
    uint32_t usage = gfx::kUsageRenderTarget;
    gfx::Ref<gfx::System> system;
    gfx::DisplayMode mode;
    if (gfx::Succeeded(device->GetSystem(system)) && system && gfx::Succeeded(device->GetDisplayMode(mode)) &&
        gfx::Failed(system->CheckDeviceFormat(m_creationParams.adapter, m_creationParams.deviceType, mode.format,
                                              gfx::kUsageRenderTarget, gfx::ResourceType::Texture,
                                              gfx::Format::A8R8G8B8)))
        usage = 0;
    uint32_t width = m_viewport.width, height = m_viewport.height, levels = 1;
    gfx::Format format = gfx::Format::A8R8G8B8;
    // Size, level count and format go in by pointer and may come back changed to what the device
    // accepts. A device limited to powers of two could turn 800 x 600 into 1024 x 1024, which is
    // why the real size is read back below and a texture smaller than the viewport is refused.
    if (gfx::Failed(gfx::CheckTextureRequirements(*device, &width, &height, &levels, usage, &format,
                                                  gfx::Pool::Default)) ||
        gfx::Failed(device->CreateTexture(width, height, levels, usage, format, gfx::Pool::Default, m_blurTexture)))
        return false;
    AddNamedObject("qimScene blur texture", m_blurTexture.Get());
    gfx::SurfaceDesc desc;
    if (gfx::Failed(m_blurTexture->GetLevelDesc(0, desc)) || desc.width < m_viewport.width ||
        desc.height < m_viewport.height)
        return false;

    if (gfx::Failed(gfx::CreateRenderToSurface(*device, desc.width, desc.height, desc.format, true, m_depthFormat,
                                               m_blurTarget)))
        return false;
    AddNamedObject("qimScene blur target", m_blurTarget.Get());

    if (gfx::Failed(device->CreateVertexBuffer(4 * kBlurQuadStride, gfx::kUsageWriteOnly | GetDynamicVBUsage(),
                                               gfx::kFvfXyz | gfx::kFvfTex1, gfx::Pool::Default, m_blurQuad)))
        return false;
    AddNamedObject("qimScene blur quad", m_blurQuad.Get());
    const float w = static_cast<float>(m_viewport.width), h = static_cast<float>(m_viewport.height);
    const float tw = static_cast<float>(desc.width), th = static_cast<float>(desc.height);
    // The quad starts one pixel outside the left and top edges: a pixel is 2/w wide in clip space,
    // so a width of 800 gives left = -1.0025.
    const float left = -1.0f - 2.0f / w, top = 1.0f + 2.0f / h;
    // The coordinates are set so that screen pixel x samples u = (x + 0.5) / tw, the centre of
    // texel x. For w = 800 and tw = 1024, the left edge at x = -1 gets -0.5/1024 and the right
    // edge at x = 800 gets 800.5/1024. Without the half texel, linear filtering would mix
    // neighbouring texels and soften the picture.
    const float u0 = -0.5f / tw, u1 = (w + 1.0f) / tw - 0.5f / tw;
    const float v0 = -0.5f / th, v1 = (h + 1.0f) / th - 0.5f / th;
    // The corners are in triangle strip order: bottom left, top left, bottom right, top right. The
    // first triangle runs clockwise on the screen, which the default cull mode keeps.
    const float quad[4][5] = {
        {left, -1.0f, 0.5f, u0, v1},
        {left, top, 0.5f, u0, v0},
        {1.0f, -1.0f, 0.5f, u1, v1},
        {1.0f, top, 0.5f, u1, v0},
    };
    void* data = nullptr;
    if (gfx::Failed(m_blurQuad->Lock(0, 0, &data, 0)) || !data)
        return false;
    std::memcpy(data, quad, sizeof quad);
    m_blurQuad->Unlock();
    return true;
}

// Removes only the entry in the name table; the caller still has to drop or delete the resource.
// The call must come before the pointer is cleared, because the pointer is the key and a null one
// is ignored.
void qimScene::ReleaseSceneResource(void* resource)
{
    if (resource)
        RemoveNamedObject(resource);
}

// Works on a half-built set as well, since null members are skipped, so it can clean up after
// CreateBlurObjects failed at any step.
void qimScene::ReleaseBlurObjects()
{
    ReleaseSceneResource(m_blurTexture.Get());
    m_blurTexture = nullptr;
    ReleaseSceneResource(m_blurQuad.Get());
    m_blurQuad = nullptr;
    ReleaseSceneResource(m_blurTarget.Get());
    m_blurTarget = nullptr;
}

// Starts from a clean slate by releasing whatever exists, so it can be called again on a live
// scene. Any ErrorDXFail on the way undoes the partial work and becomes false; other exceptions
// pass through to the caller.
bool qimScene::CreateDeviceObjects(gfx::Device* device, qimScene* /*scene*/)
{
    if (!ReleaseDeviceObjects() || !device)
        return false;
    try {
        // Read again on each creation, so changed settings take effect here. The stencil setting
        // has to be known before ChooseDepthFormat runs, as it decides where that search begins.
        m_stencilShadows = ParseBool(GetProperty("StencilShadows"), true);
        m_motionBlur = ParseBool(GetProperty("MotionBlur"), false);
        m_reflectCity = ParseBool(GetProperty("WaterReflectCity"), false);

        LogMessage(&m_console, "There is %uKb of video memory", device->GetAvailableTextureMem() / 1024);

        gfx::Ref<gfx::Surface> target;
        CHECK_DX(device->GetRenderTarget(target));
        if (!target)
            throw qimLib::ErrorDXFail(gfx::kErrInvalidCall, kSourceFile, __LINE__);
        const gfx::SurfaceDesc targetDesc = target->GetDesc();
        // The viewport takes the size of the render target. The blur objects and the aspect ratio
        // in SetFOVAndClipPlanes are derived from it, so it must be set before both.
        m_viewport = gfx::Viewport{0, 0, targetDesc.width, targetDesc.height, 0.0f, 1.0f};

        // Motion blur only where the script side allows it and the screen is small.
        if (static_cast<int32_t>(m_scriptHost.GetLuaNumber("_VL")) == 0 || targetDesc.width > 800)
            m_motionBlur = false;

        m_depthFormat = ChooseDepthFormat(device);
        if (m_depthFormat == gfx::Format::Unknown)
            throw qimLib::ErrorDXFail(gfx::kErrNotFound, kSourceFile, __LINE__);
        // The depth surface shares the size and multisample type of the colour target, because the
        // device accepts the two together only if they fit.
        CHECK_DX(device->CreateDepthStencilSurface(targetDesc.width, targetDesc.height, m_depthFormat,
                                                   m_presentParams.multiSampleType, m_depthSurface));
        AddNamedObject("qimScene depth buffer", m_depthSurface.Get());
        CHECK_DX(device->SetRenderTarget(nullptr, m_depthSurface.Get()));

        // Motion blur is an extra: without its objects the scene draws without it.
        if (m_motionBlur && !CreateBlurObjects(device)) {
            ReleaseBlurObjects();
            m_motionBlur = false;
            LogMessage(&m_console, "Motion blur disabled: its device objects could not be created");
        }

        const uint32_t rsWidth = ParseUInt(GetProperty("TempRSWidth"), 256);
        const uint32_t rsHeight = ParseUInt(GetProperty("TempRSHeight"), 256);
        // The helper with depth uses the format of the depth surface now bound, falling back to
        // the chosen one if the query fails. The inner block ends the extra reference to that
        // surface as soon as its format is known.
        gfx::Format currentDepth = m_depthFormat;
        {
            gfx::Ref<gfx::Surface> depth;
            if (gfx::Succeeded(device->GetDepthStencilSurface(depth)) && depth)
                currentDepth = depth->GetDesc().format;
        }
        CHECK_DX(gfx::CreateRenderToSurface(*device, rsWidth, rsHeight, m_presentParams.backBufferFormat, true,
                                            currentDepth, m_renderToSurfaceDepth));
        AddNamedObject("qimScene render target with depth", m_renderToSurfaceDepth.Get());
        CHECK_DX(gfx::CreateRenderToSurface(*device, rsWidth, rsHeight, m_presentParams.backBufferFormat, false,
                                            gfx::Format::Unknown, m_renderToSurface));
        AddNamedObject("qimScene render target", m_renderToSurface.Get());

        // One subset: every face has attribute 0.
        CHECK_DX(gfx::CreateSphere(*device, 1.0f, 8, 8, m_unitSphere));
        AddNamedObject("qimScene unit sphere", m_unitSphere.Get());

        const uint32_t usage = GetDynamicVBUsage();
        for (int i = 0; i < 9; ++i) {
            auto* buffer = new (std::nothrow) CDynamicVB();
            if (!buffer)
                throw qimLib::ErrorDXFail(gfx::kErrInvalidCall, kSourceFile, __LINE__);
            // Stored before its device buffer is created: if that fails, ReleaseDeviceObjects
            // finds the object in the array and deletes it.
            m_dynamicVBs[i] = buffer;
            // Every writer streams through these; the scene cannot draw without them.
            if (!CreateDynamicVB(*buffer, device, kDynamicVBLayouts[i], usage))
                throw qimLib::ErrorDXFail(gfx::kErrOutOfVideoMemory, kSourceFile, __LINE__);
            AddNamedObject("qimScene dynamic vertex buffer", buffer);
        }

        m_console.CreateDeviceObjects(device, this);
        if (m_shadowManager)
            m_shadowManager->CreateDeviceObjects(device, this);
        if (m_lightManager)
            m_lightManager->CreateDeviceObjects(device, this);
        if (m_skyDomeOn)
            m_skyDome.CreateDeviceObjects(device, this);
        if (CSceneObject* weather = m_weather; weather && m_weatherOn)
            weather->CreateDeviceObjects(device, this);

        // Needs the viewport from above, because it rebuilds the projections. The level controller
        // follows it and so creates its objects on a device already in the default state.
        SetDefaultDeviceState();

        if (CSceneObject* controller = m_levelController)
            controller->CreateDeviceObjects(device, this);
        return true;
    } catch (const qimLib::ErrorDXFail&) {
        ReleaseDeviceObjects();
        return false;
    }
}

// Lets go of the scene's own device objects but keeps the shadow and light managers and the
// levels' objects, which ReleaseOnDeviceLost handles. It also works without a device and when
// little or nothing was created, which lets the failure paths call it at any point.
bool qimScene::ReleaseDeviceObjects()
{
    if (CSceneObject* controller = m_levelController)
        controller->ReleaseDeviceObjects();
    m_skyDome.ReleaseDeviceObjects();
    m_gui.ReleaseDeviceObjects();
    if (CSceneObject* weather = m_weather)
        weather->ReleaseDeviceObjects();
    m_console.ReleaseDeviceObjects();

    {
        // One lock covers both texture lists until the block ends. The textures themselves stay
        // listed; only their device objects are released.
        CScopedLock table = CScopedLock::Enter(ProcessLock(EProcessLock::TextureMap));
        for (auto& entry : m_textures) {
            if (entry.second)
                entry.second->ReleaseDeviceObjects();
        }
        for (qimTexture* texture : m_replacedTextures)
            texture->ReleaseDeviceObjects();
    }

    for (CDynamicVB*& buffer : m_dynamicVBs) {
        ReleaseSceneResource(buffer);
        delete buffer;
        buffer = nullptr;
    }

    FreeRenderQueue();
    // Clearing alone would keep the capacity; shrink_to_fit asks for the memory back as well.
    m_decalShadows.clear();
    m_decalShadows.shrink_to_fit();
    m_shadowCasters.clear();
    m_shadowCasters.shrink_to_fit();

    ReleaseBlurObjects();
    ReleaseSceneResource(m_unitSphere.Get());
    m_unitSphere = nullptr;
    ReleaseSceneResource(m_renderToSurfaceDepth.Get());
    m_renderToSurfaceDepth = nullptr;
    ReleaseSceneResource(m_renderToSurface.Get());
    m_renderToSurface = nullptr;

    // The depth buffer lives in the device's memory: it must go before a reset can work.
    if (m_depthSurface) {
        // The device holds a reference of its own to the bound depth surface, so dropping ours
        // would not free it until it is unbound.
        if (m_device)
            m_device->SetRenderTarget(nullptr, nullptr);
        ReleaseSceneResource(m_depthSurface.Get());
        m_depthSurface = nullptr;
    }
    // So must whatever the device still holds bound: textures, streams and indices.
    if (gfx::Device* device = m_device.Get()) {
        for (uint32_t stage = 0; stage < gfx::kMaxTextureStages; ++stage)
            device->SetTexture(stage, nullptr);
        // A reported count of 0 is handled as 1 and anything above 16 as 16.
        const uint32_t streams = std::clamp(m_caps.maxStreams, 1u, 16u);
        for (uint32_t stream = 0; stream < streams; ++stream)
            device->SetStreamSource(stream, nullptr, 0);
        device->SetIndices(nullptr, 0);
    }

    // The old manager is replaced rather than just deleted, so m_vbManager points to an empty
    // manager when this returns.
    delete m_vbManager;
    m_vbManager = new CVBManager();
    return true;
}

// The wider release, used before a reset or a new device: the levels and managers go first, then
// the scene's own objects through ReleaseDeviceObjects, which also unbinds what the device still
// holds. The deleted managers and flowers come back in CreateSceneDeviceObjects.
bool qimScene::ReleaseOnDeviceLost()
{
    m_captureSurface = nullptr;
    ReleaseTemplateDeviceObjects();
    for (auto& entry : m_levels) {
        CLoadedLevel* level = entry.second;
        // A level still loading is filled by its own thread; it has no device objects yet.
        if (!level || level->HasLoadingThread())
            continue;
        level->ReleaseDeviceObjects();
    }
    delete m_shadowManager;
    m_shadowManager = nullptr;
    delete m_lightManager;
    m_lightManager = nullptr;
    delete m_flowers;
    m_flowers = nullptr;

    ReleaseDeviceObjects();
    m_deviceObjectsExist = false;
    return true;
}

// ---------------------------------------------------------------------------------
// Default state.

void qimScene::SetDefaultDeviceState()
{
    gfx::Device* device = m_device.Get();
    if (!device)
        throw qimLib::ErrorDXFail(gfx::kErrInvalidDevice, kSourceFile, __LINE__);
    // The capabilities are read first because dithering, the largest point size and the number of
    // texture stages below depend on them.
    CHECK_DX(device->GetDeviceCaps(m_caps));
    gfx::DisplayMode mode;
    CHECK_DX(device->GetDisplayMode(mode));

    // Each state goes through the check, so the first one refused throws and the rest are not set.
    // The line reported is that of the lambda, the same for every state set through it.
    auto rs = [device](RenderState state, auto value) { CHECK_DX(device->SetRenderState(state, value)); };
    auto rsf = [device](RenderState state, float value) { CHECK_DX(device->SetRenderStateF(state, value)); };
    constexpr uint32_t kAllBits = 0xFFFFFFFFu;

    rs(RenderState::DepthEnable, gfx::DepthBufferType::True);
    rs(RenderState::FillMode, gfx::FillMode::Solid);
    rs(RenderState::ShadeMode, gfx::ShadeMode::Gouraud);
    rs(RenderState::LinePattern, 0u);
    rs(RenderState::DepthWriteEnable, true);
    rs(RenderState::AlphaTestEnable, false);
    rs(RenderState::LastPixel, true);
    rs(RenderState::SrcBlend, gfx::BlendFactor::One);
    rs(RenderState::DestBlend, gfx::BlendFactor::Zero);
    rs(RenderState::CullMode, gfx::CullMode::CounterClockwise);
    rs(RenderState::DepthFunc, gfx::CompareFunc::LessEqual);
    rs(RenderState::AlphaRef, 0u);
    rs(RenderState::AlphaFunc, gfx::CompareFunc::Always);
    // Dithering is of use only where colours are cut to 16 bits, and it is enabled only if the
    // device also reports support for it.
    const bool sixteenBit = mode.format == gfx::Format::R5G6B5 || mode.format == gfx::Format::X1R5G5B5;
    rs(RenderState::DitherEnable, sixteenBit && (m_caps.rasterCaps & gfx::kRasterDither) != 0);
    rs(RenderState::AlphaBlendEnable, false);
    rs(RenderState::FogEnable, false);
    rs(RenderState::SpecularEnable, false);
    rs(RenderState::FogColor, 0u);
    rs(RenderState::FogTableMode, gfx::FogMode::None);
    rsf(RenderState::FogStart, 0.0f);
    rsf(RenderState::FogEnd, 0.0f);
    rsf(RenderState::FogDensity, 0.0f);
    rs(RenderState::EdgeAntialias, 0u);
    rs(RenderState::DepthBias, 0u);
    rs(RenderState::RangeFogEnable, 0u);
    rs(RenderState::StencilEnable, 0u);
    rs(RenderState::StencilFail, gfx::StencilOp::Keep);
    rs(RenderState::StencilDepthFail, gfx::StencilOp::Keep);
    rs(RenderState::StencilPass, gfx::StencilOp::Keep);
    rs(RenderState::StencilFunc, gfx::CompareFunc::Always);
    rs(RenderState::StencilRef, 0u);
    rs(RenderState::StencilMask, kAllBits);
    rs(RenderState::StencilWriteMask, kAllBits);
    rs(RenderState::TextureFactor, 0u);
    // Counts on the eight wrap states having consecutive values from Wrap0 on.
    for (uint32_t wrap = 0; wrap < 8; ++wrap)
        rs(static_cast<RenderState>(static_cast<uint32_t>(RenderState::Wrap0) + wrap), 0u);
    rs(RenderState::Clipping, true);
    rs(RenderState::Lighting, false);
    rs(RenderState::Ambient, kAllBits);
    rs(RenderState::FogVertexMode, gfx::FogMode::None);
    rs(RenderState::ColorVertex, true);
    rs(RenderState::LocalViewer, false);
    rs(RenderState::NormalizeNormals, true);
    rs(RenderState::DiffuseMaterialSource, gfx::MaterialSource::Material);
    rs(RenderState::SpecularMaterialSource, gfx::MaterialSource::Material);
    rs(RenderState::AmbientMaterialSource, gfx::MaterialSource::Material);
    rs(RenderState::EmissiveMaterialSource, gfx::MaterialSource::Material);
    rs(RenderState::VertexBlend, gfx::VertexBlendFlags::Disable);
    rs(RenderState::ClipPlaneEnable, 0u);
    // Follows the flag the device was created with, so m_creationParams must belong to this
    // device.
    rs(RenderState::SoftwareVertexProcessing,
       (m_creationParams.behaviorFlags & gfx::kCreateSoftwareVertexProcessing) != 0);
    rsf(RenderState::PointSize, 1.0f);
    rsf(RenderState::PointSizeMin, 0.0f);
    rsf(RenderState::PointSizeMax, m_caps.maxPointSize);
    rs(RenderState::PointSpriteEnable, false);
    rs(RenderState::PointScaleEnable, false);
    rsf(RenderState::PointScaleA, 0.0f);
    rsf(RenderState::PointScaleB, 0.0f);
    rsf(RenderState::PointScaleC, 0.0f);
    rs(RenderState::MultisampleAntialias, false);
    rs(RenderState::MultisampleMask, kAllBits);
    rs(RenderState::PatchEdgeStyle, gfx::PatchEdgeStyle::Continuous);
    rsf(RenderState::PatchSegments, 0.0f);
    rs(RenderState::DebugMonitorToken, gfx::DebugMonitorToken::Disable);
    rs(RenderState::IndexedVertexBlendEnable, false);
    rs(RenderState::ColorWriteEnable,
       gfx::kColorWriteRed | gfx::kColorWriteGreen | gfx::kColorWriteBlue | gfx::kColorWriteAlpha);
    rsf(RenderState::TweenFactor, 0.0f);
    rs(RenderState::BlendOp, gfx::BlendOp::Add);

    const uint32_t stages = std::min(m_caps.maxTextureBlendStages, gfx::kMaxTextureStages);
    for (uint32_t stage = 0; stage < stages; ++stage) {
        auto ts = [device, stage](TextureStageState state, auto value) {
            CHECK_DX(device->SetTextureStageState(stage, state, value));
        };
        CHECK_DX(device->SetTexture(stage, nullptr));
        const bool first = stage == 0;
        // Stage 0 passes the texture's colour and alpha through unchanged and the later stages are
        // off, so a plain draw shows the bare texture with no lighting or vertex colour mixed in.
        ts(TextureStageState::ColorOp, first ? gfx::TextureOp::SelectArg1 : gfx::TextureOp::Disable);
        ts(TextureStageState::ColorArg1, gfx::TextureArg::Texture);
        ts(TextureStageState::ColorArg2, gfx::TextureArg::Current);
        ts(TextureStageState::AlphaOp, first ? gfx::TextureOp::SelectArg1 : gfx::TextureOp::Disable);
        ts(TextureStageState::AlphaArg1, first ? gfx::TextureArg::Texture : gfx::TextureArg::Diffuse);
        ts(TextureStageState::AlphaArg2, gfx::TextureArg::Current);
        ts(TextureStageState::MinFilter, gfx::TextureFilter::Linear);
        ts(TextureStageState::MagFilter, gfx::TextureFilter::Linear);
        ts(TextureStageState::MipFilter, gfx::TextureFilter::Linear);
        ts(TextureStageState::AddressU, gfx::TextureAddress::Wrap);
        ts(TextureStageState::AddressV, gfx::TextureAddress::Wrap);
        ts(TextureStageState::AddressW, gfx::TextureAddress::Wrap);
        ts(TextureStageState::TexCoordIndex, stage);
        ts(TextureStageState::TextureTransformFlags, gfx::TextureTransformFlags::Disable);
        // The state takes a 32-bit integer, so the float is handed over as its bit pattern and not
        // converted.
        ts(TextureStageState::MipMapLodBias, gfx::FloatBits(0.0f));
    }

    // Passing the stored lens back in rebuilds both projections for the current viewport and makes
    // the normal one active.
    SetFOVAndClipPlanes(m_fieldOfView, m_nearPlane, m_farPlane);
    device->ShowCursor(false);
    CHECK_DX(device->SetCursorProperties(0, 0, nullptr));
}

// ---------------------------------------------------------------------------------
// Device loss.

bool qimScene::HandleDeviceLoss()
{
    // True means that the device was found lost or waiting for a reset in this call, whether or
    // not the reset worked. False covers a missing device, a working one and any other result.
    gfx::Device* device = m_device.Get();
    if (!device)
        return false;
    const gfx::Result state = device->TestCooperativeLevel();
    if (state == gfx::kErrDeviceLost) {
        // A lost device cannot be reset yet; the pause keeps a caller that polls from using up the
        // processor.
        platform::Sleep(100);
        return true;
    }
    if (state != gfx::kErrDeviceNotReset)
        return false;

    if (m_deviceObjectsExist)
        ReleaseOnDeviceLost();
    // The GUI keeps its pixels in a render target with or without a level's objects.
    m_gui.ReleaseDeviceObjects();
    // Reset gets a copy because it may write to the parameters; the stored ones change only after
    // success.
    gfx::PresentParams params = m_presentParams;
    if (gfx::Failed(device->Reset(params))) {
        LogMessage(&m_console, "Failed to reset");
        // A reset fails while resources in the device's default pool are still alive, so the names
        // left in the table show what was not released.
        for (const NamedDeviceResource& entry : m_namedResources)
            LogMessage(&m_console, "%s  = %p", entry.name.c_str(), entry.resource);
        // A program that cannot draw any more ends as a failure.
        platform::PostQuitMessage(1);
        return true;
    }
    // Stored before the objects are rebuilt, as their creation reads the back buffer format and
    // multisample type from here.
    m_presentParams = params;
    CreateSceneDeviceObjects();
    return true;
}
