/*
 * Loads or scatters plant clusters for the current level, draws those near the camera and sways
 * them. CreateDeviceObjects fills m_clusters and builds the two shared meshes. Render lists the
 * clusters it drew in m_visible; the next Update advances the sway of just those and empties the
 * list, so clusters out of sight stand still. Sway advances per call, not by elapsed time.
 */
#include "env/Flowers.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "core/Random.h"
#include "core/SettingParsers.h"
#include "env/FlowerMesh.h"
#include "env/SkyDome.h"
#include "render/DeviceMatrix.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/Console.h"

namespace {

using platform::gfx::RenderState;
using platform::gfx::TextureStageState;

constexpr float kPi = 3.14159265358979f;

CConsoleLines* ConsoleOf(qimScene* scene)
{
    return scene ? static_cast<CConsoleLines*>(scene->GetConsole()) : nullptr;
}

// Lifts and stretches a sun channel before packing: 0 becomes 43, so a dark sun still leaves some
// colour, and values above about 0.72 saturate at 255.
uint32_t LitByte(float c)
{
    return static_cast<uint32_t>(std::clamp((c + 0.15f) * 1.15f, 0.0f, 1.0f) * 255.0f);
}

} // namespace

Quaternion QuaternionSlerp(const Quaternion& a, Quaternion b, float t)
{
    float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (c < 0.0f) {
        b = Quaternion(-b.x, -b.y, -b.z, -b.w);
        c = -c;
    }
    // Linear weights serve when the two are nearly equal, where sin(theta) approaches zero and the
    // division would break down. Otherwise, c = 0.5 gives 60 degrees, and t = 0.5 weighs both by
    // 0.5 / 0.866 = 0.577.
    float wa = 1.0f - t, wb = t;
    if (1.0f - c > 1e-10f) {
        const float theta = std::acos(std::min(c, 1.0f));
        const float s = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    return Quaternion(wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w);
}

CFlowerSubsystem::CFlowerSubsystem()
    : m_daisy(std::make_unique<CCompoundFlowerMesh>()), m_blade(std::make_unique<CSpiralFlowerMesh>())
{
}

CFlowerSubsystem::~CFlowerSubsystem()
{
    CFlowerSubsystem::ReleaseDeviceObjects();
}

bool CFlowerSubsystem::ReleaseDeviceObjects()
{
    m_daisy->Release();
    m_blade->Release();
    m_visible.clear();
    m_visible.shrink_to_fit();
    m_clusters.clear();
    return true;
}

bool CFlowerSubsystem::CreateDeviceObjects(gfx::Device* device, qimScene* scene)
{
    ReleaseDeviceObjects();
    LogMessage(ConsoleOf(scene), "%s", "Initializing flower subsystem...");
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    const CLevelDescription* description = GetCurrentLevelData(scene);
    if (!level) {
        ReleaseDeviceObjects();
        return false;
    }

    // A level made by its scripts has no geometry to scatter flowers over: only the
    // cache under its name can give it any.
    const std::string path = CachePath(level->GetFileName());
    m_draw = ParseBool(scene->GetProperty("DrawFlowers"), false);
    // The cache is tried first; a refused file leads to a fresh scatter, which is written back for
    // the next load. With drawing off neither happens and the clusters stay empty.
    if (m_draw && !ReadFlowerClusters(path) && description) {
        BuildFlowerClusters(*description);
        WriteFlowerClusters(path);
    }
    if (!description && m_clusters.empty()) {
        ReleaseDeviceObjects();
        return false;
    }
    // Starting at t = 1 makes the first Update that visits a cluster choose a target, beginning
    // from the pose it is already drawn in.
    for (FlowerCluster& cluster : m_clusters) {
        cluster.previous = cluster.target = cluster.current = Quaternion();
        cluster.t = 1.0f;
        cluster.speed = 1.0f;
    }
    LogMessage(ConsoleOf(scene), "There are [%u] flower clusters", static_cast<unsigned>(m_clusters.size()));
    m_daisy->Build(device);
    m_blade->Build(device);
    return true;
}

bool CFlowerSubsystem::Update(qimScene* scene)
{
    // The property is parsed on one call in 32, so a changed setting takes effect after at most 32
    // updates.
    if (m_frame < 31) {
        ++m_frame;
    } else {
        m_frame = 0;
        m_draw = scene && ParseBool(scene->GetProperty("DrawFlowers"), true);
    }
    for (uint32_t index : m_visible) {
        if (index >= m_clusters.size())
            continue;
        FlowerCluster& cluster = m_clusters[index];
        // A sway runs from previous to target; once t reaches 1 the old target becomes the next
        // start. The call that picks a new target leaves current as it was.
        if (cluster.t < 1.0f) {
            cluster.current = QuaternionSlerp(cluster.previous, cluster.target, cluster.t);
            cluster.t += cluster.speed;
            continue;
        }
        cluster.previous = cluster.target;
        const float x = 2.0f * Rand01() - 1.0f;
        const float z = 2.0f * Rand01() - 1.0f;
        // With Rand01 in 0..1 the angle is 0.5 to 5.5 degrees.
        const float angle = (Rand01() + 0.1f) * 5.0f * kPi / 180.0f;
        // The axis goes in as drawn: the tilt is not a pure rotation for long axes.
        cluster.target = Quaternion(Matrix3::RotationAxis(Vec3(x, 0.0f, z), angle));
        cluster.t = 0.0f;
        // The step is 0.005 to 0.025 per call, so one sway takes about 40 to 200 updates.
        cluster.speed = (Rand01() + 0.25f) * 0.02f;
    }
    // Render appends to this list; left filled, it would repeat indices and advance a cluster
    // several times per update.
    m_visible.clear();
    return true;
}

int32_t CFlowerSubsystem::DrawGroup(gfx::Device* device, qimScene* scene, const FlowerCluster& cluster, int group)
{
    const Matrix3 sway(cluster.current);
    int32_t triangles = 0;
    for (uint32_t index : cluster.groups[group]) {
        if (index >= m_flowers.size())
            continue;
        const FlowerInstance& flower = m_flowers[index];
        // Vectors multiply from the left, so a plant is scaled along its own height, turned by its
        // yaw, then tilted by the shared sway. Swapping the product would turn the lean with each
        // yaw, and the cluster would no longer bend one way.
        Matrix3 yaw = Matrix3::RotationY(flower.yawSin, flower.yawCos);
        yaw.ScaleRow1(flower.heightScale);
        Matrix4 world = Matrix4::Identity();
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                world.m[r][c] = yaw.m[r][0] * sway.m[0][c] + yaw.m[r][1] * sway.m[1][c] + yaw.m[r][2] * sway.m[2][c];
        }
        world.SetTranslation(flower.position);
        device->SetTransform(gfx::TransformKind::World, ToDeviceMatrix(world));
        triangles += GetMesh(flower.mesh).Draw(device, scene);
    }
    return triangles;
}

