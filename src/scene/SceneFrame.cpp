// One frame: the water reflection, the scene in normal or motion-blur mode, the screen
// overlays, presentation and the AVI capture.
#include "scene/SceneFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/AviRecorder.h"
#include "core/Log.h"
#include "core/SettingParsers.h"
#include "env/Flowers.h"
#include "env/Water.h"
#include "env/Weather.h"
#include "level/SkyBox.h"
#include "platform/gfx/PixelFormat.h"
#include "platform/gfx/RenderToSurface.h"
#include "platform/gfx/VertexFormat.h"
#include "render/LightManager.h"
#include "render/ShadowManager.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

using platform::gfx::RenderState;
using platform::gfx::TextureStageState;
namespace gfx = platform::gfx;

// The float's integer part, kept inside the 32-bit range (NaN gives 0).
int32_t TruncateClamped(double value)
{
    // The NaN test has to come first: std::clamp passes a NaN straight through, and casting it to
    // an integer is undefined.
    if (std::isnan(value))
        return 0;
    // Both bounds are exact in a double, so after the clamp the cast is in range. It cuts toward
    // zero: 3.9 gives 3 and -3.9 gives -3.
    return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// A fog colour component 0..1 as its byte.
uint32_t ColourByte(float component)
{
    // The fraction is cut, not rounded: 0.5 gives 127.5 and so 127, 1.0 gives 255. The mask keeps
    // the result to eight bits, so it can't spill into the neighbouring channel when shifted into
    // a colour; components outside 0..1 wrap instead of saturating.
    return static_cast<uint32_t>(TruncateClamped(static_cast<double>(component) * 255.0)) & 0xFFu;
}

// The screen-space quad of a recorded frame.
struct ScreenVertex {
    // The position is already in screen pixels, so the transform matrices don't touch it. The
    // field order is the one the vertex format flags demand: position with rhw, then diffuse, then
    // the texture pair.
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
// Has to describe ScreenVertex exactly; a field added there needs its flag here, or the device
// reads the vertices shifted.
constexpr uint32_t kScreenVertexFvf = gfx::kFvfXyzRhw | gfx::kFvfDiffuse | gfx::kFvfTex1;
// The blur quad: position and one texture pair.
constexpr uint32_t kBlurQuadFvf = gfx::kFvfXyz | gfx::kFvfTex1;
// Three position floats and two texture floats: 12 + 8 bytes, matching kBlurQuadFvf.
constexpr uint32_t kBlurQuadStride = 20;

// The water's class is only declared so far: its own members are called without the
// sanitizer's type check, which would need its type information.
__attribute__((no_sanitize("vptr"))) void RenderWaterGodRays(qimWater* water, gfx::Device* device, qimScene* scene)
{
    water->RenderGodRays(device, scene);
}

} // namespace

// ---------------------------------------------------------------------------------
// Pure pieces.

FrameStatistics& GetFrameStatistics()
{
    // Built on the first call and kept until the process ends, so the reference stays valid and
    // callers read and write the one shared instance.
    static FrameStatistics statistics;
    return statistics;
}

bool ClampCaptureSize(int32_t width, int32_t height, uint32_t backBufferWidth, uint32_t backBufferHeight,
                      int32_t& outWidth, int32_t& outHeight)
{
    // Zeroed before the test, so a refused size leaves 0 x 0 and not the caller's old values.
    outWidth = 0;
    outHeight = 0;
    if (width <= 0 || height <= 0)
        return false;
    // Each direction is clamped by itself, so the aspect ratio can change: 640 x 480 on a 1024 x
    // 768 back buffer becomes 512 x 480.
    int32_t w = std::min(width, kCaptureSurfaceSize);
    int32_t h = std::min(height, kCaptureSurfaceSize);
    // Compared as unsigned: w is known to be positive here, and the result is never above w, so it
    // fits back into 32 signed bits.
    if (backBufferWidth > 0)
        w = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(w), backBufferWidth));
    if (backBufferHeight > 0)
        h = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(h), backBufferHeight));
    outWidth = w;
    outHeight = h;
    return true;
}

