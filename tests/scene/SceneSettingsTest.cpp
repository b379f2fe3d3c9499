/*
 * Covers the scene's own settings and state: the global instance, text properties that steer
 * rendering choices, the smoothed frame time, gamma, mouse bits, pause, object search, level
 * switching and free flight. Where a device is needed, a recording one stands in for the graphics
 * hardware, and its log of calls is read back. Messages meant for the user are checked in log.txt.
 * Level tests first load an empty level and then activate it, since loading alone does not make it
 * current.
 */
#include "SceneTestSupport.h"

#include <cmath>

#include "env/Water.h"
#include "platform/gfx/RecordingDevice.h"
#include "scene/LoadedLevel.h"
#include "script/ComboTracker.h"

namespace pg = platform::gfx;

// Uses a local scene instead of the fixture's, because GetScene has to be null both before
// construction and after destruction.
TEST_F(SceneTest, SingletonLivesWithTheScene)
{
    EXPECT_EQ(GetScene(), nullptr);
    {
        qimScene scene;
        EXPECT_EQ(GetScene(), &scene);
        EXPECT_FALSE(scene.IsPaused());
        EXPECT_FLOAT_EQ(scene.GetFrameTime(), 0.05f);
        EXPECT_FLOAT_EQ(scene.GetTime(), 0.0f);
        EXPECT_EQ(scene.GetDevice(), nullptr);
        EXPECT_EQ(scene.GetCurrentLevel(), nullptr);
        EXPECT_EQ(scene.GetLevelController(), nullptr);
        EXPECT_FLOAT_EQ(scene.GetScriptHost()->GetLuaNumber("MBALPHA"), 0.5f);
        ASSERT_NE(scene.GetKeyTracker(), nullptr);
        // The tracker has to be among the console's listeners as soon as the scene is built,
        // before any level is loaded.
        const auto& listeners = scene.GetConsole()->Listeners();
        EXPECT_NE(std::find(listeners.begin(), listeners.end(), scene.GetKeyTracker()), listeners.end());
    }
    EXPECT_EQ(GetScene(), nullptr);
}

TEST_F(SceneTest, OptimizeForTable)
{
    const std::pair<const char*, int32_t> rows[] = {
        {"compatibility", 1}, {"Compatibility", 1}, {"COMPATIBILITY", 1}, {"perfomance", 0},
        {"compatibility ", 0}, {"", 0},
    };
    // All rows write the same key of one scene, so "perfomance" after three matching rows also
    // shows that the result follows the current value. Letter case is ignored but nothing is
    // trimmed: the trailing space makes the fifth row fail to match.
    for (const auto& [value, expected] : rows) {
        Scene().SetProperty("OptimizeFor", value);
        EXPECT_EQ(Scene().GetOptimizeFor(), expected) << '"' << value << '"';
    }
}

TEST_F(SceneTest, OptimizeForMissingKeyIsZero)
{
    EXPECT_EQ(Scene().GetOptimizeFor(), 0);
}

// The usage starts as dynamic even without a device. Setting DynamicVB to "off" removes it, and a
// device created with software vertex processing adds a second flag.
TEST_F(SceneTest, DynamicVBUsageFollowsSettingAndVertexProcessing)
{
    qimScene& scene = Scene();
    EXPECT_EQ(scene.GetDynamicVBUsage(), pg::kUsageDynamic);
    scene.SetProperty("DynamicVB", "off");
    EXPECT_EQ(scene.GetDynamicVBUsage(), 0u);
    EXPECT_EQ(scene.IsDynamicVBEnabled(0), 0u);

    auto system = pg::CreateRecordingSystem();
    pg::PresentParams params;
    params.backBufferWidth = 64;
    params.backBufferHeight = 64;
    pg::Ref<pg::Device> device;
    ASSERT_EQ(system->CreateDevice(0, pg::DeviceType::Hardware, nullptr, pg::kCreateSoftwareVertexProcessing, params,
                                   device),
              pg::kOk);
    scene.SetDevice(device);
    scene.SetProperty("DynamicVB", "");
    EXPECT_EQ(scene.GetDynamicVBUsage(), pg::kUsageDynamic | pg::kUsageSoftwareProcessing);

    // Mixed vertex processing is not software processing.
    ASSERT_EQ(system->CreateDevice(0, pg::DeviceType::Hardware, nullptr,
                                   pg::kCreateSoftwareVertexProcessing | pg::kCreateHardwareVertexProcessing, params,
                                   device),
              pg::kOk);
    scene.SetDevice(device);
    EXPECT_EQ(scene.GetDynamicVBUsage(), pg::kUsageDynamic);
}

