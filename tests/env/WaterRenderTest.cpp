// The water's drawing on the recording device: the surface passes above and below the
// surface, the reflection images' schedule and the light shafts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "FlowerTestSupport.h"
#include "core/Random.h"
#include "env/Water.h"
#include "scene/LoadedLevel.h"

namespace {

namespace gfx = platform::gfx;

// Each test sets the scene's properties and the camera, clears the log, makes one call on the
// water and reads back the recorded draws with the device state they were made under. Expectations
// are mostly ratios, such as draws per strip or triangles per ribbon, so they hold whatever number
// of strips the mesh is cut into.
class WaterRenderTest : public FlowerTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the very next line already uses the scene.
        FlowerTest::SetUp();
        ASSERT_TRUE(scene->LoadEmptyLevel("sea"));
        ASSERT_TRUE(scene->ActivateLevel("sea"));
        ASSERT_TRUE(scene->CreateSceneDeviceObjects());
        water = scene->GetCurrentLevel()->GetWater();
        ASSERT_NE(water, nullptr) << "an empty level has its water";
        EXPECT_FALSE(water->IsRenderable());
        // The seed comes before Init, so random numbers drawn while the waves are set up are the
        // same in each run. The foam checks need this: they expect some foam, yet on fewer than
        // half of the vertices.
        SRand15(5);
        ASSERT_TRUE(water->Init(-0.5f, 4, 0.0008f, 30.0f, 10.0f, 100.0f, 100.0f, 100.0f, 100.0f, false, false));
        water->SetRenderable(true);
        scene->SetFOVAndClipPlanes(90.0f, 1.0f, 100000.0f);
    }

    // Foam on steep faces, as the ocean arena sets it, and a frame to let it grow.
    void WhipUpFoam()
    {
        // A unit normal with a y of 0.9992 leans about 2.3 degrees from upright, so quite gentle
        // slopes already count as steep here.
        scene->GetScriptHost()->SetLuaNumber("FOAM_NORMALY", 0.9992f);
        scene->GetScriptHost()->SetLuaNumber("FOAM_WHIP", 1500.0f);
        scene->GetScriptHost()->SetLuaNumber("FOAM_FADEOUT", 0.6f);
        // This render is there for its effect on the foam, but it is recorded like any other.
        // Callers place the camera and choose EMBM before it, and clear the log after it, or its
        // draws would be counted with those under test.
        water->Render(device, scene.get());
    }

    // The camera at that height looking along +z.
    void PlaceCamera(float height) { scene->SetMatrix(1, Matrix4::Translation(0.0f, -height, 0.0f)); }

    // One tile of the surface takes this many draws in one pass, so the tests divide by it to get
    // from recorded draws to tiles and passes. It must not be zero there.
    int Strips() const { return static_cast<int>(water->GetMesh().strips.size()); }

    // The images' schedule in frames: the scene's clock on by a frame of 50 ms.
    void NextFrame() { scene->Update(scene.get()); }

    // The surface's strip passes and the foam pass's lists.
    struct Passes {
        // The records are copies, so they stay valid when the log is cleared.
        std::vector<gfx::DrawRecord> strips, foam;
    };
    // Draws from user memory, which are the skirt's, are left out. The rest are sorted by
    // primitive type and keep their order, which the bump test relies on when it finds a pass by
    // its index.
    static Passes Split(const std::vector<gfx::DrawRecord>& draws)
    {
        Passes passes;
        for (const gfx::DrawRecord& draw : draws)
            if (draw.call != "DrawPrimitiveUP")
                (draw.type == gfx::PrimitiveType::TriangleList ? passes.foam : passes.strips).push_back(draw);
        return passes;
    }

    // The foam pass: one list per tile, unlit, the foam's alpha from the vertices; only
    // the triangles with foam at a corner, so never more than the whole grid.
    void ExpectFoamPass(const std::vector<gfx::DrawRecord>& foam, std::size_t tiles)
    {
        const WaterSurfaceMesh& mesh = water->GetMesh();
        // A vertex counts as foamy once its foam gives an alpha of at least one step in 255: 0.004
        // * 255 = 1.02 counts, 0.003 * 255 = 0.77 does not.
        std::set<uint16_t> foamy;
        for (std::size_t v = 0; v < mesh.foam.size(); ++v)
            if (mesh.foam[v] * 255.0f >= 1.0f)
                foamy.insert(static_cast<uint16_t>(v));
        ASSERT_FALSE(foamy.empty()) << "the waves whip up some foam";
        // With foam nearly everywhere the list would be the whole grid, and the comparison below
        // could not show that calm triangles are left out.
        ASSERT_LT(foamy.size(), mesh.foam.size() / 2) << "and calm water has none";
        ASSERT_EQ(foam.size(), tiles) << "the foam once per tile";
        std::vector<uint16_t> expected;
        std::vector<uint8_t> marks(mesh.foam.size(), 0);
        for (uint16_t v : foamy)
            marks[v] = 1;
        // The expected list comes from ListFoamTriangles itself, so this checks that the draw uses
        // the list for the current mesh. Whether the function picks and winds its triangles
        // correctly is tested with the mesh. No render may come between the recorded one and this
        // call, since the foam would have moved on.
        ListFoamTriangles(mesh, marks, expected);
        for (const gfx::DrawRecord& draw : foam) {
            EXPECT_EQ(draw.primitiveCount, expected.size() / 3);
            // With both ends given, std::equal also fails on a difference in length.
            EXPECT_TRUE(std::equal(draw.indices.begin(), draw.indices.end(), expected.begin(), expected.end()));
            EXPECT_EQ(draw.Render(gfx::RenderState::Lighting), 0u);
            EXPECT_EQ(draw.Stage(0, gfx::TextureStageState::AlphaArg2), gfx::StateValue(gfx::TextureArg::Diffuse));
        }
    }

    // A plain pointer to the current level's water; the fixture does not delete it.
    qimWater* water = nullptr;
};

