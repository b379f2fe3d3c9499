// mklevel: a level file from a text description.
//
//   mklevel DESCRIPTION.txt OUTDIR
//
// Writes OUTDIR/NAME.lvl (NAME from the "level" line) and the textures its materials
// name (without extension) as OUTDIR/Textures/*.tga. Every box is a brush of six faces;
// the level gets one lightmap (brighter towards the middle of each face), an octree (its
// root a little larger than the level, split into octants down to the given depth where
// brushes lie; the leaves list their brushes), the sky box, placed objects with their key
// frames, teleports and AI paths.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/FileRoutines.h"
#include "level/LevelDescription.h"
#include "level/LevelFileWriter.h"
#include "level/StructTypeDesc.h"

namespace {

// material is an index into Description::materials, which Build copies in the same order, so it
// can go straight into a face as matId. Build takes lo as the smaller corner on the three axes.
struct Box {
    float lo[3], hi[3];
    int material;
};

struct Placed {
    std::string name;
    float p[3];
};

// Positions in materials and boxes serve as their numbers later on, in matId and in the octree's
// brush lists, so neither list may be reordered after parsing. Build makes a sky box when sky has
// exactly six entries.
struct Description {
    std::string level;
    std::vector<std::pair<std::string, std::string>> materials; // name, texture
    std::vector<Box> boxes;
    std::vector<int> sky;
    std::vector<Placed> objects;
    std::vector<Placed> teleports;
    std::vector<std::pair<Placed, Placed>> paths;
    int octreeDepth = 0;
};

// The octree as it is built: node boxes, children and the brushes of the leaves.
struct OctreeNode {
    float lo[3], hi[3];
    uint32_t children[8];
    std::vector<uint16_t> brushes;
};

// The whole text has to be the number: from_chars stops at the first character it cannot use, so
// "1.5x" is refused because result.ptr falls short of end.
bool ParseFloat(const std::string& text, float& out)
{
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end;
}

int MaterialIndex(const Description& d, const std::string& name)
{
    for (std::size_t i = 0; i < d.materials.size(); ++i) {
        if (d.materials[i].first == name)
            return static_cast<int>(i);
    }
    return -1;
}

bool ParsePoint(std::istringstream& in, float* p)
{
    for (int i = 0; i < 3; ++i) {
        std::string word;
        if (!(in >> word) || !ParseFloat(word, p[i]))
            return false;
    }
    return true;
}

// Stops at the first line it cannot read, after printing its number. A branch may add a half-read
// entry to d before ok is tested, so callers must drop d when the answer is false. A file without
// a level name fails too, as the output file is named after it.
bool Parse(const char* path, Description& d)
{
    std::ifstream file(path);
    if (!file)
        return false;
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        std::istringstream in(line);
        std::string word;
        // Skips blank lines and lines whose first word begins with #. A # further along is not
        // taken as a comment.
        if (!(in >> word) || word[0] == '#')
            continue;
        bool ok = true;
        if (word == "level") {
            ok = static_cast<bool>(in >> d.level);
        } else if (word == "material") {
            std::string name, texture;
            ok = static_cast<bool>(in >> name >> texture);
            d.materials.emplace_back(name, texture);
        } else if (word == "box") {
            Box box{};
            std::string material;
            ok = ParsePoint(in, box.lo) && ParsePoint(in, box.hi) && static_cast<bool>(in >> material);
            // When words before it were missing, material is empty here, but ok is already false
            // and the next line keeps it so. An unknown name gives -1 and fails the line, so a
            // material has to be declared above the boxes that use it.
            box.material = MaterialIndex(d, material);
            ok = ok && box.material >= 0;
            d.boxes.push_back(box);
        } else if (word == "skybox") {
            // Six sides in the order Build hands them out: left, right, top, bottom, front, back.
            // A "-" gives -1, which Build's cast to 16 bits turns into 0xFFFF.
            for (int i = 0; i < 6 && ok; ++i) {
                std::string material;
                ok = static_cast<bool>(in >> material);
                d.sky.push_back(material == "-" ? -1 : MaterialIndex(d, material));
            }
        } else if (word == "object" || word == "teleport") {
            Placed placed;
            ok = static_cast<bool>(in >> placed.name) && ParsePoint(in, placed.p);
            (word == "object" ? d.objects : d.teleports).push_back(placed);
        } else if (word == "octree") {
            std::string depth;
            ok = static_cast<bool>(in >> depth);
            const char* end = depth.data() + depth.size();
            const auto result = std::from_chars(depth.data(), end, d.octreeDepth);
            ok = ok && result.ec == std::errc() && result.ptr == end && d.octreeDepth >= 0 && d.octreeDepth <= 6;
        } else if (word == "aipath") {
            Placed a, b;
            ok = ParsePoint(in, a.p) && ParsePoint(in, b.p);
            d.paths.emplace_back(a, b);
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "%s:%d: cannot read \"%s\"\n", path, number, line.c_str());
            return false;
        }
    }
    return !d.level.empty();
}

