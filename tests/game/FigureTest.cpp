/*
 * Checks what figures do at the orders of the game: taking a square, walking, attacking, dying,
 * coming back and drawing a shadow. An order leaves its details in the figure's named properties
 * and its state in the mode, and the tests read both back directly instead of letting a script act
 * on them. Some figures are built alone on the scene, others come from a board that has already
 * placed them. On that board a square's centre lies at x = -(7 - file) * 100 - 50 and z = rank *
 * 100 + 50, which gives most of the coordinates expected below.
 */
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "BoardTestSupport.h"
#include "core/FileRoutines.h"
#include "game/FigureKinds.h"
#include "render/VertexTypes.h"
#include "script/ScriptHost.h"

#include <lua.h>

namespace {

// Compared exactly with the stored angles, so it must round to the same float as the game's own
// half turn.
constexpr float kPi = 3.14159265358979f;

class FigureTest : public BoardTest {
protected:
    // Has to run before the board is made, since the board's figures have their shadow texture
    // from then on.
    void WriteShadowSprite()
    {
        const std::filesystem::path folder = Dir().Path() / "Textures" / "Sprite";
        std::filesystem::create_directories(folder);
        const std::vector<uint8_t> grey(4 * 4 * 3, 128);
        ASSERT_EQ(WriteTga24((folder / "Shadow.tga").string().c_str(), 4, 4, grey.data()), 1);
    }
    // The assertion leaves only this helper: after a script error the test is marked failed but
    // its body goes on.
    void RunLua(const char* text)
    {
        ASSERT_EQ(Scene().GetScriptHost()->RunBuffer(&Scene(), text, std::strlen(text), nullptr), 0) << text;
    }
    std::string LuaString(const char* name)
    {
        lua_State* L = Scene().GetScriptHost()->GetState();
        lua_getglobal(L, name);
        // The text belongs to Lua and may be collected once its value is popped, so it is copied
        // first. An undefined global gives null here and an empty string to the caller.
        const char* s = lua_tostring(L, -1);
        std::string value = s ? s : "";
        lua_pop(L, 1);
        return value;
    }
};

} // namespace

TEST_F(FigureTest, ANewPawnStandsIdleWithItsKindsShadow)
{
    CMyrrowenPawn pawn(&Scene(), "models\\pawn", "pawn");
    EXPECT_EQ(pawn.GetKind(), CMyrrowenFigure::kPawn);
    EXPECT_EQ(pawn.GetShadowSize(), 80.0f);
    EXPECT_EQ(pawn.GetMode(), 0);
    EXPECT_EQ(pawn.GetNumberFloat("default_angle"), 0.0f);
    EXPECT_TRUE(pawn.IsRenderable());
    EXPECT_TRUE(pawn.GetSquareName().empty());

    // The models and shadow sizes of every kind and side.
    struct Row {
        int32_t kind;
        const char* white;
        const char* dark;
        float shadow;
    };
    const Row rows[] = {{1, "models\\pawn", "models\\skeleton", 80.0f},   {2, "models\\dwarf", "models\\golem", 80.0f},
                        {3, "models\\pegasus", "models\\werewolf", 100.0f}, {4, "models\\elf", "models\\vampire", 60.0f},
                        {5, "models\\queen", "models\\witch", 70.0f},     {6, "models\\king", "models\\necromancer", 80.0f}};
    for (const Row& row : rows) {
        EXPECT_STREQ(FigureModelPath(row.kind, 0), row.white);
        EXPECT_STREQ(FigureModelPath(row.kind, 1), row.dark);
        // The caller owns the figure that CreateFigure returns; for a kind past the last, such as
        // 7 below, it returns null.
        std::unique_ptr<CMyrrowenFigure> figure(CreateFigure(&Scene(), row.kind, 1));
        ASSERT_NE(figure, nullptr);
        EXPECT_EQ(figure->GetKind(), row.kind);
        EXPECT_EQ(figure->GetShadowSize(), row.shadow);
    }
    EXPECT_EQ(CreateFigure(&Scene(), 7, 0), nullptr);
}