TEST_F(WaterRenderTest, PlainSurfaceAboveWaterIsOneBlendedPassAndFoam)
{
    scene->SetProperty("EMBM", "off");
    PlaceCamera(500.0f);
    WhipUpFoam();
    log().Clear();
    // The return value is the number of triangles drawn, foam included, and is compared with the
    // sum over the log at the end.
    const int32_t triangles = water->Render(device, scene.get());
    EXPECT_TRUE(water->IsCameraAboveSurface());
    EXPECT_FALSE(water->IsUnderwater());
    const auto& all = log().Draws();
    ASSERT_GT(Strips(), 0);
    const Passes passes = Split(all);
    ASSERT_FALSE(passes.strips.empty());
    // Each visible tile draws the complete set of strips, so a single pass leaves no remainder.
    // With 5 strips and 6 visible tiles there would be 30 draws, and 30 / 5 gives the 6 tiles
    // back.
    ASSERT_EQ(passes.strips.size() % static_cast<std::size_t>(Strips()), 0u) << "one pass over the tiles";
    const std::size_t tiles = passes.strips.size() / static_cast<std::size_t>(Strips());
    EXPECT_LT(tiles, 9u) << "tiles behind the camera are culled";
    const gfx::DrawRecord& first = passes.strips[0];
    EXPECT_EQ(first.Render(gfx::RenderState::AlphaBlendEnable), 1u);
    EXPECT_EQ(first.Render(gfx::RenderState::SrcBlend), gfx::StateValue(gfx::BlendFactor::SrcAlpha));
    EXPECT_EQ(first.Render(gfx::RenderState::Lighting), 1u);
    // The winding culled here is the opposite of the one culled under water: the same mesh shows
    // its upper face from above and its lower face from below.
    EXPECT_EQ(first.Render(gfx::RenderState::CullMode), gfx::StateValue(gfx::CullMode::Clockwise));
    EXPECT_EQ(first.stride, 36u);
    ExpectFoamPass(passes.foam, tiles);
    int32_t sum = 0;
    for (const gfx::DrawRecord& draw : all)
        sum += static_cast<int32_t>(draw.primitiveCount);
    EXPECT_EQ(triangles, sum);
    EXPECT_FALSE(scene->IsWaterReflectionPending()) << "no reflection without bump mapping";
}

