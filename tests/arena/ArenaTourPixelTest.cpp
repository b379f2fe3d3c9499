// Every arena of the arena table, each in a process of its own: its scripts and every
// file they load are there and parse; a game starts in it, runs its frames and plays a
// fool's mate to the end, where the tornado sweeps in; the log holds no error. The shot
// after the start (and the same frame with only the board and the figures, as in an
// empty level) is kept as arena-shots/arenas/<level>.png for the contact sheet.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cctype>
#include <regex>
#include <set>
#include <thread>

#include "ArenaGameFixture.h"
#include "ArenaShots.h"
#include "audio/SoundManager.h"
#include "core/PackStream.h"
#include "core/PmFile.h"
#include "env/Flock.h"
#include "env/Flowers.h"
#include "env/FlyingPapers.h"
#include "env/ForceFields.h"
#include "env/PaperParticle.h"
#include "env/MovableTris.h"
#include "env/ParticleSource.h"
#include "env/RippleGrid.h"
#include "env/SkyDome.h"
#include "env/Water.h"
#include "game/ArenaTable.h"
#include "game/Tornado.h"
#include "gui/GUIManager.h"
#include "platform/gfx/GfxMaths.h"
#include "render/DeviceMatrix.h"

namespace {

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The log's lines that tell of a failure.
std::vector<std::string> ErrorLines(const std::string& log)
{
    static const char* const kMarks[] = {"error", "cannot", "not found", "failed", "refused", "unknown",
                                         "missing", "invalid", "no such"};
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < log.size()) {
        std::size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(at, end - at);
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        // The network layer reports its state as its "last error", "No error" when well.
        if (lower.find("no error") != std::string::npos) {
            at = end + 1;
            continue;
        }
        for (const char* mark : kMarks) {
            if (lower.find(mark) != std::string::npos) {
                found.push_back(line);
                break;
            }
        }
        at = end + 1;
    }
    return found;
}

// What each arena is meant to show besides its scenery: paper sheets and leaves on its
// ground, a flock (its model and size), particle sources running (by sprite), glass that
// shatters, planets in the sky dome, the sea with its ripples and foam, the weather.
struct ArenaEffects {
    const char* level;
    bool papers, flowers;
    const char* flock;
    int32_t members;
    std::vector<std::pair<std::string, int32_t>> sources;
    bool glass, planets, sea, weather;
};

const std::vector<ArenaEffects>& EffectsTable()
{
    static const std::vector<ArenaEffects> table = {
        {"sands", true, false, nullptr, 0, {{"dust", 4}}, false, false, false, false},
        {"forest", true, true, "bird", 10, {}, false, false, false, false},
        {"cemetary", false, false, "bat", 8, {}, true, true, false, false},
        {"ruin", true, false, nullptr, 0, {{"dust", 2}}, false, false, false, false},
        {"moria", false, false, nullptr, 0, {}, false, false, false, false},
        {"icelava", false, false, nullptr, 0, {{"snowflake", 4}, {"smoke", 4}}, false, false, false, false},
        {"skyfly", false, false, "bird", 12, {}, false, false, false, false},
        {"ocean", false, false, "bird", 8, {}, false, false, true, false},
        {"cave", false, false, "bat", 10, {}, false, false, false, false},
        {"desert", true, false, nullptr, 0, {{"dust", 3}}, false, false, false, true},
    };
    return table;
}

template <class T>
std::vector<T*> ObjectsOf(CLoadedLevel* level)
{
    std::vector<T*> found;
    for (int32_t i = 0; level && i < level->GetObjectCount(); ++i) {
        if (auto* object = dynamic_cast<T*>(level->GetObject(i)))
            found.push_back(object);
    }
    return found;
}

// Where the live sheets of the papers are against the ground under them: how many lie
// on it (within 40 units) and how many are off it (below, or no ground under them); and
// the highest any is above its ground.
struct Sheets {
    int32_t lying = 0, off = 0;
    float highest = 0.0f;
};

