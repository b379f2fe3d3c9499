/*
 * Runs one scene at a time into a surface the caller hands in. BeginScene stores the device's
 * targets and viewport, binds its own and starts the scene; EndScene finishes it and binds the
 * stored ones again. m_inScene ties the two together: a second BeginScene, or an EndScene without
 * a scene, is refused. A surface without render-target usage is drawn through m_scratch and filled
 * by a copy in EndScene.
 */
#include "platform/gfx/RenderToSurface.h"

namespace platform::gfx {

RenderToSurface::RenderToSurface(Device& device, const RenderToSurfaceDesc& desc) : m_device(&device), m_desc(desc) {}

RenderToSurface::~RenderToSurface()
{
    if (m_inScene)
        EndScene();
}

Result RenderToSurface::GetDevice(Ref<Device>& out)
{
    out = m_device;
    return kOk;
}

Result RenderToSurface::MakeSurfaces()
{
    // Makes the depth buffer just when one is wanted and absent, so BeginScene can call this for
    // every scene and a reset can call it after OnLostDevice has dropped the buffer.
    if (m_desc.depthStencil && !m_depth)
        return m_device->CreateDepthStencilSurface(m_desc.width, m_desc.height, m_desc.depthStencilFormat, 0, m_depth);
    return kOk;
}

Result RenderToSurface::BeginScene(Surface* surface, const Viewport* viewport)
{
    if (m_inScene || !surface)
        return kErrInvalidCall;
    SurfaceDesc sd = surface->GetDesc();
    if (sd.width > m_desc.width || sd.height > m_desc.height)
        return kErrInvalidCall;
    if (Result r = MakeSurfaces(); Failed(r))
        return r;
    Surface* color = surface;
    m_viaScratch = !(sd.usage & kUsageRenderTarget);
    if (m_viaScratch) {
        SurfaceDesc scratch = m_scratch ? m_scratch->GetDesc() : SurfaceDesc{};
        // The scratch target takes the surface's size, not the helper's, since EndScene copies it
        // whole. It is kept for the next scene and remade when a surface of another size arrives.
        if (!m_scratch || scratch.width != sd.width || scratch.height != sd.height) {
            m_scratch = nullptr;
            Format format = m_desc.format == Format::Unknown ? Format::A8R8G8B8 : m_desc.format;
            if (Failed(m_device->CreateRenderTarget(sd.width, sd.height, format, 0, false, m_scratch)))
                if (Result r = m_device->CreateRenderTarget(sd.width, sd.height, Format::A8R8G8B8, 0, false, m_scratch);
                    Failed(r))
                    return r;
        }
        color = m_scratch.Get();
    }
    m_device->GetRenderTarget(m_savedColor);
    m_savedDepth = nullptr;
    m_device->GetDepthStencilSurface(m_savedDepth);
    m_device->GetViewport(m_savedViewport);
    if (Result r = m_device->SetRenderTarget(color, m_depth.Get()); Failed(r)) {
        m_savedColor = m_savedDepth = nullptr;
        return r;
    }
    Result r = viewport ? m_device->SetViewport(*viewport) : kOk;
    if (Succeeded(r))
        r = m_device->BeginScene();
    // A half-started scene is undone here, because m_inScene is still false and EndScene would
    // refuse to do it.
    if (Failed(r)) {
        m_device->SetRenderTarget(m_savedColor.Get(), m_savedDepth.Get());
        m_device->SetViewport(m_savedViewport);
        m_savedColor = m_savedDepth = nullptr;
        return r;
    }
    m_target = Ref<Surface>(surface);
    m_inScene = true;
    return kOk;
}

Result RenderToSurface::EndScene()
{
    if (!m_inScene)
        return kErrInvalidCall;
    m_inScene = false;
    Result result = m_device->EndScene();
    if (m_viaScratch && Succeeded(result))
        result = m_device->CopyRects(m_scratch.Get(), nullptr, 0, m_target.Get(), nullptr);
    // Runs even after a failed scene or copy, so the device does not keep the helper's targets;
    // the earlier failure is the one returned.
    Result restored = m_device->SetRenderTarget(m_savedColor.Get(), m_savedDepth.Get());
    m_device->SetViewport(m_savedViewport);
    m_target = m_savedColor = m_savedDepth = nullptr;
    return Failed(result) ? result : restored;
}

Result RenderToSurface::OnLostDevice()
{
    // The scene must end before the surfaces go, as its copy reads m_scratch.
    if (m_inScene)
        EndScene();
    m_depth = nullptr;
    m_scratch = nullptr;
    return kOk;
}

Result RenderToSurface::OnResetDevice() { return MakeSurfaces(); }

Result CreateRenderToSurface(Device& device, uint32_t width, uint32_t height, Format format, bool depthStencil,
    Format depthStencilFormat, Ref<RenderToSurface>& out)
{
    out = nullptr;
    if (width == 0 || height == 0)
        return kErrInvalidCall;
    RenderToSurfaceDesc desc{width, height, format, depthStencil, depthStencilFormat};
    auto* helper = new RenderToSurface(device, desc);
    Ref<RenderToSurface> holder = Ref<RenderToSurface>::Adopt(helper);
    if (Result r = helper->OnResetDevice(); Failed(r))
        return r;
    out = std::move(holder);
    return kOk;
}

} // namespace platform::gfx