TEST_F(WaterRenderTest, UnderWaterOnlyTheCentreTileWithLongerFog)
{
    struct Row {
        const char* embm;
        bool reflectionAsked;
    };
    // The drawing is the same with and without bump mapping; just the request for a reflection
    // differs. The "off" row runs first, so a request left by the "on" row cannot reach it.
    for (const Row row : {Row{"off", false}, Row{"on", true}}) {
        scene->SetProperty("EMBM", row.embm);
        scene->SetFog(true, 10.0f, 3000.0f, 1.0f, 0.2f, 0.4f, 0.6f);
        PlaceCamera(-500.0f);
        log().Clear();
        water->Render(device, scene.get());
        EXPECT_TRUE(water->IsUnderwater()) << row.embm;
        EXPECT_FALSE(water->IsCameraAboveSurface());
        const auto& draws = log().Draws();
        // The count is exact: a second tile, a second pass or a foam list would each add to it.
        ASSERT_EQ(draws.size(), static_cast<std::size_t>(Strips())) << row.embm << ": one pass, no foam";
        for (const gfx::DrawRecord& draw : draws) {
            EXPECT_EQ(draw.transforms[0].m[3][0], 0.0f) << "centre tile";
            EXPECT_EQ(draw.Render(gfx::RenderState::CullMode), gfx::StateValue(gfx::CullMode::CounterClockwise));
            // The scene's fog was set to end at 3000 and the draws carry 4000. Render states are
            // integers, so a float is compared by its bit pattern.
            EXPECT_EQ(draw.Render(gfx::RenderState::FogEnd), gfx::FloatBits(4000.0f));
            EXPECT_EQ(draw.Render(gfx::RenderState::Lighting), 1u);
        }
        EXPECT_EQ(scene->IsWaterReflectionPending(), row.reflectionAsked) << row.embm;
    }
}

TEST_F(WaterRenderTest, BumpMappedSurfaceAboveWaterHasThreePasses)
{
    scene->SetProperty("EMBM", "on");
    PlaceCamera(500.0f);
    WhipUpFoam();
    log().Clear();
    const int32_t triangles = water->Render(device, scene.get());
    std::vector<gfx::DrawRecord> draws;
    std::vector<uint32_t> skirt;
    int32_t sum = 0;
    // The returned count covers the skirt too, so the sum is taken before the draws are sorted
    // apart.
    for (const gfx::DrawRecord& draw : log().Draws()) {
        sum += static_cast<int32_t>(draw.primitiveCount);
        if (draw.call == "DrawPrimitiveUP")
            skirt.push_back(draw.primitiveCount);
        else
            draws.push_back(draw);
    }
    EXPECT_EQ(skirt, (std::vector<uint32_t>{8, 8, 8})) << "the skirt once per bump pass";
    EXPECT_EQ(triangles, sum);
    const Passes passes = Split(draws);
    draws = passes.strips;
    ASSERT_EQ(draws.size() % static_cast<std::size_t>(3 * Strips()), 0u) << "three bump passes";
    // Draws per pass, which makes 0, pass and 2 * pass the first draw of each of the three. With 5
    // strips and 6 tiles there are 90 draws, a pass is 30 of them, and 30 / 5 gives the 6 tiles
    // for the foam check.
    const std::size_t pass = draws.size() / 3;
    ExpectFoamPass(passes.foam, pass / static_cast<std::size_t>(Strips()));
    EXPECT_EQ(draws[0].Render(gfx::RenderState::DepthWriteEnable), 1u) << "the first pass writes the depth";
    EXPECT_EQ(draws[0].Stage(0, gfx::TextureStageState::ColorOp), gfx::StateValue(gfx::TextureOp::BumpEnvMap));
    EXPECT_EQ(draws[pass].Render(gfx::RenderState::DestBlend), gfx::StateValue(gfx::BlendFactor::DestColor));
    // A destination factor of One keeps what the earlier passes drew in full and adds the third on
    // top.
    EXPECT_EQ(draws[2 * pass].Render(gfx::RenderState::DestBlend), gfx::StateValue(gfx::BlendFactor::One));
    // Stage 1 takes its coordinates from the vertex position in camera space, not from the vertex
    // data.
    EXPECT_EQ(draws[0].Stage(1, gfx::TextureStageState::TexCoordIndex), gfx::kTexCoordCameraSpacePosition);
    // Render just leaves the request standing; the images themselves are drawn by
    // RenderReflection.
    EXPECT_TRUE(scene->IsWaterReflectionPending());
}

