#pragma once
// The --features scene of gfx-demo: eight panels, each showing one part of the device
// layer at work (lights, fog, cube-map reflection, projected textures, render to
// texture, block-compressed textures with mip chains, a vertex shader, dot product 3).
#include <cstdint>

#include "platform/gfx/Device.h"
#include "platform/gfx/Mesh.h"
#include "platform/gfx/RenderToSurface.h"

class FeatureScene {
public:
    // False, with a message on standard error, when a resource cannot be made.
    bool Build(platform::gfx::Device& device);
    platform::gfx::Result Draw(platform::gfx::Device& device, float time, uint32_t width, uint32_t height);

private:
    bool BuildTextures(platform::gfx::Device& device);
    bool BuildShader(platform::gfx::Device& device);
    void Panel(platform::gfx::Device& device, int index, uint32_t width, uint32_t height);
    void DrawLights(platform::gfx::Device& device, float time);
    void DrawFog(platform::gfx::Device& device, float time);
    void DrawReflection(platform::gfx::Device& device, float time);
    void DrawProjection(platform::gfx::Device& device, float time);
    void DrawRenderTarget(platform::gfx::Device& device, float time);
    void DrawCompressed(platform::gfx::Device& device, float time);
    void DrawShader(platform::gfx::Device& device, float time);
    void DrawDot3(platform::gfx::Device& device, float time);

    platform::gfx::Ref<platform::gfx::Mesh> m_sphere, m_ball;
    platform::gfx::Ref<platform::gfx::CubeTexture> m_cube;
    platform::gfx::Ref<platform::gfx::Texture> m_checker, m_target, m_compressed, m_normalMap;
    platform::gfx::Ref<platform::gfx::RenderToSurface> m_helper;
    uint32_t m_shader = 0;
    platform::gfx::Viewport m_panel;
};
