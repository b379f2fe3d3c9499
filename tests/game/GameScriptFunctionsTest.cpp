/*
 * Runs short Lua chunks against the game's script functions and checks both the script results and
 * the objects they leave in the level. A chunk stores return values in Lua globals, which the
 * tests then read as numbers, test for nil, or turn from handles back into objects. The chunks of
 * a test share one Lua state, so a global set by one is still there for the next. Script errors
 * show up as a non-zero status from Run, while a refused request leaves the status at 0 and shows
 * in the returned value.
 */
#include <lua.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "BoardTestSupport.h"
#include "env/MovableTris.h"
#include "support/ModelFixtures.h"
#include "game/GameScriptFunctions.h"
#include "scene/ObjectRegistry.h"
#include "script/ScriptHost.h"

namespace {

class GameScriptFunctionsTest : public BoardTest {
protected:
    // The base SetUp must come first, since the script host is taken from its scene. The 7 is the
    // number of functions registered and has to change along with the registration.
    void SetUp() override
    {
        BoardTest::SetUp();
        ASSERT_EQ(RegisterGameLuaFunctions(Scene().GetScriptHost()->GetState()), 7);
    }
    // Lua's status for the chunk.
    int Run(const std::string& text)
    {
        return Scene().GetScriptHost()->RunBuffer(&Scene(), text.c_str(), text.size(), nullptr);
    }
    float Number(const char* name) { return Scene().GetScriptHost()->GetLuaNumber(name); }
    // Keeps nil apart from the number 0, because the functions use both: a refused
    // CreateChessBoard gives nil, a GetFigure that finds nothing gives 0. The pop leaves Lua's
    // stack as it was.
    bool IsNil(const char* name)
    {
        lua_State* L = Scene().GetScriptHost()->GetState();
        lua_getglobal(L, name);
        const bool nil = lua_isnil(L, -1);
        lua_pop(L, 1);
        return nil;
    }
    int32_t CountOfClass(int32_t classId) const
    {
        int32_t count = 0;
        for (int32_t i = 0; i < level->GetObjectCount(); ++i)
            count += level->GetObject(i)->GetClassId() == classId ? 1 : 0;
        return count;
    }
};

} // namespace

TEST_F(GameScriptFunctionsTest, ALevelScriptMakesTheBoardAndFindsItsFigures)
{
    // GetFigure reaches the board through this window, so it has to exist before the chunk runs.
    AddWindow("ChessBoard");
    ASSERT_EQ(Run("board = CreateChessBoard(0, 0, 0, 100) "
                  "mode = GetNumber(GetFigure(4, 1), 'mode') "
                  "name = GetString(GetFigure(4, 1), 'name') "
                  "empty = GetFigure(4, 3)"),
              0);
    // The cast yields null unless the handle belongs to a board, so this checks the object's type
    // as well as the handle.
    auto* board = dynamic_cast<CMyrrowenBoard*>(ObjectFromHandle(static_cast<uint32_t>(Number("board"))));
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->GetLevel(), level);
    EXPECT_EQ(Number("mode"), 0.0f);
    EXPECT_EQ(Number("empty"), 0.0f);
    EXPECT_EQ(board->FindFigureAt(4, 1)->GetName(), "pawn_w4");

    // Without numbers: the selected square.
    ASSERT_TRUE(board->GetPresenter()->SelectSquare(&Scene(), board, 4, 1, 0));
    ASSERT_EQ(Run("selected = GetFigure()"), 0);
    EXPECT_EQ(static_cast<uint32_t>(Number("selected")), ObjectToHandle(board->FindFigureAt(4, 1)));

    // One board per level.
    const size_t logBefore = Log().size();
    ASSERT_EQ(Run("second = CreateChessBoard(0, 0, 0, 100)"), 0);
    EXPECT_TRUE(IsNil("second"));
    EXPECT_EQ(CountOfClass(kClassChessBoard), 1);
    // The search starts at the log's earlier length, so an older message can't satisfy it.
    EXPECT_NE(Log().find("has a board already", logBefore), std::string::npos);
}

TEST_F(GameScriptFunctionsTest, GetFigureWithoutTheBoardWindowFindsNothing)
{
    ASSERT_EQ(Run("board = CreateChessBoard(0, 0, 0, 100) figure = GetFigure(4, 1)"), 0);
    EXPECT_NE(Number("board"), 0.0f);
    EXPECT_EQ(Number("figure"), 0.0f);
    // A window that no board is linked to (the main menu).
    RecordingBoardWindow* window = AddWindow("ChessBoard");
    // The level still holds its board here. A result of 0 shows that GetFigure follows the
    // window's link and doesn't search the level.
    window->LinkBoard(nullptr);
    ASSERT_EQ(Run("figure = GetFigure(4, 1)"), 0);
    EXPECT_EQ(Number("figure"), 0.0f);
}

