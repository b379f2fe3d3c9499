// Model objects: transforms and links, bones, script events, picking, helpers and
// triangle collection, on templates written into a fresh folder.
#include <gtest/gtest.h>
#include <lua.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "level/SphereContact.h"
#include "render/Frustum.h"
#include "render/TemplateTestSupport.h"
#include "scene/ModelObject.h"
#include "scene/TriangleGrid.h"
#include "scene/ObjectRegistry.h"

using fixtures::Animation;
using fixtures::Cube;

namespace {

class ModelObjectTest : public TemplateTest {
protected:
    void SetUp() override
    {
        TemplateTest::SetUp();
        WritePm("cube", Cube({.corner = true, .helpers = true}));
        cube = Load("cube");
        ASSERT_TRUE(cube);
    }

    CPMTemplate* cube = nullptr;
};

void ExpectNear(const Vec3& p, const Vec3& q, float tolerance = 1e-4f)
{
    EXPECT_NEAR(p.x, q.x, tolerance);
    EXPECT_NEAR(p.y, q.y, tolerance);
    EXPECT_NEAR(p.z, q.z, tolerance);
}

void ExpectNear(const Matrix4& a, const Matrix4& b)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-4f) << "element " << r << "," << c;
    }
}

void Place(CModelObject& object, const Vec3& position)
{
    object.SetPositionRotation(position, Vec3(1, 1, 1), Quaternion());
}

// Marks the link dirty and refreshes it, as the script function RecalcTransform does.
void Recalc(CModelObject& object)
{
    object.MarkLinkDirty();
    object.UpdateBoneLink();
}

} // namespace

TEST_F(ModelObjectTest, PositionRotationScalesThenRotatesThenTranslates)
{
    CModelObject object;
    const float half = 0.70710678f; // 90 degrees about y
    const Quaternion turn(0.0f, half, 0.0f, half);
    object.SetPositionRotation(Vec3(10, 20, 30), Vec3(2, 3, 4), turn);
    const Matrix4& local = object.GetLocalMatrix();
    ExpectNear(local.GetTranslation(), Vec3(10, 20, 30)); // translation last: not scaled
    // A point is scaled first, then turned: x scaled by 2 then turned lands on the z axis.
    const Vec3 turnedX = Vec3(1, 0, 0) * Matrix4(turn);
    ExpectNear(Vec3(1, 0, 0) * local, Vec3(10, 20, 30) + turnedX * 2.0f);
    ExpectNear(Vec3(0, 1, 0) * local, Vec3(10, 23, 30));
    ExpectNear(object.GetWorldMatrix(), local); // no parent: the local matrix
}

TEST_F(ModelObjectTest, ChildrenFollowTheirParentThroughTheChain)
{
    CModelObject parent, child, grandchild;
    Place(parent, Vec3(5, 0, 0));
    Place(child, Vec3(0, 1, 0));
    Place(grandchild, Vec3(0, 0, 2));
    ASSERT_TRUE(child.SetParent(&parent));
    ASSERT_TRUE(grandchild.SetParent(&child));
    EXPECT_EQ(parent.GetChildren(), std::vector<CModelObject*>{&child});
    Recalc(grandchild); // refreshes the child first
    ExpectNear(child.GetWorldMatrix().GetTranslation(), Vec3(5, 1, 0));
    ExpectNear(grandchild.GetWorldMatrix().GetTranslation(), Vec3(5, 1, 2));

    // Moving the parent carries the whole chain along.
    Place(parent, Vec3(7, 0, 0));
    ExpectNear(child.GetWorldMatrix().GetTranslation(), Vec3(7, 1, 0));
    ExpectNear(grandchild.GetWorldMatrix().GetTranslation(), Vec3(7, 1, 2));

    // A scaled parent scales the child's offset: combined = local x parent's world.
    parent.SetPositionRotation(Vec3(7, 0, 0), Vec3(3, 3, 3), Quaternion());
    ExpectNear(child.GetWorldMatrix().GetTranslation(), Vec3(7, 3, 0));

    // Unlink keeps the placement; a second parent takes the child out of the first.
    CModelObject other;
    ASSERT_TRUE(grandchild.SetParent(&other));
    EXPECT_TRUE(child.GetChildren().empty());
    child.Unlink();
    EXPECT_EQ(child.GetParent(), nullptr);
    EXPECT_TRUE(parent.GetChildren().empty());
    ExpectNear(child.GetWorldMatrix().GetTranslation(), Vec3(7, 3, 0));
    Place(parent, Vec3(0, 0, 0));
    ExpectNear(child.GetWorldMatrix().GetTranslation(), Vec3(7, 3, 0));
}

