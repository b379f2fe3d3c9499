#pragma once
// The constant registers the template path fills for its vertex shaders. Matrices go
// over transposed, one column per register, as the shaders' dot products read them.
//
// dot3:     c0 0; c1 (1, 1, 1, 255); c2-c5 W x V x P; c6-c9 W x V; c10-c12 rows 0-2 of
//           the inverse of W x V; c13-c16 W; c18 (0.5, 0.5, 0.5, 0.35);
//           c21 (direction towards light 0, its range).
// caustics: c0 0; c1 (1, 0.5, 0.2, 0.05); c4-c7 W x V x P; c8-c11 W x V; c12-c15 W;
//           c19 direction towards light 0 in object space; c20 the same in world space;
//           c21 caustic colour; c22 0; c23 (0.5, fog end, 1 / (fog end - 1), 1/512);
//           c24 (0.0007, 0.0007, 0.125 sin t, 0.1 cos t); c28-c31 P.
#include "core/Maths.h"
#include "platform/gfx/Device.h"

// W and V are the device's current world and view transforms, light 0 the device's;
// projection is the scene's current projection matrix.
platform::gfx::Result SetDot3ShaderConstants(platform::gfx::Device* device, const Matrix4& projection);

struct CausticShaderInputs {
    Matrix4 world;      // the scene's world matrix (kind 0)
    Matrix4 view;       // the scene's view matrix (kind 1)
    Matrix4 projection; // the scene's current projection
    float time = 0.0f;  // scene time in seconds
    float fogEnd = 0.0f;
    // The caustic colour of the bump-mapped second pass: (s, s, s, s) with s = the sum of
    // light 0's diffuse r, g, b times 2/15; otherwise 0.3 x (r, g, b, 1).
    bool bumpPass = false;
};

// Light 0 is the device's.
platform::gfx::Result SetCausticShaderConstants(platform::gfx::Device* device, const CausticShaderInputs& inputs);
