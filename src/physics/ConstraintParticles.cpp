/*
 * Simulates named particles tied together by distance constraints and uses them to move model
 * vertices. Each step moves the particles from their last two positions, then corrects those
 * positions against the constraints and the level. Bones take their matrices from particle
 * positions; AssignVertices stores vertices relative to a bone, and ApplyToVertices turns them
 * back into positions after the particles have moved. Names are resolved to list indices when
 * something is added, so particles must exist before the constraints and bones that use them, and
 * bones before their vertices.
 */
#include "physics/ConstraintParticles.h"

#include <cmath>

#include "core/AsciiCase.h"
#include "core/AlfAnimation.h"
#include "level/SphereContact.h"
#include "render/PMTemplate.h"
#include "scene/LoadedLevel.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"

namespace {

constexpr float kSoftFactor = 0.3f;
// Lower bound for a measured length, so that Correct does not divide by zero when two particles
// coincide.
constexpr float kMinLength = 0.01f;

// Returns the index of the first match, so a later entry with a duplicate name cannot be reached
// by name. A null or unknown name gives -1.
template <class T>
int32_t FindNamed(const std::vector<T>& list, const char* name)
{
    if (!name)
        return -1;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (EqualNoCase(list[i].name, name))
            return static_cast<int32_t>(i);
    }
    return -1;
}

// A whole frame number; NaN and values beyond 32 bits give 0.
int32_t WholeFrame(float frame)
{
    // The test is negated so that NaN, which fails every comparison, also lands here. The limit
    // lies below the int32 maximum, which keeps the cast defined; 12.7 becomes 12.
    if (!(std::fabs(frame) < 2.0e9f))
        return 0;
    return static_cast<int32_t>(frame);
}

} // namespace

CConstraintParticles::CConstraintParticles() = default;

CConstraintParticles::~CConstraintParticles() = default;

void CConstraintParticles::Enable(bool on)
{
    const uint8_t flag = on ? 1 : 0;
    if (flag == m_enabled)
        return;
    m_enabled = flag;
    if (!on)
        return;
    // Turning the simulation on starts from empty lists, so anything added earlier is lost and
    // setup must follow this call. The lists go together because they refer to each other by
    // index. Turning it off keeps them, and repeating the current state changes nothing.
    m_particles.clear();
    m_constraints.clear();
    m_softConstraints.clear();
    m_bones.clear();
    m_assignments.clear();
    m_collisionObjects.clear();
}

int32_t CConstraintParticles::FindParticle(const char* name) const
{
    return FindNamed(m_particles, name);
}

int32_t CConstraintParticles::FindBone(const char* name) const
{
    return FindNamed(m_bones, name);
}

// The pointer refers into m_particles and is invalid once AddParticle grows the list.
CConstraintParticles::Particle* CConstraintParticles::Named(const char* name)
{
    const int32_t i = FindParticle(name);
    return i < 0 ? nullptr : &m_particles[static_cast<std::size_t>(i)];
}

// The order matters: accelerations are halved before they are used, so a value of 8 set through
// Accelerate acts as 4, 2, 1 in successive steps. Constraints run last, and the corrections they
// make carry into the next step as motion.
void CConstraintParticles::Iterate(qimScene* scene, float dt)
{
    if (!m_enabled)
        return;
    DecayAccelerations();
    Integrate(dt);
    SatisfyConstraints(scene);
}

void CConstraintParticles::AddParticle(const char* name, const Vec3& position, float radius, float inverseMass)
{
    Particle p;
    p.name = name ? name : "";
    p.position = position;
    // Equal positions mean the particle starts at rest.
    p.previous = position;
    p.inverseMass = inverseMass;
    p.radius = radius;
    m_particles.push_back(p);
}

void CConstraintParticles::AddConstraint(const char* name, const char* a, const char* b, float length)
{
    const int32_t ia = FindParticle(a);
    const int32_t ib = FindParticle(b);
    if (ia < 0 || ib < 0)
        return;
    m_constraints.push_back(Constraint{name ? name : "", ia, ib, length, 0.0f});
}

void CConstraintParticles::AddSoftConstraint(const char* name, const char* a, const char* b, float distance,
                                             float second)
{
    const int32_t ia = FindParticle(a);
    const int32_t ib = FindParticle(b);
    if (ia < 0 || ib < 0)
        return;
    m_softConstraints.push_back(Constraint{name ? name : "", ia, ib, distance, second});
}