CaptureLevels MakeCaptureLevels(float videoBrightness, float videoContrast)
{
    CaptureLevels levels;
    // A setting of 1.0 is neutral and gives 0; 1.5 gives 127 and 0.5 gives -127, as the half is
    // cut toward zero.
    levels.brightness = TruncateClamped((static_cast<double>(videoBrightness) - 1.0) * 255.0);
    levels.contrast = TruncateClamped(static_cast<double>(videoContrast) * 255.0);
    return levels;
}

uint8_t AdjustCaptureByte(uint8_t value, const CaptureLevels& levels)
{
    // 64 bits: settings far out of range must not overflow.
    const int64_t v = (static_cast<int64_t>(value) + levels.brightness) * static_cast<int64_t>(levels.contrast);
    // Tested before the division, since a negative value cast to a byte would wrap round to some
    // bright shade.
    if (v < 0)
        return 0;
    // Up to 65535 the quotient is at most 255 and fits the byte. With brightness 0 and contrast
    // 255, a byte of 200 gives 51000 and so 199.
    if (v < 65536)
        return static_cast<uint8_t>(v / 256);
    return 255;
}

std::vector<uint8_t> ConvertCapturedFrame(const uint8_t* bits, int32_t pitch, int32_t width, int32_t height,
                                          const CaptureLevels& levels)
{
    std::vector<uint8_t> out;
    // Null bits or an empty size give an empty vector, whose data() must not be read as a frame.
    if (!bits || width <= 0 || height <= 0)
        return out;
    // Widened before multiplying, so the product isn't formed in 32 signed bits.
    out.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    uint8_t* write = out.data();
    // The read pointer is worked out anew for each row, because the pitch may be larger than width
    // x 4. At height 200, output row 0 starts at source offset 199 x pitch.
    for (int32_t row = 0; row < height; ++row) {
        // The file stores the image bottom-up.
        const uint8_t* read = bits + static_cast<ptrdiff_t>(height - 1 - row) * pitch;
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c)
                *write++ = AdjustCaptureByte(read[c], levels);
            // Steps over the fourth byte, the alpha, which the 24-bit output has no place for.
            read += 4;
        }
    }
    return out;
}

avi::BitmapInfoHeader MakeCaptureBitmapInfo(int32_t width, int32_t height)
{
    avi::BitmapInfoHeader info;
    info.size = static_cast<uint32_t>(avi::kBitmapHeaderSize);
    info.width = width;
    // A positive height marks a bitmap as bottom-up, which is the row order ConvertCapturedFrame
    // writes. Changing one means changing the other.
    info.height = height;
    info.planes = 1;
    info.bitCount = 24;
    info.compression = 0;
    info.sizeImage = static_cast<uint32_t>(height) * avi::DibStride(static_cast<uint32_t>(width), 24);
    info.xPelsPerMeter = 1024;
    info.yPelsPerMeter = 1024;
    info.clrUsed = 0;
    info.clrImportant = 0;
    return info;
}

void DrawScreenOverlays(gfx::Device* device, qimScene* scene, CSceneObject& gui, CSceneObject& console, bool freeFly)
{
    // The depth buffer still holds the 3D scene here, and with the test on, near geometry would
    // hide parts of the overlays.
    device->SetRenderState(RenderState::DepthEnable, false);
    if (!freeFly)
        gui.Render(device, scene);
    // Set after the GUI, so the console is drawn unblended whatever blend state the GUI left
    // behind.
    device->SetRenderState(RenderState::AlphaBlendEnable, false);
    console.Render(device, scene);
}

// ---------------------------------------------------------------------------------
// Scene fog, as the scene draw and the blurred reflection set it.

