/*
 * Projects a world position through the scene's own matrices and viewport, so tests can aim the
 * mouse at grid positions.
 */
#pragma once
// Where a world point shows on the screen under the scene's camera.
#include <cmath>
#include <cstdint>

#include "core/Maths.h"
#include "platform/gfx/GfxMaths.h"
#include "render/DeviceMatrix.h"
#include "scene/Scene.h"

inline void WorldToScreen(qimScene& scene, const Vec3& world, int32_t& x, int32_t& y)
{
    namespace gfx = platform::gfx;
    const gfx::Matrix projection = ToDeviceMatrix(scene.GetMatrix(3));
    const gfx::Matrix view = ToDeviceMatrix(scene.GetMatrix(1));
    const gfx::Matrix identity = gfx::MatrixIdentity();
    const gfx::Vector3 p =
        gfx::Vec3Project({world.x, world.y, world.z}, scene.GetViewport(), &projection, &view, &identity);
    // Rounds to the nearest pixel; a plain cast would cut 99.9 down to 99.
    x = static_cast<int32_t>(std::lround(p.x));
    y = static_cast<int32_t>(std::lround(p.y));
}
