// The frame update's order, pause, the scene's pick and its own commands.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <filesystem>
#include <string>
#include <vector>

#include "env/Weather.h"
#include "script/InputListener.h"
#include "FrameTestSupport.h"

namespace {

Journal* g_controllerJournal = nullptr;

CLevelController* MakeControllerProbe(qimScene*)
{
    return new ControllerProbe(g_controllerJournal);
}

// Keeps the entries of the journal that start with the prefix.
Journal Only(const Journal& journal, const std::string& prefix)
{
    Journal out;
    for (const std::string& entry : journal)
        if (entry.rfind(prefix, 0) == 0)
            out.push_back(entry);
    return out;
}

} // namespace

TEST_F(FrameSceneTest, OneUpdateRunsControllerHookFlushAndObjectsInOrder)
{
    g_controllerJournal = &journal;
    qimScene::SetGameApplicationFactory(&MakeControllerProbe);
    Scene().InitializeContent();
    qimScene::SetGameApplicationFactory(nullptr);
    ASSERT_NE(MakeLevel(), nullptr);

    // The level hook counts its calls; every object notes the count it sees.
    RunLua("hookRuns = 0 function _arena_Update() hookRuns = hookRuns + 1 end");
    auto note = [this](qimScene* scene) {
        journal.push_back("hook=" + std::to_string(static_cast<int>(scene->GetScriptHost()->GetLuaNumber("hookRuns"))));
    };
    FrameProbe* a = AddProbe("a");
    a->onUpdate = note;
    FrameProbe* quiet = AddProbe("quiet");
    quiet->SetUpdatable(false);
    FrameProbe* late = AddProbe("late", false); // queued: taken in by this update's flush
    late->onUpdate = note;
    // An object inserted by an update waits for the next flush.
    a->onUpdate = [this, note](qimScene* scene) {
        note(scene);
        if (!scene->FindObject("child"))
            AddProbe("child", false);
    };
    journal.clear();
    Scene().SetMouseButtons(0x7FF);

    Scene().Update(&Scene());
    EXPECT_EQ(journal, (Journal{"update:controller", "update:a", "hook=1", "update:late", "hook=1"}));
    // The event bits go, the level bits and the middle-released bit stay.
    EXPECT_EQ(Scene().GetMouseButtons(), 0xC3u);
    EXPECT_FLOAT_EQ(Scene().GetTime(), Scene().GetFrameTime());

    journal.clear();
    Scene().Update(&Scene());
    EXPECT_EQ(Only(journal, "update:"), (Journal{"update:controller", "update:a", "update:late", "update:child"}));
}

TEST_F(FrameSceneTest, PauseKeepsOnlyPauseObjectsAndTakesEffectNextUpdate)
{
    ASSERT_NE(MakeLevel(), nullptr);
    FrameProbe* pauser = AddProbe("pauser");
    FrameProbe* both = AddProbe("both");
    both->SetPauseSupport(true);
    AddProbe("plain");
    bool pauseNow = false;
    pauser->onUpdate = [&pauseNow](qimScene* scene) {
        if (pauseNow)
            scene->Pause();
    };

    Scene().Update(&Scene());
    EXPECT_EQ(Only(journal, "update:"), (Journal{"update:pauser", "update:both", "update:plain"}));

    // Paused during the walk: this update still runs the whole list.
    journal.clear();
    pauseNow = true;
    Scene().Update(&Scene());
    EXPECT_EQ(Only(journal, "update:"), (Journal{"update:pauser", "update:both", "update:plain"}));
    EXPECT_TRUE(Scene().IsPaused());

    journal.clear();
    pauseNow = false;
    Scene().Update(&Scene());
    EXPECT_EQ(Only(journal, "update:"), (Journal{"update:both"}));

    // Clearing the flag during the frame: still on this frame's list, gone from the next.
    journal.clear();
    both->onUpdate = [both](qimScene*) { both->SetUpdatable(false); };
    Scene().Resume();
    Scene().Update(&Scene());
    EXPECT_EQ(Only(journal, "update:"), (Journal{"update:pauser", "update:both", "update:plain"}));
    journal.clear();
    Scene().Update(&Scene());
    EXPECT_EQ(Only(journal, "update:"), (Journal{"update:pauser", "update:plain"}));
}