TEST_F(ModelObjectTest, BoneLinkFollowsTheParentsNodeAndAMissingBoneFallsBackToTheParent)
{
    WriteAlf("cube", "walk", *Animation("walk", 2, 10, 8));
    ASSERT_EQ(cube->LoadAnimation("walk"), 0);

    CModelObject parent, child;
    parent.SetTemplate(cube);
    Place(parent, Vec3(0, 0, 100));
    parent.SetAnimation(0, 3.7f);
    Place(child, Vec3(1, 2, 3));
    ASSERT_TRUE(child.SetParent(&parent));
    child.LinkWithBone("NODE1"); // node names match ignoring case
    Recalc(child);
    EXPECT_EQ(child.GetParentBone(), "NODE1");
    EXPECT_EQ(child.GetParentBoneNode(), 1);
    Matrix4 bone;
    ASSERT_TRUE(cube->GetAnimationNodeMatrix(0, 1, 3, bone)); // the frame truncated
    ExpectNear(child.GetWorldMatrix(), child.GetLocalMatrix() * bone * parent.GetWorldMatrix());

    // A new frame of a parent with children refreshes them; the old frame is kept.
    parent.SetFrame(5.2f);
    EXPECT_FLOAT_EQ(parent.GetPrevFrame(), 3.7f);
    ASSERT_TRUE(cube->GetAnimationNodeMatrix(0, 1, 5, bone));
    ExpectNear(child.GetWorldMatrix(), child.GetLocalMatrix() * bone * parent.GetWorldMatrix());

    // A name the animation lacks is cleared at the next refresh: the child follows the
    // parent itself.
    child.LinkWithBone("tail");
    Recalc(child);
    EXPECT_EQ(child.GetParentBone(), "");
    EXPECT_EQ(child.GetParentBoneNode(), -1);
    ExpectNear(child.GetWorldMatrix(), child.GetLocalMatrix() * parent.GetWorldMatrix());

    // A parent without a template has no nodes either.
    CModelObject bare, linked;
    ASSERT_TRUE(linked.SetParent(&bare));
    linked.LinkWithBone("node0");
    Recalc(linked);
    EXPECT_EQ(linked.GetParentBone(), "");
}

TEST_F(ModelObjectTest, FrameOfAnObjectWithoutChildrenLeavesTheLinkAlone)
{
    CModelObject parent, child;
    ASSERT_TRUE(child.SetParent(&parent));
    Recalc(child);
    Place(parent, Vec3(4, 0, 0)); // refreshes the child
    child.MarkLinkDirty();
    child.SetFrame(2.0f); // no children of its own: no refresh
    EXPECT_TRUE(child.IsLinkDirty());
    EXPECT_FLOAT_EQ(child.GetPrevFrame(), 0.0f);
}

TEST_F(ModelObjectTest, LinksThatWouldCloseACycleAreRefused)
{
    CModelObject a, b, c;
    ASSERT_TRUE(b.SetParent(&a));
    ASSERT_TRUE(c.SetParent(&b));
    NewLog();
    EXPECT_FALSE(a.SetParent(&c)); // c hangs below a
    EXPECT_FALSE(a.SetParent(&a));
    EXPECT_FALSE(b.SetParent(&c));
    EXPECT_NE(NewLog().find("cannot be linked"), std::string::npos);
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_EQ(b.GetParent(), &a);
    EXPECT_EQ(b.GetChildren(), std::vector<CModelObject*>{&c});
    EXPECT_TRUE(c.GetChildren().empty());
    Place(a, Vec3(1, 0, 0)); // the chain still ends
    ExpectNear(c.GetWorldMatrix().GetTranslation(), Vec3(1, 0, 0));
    // Moving within the same tree is fine.
    EXPECT_TRUE(c.SetParent(&a));
    EXPECT_EQ(a.GetChildren(), (std::vector<CModelObject*>{&b, &c}));
}

