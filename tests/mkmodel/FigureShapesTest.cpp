// The description format's shapes and motions: lathes, tubes, slabs, tori, tapered and
// turned boxes close with their faces outward (their signed volume is the shape's),
// mirror images land on the other side's bones, keys scale and ease, "scale" sizes a
// whole figure, and jitter keeps shared corners together.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <tuple>

#include "FigureDescription.h"
#include "FigureModel.h"

namespace {

// Runs short figure descriptions through the parser and the builders, then measures the geometry
// that comes out against values worked out by hand. Parse fills a FigureDesc or an error text;
// BuildSolids turns the description into the rest mesh, and BuildFigure also yields the posed
// animations. SignedVolume judges a whole mesh by one number, while FindAnim and BoneCentre reduce
// an animation to one point per bone and frame. The tests share only constants and helpers, so
// each starts from fresh descriptions.
constexpr float kPi = 3.14159265f;

bool Parse(const std::string& text, modelgen::FigureDesc& figure, std::string& error)
{
    std::istringstream in(text);
    return modelgen::ParseFigure(in, figure, error);
}

const std::string kHead = "figure f\nbone b - pivot 0 0 0\ncolour c 1 2 3\n";

// Volume enclosed by the faces, positive when they all face outward.
float SignedVolume(const modelgen::GenMesh& mesh)
{
    // Each triangle spans a tetrahedron with the origin, of signed volume a . (b x c) / 6: corners
    // (1,0,0), (0,1,0), (0,0,1) give +1/6 and the reverse order -1/6. Over a closed surface the
    // parts outside the solid cancel, so it does not matter where the solid lies.
    float volume = 0.0f;
    for (const modelgen::GenTriangle& t : mesh.triangles) {
        const Vec3& a = mesh.vertices[static_cast<size_t>(t.corners[0])].position;
        const Vec3& b = mesh.vertices[static_cast<size_t>(t.corners[1])].position;
        const Vec3& c = mesh.vertices[static_cast<size_t>(t.corners[2])].position;
        volume += Dot(a, Cross(b, c)) / 6.0f;
    }
    return volume;
}

// The mean posed position of a bone's vertices in a frame.
Vec3 BoneCentre(const AlfAnimation& anim, const char* bone, int frame)
{
    Vec3 sum;
    int count = 0;
    for (const AlfVertex& r : anim.vertices) {
        const AlfNode& node = anim.nodes[r.node];
        if (std::strcmp(node.name, bone) != 0)
            continue;
        const Matrix4& s = node.frames[static_cast<size_t>(frame)];
        // The vertex is stored relative to its node, and the translation is in column 3. The frame
        // matrix already includes the parents' motion, so no walk up the bones is needed.
        for (int row = 0; row < 3; ++row)
            sum[row] += s.m[row][0] * r.x + s.m[row][1] * r.y + s.m[row][2] * r.z + s.m[row][3];
        ++count;
    }
    // The divisor stays at 1 when no vertex belongs to the bone, which avoids dividing by zero.
    return sum * (1.0f / static_cast<float>(std::max(count, 1)));
}

// The pointer is borrowed from out.anims and is good only while out lives; it is null when no
// animation has the name.
const AlfAnimation* FindAnim(const modelgen::FigureOutput& out, const char* name)
{
    for (const auto& anim : out.anims) {
        if (std::strcmp(anim->name, name) == 0)
            return anim.get();
    }
    return nullptr;
}

} // namespace

TEST(FigureShapes, RefusedShapesNameTheirLine)
{
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"lathe b c from 0 0 0 to 0 1 0 profile 0 1\n", "line 4: a profile needs at least two T R pairs"},
        {"lathe b c from 0 0 0 to 0 1 0 profile 1 1 0 1\n", "line 4: profile T must not fall and R must not be negative"},
        {"lathe b c from 0 0 0 to 0 1 0 profile 0 1 1 1 arc 90 10\n", "line 4: an arc runs up by at most 360 degrees"},
        {"tube b c path 0 0 0 1\n", "line 4: a path needs at least two X Y Z R points"},
        {"tube b c path 0 0 0 1 0 0 0 1\n", "line 4: two path points in the same place"},
        {"slab b c thick 1 points 0 0 0 1 1 1\n", "line 4: a slab needs at least three X Y Z corners"},
        {"torus b c center 0 0 0 axis 0 0 0 radius 2 1\n", "line 4: the axis has no length"},
        {"box b c center 0 0 0 size 1 1 1 jitter -1\n", "line 4: sizes must be above 0"},
        {"box b c center 0 0 0 size 1 1 1 segments 4\n", "line 4: unknown option 'segments'"},
        {"bone arm b pivot 0 0 0 mirror\n", "line 4: a mirrored bone's name ends in _l or _r"},
        {"scale 0\n", "line 4: sizes must be above 0"},
    };
    for (const Case& c : cases) {
        modelgen::FigureDesc figure;
        std::string error;
        EXPECT_FALSE(Parse(kHead + c.line, figure, error)) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
    }
}

