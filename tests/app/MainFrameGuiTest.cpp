// The main frame's messages reach the GUI: mouse buttons and the wheel through the
// scene's button word and the GUI manager, keys and characters through the console's
// listeners; a tick draws the level first and the GUI over it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MainFrame.h"
#include "core/ScopedWorkDir.h"
#include "gui/GUIButton.h"
#include "gui/GUIWindow.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/input/Quit.h"
#include "scene/LevelController.h"
#include "scene/LoadedLevel.h"
#include "script/Console.h"
#include "script/InputListener.h"

using namespace platform::window;
namespace gfx = platform::gfx;

namespace {

// A window that notes its events, its wheel turns, its draws and the keys it hears.
class NotingWindow : public GUIWindow, public CInputListener {
public:
    explicit NotingWindow(std::vector<std::string>* journal)
        : GUIWindow(100, 100, 300, 200, "noting"), m_journal(journal)
    {
        Show();
    }
    bool OnCommand(qimScene*, const GUIEvent& event) override
    {
        events.push_back(event);
        return true;
    }
    void OnWheelUp() override { ++wheelUps; }
    void OnWheelDown() override { ++wheelDowns; }
    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override
    {
        m_journal->push_back("gui");
        return GUIWindow::Draw(device, scene, clip);
    }
    void OnKeyDown(int32_t key, uint32_t, uint32_t, bool) override { keys.push_back(key); }
    void OnChar(int32_t code, uint32_t) override { text.push_back(static_cast<char>(code)); }

    std::vector<GUIEvent> events;
    int wheelUps = 0;
    int wheelDowns = 0;
    std::vector<int32_t> keys;
    std::string text;

private:
    std::vector<std::string>* m_journal;
};

class LevelProbe : public CSceneObject {
public:
    explicit LevelProbe(std::vector<std::string>* journal) : m_journal(journal) {}
    int32_t Render(gfx::Device*, qimScene*) override
    {
        m_journal->push_back("level");
        return 0;
    }

private:
    std::vector<std::string>* m_journal;
};

CLevelController* MakePlainController(qimScene*)
{
    return new CLevelController();
}

// A frame with a recording device and the program's pointer mode (a level controller
// that uses the pointer); the GUI holds one window with a button.
class MainFrameGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_frame = std::make_unique<CMainFrame>(nullptr);
        qimScene& scene = m_frame->GetScene();
        m_system = gfx::CreateRecordingSystem();
        gfx::PresentParams params;
        params.backBufferWidth = 800;
        params.backBufferHeight = 600;
        params.backBufferFormat = gfx::Format::A8R8G8B8;
        scene.GetScriptHost()->SetLuaNumber("_VL", 1.0f);
        ASSERT_TRUE(scene.CreateDevice(m_system.Get(), params, 0, gfx::kCreateHardwareVertexProcessing));
        ASSERT_TRUE(scene.CreateSceneDeviceObjects());
        qimScene::SetGameApplicationFactory(&MakePlainController);
        scene.InitializeContent();
        qimScene::SetGameApplicationFactory(nullptr);
        ASSERT_TRUE(scene.GetLevelController());

        window = new NotingWindow(&journal);
        button = new GUIButton(20, 40, 100, 30, "OK");
        window->AddChild(button);
        button->Show();
        scene.GetGUIManager()->AddWindow(window);
        scene.GetConsole()->AddListener(window);
    }
    void TearDown() override
    {
        m_frame.reset();
        delete button;
        platform::ClearQuitRequest();
    }

    intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        Message m;
        m.message = message;
        m.wParam = wParam;
        m.lParam = lParam;
        return m_frame->WindowProc(m);
    }
    // Where the tick's cursor reading would have put the pointer.
    void PointAt(int32_t x, int32_t y) { m_frame->GetScene().SetMousePos(x, y); }
    void Tick() { m_frame->FrameTick(); }
    qimScene& Scene() { return m_frame->GetScene(); }

    std::vector<std::string> journal;
    NotingWindow* window = nullptr; // owned by the GUI manager
    GUIButton* button = nullptr;