TEST_F(ModelObjectTest, DeletingAParentFreesItsChildrenWhereTheyStand)
{
    auto parent = std::make_unique<CModelObject>();
    CModelObject child, grandchild;
    auto leaf = std::make_unique<CModelObject>();
    Place(*parent, Vec3(5, 0, 0));
    Place(child, Vec3(0, 1, 0));
    ASSERT_TRUE(child.SetParent(parent.get()));
    ASSERT_TRUE(grandchild.SetParent(&child));
    ASSERT_TRUE(leaf->SetParent(&child));
    Recalc(grandchild);

    // A child deleted first leaves its parent's list.
    leaf.reset();
    EXPECT_EQ(child.GetChildren(), std::vector<CModelObject*>{&grandchild});

    parent.reset();
    EXPECT_EQ(child.GetParent(), nullptr);
    ExpectNear(child.GetLocalMatrix().GetTranslation(), Vec3(5, 1, 0));
    // Everything that walks the links still works.
    Place(child, Vec3(0, 0, 9));
    Recalc(grandchild);
    ExpectNear(grandchild.GetWorldMatrix().GetTranslation(), Vec3(0, 0, 9));
    EXPECT_TRUE(child.Update(scene.get()));
    EXPECT_EQ(child.Render(device.Get(), scene.get()), 0);
}

TEST_F(ModelObjectTest, ScriptEventsCallTheScriptNamesFunctions)
{
    CModelObject model;
    EXPECT_FALSE(model.CallScriptEvent(scene.get(), "Update", 0.0f)); // no script name
    model.SetTemplate(cube);
    EXPECT_EQ(model.GetUpdateFunction(), "cube");
    RunLua("calls = '' function cube_Update(h, a) calls = calls .. 'U' .. h .. ':' .. a .. ';' end "
           "function cube_SwitchLevel(h, a) calls = calls .. 'S' .. a .. ';' end "
           "function cube_InitialUpdate(h, a) calls = calls .. 'I' .. a .. ';' end "
           "function cube_Render(h, a) calls = calls .. 'R;' end");
    const std::string handle = std::to_string(ObjectToHandle(&model));
    EXPECT_TRUE(model.InitialUpdate(scene.get(), level));
    EXPECT_TRUE(model.Update(scene.get()));
    model.SwitchLevel(scene.get(), true);
    model.SwitchLevel(scene.get(), false);
    model.Render(device.Get(), scene.get()); // the event runs before the template draws
    RunLua("G_CALLS = calls");
    lua_State* L = scene->GetScriptHost()->GetState();
    lua_getglobal(L, "G_CALLS");
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "I0;U" + handle + ":0;S1;S0;R;");
    lua_pop(L, 1);

    // A long name is used whole.
    const std::string longName(300, 'n');
    model.SetUpdateFunction(longName.c_str());
    RunLua(("function " + longName + "_Update() G_LONG = 1 end").c_str());
    EXPECT_TRUE(model.CallScriptEvent(scene.get(), "Update", 0.0f));
    EXPECT_FLOAT_EQ(scene->GetScriptHost()->GetLuaNumber("G_LONG"), 1.0f);
    model.SetUpdateFunction(nullptr);
    EXPECT_EQ(model.GetUpdateFunction(), "");

    // A child of a parent that is not updatable gets no event.
    CModelObject parent;
    model.SetUpdateFunction("cube");
    ASSERT_TRUE(model.SetParent(&parent));
    parent.SetUpdatable(false);
    RunLua("calls = ''");
    EXPECT_FALSE(model.Update(scene.get()));
    RunLua("G_CALLS = calls");
    lua_getglobal(L, "G_CALLS");
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "");
    lua_pop(L, 1);
}