namespace {

void ApplySceneFog(gfx::Device* device, const gfx::Caps& caps, bool fogOn, const float colour[3], float start,
                   float end, float density)
{
    // Any one of these capabilities is enough for the fog to be switched on.
    const uint32_t fogCaps = gfx::kRasterFogTable | gfx::kRasterWFog | gfx::kRasterZFog;
    if ((caps.rasterCaps & fogCaps) != 0 && fogOn) {
        device->SetRenderState(RenderState::FogEnable, true);
        // Opaque alpha on top, then red, green and blue: 1.0, 0.5, 0.0 packs to 0xFFFF7F00.
        const uint32_t argb = 0xFF000000u | ColourByte(colour[0]) << 16 | ColourByte(colour[1]) << 8 |
            ColourByte(colour[2]);
        device->SetRenderState(RenderState::FogColor, argb);
        device->SetRenderState(RenderState::FogTableMode, gfx::FogMode::Linear);
        device->SetRenderStateF(RenderState::FogStart, start);
        device->SetRenderStateF(RenderState::FogEnd, end);
        // Linear fog is worked out from start and end alone; density counts only in the
        // exponential modes.
        device->SetRenderStateF(RenderState::FogDensity, density);
    } else {
        // Render states persist between draws, so fog has to be switched off explicitly or an
        // earlier pass's fog would stay on.
        device->SetRenderState(RenderState::FogEnable, false);
    }
}

} // namespace

// ---------------------------------------------------------------------------------
// The frame.

void qimScene::RenderWaterReflection(gfx::Device* device, int32_t& triangles)
{
    qimWater* water = m_currentLevel ? m_currentLevel->GetWater() : nullptr;
    // The reflection is drawn only on request: the flag is cleared at the end of this method, and
    // an early return leaves the triangle count as it was.
    if (!water || !m_waterReflectionPending)
        return;
    const bool blur = static_cast<bool>(m_blurTexture);
    if (ParseBool(GetProperty("WaterRefl"), false)) {
        // With the setting on, the mirror plane is fixed at height 0; otherwise it follows the
        // ground or object found under the eye.
        water->SetLevel(0.0f);
        if (blur)
            ApplySceneFog(device, m_caps, m_fogOn, m_fogColor, m_fogStart, m_fogEnd, m_fogDensity);
    } else {
        PickResult below;
        // The point 1000 units straight below the eye: from a height of 120 it lies at -880.
        const Vec3 down = m_eye - Vec3(0.0f, 1000.0f, 0.0f);
        // When the ray hits nothing, the water keeps the level it had.
        if (m_currentLevel->IntersectRay(below, m_eye, down))
            water->SetLevel(below.point.y);
        device->SetRenderState(RenderState::FogEnable, false);
        device->SetRenderState(RenderState::FogColor, 0xFF000000u);
        device->SetRenderStateF(RenderState::FogDensity, 1.0f);
        device->SetRenderStateF(RenderState::FogStart, 50.0f);
        device->SetRenderStateF(RenderState::FogEnd, 25000.0f);
        device->SetRenderState(RenderState::FogTableMode, gfx::FogMode::Linear);
    }
    // The culling side is swapped for the reflection in blur mode only, and put back right after,
    // since the state would otherwise carry over into the main picture.
    if (blur)
        device->SetRenderState(RenderState::CullMode, gfx::CullMode::Clockwise);
    // A negative answer leaves the count alone. A valid one replaces it, which works because
    // RenderFrame passes in 0 and adds the picture's triangles afterwards.
    const int32_t drawn = water->RenderReflection(device, this);
    if (drawn >= 0)
        triangles = drawn;
    if (blur)
        device->SetRenderState(RenderState::CullMode, gfx::CullMode::CounterClockwise);
    m_waterReflectionPending = false;
}

