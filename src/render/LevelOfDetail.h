#pragma once
#include <cstdint>

// One triangle of an object's level-of-detail list for one batch: the vertex indices of
// corners 2, 1 and 0 after collapsing, in drawing order, and the triangle's index within
// its batch.
struct LodEntry {
    uint16_t corner2 = 0;
    uint16_t corner1 = 0;
    uint16_t corner0 = 0;
    uint16_t triangle = 0;

    bool operator==(const LodEntry&) const = default;
};
static_assert(sizeof(LodEntry) == 8, "LodEntry is 8 bytes");

// A list is rebuilt when the factor has moved by at least this much since the last build.
constexpr float kLodRebuildDelta = 0.3f;
// The factor's range, and the distance scale: factor = 5 x radius / distance.
constexpr float kLodMinFactor = 0.05f;
constexpr float kLodMaxFactor = 1.0f;
constexpr float kLodDistanceScale = 5.0f;
