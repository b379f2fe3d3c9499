#pragma once
#include <cstdint>

#include "core/Maths.h"
#include "scene/SceneObject.h"

class CForceFieldManager;

// What an object hands to the fields: the sum of their forces at its position.
struct ForceAccumulator {
    uint32_t word = 0;
    Vec3 force;

    void Add(float x, float y, float z)
    {
        force.x += x;
        force.y += y;
        force.z += z;
    }
};

// A force field that pushes objects: a gust of wind (kind 1) or a whirlwind (kind 5).
// The scene's force-field manager keeps copies of fields and ages them every frame.
class CForceField {
public:
    enum Kind : int32_t { kPlanarWind = 1, kVortex = 5 };

    virtual ~CForceField();
    // Advances the age by the frame time and runs the out-of-range countdown down.
    virtual void Tick(qimScene* scene);
    // Adds the field's force at the position; the object itself is not read.
    virtual void Apply(CSceneObject* object, const Vec3& position, ForceAccumulator& force) = 0;
    virtual void SetPosition(const Vec3& centre) { m_centre = centre; }
    virtual float GetMaxDistance() const = 0;
    virtual float GetRadius() const = 0;
    // A new copy of the field in its own class.
    virtual CForceField* Clone() const = 0;

    // True once the point has stayed farther than the radius from the centre for the
    // whole countdown (10000 seconds).
    bool CheckOutOfRange(const Vec3& point);

    int32_t GetKind() const { return m_kind; }
    // A process-wide number given at construction; a copy keeps it, so a producer finds
    // the manager's copy of its field without holding a pointer the manager may delete.
    uint32_t GetId() const { return m_id; }
    float GetAge() const { return m_age; }
    float GetLifetime() const { return m_lifetime; }
    const Vec3& GetCentre() const { return m_centre; }

protected:
    CForceField(int32_t kind, const Vec3& centre, float lifetime);
    CForceField(const CForceField&) = default;
    CForceField& operator=(const CForceField&) = default;

    int32_t m_kind = 0;
    uint32_t m_id = 0;
    float m_age = 0.0f;
    float m_lifetime = 0.0f;
    Vec3 m_centre;
    float m_outOfRangeCountdown = 0.0f;
    bool m_outOfRange = false;
};

// A gust blowing along one direction through a cylinder around the centre.
class CPlanarWindField : public CForceField {
public:
    CPlanarWindField(const Vec3& centre, float innerRadius, float outerRadius, const Vec3& direction, float reach,
                     float strength, float lifetime);
    CPlanarWindField(const CPlanarWindField& other) = default;

    void Apply(CSceneObject* object, const Vec3& position, ForceAccumulator& force) override;
    float GetMaxDistance() const override { return 1000000.0f; }
    float GetRadius() const override { return m_outerRadius; }
    CForceField* Clone() const override;

private:
    float m_innerRadius = 0.0f;
    float m_outerRadius = 0.0f;
    float m_reach = 0.0f;
    Vec3 m_direction;
    float m_strength = 0.0f;
    float m_planeOffset = 0.0f;
};

// A whirlwind: objects swirl round a vertical axis inside a funnel and are lifted.
class CVortexField : public CForceField {
public:
    CVortexField(const Vec3& centre, float bottomRadius, float topRadius, float height, float strength, float lift,
                 float lifetime, int32_t spin);
    CVortexField(const CVortexField& other) = default;

    // A lifetime of exactly -1 never runs out.
    void Tick(qimScene* scene) override;
    void Apply(CSceneObject* object, const Vec3& position, ForceAccumulator& force) override;
    float GetMaxDistance() const override { return 1000000.0f; }
    float GetRadius() const override { return m_topRadius; }
    CForceField* Clone() const override;

private:
    float m_bottomRadius = 0.0f;
    float m_topRadius = 0.0f;
    float m_height = 0.0f;
    float m_strength = 0.0f;
    float m_lift = 0.0f;
    int32_t m_spin = 1;
};

// The manager's field with that id, or null once the manager has dropped it.
CForceField* FindForceField(const CForceFieldManager& manager, uint32_t id);

// The wind of a level: one per level, loaded or empty. Now and then it drops a random
// gust or whirlwind near the camera into the scene's force fields. "twu" turns it on
// and off.
class CWindEffect : public CSceneObject {
public:
    CWindEffect();
    ~CWindEffect() override;

    bool ReleaseDeviceObjects() override { return true; }
    bool CreateDeviceObjects(gfx::Device* /*device*/, qimScene* /*scene*/) override { return true; }
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    // Draws nothing: 1 while the wind is on, else 0.
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    void OnCommand(qimScene* scene, int32_t code, void* data) override;

    bool IsEnabled() const { return m_enabled; }

    // True when the horizontal direction lies within 90 degrees of the camera's forward
    // direction (both about unit length).
    static bool IsAheadOfCamera(const Vec3& direction, const Vec3& forward);

private:
    void SpawnGust(qimScene* scene, const Vec3& camera);
    void SpawnVortex(qimScene* scene, const Vec3& camera, const Vec3& forward);
    // The height of the ground under the point (the camera's height when nothing lies
    // below), give or take 100.
    float GroundHeight(qimScene* scene, const Vec3& point, float cameraHeight);

    bool m_enabled = true;
};