// At 20 frames a second every frame takes its turn.
TEST_F(WaterRenderTest, ReflectionImagesAlternateWithWaterReflOnAndEverySecondCallWithout)
{
    PlaceCamera(500.0f);
    scene->SetProperty("EMBM", "off");
    water->Render(device, scene.get()); // the camera above water
    device->EndScene(); // the images are drawn before the frame's scene begins
    ASSERT_NE(scene->GetRenderToSurfaceDepth(), nullptr);
    scene->SetProperty("WaterRefl", "on");
    // The size of each image drawn, from the viewports its pass set.
    auto sizes = [&] {
        std::vector<std::pair<int, int>> out;
        for (const gfx::RecordedCall& call : log().Calls()) {
            int x = 0, y = 0, width = 0, height = 0;
            // The log keeps arguments as text. A viewport call counts when its first four numbers
            // can be read, and the last two of those are the size.
            if (call.name == "SetViewport" &&
                std::sscanf(call.args.c_str(), "%d, %d, %d, %d", &x, &y, &width, &height) == 4)
                out.emplace_back(width, height);
        }
        return out;
    };
    const gfx::RenderToSurfaceDesc helper = scene->GetRenderToSurface()->GetDesc();
    const std::pair<int, int> full(static_cast<int>(helper.width), static_cast<int>(helper.height));
    const std::pair<int, int> half(full.first / 2, full.second / 2);
    std::vector<std::size_t> planes;
    std::vector<std::vector<std::pair<int, int>>> images;
    for (int call = 0; call < 4; ++call) {
        // A frame of 50 ms is longer than the 33 ms between turns, so each of the four calls is
        // due a turn.
        NextFrame();
        log().Clear();
        EXPECT_EQ(water->RenderReflection(device, scene.get()), 0);
        // Each image sets one clip plane, so the count tells which images a call drew: one for the
        // reflection, two for the refraction with the highlight.
        planes.push_back(log().CountCalls("SetClipPlane"));
        images.push_back(sizes());
    }
    EXPECT_EQ(planes, (std::vector<std::size_t>{1, 2, 1, 2})) << "reflection, then refraction and highlight";
    log().Clear();
    water->RenderReflection(device, scene.get());
    EXPECT_EQ(log().CountCalls("SetClipPlane"), 0u) << "no second turn before the clock allows one";
    // The refraction, seen through the ripples and the water's tint, is drawn at half the
    // size each way; the reflection and the highlight, where the sun glitters, at full size.
    ASSERT_FALSE(images[0].empty());
    EXPECT_EQ(images[0].front(), full) << "the reflection";
    ASSERT_FALSE(images[1].empty());
    EXPECT_EQ(images[1].front(), half) << "the refraction";
    EXPECT_NE(std::find(images[1].begin(), images[1].end(), full), images[1].end()) << "the highlight";

    // The four turns above are two full rounds, and the refused call took none, so the alternation
    // is back at the reflection. That is why the sequence below starts with 1 and not with 0.
    scene->SetProperty("WaterRefl", "off");
    planes.clear();
    for (int call = 0; call < 4; ++call) {
        NextFrame();
        log().Clear();
        water->RenderReflection(device, scene.get());
        planes.push_back(log().CountCalls("SetClipPlane"));
    }
    EXPECT_EQ(planes, (std::vector<std::size_t>{1, 0, 1, 0}));
    EXPECT_FALSE(scene->IsReflectionPass()) << "the pass flags are cleared again";
    // One point lies far above the water and one far below, so a level plane left in force would
    // cut one of the two, whichever side it keeps.
    EXPECT_FALSE(scene->IsCutByPassPlane(Vec3(0.0f, 1.0e6f, 0.0f), 0.0f)) << "and so is the pass's plane";
    EXPECT_FALSE(scene->IsCutByPassPlane(Vec3(0.0f, -1.0e6f, 0.0f), 0.0f));
    // This pairs with the EndScene before the images, so the device is inside a scene again when
    // the test ends.
    device->BeginScene();
}

