/*
 * Draws a level's cloud layers and rain and keeps a light factor that follows the weather state.
 * CreateDeviceObjects builds one dome that the cloud textures share, and nothing is updated or
 * drawn until it has succeeded. SetState only starts a blend; CWeather::Update advances it and
 * also spawns, moves and removes the rain sheets that Render reads. The sheets go through the
 * scene's render queue, while the clouds are drawn straight on the device.
 */
#include "env/Weather.h"

#include <algorithm>
#include <cmath>

#include "core/BoundingBox.h"
#include "core/Random.h"
#include "core/SettingParsers.h"
#include "env/GridMesh.h"
#include "env/Water.h"
#include "render/Texture.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

using RS = gfx::RenderState;
using TS = gfx::TextureStageState;

constexpr float kPi = 3.14159265358979323846f;
constexpr int32_t kAdditiveKind = 6;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Texture wrapping in u, v and w.
constexpr uint32_t kWrapUVW = 0x7;
constexpr uint32_t kFvfLayer = gfx::kFvfXyz | gfx::kFvfTex1;
// The rain texture repeats this often across a sheet: dense streaks let a few sheets,
// each paid for at every pixel it covers, make the whole veil.
constexpr float kStreakRepeats = 4.0f;

struct LayerVertex {
    Vec3 position;
    float u = 0.0f, v = 0.0f;
};
static_assert(sizeof(LayerVertex) == 20, "cloud dome vertices are 20 bytes");

float Draw256()
{
    return static_cast<float>(Rand15() % 256) / 256.0f;
}

void SetCorner(VertexPNT2& v, const Vec3& position)
{
    v.position = position;
    v.normal = Vec3(0.0f, 1.0f, 0.0f);
}

} // namespace

// ---------------------------------------------------------------------------------
// Rain sheets.

void RainSheet::Update(qimScene* scene)
{
    const float dt = scene->GetFrameTime();
    const Vec3 c = scene->GetCameraPosition();
    VertexPNT2* v = corners;

    life -= dt;
    // Both bottom corners sway by the same offset, which shifts the midpoint that the
    // camera-facing step below rebuilds them from.
    for (int i = 2; i < 4; ++i) {
        v[i].position.x += 4.0f * std::sin(2.0f * life);
        v[i].position.z += 4.0f * std::cos(2.0f * life);
    }
    textureOffset += dt * scrollSpeed;

    // Wrap around the camera in a 3000 square.
    auto wrap = [](float d) {
        // The shift is a whole multiple of 3000. At d = -1600, 1 + 0.533 truncates to 1, so the
        // sheet moves by +3000 and lands at +1400, on the other side of the camera.
        if (d < -1500.0f)
            return std::trunc(1.0f - d / 3000.0f) * 3000.0f;
        if (d > 1500.0f)
            return -std::trunc(d / 3000.0f + 1.0f) * 3000.0f;
        return 0.0f;
    };
    // Only corner 0 is measured and all four get the same shift; wrapping each corner on its own
    // could tear a sheet that straddles the edge.
    const float moveX = wrap(v[0].position.x - c.x);
    const float moveZ = wrap(v[0].position.z - c.z);
    for (int i = 0; i < 4; ++i) {
        v[i].position.x += moveX;
        v[i].position.z += moveZ;
    }

    // Face the camera.
    const Vec3 forward = scene->GetMatrix(1).GetColumn2();
    const Vec3 f(forward.x, 0.0f, forward.z);
    const float length = f.Length();
    // Half the width, at right angles to the view across the ground. Looking straight up or down
    // leaves no horizontal direction, so the sheet collapses to a line instead of dividing by
    // zero; its width returns later because only the midpoints carry over.
    const Vec3 p = length < 1e-10f ? Vec3() : Vec3(-f.z, 0.0f, f.x) * (width * 0.5f / length);
    const Vec3 top = (v[0].position + v[1].position) * 0.5f;
    const Vec3 bottom = (v[2].position + v[3].position) * 0.5f;
    v[0].position = top - p;
    v[1].position = top + p;
    v[2].position = bottom + p;
    v[3].position = bottom - p;

    // Fall to the ground; in its last second the top follows.
    const Vec3 step = fallDirection * (5000.0f * dt);
    // The bottom edge falls 5000 units per second, 100 at dt = 0.02, and is clamped so that a long
    // frame cannot carry it below ground.y. GetSplashPoint relies on the edge coming to rest at
    // that height.
    if (v[2].position.y > ground.y) {
        for (int i = 2; i < 4; ++i) {
            v[i].position += step;
            v[i].position.y = std::max(v[i].position.y, ground.y);
        }
    } else {
        v[2].position.y = ground.y;
        v[3].position.y = ground.y;
    }
    if (life < 1.0f) {
        v[0].position += step;
        v[1].position += step;
        if (v[0].position.y < ground.y)
            life = 0.0f;
    }

    // Tying v to world height keeps the streaks the same size while the sheet stretches. As
    // textureOffset grows, a given v sits lower, so the streaks run downwards: at scrollSpeed 1
    // and width 400, by 400 units a second.
    const float topV = v[0].position.y / width + textureOffset;
    const float bottomV = v[2].position.y / width + textureOffset;
    const float us[4] = {0.0f, kStreakRepeats, kStreakRepeats, 0.0f};
    const float vs[4] = {topV, topV, bottomV, bottomV};
    for (int i = 0; i < 4; ++i) {
        v[i].u = v[i].u2 = us[i];
        v[i].v = v[i].v2 = vs[i];
    }
}

