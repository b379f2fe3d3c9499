#pragma once
#include "core/Maths.h"
#include "scene/SceneObject.h"

// The sky dome with its daylight model, embedded in the scene. Its drawing, update and
// sky colour thread come with the environment subsystem; until then it is a plain
// scene object that does nothing.
class tlSkyDome : public CSceneObject {
public:
    tlSkyDome() = default;

    // Declared for the environment subsystem.
    Vec3 GetSunDirection() const;
    Vec4 GetDaylightColor() const;
    void SetTime(float hours);
    float GetTime() const;
    void SetSunSize(float size);
    void AddPlanet(qimScene* scene, const char* textureName, float size, float angleA, float angleB, float orbit,
                   const Vec3& axis);
    void ClearPlanets();
};

// Sets up the sun light's colour, through the level hook "_<stem>_FilterLight" when the
// scripts define it.
void CallFilterLightHook(qimScene* scene, gfx::Device* device, bool cameraAboveWater);
