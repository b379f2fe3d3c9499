#pragma once
#include <cstdint>

#include "core/Maths.h"

// One result of a sphere query against the level: where the sphere touches, the normal
// pointing out of the solid, and how deep the sphere sits in it.
struct LevelContact {
    Vec3 point;
    Vec3 normal;
    float depth = 0.0f;
    uint32_t reserved = 0; // keeps the record at 32 bytes
};
using SphereContact = LevelContact;

static_assert(sizeof(LevelContact) == 32);
