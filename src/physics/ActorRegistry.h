#pragma once
#include <vector>

#include "scene/SceneObject.h"

class CModelObject;

// The argument of a cone query: apex, unit axis, half angle (radians) and range.
struct ViewCone {
    Vec3 apex;
    Vec3 axis;
    float halfAngle = 0.0f;
    float range = 0.0f;
};

// Lets cars and characters find each other: each adds itself to the back list every
// frame and queries read the front list, the previous frame's. Embedded in the scene,
// which swaps the lists once per frame.
class CActorRegistry : public CSceneObject {
public:
    CActorRegistry() = default;

    bool ReleaseDeviceObjects() override { return true; }
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    // Empties the front list and makes the back list, filled this frame, the front one.
    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* /*device*/, qimScene* /*scene*/) override { return 1; }
    void OnCommand(qimScene* /*scene*/, int32_t /*code*/, void* /*data*/) override {}

    // Appends to the back list when toBack is set, else to the front list.
    void Add(CModelObject* actor, bool toBack)
    {
        (FrontIsB() == toBack ? m_listA : m_listB).push_back(actor);
    }
    // Takes the actor out of both lists; actors call it when they leave the level or die.
    void Remove(const CModelObject* actor);
    const std::vector<CModelObject*>& Front() const { return FrontIsB() ? m_listB : m_listA; }

    // The front-list actors other than self whose spheres meet the cone, appended to
    // result (not emptied first) in list order; QueryCone answers whether result is
    // non-empty.
    bool QueryCone(const CModelObject* self, const Vec3& apex, const Vec3& axis, float halfAngle, float range,
                   std::vector<CModelObject*>& result) const;
    void CollectInCone(const CModelObject* self, const ViewCone& cone, std::vector<CModelObject*>& result) const;
    // False when the horizontal circle of radius R around point reaches inside an actor
    // other than self (r^2 - R^2 greater than the squared horizontal distance).
    bool IsPlaceFree(const CModelObject* self, const Vec3& point, float radius) const;

    // Sphere against a cone cut off at its range.
    static bool SphereInCone(const ViewCone& cone, const Vec3& centre, float radius);

private:
    bool FrontIsB() const { return m_selector != 0; }
    void Clear();

    std::vector<CModelObject*> m_listA;
    std::vector<CModelObject*> m_listB;
    uint8_t m_selector = 0;
};