TEST_F(SceneTest, FrameTimeIsSmoothed)
{
    qimScene& scene = Scene();
    EXPECT_FLOAT_EQ(scene.GetFrameTime(), 0.05f); // before the first frame
    // A steady rate is approached from either side, step by step, never overshot.
    for (const float steady : {0.02f, 0.1f}) {
        float last = scene.GetFrameTime();
        for (int i = 0; i < 200; ++i) {
            scene.SetFrameTime(steady);
            const float now = scene.GetFrameTime();
            // The distance to the steady rate may not grow from one frame to the next.
            ASSERT_LE(std::fabs(now - steady), std::fabs(last - steady)) << steady << " " << i;
            // A negative product would mean that the two errors have opposite signs, an overshoot.
            // With a rate of 0.02, going from 0.05 to 0.015 would give -0.005 * 0.03 and fail.
            ASSERT_GE((now - steady) * (last - steady), 0.0f) << steady << " " << i;
            last = now;
        }
        EXPECT_NEAR(last, steady, 1e-5f);
    }
    // One stall of a second among 0.1-second frames lifts it a little, not to the stall.
    scene.SetFrameTime(1.0f);
    EXPECT_GT(scene.GetFrameTime(), 0.1f);
    EXPECT_LT(scene.GetFrameTime(), 0.25f);
}

// A 64 x 64 recording device with hardware vertex processing.
static pg::Ref<pg::Device> MakeRecordingDevice(pg::RecordingSystem& system)
{
    pg::PresentParams params;
    params.backBufferWidth = 64;
    params.backBufferHeight = 64;
    pg::Ref<pg::Device> device;
    // ASSERT macros do not compile in a function that returns a value, so a failure comes back as
    // an empty reference, which the tests check.
    if (system.CreateDevice(0, pg::DeviceType::Hardware, nullptr, pg::kCreateHardwareVertexProcessing, params,
                            device) != pg::kOk)
        return {};
    return device;
}

TEST_F(SceneTest, GammaRampOnTheRecordingDevice)
{
    qimScene& scene = Scene();
    scene.SetGamma(0.5f); // no device: nothing happens

    auto system = pg::CreateRecordingSystem();
    pg::Ref<pg::Device> device = MakeRecordingDevice(*system);
    ASSERT_TRUE(device);
    scene.SetDevice(device);

    pg::GammaRamp ramp{};
    // The middle setting is the neutral ramp: entry i is i * 256, and the last one, 65280, still
    // fits in 16 bits without clamping.
    scene.SetGamma(0.5f);
    device->GetGammaRamp(ramp);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(ramp.red[i], i * 256) << i;
        ASSERT_EQ(ramp.green[i], i * 256) << i;
        ASSERT_EQ(ramp.blue[i], i * 256) << i;
    }

    // Entry 170 is 65280 and still fits; entry 171 would be 65664, so from there on the ramp stays
    // at 65535.
    scene.SetGamma(1.0f); // step 384
    device->GetGammaRamp(ramp);
    EXPECT_EQ(ramp.red[170], 170 * 384);
    for (int i = 171; i < 256; ++i)
        ASSERT_EQ(ramp.red[i], 65535) << i;

    scene.SetGamma(-1.0f); // a negative step clamps at 0
    device->GetGammaRamp(ramp);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(ramp.blue[i], 0) << i;

    scene.SetGamma(1e30f); // huge values clamp instead of overflowing
    device->GetGammaRamp(ramp);
    // Entry 0 is zero times the step and stays 0 however large the step; entry 1 is already past
    // the limit.
    EXPECT_EQ(ramp.red[0], 0);
    EXPECT_EQ(ramp.red[1], 65535);

    const auto calls = system->Log().CallTexts("SetGammaRamp");
    ASSERT_FALSE(calls.empty());
    // Searching backwards from position 0 can only match at the start, so this tests the prefix of
    // the first recorded call.
    EXPECT_EQ(calls.front().rfind("SetGammaRamp(1,", 0), 0u) << calls.front(); // calibrated
}