int32_t qimScene::RenderFrame()
{
    gfx::Device* device = m_device.Get();
    if (!device)
        return 0;
    // Leaves before any frame state is touched, so a pending water reflection is still pending for
    // the next frame.
    if (HandleDeviceLoss())
        return 0;

    m_renderMode = 3;
    // Both lists are emptied before the shadow manager and the scene draw run, so no entry of the
    // last frame is carried into this one.
    m_decalShadows.clear();
    m_shadowCasters.clear();
    device->SetRenderState(RenderState::FillMode, ParseBool(GetProperty("wire"), false) ? gfx::FillMode::Wireframe
                                                                                        : gfx::FillMode::Solid);

    int32_t triangles = 0;
    if (m_currentLevel) {
        // Shadows, lights and the reflection come before the picture's own scene is begun and
        // before its clear, so what they prepare is ready when the level is drawn.
        if (m_shadowManager)
            m_shadowManager->Render(device, this);
        if (m_lightManager)
            m_lightManager->Render(device, this);
        RenderWaterReflection(device, triangles);
    }

    // A depth format without stencil would make the whole clear fail.
    uint32_t clearFlags = gfx::kClearDepth;
    // Stencil is cleared only when stencil shadows are on and the depth format has it.
    if (m_stencilShadows && gfx::FormatHasStencil(GetDepthFormat()))
        clearFlags |= gfx::kClearStencil;
    if (m_clearTarget)
        clearFlags |= gfx::kClearTarget;

    // The picture inside a begun scene: cleared, the level, then the overlays.
    auto drawPicture = [&](bool withActors) {
        // The last frame ended with the overlays' depth test off, and the blur pass also turns
        // depth writes off and blending on. All three must be reset here or the level would be
        // drawn without depth sorting.
        device->SetRenderState(RenderState::DepthEnable, true);
        device->SetRenderState(RenderState::DepthWriteEnable, true);
        device->SetRenderState(RenderState::AlphaBlendEnable, false);
        device->Clear(0, nullptr, clearFlags, m_clearColor, 1.0f, 0);
        if (m_currentLevel) {
            // A negative result means no count and is left out of the sum.
            const int32_t drawn = Render(device, this);
            if (drawn >= 0)
                triangles += drawn;
            // The actors are drawn here only on the blur path, and their triangles aren't counted.
            if (withActors)
                m_actors.Render(device, this);
        }
        DrawScreenOverlays(device, this, m_gui, m_console, m_freeFly);
    };

    gfx::RenderToSurface* blurTarget = GetBlurTarget();
    // Blurring needs both the texture and the helper that renders into it; if either is absent,
    // the picture goes straight to the back buffer.
    if (!m_blurTexture || !blurTarget) {
        device->BeginScene();
        drawPicture(false);
        device->EndScene();
        device->Present(nullptr, nullptr);
    } else {
        gfx::Ref<gfx::Surface> target;
        m_blurTexture->GetSurfaceLevel(0, target);
        // The picture takes up only the viewport's part of the texture, which may be larger; the
        // recording quad below works out its texture range from that.
        blurTarget->BeginScene(target.Get(), &m_viewport);
        drawPicture(true);
        blurTarget->EndScene();

        // The new image goes over the last one with the blend factor's alpha.
        device->SetRenderState(RenderState::DepthEnable, false);
        device->SetRenderState(RenderState::DepthWriteEnable, false);
        device->SetRenderState(RenderState::AlphaBlendEnable, true);
        device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::SrcAlpha);
        device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::InvSrcAlpha);
        device->SetTextureStageState(0, TextureStageState::MaxMipLevel, 0u);
        device->SetTextureStageState(0, TextureStageState::MipMapLodBias, gfx::FloatBits(0.0f));
        device->SetTextureStageState(0, TextureStageState::MipFilter, gfx::TextureFilter::Point);
        // Colour comes from the texture alone and alpha from the texture factor alone, so the
        // vertices' diffuse colour has no influence on the result.
        device->SetTextureStageState(0, TextureStageState::ColorOp, gfx::TextureOp::SelectArg1);
        device->SetTextureStageState(0, TextureStageState::ColorArg1, gfx::TextureArg::Texture);
        device->SetTextureStageState(0, TextureStageState::ColorArg2, gfx::TextureArg::Texture);
        device->SetTextureStageState(0, TextureStageState::AlphaOp, gfx::TextureOp::SelectArg1);
        device->SetTextureStageState(0, TextureStageState::AlphaArg1, gfx::TextureArg::Factor);
        device->SetTextureStageState(0, TextureStageState::AlphaArg2, gfx::TextureArg::Factor);
        device->SetTextureStageState(0, TextureStageState::TexCoordIndex, 0u);
        device->SetTextureStageState(0, TextureStageState::TextureTransformFlags, gfx::TextureTransformFlags::Disable);
        // Ends the stage chain after stage 0, so settings left on stage 1 by the scene can't alter
        // the quad.
        device->SetTextureStageState(1, TextureStageState::ColorOp, gfx::TextureOp::Disable);
        device->SetTextureStageState(1, TextureStageState::AlphaOp, gfx::TextureOp::Disable);
        device->SetTexture(0, m_blurTexture.Get());
        device->SetTexture(1, nullptr);
        const gfx::Matrix identity = gfx::MatrixIdentity();
        // With all three matrices at identity, the blur quad's positions reach the clip space
        // unchanged.
        device->SetTransform(gfx::TransformKind::World, identity);
        device->SetTransform(gfx::TransformKind::View, identity);
        device->SetTransform(gfx::TransformKind::Projection, identity);

        // Full alpha replaces the old image entirely. It is used for one frame after a restart, so
        // that no outdated picture shines through.
        uint32_t alpha = 255;
        if (m_blurRestart) {
            m_blurRestart = false;
        } else {
            // Read from the script each frame. A value of 0.5 gives alpha 127, so the new image
            // counts for 127/255 and the old one for 128/255; the clamp keeps alpha within its
            // byte.
            const double scaled = static_cast<double>(m_scriptHost.GetLuaNumber("MBALPHA")) * 255.0;
            alpha = static_cast<uint32_t>(std::clamp(TruncateClamped(scaled), 0, 255));
        }
        // Alpha sits in the top byte: 127 gives 0x7FFFFFFF.
        const uint32_t factor = alpha << 24 | 0x00FFFFFFu;
        device->SetRenderState(RenderState::TextureFactor, factor);

        auto drawBlurQuad = [&]() {
            device->SetVertexShader(kBlurQuadFvf);
            device->SetStreamSource(0, m_blurQuad.Get(), kBlurQuadStride);
            device->DrawPrimitive(gfx::PrimitiveType::TriangleStrip, 0, 2);
            triangles += 2;
        };

        device->BeginScene();
        // While recording, the picture is scaled to the video's size in the top left corner of the
        // back buffer, from where CaptureFrame copies it pixel for pixel.
        if (!m_recording || !m_aviRecorder) {
            drawBlurQuad();
        } else {
            gfx::SurfaceDesc desc;
            m_blurTexture->GetLevelDesc(0, desc);
            // A zero size falls back to 1, so the divisions below are always defined.
            const float tw = desc.width ? static_cast<float>(desc.width) : 1.0f;
            const float th = desc.height ? static_cast<float>(desc.height) : 1.0f;
            // The texture range is drawn in by one texel on each side. With a texture 1024 wide
            // and a viewport of 800, u runs from 1/1024 to 799/1024, so filtering doesn't reach
            // past the picture's edge.
            const float u0 = 1.0f / tw;
            const float v0 = 1.0f / th;
            const float u1 = static_cast<float>(m_viewport.width) / tw - 1.0f / tw;
            const float v1 = static_cast<float>(m_viewport.height) / th - 1.0f / th;
            const avi::BitmapInfoHeader& info = m_aviRecorder->GetBitmapInfo();
            const float w = static_cast<float>(info.width);
            const float h = static_cast<float>(info.height);
            const ScreenVertex quad[4] = {
                {0.0f, 0.0f, 0.0f, 1.0f, factor, u0, v0},
                {w, 0.0f, 0.0f, 1.0f, factor, u1, v0},
                {w, h, 0.0f, 1.0f, factor, u1, v1},
                {0.0f, h, 0.0f, 1.0f, factor, u0, v1},
            };
            // Two triangles sharing the diagonal from the top left to the bottom right corner.
            static constexpr uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
            device->SetVertexShader(kScreenVertexFvf);
            device->DrawIndexedPrimitiveUP(gfx::PrimitiveType::TriangleList, 0, 4, 2, kIndices, gfx::Format::Index16,
                                           quad, sizeof(ScreenVertex));
        }
        device->EndScene();
        // Has to stand between EndScene and Present: the quad must be finished, and after
        // presenting the back buffer's content can't be relied on.
        if (m_recording && m_aviRecorder && m_aviRecorder->IsOpen())
            CaptureFrame(device);
        device->Present(nullptr, nullptr);
        // Without a recording, the same blend is drawn and presented a second time. The device
        // states set above still hold, and the count grows by 4 in all.
        if (!m_recording) {
            device->BeginScene();
            drawBlurQuad();
            device->EndScene();
            device->Present(nullptr, nullptr);
        }
    }

    // Both drawing paths end here, so no queued triangles survive into the next frame.
    ResetRenderQueue();
    return triangles;
}