TEST(FigureShapes, SolidsCloseWithTheirFacesOutward)
{
    struct Case {
        const char* solid;
        float volume; // of the smooth shape; the faceted one is a little smaller
    };
    // Height / 3 x (bottom + top + root of their product): the 2 x 2 base has area 4, the taper of
    // 0.5 leaves a 1 x 1 top of area 1, and the root of 4 x 1 is 2, giving about 4.67. Turning the
    // box does not change it.
    const float frustum = 2.0f / 3.0f * (4.0f + 1.0f + 2.0f);
    // The mirrored slab counts both copies, 200 + 200; a copy whose winding was not flipped would
    // count as -200 and cancel the first. The half ring has outer radius 5 and inner radius 5 - 1
    // = 4, hence 25 - 16 = 9. The stepped lathe is two cylinders of height 3 and radii 3 and 5,
    // halved by the ellipse.
    const Case cases[] = {
        {"slab b c thick 2 points 0 0 0 10 0 0 10 10 0 0 10 0", 200.0f},
        {"slab b c thick 2 points 0 0 0 10 0 0 10 10 0 0 10 0 mirror", 400.0f},
        {"torus b c center 0 5 0 axis 0 1 1 radius 10 2 segments 32 rings 24", 2.0f * kPi * kPi * 10.0f * 4.0f},
        {"lathe b c from 0 0 0 to 0 10 0 profile 0 5 1 5 arc 0 180 shell 1 segments 48", 0.5f * kPi * 9.0f * 10.0f},
        {"lathe b c from 0 0 0 to 10 0 0 profile 0 0 0.5 4 1 0 segments 48", 2.0f * kPi * 16.0f * 5.0f / 3.0f},
        {"lathe b c from 0 0 0 to 0 6 0 profile 0 3 0.5 3 0.5 5 1 5 segments 48 ellipse 1 0.5",
         0.5f * kPi * (9.0f + 25.0f) * 3.0f},
        {"tube b c path 0 0 0 2 0 10 0 2 segments 48", kPi * 4.0f * 10.0f},
        {"box b c center 1 2 3 size 2 2 2 taper 0.5 0.5 rot 30 20 10 div 2", frustum},
        {"sphere b c center 0 0 0 radius 3 2 1 segments 48 rings 24 rot 0 45 0", 4.0f / 3.0f * kPi * 6.0f},
    };
    for (const Case& c : cases) {
        modelgen::FigureDesc figure;
        std::string error;
        ASSERT_TRUE(Parse(kHead + c.solid + "\n", figure, error)) << error;
        const float volume = SignedVolume(modelgen::BuildSolids(figure));
        EXPECT_LT(volume, c.volume * 1.001f) << c.solid;
        // Faceting costs little: a 48-sided polygon keeps about 99.7% of its circle, and the torus
        // with 32 by 24 sides about 98%. A solid turned inside out has a negative volume and fails
        // here.
        EXPECT_GT(volume, c.volume * 0.96f) << c.solid;
    }
}

TEST(FigureShapes, MirrorImagesUseTheOtherSidesBonesAndKeys)
{
    const char* text = "figure f\n"
                       "bone root - pivot 0 0 0\n"
                       "bone arm_l root pivot -5 10 0 mirror\n"
                       "colour c 1 2 3\n"
                       "box arm_l c center -5 5 0 size 1 1 1 mirror\n"
                       "anim a frames 10\n"
                       "key 0 arm_l rot 0 0 0 mirror\n"
                       "key 8 arm_l rot 0 0 90 mirror\n"
                       "key 0 root scale 1\n"
                       "key 8 root scale 0.5\n";
    modelgen::FigureDesc figure;
    modelgen::FigureOutput out;
    std::string error;
    ASSERT_TRUE(Parse(text, figure, error)) << error;
    // Two bones are declared; the mirror option adds the third after them, with the side in its
    // name swapped and the pivot's x negated. Its parent stays the root.
    ASSERT_EQ(figure.bones.size(), 3u);
    EXPECT_EQ(figure.bones[2].name, "arm_r");
    EXPECT_EQ(figure.bones[2].parent, 0);
    EXPECT_FLOAT_EQ(figure.bones[2].pivot.x, 5.0f);
    ASSERT_TRUE(modelgen::BuildFigure(figure, out, error)) << error;
    const AlfAnimation* anim = FindAnim(out, "a");
    ASSERT_TRUE(anim);

    // At rest the boxes hang on either side; at frame 8 both arms swing in to meet
    // above the root, and the root's scale halves their height.
    EXPECT_NEAR(BoneCentre(*anim, "arm_l", 0).x, -5.0f, 1e-4f);
    EXPECT_NEAR(BoneCentre(*anim, "arm_r", 0).x, 5.0f, 1e-4f);
    for (const char* arm : {"arm_l", "arm_r"}) {
        // Worked for arm_l: its box hangs 5 below the pivot (-5, 10), a turn of 90 degrees about z
        // moves that offset from (0, -5) to (5, 0), so the centre reaches (0, 10), and the root's
        // scale of 0.5 about the origin makes it (0, 5). The mirrored key must turn arm_r by -90;
        // with +90 it would end at x = 5.
        const Vec3 c = BoneCentre(*anim, arm, 8);
        EXPECT_NEAR(c.x, 0.0f, 1e-4f) << arm;
        EXPECT_NEAR(c.y, 5.0f, 1e-4f) << arm;
    }
}