namespace {

// Notes the weather that the scene holds while the object is initialised.
class WeatherWitness : public CSceneObject {
public:
    bool InitialUpdate(qimScene* scene, CLoadedLevel*) override
    {
        seen.push_back(scene->GetWeather());
        return true;
    }
    std::vector<CWeather*> seen;
};

} // namespace

TEST_F(FrameSceneTest, EveryLevelInitialisationMakesANewWeather)
{
    EXPECT_EQ(Scene().GetWeather(), nullptr);
    ASSERT_TRUE(Scene().LoadEmptyLevel("arena"));
    CWeather* first = Scene().GetWeather();
    ASSERT_NE(first, nullptr);
    // Activation does not initialise the level.
    ASSERT_TRUE(Scene().ActivateLevel("arena"));
    EXPECT_EQ(Scene().GetWeather(), first);

    // The level's objects still see the weather that was; the old one goes (the
    // sanitizer build would report it otherwise).
    CLoadedLevel* level = Scene().GetCurrentLevel();
    auto* witness = new WeatherWitness;
    Scene().InsertObject(witness, level, true);
    Scene().EnableWeather(true);
    EXPECT_TRUE(Scene().InitialUpdate(&Scene(), level));
    EXPECT_EQ(witness->seen, std::vector<CWeather*>{first});
    CWeather* second = Scene().GetWeather();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);

    ASSERT_TRUE(Scene().LoadEmptyLevel("yard"));
    EXPECT_NE(Scene().GetWeather(), nullptr);
    EXPECT_NE(Scene().GetWeather(), second);

    // Switched on, the weather is updated and drawn with the level; without its device
    // objects it adds nothing to the frame.
    ASSERT_TRUE(MakeDevice());
    ASSERT_TRUE(BuildObjects());
    HideLevelObjects();
    EXPECT_TRUE(Scene().Update(&Scene()));
    EXPECT_EQ(Scene().Render(Scene().GetDevice(), &Scene()), 0);
}

TEST_F(FrameSceneTest, PickTakesTheNearestOfGeometryAndModelsAndSkipsOtherObjects)
{
    PickResult untouched;
    EXPECT_FALSE(Scene().IntersectRay(untouched, Vec3(0, 0, 0), Vec3(0, 0, 100))); // no level

    CLoadedLevel* level = MakeLevel();
    ASSERT_NE(level, nullptr);
    PickProbe<CLevelData> geometry(&journal, "level", 10.0f);
    level->SetGeometry(&geometry);
    auto* far = new PickProbe<CModelObject>(&journal, "far", 20.0f);
    auto* near = new PickProbe<CModelObject>(&journal, "near", 5.0f);
    auto* missing = new PickProbe<CModelObject>(&journal, "missing", 0.0f);
    Scene().InsertObject(far, level, true);
    AddProbe("plain", false); // answers no AsModelObject: never asked
    Scene().InsertObject(near, level, true);
    Scene().InsertObject(missing, level, true);
    level->FlushPendingObjects(&Scene());

    PickResult hit;
    hit.option1 = 7;
    hit.skipModels = 0;
    hit.distance = 123.0f;
    ASSERT_TRUE(Scene().IntersectRay(hit, Vec3(0, 0, 0), Vec3(0, 0, 100)));
    EXPECT_EQ(journal, (Journal{"pick:level", "pick:far", "pick:near", "pick:missing"}));
    EXPECT_FLOAT_EQ(hit.point.z, 5.0f);
    EXPECT_EQ(hit.triangleIndex, 5);
    EXPECT_EQ(hit.option1, 7);
    // Each candidate started from the caller's record, not from an earlier hit.
    for (const PickResult* given : {&geometry.given, &far->given, &near->given, &missing->given}) {
        EXPECT_EQ(given->option1, 7);
        EXPECT_FLOAT_EQ(given->distance, 123.0f);
        EXPECT_EQ(given->triangleIndex, -1);
    }

    // A nearer level hit beats the models.
    level->SetGeometry(nullptr);
    PickProbe<CLevelData> nearGeometry(&journal, "level", 2.0f);
    level->SetGeometry(&nearGeometry);
    PickResult second;
    ASSERT_TRUE(Scene().IntersectRay(second, Vec3(0, 0, 0), Vec3(0, 0, 100)));
    EXPECT_FLOAT_EQ(second.point.z, 2.0f);

    // Nothing hit: false and the record as it was.
    level->SetGeometry(nullptr);
    Scene().RemoveObject(far, level, 1);
    Scene().RemoveObject(near, level, 1);
    level->FlushPendingObjects(&Scene());
    PickResult none;
    none.option1 = 9;
    EXPECT_FALSE(Scene().IntersectRay(none, Vec3(0, 0, 0), Vec3(0, 0, 100)));
    EXPECT_EQ(none.option1, 9);
    EXPECT_EQ(none.triangleIndex, -1);
}

