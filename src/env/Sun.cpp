/*
 * Draws the sun as a textured, additively blended quad 500 units from the camera in the direction
 * the sky supplies. Each call takes direction and colour from the sky, writes four vertices into
 * the scene's streaming buffer and sets the states it needs. In the normal pass the quad is drawn
 * once. In the sky-only pass it is repeated as a vertical column, and m_columnDrawn records
 * whether that column was in view.
 */
#include "env/Sun.h"

#include <algorithm>
#include <cmath>

#include "env/Water.h"
#include "render/DynamicVB.h"
#include "render/Frustum.h"
#include "render/Texture.h"
#include "render/VertexTypes.h"
#include "scene/Scene.h"

namespace {

using RS = gfx::RenderState;
using TS = gfx::TextureStageState;

// The scene's 24-byte streaming buffer with a diffuse colour.
constexpr int32_t kDiffuseBuffer = 4;

// Doubles the value before packing, so 0.25 gives 127 and everything from 0.5 up gives 255.
// Not-a-number has to be caught before the cast, which would be undefined for it.
uint32_t Channel(float value)
{
    const float c = 2.0f * value;
    if (!(c > 0.0f))
        return 0; // not a number too
    return static_cast<uint32_t>(255.0f * std::min(c, 1.0f));
}

// The unit axis of the vector's smallest component (by magnitude).
Vec3 SmallestAxis(const Vec3& v)
{
    // The axis least aligned with the vector keeps a cross product of the two well away from zero.
    // Ties go to x first, then to y.
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    if (ax <= ay && ax <= az)
        return Vec3(1.0f, 0.0f, 0.0f);
    if (ay <= az)
        return Vec3(0.0f, 1.0f, 0.0f);
    return Vec3(0.0f, 0.0f, 1.0f);
}

} // namespace

bool tlSun::ReleaseDeviceObjects()
{
    m_texture = nullptr;
    return true;
}

bool tlSun::CreateDeviceObjects(gfx::Device* device, qimScene* scene)
{
    ReleaseDeviceObjects();
    if (!scene)
        return false;
    m_texture = scene->FindTexture("Sun");
    // A missing texture is no failure: the call still succeeds and Render then draws with no
    // texture set.
    if (m_texture && device)
        m_texture->Restore(device);
    return true;
}

uint32_t tlSun::PackColor(const Vec4& daylight)
{
    // Not-a-number channels clamp to 0.
    return Channel(daylight.w) << 24 | Channel(daylight.x) << 16 | Channel(daylight.y) << 8 | Channel(daylight.z);
}

float tlSun::GetHalfWidth(qimScene* scene) const
{
    const qimWater* water = scene ? scene->GetLevelWater() : nullptr;
    // Half the quad's width before the slight change that comes from the length of its axes; it
    // triples while the camera is under water.
    return water && water->IsUnderwater() ? 3.0f * m_size : m_size;
}

