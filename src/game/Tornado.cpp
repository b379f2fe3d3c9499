/*
 * Animates a swaying funnel of smoke and queues it as sprites. Render does the work while the
 * tornado is enabled: it reads the script's properties, builds the curve, then either places the
 * particles or moves them and queues their trails. The curve has to be built first, because
 * placing and moving both take their positions from CurvePoint. The sway phases belong to the
 * process, so rendering one tornado advances them for the others too. Motion is counted in
 * rendered frames, not in seconds.
 */
#include "game/Tornado.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "core/Log.h"
#include "core/Random.h"
#include "core/SettingParsers.h"
#include "env/ForceFields.h"
#include "render/VertexTypes.h"
#include "scene/ForceFieldManager.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/ScriptInterface.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kRandMax = 32767.0f;
// A climb from foot to top takes 223 rendered frames, as 1 / 0.0045 is about 222.2.
constexpr float kRisePerFrame = 0.0045f;
constexpr int32_t kReservedItems = 2000;
const char* const kTextureName = "smoke5";

// The sway of every tornado's curve, shared by the process: four phases and the rates
// they advance by per frame, drawn on the first render.
struct SwayState {
    float phase[4] = {};
    float rate[4] = {};
    bool ratesDrawn = false;
};
SwayState g_sway;

float RandUnit()
{
    return static_cast<float>(Rand15()) / kRandMax;
}

// (1, 0, 0) turned about the vertical axis by the angle.
Vec3 AroundAxis(float angle)
{
    return Vec3(std::cos(angle), 0.0f, -std::sin(angle));
}

CConsoleLines* ConsoleOf(qimScene* scene)
{
    return scene ? static_cast<CConsoleLines*>(scene->GetConsole()) : nullptr;
}

// "x y z": three finite numbers separated by blanks; what follows them is ignored.
bool ParseVector(std::string_view text, Vec3& out)
{
    float values[3] = {};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (float& value : values) {
        while (at < end && (*at == ' ' || *at == '\t'))
            ++at;
        // std::from_chars accepts a minus sign but no plus, so a plus is skipped by hand.
        if (at < end && *at == '+')
            ++at;
        const auto [next, error] = std::from_chars(at, end, value);
        // from_chars also reads "inf" and "nan", which must not reach the positions.
        if (error != std::errc() || !std::isfinite(value))
            return false;
        at = next;
    }
    out = Vec3(values[0], values[1], values[2]);
    return true;
}

void SetCorner(VertexPNT2& vertex, const Vec3& position, float u, float v)
{
    vertex.position = position;
    vertex.normal = Vec3(0.0f, 1.0f, 0.0f);
    vertex.u = u;
    vertex.v = v;
    vertex.u2 = u;
    vertex.v2 = v;
}

} // namespace

Vec3 HermitePoint(const Vec3& p0, const Vec3& t0, const Vec3& p1, const Vec3& t1, float s)
{
    // The weights at s = 0.5 are 0.5, 0.125, 0.5 and -0.125; at s = 0 only p0 counts and at s = 1
    // only p1.
    const float s2 = s * s;
    const float s3 = s2 * s;
    const float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float h10 = s3 - 2.0f * s2 + s;
    const float h01 = -2.0f * s3 + 3.0f * s2;
    const float h11 = s3 - s2;
    return p0 * h00 + t0 * h10 + p1 * h01 + t1 * h11;
}

CMyrrowenTornado::CMyrrowenTornado()
{
    SetClassId(kClassTornado);
}

CMyrrowenTornado::~CMyrrowenTornado() = default;

CSceneObject* CMyrrowenTornado::CreateInstance()
{
    return new CMyrrowenTornado();
}

bool CMyrrowenTornado::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    m_needsPlacing = true;
    return true;
}

bool CMyrrowenTornado::InitialUpdate(qimScene* scene, CLoadedLevel* level)
{
    m_bottomRadius = 10.0f;
    m_topRadius = 1000.0f;
    m_needsPlacing = true;
    m_position = Vec3();
    if (!scene)
        return true;

    // One endless vortex at the origin; a second initialisation keeps the first.
    CForceFieldManager* fields = scene->GetForceFields();
    if (fields && !FindForceField(*fields, m_vortexId)) {
        const CVortexField vortex(Vec3(), m_bottomRadius, m_topRadius, 7000.0f, 200.0f, 300.0f, -1.0f, 1);
        // The local vortex dies at the end of this block, so its id is what is kept, and later
        // lookups go through the manager. A negative result from Add stores 0 instead.
        m_vortexId = fields->Add(&vortex) >= 0 ? vortex.GetId() : 0;
    }

    const std::string directory = (level ? level->GetName() : std::string()) + "Textures\\sprite\\";
    if (!scene->LoadTexture(directory, kTextureName, 1))
        LogMessage(ConsoleOf(scene), "Tornado: texture %s%s not found", directory.c_str(), kTextureName);
    m_texture = scene->FindTexture(kTextureName);
    return true;
}

