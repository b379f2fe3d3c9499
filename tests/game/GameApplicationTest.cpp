/*
 * Drives the application object frame by frame on a scene without a display and checks the camera,
 * the menus, the fader and the countdown after a game. The constructor reads Config.ini, looks up
 * windows by name and pauses the scene, so a test writes its settings and adds its windows before
 * the first call of App() and resumes the scene after it. Input is set on the scene by hand and
 * stays set until changed. The camera works in two steps: the drag tool's position and the target
 * distance change at once, and the view then eases towards them over many frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/DragTool.h"
#include "game/Fader.h"
#include "game/GameApplication.h"
#include "game/Localization.h"
#include "gui/GUIButton.h"
#include "gui/GUIWindow.h"
#include "scene/SceneTestSupport.h"
#include "script/ComboTracker.h"

namespace {

constexpr int32_t kVkEscape = 0x1B;
constexpr int32_t kVkPageUp = 0x21;

// The application on a headless scene. Frames run at the scene's start frame time
// (0.05 s); the mouse and the keys are set by hand.
class GameApplicationTest : public SceneTest {
protected:
    void TearDown() override
    {
        // The application goes first, while the scene and the windows it was built on still exist.
        app.reset();
        // A window does not own its children: the test's controls leave their windows
        // and are deleted here.
        for (GUIWindow* window : m_controlWindows)
            window->ClearChildren();
        m_controls.clear();
        LoadLocalization(nullptr);
    }

    // Keeps the control alive until TearDown and notes which window must let go of it. It does not
    // attach the control; the test calls AddChild itself.
    template <typename T>
    T* Own(std::unique_ptr<T> control, GUIWindow* window)
    {
        T* raw = control.get();
        m_controls.push_back(std::move(control));
        m_controlWindows.push_back(window);
        return raw;
    }

    // Built on first use, so that a test can prepare files and windows beforehand. The settings
    // path names a file that is not there.
    CMyrrowenApplication& App()
    {
        if (!app)
            app = std::make_unique<CMyrrowenApplication>(&Scene(), (Dir().Path() / "no-settings.ini").string());
        return *app;
    }

    // Called before App(), it makes the application take this window as the one of that name.
    GUIWindow* AddWindow(const char* name, bool open)
    {
        auto* window = new GUIWindow(0, 0, 100, 100, name);
        if (open)
            window->Open(&Scene());
        Scene().GetGUIManager()->AddWindow(window);
        return window;
    }

    // Returns null when no window has the name, so the tests assert on the result before using it.
    GUIElement* Find(const char* name) { return Scene().GetGUIManager()->FindWindowByName(name); }

    // A running game: a current level and the scene not paused.
    void EnterLevel()
    {
        ASSERT_TRUE(Scene().LoadEmptyLevel("arena"));
        ASSERT_TRUE(Scene().ActivateLevel("arena"));
        Scene().Resume();
    }

    // The release of a press made long ago (a quick press and release reads as a
    // double press).
    void ReleaseEscape()
    {
        CComboTracker* keys = Scene().GetKeyTracker();
        // The combo is added just once, though a test may call this several times.
        if (keys->Combos().empty())
            keys->AddCombo(kVkEscape, '~');
        keys->OnKeyUp(kVkEscape, 1, 1, false);
    }

    // Each frame is 0.05 s, so 20 frames are one second in the counts below.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            App().Update(&Scene());
    }

    std::unique_ptr<CMyrrowenApplication> app;
    std::vector<std::unique_ptr<GUIElement>> m_controls;
    std::vector<GUIWindow*> m_controlWindows;
};

} // namespace

TEST_F(GameApplicationTest, ConstructionBuildsTheInterfaceAndPublishesTheOptions)
{
    // MusicVolume is left out on purpose, to see a missing number published as 0.
    WriteFile("Config.ini", "[OPTIONS]\nDetail=0.25\nSpecialFX=off\nFastMovement=true\nSoundVolume=0.50\n");
    GUIWindow* mainMenu = AddWindow("MainMenu", false);
    auto* ownTool = new CMyrrowenDragTool();
    Scene().GetGUIManager()->AddWindow(ownTool);

    CMyrrowenApplication& app = App();
    EXPECT_EQ(app.GetDragTool(), ownTool); // an element of the name is used again
    EXPECT_TRUE(ownTool->IsVisible());
    ASSERT_NE(app.GetFader(), nullptr);
    EXPECT_EQ(Find("Fader"), app.GetFader());
    EXPECT_TRUE(app.GetFader()->IsVisible());
    // Fading in with alpha 0 means the fade is already over: 0 is a clear screen and 1 a black
    // one.
    EXPECT_TRUE(app.GetFader()->IsFadingIn());
    EXPECT_EQ(app.GetFader()->GetAlpha(), 0.0f);
    ASSERT_NE(Find("LOGO"), nullptr);
    EXPECT_TRUE(Find("LOGO")->IsVisible());
    ASSERT_NE(Find("LoadingBanner"), nullptr);
    EXPECT_FALSE(Find("LoadingBanner")->IsVisible());
    EXPECT_TRUE(mainMenu->IsVisible());

    // The menu view from white's side, paused until a game starts.
    EXPECT_EQ(ownTool->X(), 1256);
    EXPECT_EQ(ownTool->Y(), -209);
    EXPECT_TRUE(Scene().IsPaused());
    EXPECT_EQ(Scene().GetFieldOfView(), 70.0f);
    EXPECT_EQ(Scene().GetNearPlane(), 10.0f);
    EXPECT_EQ(Scene().GetFarPlane(), 10000.0f);
    EXPECT_EQ(app.GetCdTimer(), 5.0f);
    EXPECT_EQ(app.GetCurrentBoard(), nullptr);

    CScriptHost* lua = Scene().GetScriptHost();
    // Asks for the type instead of calling the function, so no board is made, and turns the answer
    // into a number because GetLuaNumber reads numbers.
    const std::string probe = "registered = type(CreateChessBoard) == 'function' and 1 or 0";
    ASSERT_EQ(lua->RunBuffer(&Scene(), probe.data(), probe.size(), nullptr), 0);
    EXPECT_EQ(lua->GetLuaNumber("registered"), 1.0f);
    EXPECT_FLOAT_EQ(lua->GetLuaNumber("DETAIL"), 0.25f);
    EXPECT_EQ(lua->GetLuaNumber("SPECIALFX"), 0.0f);
    EXPECT_EQ(lua->GetLuaNumber("FASTMOVEMENT"), 1.0f);
    EXPECT_FLOAT_EQ(lua->GetLuaNumber("SOUNDVOLUME"), 0.5f);
    EXPECT_EQ(lua->GetLuaNumber("MUSICVOLUME"), 0.0f); // missing
}

TEST_F(GameApplicationTest, MissingOptionsTakeTheirDefaults)
{
    // The file exists but has no OPTIONS section. SpecialFX is the one option checked here that is
    // on by default.
    WriteFile("Config.ini", "[Display]\nScreenWidth=640\n");
    App();
    CScriptHost* lua = Scene().GetScriptHost();
    EXPECT_EQ(lua->GetLuaNumber("DETAIL"), 0.0f);
    EXPECT_EQ(lua->GetLuaNumber("SPECIALFX"), 1.0f);
    EXPECT_EQ(lua->GetLuaNumber("FASTMOVEMENT"), 0.0f);
    EXPECT_EQ(lua->GetLuaNumber("SOUNDVOLUME"), 0.0f);
}

TEST_F(GameApplicationTest, ThePitchStaysBetweenItsBounds)
{
    struct Case {
        int32_t dragY, clampedY;
        float pitch;
    };
    // The pitch is 0.0025 times the drag, held between -pi/32 (-0.0982) and -63 pi/128 (-1.5463),
    // and a drag beyond is set to the whole unit just inside. So -39 gives -0.0975, which is too
    // flat and becomes -0.0982 while the drag stays -39; -619 gives -1.5475, which is too steep,
    // and the drag returns to -618.
    const Case cases[] = {
        {0, -39, -0.09817477f},   {-39, -39, -0.09817477f},  {-40, -40, -0.1f},
        {-209, -209, -0.5225f},   {-618, -618, -1.545f},     {-619, -618, -1.5462527f},
        {-5000, -618, -1.5462527f},
    };
    for (const Case& c : cases) {
        // ClampedPitch writes the bounded drag back into its argument, so it gets a copy and the
        // table's value stays for the message.
        int32_t y = c.dragY;
        EXPECT_FLOAT_EQ(CMyrrowenApplication::ClampedPitch(y), c.pitch) << c.dragY;
        EXPECT_EQ(y, c.clampedY) << c.dragY;
    }

    // A drag to (0, 0) settles the view just below the horizon (the automatic camera off).
    WriteFile("Config.ini", "[OPTIONS]\nAutomaticCamera=false\n");
    CMyrrowenApplication& app = App();
    Scene().Resume();
    app.GetDragTool()->SetPosition(0, 0);
    Frames(1);
    // The bounded value is in the tool after a single frame; the pitch itself needs the 300 frames
    // below, 15 s, to settle.
    EXPECT_EQ(app.GetDragTool()->Y(), -39);
    Frames(300);
    EXPECT_NEAR(app.GetPitch(), -0.0982f, 1e-4f);
    EXPECT_NEAR(app.GetYaw(), 0.0f, 1e-4f);
    // The eye looks down at the board's centre from dark's side.
    EXPECT_GT(app.GetEye().y, 10.0f);
    EXPECT_GT(app.GetEye().z, 400.0f);
}

TEST_F(GameApplicationTest, TheWheelAndTheZoomKeysStopAtTheNearestDistance)
{
    CMyrrowenApplication& app = App();
    Scene().Resume();
    std::vector<float> targets;
    // Every frame with the wheel bit set counts as one notch of 100 off the target, from 1000 down
    // to 200, where the last two notches change nothing.
    for (int notch = 0; notch < 10; ++notch) {
        Scene().SetMouseButtons(kMouseWheelUp);
        Frames(1);
        targets.push_back(app.GetTargetDistance());
    }
    EXPECT_EQ(targets, (std::vector<float>{900, 800, 700, 600, 500, 400, 300, 200, 200, 200}));
    // Without this the held wheel bit would count as another notch in each of the next frames. The
    // camera then has 20 s to close in on the target.
    Scene().SetMouseButtons(0);
    Frames(400);
    EXPECT_NEAR(app.GetCameraDistance(), 200.0f, 0.5f);

    Scene().SetMouseButtons(kMouseWheelDown);
    Frames(1);
    EXPECT_EQ(app.GetTargetDistance(), 300.0f);
    Scene().SetMouseButtons(0);
    // Stands in for the keyboard with Page Up held down. That takes 50 off per frame: 300, 250,
    // 200, and the third frame stops at the bound.
    app.SetKeyQuery([](int32_t key) { return key == kVkPageUp; });
    Frames(1);
    EXPECT_EQ(app.GetTargetDistance(), 250.0f);
    Frames(2);
    EXPECT_EQ(app.GetTargetDistance(), 200.0f);
}

TEST_F(GameApplicationTest, EscapeShortensTheCountdownOrOpensTheGameMenu)
{
    struct Case {
        float countdown;
        float after;
        bool menuOpens;
    };
    // With more than 2 s left Escape cuts the countdown to 2, with less it only runs on by the
    // frame's 0.05, and with none running it opens the menu and pauses. The expected 1.5f - 0.05f
    // is computed in float because the comparison is exact.
    const Case cases[] = {
        {20.0f, 2.0f, false},
        {1.5f, 1.5f - 0.05f, false},
        {0.0f, 0.0f, true},
    };
    GUIWindow* gameMenu = AddWindow("GameMenu", false);
    EnterLevel();
    CMyrrowenApplication& app = App();
    for (const Case& c : cases) {
        // Construction leaves the scene paused, so it must run again before a frame can count
        // down.
        Scene().Resume();
        gameMenu->Close(&Scene());
        app.SetGameOverCountdown(c.countdown);
        ReleaseEscape();
        Frames(1);
        EXPECT_EQ(app.GetGameOverCountdown(), c.after) << c.countdown;
        EXPECT_EQ(gameMenu->IsVisible(), c.menuOpens) << c.countdown;
        EXPECT_EQ(Scene().IsPaused(), c.menuOpens) << c.countdown;
        // The release has been used up, so the same key press cannot act again in the next frame.
        // The status key holds the combo in its low byte and the state in the byte above.
        EXPECT_FALSE(Scene().GetKeyTracker()->GetStatus('~' | (CComboTracker::kStateReleased << 8)));
    }
}

TEST_F(GameApplicationTest, TheCountdownFadesOutAndReturnsToTheMainMenu)
{
    GUIWindow* mainMenu = AddWindow("MainMenu", false);
    EnterLevel();
    CMyrrowenApplication& app = App();
    // Construction opened the main menu; it is closed here so that its return can be seen.
    mainMenu->Close(&Scene());
    Scene().Resume();
    app.SetGameOverCountdown(2.5f);
    Frames(5); // 2.25 left
    EXPECT_TRUE(app.GetFader()->IsFadingIn());
    // Eleven frames in all leave 1.95. Ten would land on 2 itself, where rounding could decide
    // either way. The 2 s that remain are just what a full fade takes.
    Frames(6); // below 2: the screen goes black
    EXPECT_FALSE(app.GetFader()->IsFadingIn());
    EXPECT_FALSE(mainMenu->IsVisible());
    Frames(40); // below 0
    EXPECT_EQ(app.GetGameOverCountdown(), 0.0f);
    EXPECT_TRUE(mainMenu->IsVisible());
    EXPECT_TRUE(app.GetFader()->IsFadingIn());
}

TEST_F(GameApplicationTest, ReturnToMainMenuLeavesTheGame)
{
    // Counts the calls, so the check below can tell one call from none or from two.
    const std::string spy = "tornado_offs = 0\n"
                            "function tornado_Off() tornado_offs = tornado_offs + 1 end\n";
    ASSERT_EQ(Scene().GetScriptHost()->RunBuffer(&Scene(), spy.data(), spy.size(), nullptr), 0);
    CMyrrowenApplication& app = App();
    GUIElement* mainMenu = Find("MainMenu"); // the application's own
    ASSERT_NE(mainMenu, nullptr);
    mainMenu->Close(&Scene());
    // The application's own game windows.
    GUIElement* board = Find("ChessBoard");
    GUIElement* status = Find("Game Status");
    ASSERT_NE(board, nullptr);
    ASSERT_NE(status, nullptr);
    board->Open(&Scene());
    status->Open(&Scene());
    GUIElement* chat = Find("Chat"); // the application's own
    ASSERT_NE(chat, nullptr);
    chat->Open(&Scene());
    Find("LOGO")->Close(&Scene());
    app.SetGameOverCountdown(12.0f);
    // Black and fading out before the return, so that the fade-in found afterwards is the work of
    // ReturnToMainMenu.
    app.SetFaderOpaque();
    app.StartFadeOut();
    EXPECT_TRUE(app.IsFaderOpaque());

    app.ReturnToMainMenu(&Scene());
    // The level is not changed on the spot: the switch to "empty" is left pending on the scene.
    ASSERT_NE(Scene().GetPendingSwitch(), nullptr);
    EXPECT_EQ(*Scene().GetPendingSwitch(), "empty");
    EXPECT_TRUE(Find("LOGO")->IsVisible());
    EXPECT_TRUE(mainMenu->IsVisible());
    EXPECT_FALSE(board->IsVisible());
    EXPECT_FALSE(status->IsVisible());
    EXPECT_FALSE(chat->IsVisible());
    EXPECT_EQ(Scene().GetScriptHost()->GetLuaNumber("tornado_offs"), 1.0f);
    EXPECT_EQ(app.GetGameOverCountdown(), 0.0f);
    EXPECT_EQ(app.GetCdTimer(), 0.0f);
    EXPECT_TRUE(app.GetFader()->IsFadingIn());
    EXPECT_NE(Find("MessageEngine"), nullptr);
}

TEST_F(GameApplicationTest, TheAutomaticCameraTurnsAfterEightIdleSecondsUntilTheMouseMoves)
{
    GUIWindow* gameMenu = AddWindow("GameMenu", false);
    auto* automatic = Own(std::make_unique<GUIButton>(0, 0, 16, 16, "AUTOMATICCAMERA"), gameMenu);
    automatic->SetPressed(true);
    gameMenu->AddChild(automatic);
    CMyrrowenApplication& app = App();
    Scene().Resume();
    const int32_t start = app.GetDragTool()->X();

    Frames(150); // 7.5 s
    EXPECT_EQ(app.GetDragTool()->X(), start);
    EXPECT_EQ(app.GetNumberFloat("autocamera"), 1.0f);
    Frames(20); // past 8 s: one unit a frame
    const int32_t turned = start - app.GetDragTool()->X();
    // 170 frames are 8.5 s, so about 10 of them lie past the eight seconds at one unit each. The
    // margin of one allows for rounding in the summed time.
    EXPECT_GE(turned, 9);
    EXPECT_LE(turned, 11);
    EXPECT_GT(app.GetNumberFloat("orbit"), 0.0f) << "the scripts see the orbit's time";

    // The movement would be seen again in each frame, so it is set back to 0 after one. That
    // single frame restarts the idle time and ends the orbit.
    Scene().SetMouseDelta(3, 0);
    Frames(1);
    Scene().SetMouseDelta(0, 0);
    const int32_t stopped = app.GetDragTool()->X();
    Frames(20);
    EXPECT_EQ(app.GetDragTool()->X(), stopped);
    EXPECT_LT(app.GetIdleTime(), 8.0f);
    EXPECT_EQ(app.GetNumberFloat("orbit"), 0.0f);

    // Without the check box the view stays put however long it idles.
    automatic->SetPressed(false);
    // Ten seconds more are well past the limit, so the check box alone is what holds the view.
    Frames(200);
    EXPECT_EQ(app.GetDragTool()->X(), stopped);
    EXPECT_EQ(app.GetNumberFloat("autocamera"), 0.0f);
}

TEST_F(GameApplicationTest, TheFaderTakesTwoSecondsEachWay)
{
    CMyrrowenApplication& app = App();
    CMyrrowenFader* fader = app.GetFader();
    app.StartFadeOut();
    // The fader is updated directly and runs although the scene is still paused. Twenty frames are
    // 1 s, half the fade; the 21 below go one frame past 2 s, so rounding cannot leave the alpha
    // just short of its end.
    for (int i = 0; i < 20; ++i)
        fader->Update(&Scene());
    EXPECT_NEAR(fader->GetAlpha(), 0.5f, 1e-4f);
    EXPECT_FALSE(app.IsFaderOpaque());
    for (int i = 0; i < 21; ++i)
        fader->Update(&Scene());
    EXPECT_TRUE(app.IsFaderOpaque());
    app.StartFadeIn();
    for (int i = 0; i < 41; ++i)
        fader->Update(&Scene());
    EXPECT_EQ(fader->GetAlpha(), 0.0f);
}