bool RainSheet::GetSplashPoint(Vec3& point) const
{
    if (corners[2].position.y > ground.y)
        return false;
    const float t = Draw256();
    point = corners[2].position + (corners[3].position - corners[2].position) * t;
    // SpawnSheet puts ground 1000 below the surface it hit, so this brings the point back up to
    // that surface.
    point.y += 1000.0f;
    return true;
}

// ---------------------------------------------------------------------------------
// The weather.

CWeather::CWeather() = default;

CWeather::~CWeather()
{
    ReleaseDeviceObjects();
}

bool CWeather::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* /*level*/)
{
    return true;
}

// Drops the device side only: the weather state, a running blend and the live sheets stay and
// carry on once the objects are created again.
bool CWeather::ReleaseDeviceObjects()
{
    for (qimTexture*& layer : m_layers)
        layer = nullptr;
    m_rain = nullptr;
    m_spark = nullptr;
    // The names must go before the references are cleared, since afterwards Get no longer returns
    // the pointers that were registered.
    if (qimScene* scene = GetScene()) {
        scene->RemoveNamedObject(m_vertices.Get());
        scene->RemoveNamedObject(m_indices.Get());
    }
    m_vertices = nullptr;
    m_indices = nullptr;
    m_vertexCount = 0;
    m_primitiveCount = 0;
    m_created = false;
    return true;
}