// Sets the count and the array together, so the two cannot disagree. The empty parentheses
// value-initialise the elements; a count of 0 gives a null pointer.
template <class T>
T* NewArray(std::size_t count, uint32_t& countField)
{
    countField = static_cast<uint32_t>(count);
    return count ? new T[count]() : nullptr;
}

// Clears the whole field first, so the bytes behind the text are zero, then copies at most size -
// 1 characters. The last byte thus stays zero: a 64-byte field holds 63 characters of a longer
// text.
void CopyText(char* field, std::size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::strncpy(field, text.c_str(), size - 1);
}

KRV_VEC3_T Vec(const float* p)
{
    return KRV_VEC3_T{p[0], p[1], p[2]};
}

// The lightmap: light falls off from the middle of the image towards its edges.
std::vector<uint8_t> Lightmap()
{
    std::vector<uint8_t> texels(256 * 256 * 3);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // 127.5 is the middle of the image, between texels 127 and 128. A corner texel lies
            // about 1.41 away, is cut to 1 and gets light 0.45, which gives 90, 106 and 115; the
            // four middle texels stay just below full light.
            const double dx = (x - 127.5) / 128.0, dy = (y - 127.5) / 128.0;
            const double light = 1.0 - 0.55 * std::min(1.0, std::sqrt(dx * dx + dy * dy));
            uint8_t* t = &texels[(y * 256 + x) * 3];
            t[0] = static_cast<uint8_t>(std::lround(200 * light)); // blue
            t[1] = static_cast<uint8_t>(std::lround(235 * light)); // green
            t[2] = static_cast<uint8_t>(std::lround(255 * light)); // red
        }
    }
    return texels;
}

// Textures by name: bricks for walls, tiles for floors, speckled green for grass, a
// gradient for the sky.
bool WriteTexture(const std::filesystem::path& path, const std::string& name)
{
    const int size = 64;
    std::vector<uint8_t> rgb(size * size * 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            uint8_t* p = &rgb[(y * size + x) * 3];
            // The tests run in this order and the first match wins, so a name with both "sky" and
            // "floor" gets the gradient. Names that match none get bricks.
            if (name.find("sky") != std::string::npos) {
                p[0] = static_cast<uint8_t>(90 + y);
                p[1] = static_cast<uint8_t>(140 + y);
                p[2] = 235;
            } else if (name.find("grass") != std::string::npos) {
                const int speckle = (x * 7 + y * 13 + x * y) % 5;
                p[0] = static_cast<uint8_t>(70 + 6 * speckle);
                p[1] = static_cast<uint8_t>(120 + 8 * speckle);
                p[2] = 40;
            } else if (name.find("floor") != std::string::npos) {
                const bool dark = ((x / 16) + (y / 16)) % 2;
                p[0] = p[1] = p[2] = dark ? 90 : 170;
            } else {
                // Courses are 16 pixels high and odd ones are shifted by half a brick. In the
                // course of y = 5 the upright joints are at x = 0 and 32, in that of y = 20 at x =
                // 16 and 48.
                const bool mortar = y % 16 == 0 || (x + (y / 16) % 2 * 16) % 32 == 0;
                p[0] = mortar ? 200 : 150;
                p[1] = mortar ? 200 : 70;
                p[2] = mortar ? 200 : 50;
            }
        }
    }
    return WriteTga24(path.string().c_str(), size, size, rgb.data()) == 1;
}

// Whether two boxes share some volume (touching is not enough).
bool Overlaps(const float* lo, const float* hi, const Box& box)
{
    for (int i = 0; i < 3; ++i) {
        // Strict comparisons on both sides: a brush from 0 to 50 and an octant from 50 to 100 do
        // not overlap, so a brush that ends on a dividing plane is listed on one side of it.
        if (!(lo[i] < box.hi[i] && hi[i] > box.lo[i]))
            return false;
    }
    return true;
}