void CConstraintParticles::AddBone(const char* name, const char* base, const char* p1, const char* p2,
                                   const char* p3, const char* p4, int32_t value)
{
    Bone bone;
    bone.name = name ? name : "";
    // Unlike a constraint, a bone with an unknown particle is still stored; its index of -1 makes
    // ComputeBoneMatrices leave it at identity.
    bone.base = FindParticle(base);
    bone.p[0] = FindParticle(p1);
    bone.p[1] = FindParticle(p2);
    bone.p[2] = FindParticle(p3);
    bone.p[3] = FindParticle(p4);
    bone.value = value;
    m_bones.push_back(bone);
}

void CConstraintParticles::AssignVertices(const char* boneName, const char* node, CModelObject* model)
{
    const int32_t bone = FindBone(boneName);
    CPMTemplate* pm = model ? model->GetTemplate() : nullptr;
    if (bone < 0 || !pm || !node)
        return;
    // Without a current animation there is no frame to pose at.
    const int32_t animation = model->GetAnimation();
    if (animation < 0 || animation >= pm->GetAnimationCount() || pm->GetAnimationFrameCount(animation) <= 0)
        return;
    const int32_t nodeIndex = pm->FindAnimationNode(animation, node);
    if (nodeIndex < 0)
        return;

    // Bone matrices are not refreshed by Iterate, so they must be rebuilt from the current
    // particles before one is inverted.
    ComputeBoneMatrices();
    Matrix4 inverse = m_bones[static_cast<std::size_t>(bone)].matrix;
    if (!inverse.Invert())
        return;

    const AlfAnimation& anim = *pm->GetAnimation(animation);
    std::vector<Vec4> posed(anim.vertices.size());
    pm->PoseVertices(animation, WholeFrame(model->GetFrame()), posed.data(), nullptr);
    // Vectors multiply from the left, so the attach matrix applies first and the inverse bone
    // matrix second. The stored offset is therefore fixed in the bone's own axes.
    const Matrix4 toBone = model->GetAttachMatrix() * inverse;
    for (std::size_t v = 0; v < anim.vertices.size(); ++v) {
        if (anim.vertices[v].node != nodeIndex)
            continue;
        const Vec3 p(posed[v].x, posed[v].y, posed[v].z);
        m_assignments.push_back(VertexAssignment{static_cast<int32_t>(v), bone, p * toBone});
    }
}

void CConstraintParticles::AddCollisionObject(uint32_t handle)
{
    m_collisionObjects.push_back(handle);
}

void CConstraintParticles::Move(const char* name, const Vec3& point)
{
    if (Particle* p = Named(name)) {
        p->position = point;
        // Moving the previous position too keeps the jump from being taken as velocity in the next
        // step.
        p->previous = point;
        p->acceleration = Vec3();
    }
}

void CConstraintParticles::Accelerate(const char* name, const Vec3& vector)
{
    if (Particle* p = Named(name))
        p->acceleration = vector;
}

void CConstraintParticles::SetInvMass(const char* name, float value)
{
    if (Particle* p = Named(name))
        p->inverseMass = value;
}

void CConstraintParticles::SetFriction(const char* name, float value)
{
    if (Particle* p = Named(name))
        p->friction = value;
}

float CConstraintParticles::GetDistance(const char* a, const char* b)
{
    const Particle* pa = Named(a);
    const Particle* pb = Named(b);
    if (!pa || !pb)
        return 0.0f;
    return (pb->position - pa->position).Length();
}

void CConstraintParticles::GetPosition(const char* name, Vec3& point)
{
    if (const Particle* p = Named(name))
        point = p->position;
}

void CConstraintParticles::Draw(gfx::Device* /*device*/, qimScene* /*scene*/) {}

void CConstraintParticles::ApplyToVertices(Vec3* positions, int32_t count, CModelObject* instance)
{
    if (!positions || !instance || m_assignments.empty())
        return;
    // Only the translation of the attach matrix is taken off, so the results are relative to that
    // point but keep the axes of the particle space. Vertices without an assignment stay as the
    // caller passed them.
    const Vec3 origin = instance->GetAttachMatrix().GetTranslation();
    ComputeBoneMatrices();
    for (const VertexAssignment& a : m_assignments) {
        if (a.vertex < 0 || a.vertex >= count || a.bone < 0 || a.bone >= static_cast<int32_t>(m_bones.size()))
            continue;
        positions[a.vertex] = a.offset * m_bones[static_cast<std::size_t>(a.bone)].matrix - origin;
    }
}

void CConstraintParticles::DecayAccelerations()
{
    for (Particle& p : m_particles)
        p.acceleration *= 0.5f;
}

