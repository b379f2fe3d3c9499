#pragma once
#include <cstdint>
#include <memory>

#include "platform/gfx/Device.h"

namespace gfx = platform::gfx;

// Draws into a surface other than the back buffer: BeginScene makes the surface (and the
// helper's own depth buffer, when it has one) the render target with the given viewport,
// EndScene puts the previous target, depth buffer and viewport back.
class CRenderToSurface {
public:
    // Size and format of the surfaces it draws into; a depth buffer of depthFormat when
    // withDepth is set.
    static gfx::Result Create(gfx::Device& device, uint32_t width, uint32_t height, gfx::Format format,
                              bool withDepth, gfx::Format depthFormat, std::unique_ptr<CRenderToSurface>& out);
    ~CRenderToSurface();

    CRenderToSurface(const CRenderToSurface&) = delete;
    CRenderToSurface& operator=(const CRenderToSurface&) = delete;

    // Width, height and format of the targets; the depth format when it has a buffer.
    const gfx::SurfaceDesc& GetDesc() const { return m_desc; }
    bool HasDepth() const { return static_cast<bool>(m_depth); }
    gfx::Format GetDepthFormat() const { return m_depthFormat; }
    gfx::Surface* GetDepthSurface() const { return m_depth.Get(); }

    // A null viewport covers the whole target.
    gfx::Result BeginScene(gfx::Surface* target, const gfx::Viewport* viewport);
    gfx::Result EndScene();

private:
    CRenderToSurface() = default;

    gfx::Ref<gfx::Device> m_device;
    gfx::SurfaceDesc m_desc;
    gfx::Format m_depthFormat = gfx::Format::Unknown;
    gfx::Ref<gfx::Surface> m_depth;
    // What BeginScene replaced.
    gfx::Ref<gfx::Surface> m_savedTarget;
    gfx::Ref<gfx::Surface> m_savedDepth;
    gfx::Viewport m_savedViewport;
    bool m_active = false;
    bool m_begunScene = false;
};
