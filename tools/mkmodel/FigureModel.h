#pragma once
// Builds a figure from its description: the rigged mesh (.pm), one vertex animation per
// described animation (.alf), a colour atlas and its normal map.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FigureDescription.h"
#include "FigureTextures.h"
#include "core/AlfAnimation.h"
#include "core/PmFile.h"

namespace modelgen {

struct GenVertex {
    Vec3 position; // template space, at rest
    Vec3 normal;
    int bone = 0;
    int solid = 0;
};

// Corners in drawing order: clockwise on screen when seen from outside.
struct GenTriangle {
    int corners[3] = {};
    int solid = 0;
};

struct GenMesh {
    std::vector<GenVertex> vertices;
    std::vector<GenTriangle> triangles;
};

// The solids as triangles with outward faces and smooth normals per solid.
GenMesh BuildSolids(const FigureDesc& figure);

// Vertices ordered so the first to go when the vertex limit drops have the highest
// indices: clusters of a grid that coarsens step by step (within one bone while that
// still reduces the count) merge into the member nearest their centre. order[new] is
// the old index; collapse[new] is the new index of the vertex it merges into, always
// lower at and above minVertices.
struct CollapseOrder {
    std::vector<int> order;
    std::vector<uint16_t> collapse;
};
CollapseOrder ClusterVertices(const GenMesh& mesh, int minVertices = kLodMinVertices);

// One vertex animation: per bone a node whose frame f maps the node-local point
// (-q.z, q.x, q.y) of a rest offset q from the pivot to its posed template position.
std::unique_ptr<AlfAnimation> BuildAnimation(const FigureDesc& figure, const AnimDesc& anim, const GenMesh& mesh,
                                             const CollapseOrder& order);

struct FigureOutput {
    PmMesh mesh;
    std::vector<std::unique_ptr<AlfAnimation>> anims;
    Image colour;
    Image normal;
};

bool BuildFigure(const FigureDesc& figure, FigureOutput& out, std::string& error);

// Writes OUT/models/NAME.pm, OUT/animations/NAME/ANIM.alf and OUT/textures/NAME.tga and
// NAME_normal.tga, then reads the mesh and animations back and compares them.
bool WriteFigure(const FigureDesc& figure, const FigureOutput& out, const std::string& directory,
                 std::string& error);

} // namespace modelgen
