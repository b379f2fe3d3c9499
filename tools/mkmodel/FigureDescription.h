#pragma once
// A figure described in text: bones, colours, solids, helpers and keyframed animations.
// One command a line; '#' starts a comment. Numbers are read without the locale.
//
//   figure NAME                      the template's file title and its material's name
//   texture SIZE                     colour atlas and normal map, SIZE x SIZE (16..1024)
//   lod-divisor N                    header divisor of the vertex limit (1 by default)
//   bone NAME PARENT|- pivot X Y Z   a node; the parent is declared before it
//   colour NAME R G B [PATTERN]      plain, cloth, metal, stone, skin, wood, noise
//   box BONE COLOUR center X Y Z size W H D [div N]
//   cylinder BONE COLOUR from X Y Z to X Y Z radius R [R2] [segments N] [rings N]
//   cone BONE COLOUR from X Y Z to X Y Z radius R [segments N]
//   sphere BONE COLOUR center X Y Z radius R [RY RZ] [segments N] [rings N]
//   helper NAME X Y Z
//   anim NAME frames N [loop]        the keys below belong to it
//   key FRAME BONE [rot RX RY RZ] [move X Y Z]
//
// Positions are in template space (y up, the figure facing +z). A key turns its bone
// about its pivot by RX, RY, RZ degrees (about x, then y, then z, in the parent's frame)
// and moves it by (X, Y, Z); channels interpolate linearly between keys, hold outside
// them, and in a loop wrap from the last key to the first. A key may sit at frame N to
// close a loop.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "core/Maths.h"

namespace modelgen {

enum class Pattern { Plain, Cloth, Metal, Stone, Skin, Wood, Noise };
enum class SolidKind { Box, Cylinder, Cone, Sphere };

struct BoneDesc {
    std::string name;
    int parent = -1;
    Vec3 pivot;
};

struct ColourDesc {
    std::string name;
    uint8_t rgb[3] = {};
    Pattern pattern = Pattern::Plain;
};

struct SolidDesc {
    SolidKind kind = SolidKind::Box;
    int bone = 0;
    int colour = 0;
    Vec3 center;          // box, sphere
    Vec3 size;            // box: full extents; sphere: radii
    Vec3 from, to;        // cylinder, cone: axis end points
    float radius1 = 0.0f; // at from
    float radius2 = 0.0f; // at to (0 for a cone)
    int segments = 12;
    int rings = 1;
    int divisions = 1;
};

struct HelperDesc {
    std::string name;
    Vec3 position;
};

struct KeyDesc {
    int frame = 0;
    int bone = 0;
    bool hasRotation = false;
    bool hasMove = false;
    Vec3 rotation; // degrees
    Vec3 move;
};

struct AnimDesc {
    std::string name;
    int frames = 0;
    bool loop = false;
    std::vector<KeyDesc> keys;
};

struct FigureDesc {
    std::string name;
    int textureSize = 128;
    int lodDivisor = 1;
    std::vector<BoneDesc> bones;
    std::vector<ColourDesc> colours;
    std::vector<SolidDesc> solids;
    std::vector<HelperDesc> helpers;
    std::vector<AnimDesc> anims;
};

// False with "line N: reason" for a description the generator cannot build.
bool ParseFigure(std::istream& in, FigureDesc& figure, std::string& error);

} // namespace modelgen