// Adds the node for the box and, above the last level, the octants that brushes reach;
// answers its index. The candidates are the brushes that reach the box.
uint32_t AddOctreeNode(const Description& src, std::vector<OctreeNode>& nodes, const float* lo, const float* hi,
                       int depth, const std::vector<uint16_t>& candidates)
{
    const auto index = static_cast<uint32_t>(nodes.size());
    nodes.push_back(OctreeNode{{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}, {}, {}});
    std::fill(std::begin(nodes[index].children), std::end(nodes[index].children), 0xFFFFu);
    // A node becomes a leaf when the depth is used up or a further split could not separate
    // brushes. Inner nodes keep an empty brush list, so brushes are found in leaves alone.
    if (depth == 0 || candidates.size() <= 1) {
        nodes[index].brushes = candidates;
        return index;
    }
    for (int octant = 0; octant < 8; ++octant) {
        float childLo[3], childHi[3];
        for (int i = 0; i < 3; ++i) {
            const float middle = (lo[i] + hi[i]) * 0.5f;
            // Bit i of the octant number chooses the half on axis i: octant 5 is binary 101, so
            // upper x, lower y and upper z.
            const bool upper = (octant >> i) & 1;
            childLo[i] = upper ? middle : lo[i];
            childHi[i] = upper ? hi[i] : middle;
        }
        // A brush that reaches into several octants is passed down to each of them, so the same
        // index can stand in more than one leaf.
        std::vector<uint16_t> inside;
        for (uint16_t b : candidates) {
            if (Overlaps(childLo, childHi, src.boxes[b]))
                inside.push_back(b);
        }
        if (!inside.empty()) {
            // The recursion adds to nodes and may move its storage. The index is therefore kept in
            // a local first and nodes[index] looked up afterwards; a reference to the node held
            // across the call would dangle. lo and hi point to arrays of the callers, not into
            // nodes, and so stay good.
            const uint32_t child = AddOctreeNode(src, nodes, childLo, childHi, depth - 1, inside);
            nodes[index].children[octant] = child;
        }
    }
    return index;
}

