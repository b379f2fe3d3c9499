/*
 * Produces wind as short-lived force fields and works out their push on objects. CWindEffect rolls
 * dice on each update while it is on, builds a gust or a whirlwind with random measures as a local
 * object and hands its address to the scene's manager, which keeps a copy. Tick then ages a field,
 * and Apply adds its force at a position to an accumulator, so overlapping fields sum. A field's
 * id comes from one shared counter and travels with its copies, which is how FindForceField picks
 * out the manager's copy.
 */
#include "env/ForceFields.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/Log.h"
#include "core/Random.h"
#include "scene/ForceFieldManager.h"
#include "scene/Scene.h"

namespace {

constexpr float kOutOfRangeCountdown = 10000.0f;
constexpr float kRadiansToDegrees = 57.29577951308232f;

// Atomic, so fields built on different threads still draw different numbers.
std::atomic<uint32_t> g_nextFieldId{1};

uint32_t NewFieldId()
{
    uint32_t id = g_nextFieldId.fetch_add(1);
    while (id == 0) // 0 stays "no field" after the counter wraps
        id = g_nextFieldId.fetch_add(1);
    return id;
}

// Without a scene no time passes: fields neither age nor count down.
float FrameTime(qimScene* scene)
{
    return scene ? scene->GetFrameTime() : 0.0f;
}

} // namespace

// ---------------------------------------------------------------------------------
// Fields.

CForceField::CForceField(int32_t kind, const Vec3& centre, float lifetime)
    : m_kind(kind), m_id(NewFieldId()), m_lifetime(lifetime), m_centre(centre)
{
}

CForceField::~CForceField() = default;

// Advances the age without comparing it with the lifetime. The countdown may end slightly below
// zero, which is why CheckOutOfRange tests for <= 0.
void CForceField::Tick(qimScene* scene)
{
    const float dt = FrameTime(scene);
    m_age += dt;
    if (m_outOfRangeCountdown > 0.0f)
        m_outOfRangeCountdown -= dt;
}

// Works as a two-state switch. The first call with the point outside starts the countdown and
// returns false, Tick runs it down, and a call that finds the point inside again cancels it. A
// distance equal to the radius counts as inside.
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
        // Clearing the flag makes true a one-time answer: the next call with the point still
        // outside starts a new countdown.
        m_outOfRange = false;
        return true;
    }
    return false;
}

// The direction must have unit length, because Apply reads its dot product with a position as a
// distance. The plane offset is the centre's own share of that product.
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

// Splits the offset from the centre into a part along the wind and a part across it. Points on the
// centre's plane or behind it get nothing; the far end at the reach still counts.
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
    // Full strength up to the inner radius, then a linear fall to zero at the outer one. With
    // radii 200 and 300 and strength 10, a point 250 from the axis gets (300 - 250) / 100 * 10 =
    // 5. Equal radii cannot divide by zero here, since a point beyond both has already returned.
    if (lateral > m_innerRadius)
        f = (m_outerRadius - lateral) / (m_outerRadius - m_innerRadius) * m_strength;
    force.Add(m_direction.x * f, m_direction.y * f, m_direction.z * f);
}

// The copy also carries over the id, age and countdown; the receiver owns it.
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
    // Pinned before the base class adds the frame time, the age ends each tick at -20 plus that
    // time, so it stays below the lifetime of -1 for a frame shorter than 19 seconds.
    if (m_lifetime == -1.0f)
        m_age = -20.0f;
    CForceField::Tick(scene);
}

