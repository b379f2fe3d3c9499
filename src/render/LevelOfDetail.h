#pragma once
#include <cstdint>
#include <vector>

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

// A level-of-detail list as an indexed mesh: every distinct corner (a vertex with its
// texture pair) once, and three indices into them per triangle, in the list's order. Made
// again whenever its list is rebuilt.
struct LodCorners {
    std::vector<uint16_t> vertices; // the template vertex of each corner
    std::vector<float> tex;         // its u and v
    std::vector<uint16_t> indices;
    bool current = false;
};

// A list is rebuilt when the factor has moved by at least this much since the last build.
constexpr float kLodRebuildDelta = 0.3f;
// The factor's range, and the distance scale: factor = 5 x radius / distance.
constexpr float kLodMinFactor = 0.05f;
constexpr float kLodMaxFactor = 1.0f;
constexpr float kLodDistanceScale = 5.0f;
