#pragma once
#include <cstdint>
#include <string>

#include "core/Maths.h"

namespace platform::gfx {
class Device;
}
namespace gfx = platform::gfx;

class qimScene;
class CModelObject;
class CPMTemplate;

// Verlet particles, constraints and bones that can move a model's vertices; a member of
// every model object.
class CConstraintParticles {
public:
    CConstraintParticles();
    ~CConstraintParticles();

    // Switching on clears particles, constraints, bones, assignments and colliders.
    void Enable(bool on);
    bool IsEnabled() const { return m_enabled != 0; }
    void Iterate(qimScene* scene, float dt);
    void AddParticle(const char* name, const Vec3& position, float radius, float inverseMass);
    void AddConstraint(const char* name, const char* a, const char* b, float length);
    void AddSoftConstraint(const char* name, const char* a, const char* b, float distance, float second);
    void AddBone(const char* name, const char* base, const char* p1, const char* p2, const char* p3,
                 const char* p4, int32_t value);
    void AssignVertices(const char* bone, const char* node, CModelObject* model);
    void AddCollisionObject(uint32_t handle);
    void Move(const char* name, const Vec3& point);
    void Accelerate(const char* name, const Vec3& vector);
    void SetInvMass(const char* name, float value);
    void SetFriction(const char* name, float value);
    float GetDistance(const char* a, const char* b);
    void GetPosition(const char* name, Vec3& point);
    void Draw(gfx::Device* device, qimScene* scene);
    void ApplyToVertices(Vec3* positions, int32_t count, CModelObject* instance);

    Vec3 gravity = Vec3(0.0f, -50.0f, 0.0f);

private:
    uint32_t m_reserved = 0;
    uint8_t m_enabled = 0;
};
