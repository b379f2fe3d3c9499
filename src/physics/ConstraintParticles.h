#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Maths.h"

namespace platform::gfx {
class Device;
}
namespace gfx = platform::gfx;

class qimScene;
class CModelObject;
class CPMTemplate;

// Verlet particles joined by distance constraints; bones spanned by four particles carry
// the model vertices assigned to them. A member of every model object, off at first.
// Names match ignoring case; an unknown name makes a setter or query do nothing.
class CConstraintParticles {
public:
    struct Particle {
        std::string name;
        Vec3 position;
        Vec3 previous;
        Vec3 acceleration;
        float inverseMass = 1.0f; // 0 pins the particle
        float radius = 1.0f;      // sphere pushed out of the level
        float friction = 0.0f;    // share of horizontal motion kept while touching the level
    };
    struct Constraint {
        std::string name;
        int32_t a = -1;
        int32_t b = -1;
        float length = 0.0f;
        float second = 0.0f; // soft constraints only; kept, not used
    };
    struct Bone {
        std::string name;
        int32_t base = -1;
        int32_t p[4] = {-1, -1, -1, -1};
        int32_t value = 0; // kept, not used
        Matrix4 matrix = Matrix4::Identity();
    };
    struct VertexAssignment {
        int32_t vertex = 0;
        int32_t bone = 0;
        Vec3 offset; // the vertex in the bone's frame
    };

    CConstraintParticles();
    ~CConstraintParticles();

    // Switching on clears particles, constraints, bones, assignments and colliders;
    // an unchanged flag does nothing.
    void Enable(bool on);
    bool IsEnabled() const { return m_enabled != 0; }
    // While enabled: halves accelerations, integrates and satisfies the constraints.
    void Iterate(qimScene* scene, float dt);
    void AddParticle(const char* name, const Vec3& position, float radius, float inverseMass);
    // Skipped unless both particles exist.
    void AddConstraint(const char* name, const char* a, const char* b, float length);
    void AddSoftConstraint(const char* name, const char* a, const char* b, float distance, float second);
    // Unknown particle names are stored as -1; such a bone keeps an identity matrix.
    void AddBone(const char* name, const char* base, const char* p1, const char* p2, const char* p3,
                 const char* p4, int32_t value);
    // Binds the template vertices of the named animation node, as posed at the model's
    // current frame and placed by its attach matrix, to the bone.
    void AssignVertices(const char* bone, const char* node, CModelObject* model);
    void AddCollisionObject(uint32_t handle);
    // Teleports the particle: no velocity, no acceleration.
    void Move(const char* name, const Vec3& point);
    void Accelerate(const char* name, const Vec3& vector);
    void SetInvMass(const char* name, float value);
    void SetFriction(const char* name, float value);
    void SetGravity(const Vec3& vector) { gravity = vector; }
    // 0 when either particle is unknown.
    float GetDistance(const char* a, const char* b);
    // Leaves point untouched for an unknown name.
    void GetPosition(const char* name, Vec3& point);
    void Draw(gfx::Device* device, qimScene* scene);
    // Writes the assigned vertices (count entries) relative to the model's position.
    void ApplyToVertices(Vec3* positions, int32_t count, CModelObject* instance);

    int32_t FindParticle(const char* name) const;
    int32_t FindBone(const char* name) const;
    const std::vector<Particle>& GetParticles() const { return m_particles; }
    const std::vector<Bone>& GetBones() const { return m_bones; }
    const std::vector<VertexAssignment>& GetAssignments() const { return m_assignments; }
    int32_t GetIterations() const { return m_iterations; }
    void SetIterations(int32_t count) { m_iterations = count; }

    Vec3 gravity = Vec3(0.0f, -50.0f, 0.0f);

private:
    void DecayAccelerations();
    void Integrate(float h);
    void SatisfyConstraints(qimScene* scene);
    // One distance correction; factor 1 for hard constraints, 0.3 for soft ones.
    void Correct(const Constraint& c, float factor);
    void PushOutOfLevel(qimScene* scene, Particle& particle);
    void ComputeBoneMatrices();
    Particle* Named(const char* name);

    int32_t m_iterations = 3;
    uint8_t m_enabled = 0;
    std::vector<Particle> m_particles;
    std::vector<Constraint> m_constraints;
    std::vector<Constraint> m_softConstraints;
    std::vector<Bone> m_bones;
    std::vector<VertexAssignment> m_assignments;
    std::vector<uint32_t> m_collisionObjects;
};