bool CWeather::CreateDeviceObjects(gfx::Device* device, qimScene* scene)
{
    ReleaseDeviceObjects();
    if (!device || !scene)
        return false;

    CGridMesh grid;
    grid.SetRadius(500.0f);
    grid.SetScale(Vec3(1.0f, 0.7f, 1.0f));
    grid.SetGrid(32, 64, 0, 33);
    const std::vector<Vec3> positions = grid.BuildPositions();
    const auto texCoords = grid.BuildTexCoords(false);
    const std::vector<uint32_t> indices = grid.BuildIndices(1);
    const bool lowerRim = ParseBool(scene->GetProperty("WaterRefl"), false);

    const uint32_t count = static_cast<uint32_t>(positions.size());
    auto* vertices = static_cast<LayerVertex*>(
        CreateGridVertexBuffer(scene, device, count * sizeof(LayerVertex), kFvfLayer, m_vertices));
    if (!vertices) {
        ReleaseDeviceObjects();
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        vertices[i].position = positions[i];
        if (lowerRim && i >= count - 32)
            vertices[i].position.y -= 100.0f;
        float u = 2.0f * texCoords[i].first;
        // Doubling u makes the texture repeat twice as often, and the loop brings it back to at
        // most 1: 0.75 becomes 1.5, then 0.5. The Wrap0 state set in Render interpolates the short
        // way across the jump where u starts over.
        while (u > 1.0f)
            u -= 1.0f;
        vertices[i].u = u;
        vertices[i].v = texCoords[i].second;
    }
    m_vertices->Unlock();
    scene->AddNamedObject("CWeather", m_vertices.Get());

    if (!CreateGridIndexBuffer(scene, device, indices, m_indices)) {
        ReleaseDeviceObjects();
        return false;
    }
    scene->AddNamedObject("CWeather", m_indices.Get());
    m_vertexCount = count;
    // A strip of N indices makes N - 2 triangles, so 100 indices would give 98.
    m_primitiveCount = static_cast<uint32_t>(indices.size()) - 2;

    static const char* const kLayerNames[3] = {"sky1", "sky2", "sky3"};
    for (int i = 0; i < 3; ++i) {
        qimTexture* layer = scene->LoadTexture(".\\Textures\\Weather\\", kLayerNames[i])
                                ? scene->FindTexture(kLayerNames[i])
                                : nullptr;
        // All three cloud textures are required, and failing on one undoes the whole creation. The
        // two rain textures below are optional.
        if (!layer || !layer->Restore(device)) {
            ReleaseDeviceObjects();
            return false;
        }
        m_layers[i] = layer;
    }
    // The rain sprites are drawn through the render queue, which binds them itself.
    if (scene->LoadTexture(".\\Textures\\sprite\\", "rain"))
        m_rain = scene->FindTexture("rain");
    if (scene->LoadTexture(".\\Textures\\sprite\\", "rainspark"))
        m_spark = scene->FindTexture("rainspark");
    m_created = true;
    return true;
}

bool CWeather::SetState(int32_t state, float duration)
{
    // Comes before the comparison with the current state, so even asking again for the state being
    // blended to returns false until the blend ends.
    if (m_progress < 1.0f)
        return false;
    if (state == m_state)
        return true;
    m_previousState = m_state;
    m_state = state;
    // A duration from a script that is 0, negative or not a number switches at once:
    // a blend that never completes would refuse every later change.
    const bool instant = !(duration > 0.0f) || !std::isfinite(duration);
    m_duration = instant ? 0.0f : duration;
    m_elapsed = 0.0f;
    m_progress = instant ? 1.0f : 0.0f;
    // States outside 0 to 3 have no entry in the table: they are stored, but the start and target
    // factors stay as they were. Going from 0 to 3 takes the light from 1.0 to 0.45.
    if (m_previousState >= 0 && m_previousState < 4 && state >= 0 && state < 4) {
        m_startFactor = kStateLightFactors[m_previousState];
        m_targetFactor = kStateLightFactors[state];
    }
    if (instant)
        m_lightFactor = m_targetFactor;
    return true;
}

void CWeather::SpawnSheet(qimScene* scene)
{
    const Vec3 c = scene->GetCameraPosition();
    const float dz = Draw256() - 0.5f;
    const float dx = Draw256() - 0.5f;
    const Vec3 d = Vec3(dx, 0.0f, dz).Normalized();
    // Never nearer than kNearestSheet: a sheet that close fills the whole screen with a
    // faint veil, the costliest thing a storm draws, and the ones beyond make the storm.
    const float r = kNearestSheet + Draw256() * (kFarthestSheet - kNearestSheet);

    RainSheet sheet;
    // The ray runs from 2500 above the camera to 2500 below it; with no level or no hit, its lower
    // end serves as the ground.
    sheet.start = c + d * r + Vec3(0.0f, 2500.0f, 0.0f);
    const Vec3 end = sheet.start - Vec3(0.0f, 5000.0f, 0.0f);
    sheet.ground = end;
    // A hit is lowered by 1000 so that the bottom edge runs on beneath the surface. GetSplashPoint
    // adds the same 1000 back, so the two values must match.
    if (CLoadedLevel* level = scene->GetCurrentLevel()) {
        PickResult hit;
        if (level->IntersectRay(hit, sheet.start, end))
            sheet.ground = hit.point - Vec3(0.0f, 1000.0f, 0.0f);
    }
    sheet.fallDirection = (sheet.ground - sheet.start).Normalized();
    sheet.life = static_cast<float>(Rand15() % 256) * 3.0f / 256.0f + 3.0f;
    sheet.scrollSpeed = Draw256() + 1.0f;
    sheet.width = static_cast<float>(Rand15() % 256) * 300.0f / 256.0f + 400.0f;
    const Vec3 side = Vec3(-d.z, 0.0f, d.x) * (sheet.width * 0.5f);
    // Top and bottom corners start on the same points, so the sheet has no height at first and
    // grows as its Update lets the bottom edge fall.
    SetCorner(sheet.corners[0], sheet.start - side);
    SetCorner(sheet.corners[1], sheet.start + side);
    SetCorner(sheet.corners[2], sheet.start + side);
    SetCorner(sheet.corners[3], sheet.start - side);
    m_sheets.push_back(sheet);
}