// A display without gamma ramps keeps the ramp it is given and says once that the
// option changes nothing there.
TEST_F(SceneTest, GammaOnADisplayWithoutRampsIsToldOnce)
{
    qimScene& scene = Scene();
    pg::RecordingProfile profile = pg::RecordingProfile::Full();
    // Clears the capability bits that announce gamma ramps, leaving the rest of the full profile
    // as it is.
    profile.caps.caps2 = 0;
    auto system = pg::CreateRecordingSystem(profile);
    pg::Ref<pg::Device> device = MakeRecordingDevice(*system);
    ASSERT_TRUE(device);
    scene.SetDevice(device);
    scene.SetGamma(0.25f);
    scene.SetGamma(0.75f);
    // Both calls still reach the device; only the message is held to one.
    EXPECT_EQ(system->Log().CallTexts("SetGammaRamp").size(), 2u);
    const std::string log = Dir().Read("log.txt");
    const std::string line = "Gamma: this display takes no gamma ramp";
    const std::size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "once";
}

TEST_F(SceneTest, MiddleClickBitsInTheMouseWord)
{
    qimScene& scene = Scene();
    // The frame's handlers: middle down, then middle up.
    scene.SetMouseButtons(scene.GetMouseButtons() | kMouseMiddleDown | kMouseMiddlePressed | kMouseLeftDown);
    scene.ClearMouseEvents();
    EXPECT_EQ(scene.GetMouseButtons(), uint32_t(kMouseMiddleDown | kMouseLeftDown));

    // Everything added here is gone after the clear except the middle release. That bit survives a
    // second clear too, so code that reads it cannot take it for an event of the current frame; it
    // goes when the word is rewritten.
    scene.SetMouseButtons((scene.GetMouseButtons() & ~uint32_t(kMouseMiddleDown)) | kMouseMiddleReleased |
                          kMouseWheelUp | kMouseLeftPressed | kMouseRightReleased);
    scene.ClearMouseEvents();
    EXPECT_EQ(scene.GetMouseButtons(), uint32_t(kMouseMiddleReleased | kMouseLeftDown));
    scene.ClearMouseEvents();
    EXPECT_EQ(scene.GetMouseButtons() & kMouseMiddleReleased, uint32_t(kMouseMiddleReleased));

    scene.SetMouseButtons(0); // a rewrite of the whole word
    EXPECT_EQ(scene.GetMouseButtons(), 0u);
}

TEST_F(SceneTest, PauseAndResumeMarkTheLevelAndResetCombos)
{
    qimScene& scene = Scene();
    ASSERT_TRUE(scene.LoadEmptyLevel("arena"));
    ASSERT_TRUE(scene.ActivateLevel("arena"));
    CLoadedLevel* level = scene.GetCurrentLevel();
    ASSERT_NE(level, nullptr);

    CComboTracker* tracker = scene.GetKeyTracker();
    // Registers key 27 under the symbol '~', which the status queries below use.
    tracker->AddCombo(27, '~');
    tracker->OnKeyDown(27, 1, 0, false);
    // A query carries the symbol in its low byte and the wanted state in the bits above. Pressed
    // and quick are both accepted, since the test is only about a combo that has been triggered.
    ASSERT_TRUE(tracker->GetStatus('~' | (CComboTracker::kStatePressed << 8)) ||
                tracker->GetStatus('~' | (CComboTracker::kStateQuick << 8)));

    // Cleared before each call, so that Pause and Resume each have to set the mark themselves.
    level->ClearListsDirty();
    scene.Pause();
    EXPECT_TRUE(scene.IsPaused());
    EXPECT_TRUE(level->AreListsDirty());

    level->ClearListsDirty();
    scene.Resume();
    EXPECT_FALSE(scene.IsPaused());
    EXPECT_TRUE(level->AreListsDirty());
    // Resume forgets how far a combo had got but not which keys are held.
    EXPECT_EQ(tracker->Combos().front().state, CComboTracker::kStateNone);
    EXPECT_TRUE(tracker->GetStatus('~' | CComboTracker::kQueryHeld)); // held flags stay
}

