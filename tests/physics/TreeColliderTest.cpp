// Tree collider: the box tree, primitives moved into the world, queries, and the ".col"
// files of the level's models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "level/SphereContact.h"
#include "physics/ColFile.h"
#include "physics/TreeCollider.h"
#include "render/TemplateTestSupport.h"
#include "scene/ModelObject.h"

namespace {

// A cube primitive from lo to hi (normals into the solid, n.X >= d inside).
ColPrimitive CubePrimitive(const Vec3& lo, const Vec3& hi)
{
    ColPrimitive p;
    p.boxMin = lo;
    p.boxMax = hi;
    // A plane is (n, d), and a point is inside where n·p - d >= 0. For lo.x = 2 and hi.x = 4 the x
    // pair is (1, 0, 0, 2) and (-1, 0, 0, -4), so x = 3 gives 1 for both and x = 5 gives -1 for
    // the second.
    p.planes = {{1, 0, 0, lo.x}, {-1, 0, 0, -hi.x}, {0, 1, 0, lo.y}, {0, -1, 0, -hi.y}, {0, 0, 1, lo.z}, {0, 0, -1, -hi.z}};
    // The flags run parallel to the planes; Primitive() reads enabled[k] for plane k, so a plane
    // added later needs its own flag.
    p.enabled.assign(6, 1);
    return p;
}

std::unique_ptr<CConvexPrimitive> Primitive(const ColPrimitive& source, const Matrix4& m = Matrix4::Identity())
{
    auto p = std::make_unique<CConvexPrimitive>();
    p->box.Set(source.boxMin, source.boxMax);
    for (size_t k = 0; k < source.planes.size(); ++k)
        p->AddPlane(source.planes[k], source.enabled[k]);
    // Last, because it moves the box and planes set above. With the default identity matrix they
    // stay at the source's coordinates.
    p->Transform(m);
    return p;
}

// Unit cubes centred at x = each value.
std::vector<std::unique_ptr<CConvexPrimitive>> Row(std::initializer_list<float> centres)
{
    std::vector<std::unique_ptr<CConvexPrimitive>> list;
    for (float x : centres)
        list.push_back(Primitive(CubePrimitive({x - 0.5f, -0.5f, -0.5f}, {x + 0.5f, 0.5f, 0.5f})));
    return list;
}

// The cubes lie along x, so this one number tells which node a test has reached. For a joined node
// it is the centre of the merged box.
float CentreX(const CColliderNode* node)
{
    return node->centre.x;
}

} // namespace

TEST(TreeCollider, NearestBoxesPairFirst)
{
    // No primitives means no root at all, not an empty node.
    EXPECT_EQ(CTreeCollider::BuildTree({}), nullptr);

    auto single = CTreeCollider::BuildTree(Row({3}));
    ASSERT_TRUE(single);
    // A lone primitive needs no joining node: the root is itself the leaf that holds it.
    EXPECT_TRUE(single->primitive);

    // 0 pairs with 1; 10 finds no available partner and joins that pair in the next pass.
    auto root = CTreeCollider::BuildTree(Row({0, 1, 10}));
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->left && root->right);
    // The node made by joining holds no primitive; the cubes hang below it.
    EXPECT_FALSE(root->primitive);
    EXPECT_EQ(CentreX(root->right.get()), 10.0f);
    ASSERT_TRUE(root->left->left && root->left->right);
    EXPECT_EQ(CentreX(root->left->left.get()), 0.0f);
    EXPECT_EQ(CentreX(root->left->right.get()), 1.0f);
    // The root's box is the union of its cubes, from 0 - 0.5 to 10 + 0.5.
    EXPECT_EQ(root->min.x, -0.5f);
    EXPECT_EQ(root->max.x, 10.5f);

    // Four in a row: two pairs, then the pairs join.
    auto four = CTreeCollider::BuildTree(Row({0, 1, 5, 6}));
    ASSERT_TRUE(four && four->left && four->right);
    // Cubes 0 and 1 span -0.5 to 1.5, centre 0.5; cubes 5 and 6 span 4.5 to 6.5, centre 5.5.
    EXPECT_EQ(CentreX(four->left.get()), 0.5f);
    EXPECT_EQ(CentreX(four->right.get()), 5.5f);
}