Sheets SheetsOnTheGround(CLoadedLevel* level, CFlyingPapers* papers)
{
    Sheets sheets;
    for (const auto& sheet : papers->GetSheets()) {
        if (!sheet->IsAlive() || sheet->IsGroundingPending())
            continue;
        const Vec3 at = sheet->GetPosition();
        PickResult hit;
        if (!level->IntersectRay(hit, Vec3(at.x, 5000.0f, at.z), Vec3(at.x, -5000.0f, at.z)) ||
            at.y < hit.point.y - 40.0f) {
            ++sheets.off;
            continue;
        }
        sheets.highest = std::max(sheets.highest, at.y - hit.point.y);
        if (at.y <= hit.point.y + 40.0f)
            ++sheets.lying;
    }
    return sheets;
}

class ArenaTourPixelTest : public ArenaGameFixture, public ::testing::WithParamInterface<std::string> {
protected:
    void ExpectPlanetsInTheFirstView();
    void ExpectFlockInTheFirstView();
    void ExpectTheCoveredDomeLeavesTheViewAsItIs();
    void ExpectStillNightAnHourIn();
    // The script parses as Lua; the reason when not.
    static std::string ParseError(const fs::path& path)
    {
        lua_State* L = luaL_newstate();
        std::string error;
        if (luaL_loadfile(L, path.string().c_str()) != LUA_OK)
            error = lua_tostring(L, -1);
        lua_close(L);
        return error;
    }

    // Checks the script and everything it names: the scripts it runs, the scenery pieces
    // of ArenaFill (a mesh that reads and its picture), the sounds it plays.
    void CheckScript(const fs::path& folder, const std::string& name, std::set<std::string>& seen)
    {
        if (!seen.insert(name).second)
            return;
        const fs::path path = folder / "scripts" / name;
        ASSERT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(ParseError(path), "") << path;
        const std::string text = ReadText(path);
        static const std::regex run(R"(run scripts\\\\(\w+\.lua))");
        for (std::sregex_iterator it(text.begin(), text.end(), run), end; it != end; ++it)
            CheckScript(folder, (*it)[1].str(), seen);
        static const std::regex fill(R"x(ArenaFill\("(\w+)",\s*\{([^}]*)\})x");
        static const std::regex literal(R"x("(\w+)")x");
        for (std::sregex_iterator it(text.begin(), text.end(), fill), end; it != end; ++it) {
            const std::string pieces = (*it)[2].str();
            int count = 0;
            for (std::sregex_iterator p(pieces.begin(), pieces.end(), literal); p != end; ++p, ++count)
                CheckPiece(folder, (*p)[1].str());
            EXPECT_GE(count, 2) << name << ": an arena has at least a ground and a sky";
        }
        static const std::regex sound(R"x("(sounds\\\\[\w\\]+\.wav)")x");
        for (std::sregex_iterator it(text.begin(), text.end(), sound), end; it != end; ++it) {
            std::string file = (*it)[1].str();
            file = std::regex_replace(file, std::regex(R"(\\\\)"), "/");
            EXPECT_TRUE(fs::exists(folder / file)) << name << " plays " << file;
        }
    }

    // The frame as an empty level would show it: the board and the figures alone, in
    // clear air on black.
    gfx::Image EmptyLevelShot()
    {
        qimScene& scene = Scene();
        const bool fog = scene.IsFogOn();
        const float start = scene.GetFogStart(), end = scene.GetFogEnd(), density = scene.GetFogDensity();
        const float* colour = scene.GetFogColor();
        const float r = colour[0], g = colour[1], b = colour[2];
        const uint32_t clear = scene.GetClearColor();
        const bool clearTarget = scene.IsClearTarget();
        scene.SetFog(false, start, end, density, r, g, b);
        scene.SetClearColor(0, true);
        const gfx::Image empty = ShotWithout([](CModelObject* model) {
            const bool board = model->GetTemplate() &&
                               model->GetTemplate()->GetName().find("chessboard") != std::string::npos;
            return !board && dynamic_cast<CMyrrowenFigure*>(model) == nullptr;
        });
        scene.SetFog(fog, start, end, density, r, g, b);
        scene.SetClearColor(clear, clearTarget);
        return empty;
    }

