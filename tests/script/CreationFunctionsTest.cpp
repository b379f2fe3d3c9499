// Object creation and scene set-up from scripts.
#include <memory>

#include "ModelScriptTestSupport.h"
#include "gui/GUIElement.h"
#include "gui/GUIManager.h"
#include "physics/Car.h"
#include "physics/Character.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/window/MessagePump.h"
#include "render/LightManager.h"
#include "render/RenderQueue.h"

namespace {

namespace gfx = platform::gfx;
namespace window = platform::window;

using CreationFunctionsTest = ModelScriptTest;

// A window that draws nothing.
class Panel : public GUIElement {
public:
    int32_t Draw(gfx::Device* /*device*/, qimScene* /*scene*/, const GUIRect* /*clip*/) override { return 0; }
};

// Looks through the level's current list by address. An object still waiting for a flush is not in
// that list, which is how the tests tell a pending insert from an immediate one.
bool Listed(CLoadedLevel* level, CSceneObject* object)
{
    for (int32_t i = 0; i < level->GetObjectCount(); ++i) {
        if (level->GetObject(i) == object)
            return true;
    }
    return false;
}

} // namespace

TEST_F(CreationFunctionsTest, ParticleSourcesJoinTheLevelAtTheNextFlush)
{
    // The path is escaped twice: four backslashes here are two in the Lua source and one in the
    // string the function gets.
    Lua("q = InsertParticleSource('ParticleSystems\\\\spark.psf', 1, 2, 3, 0, 0, 0, 2, 2, 2, 4, 5, 6)");
    CParticleSource* inserted = Source("q");
    ASSERT_NE(inserted, nullptr);
    EXPECT_FALSE(Listed(level, inserted));
    level->FlushPendingObjects(scene.get());
    EXPECT_TRUE(Listed(level, inserted));
    // Delay, then life time, then emission time.
    EXPECT_FLOAT_EQ(inserted->GetStartDelay(), 4.0f);
    // The last three arguments, 4, 5 and 6, must land in three separate fields; different values
    // make a swap visible.
    EXPECT_FLOAT_EQ(inserted->GetLifetime(), 5.0f);
    EXPECT_FLOAT_EQ(inserted->GetActiveTime(), 6.0f);
    EXPECT_EQ(Call("R(GetPosition(q))"), "1,2,3");
    EXPECT_EQ(Call("R(GetScale(q))"), "2,2,2");
    // The defaults emit at once and never end.
    EXPECT_FLOAT_EQ(source->GetStartDelay(), 0.0f);
    EXPECT_EQ(source->GetLifetime(), CParticleSource::kForever);
    EXPECT_EQ(source->GetActiveTime(), CParticleSource::kForever);
    EXPECT_FALSE(source->GetParticles().empty());

    // Each entry pairs a call with its expected result. A file that cannot be started gives 0 and
    // a log message, while a missing or wrongly typed argument raises a script error.
    CheckCalls({
        {"InsertParticleSource('ParticleSystems\\\\none.psf')", "0"},
        {"InsertParticleSource()", "error"},
        {"InsertParticleSource(nil)", "error"},
        {"InsertParticleSource({})", "error"},
        {"InsertParticleSource('ParticleSystems\\\\spark.psf', 'x')", "error"},
    });
    EXPECT_NE(NewLog().find("Can't start ParticleSystems\\none.psf"), std::string::npos);
}

TEST_F(CreationFunctionsTest, ClassesRegisteredForTemplateNames)
{
    // An unknown class such as 'boat' is accepted here without an error; it shows later, when
    // creating an object from that name gives null.
    CheckCalls({
        {"ClassForName('models\\\\box', 'CAR')", ""},
        {"ClassForName('models\\\\crate2', 'boat')", ""},
        {"ClassForName()", ""},
        {"ClassForName(nil, 'car')", "error"},
        {"ClassForName('x', {})", "error"},
    });
    // The template name now makes a car, in any letter case.
    std::unique_ptr<CSceneObject> car(scene->CreateObjectByClass("MODELS\\BOX"));
    // The created object is in no level, so the unique_ptr is what deletes it.
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->GetClassId(), kClassCar);
    EXPECT_EQ(scene->CreateObjectByClass("models\\crate2"), nullptr);
    // Registering the same template again replaces the earlier class: the name that made a car now
    // makes a character.
    Lua("ClassForName('models\\\\box', 'Character')");
    std::unique_ptr<CSceneObject> made(scene->CreateObjectByClass("models\\box"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClassId(), kClassCharacter);
}

TEST_F(CreationFunctionsTest, SimpleInsertsAreListedAtOnce)
{
    // Arguments are not read.
    Lua("tree = InsertTreeCollider(nil) flock = InsertFlock('x') tris = InsertMovableTris()");
    // There is no flush between the inserts and this check, unlike for particle sources, which
    // have to wait for one.
    for (const char* name : {"tree", "flock", "tris"}) {
        ASSERT_NE(Object(name), nullptr) << name;
        EXPECT_TRUE(Listed(level, Object(name))) << name;
    }
}

TEST_F(CreationFunctionsTest, NothingIsInsertedWithoutALevel)
{
    // With no level active, the insert functions return 0 to the script instead of raising an
    // error.
    scene->ActivateLevel("none");
    CheckCalls({
        {"InsertParticleSource('ParticleSystems\\\\spark.psf')", "0"},
        {"InsertObject('models\\\\crate')", "0"},
        {"InsertTreeCollider()", "0"},
        {"InsertFlock()", "0"},
        {"InsertMovableTris()", "0"},
    });
    EXPECT_NE(NewLog().find("Can't insert particle source in NULL level"), std::string::npos);
}

