/*
 * Creates and drops what the water needs from the device: the screen quad, the reflection,
 * refraction, highlight and blur images, and the bump textures. CreateDeviceObjects starts with a
 * release, so it can be called again, and it releases everything once more when the quad or an
 * image cannot be had. Bump frames and the scene's textures and materials are optional and do not
 * make it fail. Scene properties choose the optional parts, and EMBM is also written back when a
 * frame proves unusable.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Log.h"
#include "core/PackStream.h"
#include "core/SettingParsers.h"
#include "env/Water.h"
#include "env/WaterBump.h"
#include "platform/gfx/RenderToSurface.h"
#include "platform/gfx/TextureLoading.h"
#include "platform/gfx/VertexFormat.h"
#include "scene/Scene.h"

namespace {

constexpr uint32_t kDefaultTargetSize = 256;

// A whole file through the archives; empty when missing or unreadable.
std::vector<uint8_t> ReadPackedFile(const char* path)
{
    std::vector<uint8_t> bytes;
    PackStream* stream = PackStreamOpen(path, "rb");
    if (!stream)
        return bytes;
    uint8_t buffer[65536];
    for (;;) {
        const size_t n = PackStreamRead(buffer, 1, sizeof(buffer), stream);
        bytes.insert(bytes.end(), buffer, buffer + n);
        // A short read marks the end: 100000 bytes arrive as 65536 and 34464. A file that is an
        // exact multiple of the buffer takes one more read, which adds nothing. The size test
        // stops the loop once more than 64 MB has been gathered.
        if (n < sizeof(buffer) || bytes.size() > (64u << 20))
            break;
    }
    PackStreamClose(stream);
    return bytes;
}

bool CreateTarget(gfx::Device& device, uint32_t width, uint32_t height, gfx::Format format, uint32_t usage,
                  gfx::Ref<gfx::Texture>& out)
{
    // Render targets have to live in the default pool. Plain textures go in the managed pool,
    // where the runtime keeps a copy and restores them after a device loss.
    const gfx::Pool pool = usage ? gfx::Pool::Default : gfx::Pool::Managed;
    return !gfx::Failed(device.CreateTexture(width, height, 1, usage, format, pool, out)) && out;
}

} // namespace

bool qimWater::ReleaseDeviceObjects()
{
    m_reflection = {};
    m_blurredReflection = {};
    m_refraction = {};
    m_highlight = {};
    // The flag describes the highlight image just dropped, so it must not carry over to a new one.
    m_highlightEmpty = false;
    ReleaseSurfaceBuffers();
    m_screenQuad = {};
    m_bumpTexture = {};
    for (auto& frame : m_bumpFrames)
        frame = {};
    // The materials are looked up in the scene by name, so the pointers are only forgotten here,
    // not freed.
    m_material1 = nullptr;
    m_material2 = nullptr;
    return true;
}

bool qimWater::CreateDeviceObjects(gfx::Device* device, qimScene* scene)
{
    // Comes before the argument check, so a call with a null device or scene still drops the old
    // objects.
    ReleaseDeviceObjects();
    if (!device || !scene)
        return false;

    // Full-screen strip for the blur pass: x, y, z, u, v.
    static const float kQuad[4][5] = {
        {-1.0f, -1.0f, 0.5f, 0.0f, 1.0f},
        {-1.0f, 1.0f, 0.5f, 0.0f, 0.0f},
        {1.0f, -1.0f, 0.5f, 1.0f, 1.0f},
        {1.0f, 1.0f, 0.5f, 1.0f, 0.0f},
    };
    void* data = nullptr;
    // The tests run in order, so the lock is tried only on a buffer that exists, and `data` is
    // valid once all have passed. The buffer holds 4 vertices of 5 floats, 80 bytes.
    if (gfx::Failed(device->CreateVertexBuffer(sizeof(kQuad), gfx::kUsageWriteOnly | scene->GetDynamicVBUsage(),
                                               gfx::kFvfXyz | gfx::kFvfTex1, gfx::Pool::Default, m_screenQuad)) ||
        !m_screenQuad || gfx::Failed(m_screenQuad->Lock(0, 0, &data, 0)) || !data) {
        LogMessage(GetLogConsole(), "%s", "Water: cannot create the screen quad");
        ReleaseDeviceObjects();
        return false;
    }
    std::memcpy(data, kQuad, sizeof(kQuad));
    m_screenQuad->Unlock();

    // Off unless the property is set. A refused texture leaves m_bumpTexture null and creation
    // goes on.
    if (ParseBool(scene->GetProperty("WaterBump"), false)) {
        const float s1 = ParseFloat(scene->GetProperty("WaterBumpS1"), 64.0f);
        const float s2 = ParseFloat(scene->GetProperty("WaterBumpS2"), 32.0f);
        const float s3 = ParseFloat(scene->GetProperty("WaterBumpS3"), 0.85f);
        const float r1 = ParseFloat(scene->GetProperty("WaterBumpR1"), 75.0f);
        const float r2 = ParseFloat(scene->GetProperty("WaterBumpR2"), 75.0f);
        m_bumpTexture = CreateBumpTexture(device, 256, 256, ProceduralBump(256, 256, s1, s2, s3, r1, r2));
    }

    // The images take the size and format of the scene's off-screen surface when it has one,
    // otherwise 256 x 256 with alpha.
    uint32_t width = kDefaultTargetSize;
    uint32_t height = kDefaultTargetSize;
    gfx::Format format = gfx::Format::A8R8G8B8;
    if (gfx::RenderToSurface* target = scene->GetRenderToSurface()) {
        width = target->GetDesc().width;
        height = target->GetDesc().height;
        format = target->GetDesc().format;
    }
    uint32_t levels = 1;
    uint32_t usage = gfx::kUsageRenderTarget;
    // The check adjusts size, level count and format in place, and the images below are made with
    // the adjusted values. If no render target will do, usage 0 asks for ordinary managed textures
    // instead, and CreateTarget picks its pool from that same usage.
    if (gfx::Failed(gfx::CheckTextureRequirements(*device, &width, &height, &levels, usage, &format,
                                                  gfx::Pool::Default))) {
        usage = 0;
        if (gfx::Failed(gfx::CheckTextureRequirements(*device, &width, &height, &levels, usage, &format,
                                                      gfx::Pool::Managed))) {
            LogMessage(GetLogConsole(), "%s", "Water: no usable format for the reflection textures");
            ReleaseDeviceObjects();
            return false;
        }
    }
    const bool blur = ParseBool(scene->GetProperty("WaterBlur"), false);
    // The blurred image is soft light on moving water, and the refraction is seen through
    // the ripples and the water's tint: half the size each way holds either, for a quarter
    // of the texels to draw, blur and sample. The reflection and the highlight keep their
    // size: a sun drawn coarser glitters on the waves.
    const uint32_t halfWidth = std::max(width / 2, 1u), halfHeight = std::max(height / 2, 1u);
    // A 512 x 512 reflection goes with a 256 x 256 refraction and blur. The blurred image is made
    // only when WaterBlur is on and stays null otherwise.
    if (!CreateTarget(*device, width, height, format, usage, m_reflection) ||
        !CreateTarget(*device, halfWidth, halfHeight, format, usage, m_refraction) ||
        !CreateTarget(*device, width, height, format, usage, m_highlight) ||
        (blur && !CreateTarget(*device, halfWidth, halfHeight, format, usage, m_blurredReflection))) {
        LogMessage(GetLogConsole(), "%s", "Water: cannot create the reflection textures");
        ReleaseDeviceObjects();
        return false;
    }
    // Without blur the device is not asked, and the flag is cleared from any earlier creation.
    m_blurInOnePass = blur && BlursInOnePass(device);

    if (ParseBool(scene->GetProperty("EMBM"), true)) {
        for (int32_t n = 0; n < kBumpFrameCount; ++n) {
            char path[64];
            std::snprintf(path, sizeof(path), ".\\bumpmap\\bumpmap%02d_bump.tga", static_cast<int>(n));
            const std::vector<uint8_t> bytes = ReadPackedFile(path);
            // A frame that is missing or cannot be decoded leaves its slot null and the loop goes
            // on, so users of m_bumpFrames must expect gaps.
            if (bytes.empty())
                continue;
            gfx::Ref<gfx::Texture> heights;
            // Asks for one level in system memory as A8R8G8B8, which can be locked for reading and
            // is a format BuildBumpFromHeightMap accepts.
            if (gfx::Failed(gfx::CreateTextureFromFileInMemoryEx(
                    *device, bytes.data(), bytes.size(), gfx::kDefaultValue, gfx::kDefaultValue, 1, 0,
                    gfx::Format::A8R8G8B8, gfx::Pool::SystemMem, gfx::kFilterTriangle, gfx::kDefaultValue, 0,
                    nullptr, heights)) ||
                !heights)
                continue;
            m_bumpFrames[n] = BuildBumpFromHeightMap(device, heights.Get());
            // Unlike a missing file, a failed conversion ends bump mapping altogether. The frames
            // already made are dropped, and with the property now false a later
            // CreateDeviceObjects skips the loop.
            if (!m_bumpFrames[n]) {
                LogMessage(GetLogConsole(), "Water: bump frame %d cannot be converted, EMBM switched off",
                           static_cast<int>(n));
                for (auto& frame : m_bumpFrames)
                    frame = {};
                scene->SetProperty("EMBM", "false");
                break;
            }
        }
    }

    // Each texture is fetched under the same name it was loaded by. A failed load is no error
    // here.
    if (scene->LoadTexture(".\\Textures\\", "water\\ocean"))
        m_oceanTexture = scene->FindTexture("water\\ocean");
    if (scene->LoadTexture(".\\Textures\\", "water\\foam"))
        m_foamTexture = scene->FindTexture("water\\foam");
    m_material1 = scene->FindMaterial("water1");
    m_material2 = scene->FindMaterial("water2");
    // The new images have no content yet, so the alternation between them starts over.
    m_parity = 0;
    m_nextTurn = 0.0f;
    return true;
}
