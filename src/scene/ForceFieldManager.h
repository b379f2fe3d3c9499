#pragma once
#include <cstdint>
#include <vector>

#include "core/Maths.h"

class qimScene;
class CSceneObject;
class CLoadedLevel;
class CForceField;
struct ForceAccumulator;

// The scene's active force fields (gusts and whirlwinds). It keeps copies of the fields
// handed to it, ticks them every frame and drops those that have run out or that the
// camera has left behind.
class CForceFieldManager {
public:
    CForceFieldManager() = default;
    ~CForceFieldManager();
    CForceFieldManager(const CForceFieldManager&) = delete;
    CForceFieldManager& operator=(const CForceFieldManager&) = delete;

    // Appends a copy of a planar wind (kind 1) or vortex (kind 5) field and answers its
    // index; -1, keeping nothing, for another kind or when memory runs out. The caller
    // keeps its own field.
    int32_t Add(const CForceField* field);
    // Lets every field of that kind push the object, in list order.
    void Apply(qimScene* scene, CSceneObject* object, const Vec3& position, ForceAccumulator& force, int32_t kind);
    // The field at the index, or null outside the list.
    CForceField* GetAt(int32_t index) const;
    int32_t GetCount() const { return static_cast<int32_t>(m_fields.size()); }
    // Ticks every field present at the start, then removes a field whose age exceeds its
    // lifetime or that stayed out of range of the camera; the others keep their order.
    void Update(qimScene* scene);
    // Ticks and removal against a given camera position.
    void Update(qimScene* scene, const Vec3& camera);
    void Clear();

private:
    std::vector<CForceField*> m_fields;
};

// Gives the level its wind: a new wind object, initialised and inserted as owned.
bool CreateLevelWind(qimScene* scene, CLoadedLevel* level);
