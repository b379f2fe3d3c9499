// Transforms, hierarchy and bones from scripts.
#include "ModelScriptTestSupport.h"
#include "render/PMTemplate.h"

namespace {

using TransformFunctionsTest = ModelScriptTest;

// Runs the statements, then answers the expression.
std::string Then(const std::string& statements, const std::string& expression)
{
    return "(function() " + statements + " return " + expression + " end)()";
}

} // namespace

TEST_F(TransformFunctionsTest, ReadsAndWritesPlacement)
{
    CheckCalls({
        {"R(GetPosition(t))", "10,0,0"},
        {"R(GetScale(t))", "1,1,1"},
        {"GetEulerRotation(t)", ""},
        {"R(TransPt(t, 1, 2, 3))", "11,2,3"},
        {"R(TransDir(t, 1, 2, 3))", "1,2,3"},
        {"R(GetBox(t))", "9,-1,-1,11,1,1"},
        {"R(RotateVector(1, 0, 0))", "1,0,0"},
        {"R(RotateVector(0, 0, 1, math.pi / 2))", "0,1,0"},
        {"R(IntersectLine(0, 1, 2, 3, 4, 5, 6))", "4,5,6,0,1,0,-1"},
        {"R(IntersectLine(t, 1, 2, 3, 4, 5, 6))", "4,5,6,0,1,0,-1"},
        {"R(GetBox(m1))", "0,0,0,0,0,0"},
        {"GetEulerRotation(0)", ""},
    });
    // A segment through the top face hits it; the normal is the face's as wound.
    EXPECT_EQ(Call("(function() local x, y, z, nx, ny, nz, i = IntersectLine(t, 10, 5, 0, 10, -5, 0) "
                   "return table.concat(table.pack(R(x, y, z, nx, ny, nz)), ','), i >= 0 end)()"),
              "10,1,0,0,-1,0,true");

    CheckCalls({
        {Then("SetPosition(t, 1, 2, 3)", "R(GetPosition(t))").c_str(), "1,2,3"},
        {Then("SetScale(t, 2, 3, 4)", "R(GetScale(t))").c_str(), "2,3,4"},
        {Then("SetScale(t)", "R(GetScale(t))").c_str(), "0,0,0"},
        {Then("SetPosition(p, 4, 5, 6) SetScale(p, 2, 2, 2)", "R(GetPosition(p))").c_str(), "4,5,6"},
        {"R(GetScale(p))", "2,2,2"},
        // An identity destination takes a copy of the source.
        {Then("CopyTransform(m1, p)", "R(GetPosition(m1))").c_str(), "4,5,6"},
        {"R(GetScale(m1))", "2,2,2"},
        {Then("CopyTransform(m1, h)", "R(GetPosition(m1))").c_str(), "4,5,6"},
    });
}

TEST_F(TransformFunctionsTest, EulerRotationModes)
{
    // Absolute: position and scale kept, rotation replaced.
    CheckCalls({
        {Then("SetScale(t, 2, 2, 2) SetEulerRotation(t, 0, math.pi / 2, 0)", "R(GetScale(t))").c_str(), "2,2,2"},
        {"R(GetPosition(t))", "10,0,0"},
        {Then("SetEulerRotation(t, 0, 0, 0)", "R(TransDir(t, 1, 0, 0))").c_str(), "2,0,0"},
        {Then("SetScale(t, 1, 1, 1)", "R(GetPosition(t))").c_str(), "10,0,0"},
        // Pre: about the object's own Y axis, it stays where it is.
        {Then("SetEulerRotation(t, 0, math.pi / 2, 0, 1)", "R(GetPosition(t))").c_str(), "10,0,0"},
        {"R(TransDir(t, 1, 0, 0))", "0,0,1"},
        // Post: about the world Y axis through the origin, it moves round it.
        {Then("SetEulerRotation(t, 0, 0, 0) SetEulerRotation(t, 0, math.pi / 2, 0, 0, 1)", "R(GetPosition(t))")
             .c_str(),
         "0,0,10"},
        // Both: as pre alone, the translation is not counted twice.
        {Then("SetPosition(t, 10, 0, 0) SetEulerRotation(t, 0, 0, 0) "
              "SetEulerRotation(t, 0, math.pi / 2, 0, 1, 1)",
              "R(GetPosition(t))")
             .c_str(),
         "10,0,0"},
        {Then("SetEulerRotation(p, 0, math.pi / 2, 0, 1)", "R(GetPosition(p))").c_str(), "0,0,0"},
    });
}

