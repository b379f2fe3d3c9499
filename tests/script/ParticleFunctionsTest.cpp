// Particle sources and the constraint particles of model objects from scripts.
#include "ModelScriptTestSupport.h"
#include "physics/ConstraintParticles.h"

namespace {

using ParticleFunctionsTest = ModelScriptTest;

} // namespace

TEST_F(ParticleFunctionsTest, SourceSettingsAndScriptNames)
{
    // The source must start with particles, otherwise the empty check after RemoveAllParticles
    // would pass without proving anything.
    ASSERT_FALSE(source->GetParticles().empty());
    // SetUpdateFunction is called on both a particle source and a model here. For the model the
    // text is a prefix: 'crate' makes its Update event look for crate_Update. The trace texture is
    // named 'missing', yet the trace switch and the count of 5 are still expected to be stored.
    Lua("RemoveAllParticles(p) SetChargeParams(p, 1, 4, 5) SetTraceParams(p, 1, 'missing', 5, 2) "
        "SetCreationFunction(p, 'make') SetUpdateFunction(p, 'tick') SetUpdateFunction(t, 'crate')");
    EXPECT_TRUE(source->GetParticles().empty());
    EXPECT_TRUE(source->IsCharge());
    EXPECT_TRUE(source->IsTrace());
    EXPECT_EQ(source->GetTraceCount(), 5);
    EXPECT_EQ(source->GetCreationFunction(), "make");
    CheckCalls({
        {"GetUpdateFunction(p)", "tick"},
        {"GetUpdateFunction(t)", "crate"},
        {"GetUpdateFunction(m1)", ""},
        {"GetUpdateFunction(h)", ""},
    });
    // The model's events now go to crate_<event>.
    Lua("function crate_Update(handle) updated = handle end");
    model->Update(scene.get());
    // The handler stores its argument, so this equality shows both that crate_Update ran and that
    // it received the model's own handle.
    EXPECT_EQ(LuaNumber("updated"), LuaNumber("t"));

    // Switches are flags (0.5 is off); the defaults switch both off.
    Lua("SetChargeParams(p, 0.5) SetTraceParams(p)");
    EXPECT_FALSE(source->IsCharge());
    EXPECT_FALSE(source->IsTrace());
    // Leaving out the count brings back the default of 2 and does not keep the 5 set earlier.
    EXPECT_EQ(source->GetTraceCount(), 2);
    Lua("SetCreationFunction(p) SetUpdateFunction(p)");
    EXPECT_EQ(source->GetCreationFunction(), "");
    EXPECT_EQ(source->GetUpdateFunction(), "");
}