TEST_F(SceneTest, FindObjectShortcutsAndLevelSearch)
{
    qimScene& scene = Scene();
    EXPECT_EQ(scene.FindObject("Water"), nullptr); // no level
    EXPECT_EQ(scene.FindObject("OpenAL"), nullptr); // no sound manager
    EXPECT_EQ(scene.FindObject("water"), nullptr);

    ASSERT_TRUE(scene.LoadEmptyLevel("arena"));
    ASSERT_TRUE(scene.ActivateLevel("arena"));
    CLoadedLevel* level = scene.GetCurrentLevel();
    auto* water = new CSceneObject;
    water->SetName("water");
    auto* other = new CSceneObject;
    other->SetName("Board");
    scene.InsertObject(water, level, true);
    scene.InsertObject(other, level, true);
    // The search covers objects already in the level's list, so the two have to be flushed in
    // first.
    level->FlushPendingObjects(&scene);

    // "water" in lower case is an ordinary name; "Water" is the level's water, which an
    // empty level has.
    EXPECT_EQ(scene.FindObject("water"), water);
    ASSERT_NE(level->GetWater(), nullptr);
    EXPECT_EQ(scene.FindObject("Water"), static_cast<CSceneObject*>(level->GetWater()));
    // Only the exact spelling "Water" is the shortcut. Other spellings go to the name search,
    // which ignores letter case, so "WATER" finds the object named "water" and "board" finds
    // "Board".
    EXPECT_EQ(scene.FindObject("WATER"), water);
    EXPECT_EQ(scene.FindObjectByName("board"), other);
    EXPECT_EQ(scene.FindObject("missing"), nullptr);
}

// Switch and release requests are held separately, so asking for one does not disturb the other,
// and a null name leaves the earlier request in place.
TEST_F(SceneTest, LevelRequestsKeepTheName)
{
    qimScene& scene = Scene();
    EXPECT_EQ(scene.GetPendingSwitch(), nullptr);
    scene.RequestLevelSwitch("arena");
    scene.RequestLevelRelease("old");
    scene.RequestLevelSwitch(nullptr); // ignored
    ASSERT_NE(scene.GetPendingSwitch(), nullptr);
    EXPECT_EQ(*scene.GetPendingSwitch(), "arena");
    EXPECT_EQ(*scene.GetPendingRelease(), "old");
}

TEST_F(SceneTest, LevelStates)
{
    qimScene& scene = Scene();
    EXPECT_EQ(scene.GetLevelState("arena"), 0);
    // The return value alone says little, since activating an unknown name can report true; what
    // must not happen is success together with a current level.
    EXPECT_FALSE(scene.ActivateLevel("arena") && scene.GetCurrentLevel());
    ASSERT_TRUE(scene.LoadEmptyLevel("arena"));
    ASSERT_TRUE(scene.LoadEmptyLevel("arena")); // used again
    // State 0 was the answer before loading and 1 is the answer after it, also when the same level
    // is loaded twice.
    EXPECT_EQ(scene.GetLevelState("arena"), 1);
    EXPECT_TRUE(scene.WaitForLevel("arena"));
    EXPECT_FALSE(scene.WaitForLevel("other"));
    ASSERT_TRUE(scene.ActivateLevel("arena"));
    EXPECT_EQ(scene.GetCurrentLevel(), scene.FindLevel("arena"));
    // An unknown name leaves no level current.
    EXPECT_TRUE(scene.ActivateLevel("unknown"));
    EXPECT_EQ(scene.GetCurrentLevel(), nullptr);
}

// The toggle returns the new state. The two log lines are searched as one text, so they have to
// appear in this order with nothing between them.
TEST_F(SceneTest, FreeFlyToggles)
{
    qimScene& scene = Scene();
    EXPECT_TRUE(scene.ToggleFreeFly());
    EXPECT_TRUE(scene.IsFreeFly());
    EXPECT_FALSE(scene.ToggleFreeFly());
    EXPECT_NE(Dir().Read("log.txt").find("Free fly enabled\nFree fly disabled\n"), std::string::npos);
}
