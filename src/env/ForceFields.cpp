#include "env/ForceFields.h"

#include "core/Log.h"
#include "scene/Scene.h"

namespace {

constexpr float kOutOfRangeCountdown = 10000.0f;

float FrameTime(qimScene* scene)
{
    return scene ? scene->GetFrameTime() : 0.0f;
}

} // namespace

// ---------------------------------------------------------------------------------
// Fields.

CForceField::CForceField(int32_t kind, const Vec3& centre, float lifetime)
    : m_kind(kind), m_lifetime(lifetime), m_centre(centre)
{
}

CForceField::~CForceField() = default;

void CForceField::Tick(qimScene* scene)
{
    const float dt = FrameTime(scene);
    m_age += dt;
    if (m_outOfRangeCountdown > 0.0f)
        m_outOfRangeCountdown -= dt;
}

bool CForceField::CheckOutOfRange(const Vec3& point)
{
    const float distance = (point - m_centre).Length();
    const float radius = GetRadius();
    if (!m_outOfRange) {
        if (radius < distance) {
            m_outOfRangeCountdown = kOutOfRangeCountdown;
            m_outOfRange = true;
        }
        return false;
    }
    if (radius >= distance) {
        m_outOfRangeCountdown = 0.0f;
        m_outOfRange = false;
        return false;
    }
    if (m_outOfRangeCountdown <= 0.0f) {
        m_outOfRange = false;
        return true;
    }
    return false;
}

CPlanarWindField::CPlanarWindField(const Vec3& centre, float innerRadius, float outerRadius, const Vec3& direction,
                                   float reach, float strength, float lifetime)
    : CForceField(kPlanarWind, centre, lifetime),
      m_innerRadius(innerRadius),
      m_outerRadius(outerRadius),
      m_reach(reach),
      m_direction(direction),
      m_strength(strength),
      m_planeOffset(Dot(centre, direction))
{
}

void CPlanarWindField::Apply(CSceneObject* /*object*/, const Vec3& position, ForceAccumulator& force)
{
    const float along = Dot(m_direction, position) - m_planeOffset;
    if (along <= 0.0f || along > m_reach)
        return;
    const Vec3 foot = m_centre + m_direction * along;
    const float lateral = (position - foot).Length();
    if (lateral > m_outerRadius)
        return;
    float f = m_strength;
    if (lateral > m_innerRadius)
        f = (m_outerRadius - lateral) / (m_outerRadius - m_innerRadius) * m_strength;
    force.Add(m_direction.x * f, m_direction.y * f, m_direction.z * f);
}

CForceField* CPlanarWindField::Clone() const
{
    return new CPlanarWindField(*this);
}

CVortexField::CVortexField(const Vec3& centre, float bottomRadius, float topRadius, float height, float strength,
                           float lift, float lifetime, int32_t spin)
    : CForceField(kVortex, centre, lifetime),
      m_bottomRadius(bottomRadius),
      m_topRadius(topRadius),
      m_height(height),
      m_strength(strength),
      m_lift(lift),
      m_spin(spin)
{
}

void CVortexField::Tick(qimScene* scene)
{
    if (m_lifetime == -1.0f)
        m_age = -20.0f;
    CForceField::Tick(scene);
}

void CVortexField::Apply(CSceneObject* /*object*/, const Vec3& position, ForceAccumulator& force)
{
    const float h = position.y - m_centre.y;
    if (h > m_height || h < 0.0f)
        return;
    Vec3 d(position.x - m_centre.x, 0.0f, position.z - m_centre.z);
    const float dist = d.Length();
    if (dist > m_bottomRadius + 1000.0f)
        return;
    Vec3 t = m_spin == 1 ? Vec3(d.z, 0.0f, -d.x) : Vec3(-d.z, 0.0f, d.x);
    if (d.x == 0.0f && d.z == 0.0f)
        d = Vec3(0.0f, 0.0f, 1.0f);
    t.Normalize();
    const float funnel = m_bottomRadius + h / (m_height + 0.01f) * (m_topRadius - m_bottomRadius);
    const Vec3 radial = d.Normalized();
    Vec3 v;
    if (dist < funnel)
        v = radial * 6.0f;
    else if (dist > funnel)
        v = radial * -2.0f;
    else
        v = radial * -0.2f;
    const Vec3 w = (t + v).Normalized();
    const float s = (m_height + 100.0f - h) / m_height * m_strength;
    force.Add(w.x * s, m_lift, w.z * s);
}

CForceField* CVortexField::Clone() const
{
    return new CVortexField(*this);
}

// ---------------------------------------------------------------------------------
// Wind.

CWindEffect::CWindEffect() = default;
CWindEffect::~CWindEffect() = default;

bool CWindEffect::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* /*level*/)
{
    return true;
}

bool CWindEffect::Update(qimScene* /*scene*/)
{
    // TODO: drop random gusts and whirlwinds near the camera (environment effects).
    return true;
}

int32_t CWindEffect::Render(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    return m_enabled ? 1 : 0;
}

void CWindEffect::OnCommand(qimScene* scene, int32_t code, void* data)
{
    if (code != kMsgConsoleLine || !data)
        return;
    const auto* args = static_cast<const CommandArgs*>(data);
    if (args->words.empty())
        return;
    CConsoleLines* console = scene ? static_cast<CConsoleLines*>(scene->GetConsole()) : nullptr;
    if (args->words[0] == "twu") {
        m_enabled = !m_enabled;
        LogMessage(console, "%s", m_enabled ? "Wind ON" : "Wind OFF");
    } else if (args->words[0] == "help") {
        LogMessage(console, "twu - togle wind");
    }
}