TEST(FigureShapes, SmoothKeysEaseAndScaleSizesTheWholeFigure)
{
    const std::string text = "figure f\n"
                             "bone root - pivot 0 0 0\n"
                             "bone arm root pivot -5 10 0\n"
                             "colour c 1 2 3\n"
                             "box arm c center -5 5 0 size 1 1 1\n"
                             "helper Tip -5 0 0\n"
                             "anim a frames 8 smooth\n"
                             "key 0 arm rot 0 0 0\n"
                             "key 8 arm rot 0 0 90\n"
                             "key 0 root move 0 0 0\n"
                             "key 8 root move 0 0 4\n";
    modelgen::FigureDesc figure, twice;
    modelgen::FigureOutput out, outTwice;
    std::string error;
    ASSERT_TRUE(Parse(text, figure, error)) << error;
    // The scale line comes last, so it has to reach back to the bones, solids, helper and keys
    // declared before it.
    ASSERT_TRUE(Parse(text + "scale 2\n", twice, error)) << error;
    ASSERT_TRUE(modelgen::BuildFigure(figure, out, error)) << error;
    ASSERT_TRUE(modelgen::BuildFigure(twice, outTwice, error)) << error;

    // A quarter of the way, easing has turned the arm 90 x 0.15625 degrees.
    const float angle = 90.0f * 0.15625f * kPi / 180.0f;
    const Vec3 quarter = BoneCentre(*FindAnim(out, "a"), "arm", 2);
    EXPECT_NEAR(quarter.x, -5.0f + 5.0f * std::sin(angle), 1e-3f);
    EXPECT_NEAR(quarter.y, 10.0f - 5.0f * std::cos(angle), 1e-3f);

    // Twice the size: every posed vertex, the rest mesh and the helper.
    EXPECT_FLOAT_EQ(outTwice.mesh.helpers[0].position.x, -10.0f);
    ASSERT_EQ(outTwice.mesh.vertices.size(), out.mesh.vertices.size());
    for (size_t v = 0; v < out.mesh.vertices.size(); ++v)
        EXPECT_NEAR((outTwice.mesh.vertices[v] - out.mesh.vertices[v] * 2.0f).Length(), 0.0f, 1e-4f);
    // Both frames lie between keys, so the eased root move must double too: at frame 2 it is 4 x
    // 0.15625 = 0.625 along z, and 1.25 in the larger figure. The angles stay the same.
    for (int frame : {2, 6}) {
        const Vec3 a = BoneCentre(*FindAnim(out, "a"), "arm", frame);
        const Vec3 b = BoneCentre(*FindAnim(outTwice, "a"), "arm", frame);
        EXPECT_NEAR((b - a * 2.0f).Length(), 0.0f, 1e-3f) << frame;
    }
}

TEST(FigureShapes, JitterMovesSharedCornersTogether)
{
    modelgen::FigureDesc plain, rough;
    std::string error;
    ASSERT_TRUE(Parse(kHead + "box b c center 0 0 0 size 4 4 4 div 2\n", plain, error)) << error;
    ASSERT_TRUE(Parse(kHead + "box b c center 0 0 0 size 4 4 4 div 2 jitter 0.5\n", rough, error)) << error;
    const modelgen::GenMesh a = modelgen::BuildSolids(plain);
    const modelgen::GenMesh b = modelgen::BuildSolids(rough);
    // The two meshes are compared index by index, which needs jitter to leave the vertex count and
    // order unchanged.
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    std::map<std::tuple<float, float, float>, Vec3> moved;
    float largest = 0.0f;
    for (size_t v = 0; v < a.vertices.size(); ++v) {
        const Vec3& p = a.vertices[v].position;
        const Vec3 shift = b.vertices[v].position - p;
        largest = std::max(largest, shift.Length());
        // The shift is at most 0.5 along each axis, so its length can reach 0.5 x sqrt(3), about
        // 0.866.
        EXPECT_LE(shift.Length(), 0.5f * std::sqrt(3.0f) + 1e-4f);
        const auto key = std::make_tuple(p.x, p.y, p.z);
        // emplace keeps the first shift seen at a position and returns it for later vertices
        // there, which must have moved alike or the faces meeting at that corner would tear apart.
        // The exact float key works because the unjittered positions are used.
        const auto [at, fresh] = moved.emplace(key, shift);
        if (!fresh) {
            EXPECT_NEAR((at->second - shift).Length(), 0.0f, 1e-6f) << p.x << " " << p.y << " " << p.z;
        }
    }
    // Guards against a jitter that does nothing: shifts of zero would pass every check above.
    EXPECT_GT(largest, 0.1f);
}