TEST_F(ModelObjectTest, AFailingRenderEventIsNotCalledAgain)
{
    CModelObject model;
    model.SetTemplate(cube);
    RunLua("G_RENDERS = 0 function cube_Render() G_RENDERS = G_RENDERS + 1 error('broken') end");
    model.Render(device.Get(), scene.get());
    EXPECT_FALSE(model.IsRenderEventEnabled());
    model.Render(device.Get(), scene.get());
    EXPECT_FLOAT_EQ(scene->GetScriptHost()->GetLuaNumber("G_RENDERS"), 1.0f);
}

TEST_F(ModelObjectTest, FadedOutOrHiddenByItsParentTheObjectGoesNoFurther)
{
    RunLua("G_RENDERS = 0 function cube_Render() G_RENDERS = G_RENDERS + 1 end");
    CModelObject model;
    model.SetTemplate(cube);
    for (int i = 0; i < 50; ++i)
        scene->SetFrameTime(0.25f); // the frame time settles near 0.25 s
    model.SetFadeDirection(-1);
    int renders = 0;
    while (model.GetFadeLevel() > 0.0f && renders < 10) {
        model.Render(device.Get(), scene.get());
        ++renders;
    }
    EXPECT_LE(renders, 5); // within about a second
    EXPECT_EQ(model.GetFadeLevel(), 0.0f);
    const float before = scene->GetScriptHost()->GetLuaNumber("G_RENDERS");
    EXPECT_FLOAT_EQ(before, static_cast<float>(renders - 1)); // the last frame stopped before the event
    model.SetVisible(false);
    model.SetVisible(true);
    model.Render(device.Get(), scene.get());
    EXPECT_FLOAT_EQ(scene->GetScriptHost()->GetLuaNumber("G_RENDERS"), before);
    model.SetFadeDirection(1);
    model.Render(device.Get(), scene.get());
    EXPECT_GT(model.GetFadeLevel(), 0.0f);
    EXPECT_FLOAT_EQ(scene->GetScriptHost()->GetLuaNumber("G_RENDERS"), before + 1.0f);

    // The child of an invisible parent stops before its event; it takes over the
    // parent's mirroring otherwise.
    CModelObject parent;
    ASSERT_TRUE(model.SetParent(&parent));
    parent.SetMirrored(true);
    parent.SetVisible(false);
    model.Render(device.Get(), scene.get());
    EXPECT_FLOAT_EQ(scene->GetScriptHost()->GetLuaNumber("G_RENDERS"), before + 1.0f);
    EXPECT_FALSE(model.GetMirrored());
    parent.SetVisible(true);
    model.Render(device.Get(), scene.get());
    EXPECT_FLOAT_EQ(scene->GetScriptHost()->GetLuaNumber("G_RENDERS"), before + 2.0f);
    EXPECT_TRUE(model.GetMirrored());
}

