#pragma once
// The free-fly camera's step as a pure function of what it reads, so that the scene's
// update and the tests drive the same code.
#include <cstdint>

#include "core/Maths.h"

// What one free-fly step reads: held keys and buttons, this frame's mouse movement and
// the setting FlySpeed (units per update, not per second).
struct FreeFlyInput {
    bool backspace = false;
    bool rightButton = false;
    bool middleButton = false;
    bool shift = false;
    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    int32_t mouseDX = 0;
    int32_t mouseDY = 0;
    float speed = 0.0f;
};

// The free-fly orientation (radians) and translation (the negated eye position).
struct FreeFlyState {
    float pitch = 0.0f;
    float yaw = 0.0f;
    Vec3 offset;
};

// The rotation of the free-fly camera: about Y by yaw, then about X by pitch.
Matrix4 FreeFlyRotation(const FreeFlyState& state);

// Turns (right button held without Backspace) and moves the camera one update and
// answers the new view matrix: translation(offset) x rotation.
Matrix4 StepFreeFly(FreeFlyState& state, const FreeFlyInput& input);

// Left-handed perspective with a vertical field of view in degrees.
Matrix4 PerspectiveFovLH(float fieldOfViewDegrees, float aspect, float nearPlane, float farPlane);

// Left-handed view matrix from eye to target with up (0, 1, 0).
Matrix4 LookAtLH(const Vec3& eye, const Vec3& target);
