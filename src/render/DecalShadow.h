#pragma once
// A texture projector whose projection pass the scene runs before the render queue's flush.
#include <cstdint>

#include "scene/SceneObject.h"

class CDecalShadow : public CSceneObject {
public:
    CDecalShadow() = default;
    ~CDecalShadow() override;

    CDecalShadow* AsDecalShadow() override { return this; }

    // Draws the projected texture onto its receivers; triangles drawn, -1 without a texture.
    int32_t RenderProjection(gfx::Device* device, qimScene* scene);
};
