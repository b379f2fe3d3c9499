/*
 * Loads, activates and releases levels whose content comes from a fake source instead of a file. A
 * test fills the source, starts a load and waits for it; the source is read on a loading thread,
 * while the objects are initialised on the thread that waits. Hold and Release on the source stop
 * that thread at a known point, so states in the middle of a load can be checked. Many checks read
 * the log file, into which objects, controller and script hooks write one common sequence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeLevel.h"
#include "SceneTestSupport.h"
#include "core/Log.h"
#include "platform/Timer.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "scene/LevelController.h"
#include "scene/LevelMarkers.h"
#include "scene/LoadedLevel.h"
#include "scene/ModelObject.h"

namespace pg = platform::gfx;

namespace {

// A newline at the end of the text does not produce an extra empty line, and empty text gives an
// empty list.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// An object class the factory makes by the template name "probe"; it notes the thread
// its initialisation runs on.
std::thread::id g_probeInitThread;
// Global because the factory makes the probe and the test holds no pointer to it. Other tests
// create probes too, so a test that checks the count sets it to 0 first.
int g_probeInits = 0;

class ProbeObject : public CSceneObject {
public:
    bool InitialUpdate(qimScene*, CLoadedLevel*) override
    {
        g_probeInitThread = std::this_thread::get_id();
        ++g_probeInits;
        return true;
    }
    static CSceneObject* Make() { return new ProbeObject; }
};

// Writes what happens to it into the log, so the log shows one ordered journal with the
// script hooks.
class JournalObject : public CSceneObject {
public:
    // The name starts each logged line as "name: ", which the filters in the hook test look for.
    explicit JournalObject(const char* tag) { SetName(tag); }
    void SwitchLevel(qimScene*, bool entering) override
    {
        LogMessage(nullptr, "%s: SwitchLevel %d", GetName().c_str(), entering ? 1 : 0);
    }
    bool CreateDeviceObjects(gfx::Device*, qimScene*) override
    {
        LogMessage(nullptr, "%s: CreateDeviceObjects", GetName().c_str());
        return true;
    }
};

// Logs its calls under the prefix "controller: ". OnLevelStart writes its line before it hands
// over to the base class, so whatever the base logs comes after it.
class JournalController : public CLevelController {
public:
    bool InitialUpdate(qimScene*, CLoadedLevel* level) override
    {
        // The level may be null here and is then logged as "-".
        LogMessage(nullptr, "controller: InitialUpdate %s", level ? level->GetFileName().c_str() : "-");
        return true;
    }
    bool OnLevelStart(qimScene* scene) override
    {
        LogMessage(nullptr, "controller: OnLevelStart");
        return CLevelController::OnLevelStart(scene);
    }
};

// Levels loaded from code: every test here gets a fake source and a way to install a
// level controller; the scene goes before the source does.
class LevelLoadingTest : public SceneTest {
protected:
    LevelLoadingTest() { CurrentFakeLevelSource() = &source; }
    // Release must come first: dropping the scene waits for its loading threads, and one still
    // held by the source would never end. The application factory is static and would otherwise
    // carry over into the next test.
    ~LevelLoadingTest() override
    {
        source.Release();
        DropScene();
        CurrentFakeLevelSource() = nullptr;
        qimScene::SetGameApplicationFactory(nullptr);
    }
    // Tests take the scene from here rather than from Scene(), because without the geometry maker
    // a load would not go through the fake level data.
    qimScene& LevelScene()
    {
        qimScene& scene = Scene();
        scene.SetLevelGeometryMaker(&FakeLevelData::Make);
        return scene;
    }
    // The lambda captures nothing, so it converts to a plain function pointer; the controller type
    // comes in through the template parameter instead. InitializeContent is what calls the
    // factory, so the factory has to be set before it.
    template <class Controller>
    void InstallController(qimScene& scene)
    {
        qimScene::SetGameApplicationFactory([](qimScene*) -> CLevelController* { return new Controller; });
        scene.InitializeContent();
        ASSERT_NE(scene.GetLevelController(), nullptr);
    }
    // Reads the file anew on each call, so lines written since the last call are seen.
    std::vector<std::string> Log() { return Lines(Dir().Read("log.txt")); }
    // Compares whole lines; a line that merely contains the text does not count.
    bool Logged(const std::string& line)
    {
        const auto lines = Log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    int Count(const std::string& line)
    {
        const auto lines = Log();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    void WriteScript(const char* name, const std::string& text)
    {
        std::filesystem::create_directories(Dir().Path() / "scripts");
        WriteFile((std::string("scripts/") + name).c_str(), text);
    }

    // Filled before a load starts, since the loading thread reads it. What the load notes in it,
    // such as loads and lastPath, is read after WaitForLevel has returned.
    FakeLevelSource source;
};

} // namespace

TEST_F(LevelLoadingTest, LoadStatesAcrossTheLoadingThread)
{
    qimScene& scene = LevelScene();
    scene.RegisterObjectClass("probe", &ProbeObject::Make);
    source.objects.push_back(FakeLevelSource::Object("probe", 0, 0, 0xFFFF));
    source.keys.push_back(FakeLevelSource::Key(1, 2, 3));
    g_probeInits = 0;

    // Keeps the loading thread inside the load, so the state in between can be seen without
    // depending on timing.
    source.Hold();
    ASSERT_TRUE(scene.StartLevelLoading(".\\", "arena.lvl"));
    ASSERT_TRUE(source.WaitUntilLoadStarted());
    // The states are 0 for a name that is not in the table, 1 for loaded, 2 for still loading and
    // 3 for failed.
    EXPECT_EQ(scene.GetLevelState("arena.lvl"), 2);
    EXPECT_EQ(scene.GetLevelState("unknown"), 0);
    // A second load of the name does nothing and succeeds.
    EXPECT_TRUE(scene.StartLevelLoading(".\\", "arena.lvl"));
    source.Release();

    ASSERT_TRUE(scene.WaitForLevel("arena.lvl"));
    EXPECT_EQ(scene.GetLevelState("arena.lvl"), 1);
    // Still 1, so the second StartLevelLoading above did not read the level again.
    EXPECT_EQ(source.loads, 1);
    // Directory and name are joined as they are, so the caller supplies the trailing separator.
    EXPECT_EQ(source.lastPath, ".\\arena.lvl");
    EXPECT_NE(source.loadThread, std::this_thread::get_id());
    // Initialisation (and with it every script event) ran on this thread, once.
    EXPECT_EQ(g_probeInits, 1);
    EXPECT_EQ(g_probeInitThread, std::this_thread::get_id());
    // A name that was never loaded returns false at once, as there is nothing to wait for.
    EXPECT_FALSE(scene.WaitForLevel("unknown"));

    EXPECT_TRUE(Logged("Loading level [.\\arena.lvl]"));
    EXPECT_TRUE(Logged("Loading [1] objects"));
    EXPECT_FALSE(Logged("Loading [0] materials")); // counts of 0 are not logged
    // geometry, the probe and the wind
    EXPECT_TRUE(Logged("Level loaded: 3 objects"));
    EXPECT_TRUE(Logged("Level [.\\arena.lvl] successfully loaded"));
    ASSERT_TRUE(scene.ActivateLevel("arena.lvl"));
    EXPECT_EQ(scene.GetCurrentLevel(), scene.FindLevel("arena.lvl"));
}

TEST_F(LevelLoadingTest, AFileThatCannotBeReadFails)
{
    qimScene& scene = LevelScene();
    source.fail = true;
    // Starting succeeds because the failure only shows later, on the loading thread. WaitForLevel
    // succeeds as well: it reports that loading has ended, and the state tells how.
    ASSERT_TRUE(scene.StartLevelLoading(".\\", "broken"));
    ASSERT_TRUE(scene.WaitForLevel("broken"));
    EXPECT_EQ(scene.GetLevelState("broken"), 3);
    EXPECT_TRUE(Logged("Level not loaded!"));
    CLoadedLevel* broken = scene.FindLevel("broken");
    ASSERT_NE(broken, nullptr); // stays in the table until released
    EXPECT_EQ(broken->GetObjectCount(), 0);
    EXPECT_EQ(broken->GetGeometry(), nullptr);

    EXPECT_FALSE(scene.ActivateLevel("broken"));
    EXPECT_TRUE(Logged("Can't load level [broken]"));
    EXPECT_EQ(scene.GetCurrentLevel(), nullptr);
    // A new load under the same name does nothing while the level is in the table.
    source.fail = false;
    // The result is true although nothing was loaded, and the state stays 3. Trying again takes a
    // ReleaseLevel first.
    EXPECT_TRUE(scene.StartLevelLoading(".\\", "broken"));
    EXPECT_EQ(scene.GetLevelState("broken"), 3);
    EXPECT_TRUE(scene.ReleaseLevel("broken"));
    EXPECT_EQ(scene.FindLevel("broken"), nullptr);
}

// A lightmap shorter than a whole image counts as missing: the level still loads, without
// that lightmap's texture.
TEST_F(LevelLoadingTest, AShortLightmapCountsAsMissing)
{
    qimScene& scene = LevelScene();
    source.materials.push_back(FakeLevelSource::Material("stone"));
    source.AddLightmap(0x40);
    source.AddLightmap(0x40, 100); // shorter than 256 x 256 texels
    // One byte less than a whole image: 256 * 256 * 3 is 196608, and this one has 196607. It pins
    // the limit exactly, where the 100 bytes above are far below it.
    source.AddLightmap(0x40, 256 * 256 * 3 - 1);
    ASSERT_TRUE(scene.StartLevelLoading("", "short"));
    ASSERT_TRUE(scene.WaitForLevel("short"));
    EXPECT_EQ(scene.GetLevelState("short"), 1);
    EXPECT_NE(scene.FindTexture("[short]-lmap#0000"), nullptr);
    EXPECT_EQ(scene.FindTexture("[short]-lmap#0001"), nullptr);
    EXPECT_EQ(scene.FindTexture("[short]-lmap#0002"), nullptr);
    // The level has no faces, so this entry comes from the material alone: index 0000, with FFFF
    // for no lightmap.
    EXPECT_NE(scene.FindLevel("short")->GetMaterialValue("Mtl-lmap#0000FFFF"), nullptr);
}

TEST_F(LevelLoadingTest, ASwitchWaitsForTheLoadingThread)
{
    qimScene& scene = LevelScene();
    source.Hold();
    ASSERT_TRUE(scene.StartLevelLoading("", "arena"));
    ASSERT_TRUE(source.WaitUntilLoadStarted());
    // Let the load finish only once the switch has said that it waits, or after the
    // bound, so a switch that never says so fails instead of hanging.
    bool saidSo = false;
    // The release has to come from a second thread, because ActivateLevel blocks this one until
    // the load is done.
    std::thread releaser([this, &saidSo] {
        const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
        // The result of the last look at the log is kept in saidSo. The main thread reads it only
        // after the join, so the two threads do not touch it at the same time.
        while (!(saidSo = Logged("Waiting for end of level [arena] loading")) &&
               std::chrono::steady_clock::now() < deadline)
            platform::Sleep(1);
        source.Release();
    });
    EXPECT_TRUE(scene.ActivateLevel("arena"));
    releaser.join();
    EXPECT_TRUE(saidSo);
    EXPECT_EQ(scene.GetCurrentLevel(), scene.FindLevel("arena"));
    EXPECT_EQ(scene.GetLevelState("arena"), 1);
}

TEST_F(LevelLoadingTest, LoaderNamesMaterialsAndLightmapsAndPlacesObjects)
{
    qimScene& scene = LevelScene();
    scene.RegisterObjectClass("probe", &ProbeObject::Make);
    source.skyBoxes.push_back({});
    source.materials = {FakeLevelSource::Material("stone", "", "stone_n"), FakeLevelSource::Material("grass")};
    source.AddLightmap(0x10);
    source.AddLightmap(0x20);
    // Each face gives a material index and a lightmap index, and each distinct pair needs one
    // level material. An index out of range counts as 0xFFFF, so Face(9, 1) shares the material of
    // Face(0xFFFF, 1), and Face(0, 7) shares that of Face(0, 0xFFFF).
    source.faces = {
        FakeLevelSource::Face(0, 0),      FakeLevelSource::Face(0, 0), // shared: one material
        FakeLevelSource::Face(1, 1),      FakeLevelSource::Face(0xFFFF, 1),
        FakeLevelSource::Face(9, 1),                                   // no such material: as 0xFFFF
        FakeLevelSource::Face(1, 0),      FakeLevelSource::Face(0, 7), // no such lightmap
        FakeLevelSource::Face(0, 0xFFFF),
    };
    source.keys = {FakeLevelSource::Key(10, 0, 5), FakeLevelSource::Key(-4, 1, 2), FakeLevelSource::Key(7, 7, 7)};
    source.linkages = {FakeLevelSource::Linkage("crate01", "root"), FakeLevelSource::Linkage("gate", "wall")};
    // Five records give three objects: the lamp and the record without a template name are
    // skipped. The barrel is still made, but its bad indices leave it without a name.
    source.objects = {
        FakeLevelSource::Object("crate", 0, 0, 0),
        FakeLevelSource::Object("lamp", 3, 1, 0), // not a template object
        FakeLevelSource::Object("", 0, 1, 0),     // no template name
        FakeLevelSource::Object("probe", 0, 1, 0xFFFF),
        FakeLevelSource::Object("barrel", 0, 99, 77), // key and linkage out of range
    };
    source.teleports = {FakeLevelSource::Teleport(1)};
    source.aiPaths = {FakeLevelSource::Path(8.0f, 1, 2)};

    ASSERT_TRUE(scene.StartLevelLoading("maps\\", "naming"));
    ASSERT_TRUE(scene.WaitForLevel("naming"));
    ASSERT_EQ(scene.GetLevelState("naming"), 1);
    CLoadedLevel* level = scene.FindLevel("naming");

    std::vector<std::string> names;
    for (const auto& entry : level->Materials())
        names.push_back(entry.name);
    // A name holds the material index and then the lightmap index, four hex digits each. The two
    // source materials come first with FFFF for no lightmap, then the further pairs the faces use,
    // in ascending order rather than face order.
    EXPECT_EQ(names, (std::vector<std::string>{"Mtl-lmap#0000FFFF", "Mtl-lmap#0001FFFF", "Mtl-lmap#00000000",
                                               "Mtl-lmap#00010000", "Mtl-lmap#00010001", "Mtl-lmap#FFFF0001"}));
    CMaterial* stone = level->GetMaterialValue("Mtl-lmap#0000FFFF");
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(stone->GetStageName(0), "stone");
    EXPECT_EQ(stone->GetStageName(1), "");
    EXPECT_EQ(stone->GetStageName(2), "stone_n");
    CMaterial* grassLit = level->GetMaterialValue("Mtl-lmap#00010000");
    ASSERT_NE(grassLit, nullptr);
    EXPECT_EQ(grassLit->GetStageName(0), "grass");
    // Stage 3 takes the lightmap. Its texture name includes the level name, which keeps the first
    // lightmap of one level apart from that of another.
    EXPECT_EQ(grassLit->GetStageName(3), "[naming]-lmap#0000");
    CMaterial* bare = level->GetMaterialValue("Mtl-lmap#FFFF0001");
    ASSERT_NE(bare, nullptr);
    // A face without a material still gets one that carries only its lightmap.
    EXPECT_EQ(bare->GetStageName(0), "");
    EXPECT_EQ(bare->GetStageName(3), "[naming]-lmap#0001");
    EXPECT_NE(scene.FindTexture("[naming]-lmap#0000"), nullptr);
    EXPECT_NE(scene.FindTexture("[naming]-lmap#0001"), nullptr);
    EXPECT_NE(level->GetSkyBox(), nullptr);

    // geometry, 6 materials, crate, probe, barrel, teleport, path, wind
    ASSERT_EQ(level->GetObjectCount(), 13);
    // This line counts what ended up in the level, while the next counts the object records,
    // including the two that were skipped.
    EXPECT_TRUE(Logged("Level loaded: 13 objects"));
    EXPECT_TRUE(Logged("Loading [5] objects"));
    // The geometry is object 0 and the six materials are 1 to 6, so the placed objects start at 7.
    // A change in the number of materials shifts the indices used below.
    CSceneObject* crate = level->GetObject(7);
    ASSERT_NE(crate->AsModelObject(), nullptr); // no class "crate": a plain model object
    EXPECT_EQ(crate->GetProperty("name"), "crate01");
    EXPECT_EQ(crate->GetProperty("parent"), "root");
    const Vec3 placed = crate->AsModelObject()->GetLocalMatrix().GetTranslation();
    EXPECT_FLOAT_EQ(placed.x, 10.0f);
    EXPECT_FLOAT_EQ(placed.z, 5.0f);
    CSceneObject* probe = level->GetObject(8);
    EXPECT_EQ(probe->AsModelObject(), nullptr); // made by the factory
    EXPECT_FALSE(probe->HasProperty("name"));
    CSceneObject* barrel = level->GetObject(9);
    ASSERT_NE(barrel->AsModelObject(), nullptr);
    EXPECT_FALSE(barrel->HasProperty("name"));
    CSceneObject* teleport = level->GetObject(10);
    ASSERT_NE(teleport->AsTeleport(), nullptr);
    EXPECT_EQ(teleport->GetProperty("name"), "gate");
    EXPECT_EQ(teleport->GetProperty("parent"), "wall");
    EXPECT_NE(teleport->AsTeleport()->GetRecord(), nullptr);
    CAIPath* path = level->GetObject(11)->AsAIPath();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetPoints().size(), 2u);
    EXPECT_EQ(path->GetWidth(), 8);

    // The first two placed objects give the level's start positions.
    CLevelData* geometry = level->GetGeometry();
    ASSERT_EQ(geometry, level->GetObject(0));
    EXPECT_TRUE(geometry->startPositionSet[0]);
    EXPECT_TRUE(geometry->startPositionSet[1]);
    // The crate sits at key 0, which gives x 10. The three records after it all name key 1, which
    // gives x -4.
    EXPECT_FLOAT_EQ(geometry->startPosition[0].x, 10.0f);
    EXPECT_FLOAT_EQ(geometry->startPosition[1].x, -4.0f);
}

TEST_F(LevelLoadingTest, ActivateLevelCallsTheHooksInOrder)
{
    qimScene& scene = LevelScene();
    InstallController<JournalController>(scene);
    // A hook is found by the level's name, so these two apply to "arena" only.
    const char* hooks = "function _arena_SwitchLevel(on) print('hook: SwitchLevel ' .. on) end\n"
                        "function _arena_InitialUpdate() print('hook: InitialUpdate') end\n";
    ASSERT_EQ(scene.GetScriptHost()->RunBuffer(&scene, hooks, std::strlen(hooks), nullptr), 0);
    ASSERT_TRUE(scene.LoadEmptyLevel("arena"));
    auto* object = new JournalObject("object");
    scene.InsertObject(object, scene.FindLevel("arena"), true);

    // Without a device the activation could not create device objects, and that step would be
    // missing from the sequence.
    auto system = pg::CreateRecordingSystem();
    pg::PresentParams params;
    params.backBufferWidth = 64;
    params.backBufferHeight = 64;
    ASSERT_TRUE(scene.CreateDevice(system.Get(), params, 0, pg::kCreateHardwareVertexProcessing));

    // Clears what loading and device creation have logged, so the journal holds the activation
    // alone.
    DeleteLogFile();
    ASSERT_TRUE(scene.ActivateLevel("arena"));
    ASSERT_TRUE(scene.DeviceObjectsExist());
    std::vector<std::string> journal;
    for (const std::string& line : Log()) {
        // Keeps lines with a prefix such as "hook: " and drops those that start with a script path
        // or with "Engine: ". rfind with position 0 matches only at the start of a line.
        if (line.find(": ") != std::string::npos && line.rfind("scripts\\", 0) != 0 &&
            line.rfind("Engine: ", 0) != 0)
            journal.push_back(line);
    }
    // The controller and the start hook come before the object's device objects, and SwitchLevel
    // comes last, so an object can count on its device objects when it is told that it enters.
    EXPECT_EQ(journal, (std::vector<std::string>{"controller: InitialUpdate arena", "controller: OnLevelStart",
                                                 "hook: InitialUpdate", "object: CreateDeviceObjects",
                                                 "hook: SwitchLevel 1", "object: SwitchLevel 1"}));

    // An unknown name leaves no level current, after the old level's hooks.
    DeleteLogFile();
    // Succeeds although no such level exists. The old level is still left properly, its script
    // hook first and then its objects, both with 0.
    EXPECT_TRUE(scene.ActivateLevel("nowhere"));
    EXPECT_EQ(scene.GetCurrentLevel(), nullptr);
    journal.clear();
    for (const std::string& line : Log()) {
        if (line.rfind("hook: ", 0) == 0 || line.rfind("object: ", 0) == 0 || line.rfind("controller: ", 0) == 0)
            journal.push_back(line);
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"hook: SwitchLevel 0", "object: SwitchLevel 0"}));
}

TEST_F(LevelLoadingTest, LevelScriptRunsOnceAndStartScriptEveryStart)
{
    WriteScript("arena.lua", "print('level script')\n");
    WriteScript("arena_s.lua", "print('start script')\n");
    qimScene& scene = LevelScene();
    InstallController<CLevelController>(scene);
    ASSERT_TRUE(scene.LoadEmptyLevel("arena"));
    ASSERT_TRUE(scene.LoadEmptyLevel("other"));
    // Going to "other" and back makes the second activation of "arena" a new start. arena_s.lua
    // therefore runs twice, while arena.lua has already been run for this level and is not
    // repeated.
    ASSERT_TRUE(scene.ActivateLevel("arena"));
    ASSERT_TRUE(scene.ActivateLevel("other"));
    ASSERT_TRUE(scene.ActivateLevel("arena"));
    EXPECT_EQ(Count("level script"), 1);
    EXPECT_EQ(Count("start script"), 2);
    EXPECT_TRUE(scene.FindLevel("arena")->IsLevelScriptRun());
}

TEST_F(LevelLoadingTest, SwitchRequestWaitsForDeviceObjects)
{
    qimScene& scene = LevelScene();
    ASSERT_TRUE(scene.LoadEmptyLevel("arena"));
    // Only notes the name; the switch itself happens in ProcessLevelRequests.
    scene.RequestLevelSwitch("arena");
    // No device: the switch runs but stays pending, and is tried again every frame.
    EXPECT_FALSE(scene.ProcessLevelRequests());
    ASSERT_NE(scene.GetPendingSwitch(), nullptr);
    EXPECT_EQ(*scene.GetPendingSwitch(), "arena");
    EXPECT_FALSE(scene.ProcessLevelRequests());
    ASSERT_NE(scene.GetPendingSwitch(), nullptr);

    auto system = pg::CreateRecordingSystem();
    pg::PresentParams params;
    params.backBufferWidth = 64;
    params.backBufferHeight = 64;
    ASSERT_TRUE(scene.CreateDevice(system.Get(), params, 0, pg::kCreateHardwareVertexProcessing));
    // With a device the switch can complete, so the same pending request now succeeds and is
    // cleared.
    EXPECT_TRUE(scene.ProcessLevelRequests());
    EXPECT_EQ(scene.GetPendingSwitch(), nullptr);
    EXPECT_EQ(scene.GetCurrentLevel(), scene.FindLevel("arena"));
    EXPECT_TRUE(scene.ProcessLevelRequests()); // nothing pending

    // A release of the current level leaves no level.
    scene.RequestLevelRelease("arena");
    EXPECT_TRUE(scene.ProcessLevelRequests());
    EXPECT_EQ(scene.GetPendingRelease(), nullptr);
    EXPECT_EQ(scene.FindLevel("arena"), nullptr);
    EXPECT_EQ(scene.GetCurrentLevel(), nullptr);
    // The name has left the table, so a second release finds nothing and reports false.
    EXPECT_FALSE(scene.ReleaseLevel("arena"));
}

TEST_F(LevelLoadingTest, ReleasingALevelWaitsForItsLoadingThread)
{
    qimScene& scene = LevelScene();
    source.objects.push_back(FakeLevelSource::Object("crate", 0, 0, 0xFFFF));
    source.keys.push_back(FakeLevelSource::Key(0, 0, 0));
    source.Hold();
    ASSERT_TRUE(scene.StartLevelLoading("", "arena"));
    ASSERT_TRUE(source.WaitUntilLoadStarted());
    // ReleaseLevel blocks this thread until the load ends, so another thread has to let the load
    // go. The short sleep gives the release time to begin waiting first.
    std::thread releaser([this] {
        platform::Sleep(1);
        source.Release();
    });
    // Released while the thread may still run: the release joins it first (ASan and
    // TSan see any overlap).
    EXPECT_TRUE(scene.ReleaseLevel("arena"));
    releaser.join();
    EXPECT_EQ(scene.FindLevel("arena"), nullptr);

    // The same for the scene's own teardown.
    source.Hold();
    ASSERT_TRUE(scene.StartLevelLoading("", "second"));
    ASSERT_TRUE(source.WaitUntilLoadStarted());
    std::thread late([this] {
        platform::Sleep(1);
        source.Release();
    });
    scene.DestroyAllLevels();
    late.join();
    EXPECT_EQ(scene.FindLevel("second"), nullptr);
}

TEST_F(LevelLoadingTest, EmptyLevelHasWindAndNoGeometry)
{
    qimScene& scene = LevelScene();
    ASSERT_TRUE(scene.LoadEmptyLevel("arena"));
    EXPECT_TRUE(scene.LoadEmptyLevel("arena")); // already there
    CLoadedLevel* level = scene.FindLevel("arena");
    EXPECT_EQ(scene.GetLevelState("arena"), 1);
    EXPECT_EQ(level->GetGeometry(), nullptr);
    ASSERT_EQ(level->GetObjectCount(), 1); // the wind, taken in by the initialisation
    CSceneObject* wind = level->GetObject(0);
    // The wind's Render returns 1 while it is on. The console command switches it off, after which
    // it returns 0.
    EXPECT_EQ(wind->Render(nullptr, &scene), 1);
    CommandArgs args;
    args.words = {"twu"};
    wind->OnCommand(&scene, kMsgConsoleLine, &args);
    EXPECT_EQ(wind->Render(nullptr, &scene), 0);
    EXPECT_TRUE(Logged("Wind OFF"));
    // The level was loaded but never activated, so there is no current level to take geometry
    // from.
    EXPECT_EQ(GetCurrentLevelData(&scene), nullptr);
}
