/*
 * Steps the physics of a loaded level and reads back the gravity that reached the ODE world and
 * the time that passed. Each step copies G_GRAVITY from the script, unless the "tg" console
 * command has switched gravity off or the scene is paused.
 */
#include <gtest/gtest.h>

#include <ode/ode.h>

#include "FrameTestSupport.h"
#include "scene/LoadedLevel.h"

class PhysicsStepSceneTest : public FrameSceneTest {
protected:
    double Gravity(CLoadedLevel* level)
    {
        // ODE fills a whole vector; index 1 is the vertical y component.
        dVector3 gravity;
        dWorldGetGravity(level->GetWorld(), gravity);
        return gravity[1];
    }
};

TEST_F(PhysicsStepSceneTest, StepTakesTheScriptGravityUnlessSwitchedOffOrPaused)
{
    CLoadedLevel* level = MakeLevel();
    ASSERT_NE(level, nullptr);
    Scene().GetScriptHost()->SetLuaNumber("G_GRAVITY", -10.0f);
    const float start = level->GetLevelTime();
    level->StepPhysics(&Scene());
    EXPECT_NEAR(Gravity(level), -10.0, 1e-6);
    EXPECT_NEAR(level->GetLevelTime() - start, Scene().GetFrameTime(), 1e-6);

    CommandArgs tg;
    tg.words = {"tg"};
    Scene().OnCommand(&Scene(), kMsgConsoleLine, &tg); // off: later steps keep it off
    level->StepPhysics(&Scene());
    EXPECT_EQ(Gravity(level), 0.0);
    // The same command toggles gravity back on.
    Scene().OnCommand(&Scene(), kMsgConsoleLine, &tg);
    Scene().GetScriptHost()->SetLuaNumber("G_GRAVITY", -4.0f);
    level->StepPhysics(&Scene());
    EXPECT_NEAR(Gravity(level), -4.0, 1e-6);

    Scene().Pause();
    const float paused = level->GetLevelTime();
    // A value different from the last one shows that a paused step leaves the world alone: gravity
    // stays at -4.
    Scene().GetScriptHost()->SetLuaNumber("G_GRAVITY", -1.0f);
    level->StepPhysics(&Scene());
    EXPECT_EQ(level->GetLevelTime(), paused);
    EXPECT_NEAR(Gravity(level), -4.0, 1e-6);
}