    static void CheckPiece(const fs::path& folder, const std::string& piece)
    {
        const fs::path mesh = folder / "models" / (piece + ".pm");
        PackStream* stream = PackStreamOpen(mesh.string().c_str(), "rb");
        ASSERT_NE(stream, nullptr) << mesh;
        PmMesh pm;
        std::string error;
        EXPECT_TRUE(ReadPm(stream, pm, error)) << mesh << ": " << error;
        PackStreamClose(stream);
        EXPECT_GT(pm.triangles.size(), 0u) << mesh;
        // Each material is painted with the picture of its name (a piece cut from
        // another, such as a sea floor, shares that one's picture).
        EXPECT_FALSE(pm.materials.empty()) << mesh;
        for (const PMMaterial& material : pm.materials) {
            const fs::path picture = folder / "textures" / (std::string(material.name) + ".tga");
            EXPECT_GT(ArenaShots::Load(picture).width, 0u) << picture << " of " << mesh;
        }
    }
};

TEST_P(ArenaTourPixelTest, LoadsPlaysToTheTornadoAndLeavesItsShot)
{
    const std::string level = GetParam();
    ASSERT_GE(FindArenaByLevelName(level), 0) << level;
    std::set<std::string> seen;
    CheckScript(m_folder.Path(), level + ".lua", seen);
    CheckScript(m_folder.Path(), level + "_s.lua", seen);
    if (HasFatalFailure())
        return;

    QuickStartOptions options;
    options.arena = level;
    std::string error;
    ASSERT_TRUE(SplitMoveList("f2f3 e7e5 g2g4 d8h4", options.moves, error));
    CQuickStart* quick = Start(options);
    int frames = 0;
    bool shot = false;
    Sheets startPapers;
    ASSERT_TRUE(Play(quick, [&] {
        ++frames;
        CMyrrowenApplication* application = GetGameApplication(&Scene());
        if (!shot && quick->GetBoard() && application->GetFader()->GetAlpha() == 0.0f) {
            shot = true;
            const gfx::Image start = Shot();
            const gfx::Image empty = EmptyLevelShot();
            ASSERT_TRUE(ArenaShots::Save(start, level));
            const std::vector<CFlyingPapers*> papers = ObjectsOf<CFlyingPapers>(Scene().GetCurrentLevel());
            if (!papers.empty())
                startPapers = SheetsOnTheGround(Scene().GetCurrentLevel(), papers[0]);
            ASSERT_TRUE(ArenaShots::Save(empty, level + "-empty"));
            ExpectPlanetsInTheFirstView();
            ExpectFlockInTheFirstView();
            ExpectTheCoveredDomeLeavesTheViewAsItIs();
        }
    })) << Log();
    ASSERT_EQ(quick->GetState(), CQuickStart::State::Finished) << quick->GetFailure() << Log();
    EXPECT_TRUE(shot);
    // The arena's ambient loop plays round the board.
    CSoundManager* sound = GetSoundManager();
    ASSERT_NE(sound, nullptr);
    EXPECT_NE(sound->FindSound("arena_ambient"), nullptr) << level;

    // The mate began the end: the arena's tornado started for dark's win and comes in.
    CScriptHost* lua = Scene().GetScriptHost();
    EXPECT_EQ(lua->GetLuaNumber("spy_tornado_calls"), 1.0f);
    EXPECT_EQ(lua->GetLuaNumber("spy_tornado_winner"), 0.0f);
    CSceneObject* tornado = nullptr;
    CLoadedLevel* current = Scene().GetCurrentLevel();
    for (int32_t i = 0; current && i < current->GetObjectCount(); ++i) {
        if (current->GetObject(i) && current->GetObject(i)->GetClassId() == kClassTornado)
            tornado = current->GetObject(i);
    }
    ASSERT_NE(tornado, nullptr);
    // Ten seconds on the funnel stands near the board; the arena has run its frames.
    // How high the tornado's vortex lifts a sheet. The vortex stays where it was made
    // whatever the funnel does; once the funnel is close, a sheet is dropped inside the
    // vortex, so that one lies in its way wherever the wind has put the others.
    float lifted = 0.0f;
    bool dropped = false;
    auto* funnel = dynamic_cast<CMyrrowenTornado*>(tornado);
    ASSERT_NE(funnel, nullptr);
    const CForceField* vortex = funnel->GetVortexField(&Scene());
    ASSERT_NE(vortex, nullptr);
    for (int frame = 0; frame < 32 || frames < 100; ++frame, ++frames) {
        m_frame->FrameTick();
        for (CFlyingPapers* papers : ObjectsOf<CFlyingPapers>(current)) {
            const Vec3 foot = funnel->GetPosition();
            if (!dropped && std::hypot(foot.x + 400.0f, foot.z - 400.0f) < 1500.0f) {
                dropped = true;
                const Vec3 centre = vortex->GetCentre();
                papers->GetSheets().front()->Place(Vec3(centre.x + 200.0f, 300.0f, centre.z - 200.0f));
            }
            lifted = std::max(lifted, SheetsOnTheGround(current, papers).highest);
        }
    }
    const gfx::Image funnelShot = Shot();
    ASSERT_TRUE(ArenaShots::Save(funnelShot, level + "-tornado"));
    tornado->SetRenderable(false);
    Scene().RenderFrame();
    const gfx::Image without = Shot();
    tornado->SetRenderable(true);
    EXPECT_GT(Compare(funnelShot, without).pixels, static_cast<int32_t>(funnelShot.width * funnelShot.height) / 50);

    // The arena's own effects, after its frames.
    const ArenaEffects* effects = nullptr;
    for (const ArenaEffects& e : EffectsTable())
        effects = level == e.level ? &e : effects;
    ASSERT_NE(effects, nullptr) << level << " has no row in the effects table";
    const std::vector<CFlyingPapers*> papers = ObjectsOf<CFlyingPapers>(current);
    ASSERT_EQ(papers.size(), effects->papers ? 1u : 0u) << level;
    if (effects->papers) {
        // At the start the sheets lay on the ground; at the end the tornado has swept
        // some of them up.
        EXPECT_GE(startPapers.lying, 3) << level;
        EXPECT_EQ(startPapers.off, 0) << level;
        EXPECT_GT(lifted, 30.0f) << level;
    }
    // The meadow's flowers: the level's cache read, the clusters near the camera drawn.
    CFlowerSubsystem* flowers = Scene().GetFlowers();
    const size_t flowerCount = flowers ? flowers->GetFlowers().size() : 0u;
    if (effects->flowers) {
        EXPECT_GE(flowerCount, 400u) << level;
        Scene().RenderFrame();
        EXPECT_FALSE(flowers->GetVisibleClusters().empty()) << level;
    } else {
        EXPECT_EQ(flowerCount, 0u) << level;
    }
    const std::vector<CFlock*> flocks = ObjectsOf<CFlock>(current);
    if (effects->flock) {
        ASSERT_EQ(flocks.size(), 1u) << level;
        EXPECT_EQ(flocks[0]->GetMemberCount(), effects->members) << level;
        int32_t flying = 0;
        std::string heights;
        for (CModelObject* model : ObjectsOf<CModelObject>(current)) {
            const std::string name = model->GetTemplate() ? model->GetTemplate()->GetName() : "";
            const float y = model->GetWorldMatrix().GetTranslation().y;
            if (name.find(effects->flock) == std::string::npos || !model->IsRenderable())
                continue;
            heights += " " + std::to_string(static_cast<int>(y));
            // Members fly above the ground, under the camera's farthest reach.
            flying += y > 0.0f && y < 3000.0f ? 1 : 0;
        }
        EXPECT_EQ(flying, effects->members) << level << ": " << effects->flock << "s in the sky at" << heights;
    } else {
        EXPECT_TRUE(flocks.empty()) << level;
    }
    for (const auto& [sprite, count] : effects->sources) {
        int32_t running = 0;
        for (CParticleSource* source : ObjectsOf<CParticleSource>(current))
            running += source->Desc().TextureName() == sprite && !source->GetParticles().empty() ? 1 : 0;
        EXPECT_GE(running, count) << level << ": " << sprite;
    }
    EXPECT_EQ(Scene().IsWeatherEnabled(), effects->weather) << level;
    const std::vector<CMovableTris*> shards = ObjectsOf<CMovableTris>(current);
    EXPECT_EQ(shards.size(), effects->glass ? 1u : 0u) << level;
    if (effects->glass && !shards.empty()) {
        // The tornado breaks the panes when it passes; broken now if it has not yet.
        ASSERT_EQ(luaL_dostring(lua->GetState(), "ShatterGlass(arena_made.cemetary.glass)"), LUA_OK);
        EXPECT_GT(shards[0]->GetCount(), 20) << level;
        ASSERT_EQ(luaL_dostring(lua->GetState(), "glass_shown = GetRenderable(arena_made.cemetary.glass)"), LUA_OK);
        EXPECT_EQ(lua->GetLuaNumber("glass_shown"), 0.0f);
    }
    EXPECT_EQ(Scene().IsSkyDomeEnabled(), effects->planets || effects->sea) << level;
    EXPECT_EQ(!Scene().GetSkyDome()->GetPlanets().empty(), effects->planets) << level;
    qimWater* water = Scene().GetLevelWater();
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->IsRenderable(), effects->sea) << level;
    if (effects->sea) {
        EXPECT_EQ(water->GetWaterLevel(), -70.0f);
        // No crest rises through the sand round the board (level -20).
        float crest = -1e9f;
        for (int frame = 0; frame < 20; ++frame) {
            m_frame->FrameTick();
            for (const Vec3& p : water->GetMesh().positions)
                crest = std::max(crest, p.y + water->GetSurfaceBase());
        }
        EXPECT_LT(crest, -20.0f) << "the sea shows through the beach";
        ASSERT_NE(water->GetRippleGrid(), nullptr);
        float ripple = 0.0f, foam = 0.0f;
        const CRippleGrid* grid = water->GetRippleGrid();
        for (int32_t i = 0; i < grid->GetSize() * grid->GetSize(); ++i)
            ripple = std::max(ripple, std::fabs(grid->GetHeights()[i]));
        for (float f : water->GetCells().foam)
            foam = std::max(foam, f);
        EXPECT_GT(ripple, 0.0f) << "the drops ring the sea";
        EXPECT_GT(foam, 0.0f) << "the folds foam";
        EXPECT_EQ(Scene().GetProperty("GodRays"), "2");
        EXPECT_NE(water->GetBlurredReflection(), nullptr) << "the sea mirrors the sky blurred";

        // The idle orbit's dive: under the waves the sun's rays show 30 s into a game
        // left alone (8 s before the orbit starts, 22 s of orbit), once the tornado of
        // the game's end is gone.
        ASSERT_EQ(luaL_dostring(lua->GetState(), "tornado_Off() arena_orbit_time = ArenaOrbitTime "
                                                 "ArenaOrbitTime = function() return 22 end"),
                  LUA_OK);
        for (int frame = 0; frame < 3; ++frame)
            m_frame->FrameTick();
        Scene().RenderFrame();
        EXPECT_TRUE(water->IsUnderwater()) << "the camera dives";
        const gfx::Image under = Shot();
        ASSERT_TRUE(ArenaShots::Save(under, level + "-under-water"));
        Scene().SetProperty("GodRays", "0");
        Scene().RenderFrame();
        EXPECT_GT(Compare(under, Shot()).pixels, 2000) << "the rays show";
        Scene().SetProperty("GodRays", "2");
        ASSERT_EQ(luaL_dostring(lua->GetState(), "ArenaOrbitTime = arena_orbit_time"), LUA_OK);
    }

    // A night sky's planets: the camera turned towards the first shows it over the dome.
    tlSkyDome* sky = Scene().GetSkyDome();
    if (Scene().IsSkyDomeEnabled() && !sky->GetPlanets().empty()) {
        const Vec3 d = sky->PlanetDirection(sky->GetPlanets().front());
        const std::string turn = "LookAt_modifier = function() return -400, 300, 400, " + std::to_string(-400 + d.x * 1000) +
                                 ", " + std::to_string(300 + d.y * 1000) + ", " + std::to_string(400 + d.z * 1000) + " end";
        ASSERT_EQ(luaL_dostring(lua->GetState(), turn.c_str()), LUA_OK);
        for (int frame = 0; frame < 3; ++frame)
            m_frame->FrameTick();
        tornado->SetRenderable(false);
        Scene().RenderFrame();
        const gfx::Image planets = Shot();
        ASSERT_TRUE(ArenaShots::Save(planets, level + "-sky"));
        sky->ClearPlanets();
        Scene().RenderFrame();
        const gfx::Image bare = Shot();
        EXPECT_GT(Compare(planets, bare).pixels, 100) << level << ": the planet shows in the sky";
        ExpectStillNightAnHourIn();
    }

    std::string errors;
    for (const std::string& line : ErrorLines(Log()))
        errors += line + "\n";
    EXPECT_EQ(errors, "") << level;
}