private:
    ScopedWorkDir m_dir;
    gfx::Ref<gfx::RecordingSystem> m_system;
    std::unique_ptr<CMainFrame> m_frame; // goes before the system and the folder
};

} // namespace

TEST_F(MainFrameGuiTest, AClickOnAButtonArrivesOnceAsTheButtonsAndThenTheWindowsEvent)
{
    PointAt(button->X() + 10, button->Y() + 10);
    Send(kWmLButtonDown);
    Tick();
    EXPECT_TRUE(window->events.empty());
    Send(kWmLButtonUp);
    Tick();
    ASSERT_EQ(window->events.size(), 2u);
    EXPECT_EQ(window->events[0].sender, button);
    EXPECT_EQ(window->events[0].code, 1);
    EXPECT_EQ(window->events[1].sender, window);
    EXPECT_EQ(window->events[1].code, 1);
    // The release was this frame's only: the next tick clicks nothing.
    Tick();
    EXPECT_EQ(window->events.size(), 2u);
    EXPECT_EQ(Scene().GetMouseButtons() & (kMouseLeftPressed | kMouseLeftReleased), 0u);
}

TEST_F(MainFrameGuiTest, PressingTheCaptionDragsTheWindowWithThePointer)
{
    PointAt(window->X() + 50, window->Y() + 5);
    Send(kWmLButtonDown);
    Tick();
    PointAt(window->X() + 70, window->Y() + 15);
    Tick();
    EXPECT_EQ(window->X(), 120);
    EXPECT_EQ(window->Y(), 110);
    EXPECT_EQ(button->X(), 140);
    // A drag of more than 5 pixels is no click.
    Send(kWmLButtonUp);
    Tick();
    EXPECT_TRUE(window->events.empty());
}

TEST_F(MainFrameGuiTest, WheelAndRightButtonReachTheWindows)
{
    PointAt(window->X() + 150, window->Y() + 150);
    Send(kWmMouseWheel, MakeParam(0, 120));
    Tick();
    Send(kWmMouseWheel, MakeParam(0, static_cast<uint16_t>(-120)));
    Tick();
    Tick();
    EXPECT_EQ(window->wheelUps, 1);
    EXPECT_EQ(window->wheelDowns, 1);
    Send(kWmRButtonDown);
    Send(kWmRButtonUp);
    Tick();
    ASSERT_EQ(window->events.size(), 1u);
    EXPECT_EQ(window->events[0].sender, window);
    EXPECT_EQ(window->events[0].code, 1);
}

TEST_F(MainFrameGuiTest, KeysAndCharactersReachAListeningWindow)
{
    Send(kWmKeyDown, 'A', 0x001E0001);
    Send(kWmChar, 'a', 1);
    Send(kWmKeyUp, 'A', static_cast<intptr_t>(0xC01E0001u));
    EXPECT_EQ(window->keys, std::vector<int32_t>{'A'});
    EXPECT_EQ(window->text, "a");
    // While the console is open its edit line takes them.
    Scene().GetConsole()->SetOpen(true);
    Send(kWmKeyDown, 'B', 0x00300001);
    Send(kWmChar, 'b', 1);
    EXPECT_EQ(window->keys.size(), 1u);
    EXPECT_EQ(window->text, "a");
}

TEST_F(MainFrameGuiTest, ATickDrawsTheLevelAndThenTheGui)
{
    ASSERT_TRUE(Scene().LoadEmptyLevel("arena"));
    ASSERT_TRUE(Scene().ActivateLevel("arena"));
    LevelProbe probe(&journal);
    CLoadedLevel* level = Scene().FindLevel("arena");
    ASSERT_TRUE(Scene().InsertObject(&probe, level, false));
    level->FlushPendingObjects(&Scene());
    Tick();
    EXPECT_EQ(journal, (std::vector<std::string>{"level", "gui"}));
    Scene().RemoveObject(&probe, level, 2);
    level->FlushPendingObjects(&Scene());
}