TEST(TreeCollider, QueriesVisitTheBoxesTheyReach)
{
    CTreeCollider collider;
    std::vector<LevelContact> contacts;
    collider.QuerySphere({0, 0, 0}, {0, 0, 0}, 100, contacts); // no tree
    EXPECT_TRUE(contacts.empty());

    // The cubes cover x from -0.5 to 0.5, 9.5 to 10.5 and 19.5 to 20.5.
    collider.SetTree(CTreeCollider::BuildTree(Row({0, 10, 20})));
    struct Case {
        const char* what;
        Vec3 lo, hi;
        size_t primitives;
    } cases[] = {
        {"touching the first box's face", {-2.5f, 0, 0}, {-0.5f, 0, 0}, 1},
        {"just clear of it", {-2.5f, 0, 0}, {-0.6f, 0, 0}, 0},
        {"over two boxes", {0, 0, 0}, {10, 0, 0}, 2},
        {"over all", {-100, -100, -100}, {100, 100, 100}, 3},
    };
    for (const Case& c : cases) {
        std::vector<const CConvexPrimitive*> found;
        // The test is inclusive: a query ending at x = -0.5 meets the first cube's min of -0.5 and
        // counts, while one ending at -0.6 does not. The box from 0 to 10 reaches the first two
        // cubes and stops short of the third at 19.5.
        CTreeCollider::QueryNode(collider.GetRoot(), c.lo, c.hi, found);
        EXPECT_EQ(found.size(), c.primitives) << c.what;
    }

    // A sphere beside the second cube's +x face: one contact pushing it out along +x.
    collider.QuerySphere({11, 0, 0}, {11, 0, 0}, 0.75f, contacts);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].normal.x, 1.0f);
    // The centre at 11 is 0.5 beyond the face at 10.5, so a radius of 0.75 overlaps by 0.25; the
    // expected depth is 1.0 more than that overlap.
    EXPECT_FLOAT_EQ(contacts[0].depth, 0.25f + 1.0f);
    // Previously wholly inside behind that face: nothing.
    contacts.clear();
    // The second position is the earlier one: 9.5 lies 1.0 behind the face at 10.5, more than the
    // radius of 0.75, so no part of the sphere was in front of it.
    collider.QuerySphere({11, 0, 0}, {9.5f, 0, 0}, 0.75f, contacts);
    EXPECT_TRUE(contacts.empty());
}

// Evaluates each plane at a point before the move and at the moved point after it, and compares
// signs only, since scaling may change the distances. The uneven scaling of the wedge is the hard
// case: an oblique normal turned like an ordinary direction would no longer be perpendicular to
// its face.
TEST(TreeCollider, TransformsKeepPointsOnTheirSide)
{
    const ColPrimitive cube = CubePrimitive({-1, -1, -1}, {1, 1, 1});
    // A wedge: the cube cut by an oblique plane x + y <= 1.
    ColPrimitive wedge = cube;
    // 1/sqrt(2), which gives the oblique normal unit length. The plane reads -s*x - s*y + s >= 0,
    // the same as x + y <= 1.
    const float s = 0.70710678f;
    wedge.planes.push_back({-s, -s, 0, -s});
    wedge.enabled.push_back(1);
    const Matrix4 transforms[] = {
        Matrix4::RotationY(0.7f) * Matrix4::Translation(5, 6, 7),
        Matrix4::Scaling(2, 2, 2) * Matrix4::RotationX(1.1f),
        Matrix4::Scaling(2, 3, 0.5f) * Matrix4::RotationZ(0.4f) * Matrix4::Translation(-3, 0, 2),
    };
    // Some points separate the two shapes: (0.6, 0.6, 0) is inside the cube but has x + y = 1.2,
    // outside the wedge, while (0.4, 0.4, 0.9) is inside both.
    const Vec3 points[] = {{0, 0, 0}, {0.9f, 0, 0}, {0.6f, 0.6f, 0}, {0.4f, 0.4f, 0.9f}, {1.1f, 0, 0},
                           {0, -1.2f, 0}, {0, 0, 1.5f}, {0.8f, 0.8f, 0}, {-0.9f, 0.9f, -0.9f}};
    const ColPrimitive* sources[] = {&cube, &wedge};
    for (const ColPrimitive* source : sources) {
        for (const Matrix4& m : transforms) {
            auto moved = Primitive(*source, m);
            for (const Vec3& x : points) {
                // Pairing planes by index relies on AddPlane and Transform keeping their order.
                for (size_t i = 0; i < source->planes.size(); ++i) {
                    const Vec4& a = source->planes[i];
                    const Vec4& b = moved->planes[i];
                    const float before = a.x * x.x + a.y * x.y + a.z * x.z - a.w;
                    // Points are row vectors, so a product of matrices applies from left to right:
                    // the first transform turns, then shifts.
                    const Vec3 y = x * m;
                    const float after = b.x * y.x + b.y * y.y + b.z * y.z - b.w;
                    // A point almost on a plane may change sign through rounding alone, so it is
                    // left out.
                    if (std::fabs(before) > 1e-3f) {
                        EXPECT_EQ(before > 0, after > 0) << "plane " << i << " point " << x.x << "," << x.y << "," << x.z;
                    }
                }
                // The box holds every moved corner.
                const Vec3 y = x * m;
                // Points outside the cube, such as x = 1.1, may leave the box. The wedge keeps the
                // cube's box, so the part cut away still has to be held.
                if (std::fabs(x.x) <= 1 && std::fabs(x.y) <= 1 && std::fabs(x.z) <= 1) {
                    EXPECT_LE(moved->box.min.x, y.x + 1e-4f);
                    EXPECT_GE(moved->box.max.y, y.y - 1e-4f);
                }
            }
        }
    }
}