TEST_F(ParticleFunctionsTest, ConstraintParticlesBuildAndStep)
{
    // The rows run in order on one system, so moving one changes the later answers. Particle a
    // starts at the origin by default and b at (3, 4, 0), so their distance is sqrt(9 + 16) = 5,
    // whatever the letter case of the names. An unknown name answers 0 or 0,0,0 without an error.
    // Later b is pushed up by 100 against a gravity of -10, and the rope of length 10 has to hold
    // it.
    CheckCalls({
        {"CP_enable(t, 1)", ""},
        {"CP_addParticle(t, 'a')", ""},
        {"CP_addParticle(t, 'b', 3, 4, 0)", ""},
        {"R(CP_getDist(t, 'A', 'b'))", "5"},
        // On again while on: the particles stay.
        {"CP_enable(t, 1)", ""},
        {"R(CP_getDist(t, 'a', 'B'))", "5"},
        {"R(CP_getDist(t, 'a', 'nobody'))", "0"},
        {"R(CP_getPos(t, 'nobody'))", "0,0,0"},
        {"R(CP_getPos(t, 'b'))", "3,4,0"},
        {"CP_move(t, 'b', 0, 10, 0)", ""},
        {"R(CP_getPos(t, 'b'))", "0,10,0"},
        {"CP_addConstraint(t, 'rope', 'a', 'b', 10)", ""},
        {"CP_addConstraint(t, 'loose', 'a', 'nobody')", ""},
        {"CP_addSoftConstraint(t, 'gap', 'a', 'b', 2)", ""},
        {"CP_setInvMass(t, 'a', 0)", ""},
        {"CP_setFriction(t, 'b', 0.5)", ""},
        {"CP_setGravity(t, 0, -10, 0)", ""},
        {"CP_accelerate(t, 'b', 0, 100, 0)", ""},
        {"CP_addParticle(t, 'c', 5, 0, 0, 1, 0)", ""},
        {"CP_addBone(t, 'bone', 'a', 'a', 'b', 'a', 'c', 2)", ""},
        {"CP_addCollisionObject(t, m1)", ""},
        {"CP_addCollisionObject(t, stale)", ""},
        {"CP_addCollisionObject(t)", ""},
        {"CP_iterate(t, 0.05)", ""},
        {"CP_iterate(t)", ""},
        // The pinned particle stays; the rope keeps b at its length.
        {"R(CP_getPos(t, 'a'))", "0,0,0"},
        {"R(CP_getDist(t, 'a', 'b'))", "10"},
    });
    CConstraintParticles& system = model->GetConstraintParticles();
    EXPECT_EQ(system.gravity.y, -10.0f);
    // Stops the test on a wrong count because index 1 is read next. That is b, the second particle
    // added. The 'loose' constraint names 'nobody', which must not create a fourth.
    ASSERT_EQ(system.GetParticles().size(), 3u);
    EXPECT_FLOAT_EQ(system.GetParticles()[1].friction, 0.5f);
    EXPECT_EQ(system.GetBones().size(), 1u);

    // Vertices of the animation's head node go with the bone.
    Lua("SetAnimation(t) CP_assignVertices(t, 'bone', 'Bip01 Head') CP_assignVertices(t, 'nobone', 'Bip01 Head')");
    // The count is read after both calls, so assignments made for the unknown bone name would show
    // up here as well.
    EXPECT_EQ(system.GetAssignments().size(), 4u);

    // Off keeps the contents and stops the steps; off then on empties the system.
    CheckCalls({
        {"CP_enable(t, 0)", ""},
        {"CP_move(t, 'b', 0, 50, 0)", ""},
        {"CP_iterate(t, 1)", ""},
        {"R(CP_getPos(t, 'b'))", "0,50,0"},
        {"CP_enable(t, 0.5)", ""},
        {"R(CP_getPos(t, 'b'))", "0,50,0"},
        {"CP_enable(t, 1)", ""},
        {"R(CP_getPos(t, 'b'))", "0,0,0"},
    });
    // An unknown name also answers 0,0,0, so the last row alone can't tell an emptied system from
    // b moved to the origin. The reference was taken before the switching, so this also shows that
    // the system is emptied in place.
    EXPECT_TRUE(system.GetParticles().empty());
}

TEST_F(ParticleFunctionsTest, BadArgumentsChangeNothing)
{
    CheckBadHandles({"RemoveAllParticles", "SetChargeParams", "SetTraceParams", "SetCreationFunction",
                     "SetUpdateFunction", "GetUpdateFunction", "CP_enable", "CP_iterate", "CP_addParticle",
                     "CP_addCollisionObject", "CP_addConstraint", "CP_addSoftConstraint", "CP_addBone",
                     "CP_assignVertices", "CP_setInvMass", "CP_setFriction", "CP_move", "CP_accelerate",
                     "CP_getDist", "CP_getPos", "CP_setGravity"});
    // Three outcomes are kept apart: a live handle of the wrong kind is ignored, an argument of
    // the wrong type raises an error, and a NaN (0/0) is accepted without an error.
    CheckCalls({
        {"RemoveAllParticles(t)", ""},
        {"CP_getPos(p)", ""},
        {"SetChargeParams(p, 'x')", "error"},
        {"SetTraceParams(p, 1, {})", "error"},
        {"SetUpdateFunction(t, {})", "error"},
        {"CP_addParticle(t, {})", "error"},
        {"CP_move(t, 'a', nil)", "error"},
        {"CP_addParticle(t, 'n', 0/0, 0, 0)", ""},
        {"CP_iterate(t, 0/0)", ""},
        {"CP_enable(t, 0/0)", ""},
    });
    // The NaN passed to CP_enable must not count as on.
    EXPECT_FALSE(model->GetConstraintParticles().IsEnabled());
}