// Mixes a horizontal swirl with a push towards the funnel wall and adds a constant lift. The field
// acts from the centre's height up to m_height and sideways to 1000 units beyond the bottom
// radius, whatever the top radius is.
void CVortexField::Apply(CSceneObject* /*object*/, const Vec3& position, ForceAccumulator& force)
{
    const float h = position.y - m_centre.y;
    if (h > m_height || h < 0.0f)
        return;
    Vec3 d(position.x - m_centre.x, 0.0f, position.z - m_centre.z);
    const float dist = d.Length();
    if (dist > m_bottomRadius + 1000.0f)
        return;
    // A quarter turn of the offset gives the swirl direction. For an offset of (1, 0, 0), spin 1
    // yields (0, 0, -1) and another spin value (0, 0, 1).
    Vec3 t = m_spin == 1 ? Vec3(d.z, 0.0f, -d.x) : Vec3(-d.z, 0.0f, d.x);
    // On the axis no direction leads outwards, so +z stands in for it.
    if (d.x == 0.0f && d.z == 0.0f)
        d = Vec3(0.0f, 0.0f, 1.0f);
    t.Normalize();
    // Funnel radius at this height: with 200 at the bottom, 300 at the top and height 500, it is
    // about 250 at h = 250. The added 0.01 keeps the divisor above zero for a height of 0.
    const float funnel = m_bottomRadius + h / (m_height + 0.01f) * (m_topRadius - m_bottomRadius);
    const Vec3 radial = d.Normalized();
    Vec3 v;
    // Both sides push towards the wall: outwards at 6 times the unit swirl from inside, inwards at
    // twice the swirl from outside.
    if (dist < funnel)
        v = radial * 6.0f;
    else if (dist > funnel)
        v = radial * -2.0f;
    else
        v = radial * -0.2f;
    const Vec3 w = (t + v).Normalized();
    // The swirl weakens with height: for height 500 and strength 10 it is 12 at the bottom and 2
    // at the top. The lift is not scaled.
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

bool CWindEffect::Update(qimScene* scene)
{
    // One spawn in 200 updates on average.
    if (!m_enabled || !scene || Rand15() % 200 != 0)
        return true;
    const Matrix4 cameraToWorld = scene->GetMatrix(2);
    const Vec3 camera = cameraToWorld.GetTranslation();
    // (0, 0, 1) through the rotation is the third row; flattened onto the ground.
    const Vec3 forward = Vec3(cameraToWorld.m[2][0], 0.0f, cameraToWorld.m[2][2]).Normalized();
    // The draw runs from 1 to 200, so gusts and whirlwinds are about equally likely.
    if (Rand15() % 200 + 1 > 100)
        SpawnGust(scene, camera);
    else
        SpawnVortex(scene, camera, forward);
    return true;
}

void CWindEffect::SpawnGust(qimScene* scene, const Vec3& camera)
{
    const float wx = static_cast<float>(Rand15() % 3001 - 1500);
    const float wz = static_cast<float>(Rand15() % 3001 - 1500);
    const Vec3 direction = Vec3(wx, 0.0f, wz).Normalized();
    // 2500 units from the camera, blowing back towards it.
    Vec3 centre = camera - direction * 2500.0f;
    centre.y = GroundHeight(scene, centre, camera.y);
    const float inner = static_cast<float>(Rand15() % 150 + 150);
    const float outer = inner + static_cast<float>(Rand15() % 150);
    // The reach is at least 3000 while the camera lies 2500 along the wind, so the gust blows past
    // it.
    const float reach = static_cast<float>(Rand15() % 7001 + 3000);
    // Strength 2 to 16.9; the lifetime below is 1 to 3.9 seconds.
    const float strength = static_cast<float>(Rand15() % 150 + 20) * 0.1f;
    const float lifetime = static_cast<float>(Rand15() % 30 + 10) * 0.1f;
    // A local object is enough because the manager keeps its own copy; without a manager the gust
    // is dropped.
    const CPlanarWindField gust(centre, inner, outer, direction, reach, strength, lifetime);
    if (CForceFieldManager* fields = scene->GetForceFields())
        fields->Add(&gust);
}

void CWindEffect::SpawnVortex(qimScene* scene, const Vec3& camera, const Vec3& forward)
{
    // Up to six tries for a direction ahead of the camera.
    Vec3 direction;
    bool found = false;
    // About half of the random directions pass, so all six fail roughly once in 64 times and no
    // whirlwind appears.
    for (int attempt = 0; attempt < 6 && !found; ++attempt) {
        const float wx = static_cast<float>(Rand15() % 3000 - 1500);
        const float wz = static_cast<float>(Rand15() % 3000 - 1500);
        direction = Vec3(wx, 0.0f, wz).Normalized();
        found = IsAheadOfCamera(direction, forward);
    }
    if (!found)
        return;
    Vec3 centre = camera + direction * static_cast<float>(Rand15() % 1601);
    centre.y = GroundHeight(scene, centre, camera.y);
    const float bottom = static_cast<float>(Rand15() % 100 + 150);
    const float top = static_cast<float>(Rand15() % 151 + 150);
    // Height 200 to 699; it must stay above zero because the field divides by it.
    const float height = static_cast<float>(Rand15() % 500 + 200);
    const float strength = static_cast<float>(Rand15() % 200 + 80) * 0.1f;
    const float lift = static_cast<float>(Rand15() % 30 + 10) * 0.01f;
    const float lifetime = static_cast<float>(Rand15() % 50 + 20) * 0.1f;
    const int32_t spin = Rand15() % 2;
    const CVortexField whirl(centre, bottom, top, height, strength, lift, lifetime, spin);
    if (CForceFieldManager* fields = scene->GetForceFields())
        fields->Add(&whirl);
}

// Both callers move horizontally from the camera, so the ray starts at camera height and runs
// 15000 units straight down.
float CWindEffect::GroundHeight(qimScene* scene, const Vec3& point, float cameraHeight)
{
    PickResult hit;
    const bool found = scene->IntersectRay(hit, point, point - Vec3(0.0f, 15000.0f, 0.0f));
    const float ground = found ? hit.point.y : cameraHeight;
    return ground + static_cast<float>(Rand15() % 201 - 100);
}

bool CWindEffect::IsAheadOfCamera(const Vec3& direction, const Vec3& forward)
{
    // Rounding can push the cosine of unit vectors just past +-1: clamp, so that a
    // direction straight behind the camera reads as 180 degrees, not as NaN or 0.
    const float c = std::clamp(Dot(direction, forward), -1.0f, 1.0f);
    return std::acos(c) * kRadiansToDegrees <= 90.0f;
}

int32_t CWindEffect::Render(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    return m_enabled ? 1 : 0;
}

void CWindEffect::OnCommand(qimScene* scene, int32_t code, void* data)
{
    const CommandArgs* args = ConsoleCommand(code, data);
    if (!args)
        return;
    CConsoleLines* console = scene ? static_cast<CConsoleLines*>(scene->GetConsole()) : nullptr;
    if (args->words[0] == "twu") {
        // Switching off stops new spawns; fields already handed to the manager are left alone.
        m_enabled = !m_enabled;
        LogMessage(console, "%s", m_enabled ? "Wind ON" : "Wind OFF");
    } else if (args->words[0] == "help") {
        LogMessage(console, "twu - togle wind");
    }
}

// The manager still owns the result and may delete it, so look the field up again by id instead of
// keeping the pointer.
CForceField* FindForceField(const CForceFieldManager& manager, uint32_t id)
{
    if (id == 0)
        return nullptr;
    for (int32_t i = 0; i < manager.GetCount(); ++i) {
        CForceField* field = manager.GetAt(i);
        if (field && field->GetId() == id)
            return field;
    }
    return nullptr;
}
