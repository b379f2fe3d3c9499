/*
 * Moves and draws one windblown sheet. Update first drops a placed sheet onto the level with a
 * downward ray and returns; later calls integrate its velocity, push its sphere out of the level
 * and count updates spent far from the camera. Each moving update uses the frame time stored by
 * the one before, so the first after a Reset has a zero time step. A missed ray or a long run of
 * distant updates ends in Reset, and the sheet idles until placed again.
 */
#include "env/PaperParticle.h"

#include <vector>

#include "core/Random.h"
#include "env/ForceFields.h"
#include "level/SphereContact.h"
#include "render/Decal.h"
#include "scene/ForceFieldManager.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

constexpr float kTwoPi = 6.28318530718f;
constexpr float kGravity = -9.8156f;
// How far below a placed sheet the ground may lie, and how high above it the sheet rests.
constexpr float kGroundReach = 1500.0f;
// Equal to kRadius, so the sphere of a freshly grounded sheet just touches flat ground; the
// decal's centre is then 15 - 13 = 2 units above it.
constexpr float kRestHeight = 15.0f;
// The decal hangs this far below the sheet's centre.
constexpr float kDecalDrop = 13.0f;
// rand() * this + 0.2 spans 0.2 to 1.5 over the 15-bit generator.
constexpr float kResponseScale = 0.00003967406f;

} // namespace

CPaperParticle::CPaperParticle(CDecal* decal) : m_decal(decal) {}

CPaperParticle::~CPaperParticle() = default;

void CPaperParticle::Place(const Vec3& position)
{
    m_position = position;
    m_alive = true;
    m_groundingPending = true;
}

void CPaperParticle::Reset()
{
    m_alive = false;
    m_groundingPending = false;
    m_position = Vec3();
    m_step = Vec3();
    m_velocity = Vec3();
    m_timeStep = 0.0f;
    m_spinIncrement = 0.0f;
    m_spinAngle = 0.0f;
    m_countdown = -1;
}

void CPaperParticle::Ground(qimScene* scene)
{
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    PickResult hit;
    // Without a level, or with no ground in reach, the sheet dies here. The hit is read only after
    // a successful ray.
    if (!level || !level->IntersectRay(hit, m_position, m_position - Vec3(0.0f, kGroundReach, 0.0f))) {
        Reset();
        return;
    }
    m_position = hit.point;
    m_position.y += kRestHeight;
    m_groundingPending = false;
    // The 15-bit generator keeps every factor within 0.2 .. 1.5.
    m_response.x = static_cast<float>(Rand15()) * kResponseScale + 0.2f;
    m_response.y = static_cast<float>(Rand15()) * kResponseScale + 0.2f;
    m_response.z = static_cast<float>(Rand15()) * kResponseScale + 0.2f;
    m_spinSign = (Rand15() & 1) ? 1 : -1;
}

void CPaperParticle::Update(qimScene* scene, const Vec3& camera, const Vec3& /*forward*/)
{
    if (!m_alive)
        return;
    if (m_groundingPending) {
        Ground(scene);
        return;
    }

    const float dt = m_timeStep;
    if (dt > 0.0f)
        m_velocity = m_velocity + Vec3(0.0f, kGravity, 0.0f) * (dt * 0.5f);
    else
        m_velocity = Vec3();
    // Drag takes a fixed share per update, 10% of the horizontal speed but 3% of the vertical.
    m_velocity.x -= 0.1f * m_velocity.x;
    m_velocity.y -= 0.03f * m_velocity.y;
    m_velocity.z -= 0.1f * m_velocity.z;

    if (CForceFieldManager* fields = scene ? scene->GetForceFields() : nullptr) {
        ForceAccumulator force;
        fields->Apply(scene, this, m_position, force, CForceField::kPlanarWind);
        fields->Apply(scene, this, m_position, force, CForceField::kVortex);
        m_velocity += force.force;
    }

    Vec3 step(dt * m_response.x * m_velocity.x * 25.0f, dt * m_response.y * m_velocity.y * 90.0f,
              dt * m_response.z * m_velocity.z * 35.0f);
    // Limiting the length instead of each axis keeps the direction: (30, 0, 40) has length 50 and
    // becomes (6, 0, 8).
    const float length = step.Length();
    if (length > kMaxStep)
        step = step * (kMaxStep / length);
    m_step = step;

    // Only the horizontal step turns the sheet: (6, 0, 8) gives 100 / 900, about 0.11 radians.
    m_spinIncrement = (step.x * step.x + step.z * step.z) * static_cast<float>(m_spinSign) / 900.0f;
    m_spinAngle += m_spinIncrement;
    if (m_spinAngle > kTwoPi)
        m_spinAngle = 0.0f;

    const Vec3 previous = m_position;
    m_position += step;
    m_timeStep = scene ? scene->GetFrameTime() : 0.0f;

    if (CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr) {
        std::vector<LevelContact> contacts;
        level->QuerySphere(m_position, previous, kRadius, contacts);
        for (const LevelContact& contact : contacts) {
            Vec3 normal = contact.normal;
            // Slopes up to about 37 degrees push straight up, so a resting sheet is not driven
            // sideways.
            if (normal.y > 0.8f)
                normal = Vec3(0.0f, 1.0f, 0.0f);
            m_position += normal * contact.depth;
        }
    }

    if ((camera - m_position).Length() > kOutOfRange)
        CountOutOfRange();
    else
        m_countdown = -1;
}

bool CPaperParticle::CountOutOfRange()
{
    // -1 means not counting. The first call goes from 10 to 9, the tenth reaches 0 and the
    // eleventh resets; one update in range restarts the count.
    if (m_countdown == -1)
        m_countdown = 10;
    if (m_countdown > 0)
        --m_countdown;
    else
        Reset();
    return true;
}

int32_t CPaperParticle::Render(gfx::Device* device, qimScene* scene)
{
    if (!m_alive || m_groundingPending || !m_decal)
        return 1;
    Matrix4 box = Matrix4::RotationY(m_spinAngle);
    box.SetTranslation(Vec3(m_position.x, m_position.y - kDecalDrop, m_position.z));
    m_decal->SetMatrix(box);
    m_decal->Render(device, scene);
    return 1;
}
