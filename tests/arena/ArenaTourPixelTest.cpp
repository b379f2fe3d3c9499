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

#include "ArenaGameFixture.h"
#include "ArenaShots.h"
#include "audio/SoundManager.h"
#include "core/PackStream.h"
#include "core/PmFile.h"
#include "game/ArenaTable.h"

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

class ArenaTourPixelTest : public ArenaGameFixture, public ::testing::WithParamInterface<std::string> {
protected:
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
        const fs::path picture = folder / "textures" / (piece + ".tga");
        EXPECT_GT(ArenaShots::Load(picture).width, 0u) << picture;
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
    ASSERT_TRUE(Play(quick, [&] {
        ++frames;
        CMyrrowenApplication* application = GetGameApplication(&Scene());
        if (!shot && quick->GetBoard() && application->GetFader()->GetAlpha() == 0.0f) {
            shot = true;
            const gfx::Image start = Shot();
            const gfx::Image empty = EmptyLevelShot();
            ASSERT_TRUE(ArenaShots::Save(start, level));
            ASSERT_TRUE(ArenaShots::Save(empty, level + "-empty"));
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
    for (int frame = 0; frame < 32 || frames < 100; ++frame, ++frames)
        m_frame->FrameTick();
    const gfx::Image funnel = Shot();
    ASSERT_TRUE(ArenaShots::Save(funnel, level + "-tornado"));
    tornado->SetRenderable(false);
    Scene().RenderFrame();
    const gfx::Image without = Shot();
    tornado->SetRenderable(true);
    EXPECT_GT(Compare(funnel, without).pixels, static_cast<int32_t>(funnel.width * funnel.height) / 50);

    std::string errors;
    for (const std::string& line : ErrorLines(Log()))
        errors += line + "\n";
    EXPECT_EQ(errors, "") << level;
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
