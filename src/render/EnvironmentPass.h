#pragma once
#include "core/Maths.h"
#include "platform/gfx/Device.h"

namespace gfx = platform::gfx;

// The additive environment-map pass shared by level geometry and mesh templates.

// The texture transform that turns camera-space reflection vectors back into the world
// (a three-quarter turn about y), without translation.
Matrix4 ReflectionTextureMatrix(const Matrix4& view);
// Puts stage 0's addressing and coordinates, blending and depth writes back as the
// ordinary passes expect them.
void EndEnvironmentPass(gfx::Device* device);
