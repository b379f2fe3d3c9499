#pragma once
// A small OpenGL device for pixel tests: 64 x 64, 32-bit, with a depth buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gfx/Device.h"
#include "platform/gfx/GlSystem.h"
#include "platform/gfx/ImageFile.h"
#include "platform/gfx/VertexFormat.h"
#include "support/PixelCompare.h"

namespace gfxtest {

using namespace platform::gfx;

// Screen-space vertex: x, y in pixels, z, 1/w, colour, one texture pair.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kScreenFvf = kFvfXyzRhw | kFvfDiffuse | kFvfTex1;

// World-space vertex with colour.
struct ColorVertex {
    float x, y, z;
    uint32_t color;
};
constexpr uint32_t kColorFvf = kFvfXyz | kFvfDiffuse;

// Writes rows of 32-bit ARGB pixels into level 0.
inline void Fill(Texture& texture, const std::vector<std::vector<uint32_t>>& rows)
{
    LockedRect locked;
    ASSERT_EQ(texture.LockRect(0, locked, nullptr, 0), kOk);
    for (size_t y = 0; y < rows.size(); ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * static_cast<size_t>(locked.pitch), rows[y].data(),
            rows[y].size() * 4);
    ASSERT_EQ(texture.UnlockRect(0), kOk);
}

class GlFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kSize = 64;

    // The fixture's device: its own window of the back buffer's size.
    static PresentParams SmallParams()
    {
        PresentParams pp;
        pp.backBufferWidth = kSize;
        pp.backBufferHeight = kSize;
        pp.backBufferFormat = Format::A8R8G8B8;
        pp.enableAutoDepthStencil = true;
        pp.autoDepthStencilFormat = Format::D24S8;
        pp.presentationInterval = kPresentIntervalImmediate;
        return pp;
    }

    void SetUp() override
    {
        system = CreateGlSystem();
        ASSERT_TRUE(system) << "the OpenGL tests need a display (run them under Xvfb)";
        PresentParams pp = SmallParams();
        ASSERT_EQ(system->CreateDevice(0, DeviceType::Hardware, nullptr, kCreateHardwareVertexProcessing, pp, device),
            kOk);
        // Unlit, untextured, no culling: each test switches on what it checks.
        device->SetRenderState(RenderState::Lighting, false);
        device->SetRenderState(RenderState::CullMode, CullMode::None);
        device->SetTextureStageState(0, TextureStageState::ColorOp, TextureOp::SelectArg1);
        device->SetTextureStageState(0, TextureStageState::ColorArg1, TextureArg::Diffuse);
        device->SetTextureStageState(0, TextureStageState::AlphaOp, TextureOp::SelectArg1);
        device->SetTextureStageState(0, TextureStageState::AlphaArg1, TextureArg::Diffuse);
    }

    void TearDown() override
    {
        device = nullptr;
        system = nullptr;
    }

    Image Capture()
    {
        Image image;
        EXPECT_EQ(CaptureBackBuffer(*device, image), kOk);
        return image;
    }

    void Clear(uint32_t color)
    {
        ASSERT_EQ(device->Clear(0, nullptr, kClearTarget | kClearDepth | kClearStencil, color, 1.0f, 0), kOk);
    }

    // A screen-space rectangle [x0, x1) x [y0, y1) of one colour, texture 0..1 across it.
    void DrawScreenRect(float x0, float y0, float x1, float y1, uint32_t color, float z = 0.5f)
    {
        ScreenVertex v[4] = {{x0, y0, z, 1.0f, color, 0.0f, 0.0f}, {x1, y0, z, 1.0f, color, 1.0f, 0.0f},
            {x0, y1, z, 1.0f, color, 0.0f, 1.0f}, {x1, y1, z, 1.0f, color, 1.0f, 1.0f}};
        ASSERT_EQ(device->SetVertexShader(kScreenFvf), kOk);
        ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(ScreenVertex)), kOk);
    }

    // Camera at the origin looking along +z, 90 degrees of view, square aspect.
    void SetCamera(float zNear = 1.0f, float zFar = 100.0f)
    {
        device->SetTransform(TransformKind::World, MatrixIdentity());
        device->SetTransform(TransformKind::View, MatrixLookAtLH({0, 0, 0}, {0, 0, 1}, {0, 1, 0}));
        device->SetTransform(TransformKind::Projection, MatrixPerspectiveFovLH(1.5707964f, 1.0f, zNear, zFar));
    }

    static bool Near(uint32_t argb, uint32_t expected, int tolerance = 2)
    {
        return ChannelsNear(argb, expected, tolerance, 4);
    }

    static uint32_t Rgb(uint32_t argb) { return argb & 0x00FFFFFF; }

    Ref<System> system;
    Ref<Device> device;
};

} // namespace gfxtest