TEST_F(TransformFunctionsTest, HelpersAndBones)
{
    CheckCalls({
        {"R(GetHelper(t, 'Top'))", "10,1,0"},
        {"R(GetHelper(t, 'top', 1))", "0,1,0"},
        {"R(GetHelper(t, 'nothing'))", "10,0,0"},
        {"R(GetHelper(t))", "10,0,0"},
        {"GetHelperById(t)", "2"},
        {"GetHelperById(t, 2)", "2"},
        {"GetHelperById(t, -5)", "2"},
        {"R(GetHelperById(t, 0))", "Top,10,1,0"},
        {"R(GetHelperById(t, 1, 1))", "Side,1,0,0"},
        // No animation chosen yet: no bone.
        {"GetBoneCenter(t)", ""},
        // Frame 2 of the head moves by (2, 0, 0) in the file's axes: the file's x is the
        // engine's -z, y is x and z is y.
        {Then("SetAnimation(t) SetFrame(t, 2)", "R(GetBoneCenter(t, 'bip01 head', 1, 2, 3))").c_str(), "9,1,2"},
        {"R(GetBoneCenter(t))", "12,0,0"},
        {"GetBoneCenter(t, 'nobone')", ""},
        {"AddBoneTrans(t, 'Bip01 Head', 1, 2, 3, 0, 0, 0, 2, 2, 2)", ""},
        {"AddRecalcHierarchy(t, 'node1', 'Bip01 Head')", ""},
        {"AddRecalcHierarchy(m1, 'a', 'b')", ""},
    });
    const Matrix4& bone = model->GetBoneTransforms().at("Bip01 Head");
    EXPECT_NEAR(bone.GetTranslation().y, 2.0f, 1e-5f);
    EXPECT_NEAR(bone.GetScale().x, 2.0f, 1e-5f);
    EXPECT_EQ(model->GetTemplate()->GetRecalcHierarchy().at("node1"), "Bip01 Head");
}

TEST_F(TransformFunctionsTest, ParentsAndLinks)
{
    CheckCalls({
        {"GetParent(m1)", "0"},
        {Then("SetParent(m1, t)", "GetParent(m1) == t").c_str(), "true"},
        // Neither the object itself nor a descendant can become its parent.
        {Then("SetParent(t, t)", "GetParent(t)").c_str(), "0"},
        {Then("SetParent(t, m1)", "GetParent(t)").c_str(), "0"},
        {Then("LinkWithBone(m1, 'Bip01 Head') RecalcTransform(m1)", "GetParent(m1) == t").c_str(), "true"},
        {Then("SetParent(p, t)", "GetParent(p)").c_str(), ""},
        {Then("SetParent(m1, h)", "GetParent(m1)").c_str(), "0"},
        {Then("SetParent(m2, t) SetParent(m2)", "GetParent(m2)").c_str(), "0"},
    });
    EXPECT_EQ(source->GetParent(), model);

    // Unlink under a turned, scaled parent keeps the world placement.
    Lua("SetEulerRotation(t, 0, 0.7, 0) SetScale(t, 2, 2, 2) SetParent(m1, t) LinkWithBone(m1) "
        "SetPosition(m1, 3, 4, 5) RecalcTransform(m1)");
    const Matrix4 before = m1->GetWorldMatrix();
    Lua("Unlink(m1) Unlink(m2)");
    EXPECT_EQ(m1->GetParent(), nullptr);
    const Matrix4 after = m1->GetWorldMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(after.m[r][c], before.m[r][c], 1e-4f) << r << "," << c;
    EXPECT_EQ(Call("R(GetPosition(m2))"), "3,4,0");
}

TEST_F(TransformFunctionsTest, BadArgumentsChangeNothing)
{
    CheckBadHandles({"GetEulerRotation", "GetScale", "GetPosition", "TransPt", "TransDir", "GetHelper",
                     "GetHelperById", "GetBoneCenter", "GetParent"});
    // The setters answer nothing for any handle; wrong types still raise the error.
    CheckBadHandles({"SetEulerRotation", "SetScale", "SetPosition", "CopyTransform", "AddBoneTrans",
                     "AddRecalcHierarchy", "SetParent", "RecalcTransform", "LinkWithBone", "Unlink"});
    CheckCalls({
        {"R(GetBox(stale))", "0,0,0,0,0,0"},
        {"R(GetBox(0/0))", "0,0,0,0,0,0"},
        {"GetBox(nil)", "error"},
        {"R(IntersectLine(stale, 0, 0, 0, 1, 2, 3))", "1,2,3,0,1,0,-1"},
        {"IntersectLine(t, 'x')", "error"},
        {"RotateVector(nil)", "error"},
        {"RotateVector('x')", "error"},
        {"SetPosition(t, 'x')", "error"},
        {"SetPosition(t, {})", "error"},
        {"GetHelper(t, {})", "error"},
        {"LinkWithBone(m1, {})", "error"},
        {"select('#', RotateVector(0/0, 0, 0))", "3"},
        {Then("SetPosition(t, 0/0, 0, 0) SetPosition(t, 1, 2, 3)", "R(GetPosition(t))").c_str(), "1,2,3"},
    });
}