TEST_F(ModelObjectTest, PickTable)
{
    // Triangle 0 lies on the face z = -1 (below the diagonal y = x), triangle 3 on z = +1.
    struct Row {
        const char* name;
        Vec3 start, end;
        int32_t flagged; // triangle whose flag is set, -1 none
        bool working;    // with working vertices, moved by +1 on z
        Vec3 offset;     // the object's position
        uint8_t skipModels;
        bool hit;
        Vec3 point;
        int32_t triangle;
        float normalZ;
    };
    const Vec3 none;
    const Row rows[] = {
        {"nearest wins", Vec3(0.5f, -0.25f, -10), Vec3(0.5f, -0.25f, 10), -1, false, none, 0, true,
         Vec3(0.5f, -0.25f, -1), 0, 1.0f},
        {"flagged nearest skipped", Vec3(0.5f, -0.25f, -10), Vec3(0.5f, -0.25f, 10), 0, false, none, 0, true,
         Vec3(0.5f, -0.25f, 1), 3, -1.0f},
        {"from the other side", Vec3(0.5f, -0.25f, 10), Vec3(0.5f, -0.25f, -10), -1, false, none, 0, true,
         Vec3(0.5f, -0.25f, 1), 3, -1.0f},
        {"two-sided: from inside the box", Vec3(0.5f, -0.25f, 0), Vec3(0.5f, -0.25f, -10), -1, false, none, 0,
         true, Vec3(0.5f, -0.25f, -1), 0, 1.0f},
        {"box miss", Vec3(5, 5, -10), Vec3(5, 5, 10), -1, false, none, 0, false, none, -1, 0.0f},
        {"ends before the mesh", Vec3(0.5f, -0.25f, -10), Vec3(0.5f, -0.25f, -5), -1, false, none, 0, false,
         none, -1, 0.0f},
        {"pointing away", Vec3(0.5f, -0.25f, -10), Vec3(0.5f, -0.25f, -20), -1, false, none, 0, false, none, -1,
         0.0f},
        {"skip models", Vec3(0.5f, -0.25f, -10), Vec3(0.5f, -0.25f, 10), -1, false, none, 1, false, none, -1,
         0.0f},
        {"placed object", Vec3(0.5f, -0.25f, -10), Vec3(0.5f, -0.25f, 10), -1, false, Vec3(0, 0, 3), 0, true,
         Vec3(0.5f, -0.25f, 2), 0, 1.0f},
        {"working vertices", Vec3(0.5f, -0.25f, -10), Vec3(0.5f, -0.25f, 10), -1, true, none, 0, true,
         Vec3(0.5f, -0.25f, 0), 0, 1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CModelObject model;
        model.SetTemplate(cube);
        Place(model, row.offset);
        if (row.working) {
            ASSERT_TRUE(model.CreateDeviceObjects(device.Get(), scene.get()));
            for (Vec4& v : model.GetWorkVertices())
                v.z += 1.0f;
        }
        if (row.flagged >= 0)
            model.SetTriangleFlag(row.flagged, 1);
        PickResult hit;
        hit.skipModels = row.skipModels;
        hit.distance = 7.0f;
        ASSERT_EQ(model.IntersectRay(hit, row.start, row.end), row.hit);
        EXPECT_FLOAT_EQ(hit.distance, 7.0f); // the caller's
        EXPECT_EQ(hit.triangleIndex, row.triangle);
        if (row.hit) {
            ExpectNear(hit.point, row.point);
            ExpectNear(hit.normal, Vec3(0, 0, row.normalZ));
        }
    }

    // Not renderable, or without a template: no hit.
    CModelObject hidden;
    hidden.SetTemplate(cube);
    hidden.SetRenderable(false);
    PickResult hit;
    EXPECT_FALSE(hidden.IntersectRay(hit, Vec3(0.5f, -0.25f, -10), Vec3(0.5f, -0.25f, 10)));
    CModelObject bare;
    EXPECT_FALSE(bare.IntersectRay(hit, Vec3(0.5f, -0.25f, -10), Vec3(0.5f, -0.25f, 10)));
}

// A pick meets the model as it is drawn: in its pose, even beyond its rest box, and with
// only the triangles its level of detail kept.
TEST_F(ModelObjectTest, APickMeetsTheModelAsItIsDrawn)
{
    CModelObject model;
    model.SetTemplate(cube);
    Place(model, Vec3());
    ASSERT_TRUE(model.CreateDeviceObjects(device.Get(), scene.get()));
    // Posed 5 units up, wholly outside the rest box.
    for (Vec4& v : model.GetWorkVertices())
        v.y += 5.0f;
    PickResult hit;
    ASSERT_TRUE(model.IntersectRay(hit, Vec3(0.5f, 4.75f, -10), Vec3(0.5f, 4.75f, 10)));
    EXPECT_EQ(hit.triangleIndex, 0);
    ExpectNear(hit.point, Vec3(0.5f, 4.75f, -1));
    PickResult rest;
    EXPECT_FALSE(model.IntersectRay(rest, Vec3(0.5f, -0.25f, -10), Vec3(0.5f, -0.25f, 10))) << "not where it was";

    // The level of detail dropped the near face's triangle: the ray meets the far face.
    const CPMTemplate* pm = model.GetTemplate();
    ASSERT_EQ(pm->GetBatchCount(), 1);
    std::vector<LodEntry>& list = model.GetLodLists().at(0);
    list.clear();
    const TemplateBatch& batch = pm->GetBatches()[0];
    for (std::size_t i = 0; i < batch.triangles.size(); ++i) {
        if (batch.triangles[i] - pm->GetTriangles() == 0)
            continue;
        const PMTriangle& t = *batch.triangles[i];
        list.push_back({t.corners[2], t.corners[1], t.corners[0], static_cast<uint16_t>(i)});
    }
    PickResult lod;
    ASSERT_TRUE(model.IntersectRay(lod, Vec3(0.5f, 4.75f, -10), Vec3(0.5f, 4.75f, 10)));
    EXPECT_EQ(lod.triangleIndex, 3);
    ExpectNear(lod.point, Vec3(0.5f, 4.75f, 1));
}

TEST_F(ModelObjectTest, TriangleFlagsTable)
{
    CModelObject bare;
    EXPECT_EQ(bare.GetTriangleFlag(0), 1); // no template: no triangles
    bare.SetTriangleFlag(0, 5);

    CModelObject model;
    model.SetTemplate(cube);
    model.SetTriangleFlag(12, 5); // outside: ignored, no flags made
    model.SetTriangleFlag(-1, 5);
    struct Row {
        int32_t index;
        uint8_t before, after;
    };
    const Row rows[] = {{-1, 1, 1}, {12, 1, 1}, {0, 0, 0}, {4, 0, 9}, {11, 0, 0}};
    for (const Row& row : rows)
        EXPECT_EQ(model.GetTriangleFlag(row.index), row.before) << row.index;
    model.SetTriangleFlag(4, 9);
    for (const Row& row : rows)
        EXPECT_EQ(model.GetTriangleFlag(row.index), row.after) << row.index;
    model.FreeTriangleFlags();
    EXPECT_EQ(model.GetTriangleFlag(4), 0);
}

TEST_F(ModelObjectTest, HelpersInTemplateOrWorldSpace)
{
    CModelObject model;
    Vec3 position(9, 9, 9);
    EXPECT_FALSE(model.FindHelper("top", position, true)); // no template
    model.SetTemplate(cube);
    model.SetPositionRotation(Vec3(10, 0, 0), Vec3(2, 2, 2), Quaternion());
    ASSERT_TRUE(model.FindHelper("TOP", position, true));
    ExpectNear(position, Vec3(0, 1, 0));
    ASSERT_TRUE(model.FindHelper("side", position, false));
    ExpectNear(position, Vec3(12, 0, 0));
    EXPECT_FALSE(model.FindHelper("bottom", position, false));
    ExpectNear(position, Vec3(12, 0, 0));
}

TEST_F(ModelObjectTest, CollectTrianglesInsideTheVolume)
{
    CModelObject model;
    model.SetTemplate(cube);
    model.SetPositionRotation(Vec3(0, 0, 5), Vec3(1, 3, 2), Quaternion());
    CFrustum all;
    for (int i = 0; i < CFrustum::kPlaneCount; ++i)
        all.SetPlane(i, platform::gfx::Plane{0, 0, 0, 1});
    std::vector<Vec3> out;
    model.CollectTriangles(all, out);
    ASSERT_EQ(out.size(), 36u);
    ExpectNear(model.GetWorldCentre(), Vec3(0, 0, 5));
    EXPECT_NEAR(model.GetWorldRadius(), cube->GetRadius() * 3.0f, 1e-4f);
    // Corners 2, 1, 0 of triangle 0, placed; flags are not consulted.
    ExpectNear(out[0], Vec3(1, 3, 3));
    ExpectNear(out[1], Vec3(1, -3, 3));
    ExpectNear(out[2], Vec3(-1, -3, 3));
    model.SetTriangleFlag(0, 1);
    model.CollectTriangles(all, out);
    EXPECT_EQ(out.size(), 72u);

    CFrustum away = all;
    away.SetPlane(0, platform::gfx::Plane{1, 0, 0, -100}); // x >= 100 only
    out.clear();
    model.CollectTriangles(away, out);
    EXPECT_TRUE(out.empty());
}

// A static model is solid from the front of its faces: a sphere touching the cube's top
// is pushed up by what it reaches in, one sunk into the face by less than its radius is
// pushed back out, one at a side goes sideways; nothing far off, or from a hidden model.
TEST_F(ModelObjectTest, SpheresArePushedOutOfAStaticModel)
{
    CModelObject model;
    model.SetTemplate(cube);
    model.SetLocalMatrix(Matrix4::Scaling(100.0f, 100.0f, 100.0f) * Matrix4::Translation(Vec3(0, 100, 0)));
    struct Row {
        Vec3 centre;
        size_t contacts;
        Vec3 normal;
        float depth;
        const char* what;
    };
    const Row rows[] = {
        {Vec3(0, 210, 0), 1, Vec3(0, 1, 0), 5.0f, "touching the top"},
        {Vec3(20, 195, -30), 1, Vec3(0, 1, 0), 20.0f, "sunk into the top"},
        {Vec3(110, 100, 0), 1, Vec3(1, 0, 0), 5.0f, "touching a side"},
        {Vec3(0, 240, 0), 0, Vec3(), 0.0f, "above it"},
        {Vec3(0, 100, 0), 0, Vec3(), 0.0f, "deep inside: no face within reach"},
        {Vec3(300, 210, 0), 0, Vec3(), 0.0f, "level with the top, off to the side"},
    };
    for (const Row& row : rows) {
        std::vector<LevelContact> contacts;
        model.QuerySphere(row.centre, row.centre, 15.0f, contacts);
        // A touch on a face's diagonal meets both of its triangles: the same push twice.
        ASSERT_EQ(contacts.empty(), row.contacts == 0) << row.what;
        for (const LevelContact& contact : contacts) {
            ExpectNear(contact.normal, row.normal);
            EXPECT_NEAR(contact.depth, row.depth, 1e-3f) << row.what;
        }
    }
    model.SetRenderable(false);
    std::vector<LevelContact> contacts;
    model.QuerySphere(Vec3(0, 210, 0), Vec3(0, 210, 0), 15.0f, contacts);
    EXPECT_TRUE(contacts.empty());
}

// The grid answers a region with the triangles near it, each once, and follows the model
// when it moves.
TEST(TriangleGridTest, RegionsGiveTheirOwnTrianglesOnce)
{
    // A floor of 40 x 40 squares of 50 units, two triangles each.
    std::vector<Vec3> corners;
    for (int z = 0; z < 40; ++z) {
        for (int x = 0; x < 40; ++x) {
            const Vec3 a(x * 50.0f, 0, z * 50.0f), b((x + 1) * 50.0f, 0, z * 50.0f);
            const Vec3 c(x * 50.0f, 0, (z + 1) * 50.0f), d((x + 1) * 50.0f, 0, (z + 1) * 50.0f);
            corners.insert(corners.end(), {a, c, b, b, c, d});
        }
    }
    CTriangleGrid grid;
    grid.Build(corners, 200.0f);
    ASSERT_EQ(grid.GetTriangleCount(), 3200);
    std::vector<int32_t> seen;
    grid.ForEachNear(Vec3(510, -10, 510), Vec3(540, 10, 540), [&](int32_t t, const Vec3*) { seen.push_back(t); });
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "each triangle once";
    EXPECT_GE(seen.size(), 2u);       // the square under the box
    EXPECT_LE(seen.size(), 2u * 36u); // its column's squares, no more
    seen.clear();
    grid.ForEachNear(Vec3(5000, 0, 5000), Vec3(5100, 0, 5100), [&](int32_t t, const Vec3*) { seen.push_back(t); });
    EXPECT_TRUE(seen.empty());
    // Columns kept by a test: the box x <= 150 keeps the first column of cells only.
    size_t kept = 0;
    grid.ForEachKept([](const Vec3& lo, const Vec3&) { return lo.x < 150.0f; }, [&](int32_t, const Vec3*) { ++kept; });
    EXPECT_GE(kept, 2u * 40u * 4u);
    EXPECT_LE(kept, 2u * 40u * 5u);
}