TEST_F(FigureTest, SquaresOutsideTheBoardOrMisspelledChangeNothing)
{
    CMyrrowenKing king(&Scene(), "models\\king", "king");
    king.SetSquare(4, 0);
    EXPECT_EQ(king.GetSquareName(), "e1");
    // In turn: a file past h, a rank past 8, a capital letter, a trailing space, a missing rank
    // and no text at all.
    for (const char* name : {"i1", "e9", "E1", "e1 ", "e", ""})
        EXPECT_FALSE(king.SetSquareByName(name)) << name;
    // SetSquare reports nothing, so the square itself is checked. In the second call file 0 is
    // valid and rank -1 is not; the pair is refused as a whole, and the king does not slip to the
    // a file.
    king.SetSquare(8, 0);
    king.SetSquare(0, -1);
    EXPECT_EQ(king.GetSquareName(), "e1");
    EXPECT_EQ(king.GetFile(), 4);
    EXPECT_EQ(king.GetRank(), 0);
}

TEST_F(FigureTest, AfterTheResetDarkFiguresFaceWhite)
{
    CMyrrowenBoard* board = MakeBoard();
    CMyrrowenFigure* dark = board->GetFigureSet(1).pawns[0];
    CMyrrowenFigure* white = board->GetFigureSet(0).pawns[0];
    EXPECT_EQ(dark->GetNumberFloat("type"), 1.0f);
    EXPECT_EQ(dark->GetNumberFloat("default_angle"), kPi);
    EXPECT_EQ(white->GetNumberFloat("type"), 0.0f);
    EXPECT_EQ(white->GetNumberFloat("default_angle"), 0.0f);
}

TEST_F(FigureTest, AWalkOrderNamesTheTargetSquaresCentre)
{
    CMyrrowenBoard* board = MakeBoard();
    CMyrrowenFigure* pawn = board->FindFigureAtSquareName("e2");
    ASSERT_NE(pawn, nullptr);
    // The new square comes first, because WalkTo heads for the square the figure already holds.
    // Its world position is still on e2, and that is where "from" is taken.
    ASSERT_TRUE(pawn->SetSquareByName("e4"));
    pawn->WalkTo(board);
    EXPECT_EQ(pawn->GetProperty("target"), CMyrrowenFigure::FormatPoint(Vec3(-350.0f, 0.0f, 350.0f)));
    // The literal pins the text form itself, six decimals separated by spaces, which a comparison
    // with FormatPoint alone would not notice changing.
    EXPECT_EQ(pawn->GetProperty("target"), "-350.000000 0.000000 350.000000");
    EXPECT_EQ(pawn->GetProperty("from"), "-350.000000 0.000000 150.000000");
    EXPECT_EQ(pawn->GetMode(), CMyrrowenFigure::kWalking);
    EXPECT_EQ(pawn->GetTargetPosition().z, 350.0f);

    // An attack names its victim too.
    CMyrrowenFigure* victim = board->FindFigureAtSquareName("d7");
    // Attack checks no chess rules: a pawn on e4 could not take on d7. The victim is given by its
    // figure name, and the b3 in it is not a square.
    pawn->Attack(board, victim);
    EXPECT_EQ(pawn->GetProperty("target_figure"), "pawn_b3");
    EXPECT_EQ(pawn->GetMode(), CMyrrowenFigure::kAttacking);
}