TEST_F(CreationFunctionsTest, LightsAndFlaresForTheFrame)
{
    // Far beyond 5000 units nothing is queued; near, full white fades and loses its low
    // five bits.
    CRenderQueue& queue = *scene->GetRenderQueue();
    // Counts are taken relative to this, so entries already in the queue do not matter.
    const int32_t before = queue.GetEntryCount();
    CheckCalls({
        {"AddFlare(6000, 0, 0, 10, 'flare')", ""},
        {"AddFlare(100, 0, 0, 10, '..\\\\secret', 0, 0, 255, 128, 0, 7)", ""},
        {"AddFlare(nil)", "error"},
        {"AddFlare(0, 0, 0, 1, {})", "error"},
        {"AddFlare(0/0, 0, 0, 10)", ""},
    });
    // Three of the calls succeed. The one at 6000 units queues nothing and the other two add an
    // entry each: the refused texture name does not stop its flare, and neither does the NaN that
    // 0/0 makes in Lua.
    ASSERT_EQ(queue.GetEntryCount(), before + 2);
    // Red 255 fades a little and is cut down to 224 (0xE0). Green 128 fades to just under 128 and
    // so drops to 96 (0x60).
    EXPECT_EQ(queue.GetEntry(before).textureFactor, 0xFFE06000u);
    EXPECT_EQ(queue.GetEntry(before).kind, 8);
    EXPECT_NE(NewLog().find("texture name outside the textures folder refused"), std::string::npos);

    CheckCalls({{"AddLight(1, 2, 3, 50, 255, 0, 0)", ""}, {"AddLight(nil)", "error"}, {"AddLight()", ""}});
    if (CLightManager* lights = scene->GetLightManager()) {
        // The coloured light and the call with no arguments both count; the call with nil fails
        // before it submits one.
        EXPECT_EQ(lights->GetSubmittedCount(), 2u);
    }
}

TEST_F(CreationFunctionsTest, WindowsShownAndHiddenByName)
{
    // Handed to the GUI manager below; the test itself does not delete it.
    auto* panel = new Panel();
    panel->SetName("Options");
    scene->GetGUIManager()->AddWindow(panel);
    // The entries run in order and share the panel's state, so moving one changes the later
    // results. 'hide' returns 1 for a window it found, so the result is not the visibility there.
    // Names and commands match in any letter case, and an unknown window gives 0.
    CheckCalls({
        {"Window('options', 'SHOW')", "1"},
        {"Window('Options', 'Visible')", "1"},
        {"Window('Options', 'hide')", "1"},
        {"Window('Options', 'visible')", "0"},
        {"Window('Options', 'toggle')", "0"},
        {"Window('Nothing', 'show')", "0"},
        {"Window('Options')", "error"},
        {"Window(nil, 'show')", "error"},
        {"Window({}, 'show')", "error"},
    });
}

TEST_F(CreationFunctionsTest, ShowGuiDrawsAFrameAndTakesOneKey)
{
    EXPECT_EQ(Call("ShowGUI(1)"), ""); // no device: nothing
    gfx::Ref<gfx::RecordingSystem> system = gfx::CreateRecordingSystem();
    gfx::PresentParams params;
    params.backBufferWidth = 64;
    params.backBufferHeight = 48;
    params.backBufferFormat = gfx::Format::X8R8G8B8;
    gfx::Ref<gfx::Device> device;
    ASSERT_EQ(system->CreateDevice(0, gfx::DeviceType::Hardware, nullptr, 0, params, device), gfx::kOk);
    scene->SetDevice(device);
    // Messages left from earlier would otherwise be taken in place of the first key posted below.
    window::ClearMessageQueue();
    Lua("keys = 0 function OnKeyDn(key) keys = keys + 1 lastkey = key end");

    window::PostMessage(nullptr, window::kWmKeyDown, 0x41, 0);
    window::PostMessage(nullptr, window::kWmKeyDown, 0x42, 0);
    // The two calls with a bad argument raise errors and draw nothing, which leaves two frames for
    // the counts below.
    CheckCalls({{"ShowGUI()", ""}, {"ShowGUI(1)", ""}, {"ShowGUI('x')", "error"}, {"ShowGUI(nil)", "error"}});
    // Two frames were drawn but one key was taken, the first one posted; the second must still be
    // in the queue.
    EXPECT_EQ(LuaNumber("keys"), 1.0);
    EXPECT_EQ(LuaNumber("lastkey"), 0x41);
    EXPECT_EQ(system->Log().CountCalls("Present"), 2u);
    EXPECT_EQ(system->Log().CountCalls("BeginScene"), 2u);
    EXPECT_EQ(system->Log().CountCalls("Clear"), 2u);
    window::Message left;
    EXPECT_TRUE(window::PeekMessage(left, window::kWmKeyDown, window::kWmKeyDown));
    EXPECT_EQ(left.wParam, 0x42u);
    // The queue outlives this test, so the remaining key is removed here.
    window::ClearMessageQueue();
    // The scene goes while the local device and system references still exist; those are released
    // when the function returns.
    scene.reset();
}

TEST_F(CreationFunctionsTest, MemStatLogsTheBufferPages)
{
    EXPECT_EQ(Call("MemStat()"), "");
    // No device has been set in this test, so both totals are 0.
    EXPECT_NE(NewLog().find("CVBManager stat: VB pages: 0, used VRAM: 0Kb"), std::string::npos);
}