void ArenaTourPixelTest::ExpectPlanetsInTheFirstView()
{
    // A night sky's planets are in the game's first view, in the sky clear of the game's
    // windows: a player sees them without turning the camera.
    tlSkyDome* sky = Scene().GetSkyDome();
    if (!Scene().IsSkyDomeEnabled() || sky->GetPlanets().empty())
        return;
    const Matrix4 inverseView = Scene().GetMatrix(2);
    const Vec3 eye = inverseView.GetTranslation();
    const gfx::Matrix projection = ToDeviceMatrix(Scene().GetMatrix(3));
    const gfx::Matrix view = ToDeviceMatrix(Scene().GetMatrix(1));
    const gfx::Matrix world = gfx::MatrixIdentity();
    const gfx::Viewport& screen = Scene().GetViewport();
    for (const SkyPlanet& planet : sky->GetPlanets()) {
        const Vec3 q = eye + sky->PlanetDirection(planet) * 1000.0f;
        const gfx::Vector3 s = gfx::Vec3Project({q.x, q.y, q.z}, screen, &projection, &view, &world);
        SCOPED_TRACE(planet.textureName + " at " + std::to_string(s.x) + "," + std::to_string(s.y));
        EXPECT_TRUE(s.z > 0.0f && s.z < 1.0f && s.x >= 0.0f && s.y >= 0.0f && s.x < static_cast<float>(screen.width) &&
                    s.y < static_cast<float>(screen.height))
            << "off the screen";
        for (const char* name : {"ChessBoard", "Captured", "Game Status"}) {
            const GUIElement* window = Scene().GetGUIManager()->FindWindowByName(name);
            if (!window || !window->IsVisible())
                continue;
            const GUIRect r = window->GetRect();
            EXPECT_FALSE(s.x >= static_cast<float>(r.x) && s.x < static_cast<float>(r.x + r.w) &&
                         s.y >= static_cast<float>(r.y) && s.y < static_cast<float>(r.y + r.h))
                << "under " << name;
        }
    }
}