void qimScene::CaptureFrame(gfx::Device* device)
{
    gfx::Ref<gfx::Surface> backBuffer;
    if (gfx::Failed(device->GetBackBuffer(0, backBuffer)) || !backBuffer)
        return;

    // The recorder's size was clamped to the capture surface and the back buffer when
    // the recording started.
    const avi::BitmapInfoHeader& info = m_aviRecorder->GetBitmapInfo();
    const int32_t w = std::min<int32_t>(info.width, kCaptureSurfaceSize);
    const int32_t h = std::min<int32_t>(info.height, kCaptureSurfaceSize);
    if (w <= 0 || h <= 0)
        return;

    // Created at the first capture and then reused. It has the full fixed size, so a recording of
    // another size needs no new surface.
    if (!m_captureSurface &&
        gfx::Failed(device->CreateImageSurface(kCaptureSurfaceSize, kCaptureSurfaceSize, gfx::Format::A8R8G8B8,
                                               m_captureSurface)))
        return;

    // Starts at the corner where RenderFrame placed the video-sized quad. The null destination
    // points in the copy below keep the same position on the capture surface.
    const gfx::Rect rect{0, 0, w, h};
    if (gfx::Failed(device->CopyRects(backBuffer.Get(), &rect, 1, m_captureSurface.Get(), nullptr)))
        LogMessage(&m_console, "Can't copy rect");

    gfx::LockedRect locked;
    if (gfx::Succeeded(m_captureSurface->LockRect(locked, &rect, gfx::kLockReadOnly)) && locked.bits) {
        // The settings are read for every frame, so a change takes effect in the middle of a
        // recording.
        const CaptureLevels levels = MakeCaptureLevels(ParseFloat(GetProperty("VideoBrightness"), 0.0f),
                                                       ParseFloat(GetProperty("VideoContrast"), 0.0f));
        const std::vector<uint8_t> pixels =
            ConvertCapturedFrame(static_cast<const uint8_t*>(locked.bits), locked.pitch, w, h, levels);
        // The pixels are a converted copy by now, so the surface is released before the recorder
        // starts writing.
        m_captureSurface->UnlockRect();
        m_aviRecorder->WriteFrame(pixels.data());
    }
}