bool CMyrrowenTornado::Update(qimScene* scene)
{
    CallScriptHook(scene, "tornado_Update", {HookArg::Object(this)});
    return true;
}

CForceField* CMyrrowenTornado::GetVortexField(qimScene* scene) const
{
    CForceFieldManager* fields = scene ? scene->GetForceFields() : nullptr;
    return fields ? FindForceField(*fields, m_vortexId) : nullptr;
}

void CMyrrowenTornado::OnCommand(qimScene* scene, int32_t code, void* data)
{
    const CommandArgs* args = ConsoleCommand(code, data);
    if (!args)
        return;
    if (args->words[0] == "ts") {
        // Render returns early while this is off, so the particles stay where they are until it is
        // switched on again, while Update keeps calling the script hook.
        m_enabled = !m_enabled;
        LogMessage(ConsoleOf(scene), "%s", m_enabled ? "Smerch ON" : "Smerch OFF");
    } else if (args->words[0] == "help") {
        LogMessage(ConsoleOf(scene), "ts - togle smerch");
    }
}

void CMyrrowenTornado::ReadProperties(qimScene* scene)
{
    const std::string pos = GetProperty("pos");
    if (!pos.empty()) {
        Vec3 position;
        if (ParseVector(pos, position)) {
            m_position = position;
            m_refusedPosition.clear();
        } else if (pos != m_refusedPosition) {
            LogMessage(ConsoleOf(scene), "Tornado: position \"%s\" refused", pos.c_str());
            // Remembered because this runs on each drawn frame and would otherwise log the same
            // bad text again and again; an accepted position clears it.
            m_refusedPosition = pos;
        }
    }
    m_brightness = ParseInt(GetProperty("clr"), 0);
}

// With the phases at 0 the top lies at foot + (0, 1500, 500), the start tangent points along (0,
// 1500, 1850) and the end tangent along (0, -1500, 7250). The height parts do not sway, so the
// curve leaves the foot upwards and its end tangent slopes down.
void CMyrrowenTornado::BuildCurve()
{
    const float* a = g_sway.phase;
    const Vec3 foot = m_position;
    const Vec3 top = foot + Vec3(500.0f * std::sin(a[0]), 1500.0f, 500.0f * std::cos(a[1]));
    const Vec3 lean = top + Vec3(1350.0f * std::sin(a[0]), 0.0f, 1350.0f * std::cos(a[1]));
    const Vec3 drift(foot.x + 7750.0f * std::sin(a[2]), foot.y, foot.z + 7750.0f * std::cos(a[3]));
    m_curveStart = foot;
    m_curveEnd = top;
    m_startTangent = (lean - foot).Normalized() * 2500.0f;
    m_endTangent = (drift - top).Normalized() * 1300.0f;
    for (int i = 0; i < 4; ++i)
        g_sway.phase[i] += g_sway.rate[i];
}

Vec3 CMyrrowenTornado::CurvePoint(float s) const
{
    return HermitePoint(m_curveStart, m_startTangent, m_curveEnd, m_endTangent, s);
}

void CMyrrowenTornado::PlaceParticles()
{
    for (int32_t i = 0; i < kParticleCount; ++i) {
        Particle& p = m_particles[static_cast<size_t>(i)];
        p.angle = static_cast<float>(Rand15()) * kPi * 2.0f / kRandMax;
        // Between 0.4 and 1 times 12 degrees a frame; the cap gives draws above 0.6 the same top
        // speed.
        p.angularSpeed = std::min(1.0f, RandUnit() + 0.4f) * kPi / 15.0f;
        p.s = RandUnit();
        p.extraRadius = RandUnit() * m_topRadius * 0.1f;
        // A straight-line radius, 505 at s = 0.5; MoveParticles replaces it with its own formula
        // on the next drawn frame.
        const float radius = (m_topRadius - m_bottomRadius) * p.s + m_bottomRadius;
        p.position = CurvePoint(p.s) + AroundAxis(p.angle) * radius;
        m_previous[static_cast<size_t>(i)] = p.position;
    }
}