TEST_F(GameScriptFunctionsTest, BadArgumentsRaiseScriptErrors)
{
    // In Lua 0/0 is NaN and 1/0 is infinity. NaN fails every ordered comparison, so a plain "size
    // <= 0" test would let it through.
    for (const char* call : {"CreateChessBoard()", "CreateChessBoard(0, 0, 0)", "CreateChessBoard('a', 0, 0, 100)",
                             "CreateChessBoard(0, 0, 0, 0)", "CreateChessBoard(0, 0, 0, -100)",
                             "CreateChessBoard(0, 0, 0, 0/0)", "CreateChessBoard(1/0, 0, 0, 100)",
                             "GetFigure('x')", "GetFigure(1, {})"}) {
        EXPECT_NE(Run(call), 0) << call;
    }
    // The arguments must be checked before anything is created; a failed call leaves no board
    // behind.
    EXPECT_EQ(CountOfClass(kClassChessBoard), 0);
    // Numbers past the board find no figure.
    AddWindow("ChessBoard");
    // 2^40 doesn't fit a 32-bit integer, and -3 is below the board. Both must end as "no figure"
    // with status 0, not as a script error.
    ASSERT_EQ(Run("CreateChessBoard(0, 0, 0, 100) far = GetFigure(2^40, -3)"), 0);
    EXPECT_EQ(Number("far"), 0.0f);
}

TEST_F(GameScriptFunctionsTest, OneTornadoPerLevel)
{
    // Both calls sit in one chunk, so the refused second one must return nil without stopping the
    // script.
    ASSERT_EQ(Run("first = CreateTornado() second = CreateTornado()"), 0);
    EXPECT_NE(Number("first"), 0.0f);
    EXPECT_TRUE(IsNil("second"));
    EXPECT_EQ(CountOfClass(kClassTornado), 1);
}

TEST_F(GameScriptFunctionsTest, WithoutALevelOrAnApplicationNothingHappens)
{
    // Either return value is accepted for the unknown name; what the test needs is that no level
    // is current, which the next line enforces.
    ASSERT_TRUE(Scene().ActivateLevel("nowhere") || Scene().GetCurrentLevel() == nullptr);
    ASSERT_EQ(Scene().GetCurrentLevel(), nullptr);
    ASSERT_EQ(Run("board = CreateChessBoard(0, 0, 0, 100) tornado = CreateTornado() FadeOut() FadeIn() "
                  "UpdateFigurePositions()"),
              0);
    EXPECT_TRUE(IsNil("board"));
    EXPECT_TRUE(IsNil("tornado"));
}

// Window panes break into falling shards of the level's shards object and vanish; a
// second call, or one without the shards object, breaks nothing.
TEST_F(GameScriptFunctionsTest, ShatterGlassTurnsAModelIntoShards)
{
    std::filesystem::create_directories(Dir().Path() / "models");
    fixtures::WriteFile((Dir().Path() / "models" / "pane.pm").string(), fixtures::Bytes(fixtures::Cube()));
    // The order inside the chunk is the test: one call before the shards object exists, one that
    // breaks the pane, one on the pane already broken, and one with a number that is no object's
    // handle. The four backslashes reach the model name as a single one.
    ASSERT_EQ(Run("pane = InsertObject('models\\\\pane') SetPosition(pane, 0, 50, 0) "
                  "none = ShatterGlass(pane) shards = InsertMovableTris() "
                  "first = ShatterGlass(pane) shown = GetRenderable(pane) second = ShatterGlass(pane) "
                  "nothing = ShatterGlass(12345)"),
              0);
    EXPECT_EQ(Number("none"), 0.0f);
    EXPECT_EQ(Number("first"), 1.0f);
    EXPECT_EQ(Number("shown"), 0.0f);
    EXPECT_EQ(Number("second"), 0.0f);
    EXPECT_EQ(Number("nothing"), 0.0f);
    auto* shards = dynamic_cast<CMovableTris*>(Scene().FindObjectByName(CMovableTris::kName));
    ASSERT_NE(shards, nullptr);
    // A cube has 6 faces of 2 triangles each. The count staying at 12 also shows that the other
    // calls added no shards.
    ASSERT_EQ(shards->GetCount(), 12);
    for (const MovableTriangle& shard : shards->GetTriangles()) {
        // Out of the cube's middle (0, 50, 0) and upwards, each from where its face was.
        const Vec3 at = (shard.vertices[0].position + shard.vertices[1].position + shard.vertices[2].position) *
                        (1.0f / 3.0f);
        EXPECT_NEAR(at.y, 50.0f, 1.01f);
        EXPECT_GT(shard.velocity.y, 0.0f);
        // The pane stands at x = z = 0, so the shard's own x and z are its offset from the middle.
        // A dot product of at least 0 means that it doesn't fly back inwards; height is left out
        // because the upward speed is checked separately.
        EXPECT_GE(Dot(Vec3(at.x, 0.0f, at.z), Vec3(shard.velocity.x, 0.0f, shard.velocity.z)), 0.0f);
        EXPECT_GE(shard.lifetime, 2.0f);
        EXPECT_LE(shard.lifetime, 3.0f);
    }
}
