#pragma once
#include <cstdint>

#include "core/Maths.h"
#include "scene/SceneObject.h"

struct ForceAccumulator;

// A force field that pushes objects: a gust of wind (kind 1) or a whirlwind (kind 5).
class CForceField {
public:
    enum Kind : int32_t { kPlanarWind = 1, kVortex = 5 };

    virtual ~CForceField();
    // Advances the age and moves the field.
    virtual void Tick(qimScene* scene);
    virtual void Apply(CSceneObject* object, const Vec3& position, ForceAccumulator& force);

    // True once the point has stayed out of range for the field's countdown.
    bool CheckOutOfRange(const Vec3& point);

    int32_t GetKind() const { return m_kind; }
    float GetAge() const { return m_age; }
    float GetLifetime() const { return m_lifetime; }

protected:
    int32_t m_kind = 0;
    float m_age = 0.0f;
    float m_lifetime = 0.0f;
};

class CPlanarWindField : public CForceField {
public:
    CPlanarWindField(const CPlanarWindField& other);
    void Apply(CSceneObject* object, const Vec3& position, ForceAccumulator& force) override;
};

class CVortexField : public CForceField {
public:
    CVortexField(const CVortexField& other);
    void Apply(CSceneObject* object, const Vec3& position, ForceAccumulator& force) override;
};

// The wind of a level: one per level, loaded or empty.
class CWindEffect : public CSceneObject {
public:
    CWindEffect();
    ~CWindEffect() override;

    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    void OnCommand(qimScene* scene, int32_t code, void* data) override;
};