// The images take turns at most 30 times a second: at 30 frames a second or fewer every
// frame has one, as the alternation alone gives; faster, the clock holds them to 30.
TEST(WaterImageTurnTest, TurnsComeAtMostThirtyTimesASecond)
{
    struct Row {
        int fps;
        int turns; // in a second of frames
    };
    for (const Row& row : {Row{20, 20}, Row{30, 30}, Row{45, 30}, Row{64, 30}, Row{144, 30}}) {
        // The due time starts a thousand seconds behind the clock. If it crept up by just a
        // thirtieth a turn, it would never catch up and all 144 frames of the last row would take
        // one.
        float next = 0.0f;
        int turns = 0;
        // At 45 frames a second a thirtieth is one and a half frames. Waiting that long anew from
        // each turn would give every second frame, about 23 turns; the 30 expected need a due time
        // that moves on in steps of its own. Near 1000 a float resolves about 0.00006 s, hence the
        // tolerance of one turn at the faster rates.
        for (int frame = 0; frame < row.fps; ++frame)
            turns += TakeWaterImageTurn(1000.0f + static_cast<float>(frame) / static_cast<float>(row.fps), next);
        if (row.fps <= 30)
            EXPECT_EQ(turns, row.turns) << row.fps << " fps";
        else
            EXPECT_NEAR(turns, row.turns, 1) << row.fps << " fps";
    }
    // A clock that goes back (a new scene) does not hold the images back.
    float next = 1000.0f;
    EXPECT_TRUE(TakeWaterImageTurn(5.0f, next));
    // Ten milliseconds after the turn at 5.0 is too soon; the forty of the next line are past the
    // thirtieth of a second.
    EXPECT_FALSE(TakeWaterImageTurn(5.01f, next));
    EXPECT_TRUE(TakeWaterImageTurn(5.04f, next));
}

// With "WaterBlur" the blurred image, at half the size, follows every refresh of the
// reflection, whether the surface's images alternate ("WaterRefl" on) or not: one screen
// quad into it, its eight stages each sampling the reflection a little way round a
// circle and adding it on.
TEST_F(WaterRenderTest, BlurredReflectionFollowsEveryReflectionRefresh)
{
    scene->SetProperty("WaterBlur", "on");
    // The setting is on before the device objects are created again, so that they are made with
    // it. The water is then fetched and made renderable anew, since neither the pointer nor the
    // flag is taken to outlast this.
    ASSERT_TRUE(scene->CreateSceneDeviceObjects());
    water = scene->GetCurrentLevel()->GetWater();
    water->SetRenderable(true);
    // The blurred image is half the reflection's size each way: a quarter of the texels.
    gfx::SurfaceDesc blurred;
    ASSERT_NE(water->GetBlurredReflection(), nullptr);
    ASSERT_TRUE(gfx::Succeeded(water->GetBlurredReflection()->GetLevelDesc(0, blurred)));
    const gfx::RenderToSurfaceDesc helper = scene->GetRenderToSurface()->GetDesc();
    EXPECT_EQ(blurred.width, helper.width / 2);
    EXPECT_EQ(blurred.height, helper.height / 2);
    PlaceCamera(500.0f);
    scene->SetProperty("EMBM", "off");
    water->Render(device, scene.get());
    device->EndScene();
    auto blurQuads = [&]() {
        std::vector<gfx::DrawRecord> quads;
        // The blur's quad is told from the other draws of the pass by its call and its vertex size
        // together.
        for (const gfx::DrawRecord& draw : log().Draws())
            if (draw.call == "DrawPrimitive" && draw.stride == 20)
                quads.push_back(draw);
        return quads;
    };
    for (const char* refl : {"on", "off"}) {
        scene->SetProperty("WaterRefl", refl);
        std::vector<std::size_t> counts;
        for (int call = 0; call < 4; ++call) {
            NextFrame();
            log().Clear();
            using TSS = gfx::TextureStageState;
            // Seven stages with four states each give 28 values. They are read from the device and
            // not from the log, so they show what the call leaves behind for later drawing.
            auto stages = [&] {
                std::vector<uint32_t> values;
                for (uint32_t stage = 1; stage < 8; ++stage)
                    for (TSS state : {TSS::ColorOp, TSS::TexCoordIndex, TSS::TextureTransformFlags, TSS::AddressU}) {
                        values.push_back(0);
                        device->GetTextureStageState(stage, state, values.back());
                    }
                return values;
            };
            const std::vector<uint32_t> before = stages();
            water->RenderReflection(device, scene.get());
            EXPECT_EQ(stages(), before) << "the stages after the first are left as they were";
            const std::vector<gfx::DrawRecord> quads = blurQuads();
            counts.push_back(quads.size());
            // The count is stored first, so a wrong number still fails the comparison after the
            // loop, and an empty list is not indexed.
            if (quads.size() != 1)
                continue;
            const gfx::DrawRecord& quad = quads[0];
            EXPECT_EQ(quad.viewport.width, blurred.width);
            EXPECT_EQ(quad.viewport.height, blurred.height);
            EXPECT_EQ(quad.Render(gfx::RenderState::SrcBlend), gfx::StateValue(gfx::BlendFactor::One));
            // The result is the new image plus the old one times one minus the new alpha: at an
            // alpha of 0.25, three quarters of the old remain.
            EXPECT_EQ(quad.Render(gfx::RenderState::DestBlend), gfx::StateValue(gfx::BlendFactor::InvSrcAlpha));
            std::set<std::pair<float, float>> shifts;
            for (uint32_t stage = 0; stage < 8; ++stage) {
                EXPECT_FALSE(quad.textures[stage].empty()) << stage;
                EXPECT_EQ(quad.textures[stage], quad.textures[0]) << stage;
                // MultiplyAdd adds a product to a third argument, which lets each later stage put
                // its sample on the sum so far.
                EXPECT_EQ(quad.Stage(stage, gfx::TextureStageState::ColorOp),
                          gfx::StateValue(stage == 0 ? gfx::TextureOp::Modulate4x : gfx::TextureOp::MultiplyAdd));
                // For two-dimensional texture coordinates the shift stands in the third row of the
                // matrix, not in the fourth as for positions.
                const gfx::Matrix& m = quad.transforms[static_cast<uint32_t>(gfx::TextureTransform(stage))];
                shifts.insert({m.m[2][0], m.m[2][1]});
            }
            EXPECT_EQ(shifts.size(), 8u) << "each stage a shift of its own";
        }
        // Both modes give the same counts for different reasons: with "WaterRefl" on, the second
        // turn goes to the refraction and highlight; with it off, the second call draws nothing.
        // Four calls end on a full round, so the next mode starts with a reflection again.
        EXPECT_EQ(counts, (std::vector<std::size_t>{1, 0, 1, 0})) << refl;
    }
    device->BeginScene();
}

