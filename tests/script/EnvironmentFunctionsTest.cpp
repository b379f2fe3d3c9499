// Environment settings from scripts: the level's water (switches, set-up, drops and
// queries) and bad arguments to the weather and the sky dome.
#include "ScriptCallSupport.h"
#include "env/RippleGrid.h"
#include "env/Water.h"

namespace {

class EnvironmentFunctionsTest : public ScriptCallTest {
protected:
    void SetUp() override
    {
        ScriptCallTest::SetUp();
        MakeObjects();
        water = scene->GetLevelWater();
        ASSERT_NE(water, nullptr);
    }

    qimWater* water = nullptr;
};

} // namespace

TEST_F(EnvironmentFunctionsTest, KeywordsSwitchSetAndQuery)
{
    CheckCalls({
        {"Water('level', 10, 20)", "0"},
        {"Water('LEVEL', 3)", "1"},
        {"Water('on')", "0"},
        {"Water('ind', 1, 2)", "0,0"},
        {"Water('drop', 1, 1)", "0"},
        {"Water('tide')", "0"},
    });
    EXPECT_FLOAT_EQ(water->GetWaterLevel(), 3.0f);
    EXPECT_TRUE(water->IsRenderable());
    EXPECT_TRUE(water->IsUpdatable());
    CheckCalls({{"Water('Disable')", "0"}, {"Water('Level')", "error"}, {"Water('level', 'x')", "error"}});
    // A level that is no number or beyond any world is refused and changes nothing.
    CheckCalls({{"Water('Level', 0/0)", "0"}, {"Water('Level', 1e30)", "0"}, {"Water('Level', -1/0)", "0"}});
    EXPECT_FLOAT_EQ(water->GetWaterLevel(), 3.0f);
    EXPECT_NE(NewLog().find("refused, the water stays at 3"), std::string::npos);
    EXPECT_FALSE(water->IsRenderable());
    EXPECT_FALSE(water->IsUpdatable());
}

TEST_F(EnvironmentFunctionsTest, InitKeepsTheGridInRangeAndDropsAreClamped)
{
    // A grid exponent from a script is kept in the water's range, with a log line.
    EXPECT_EQ(Call("Water('init', -3)"), "0");
    EXPECT_TRUE(water->IsInitialised());
    EXPECT_NE(NewLog().find("Water: grid size -3 out of range, 2 used"), std::string::npos);

    // Exponent 5 with the ripple grid: 32 cells a side; a drop far outside lands at
    // column 1, row 30.
    EXPECT_EQ(Call("Water('INIT', 5, -40, 0.0008, 30, 10, 100, 100, 300, 300, 1, 1)"), "0");
    CRippleGrid* grid = water->GetRippleGrid();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->GetSize(), 32);
    EXPECT_EQ(Call("Water('drop', 0, 1000)"), "0");
    EXPECT_GT(grid->GetHeights()[1 + 30 * 32], 0.0f);
    EXPECT_EQ(Call("select('#', Water('ind', 1e30, -1e30))"), "2");
    CheckCalls({
        {"Water('init', 'x')", "error"},
        {"Water('init', 0/0)", "0"},
        {"Water('drop', {})", "error"},
        {"Water(nil)", "error"},
        {"Water({})", "error"},
        {"Water()", "error"},
    });
    // A refused set-up (a world scale of 0) keeps the ocean.
    EXPECT_EQ(Call("Water('init', 5, -40, 0.0008, 30, 10, 100, 100, 300, 0)"), "0");
    EXPECT_TRUE(water->IsInitialised());
}

TEST_F(EnvironmentFunctionsTest, NoWaterAnswersZero)
{
    scene->ActivateLevel("none");
    CheckCalls({{"Water('level', 1, 2)", "0"}, {"Water('ind')", "0"}, {"Water('on')", "0"}});
}

TEST_F(EnvironmentFunctionsTest, WeatherAndSkyDomeRefuseBadArguments)
{
    CheckCalls({
        {"Weather(nil)", "error"},
        {"Weather({})", "error"},
        {"SkyDome(nil)", "error"},
        {"SkyDome('time')", "error"},
        {"SkyDome('time', 'x')", "error"},
        {"SkyDome('planets', 'add', 'Moon', 1)", "error"},
        {"SkyDome('planets', {})", "error"},
        {"SkyDome('sunsize', 0/0)", "1"},
        {"SkyDome('time', 6)", "1"},
        {"math.type(SkyDome('get_time')) ~= nil", "true"},
    });
    if (!scene->GetWeather())
        EXPECT_EQ(Call("Weather('storm')"), "0");
}
