#pragma once
// A figure described in text: bones, colours, solids, helpers and keyframed animations.
// One command a line; '#' starts a comment. Numbers are read without the locale.
//
//   figure NAME                      the template's file title and its material's name
//   texture SIZE                     colour atlas and normal map, SIZE x SIZE (16..1024)
//   lod-divisor N                    header divisor of the vertex limit (1 by default)
//   scale F                          build the figure F times its described size
//   bone NAME PARENT|- pivot X Y Z [mirror]
//                                    a node; the parent is declared before it
//   colour NAME R G B [PATTERN] [accent R G B]
//                                    plain, cloth, metal, stone, skin, wood, noise, fur,
//                                    bone, feather, cracks, spots (the last two draw in
//                                    the accent colour)
// Every solid may end with [jitter A] [mirror].
//   box BONE COLOUR center X Y Z size W H D [div N] [taper TX TZ] [rot RX RY RZ]
//   cylinder BONE COLOUR from X Y Z to X Y Z radius R [R2] [segments N] [rings N]
//   cone BONE COLOUR from X Y Z to X Y Z radius R [segments N]
//   sphere BONE COLOUR center X Y Z radius R [RY RZ] [segments N] [rings N] [rot RX RY RZ]
//   lathe BONE COLOUR from X Y Z to X Y Z profile T R [T R...] [segments N]
//         [ellipse SX SZ] [arc A0 A1] [shell T]
//   tube BONE COLOUR path X Y Z R [X Y Z R...] [segments N]
//   slab BONE COLOUR thick T points X Y Z [X Y Z...]
//   torus BONE COLOUR center X Y Z axis X Y Z radius R r [segments N] [rings N]
//         [ellipse SX SZ]
//   helper NAME X Y Z
//   anim NAME frames N [loop] [smooth]   the keys below belong to it
//   key FRAME BONE [rot RX RY RZ] [move X Y Z] [scale S | scale SX SY SZ] [mirror]
//
// Positions are in template space (y up, the figure facing +z, its left side at -x).
// "mirror" on a bone, solid or key adds its mirror image across x = 0, on the bone
// whose name swaps the ending "_l" and "_r" (the same bone when there is none).
//
// A lathe turns a profile about its axis: T runs from 0 at "from" to 1 at "to" and R is
// the radius there; "ellipse" scales the section across (x, or z for an axis along x)
// and along the other side, "arc" keeps the angles A0..A1 (degrees, 0 towards +x, 90
// towards -z for an upright axis), "shell" makes it a skin T thick instead of solid. A
// tube follows a path with a radius at each point. A slab is a flat polygon (seen from
// its centre every corner in turn) made T thick. A torus lies about its axis with ring
// radius R (scaled like a lathe's section by "ellipse") and tube radius r. A box's
// "taper" scales its top face in x and z; "rot" turns a box or sphere about its centre.
// Any solid takes "jitter A": every corner moves up to A units in a direction drawn from
// its position (corners in one place move together), for rough rock and rags.
//
// A key turns its bone about its pivot by RX, RY, RZ degrees (about x, then y, then z,
// in the parent's frame), scales it about the pivot and moves it by (X, Y, Z); channels
// interpolate between keys (linearly, or easing in and out with "smooth"), hold outside
// them, and in a loop wrap from the last key to the first. A key may sit at frame N to
// close a loop.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "core/Maths.h"

namespace modelgen {

enum class Pattern { Plain, Cloth, Metal, Stone, Skin, Wood, Noise, Fur, Bone, Feather, Cracks, Spots };
enum class SolidKind { Box, Cylinder, Cone, Sphere, Lathe, Tube, Slab, Torus };

struct BoneDesc {
    std::string name;
    int parent = -1;
    Vec3 pivot;
};

struct ColourDesc {
    std::string name;
    uint8_t rgb[3] = {};
    uint8_t accent[3] = {};
    Pattern pattern = Pattern::Plain;
};

struct SolidDesc {
    SolidKind kind = SolidKind::Box;
    int bone = 0;
    int colour = 0;
    Vec3 center;          // box, sphere, torus
    Vec3 size;            // box: full extents; sphere: radii
    Vec3 from, to;        // cylinder, cone, lathe: axis end points; torus: axis in "to"
    float radius1 = 0.0f; // cylinder and cone at from; torus ring
    float radius2 = 0.0f; // cylinder at to (0 for a cone); torus tube
    int segments = 12;
    int rings = 1;
    int divisions = 1;
    float taperX = 1.0f, taperZ = 1.0f; // box top face
    Vec3 rotation;                      // box, sphere: degrees about the centre
    std::vector<float> profile;         // lathe: T, R pairs
    float ellipseX = 1.0f, ellipseZ = 1.0f;
    float arcFrom = 0.0f, arcTo = 360.0f;
    float shell = 0.0f;                 // lathe skin thickness (0: solid); slab thickness
    std::vector<Vec3> points;           // tube path, slab corners
    std::vector<float> radii;           // tube radius at each path point
    float jitter = 0.0f;
    bool mirror = false;                // the mirror image (x negated) of what it describes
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
    bool hasScale = false;
    Vec3 rotation; // degrees
    Vec3 move;
    Vec3 scale{1.0f, 1.0f, 1.0f};
};

struct AnimDesc {
    std::string name;
    int frames = 0;
    bool loop = false;
    bool smooth = false;
    std::vector<KeyDesc> keys;
};

struct FigureDesc {
    std::string name;
    int textureSize = 128;
    int lodDivisor = 1;
    float scale = 1.0f; // applied to every length once the description is read
    std::vector<BoneDesc> bones;
    std::vector<ColourDesc> colours;
    std::vector<SolidDesc> solids;
    std::vector<HelperDesc> helpers;
    std::vector<AnimDesc> anims;
};

// False with "line N: reason" for a description the generator cannot build.
bool ParseFigure(std::istream& in, FigureDesc& figure, std::string& error);

} // namespace modelgen
