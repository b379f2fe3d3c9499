// The camera, the display and level objects.
#include <algorithm>
#include <cstdlib>

#include "ScriptCallSupport.h"
#include "audio/SoundManager.h"
#include "editor/FloorGrid.h"
#include "physics/Traffic.h"
#include "script/ScriptFunctions.h"

namespace {

// Keeps the text commands it is sent.
class CommandSink : public CSceneObject {
public:
    // Only code -1 with data is read as text, because the cast to a C string would be wrong for
    // the data of other commands. The text is copied, so the sink doesn't depend on the sender's
    // buffer afterwards.
    void OnCommand(qimScene*, int32_t code, void* data) override
    {
        if (code == -1 && data)
            commands.emplace_back(static_cast<const char*>(data));
    }
    std::vector<std::string> commands;
};

// Adds nothing to ScriptCallTest; it gives these tests a suite name of their own.
class ScriptDisplayFunctionsTest : public ScriptCallTest {};

} // namespace

TEST_F(ScriptDisplayFunctionsTest, ClearColourAndFogPacking)
{
    // Colours are packed as 0xRRGGBB from the low byte of each whole number: 300 becomes 300 - 256
    // = 44 = 0x2C, -1 becomes 0xFF and 2.9 is cut to 2. NaN gives 0, while infinity and 1e300 give
    // 0xFF, the low byte of the largest 32-bit integer. The fourth argument is a flag, and 0.5
    // leaves it off.
    const struct {
        const char* call;
        uint32_t colour;
        bool clear;
    } colours[] = {
        {"SetBGColor(300)", 0x2C0000u, false},
        {"SetBGColor(1, 2, 3, 1)", 0x010203u, true},
        {"SetBGColor(-1, 2.9, 0, 0.5)", 0xFF0200u, false},
        {"SetBGColor()", 0u, false},
        {"SetBGColor(0 / 0, 1 / 0, 1e300)", 0x00FFFFu, false},
    };
    for (const auto& c : colours) {
        EXPECT_EQ(Call(c.call), "") << c.call;
        EXPECT_EQ(scene->GetClearColor(), c.colour) << c.call;
        EXPECT_EQ(scene->IsClearTarget(), c.clear) << c.call;
    }
    // An explicit nil is an error, although leaving the same argument out gives 0.
    EXPECT_EQ(Call("SetBGColor(nil)"), "error");
    EXPECT_EQ(Call("SetBGColor('red')"), "error");

    // With no arguments fog is switched on with its defaults, a white colour among them.
    EXPECT_EQ(Call("SetFog()"), "");
    EXPECT_TRUE(scene->IsFogOn());
    EXPECT_EQ(scene->GetFogStart(), 5.0f);
    EXPECT_EQ(scene->GetFogEnd(), 20000.0f);
    EXPECT_EQ(scene->GetFogDensity(), 1.0f);
    EXPECT_EQ(scene->GetFogColor()[0], 1.0f);
    EXPECT_EQ(scene->GetFogColor()[2], 1.0f);
    EXPECT_EQ(Call("SetFog(0, 10, 100, 0.5, 255, 0, 51)"), "");
    EXPECT_FALSE(scene->IsFogOn());
    EXPECT_EQ(scene->GetFogEnd(), 100.0f);
    EXPECT_EQ(scene->GetFogColor()[1], 0.0f);
    // Colour arguments run from 0 to 255 and are stored as fractions: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(scene->GetFogColor()[2], 0.2f);
    EXPECT_EQ(Call("SetFog(1, nil)"), "error");
    // Fog was off before the failing call, whose first argument asks for on. It must still be off,
    // so a bad later argument may not leave the call half applied.
    EXPECT_FALSE(scene->IsFogOn());
}

TEST_F(ScriptDisplayFunctionsTest, CameraLensAndGamma)
{
    // The good calls come first and the bad ones after them, so the values read below also show
    // what the bad calls left alone.
    CheckCalls({
        {"SetFOVAndClipPlanes(45, 1, 500)", ""},
        {"LookAt(0, 10, 0, 0, 0, 50, 0.1)", ""},
        {"SetGamma(0.5)", ""},
        {"SetFOVAndClipPlanes(nil)", "error"},
        {"SetFOVAndClipPlanes(45, -1, 0 / 0)", ""},
        {"LookAt({})", "error"},
        {"LookAt(0 / 0, 1 / 0)", ""},
        {"SetGamma('bright')", "error"},
        {"SetGamma(0 / 0)", ""},
    });
    EXPECT_EQ(scene->GetFieldOfView(), 45.0f);
    // The far plane is still 500, so the later NaN did not replace it.
    EXPECT_EQ(scene->GetFarPlane(), 500.0f);
    // The gamma calls above ran without a device. They are repeated with one so that both
    // situations are covered, NaN and a huge value included.
    MakeDevice(64, 64);
    CheckCalls({{"SetGamma(0.5)", ""}, {"SetGamma(1e30)", ""}, {"SetGamma(0 / 0)", ""}});
}

