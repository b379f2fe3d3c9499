/*
 * Fills a vertex buffer once with fixed star positions and randomly drawn colours, then draws it
 * as points centred on the camera. Creation registers the buffer with the scene by name and
 * release takes it out again. Drawing weights the stars by the alpha already in the frame, so the
 * sky has to be drawn before them.
 */
#include "env/StarDome.h"

#include <algorithm>
#include <cmath>

#include "core/Random.h"
#include "render/DeviceMatrix.h"
#include "scene/Scene.h"

namespace {

using RS = gfx::RenderState;
using TS = gfx::TextureStageState;

constexpr uint32_t kFvfStar = gfx::kFvfXyz | gfx::kFvfDiffuse;
// The size doubles as the stream's stride and must match the vertex format: 12 bytes of position
// and 4 of colour.
static_assert(sizeof(tlStarDome::Star) == 16, "star vertices are 16 bytes");

} // namespace

tlStarDome::~tlStarDome()
{
    ReleaseDeviceObjects();
}

bool tlStarDome::ReleaseDeviceObjects()
{
    if (m_buffer) {
        // The scene is given the raw pointer, so the name goes while m_buffer still holds the
        // buffer. A second call finds m_buffer null and does nothing.
        if (qimScene* scene = GetScene())
            scene->RemoveNamedObject(m_buffer.Get());
        m_buffer = nullptr;
    }
    return true;
}

// A fixed formula scatters the stars, so each index gives the same place on every run. The raw
// point is scaled to length 400, and the absolute value of r folds the lower half up. Star 0 has p
// = 0.9 and q = r = 0, and lands at (400, 0, 0).
Vec3 tlStarDome::StarPosition(uint32_t i)
{
    const double a = i * 3.14159265358979323846 / 120.0;
    const double p = std::sin(a * std::sin(a)) + std::cos(a) - 0.1 * std::cos(a * std::sin(a));
    const double q = std::cos(a * std::cos(a)) + std::sin(a) - 0.1 * std::sin(a * std::cos(a));
    // The formula divides by a; the first star takes R = 0 and sits on the horizon.
    const double r = i == 0 ? 0.0 : std::cos(a * p) * std::sin(q / a) - std::sin(a * q) * std::cos(p / a);
    const double length = std::sqrt(p * p + q * q + r * r);
    const double s = length > 0.0 ? 400.0 / length : 0.0;
    return Vec3(static_cast<float>(p * s), static_cast<float>(std::fabs(r) * s), static_cast<float>(q * s));
}

uint32_t tlStarDome::StarColor(int tintDraw, int brightnessDraw)
{
    static const float kTints[6][3] = {
        {1.0f, 0.75f, 0.75f}, {0.75f, 1.0f, 0.75f}, {0.75f, 0.75f, 1.0f},
        {1.0f, 1.0f, 0.75f},  {1.0f, 0.75f, 1.0f},  {0.75f, 1.0f, 1.0f},
    };
    // Remainders 0 to 5 pick a tint and the rest are white, so about six stars in a hundred are
    // coloured. A negative draw never indexes the table.
    const int tint = tintDraw % 100;
    const float white[3] = {1.0f, 1.0f, 1.0f};
    const float* rgb = tint >= 0 && tint < 6 ? kTints[tint] : white;
    // Floating-point brightness: in whole numbers it would be 0 for nearly every star.
    const float brightness = 1.0f - 0.75f * static_cast<float>(brightnessDraw) / 32767.0f;
    uint32_t color = 0;
    for (int k = 0; k < 3; ++k) {
        const float c = std::clamp(rgb[k] * brightness, 0.0f, 1.0f);
        // Red goes to bits 16 to 23, green to 8 to 15 and blue to 0 to 7; the alpha byte stays 0.
        // Draws of 203 and 0 pick tint 3 at full brightness and give 0x00FFFFBF.
        color |= static_cast<uint32_t>(255.0f * c) << (16 - 8 * k);
    }
    return color;
}

bool tlStarDome::CreateDeviceObjects(gfx::Device* device, qimScene* scene)
{
    ReleaseDeviceObjects();
    if (!device)
        return false;
    void* data = nullptr;
    // The lock is tried only when the buffer was created. If either fails the buffer is dropped,
    // and Render then draws nothing.
    if (gfx::Failed(device->CreateVertexBuffer(m_bufferCount * sizeof(Star), gfx::kUsageWriteOnly | gfx::kUsagePoints,
                                               kFvfStar, gfx::Pool::Default, m_buffer)) ||
        gfx::Failed(m_buffer->Lock(0, 0, &data, 0))) {
        m_buffer = nullptr;
        return false;
    }
    auto* stars = static_cast<Star*>(data);
    for (uint32_t i = 0; i < m_bufferCount; ++i) {
        stars[i].position = StarPosition(i);
        // Two separate statements fix the order of the draws; as function arguments they could be
        // evaluated either way round.
        const int tint = Rand15();
        const int brightness = Rand15();
        stars[i].color = StarColor(tint, brightness);
    }
    m_buffer->Unlock();
    if (scene)
        scene->AddNamedObject("tlStarDome", m_buffer.Get());
    return true;
}

void SetVertexColourStages(gfx::Device* device)
{
    device->SetTextureStageState(0, TS::ColorOp, gfx::TextureOp::SelectArg1);
    device->SetTextureStageState(0, TS::ColorArg1, gfx::TextureArg::Diffuse);
    device->SetTextureStageState(0, TS::AlphaOp, gfx::TextureOp::SelectArg1);
    device->SetTextureStageState(0, TS::AlphaArg1, gfx::TextureArg::Diffuse);
    device->SetTextureStageState(1, TS::ColorOp, gfx::TextureOp::Disable);
    device->SetTextureStageState(1, TS::AlphaOp, gfx::TextureOp::Disable);
}

int32_t tlStarDome::Render(gfx::Device* device, qimScene* scene)
{
    if (!device || !scene || !m_buffer)
        return 0;
    Matrix4 view = scene->GetMatrix(1);
    // Without the translation the view only rotates, so the stars stay centred on the eye however
    // far the camera moves.
    view.SetTranslation(Vec3(0.0f, 0.0f, 0.0f));
    device->SetTransform(gfx::TransformKind::World, ToDeviceMatrix(Matrix4::Identity()));
    device->SetTransform(gfx::TransformKind::View, ToDeviceMatrix(view));

    device->SetTexture(0, nullptr);
    SetVertexColourStages(device);
    device->SetRenderState(RS::AlphaBlendEnable, true);
    // The frame gains star * (1 - frame alpha): where the alpha is 0.75 a quarter of the star's
    // colour is added, and at 1 nothing.
    device->SetRenderState(RS::SrcBlend, gfx::BlendFactor::InvDestAlpha);
    device->SetRenderState(RS::DestBlend, gfx::BlendFactor::One);
    device->SetRenderState(RS::DepthEnable, false);

    device->SetStreamSource(0, m_buffer.Get(), sizeof(Star));
    device->SetVertexShader(kFvfStar);
    device->DrawPrimitive(gfx::PrimitiveType::PointList, 0, m_drawCount);

    // These are fixed values, not the caller's saved ones. The world and view transforms also stay
    // changed on return.
    device->SetRenderState(RS::DepthEnable, true);
    device->SetRenderState(RS::AlphaBlendEnable, false);
    return 0;
}