TEST_F(FrameSceneTest, TgTwiceTurnsGravityOffAndOnAgain)
{
    CommandArgs tg;
    tg.words = {"tg"};
    Scene().OnCommand(&Scene(), kMsgConsoleLine, &tg); // no level: nothing
    EXPECT_FALSE(Scene().HasProperty("gravity"));

    CLoadedLevel* level = MakeLevel();
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->GetWorld(), nullptr);
    Scene().GetScriptHost()->SetLuaNumber("G_GRAVITY", -9.5f);
    dWorldSetGravity(level->GetWorld(), 0, -1, 0);
    NewLog();

    dVector3 gravity;
    Scene().OnCommand(&Scene(), kMsgConsoleLine, &tg);
    EXPECT_EQ(Scene().GetProperty("gravity"), "0");
    dWorldGetGravity(level->GetWorld(), gravity);
    EXPECT_EQ(gravity[1], 0.0);
    EXPECT_NE(NewLog().find("Gravity OFF"), std::string::npos);

    Scene().OnCommand(&Scene(), kMsgConsoleLine, &tg);
    EXPECT_EQ(Scene().GetProperty("gravity"), "1");
    dWorldGetGravity(level->GetWorld(), gravity);
    EXPECT_NEAR(gravity[1], -9.5, 1e-6);
    EXPECT_EQ(gravity[0], 0.0);
    EXPECT_NE(NewLog().find("Gravity ON"), std::string::npos);

    // Any non-zero value reads as on.
    Scene().SetProperty("gravity", "5");
    Scene().OnCommand(&Scene(), kMsgConsoleLine, &tg);
    EXPECT_EQ(Scene().GetProperty("gravity"), "0");
}

TEST_F(FrameSceneTest, F2AndTheAviWordToggleRecording)
{
    CommandArgs avi;
    avi.words = {"avi"};
    Scene().OnCommand(&Scene(), kMsgConsoleLine, &avi); // console words need a level
    EXPECT_FALSE(Scene().IsRecordingAvi());

    KeyDownRecord f2{113, 0};
    KeyDownRecord f3{114, 0};
    Scene().OnCommand(&Scene(), kMsgKeyDown, &f3);
    EXPECT_FALSE(Scene().IsRecordingAvi());
    Scene().OnCommand(&Scene(), kMsgKeyDown, &f2);
    EXPECT_TRUE(Scene().IsRecordingAvi());
    EXPECT_TRUE(std::filesystem::exists("video01.avi"));
    Scene().OnCommand(&Scene(), kMsgKeyDown, &f2);
    EXPECT_FALSE(Scene().IsRecordingAvi());

    ASSERT_NE(MakeLevel(), nullptr);
    Scene().OnCommand(&Scene(), kMsgConsoleLine, &avi);
    EXPECT_TRUE(Scene().IsRecordingAvi());
    EXPECT_TRUE(std::filesystem::exists("video02.avi"));
    Scene().OnCommand(&Scene(), kMsgConsoleLine, &avi);
    EXPECT_FALSE(Scene().IsRecordingAvi());
}