bool CWeather::Update(qimScene* scene)
{
    if (!m_created || !scene)
        return false;
    const float dt = scene->GetFrameTime();

    if (m_progress < 1.0f) {
        // Uses the progress from the previous call, so the light trails by one update; once
        // progress reaches 1, the step below sets the target exactly. Halfway from 1.0 to 0.45 it
        // is 0.725.
        m_lightFactor = m_startFactor + m_progress * (m_targetFactor - m_startFactor);
        m_progress = m_duration > 0.0f ? std::min(m_elapsed / m_duration, 1.0f) : 1.0f;
        m_elapsed += dt;
    }
    if (m_progress >= 1.0f)
        m_lightFactor = m_targetFactor;

    // At most one sheet is added per update, so rain builds up gradually, and after the limit is
    // lowered the surplus sheets simply run out. The signed comparison makes a negative limit mean
    // no new rain rather than a huge unsigned count.
    if (static_cast<int64_t>(m_sheets.size()) < m_maxRainDrops)
        SpawnSheet(scene);
    for (RainSheet& sheet : m_sheets)
        sheet.Update(scene);
    m_sheets.erase(std::remove_if(m_sheets.begin(), m_sheets.end(),
                                  [](const RainSheet& sheet) { return sheet.life <= 0.0f; }),
                   m_sheets.end());
    return true;
}

int32_t CWeather::DrawLayer(gfx::Device* device, int32_t state, uint32_t factor)
{
    // State 0 has no cloud layer and draws nothing; states 1 to 3 use m_layers[0] to m_layers[2].
    if (state < 1 || state > 3 || !m_layers[state - 1])
        return 0;
    m_layers[state - 1]->SetOnStage(device, 0);
    device->SetRenderState(RS::TextureFactor, gfx::Argb(factor, factor, factor, factor));
    device->DrawIndexedPrimitive(gfx::PrimitiveType::TriangleStrip, 0, m_vertexCount, 0, m_primitiveCount);
    return static_cast<int32_t>(m_primitiveCount);
}