TEST_F(FigureTest, KillThenReanimateBringsTheFigureBackOnItsNewSquare)
{
    CMyrrowenBoard* board = MakeBoard();
    CMyrrowenFigure* pawn = board->FindFigureAtSquareName("e7");
    ASSERT_NE(pawn, nullptr);
    // The name is a prefix: the figure calls probe_Kill and probe_Reanimate, which append to one
    // string so that their order shows too.
    pawn->SetUpdateFunction("probe");
    RunLua("events = '' "
           "function probe_Kill(h, a) events = events .. 'Kill ' end "
           "function probe_Reanimate(h, a) events = events .. 'Reanimate' end");

    pawn->Kill(&Scene());
    EXPECT_FALSE(pawn->IsRenderable());
    EXPECT_FALSE(pawn->IsUpdatable());
    EXPECT_EQ(pawn->GetMode(), CMyrrowenFigure::kKilled);
    // A killed figure no longer counts as standing on its square, so the square is free for
    // another.
    EXPECT_EQ(board->FindFigureAtSquareName("e7"), nullptr);

    // File 3 and rank 3, counted from 0, are d4: x = -(7 - 3) * 100 - 50 = -450 and z = 3 * 100 +
    // 50 = 350.
    pawn->Reanimate(&Scene(), board, 3, 3);
    EXPECT_TRUE(pawn->IsRenderable());
    EXPECT_TRUE(pawn->IsUpdatable());
    EXPECT_EQ(pawn->GetMode(), CMyrrowenFigure::kIdle);
    EXPECT_EQ(pawn->GetSquareName(), "d4");
    EXPECT_EQ(pawn->GetNumberFloat("default_angle"), kPi);
    const Vec3 at = pawn->GetWorldMatrix().GetTranslation();
    EXPECT_EQ(at.x, -450.0f);
    EXPECT_EQ(at.z, 350.0f);
    EXPECT_EQ(board->FindFigureAtSquareName("d4"), pawn);
    EXPECT_EQ(LuaString("events"), "Kill Reanimate");
}

TEST_F(FigureTest, TheDarkKnightsShadowIsADarkRedSquareUnderIt)
{
    WriteShadowSprite();
    CMyrrowenBoard* board = MakeBoard();
    CMyrrowenFigure* knight = board->GetFigureSet(1).knights[0];
    ASSERT_NE(knight->GetShadowTexture(), nullptr);
    const Vec3 centre = knight->GetWorldMatrix().GetTranslation();
    ASSERT_EQ(centre.x, -650.0f); // b8
    ASSERT_EQ(centre.z, 750.0f);

    // Emptying the queue first makes the count below that of this one figure. There are no model
    // files, so its two entries are the two triangles of the shadow.
    Scene().ResetRenderQueue();
    knight->Render(nullptr, &Scene());
    const CRenderQueue& queue = *Scene().GetRenderQueue();
    ASSERT_EQ(queue.GetEntryCount(), 2);
    // The knight's shadow size is 100, so the square reaches 50 to each side of (-650, 750). Both
    // triangles share the diagonal from (-700, 700) to (-600, 800).
    const float expected[6][4] = {// x, z, u, v
                                  {-700, 700, 0, 0}, {-600, 700, 1, 0}, {-600, 800, 1, 1},
                                  {-700, 800, 0, 1}, {-700, 700, 0, 0}, {-600, 800, 1, 1}};
    for (int32_t t = 0; t < 2; ++t) {
        const RenderQueueEntry& entry = queue.GetEntry(t);
        // The bytes are alpha, red, green and blue: alpha 200 and red 50 for the dark side.
        // White's factor below has the 50 in blue.
        EXPECT_EQ(entry.textureFactor, 0xC8320000u);
        EXPECT_EQ(entry.texture, knight->GetShadowTexture());
        // The entries share one vertex array, and firstVertex is where this triangle's three
        // begin.
        const VertexPNT2* v = queue.GetVertices() + entry.firstVertex;
        for (int32_t i = 0; i < 3; ++i) {
            const float* e = expected[3 * t + i];
            EXPECT_EQ(v[i].position.x, e[0]);
            EXPECT_EQ(v[i].position.y, 2.0f);
            EXPECT_EQ(v[i].position.z, e[1]);
            EXPECT_EQ(v[i].u, e[2]);
            EXPECT_EQ(v[i].v, e[3]);
            EXPECT_EQ(v[i].normal.y, 1.0f);
        }
    }

    // White figures are tinted blue; a figure without the sprite draws no shadow.
    Scene().ResetRenderQueue();
    board->GetFigureSet(0).king->Render(nullptr, &Scene());
    ASSERT_EQ(queue.GetEntryCount(), 2);
    EXPECT_EQ(queue.GetEntry(0).textureFactor, 0xC8000032u);
    // The sprite file exists by now, but a figure constructed on its own has not been given the
    // texture.
    CMyrrowenQueen loose(&Scene(), "models\\queen", "queen");
    Scene().ResetRenderQueue();
    loose.Render(nullptr, &Scene());
    EXPECT_EQ(queue.GetEntryCount(), 0);
}