TEST_F(WaterRenderTest, GodRayRibbonsTable)
{
    scene->SetProperty("EMBM", "off");
    PlaceCamera(-500.0f);
    // This render works out which side of the surface the camera is on, and RenderGodRays goes by
    // that. Moving the camera alone would not be enough.
    water->Render(device, scene.get());
    ASSERT_TRUE(water->IsUnderwater());
    struct Row {
        const char* setting;
        uint32_t ribbons;
    };
    // A step of the setting is ten ribbons, up to twenty: "7" gives no more than "2". Values such
    // as "nan" and "-3" switch the rays off.
    const Row rows[] = {{"1", 10}, {"2", 20}, {"7", 20}, {"0", 0}, {"", 0}, {"nan", 0}, {"-3", 0}};
    // The device gets a fog start that the rays must replace by one of their own; with the default
    // state the check below could pass by chance.
    device->SetRenderStateF(gfx::RenderState::FogStart, 3500.0f);
    for (const Row& row : rows) {
        scene->SetProperty("GodRays", row.setting);
        log().Clear();
        water->RenderGodRays(device, scene.get());
        if (row.ribbons == 0) {
            EXPECT_TRUE(log().Draws().empty()) << row.setting;
            continue;
        }
        ASSERT_EQ(log().Draws().size(), 1u) << row.setting;
        const gfx::DrawRecord& draw = log().Draws()[0];
        // A ribbon has six vertices and four triangles, so at the full twenty there are 120
        // vertices and 80 triangles in a single draw.
        EXPECT_EQ(draw.primitiveCount, row.ribbons * 4) << row.setting;
        EXPECT_EQ(draw.vertexCount, row.ribbons * 6) << row.setting;
        EXPECT_EQ(draw.Render(gfx::RenderState::DestBlend), gfx::StateValue(gfx::BlendFactor::One));
        // A level's fog that starts beyond the rays' end would hide them all.
        EXPECT_EQ(draw.Render(gfx::RenderState::FogStart), gfx::FloatBits(0.0f));
    }
    // Above water there are none.
    PlaceCamera(500.0f);
    water->Render(device, scene.get());
    scene->SetProperty("GodRays", "2");
    // The surface render just before has filled the log, so it is cleared for the check that
    // nothing more is drawn.
    log().Clear();
    water->RenderGodRays(device, scene.get());
    EXPECT_TRUE(log().Draws().empty());
}

} // namespace