void ArenaTourPixelTest::ExpectFlockInTheFirstView()
{
    // The birds of a flock are drawn where the game's first view shows them: the frame
    // changes when they alone are left out.
    std::vector<CModelObject*> members;
    for (CModelObject* model : ObjectsOf<CModelObject>(Scene().GetCurrentLevel())) {
        const std::string name = model->GetTemplate() ? model->GetTemplate()->GetName() : "";
        if (name.find("bird") != std::string::npos && model->IsRenderable())
            members.push_back(model);
    }
    if (members.empty())
        return;
    Scene().RenderFrame();
    const gfx::Image with = Shot();
    for (CModelObject* member : members)
        member->SetRenderable(false);
    Scene().RenderFrame();
    const gfx::Image without = Shot();
    for (CModelObject* member : members)
        member->SetRenderable(true);
    EXPECT_GT(Compare(with, without).pixels, 30) << "the birds show";
}

void ArenaTourPixelTest::ExpectTheCoveredDomeLeavesTheViewAsItIs()
{
    // Where a painted sky covers the dome, the dome is left out of the view, and nothing
    // shows where it would have been drawn: the frame cleared to magenta shows none of it.
    tlSkyDome* sky = Scene().GetSkyDome();
    if (!Scene().IsSkyDomeEnabled() || !sky->IsCovered())
        return;
    const uint32_t clearColor = Scene().GetClearColor();
    const bool clearTarget = Scene().IsClearTarget();
    Scene().SetClearColor(0xFF00FFu, true);
    const int32_t coveredTriangles = Scene().RenderFrame();
    const gfx::Image covered = Shot();
    sky->SetCovered(false);
    const int32_t drawnTriangles = Scene().RenderFrame();
    sky->SetCovered(true);
    Scene().SetClearColor(clearColor, clearTarget);
    EXPECT_GE(drawnTriangles - coveredTriangles, static_cast<int32_t>(sky->GetVertexCount()))
        << "the covered dome is drawn all the same";
    int32_t magenta = 0;
    for (uint32_t y = 0; y < covered.height; ++y)
        for (uint32_t x = 0; x < covered.width; ++x) {
            const uint8_t* p = covered.Pixel(x, y);
            magenta += p[0] > 200 && p[1] < 60 && p[2] > 200 ? 1 : 0;
        }
    EXPECT_EQ(magenta, 0) << "the painted sky leaves a gap where the dome would show";
}