// Boxes are laid out by fixed arithmetic: face f of box b has number b * 6 + f, which is also the
// number of its plane and its primitiveFaces entry, and its vertices begin at four times that.
// Changing one of these counts means changing the others.
void Build(const Description& src, CLevelDescription& d)
{
    const std::size_t boxes = src.boxes.size();
    d.header = NewArray<KRV_HEADER_T>(1, d.headerCount);
    CopyText(d.header[0].creationInfo, sizeof d.header[0].creationInfo, "mklevel " + src.level);
    d.header[0].majorVersion = 1;
    d.vertices = NewArray<KRV_VERTEX_T>(boxes * 24, d.vertexCount);
    d.faces = NewArray<KRV_FACE_T>(boxes * 6, d.faceCount);
    d.planes = NewArray<KRV_PLANE_T>(boxes * 6, d.planeCount);
    d.primitiveFaces = NewArray<KRV_PRIMITIVE_IDX_T>(boxes * 6, d.primitiveFaceCount);
    d.primitives = NewArray<KRV_PRIMITIVE_T>(boxes, d.primitiveCount);
    float levelLo[3] = {1e30f, 1e30f, 1e30f}, levelHi[3] = {-1e30f, -1e30f, -1e30f};
    for (std::size_t b = 0; b < boxes; ++b) {
        const Box& box = src.boxes[b];
        for (int f = 0; f < 6; ++f) {
            const std::size_t index = b * 6 + f;
            // f / 2 gives the axis and f % 2 the side: face 3 is the high side of y, with u = z
            // and v = x. Taking u and v in cyclic order gives the corners the same turning sense
            // on the three axes.
            const int axis = f / 2, u = (axis + 1) % 3, v = (axis + 2) % 3;
            const bool high = f % 2;
            const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            float p[4][3];
            for (int k = 0; k < 4; ++k) {
                p[k][axis] = high ? box.hi[axis] : box.lo[axis];
                p[k][u] = corners[k][0] ? box.hi[u] : box.lo[u];
                p[k][v] = corners[k][1] ? box.hi[v] : box.lo[v];
            }
            // The fan runs so that (P2 - P0) x (P1 - P0) points out of the box.
            const float e1[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
            const float e2[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
            const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                e1[0] * e2[1] - e1[1] * e2[0]};
            // With the corners as listed, n points to the low side of the axis, so low faces keep
            // their order and high ones are reversed: 3, 2, 1, 0. The texture coordinates below
            // use c as well, so they stay with their corners.
            const bool flip = (n[axis] > 0) != high;
            for (int k = 0; k < 4; ++k) {
                const int c = flip ? 3 - k : k;
                KRV_VERTEX_T& vertex = d.vertices[index * 4 + k];
                vertex.p = Vec(p[c]);
                // Texture repeats every 100 units; the lightmap spans the face.
                vertex.s = p[c][u] / 100.0f;
                vertex.t = -p[c][v] / 100.0f;
                // Runs from 0.02 to 0.98 instead of 0 to 1, which keeps the face about five texels
                // away from the border of the 256-texel lightmap.
                vertex.s1 = 0.02f + 0.96f * corners[c][0];
                vertex.t1 = 0.02f + 0.96f * corners[c][1];
                vertex.diffuseColor = 0xFFFFFFFF;
            }
            KRV_FACE_T& face = d.faces[index];
            face.startV = static_cast<uint16_t>(index * 4);
            face.numV = 4;
            face.linkage = 0xFFFF;
            face.matId = static_cast<uint16_t>(box.material);
            face.lightmapId = 0;
            face.planeId = static_cast<uint16_t>(index);
            KRV_PLANE_T& plane = d.planes[index];
            plane.plane[0] = plane.plane[1] = plane.plane[2] = 0;
            // Solid where n·X > w: the normal points into the box.
            plane.plane[axis] = high ? -1.0f : 1.0f;
            // w has the sign of the normal. For a box from 10 to 30 the low plane says x > 10 and
            // the high one -x > -30, that is x < 30; together the six planes enclose the brush.
            plane.plane[3] = high ? -box.hi[axis] : box.lo[axis];
            d.primitiveFaces[index].faceIdx = static_cast<uint16_t>(index);
        }
        // Filled by position, so the order of the values has to follow the struct. Both runs start
        // at b * 6 and are six long, as faces and planes are numbered alike: box 2 has 12 to 17.
        d.primitives[b] = KRV_PRIMITIVE_T{static_cast<uint16_t>(b * 6), 6, 0, 0xFFFF, static_cast<uint16_t>(b * 6),
                                          6, Vec(box.lo), Vec(box.hi)};
        for (int i = 0; i < 3; ++i) {
            levelLo[i] = std::min(levelLo[i], box.lo[i]);
            levelHi[i] = std::max(levelHi[i], box.hi[i]);
        }
    }
    d.header[0].min = Vec(levelLo);
    d.header[0].max = Vec(levelHi);

    d.materials = NewArray<KRV_MATERIAL_T>(src.materials.size(), d.materialCount);
    for (std::size_t i = 0; i < src.materials.size(); ++i) {
        CopyText(d.materials[i].path, 64, src.materials[i].second);
        d.materials[i].linkage = 0xFFFF;
    }
    const std::vector<uint8_t> texels = Lightmap();
    d.lightmaps = NewArray<KRV_LIGHTMAP_T>(1, d.lightmapCount);
    // Arrays that hang from an element, here and in the octree's pindices, come from AllocateArray
    // with a size in bytes, while the level's own arrays come from NewArray.
    d.lightmaps[0].data = static_cast<uint8_t*>(CStructTypeDesc::AllocateArray(texels.size()));
    std::memcpy(d.lightmaps[0].data, texels.data(), texels.size());
    d.lightmaps[0].size = static_cast<uint32_t>(texels.size());

    if (src.sky.size() == 6) {
        d.skyBoxes = NewArray<KRV_SKYBOX_T>(1, d.skyBoxCount);
        uint16_t* sides[6] = {&d.skyBoxes[0].left,   &d.skyBoxes[0].right, &d.skyBoxes[0].top,
                              &d.skyBoxes[0].bottom, &d.skyBoxes[0].front, &d.skyBoxes[0].back};
        for (int i = 0; i < 6; ++i)
            *sides[i] = static_cast<uint16_t>(src.sky[i]);
    }
    d.environment = NewArray<KRV_ENVIRONMENT_T>(1, d.environmentCount);
    d.environment[0] = KRV_ENVIRONMENT_T{0, 0.0f, 0xFFFF, 0xFFFFFFFF};

    // Octree: the root a unit larger than the level on every side, so that no face lies
    // on its boundary (a face on a node's boundary is clipped away).
    float rootLo[3], rootHi[3];
    for (int i = 0; i < 3; ++i) {
        rootLo[i] = levelLo[i] - 1.0f;
        rootHi[i] = levelHi[i] + 1.0f;
    }
    std::vector<uint16_t> everyBrush(boxes);
    for (std::size_t b = 0; b < boxes; ++b)
        everyBrush[b] = static_cast<uint16_t>(b);
    std::vector<OctreeNode> nodes;
    if (boxes > 0)
        AddOctreeNode(src, nodes, rootLo, rootHi, src.octreeDepth, everyBrush);
    // Nodes are copied one for one in the order they were added, so the child indices stay right
    // without a translation and the root is number 0.
    d.octreeNodes = NewArray<KRV_OCTREE_NODE_T>(nodes.size(), d.octreeNodeCount);
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        KRV_OCTREE_NODE_T& node = d.octreeNodes[n];
        node.min = Vec(nodes[n].lo);
        node.max = Vec(nodes[n].hi);
        std::copy(std::begin(nodes[n].children), std::end(nodes[n].children), node.childID);
        const std::vector<uint16_t>& brushes = nodes[n].brushes;
        // The size is in bytes, two for a brush index: three brushes give 6. An inner node has
        // size 0 and gets no index array.
        node.size = static_cast<uint32_t>(brushes.size() * 2);
        if (!brushes.empty()) {
            node.pindices = static_cast<uint16_t*>(CStructTypeDesc::AllocateArray(brushes.size() * 2));
            std::copy(brushes.begin(), brushes.end(), node.pindices);
        }
    }

    // Key frames: one per object and teleport, two per AI path.
    const std::size_t keys = src.objects.size() + src.teleports.size() + 2 * src.paths.size();
    // The array does not grow: the sum above has to match the number of addKey calls below.
    d.keys = NewArray<KRV_KEY_T>(keys, d.keyCount);
    std::size_t key = 0;
    // Fills the next free key and answers its index. Keys come out as objects, teleports, paths:
    // with two objects, a teleport and a path, the objects have 0 and 1, the teleport 2 and the
    // path 3 and 4.
    auto addKey = [&](const float* p) {
        d.keys[key] = KRV_KEY_T{Vec(p), {0, 0, 0, 1}, {1, 1, 1}};
        return static_cast<uint16_t>(key++);
    };
    d.objects = NewArray<KRV_OBJECT_T>(src.objects.size(), d.objectCount);
    for (std::size_t i = 0; i < src.objects.size(); ++i) {
        CopyText(d.objects[i].name, 260, src.objects[i].name);
        d.objects[i].settingID = 0xFFFF;
        d.objects[i].keyID = addKey(src.objects[i].p);
        d.objects[i].keysAmount = 1;
        d.objects[i].linkage = 0xFFFF;
    }
    d.teleports = NewArray<KRV_TELEPORT_T>(src.teleports.size(), d.teleportCount);
    for (std::size_t i = 0; i < src.teleports.size(); ++i) {
        CopyText(d.teleports[i].destination, 64, src.teleports[i].name);
        d.teleports[i].notificationID = d.teleports[i].scriptID = -1;
        d.teleports[i].id = static_cast<uint8_t>(i);
        d.teleports[i].linkage = 0xFFFF;
        d.teleports[i].keyID = addKey(src.teleports[i].p);
        d.teleports[i].keysAmount = 1;
    }
    d.aiPaths = NewArray<KRV_AI_PATH_T>(src.paths.size(), d.aiPathCount);
    for (std::size_t i = 0; i < src.paths.size(); ++i) {
        d.aiPaths[i].width = 50.0f;
        d.aiPaths[i].keyID = addKey(src.paths[i].first.p);
        // The second key must follow the first directly, since the path stores one keyID and a
        // count of 2.
        addKey(src.paths[i].second.p);
        d.aiPaths[i].keysAmount = 2;
        d.aiPaths[i].linkage = 0xFFFF;
    }
}

} // namespace