void CConstraintParticles::Integrate(float h)
{
    for (Particle& p : m_particles) {
        // An inverse mass of 0 pins the particle, and skipping it also avoids the division below.
        if (p.inverseMass == 0.0f)
            continue;
        // Velocity is implicit: a particle that went from 9 to 10 goes on to 11 without
        // acceleration. That carried distance is not scaled by h, so steps are expected to be of
        // equal length.
        const Vec3 old = p.position;
        // The step divides by the inverse mass: a light particle (large w) falls slower.
        p.position += (p.position - p.previous) + (p.acceleration + gravity) * (h * h / p.inverseMass);
        p.previous = old;
    }
}

// Moves both ends along their line, shared by inverse mass. At length 12 with a target of 10,
// equal weights of 1 and factor 1, k is 2 / 24 and each end moves 12 / 12 = 1 inward. If a is
// pinned, b moves the full 2.
void CConstraintParticles::Correct(const Constraint& c, float factor)
{
    Particle& a = m_particles[static_cast<std::size_t>(c.a)];
    Particle& b = m_particles[static_cast<std::size_t>(c.b)];
    const float weights = a.inverseMass + b.inverseMass;
    if (weights == 0.0f)
        return; // both pinned
    const Vec3 d = b.position - a.position;
    float length = d.Length();
    if (std::fabs(length) < kMinLength)
        length = kMinLength;
    const float k = (length - c.length) / (length * weights);
    a.position += d * (factor * a.inverseMass * k);
    b.position -= d * (factor * b.inverseMass * k);
}

void CConstraintParticles::PushOutOfLevel(qimScene* scene, Particle& p)
{
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    if (!level)
        return;
    std::vector<LevelContact> contacts;
    level->QuerySphere(p.position, p.previous, p.radius, contacts);
    if (contacts.empty())
        return;
    for (const LevelContact& c : contacts)
        p.position += c.normal * c.depth;
    // Scales the horizontal move since the previous position: with a friction of 0.25 a move of 4
    // becomes 1, while 1 keeps it whole. The y part stays untouched so the push out of the ground
    // is not reduced.
    p.position.x = p.previous.x + (p.position.x - p.previous.x) * p.friction;
    p.position.z = p.previous.z + (p.position.z - p.previous.z) * p.friction;
}

void CConstraintParticles::SatisfyConstraints(qimScene* scene)
{
    // Correcting one constraint disturbs others that share its particles, so the passes repeat to
    // bring the errors down.
    for (int32_t pass = 0; pass < m_iterations; ++pass) {
        for (const Constraint& c : m_softConstraints) {
            const Particle& a = m_particles[static_cast<std::size_t>(c.a)];
            const Particle& b = m_particles[static_cast<std::size_t>(c.b)];
            float length = (b.position - a.position).Length();
            if (std::fabs(length) < kMinLength)
                length = kMinLength;
            // Soft constraints only push apart. At length 6 with a distance of 10 and equal
            // weights, one correction closes 0.3 of the gap of 4 and gives 7.2; longer pairs are
            // left alone. They run before the hard constraints, which thus have the last word in a
            // pass.
            if (length < c.length)
                Correct(c, kSoftFactor);
        }
        for (const Constraint& c : m_constraints) {
            Correct(c, 1.0f);
            PushOutOfLevel(scene, m_particles[static_cast<std::size_t>(c.a)]);
            PushOutOfLevel(scene, m_particles[static_cast<std::size_t>(c.b)]);
        }
    }
}

void CConstraintParticles::ComputeBoneMatrices()
{
    const auto at = [this](int32_t i) { return m_particles[static_cast<std::size_t>(i)].position; };
    for (Bone& bone : m_bones) {
        bone.matrix = Matrix4::Identity();
        if (bone.base < 0 || bone.p[0] < 0 || bone.p[1] < 0 || bone.p[2] < 0 || bone.p[3] < 0)
            continue;
        // The first pair sets the second axis exactly; the second pair only fixes the plane, so it
        // need not be perpendicular but must not be parallel. Pairs along y and z give rows x, y,
        // z, the identity rotation.
        const Vec3 a = (at(bone.p[1]) - at(bone.p[0])).Normalized();
        const Vec3 b = (at(bone.p[3]) - at(bone.p[2])).Normalized();
        const Vec3 c = Cross(a, b).Normalized();
        const Vec3 e = Cross(c, a).Normalized();
        const Vec3 rows[3] = {c, a, e};
        for (int r = 0; r < 3; ++r) {
            bone.matrix.m[r][0] = rows[r].x;
            bone.matrix.m[r][1] = rows[r].y;
            bone.matrix.m[r][2] = rows[r].z;
        }
        bone.matrix.SetTranslation(at(bone.base));
    }
}