// Keeps the encoded collision file in memory without writing it, so a test decides what "cube.col"
// holds before it inserts a collider.
class TreeColliderLevelTest : public TemplateTest {
protected:
    void SetUp() override
    {
        TemplateTest::SetUp();
        WritePm("cube", fixtures::Cube());
        ASSERT_TRUE(Load("cube"));
        WritePm("bare", fixtures::Cube());
        ASSERT_TRUE(Load("bare")); // no ".col" file
        ColFile file;
        // The solids cover x from -1 to 1 and from 2 to 4, so the model at x = 100 fills 99 to 101
        // and 102 to 104.
        file.primitives = {CubePrimitive({-1, -1, -1}, {1, 1, 1}), CubePrimitive({2, -1, -1}, {4, 1, 1})};
        good = file.Encode();
        // Two cubes placed at x = 100 and x = 200, one model without a collision file.
        for (float x : {100.0f, 200.0f})
            AddModel("cube", x);
        AddModel("bare", 300.0f);
        level->FlushPendingObjects(scene.get());
        ASSERT_TRUE(scene->ActivateLevel("arena"));
    }
    void AddModel(const char* name, float x)
    {
        // The template and the matrix are set before the object is handed to the scene; the
        // fixture keeps no pointer to it and does not delete it.
        auto* model = new CModelObject();
        model->SetTemplate(Load(name));
        model->SetLocalMatrix(Matrix4::Translation(x, 0, 0));
        scene->InsertObject(model, level, true);
    }
    std::vector<uint8_t> good;
};

TEST_F(TreeColliderLevelTest, ModelsGiveTheirPrimitivesAndBadFilesAreRefused)
{
    std::vector<uint8_t> forged = good;
    forged[0] = 0xFF; // primitive count beyond the file
    forged[1] = 0xFF;
    std::vector<uint8_t> negative = good;
    std::memset(negative.data(), 0xFF, 4); // -1 primitives
    std::vector<uint8_t> planes = good;
    std::memset(planes.data() + 68, 0xFF, 4); // -1 planes in the first primitive
    std::vector<uint8_t> truncated(good.begin(), good.end() - 3);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // Convex primitives expected in the log. The good file gives 4, two placed models with two
        // cubes each. A damaged file gives 0, not a part: the truncated one loses just its last
        // three bytes, yet its first cube is not kept either.
        int primitives;
    } cases[] = {
        {"good", good, 4},
        {"forged primitive count", forged, 0},
        {"negative primitive count", negative, 0},
        {"negative plane count", planes, 0},
        {"truncated", truncated, 0},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 30), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("cube.col", c.bytes);
        // Called for its effect: it drops what was logged so far, so the next call returns the
        // lines of this insertion.
        NewLog();
        CTreeCollider* collider = InsertTreeCollider(scene.get(), level);
        ASSERT_TRUE(collider);
        const std::string log = NewLog();
        EXPECT_NE(log.find("CTreeCollider: " + std::to_string(c.primitives) + " convex primitives"),
                  std::string::npos)
            << log;
        if (c.primitives == 0) {
            EXPECT_NE(log.find("refused"), std::string::npos) << log;
        }
        EXPECT_EQ(Listed(level, collider), 1);
        // Takes the collider out before the next case, so one is listed at a time; the pointer is
        // not used after this.
        scene->RemoveObject(collider, level, 1);
        level->FlushPendingObjects(scene.get());
        level->DeleteRemovedObjects();
    }

    // Through the level: the collider is a static object.
    Write("cube.col", good);
    InsertTreeCollider(scene.get(), level);
    std::vector<LevelContact> contacts;
    level->QuerySphere({105.5f, 0, 0}, {105.5f, 0, 0}, 2, contacts); // beside the second cube of x = 100
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].normal.x, 1.0f);
    // The second cube's face is at 104, so the centre at 105.5 is 1.5 away and radius 2 overlaps
    // by 0.5, plus the same 1.0 as in the direct query. The first cube ends at 101, out of reach.
    EXPECT_FLOAT_EQ(contacts[0].depth, 0.5f + 1.0f);
    contacts.clear();
    level->QuerySphere({150, 0, 0}, {150, 0, 0}, 2, contacts);
    EXPECT_TRUE(contacts.empty());
}