// Answers 2 for a wrong call, 1 when something cannot be read or written and 0 otherwise. The
// description is parsed in full before anything is written, so a mistake in it leaves the output
// folder untouched.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mklevel DESCRIPTION.txt OUTDIR\n");
        return 2;
    }
    Description src;
    if (!Parse(argv[1], src)) {
        std::fprintf(stderr, "mklevel: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::filesystem::path out = argv[2];
    std::error_code error;
    std::filesystem::create_directories(out / "Textures", error);
    for (const auto& [name, texture] : src.materials) {
        // Materials name their textures without extension; the engine tries its own.
        const std::filesystem::path file = out / "Textures" / (texture + ".tga");
        if (!WriteTexture(file, texture)) {
            std::fprintf(stderr, "mklevel: cannot write %s\n", file.string().c_str());
            return 1;
        }
    }
    CLevelDescription d;
    Build(src, d);
    const std::string file = (out / (src.level + ".lvl")).string();
    if (!WriteLevelFile(d, file.c_str())) {
        std::fprintf(stderr, "mklevel: cannot write %s\n", file.c_str());
        return 1;
    }
    std::printf("%s: %u brushes, %u faces, %u vertices, %u materials, %u lightmap, %u sky box, %u octree nodes\n",
                src.level.c_str(), d.primitiveCount, d.faceCount, d.vertexCount, d.materialCount, d.lightmapCount,
                d.skyBoxCount, d.octreeNodeCount);
    return 0;
}