TEST_F(ScriptDisplayFunctionsTest, LevelObjectsAndStatics)
{
    // MakeObjects has not run yet, so there is no current level: the calls answer 0, and
    // SetAsStatic also logs the reason.
    CheckCalls({
        {"NumObjects()", "0"},
        {"SetAsStatic(1)", "0"},
        {"GetGameplay()", "0"},
    });
    EXPECT_NE(NewLog().find("Can't set static object in NULL level"), std::string::npos);
    MakeObjects();
    // A live object that is never inserted into the level. Its handle is valid, unlike `stale`, so
    // it reaches the check for membership of the level. The test keeps ownership and deletes it
    // below.
    auto* outsider = new CModelObject();
    SetHandle("outsider", outsider);
    CheckCalls({
        {"NumObjects('x') == count", "true"},
        {"SetAsStatic()", "0"},
        {"SetAsStatic(stale)", "0"},
        {"SetAsStatic(m2)", "1"},
        {"SetAsStatic(m2)", "1"},
        {"SetAsStatic(outsider)", "0"},
        {"SetAsStatic(nil)", "error"},
        {"SetAsStatic(0 / 0)", "0"},
    });
    // Marking m2 twice answers 1 both times but must list it only once.
    EXPECT_EQ(std::count(level->GetStaticObjects().begin(), level->GetStaticObjects().end(), m2), 1);
    EXPECT_NE(NewLog().find("is not in the current level"), std::string::npos);
    delete outsider;
    // A static object that leaves the level leaves the static list too.
    Lua("Destroy(m2)");
    // The flush applies the level's pending changes, so the static list is read only after it.
    level->FlushPendingObjects(scene.get());
    EXPECT_TRUE(level->GetStaticObjects().empty());
}

TEST_F(ScriptDisplayFunctionsTest, CmdSendsTheText)
{
    MakeObjects();
    auto* sink = new CommandSink();
    scene->InsertObject(sink, level, true);
    level->FlushPendingObjects(scene.get());
    SetHandle("sink", sink);
    CheckCalls({
        {"Cmd(sink, 'Play door')", ""},
        {"Cmd(sink)", ""},
        {"Cmd(stale, 'x')", ""},
        {"Cmd(0, 'x')", ""},
        {"Cmd(sink, 5)", ""},
        {"Cmd(sink, nil)", "error"},
        {"Cmd(sink, {})", "error"},
        {"Cmd('sink', 'x')", "error"},
    });
    // Two of the eight calls leave a command: the plain text, and the number 5 turned into "5". A
    // missing text, a stale handle and handle 0 are dropped without an error, while nil, a table
    // or a string used as handle raises one.
    EXPECT_EQ(sink->commands, (std::vector<std::string>{"Play door", "5"}));
}

TEST_F(ScriptDisplayFunctionsTest, TrafficIsBuiltBetweenBeginAndEnd)
{
    // Nothing happens without a level or before TrafficBegin.
    CheckCalls({{"TrafficBegin()", ""}, {"TrafficMember(1, 'car', 'driver')", ""}, {"TrafficEnd()", ""}});
    EXPECT_EQ(PendingTraffic(), nullptr);
    MakeObjects();
    CheckCalls({{"TrafficMember(1, 'car')", ""}, {"TrafficEnd()", ""}, {"TrafficNetwork(h)", ""}});
    // There is a level now but no TrafficBegin, so TrafficEnd has nothing to insert and the count
    // stays the same.
    EXPECT_EQ(level->GetObjectCount(), baseCount);

    // A second TrafficBegin replaces the first (the first is freed).
    CheckCalls({
        {"TrafficBegin()", ""},
        {"TrafficMember(9, 'old')", ""},
        {"TrafficBegin()", ""},
        {"TrafficMember('2x', 'Car', 'Driver', 'a', 1.5, nil)", ""},
        {"TrafficMember()", ""},
        {"TrafficMember({})", ""},
        {"TrafficNetwork(h)", ""},
        {"TrafficNetwork(stale)", ""},
        {"TrafficNetwork(nil)", "error"},
    });
    // The pointer is kept because PendingTraffic answers null after TrafficEnd, while the object
    // itself lives on in the level and is looked up there.
    CTraffic* traffic = PendingTraffic();
    ASSERT_NE(traffic, nullptr);
    // The three members are the '2x' call, the empty call and the one with a table. The member
    // named 'old' went with the first traffic.
    ASSERT_EQ(traffic->GetMembers().size(), 3u);
    const TrafficMemberRecord& member = traffic->GetMembers()[0];
    // The count is taken from the leading digits, so '2x' gives 2. Further names are turned into
    // text, so 1.5 and nil become "1.5" and "nil".
    EXPECT_EQ(member.count, 2);
    EXPECT_EQ(member.firstName, "Car");
    EXPECT_EQ(member.secondName, "Driver");
    EXPECT_EQ(member.furtherNames, (std::vector<std::string>{"a", "1.5", "nil"}));
    EXPECT_EQ(traffic->GetMembers()[1].count, 0);
    // The handle h is live but belongs to a plain recording object, so it is not taken as a road
    // network.
    EXPECT_EQ(traffic->roadNetwork, nullptr);

    EXPECT_EQ(Call("TrafficEnd()"), "");
    EXPECT_EQ(PendingTraffic(), nullptr);
    // The traffic is counted without a flush in between, so TrafficEnd must put it into the level
    // at once.
    EXPECT_EQ(level->GetObjectCount(), baseCount + 1);
    EXPECT_GE(level->FindObjectIndex(traffic), 0);

    // Releasing the level frees a pending traffic.
    Lua("TrafficBegin()");
    EXPECT_NE(PendingTraffic(), nullptr);
    scene->ReleaseLevel("testlevel");
    EXPECT_EQ(PendingTraffic(), nullptr);
}