void CMyrrowenTornado::MoveParticles()
{
    for (int32_t i = 0; i < kParticleCount; ++i) {
        Particle& p = m_particles[static_cast<size_t>(i)];
        // Saved before the move, since QueueSprites draws the trail between the two positions.
        m_previous[static_cast<size_t>(i)] = p.position;
        p.s += kRisePerFrame;
        if (p.s > 1.0f)
            p.s = 0.0f;
        p.angle += p.angularSpeed;
        if (p.angle > kTwoPi)
            p.angle = 0.0f;
        // Narrow just above the foot (about 25 units), wide at the top (about 630).
        float distance = 0.0f;
        // The logarithm has no finite value at 0, so a particle at the foot keeps only its
        // extraRadius.
        if (p.s > 0.0f) {
            const float r = (m_topRadius - m_bottomRadius) * std::exp(p.s) + m_bottomRadius;
            // log(s) is at most 0 here, which keeps the divisor positive. At s = 0.5, r is about
            // 1642 and the distance about 176.
            distance = r * r / (5500.0f * (2.1f - std::log(p.s)));
        }
        p.position = CurvePoint(p.s) + AroundAxis(p.angle) * (distance + p.extraRadius);
    }
}

uint32_t CMyrrowenTornado::SpriteGrey(int32_t k, float angle, int32_t brightness)
{
    // Summed in 64 bits so that an extreme brightness cannot overflow before the clamp. k = 1 at
    // angle 0 with brightness 0 gives 5 + 15 = 20.
    const int64_t grey = 5 * int64_t{k} + static_cast<int64_t>(std::floor(15.0f * (std::sin(angle) + 1.0f))) +
                         int64_t{brightness};
    return static_cast<uint32_t>(std::clamp<int64_t>(grey, 0, 255));
}

void CMyrrowenTornado::QueueSprites(qimScene* scene)
{
    scene->ReserveRenderItems(kReservedItems);
    // Camera-facing quads of 300 x 500 from the camera's right and up axes.
    const Matrix4 cameraToWorld = scene->GetMatrix(2);
    const Vec3 right =
        Vec3(cameraToWorld.m[0][0], cameraToWorld.m[0][1], cameraToWorld.m[0][2]).Normalized() * 150.0f;
    const Vec3 up = Vec3(cameraToWorld.m[1][0], cameraToWorld.m[1][1], cameraToWorld.m[1][2]).Normalized() * 250.0f;
    for (int32_t i = 0; i < kParticleCount; ++i) {
        const Particle& p = m_particles[static_cast<size_t>(i)];
        const Vec3 step = p.position - m_previous[static_cast<size_t>(i)];
        for (int32_t k = 1; k <= kTrailSprites; ++k) {
            // A trail back towards the previous position.
            const Vec3 centre = p.position - step * (static_cast<float>(k) / kTrailSprites);
            const uint32_t grey = SpriteGrey(k, p.angle, m_brightness);
            // Alpha 128 is about half opaque. The grey fits in 8 bits thanks to the clamp in
            // SpriteGrey, so the channels cannot run into one another.
            const uint32_t colour = (128u << 24) | (grey << 16) | (grey << 8) | grey;
            if (VertexPNT2* v = scene->AddLevelRenderItem(m_texture, 2, colour)) {
                SetCorner(v[0], centre - right - up, 0.0f, 0.0f);
                SetCorner(v[1], centre + right - up, 1.0f, 0.0f);
                SetCorner(v[2], centre + right + up, 1.0f, 1.0f);
                scene->InsertQueuedTriangle();
            }
            if (VertexPNT2* v = scene->AddLevelRenderItem(m_texture, 2, colour)) {
                SetCorner(v[0], centre - right + up, 0.0f, 1.0f);
                SetCorner(v[1], centre - right - up, 0.0f, 0.0f);
                SetCorner(v[2], centre + right + up, 1.0f, 1.0f);
                scene->InsertQueuedTriangle();
            }
        }
    }
}

int32_t CMyrrowenTornado::Render(gfx::Device* /*device*/, qimScene* scene)
{
    if (!m_enabled)
        return 0;
    ReadProperties(scene);
    if (!g_sway.ratesDrawn) {
        for (float& rate : g_sway.rate)
            rate = (RandUnit() + 0.1f) * kPi * 0.01f;
        g_sway.ratesDrawn = true;
    }
    BuildCurve();
    if (m_needsPlacing) {
        PlaceParticles();
        m_needsPlacing = false;
        return 1;
    }
    MoveParticles();
    if (scene)
        QueueSprites(scene);
    return 1;
}