int32_t CFlowerSubsystem::Render(gfx::Device* device, qimScene* scene)
{
    if (!device || !scene)
        return 0;
    scene->SetMatrix(0, Matrix4::Identity());
    scene->SetTransforms(device);

    const gfx::ColorValue& sun = scene->GetSkyDome()->GetSunLight().diffuse;
    const uint32_t colour = LitByte(sun.r) << 16 | LitByte(sun.g) << 8 | LitByte(sun.b);
    device->SetTexture(0, nullptr);
    device->SetRenderState(RenderState::Lighting, false);
    device->SetRenderState(RenderState::AlphaBlendEnable, false);
    device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::SrcAlpha);
    device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::InvSrcAlpha);
    // The factor carries sun colour and opacity: stage 0 multiplies the vertex colour by it and
    // takes alpha from it alone, so a whole group fades through this one state.
    device->SetRenderState(RenderState::TextureFactor, 0xFF000000u | colour);
    device->SetTextureStageState(0, TextureStageState::ColorOp, gfx::TextureOp::Modulate);
    device->SetTextureStageState(0, TextureStageState::ColorArg1, gfx::TextureArg::Diffuse);
    device->SetTextureStageState(0, TextureStageState::ColorArg2, gfx::TextureArg::Factor);
    device->SetTextureStageState(0, TextureStageState::AlphaOp, gfx::TextureOp::SelectArg1);
    device->SetTextureStageState(0, TextureStageState::AlphaArg1, gfx::TextureArg::Factor);
    device->SetTextureStageState(1, TextureStageState::ColorOp, gfx::TextureOp::Disable);
    device->SetTextureStageState(1, TextureStageState::AlphaOp, gfx::TextureOp::Disable);
    device->SetRenderState(RenderState::CullMode, gfx::CullMode::None);

    const Vec3 view = scene->GetMatrix(1).GetColumn2().Normalized();
    const Vec3& eye = scene->GetCameraPosition();
    int32_t triangles = 0;
    for (std::size_t c = 0; m_draw && c < m_clusters.size(); ++c) {
        const FlowerCluster& cluster = m_clusters[c];
        const Vec3 d = cluster.centre - eye;
        const float distance2 = Dot(d, d);
        bool visible = false;
        for (int g = 0; g < FlowerCluster::kGroups; ++g) {
            const float far2 = kFar[g] * kFar[g];
            const float near2 = kNear[g] * kNear[g];
            // kFar falls with g, so the first group out of range ends the loop. At distance 1000
            // group 0 is opaque, group 1 fades and group 2 is skipped.
            if (distance2 > far2)
                break;
            // Only the cluster's centre is tested against the view direction; close clusters are
            // exempt because some of their plants can stand in front of the eye while the centre
            // is behind.
            if (distance2 > kAlwaysVisible * kAlwaysVisible && Dot(view, d) <= 0.0f)
                continue;
            visible = true;
            const bool fading = distance2 > near2;
            if (fading) {
                // The fade is linear in squared distance: at distance 1000 group 1 gets 1 - 190000
                // / 1440000 = 0.868, which packs as alpha 221.
                const float alpha = std::clamp(1.0f - (distance2 - near2) / (far2 - near2), 0.0f, 1.0f);
                device->SetRenderState(RenderState::TextureFactor,
                                       static_cast<uint32_t>(255.0f * alpha) << 24 | colour);
                device->SetRenderState(RenderState::AlphaBlendEnable, true);
            }
            triangles += DrawGroup(device, scene, cluster, g);
            // The faded factor stays set, but its colour part is unchanged and its alpha is not
            // blended once blending is off.
            if (fading)
                device->SetRenderState(RenderState::AlphaBlendEnable, false);
        }
        if (visible)
            m_visible.push_back(static_cast<uint32_t>(c));
    }
    device->SetRenderState(RenderState::CullMode, gfx::CullMode::CounterClockwise);
    return triangles;
}