bool qimScene::ToggleAviRecording(bool on)
{
    // Asking for the state already in force changes nothing, so a running recording isn't
    // restarted.
    if (on == m_recording)
        return true;
    if (!on) {
        if (m_aviRecorder) {
            // The scene owns the recorder: it is closed, deleted and set to null together, because
            // RenderFrame and CaptureFrame reach it through this pointer.
            m_aviRecorder->Close();
            delete m_aviRecorder;
            m_aviRecorder = nullptr;
        }
        m_recording = false;
        LogMessage(&m_console, "AVI recording stopped");
        return true;
    }

    const int32_t requestedWidth = ParseInt(GetProperty("VideoWidth"), 320);
    const int32_t requestedHeight = ParseInt(GetProperty("VideoHeight"), 200);
    // Without a device or back buffer these stay 0, which ClampCaptureSize takes as no limit from
    // that side.
    uint32_t backWidth = 0;
    uint32_t backHeight = 0;
    if (m_device) {
        gfx::Ref<gfx::Surface> backBuffer;
        if (gfx::Succeeded(m_device->GetBackBuffer(0, backBuffer)) && backBuffer) {
            const gfx::SurfaceDesc desc = backBuffer->GetDesc();
            backWidth = desc.width;
            backHeight = desc.height;
        }
    }
    int32_t width = 0;
    int32_t height = 0;
    if (!ClampCaptureSize(requestedWidth, requestedHeight, backWidth, backHeight, width, height)) {
        LogMessage(&m_console, "Can't record AVI of %dx%d pixels", requestedWidth, requestedHeight);
        // The answer is true even when no recording begins; m_recording tells whether one is
        // running.
        return true;
    }

    uint8_t header[avi::kBitmapHeaderSize];
    MakeCaptureBitmapInfo(width, height).ToBytes(header);
    // Counted up before the file is opened, so the first file is video01.avi and a failed attempt
    // uses up its number.
    ++m_recordingCounter;
    char name[32];
    // Two digits are the minimum, not the limit: the hundredth is video100.avi. Even the longest
    // 32-bit number fits the buffer.
    std::snprintf(name, sizeof name, "video%02d.avi", m_recordingCounter);
    auto* recorder = new CAviRecorder(name, header, kRecordingFrameRate);
    // Zero means success. On failure the status text has to be read before the recorder is
    // deleted.
    if (recorder->Open() != 0) {
        LogMessage(&m_console, "Can't record AVI [%s]: %s", name, recorder->GetStatus().c_str());
        delete recorder;
        return true;
    }
    // Handed to the scene only once it is open, so the frame code never meets a recorder that
    // failed to start.
    m_aviRecorder = recorder;
    LogMessage(&m_console, "Recording AVI: %s", name);
    m_recording = true;
    return true;
}