TEST_F(ScriptDisplayFunctionsTest, EnableOpenALMakesOneManager)
{
    // The null driver lets OpenAL open without sound hardware. The last argument 0 keeps a driver
    // already chosen in the environment, and the variable has to be set before EnableOpenAL opens
    // the library.
    setenv("ALSOFT_DRIVERS", "null", 0);
    // The manager is reached globally, so one left over from another test would spoil the check
    // that this script creates it.
    ASSERT_EQ(GetSoundManager(), nullptr);
    Lua("a = EnableOpenAL() b = EnableOpenAL('again') c = FindObject('OpenAL')");
    ASSERT_NE(GetSoundManager(), nullptr);
    // Rules out a pass in which all three handles are 0 and therefore equal.
    EXPECT_NE(LuaNumber("a"), 0.0);
    EXPECT_EQ(LuaNumber("a"), LuaNumber("b"));
    EXPECT_EQ(LuaNumber("a"), LuaNumber("c"));
    // The scene's end takes the manager with it.
    scene.reset();
    EXPECT_EQ(GetSoundManager(), nullptr);
}

TEST_F(ScriptDisplayFunctionsTest, ShadowCoverageAndFloorGrid)
{
    CheckCalls({{"InsertShadowCoverage()", "0"}, {"AddGrid(0, 0, 0, 4, 3, 10, 'top', 'side')", "0"}});
    EXPECT_NE(NewLog().find("InsertShadowCoverage: no current level"), std::string::npos);
    MakeObjects();
    CheckCalls({
        {"InsertShadowCoverage('x') ~= 0", "true"},
        {"AddGrid(1, 2, 3, 4.5, 3, 10, 'top', 'side')", "1"},
        {"AddGrid(0, 0, 0, 1e9, 3, 10, 'top', 'side')", "0"},
        {"AddGrid(0, 0, 0, 1025, 3, 10, 'top', 'side')", "0"}, // past an editor map's largest grid
        {"AddGrid(0, 0, 0, 4, -3, 10, 'top', 'side')", "0"},
        {"AddGrid(0, 0, 0, 4, 3, 0 / 0, 'top', 'side')", "0"},
        {"AddGrid(0 / 0, 0, 0, 4, 3, 10, 'top', 'side')", "0"},
        {"AddGrid(0, 0, 0, 4, 3, 10, 'top')", "error"},
        {"AddGrid(0, 0, 0, 4, 3, 10, 'top', {})", "error"},
        {"AddGrid(nil)", "error"},
    });
    EXPECT_NE(NewLog().find("AddGrid: refused a grid of 1000000000 x 3 cells"), std::string::npos);
    // Only the coverage object and the one accepted grid were added, so refused and failing calls
    // inserted nothing. The coverage object sits at baseCount and the grid at baseCount + 1.
    ASSERT_EQ(level->GetObjectCount(), baseCount + 2);
    CFloorGrid* grid = level->GetObject(baseCount + 1)->AsGrid();
    ASSERT_NE(grid, nullptr);
    // The 4.5 columns asked for are cut to 4.
    EXPECT_EQ(grid->GetColumns(), 4);
    EXPECT_EQ(grid->GetRows(), 3);
    EXPECT_EQ(grid->GetOrigin().z, 3.0f);
}