void ArenaTourPixelTest::ExpectStillNightAnHourIn()
{
    // A night arena stays night for an hour of play: its sky moves on by its step at every
    // colour pass (2.5 s). The camera looks at the sky low over the horizon.
    tlSkyDome* sky = Scene().GetSkyDome();
    const float start = sky->GetTime();
    const float perMinute = sky->GetTimeStep() * 60.0f / 2.5f;
    sky->SetPassDuration(0);
    sky->SetTimeStep(0.0f);
    auto skyAt = [&](float hour) {
        sky->SetTime(hour);
        for (int i = 0; i < 400 && std::fabs(sky->GetTime() - std::fmod(hour, 24.0f)) > 0.01f; ++i) {
            m_frame->FrameTick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (int i = 0; i < 3; ++i)
            m_frame->FrameTick();
        Scene().RenderFrame();
        const gfx::Image shot = Shot();
        // The middle of the frame's top quarter, between the game's windows.
        double sum = 0.0;
        int count = 0;
        for (uint32_t y = 0; y < shot.height / 4; ++y) {
            for (uint32_t x = shot.width * 35 / 100; x < shot.width * 73 / 100; ++x) {
                const uint8_t* p = shot.Pixel(x, y);
                sum += 0.0722 * p[0] + 0.7152 * p[1] + 0.2126 * p[2];
                ++count;
            }
        }
        return count > 0 ? sum / count : 0.0;
    };
    double darkest = 1e9, brightest = 0.0;
    for (int minutes = 0; minutes <= 60; minutes += 10) {
        const float hour = start + perMinute * static_cast<float>(minutes);
        const double brightness = skyAt(hour);
        darkest = std::min(darkest, brightness);
        brightest = std::max(brightest, brightness);
        EXPECT_LT(brightness, 60.0) << "the sky at " << hour << " h, " << minutes << " minutes of play in";
    }
    EXPECT_GT(skyAt(12.0f), brightest + 40.0) << "the same measure tells day from night";
}

std::vector<std::string> ArenaLevels()
{
    std::vector<std::string> levels;
    for (int32_t i = 0; i < kArenaCount; ++i)
        levels.push_back(GetArena(i)->levelName);
    return levels;
}

INSTANTIATE_TEST_SUITE_P(Arenas, ArenaTourPixelTest, ::testing::ValuesIn(ArenaLevels()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
