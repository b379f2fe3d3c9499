#pragma once
// The demo level's only drawn object: a gradient over the whole viewport, drawn as the
// scene part of the frame, under the GUI.
#include <cstdint>

#include "scene/SceneObject.h"

class qimTexture;

class DemoBackdrop : public CSceneObject {
public:
    int32_t Render(gfx::Device* device, qimScene* scene) override;
};

// A 64 x 64 chequered tile with a red corner (so that its orientation shows), entered in
// the scene's textures under the name; null when the texture cannot be made.
qimTexture* MakeTileTexture(qimScene& scene, const char* name);
