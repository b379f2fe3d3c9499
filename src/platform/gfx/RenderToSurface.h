#pragma once
// The render-to-surface helper: draws a scene into any surface of its size (a texture
// level, a render target, an image surface) with a depth buffer of its own when asked,
// and puts the device's targets and viewport back afterwards. Surfaces that cannot be
// drawn into directly get the picture through a render target of the helper's own.
#include <cstdint>

#include "platform/gfx/Device.h"

namespace platform::gfx {

struct RenderToSurfaceDesc {
    uint32_t width = 0, height = 0;
    Format format = Format::Unknown;
    bool depthStencil = false;
    Format depthStencilFormat = Format::Unknown;
};

class RenderToSurface : public RefCounted {
public:
    RenderToSurface(Device& device, const RenderToSurfaceDesc& desc);
    // A scene still open is ended, so the device gets its targets back.
    ~RenderToSurface() override;

    RenderToSurfaceDesc GetDesc() const { return m_desc; }
    Result GetDevice(Ref<Device>& out);
    // Makes `surface` the target (with the helper's depth buffer) and begins a scene; a
    // null viewport covers the surface.
    Result BeginScene(Surface* surface, const Viewport* viewport);
    // Ends the scene, delivers the picture and restores the device's targets.
    Result EndScene();
    // Device loss: the helper's own surfaces go, and come back on reset.
    Result OnLostDevice();
    Result OnResetDevice();

private:
    Result MakeSurfaces();

    Ref<Device> m_device;
    RenderToSurfaceDesc m_desc;
    Ref<Surface> m_depth, m_scratch;
    Ref<Surface> m_target, m_savedColor, m_savedDepth;
    Viewport m_savedViewport;
    bool m_inScene = false;
    bool m_viaScratch = false;
};

// Fails when the device cannot make the depth buffer asked for.
Result CreateRenderToSurface(Device& device, uint32_t width, uint32_t height, Format format, bool depthStencil,
    Format depthStencilFormat, Ref<RenderToSurface>& out);

} // namespace platform::gfx