// ---------------------------------------------------------------------------------
// The scene's draw, called by the frame and again by the water for its passes.

int32_t qimScene::Render(gfx::Device* device, qimScene* scene)
{
    // The caller may pass no scene; the Caustics setting is then read from this one.
    qimScene* settings = scene ? scene : this;
    RestartDynamicVBs();
    GetFrameStatistics().caustics = ParseBool(settings->GetProperty("Caustics"), true);
    const bool waterRefl = ParseBool(GetProperty("WaterRefl"), false);
    // An earlier draw may have ended with the biased projection, which the end of this method
    // switches to, so each draw starts by setting the normal one.
    UseNormalProjection();

    CLoadedLevel* level = m_currentLevel;
    qimWater* water = level ? level->GetWater() : nullptr;
    CSceneObject* waterObject = water;
    int32_t count = 0;
    bool skyEmpty = true; // nothing of the sky drawn, as the highlight pass asks
    // Sky, weather and the sun light hook are skipped only for a reflection pass with WaterRefl
    // off; skyEmpty then stays true.
    if (!(m_reflectionPass && !waterRefl)) {
        // A level's sky box stands in for the sky dome.
        if (qimSkyBox* skyBox = level ? level->GetSkyBox() : nullptr) {
            const int32_t drawn = skyBox->Render(device, this);
            if (drawn >= 0)
                count = drawn;
            skyEmpty = false;
        } else if (m_skyDomeOn) {
            const int32_t drawn = m_skyDome.Render(device, this);
            if (drawn >= 0)
                count = drawn;
            skyEmpty = m_skyDome.LeftHighlightEmpty();
        }
        // Weather that is switched on makes the sky count as not empty, even when its draw reports
        // no triangles.
        if (CSceneObject* weather = m_weather; weather && m_weatherOn) {
            const int32_t drawn = weather->Render(device, this);
            if (drawn >= 0)
                count += drawn;
            skyEmpty = false;
        }
        // The sun light for the level, filtered by the level's hook; the flag is the
        // camera being under water.
        m_skyDome.CallFilterLightHook(this, device, water && water->IsUnderwater());
    }
    // This pass wants only the sky: the answer goes out through m_skyOnlyPassEmpty, and the
    // triangle count is reported as 0.
    if (m_skyOnlyPass) {
        m_skyOnlyPassEmpty = skyEmpty;
        return 0;
    }

    // Set after the sky, so it governs the level and not the sky drawn above.
    ApplySceneFog(device, m_caps, m_fogOn, m_fogColor, m_fogStart, m_fogEnd, m_fogDensity);

    // A reflection without the city ends with the sky and the weather.
    if (m_reflectionPass && !m_reflectCity)
        return count;
    if (!level)
        return count;

    if (!m_reflectionPass && !m_waterPass) {
        // What an opaque sea hides is cut away before it is shaded.
        float hidden = 0.0f;
        // The order of the tests matters: the water must exist and be renderable before it is
        // asked, and hidden is used only when the answer is true.
        const bool cut = water && water->IsRenderable() && water->HidesBelow(m_eye, hidden);
        if (cut) {
            // The plane keeps points whose y - hidden is not negative. With hidden at 12, a point
            // at height 15 gives 3 and stays, one at 10 gives -2 and is cut.
            const float plane[4] = {0.0f, 1.0f, 0.0f, -hidden};
            device->SetClipPlane(0, plane);
            // The value is a bit mask; bit 0 stands for plane 0, set just above.
            device->SetRenderState(RenderState::ClipPlaneEnable, 1u);
            SetPassClipPlane(plane);
        }
        for (int32_t i = 0; i < level->GetObjectCount(); ++i) {
            CSceneObject* object = level->GetObject(i);
            if (object && object->IsRenderable())
                count += object->Render(device, scene);
        }
        // Walked over a copy, since a drawing object may add to the list; then emptied.
        std::vector<CSceneObject*>& deferredList = level->GetDeferredDraws();
        const std::vector<CSceneObject*> deferred = deferredList;
        for (CSceneObject* object : deferred) {
            const int32_t drawn = object->Render(device, scene);
            if (drawn >= 0)
                count += drawn;
        }
        deferredList.clear();
        if (CSceneObject* flowers = m_flowers) {
            const int32_t drawn = flowers->Render(device, scene);
            if (drawn > 0)
                count += drawn;
        }
        // The cut ends before the shadows, the water and the queue are drawn, and both the device
        // state and the pass plane must be undone together.
        if (cut) {
            device->SetRenderState(RenderState::ClipPlaneEnable, 0u);
            SetPassClipPlane(nullptr);
        }
        if (m_shadowManager)
            m_shadowManager->UpdateShadows(device, this);
        // From here on the biased projection applies: to the water, the decal shadows and the
        // queued triangles.
        UseBiasedProjection();
        if (waterObject && waterObject->IsRenderable()) {
            const int32_t drawn = waterObject->Render(device, scene);
            if (drawn >= 0)
                count += drawn;
        }
        RenderDecalShadows(device);
        // A negative result is raised to 0 first, since as an unsigned number it would show up as
        // billions of triangles. The queue's triangles go to the statistics and not into count.
        GetFrameStatistics().alphaTriangles = static_cast<uint32_t>(std::max(FlushRenderQueue(device), 0));
        if (water)
            RenderWaterGodRays(water, device, scene);
        return count;
    }

    // The reflection with the city mirrored in it, or the water's own pass.
    if (m_reflectCity) {
        // The mirrored city consists of the level's static objects only; the loop over all its
        // objects below depends on WaterRefl.
        for (CSceneObject* object : level->GetStaticObjects()) {
            if (object && object->IsRenderable()) {
                const int32_t drawn = object->Render(device, scene);
                if (drawn >= 0)
                    count += drawn;
            }
        }
    }
    if (waterRefl) {
        for (int32_t i = 0; i < level->GetObjectCount(); ++i) {
            CSceneObject* object = level->GetObject(i);
            if (object && object->IsRenderable())
                count += object->Render(device, scene);
        }
    }
    UseBiasedProjection();
    GetFrameStatistics().alphaTriangles = static_cast<uint32_t>(std::max(FlushRenderQueue(device), 0));
    // This pass runs ahead of or inside another draw, so its queue is emptied here and its
    // triangles can't turn up in the main picture. The main branch above leaves that to
    // RenderFrame.
    ResetRenderQueue();
    return count;
}