int32_t tlSun::Render(gfx::Device* device, qimScene* scene)
{
    if (!device || !scene || !m_sky)
        return 0;
    CDynamicVB* buffer = scene->GetDynamicVB(kDiffuseBuffer);
    if (!buffer || !buffer->GetBuffer())
        return 0;

    const Vec3 d = m_sky->GetSunDirection();
    const Vec3 p = d * 500.0f;
    const Vec3 f = -d.Normalized();
    const Vec3 eye = scene->GetCameraPosition();
    // The vertices are relative to the eye, and this translation moves them to the camera, so the
    // sun never comes nearer.
    scene->SetMatrix(0, Matrix4::Translation(eye));
    scene->SetTransforms(device);

    // Neither axis is normalised. Both have the same length, between about 0.82 and 1 depending on
    // the sun's direction, so the quad's size varies a little with it. For a sun straight overhead
    // the x axis is chosen and the length is 1.
    const Vec3 u = Cross(f, SmallestAxis(f));
    const Vec3 v = Cross(f, u);
    const float s = GetHalfWidth(scene);
    const uint32_t color = PackColor(m_sky->GetDaylightColor());

    uint32_t start = 0;
    // Lock24 sets start to the place of these four vertices in the shared buffer, and the draws
    // below must begin there.
    auto* out = static_cast<VertexPCT*>(buffer->Lock24(4, start));
    if (!out)
        return 0;
    // The corners run in triangle-strip order, so two triangles cover the quad, and the texture
    // coordinates follow the same order.
    const Vec3 corners[4] = {p + (-u - v) * s, p + (-u + v) * s, p + (u - v) * s, p + (u + v) * s};
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        out[i].position = corners[i];
        out[i].color = color;
        out[i].u = uv[i][0];
        out[i].v = uv[i][1];
    }
    buffer->Unlock();

    if (m_texture)
        m_texture->SetOnStage(device, 0);
    else
        device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, TS::ColorOp, gfx::TextureOp::Modulate);
    device->SetTextureStageState(0, TS::ColorArg1, gfx::TextureArg::Texture);
    device->SetTextureStageState(0, TS::ColorArg2, gfx::TextureArg::Diffuse);
    device->SetTextureStageState(0, TS::AlphaOp, gfx::TextureOp::Modulate);
    device->SetTextureStageState(0, TS::AlphaArg1, gfx::TextureArg::Texture);
    device->SetTextureStageState(0, TS::AlphaArg2, gfx::TextureArg::Diffuse);
    device->SetTextureStageState(0, TS::MaxMipLevel, 0u);
    device->SetTextureStageState(0, TS::MipFilter, gfx::TextureFilter::Linear);
    device->SetTextureStageState(1, TS::ColorOp, gfx::TextureOp::Disable);
    device->SetTextureStageState(1, TS::AlphaOp, gfx::TextureOp::Disable);
    device->SetRenderState(RS::AlphaBlendEnable, true);
    // The sun is added to the frame, weighted by texture alpha times vertex alpha. The vertex
    // alpha comes from the daylight's luminance, so a dim sun fades out.
    device->SetRenderState(RS::SrcBlend, gfx::BlendFactor::SrcAlpha);
    device->SetRenderState(RS::DestBlend, gfx::BlendFactor::One);
    device->SetRenderState(RS::DepthEnable, false);
    // The quad faces the eye whichever way the sun lies; drawn from both sides.
    uint32_t cull = 0;
    // The caller's cull mode is put back at the end, but only if it could be read here.
    const bool haveCull = gfx::Succeeded(device->GetRenderState(RS::CullMode, cull));
    device->SetRenderState(RS::CullMode, gfx::CullMode::None);
    device->SetVertexShader(buffer->GetFVF());
    device->SetStreamSource(0, buffer->GetBuffer(), sizeof(VertexPCT));

    if (scene->IsSkyOnlyPass()) {
        // The highlight reflection: a column of ten suns, left out whole when its box lies
        // outside the view.
        const Vec3 reach(s * (std::fabs(u.x) + std::fabs(v.x)), s * (std::fabs(u.y) + std::fabs(v.y)),
                         s * (std::fabs(u.z) + std::fabs(v.z)));
        CFrustum view;
        view.SetFromMatrix(scene->GetMatrix(1) * scene->GetMatrix(3));
        // The box must match the loop below: the copies are shifted by -5 to 4 times s, so it
        // reaches 5 * s further down and 4 * s further up than a single quad.
        m_columnDrawn = view.TestBox(eye + p - reach - Vec3(0.0f, 5.0f * s, 0.0f),
                                     eye + p + reach + Vec3(0.0f, 4.0f * s, 0.0f)) != kFrustumOutside;
        for (int i = -5; i <= 4 && m_columnDrawn; ++i) {
            // The same four vertices serve all ten copies; only the world matrix moves, and it
            // stays at the last copy's place afterwards.
            scene->SetMatrix(0, Matrix4::Translation(eye + Vec3(0.0f, static_cast<float>(i) * s, 0.0f)));
            scene->SetTransforms(device);
            device->DrawPrimitive(gfx::PrimitiveType::TriangleStrip, start, 2);
        }
    } else {
        device->DrawPrimitive(gfx::PrimitiveType::TriangleStrip, start, 2);
    }

    if (haveCull)
        device->SetRenderState(RS::CullMode, cull);
    device->SetRenderState(RS::DepthEnable, true);
    device->SetRenderState(RS::AlphaBlendEnable, false);
    return 0;
}