int32_t CWeather::Render(gfx::Device* device, qimScene* scene)
{
    if (!scene || scene->IsSkyOnlyPass())
        return 0;
    if (!m_created || !device)
        return -1;
    const qimWater* water = scene->GetLevelWater();
    const bool underwater = water && water->IsUnderwater();
    const bool reflection = scene->IsReflectionPass();
    if (scene->IsWaterPass() || (!reflection && underwater))
        return 0;

    uint32_t fog = 0, clipPlanes = 0;
    const bool haveFog = gfx::Succeeded(device->GetRenderState(RS::FogEnable, fog));
    device->GetRenderState(RS::ClipPlaneEnable, clipPlanes);
    const Matrix4 view = scene->GetMatrix(1);
    if (reflection) {
        device->SetRenderState(RS::ClipPlaneEnable, 0u);
        device->SetRenderState(RS::FogEnable, false);
        if (underwater)
            scene->SetMatrix(1, view * Matrix4::RotationZ(kPi));
    }

    if (!reflection && !m_sheets.empty()) {
        scene->ReserveRenderItems(static_cast<int32_t>(m_sheets.size() * 4));
        for (const RainSheet& sheet : m_sheets) {
            const VertexPNT2* c = sheet.corners;
            const int order[2][3] = {{0, 1, 2}, {3, 0, 2}};
            for (const auto& tri : order) {
                VertexPNT2* v = scene->AddTexturedRenderItem(m_rain, kAdditiveKind, kWhite);
                if (!v)
                    continue;
                for (int k = 0; k < 3; ++k)
                    v[k] = c[tri[k]];
                scene->InsertQueuedTriangle();
            }
        }
        for (const RainSheet& sheet : m_sheets) {
            Vec3 point;
            if (!sheet.GetSplashPoint(point))
                continue;
            const float w = static_cast<float>(Rand15() % 256) * 16.0f / 256.0f + 16.0f;
            const float h = static_cast<float>(Rand15() % 256) * 10.0f / 256.0f + 10.0f;
            point.y += h * 0.5f;
            scene->AddBillboard(point, w, h, m_spark, kAdditiveKind, kWhite);
        }
    }

    // The cloud layers turn slowly over the camera.
    device->SetRenderState(RS::FogEnable, false);
    // Turn, squash to half height, then move to the camera, so the dome stays centred on the
    // viewer. The squash has to come before the translation, which would otherwise be halved too.
    scene->SetMatrix(0, Matrix4::RotationY(0.01f * scene->GetTime()) * Matrix4::Scaling(1.0f, 0.5f, 1.0f) *
                            Matrix4::Translation(scene->GetCameraPosition()));
    scene->SetTransforms(device);
    // Colour comes from the texture alone, while its alpha is multiplied by the factor's alpha;
    // that is what lets DrawLayer fade a layer.
    device->SetTextureStageState(0, TS::ColorOp, gfx::TextureOp::SelectArg1);
    device->SetTextureStageState(0, TS::ColorArg1, gfx::TextureArg::Texture);
    device->SetTextureStageState(0, TS::AlphaOp, gfx::TextureOp::Modulate);
    device->SetTextureStageState(0, TS::AlphaArg1, gfx::TextureArg::Texture);
    device->SetTextureStageState(0, TS::AlphaArg2, gfx::TextureArg::Factor);
    device->SetTextureStageState(0, TS::MaxMipLevel, 0u);
    device->SetTextureStageState(0, TS::MipFilter, gfx::TextureFilter::Linear);
    device->SetTextureStageState(0, TS::MipMapLodBias, 0u);
    device->SetTextureStageState(1, TS::ColorOp, gfx::TextureOp::Disable);
    device->SetTextureStageState(1, TS::AlphaOp, gfx::TextureOp::Disable);
    device->SetRenderState(RS::AlphaBlendEnable, true);
    device->SetRenderState(RS::SrcBlend, gfx::BlendFactor::SrcAlpha);
    device->SetRenderState(RS::DestBlend, gfx::BlendFactor::InvSrcAlpha);
    device->SetRenderState(RS::Wrap0, kWrapUVW);
    // The dome is built with a radius of only 500, so with depth on it could hide or cut through
    // scenery farther away.
    device->SetRenderState(RS::DepthEnable, false);
    device->SetStreamSource(0, m_vertices.Get(), sizeof(LayerVertex));
    device->SetIndices(m_indices.Get(), 0);
    device->SetVertexShader(kFvfLayer);

    int32_t drawn = 0;
    if (m_progress >= 1.0f) {
        drawn += DrawLayer(device, m_state, 255);
    } else {
        // At progress 0.25 the old layer is drawn with factor 191 and the new one over it with 63.
        // Coming from state 0, only the new layer appears.
        drawn += DrawLayer(device, m_previousState, static_cast<uint32_t>((1.0f - m_progress) * 255.0f));
        drawn += DrawLayer(device, m_state, static_cast<uint32_t>(m_progress * 255.0f));
    }

    device->SetRenderState(RS::DepthEnable, true);
    device->SetRenderState(RS::Wrap0, 0u);
    device->SetRenderState(RS::AlphaBlendEnable, false);
    if (reflection) {
        device->SetRenderState(RS::ClipPlaneEnable, clipPlanes);
        if (underwater)
            scene->SetMatrix(1, view);
    }
    if (haveFog)
        device->SetRenderState(RS::FogEnable, fog);
    return drawn;
}
