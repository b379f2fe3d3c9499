/*
 * Redirects drawing into another surface and afterwards puts the device back as it was. Create
 * makes the helper, with a depth buffer if asked for. BeginScene and EndScene then work as a pair:
 * the first saves the device's targets and viewport in members, the second restores them, and
 * m_active refuses a nested begin or an unmatched end.
 */
#include "render/RenderToSurface.h"

gfx::Result CRenderToSurface::Create(gfx::Device& device, uint32_t width, uint32_t height, gfx::Format format,
                                     bool withDepth, gfx::Format depthFormat, std::unique_ptr<CRenderToSurface>& out)
{
    out.reset();
    if (width == 0 || height == 0)
        return gfx::kErrInvalidCall;
    std::unique_ptr<CRenderToSurface> helper(new CRenderToSurface());
    helper->m_device = gfx::Ref<gfx::Device>(&device);
    helper->m_desc.width = width;
    helper->m_desc.height = height;
    helper->m_desc.format = format;
    helper->m_desc.usage = gfx::kUsageRenderTarget;
    if (withDepth) {
        helper->m_depthFormat = depthFormat;
        // A failure here leaves out null, since the helper is handed over only once it is
        // complete.
        const gfx::Result r = device.CreateDepthStencilSurface(width, height, depthFormat, 0, helper->m_depth);
        if (gfx::Failed(r))
            return r;
    }
    out = std::move(helper);
    return gfx::kOk;
}

CRenderToSurface::~CRenderToSurface()
{
    // Destroying the helper between begin and end still restores the device.
    if (m_active)
        EndScene();
}

gfx::Result CRenderToSurface::BeginScene(gfx::Surface* target, const gfx::Viewport* viewport)
{
    if (!target || m_active)
        return gfx::kErrInvalidCall;
    gfx::Device& device = *m_device;
    // Must come before SetRenderTarget, which replaces these bindings.
    device.GetRenderTarget(m_savedTarget);
    device.GetDepthStencilSurface(m_savedDepth);
    device.GetViewport(m_savedViewport);
    if (gfx::Result r = device.SetRenderTarget(target, m_depth.Get()); gfx::Failed(r)) {
        m_savedTarget = nullptr;
        m_savedDepth = nullptr;
        return r;
    }
    m_active = true;
    if (viewport)
        device.SetViewport(*viewport);
    // Inside the frame's own scene the device is already drawing; only a scene begun
    // here is ended here.
    m_begunScene = gfx::Succeeded(device.BeginScene());
    return gfx::kOk;
}

gfx::Result CRenderToSurface::EndScene()
{
    if (!m_active)
        return gfx::kErrInvalidCall;
    gfx::Device& device = *m_device;
    if (m_begunScene)
        device.EndScene();
    m_begunScene = false;
    const gfx::Result r = device.SetRenderTarget(m_savedTarget.Get(), m_savedDepth.Get());
    // Set after the target, because in Direct3D changing the render target resets the viewport.
    device.SetViewport(m_savedViewport);
    m_savedTarget = nullptr;
    m_savedDepth = nullptr;
    m_active = false;
    return r;
}
