#include "render/RenderQueue.h"

#include <cmath>

#include "level/LevelRecords.h"
#include "render/DynamicVB.h"
#include "render/Material.h"
#include "render/RenderTestSupport.h"
#include "scene/LoadedLevel.h"

namespace {

using gfx::RenderState;
using gfx::TextureStageState;

class RenderQueueTest : public SceneDeviceTest {
protected:
    void SetUp() override
    {
        SceneDeviceTest::SetUp();
        ASSERT_TRUE(buffer.Create40(device.Get(), kFvfVertexPNT2, gfx::kUsageDynamic, 3072));
        log().Clear();
    }

    CRenderQueue& queue() { return *scene->GetRenderQueue(); }

    // One triangle around (0, 0, z) in view space (the view is the identity); its id goes
    // into the second texture pair so a draw can be traced back to it.
    void Queue(float z, int32_t kind, uint32_t factor = 0xFFFFFFFFu, uint32_t material = CRenderQueue::kNoMaterial,
               float id = 0.0f)
    {
        scene->ReserveRenderItems(1);
        VertexPNT2* v = scene->AddRenderItem(material, kind, factor);
        const Vec3 corners[3] = {{-1, 0, z}, {1, 0, z}, {0, 1, z}};
        for (int i = 0; i < 3; ++i) {
            v[i].position = corners[i];
            v[i].normal = Vec3(0, 1, 0);
            v[i].u2 = id;
        }
        scene->InsertQueuedTriangle();
    }

    int32_t Flush() { return queue().Flush(device.Get(), scene.get(), &buffer); }

    std::vector<int32_t> Order()
    {
        queue().Sort(3072);
        return queue().GetOrder();
    }

    // Draw calls made from the queue buffer.
    std::vector<gfx::DrawRecord> Draws()
    {
        std::vector<gfx::DrawRecord> draws;
        for (const gfx::DrawRecord& draw : log().Draws()) {
            if (draw.call == "DrawPrimitive")
                draws.push_back(draw);
        }
        return draws;
    }

    CDynamicVB buffer;
};

TEST_F(RenderQueueTest, FarthestFirstAndEqualDepthsInQueueOrder)
{
    const float depths[] = {5, 10, 5, 1, 10, 7};
    for (float z : depths)
        Queue(z, 2);
    EXPECT_EQ(Order(), (std::vector<int32_t>{1, 4, 5, 0, 2, 3}));
    EXPECT_FLOAT_EQ(queue().GetEntry(1).depth, 10.0f);
}

TEST_F(RenderQueueTest, DepthIsTheCentroidInViewSpace)
{
    scene->SetMatrix(1, Matrix4::Translation(0, 0, 100));
    Queue(5, 2);
    EXPECT_FLOAT_EQ(queue().GetEntry(0).depth, 105.0f);
    EXPECT_EQ(queue().GetVertexCount(), 3);
    EXPECT_EQ(queue().GetEntryCount(), 1);
}

// Queued by increasing depth, the worst case of a depth tree: the sort stays flat.
TEST_F(RenderQueueTest, HundredThousandEntriesQueuedNearestFirst)
{
    constexpr int32_t kCount = 100000;
    scene->ReserveRenderItems(kCount);
    for (int32_t i = 0; i < kCount; ++i)
        Queue(static_cast<float>(i) * 0.01f, 2);
    const std::vector<int32_t> order = Order();
    ASSERT_EQ(order.size(), static_cast<size_t>(kCount));
    for (int32_t i = 0; i < kCount; ++i)
        ASSERT_EQ(order[static_cast<size_t>(i)], kCount - 1 - i);
    // All of one state: batches of a third of the buffer.
    EXPECT_EQ(queue().GetBatches().size(), static_cast<size_t>((kCount + 1023) / 1024));

    queue().Reset();
    for (int32_t i = 0; i < kCount; ++i)
        Queue(3.0f, 2);
    const std::vector<int32_t> same = Order();
    for (int32_t i = 0; i < kCount; ++i)
        ASSERT_EQ(same[static_cast<size_t>(i)], i);
}

TEST_F(RenderQueueTest, ArraysGrowInSixteensAndSurviveTheFrameReset)
{
    scene->ReserveRenderItems(1);
    EXPECT_EQ(queue().GetEntryCapacity(), 16u);  // (0 + 1 + 16) rounded down
    EXPECT_EQ(queue().GetVertexCapacity(), 16u); // (0 + 3 + 16) rounded down
    Queue(1, 2);
    scene->ReserveRenderItems(40);
    EXPECT_EQ(queue().GetEntryCapacity(), 48u);   // 1 + 40 + 16 = 57 -> 48
    EXPECT_EQ(queue().GetVertexCapacity(), 128u); // 3 + 120 + 16 = 139 -> 128
    scene->ResetRenderQueue();
    EXPECT_EQ(queue().GetEntryCount(), 0);
    EXPECT_EQ(queue().GetEntryCapacity(), 48u);
    scene->FreeRenderQueue();
    EXPECT_EQ(queue().GetEntryCapacity(), 0u);
    // A producer that forgot to reserve still gets room.
    Queue(1, 2);
    EXPECT_EQ(queue().GetEntryCount(), 1);
}

TEST_F(RenderQueueTest, TwoThousandLikeTrianglesMakeTwoBatchesOfOneLockEach)
{
    for (int i = 0; i < 2000; ++i)
        Queue(static_cast<float>(2000 - i), 2, 0xFFFFFFFFu, CRenderQueue::kNoMaterial, static_cast<float>(i));
    EXPECT_EQ(Flush(), 2000);
    EXPECT_EQ(queue().GetBatches(), (std::vector<int32_t>{1024, 976}));
    const std::vector<gfx::DrawRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].primitiveCount, 1024u);
    EXPECT_EQ(draws[1].primitiveCount, 976u);
    const std::string vb = NameOf(buffer.GetBuffer());
    EXPECT_EQ(log().CallTexts("Lock"), (std::vector<std::string>{"Lock(" + vb + ", 0, 122880, Discard)",
                                                                 "Lock(" + vb + ", 0, 117120, Discard)"}));
    // The vertices go in draw order: the second batch starts with triangle 1024.
    EXPECT_EQ(draws[1].VertexFloat(0, 32), 1024.0f);
    EXPECT_EQ(draws[1].VertexFloat(3, 32), 1025.0f);
}

TEST_F(RenderQueueTest, AnyStateChangeStartsABatch)
{
    Queue(9, 2);
    Queue(8, 2);
    Queue(7, 2, 0x80FFFFFFu); // factor
    Queue(6, 3, 0x80FFFFFFu); // kind
    Queue(5, 3, 0x80FFFFFFu, 0); // material
    Queue(4, 3, 0x80FFFFFFu, 0);
    queue().Sort(3072);
    EXPECT_EQ(queue().GetBatches(), (std::vector<int32_t>{2, 1, 1, 2}));
}

// Particles of two states interleaved in depth, side by side or on top of each other: those
// that share no pixel are drawn in one batch per state, those that overlap keep their order.
TEST_F(RenderQueueTest, TrianglesThatShareNoPixelJoinTheirStatesBatch)
{
    struct Case {
        const char* name;
        float rightX; // where the second state's triangles stand
        std::vector<int32_t> order, batches;
    };
    const Case cases[] = {
        {"side by side", 10.0f, {0, 2, 1, 3}, {2, 2}},
        {"overlapping", 0.5f, {0, 1, 2, 3}, {1, 1, 1, 1}},
        {"a hair apart", 2.0f, {0, 1, 2, 3}, {1, 1, 1, 1}},
    };
    // Four triangles, farthest first from firstZ, the two states taking turns: the first
    // state's at leftX, the second's at rightX.
    auto queueInTurns = [&](float leftX, float rightX, float firstZ) {
        queue().Reset();
        for (int i = 0; i < 4; ++i) {
            scene->ReserveRenderItems(1);
            VertexPNT2* v = scene->AddRenderItem(CRenderQueue::kNoMaterial, 2, i % 2 ? 0x80FFFFFFu : 0xFFFFFFFFu);
            const float x = i % 2 ? rightX : leftX, z = firstZ - static_cast<float>(i);
            const Vec3 corners[3] = {{x - 1, 0, z}, {x + 1, 0, z}, {x, 1, z}};
            for (int k = 0; k < 3; ++k)
                v[k].position = corners[k];
            scene->InsertQueuedTriangle();
        }
    };
    // w stays 1: the view space's x and y are the screen's.
    const Matrix4 flat = Matrix4::Identity();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queueInTurns(0.0f, c.rightX, 9.0f);
        queue().Sort(3072, &flat);
        EXPECT_EQ(queue().GetOrder(), c.order);
        EXPECT_EQ(queue().GetBatches(), c.batches);
    }
    // A flush batches by what the scene's camera sees.
    log().Clear();
    queueInTurns(-40.0f, 40.0f, 90.0f);
    EXPECT_EQ(Flush(), 4);
    EXPECT_EQ(Draws().size(), 2u);
}

TEST_F(RenderQueueTest, EmptyFlushTouchesNoState)
{
    EXPECT_EQ(Flush(), 0);
    EXPECT_TRUE(log().Calls().empty());
}

// In a pass clipped at a plane (a water pass), a triangle wholly on the side the plane cuts
// away is not drawn; one that reaches the kept side is.
TEST_F(RenderQueueTest, APassDrawsNoTriangleItsPlaneCutsAwayWhole)
{
    auto queueTwo = [&] {
        queue().Reset();
        log().Clear();
        Queue(9, 2, 0xFFFFFFFFu, CRenderQueue::kNoMaterial, 1.0f);
        Queue(8, 2, 0x80FFFFFFu, CRenderQueue::kNoMaterial, 2.0f);
    };
    // Each triangle spans y 0..1: both cross y = 0.5.
    const float across[4] = {0.0f, 1.0f, 0.0f, -0.5f};
    scene->SetPassClipPlane(across);
    queueTwo();
    EXPECT_EQ(Flush(), 2);
    EXPECT_EQ(Draws().size(), 2u);
    // Only the triangle at z = 9 lies where z >= 8.5 is kept.
    const float between[4] = {0.0f, 0.0f, 1.0f, -8.5f};
    scene->SetPassClipPlane(between);
    queueTwo();
    EXPECT_EQ(Flush(), 1);
    const std::vector<gfx::DrawRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitiveCount, 1u);
    EXPECT_EQ(draws[0].VertexFloat(0, 32), 1.0f);
    // Both below y = 2: nothing is drawn and no state is touched.
    const float above[4] = {0.0f, 1.0f, 0.0f, -2.0f};
    scene->SetPassClipPlane(above);
    queueTwo();
    EXPECT_EQ(Flush(), 0);
    EXPECT_TRUE(log().Calls().empty());
    // Without a pass's plane everything is drawn.
    scene->SetPassClipPlane(nullptr);
    queueTwo();
    EXPECT_EQ(Flush(), 2);
}

TEST_F(RenderQueueTest, FogComesBackAfterTheFogFreeKinds)
{
    device->SetRenderState(RenderState::FogEnable, true);
    Queue(10, 8);
    Queue(5, 2);
    ASSERT_EQ(Flush(), 2);
    const std::vector<gfx::DrawRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].Render(RenderState::FogEnable), 0u);
    EXPECT_EQ(draws[0].Stage(1, TextureStageState::AddressU), gfx::StateValue(gfx::TextureAddress::Clamp));
    EXPECT_EQ(draws[1].Render(RenderState::FogEnable), 1u);
    EXPECT_EQ(RenderState(RenderState::FogEnable), 1u);
    EXPECT_EQ(StageState(1, TextureStageState::AddressU), gfx::StateValue(gfx::TextureAddress::Wrap));
}

// Kinds 6 and 14 were filed under one cached blend; each now gets its own.
TEST_F(RenderQueueTest, AdditiveKindsKeepTheirOwnBlend)
{
    Queue(30, 14);
    Queue(20, 6);
    Queue(10, 14);
    ASSERT_EQ(Flush(), 3);
    const std::vector<gfx::DrawRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    const uint32_t one = gfx::StateValue(gfx::BlendFactor::One);
    const uint32_t srcAlpha = gfx::StateValue(gfx::BlendFactor::SrcAlpha);
    EXPECT_EQ(draws[0].Render(RenderState::SrcBlend), one);
    EXPECT_EQ(draws[0].Render(RenderState::DestBlend), one);
    EXPECT_EQ(draws[0].Render(RenderState::AlphaTestEnable), 0u);
    EXPECT_EQ(draws[1].Render(RenderState::SrcBlend), srcAlpha);
    EXPECT_EQ(draws[1].Render(RenderState::DestBlend), one);
    EXPECT_EQ(draws[1].Render(RenderState::AlphaTestEnable), 1u);
    EXPECT_EQ(draws[2].Render(RenderState::SrcBlend), one);
    EXPECT_EQ(draws[2].Render(RenderState::AlphaTestEnable), 0u);
    // Kind 14 draws with the additive stage set C.
    EXPECT_EQ(draws[0].Stage(0, TextureStageState::ColorOp), gfx::StateValue(gfx::TextureOp::Add));
    EXPECT_EQ(draws[0].Stage(1, TextureStageState::ColorOp), gfx::StateValue(gfx::TextureOp::Disable));
}

TEST_F(RenderQueueTest, KindTableStates)
{
    struct Case {
        int32_t kind;
        gfx::BlendFactor src, dst;
        int32_t alphaTest; // -1: as the flush set it (on)
        gfx::TextureOp stage0Color;
        bool depthTest;
    } cases[] = {
        {2, gfx::BlendFactor::SrcAlpha, gfx::BlendFactor::InvSrcAlpha, -1, gfx::TextureOp::Modulate, true},
        {5, gfx::BlendFactor::SrcColor, gfx::BlendFactor::InvSrcColor, 0, gfx::TextureOp::Modulate, false},
        {9, gfx::BlendFactor::SrcAlpha, gfx::BlendFactor::One, 1, gfx::TextureOp::Modulate, false},
        {10, gfx::BlendFactor::SrcAlpha, gfx::BlendFactor::InvSrcAlpha, 1, gfx::TextureOp::Modulate, true},
        {13, gfx::BlendFactor::SrcColor, gfx::BlendFactor::InvSrcColor, 0, gfx::TextureOp::Modulate, false},
        {16, gfx::BlendFactor::One, gfx::BlendFactor::One, 0, gfx::TextureOp::Add, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        log().Clear();
        scene->ResetRenderQueue();
        Queue(5, c.kind, 0x40302010u);
        ASSERT_EQ(Flush(), 1);
        const std::vector<gfx::DrawRecord> draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        const gfx::DrawRecord& d = draws[0];
        EXPECT_EQ(d.Render(RenderState::SrcBlend), gfx::StateValue(c.src));
        EXPECT_EQ(d.Render(RenderState::DestBlend), gfx::StateValue(c.dst));
        EXPECT_EQ(d.Render(RenderState::AlphaTestEnable), c.alphaTest < 0 ? 1u : static_cast<uint32_t>(c.alphaTest));
        EXPECT_EQ(d.Render(RenderState::AlphaBlendEnable), 1u);
        EXPECT_EQ(d.Render(RenderState::DepthWriteEnable), 0u);
        EXPECT_EQ(d.Render(RenderState::CullMode), gfx::StateValue(gfx::CullMode::None));
        EXPECT_EQ(d.Render(RenderState::AlphaFunc), gfx::StateValue(gfx::CompareFunc::GreaterEqual));
        EXPECT_EQ(d.Render(RenderState::AlphaRef), 1u);
        EXPECT_EQ(d.Render(RenderState::DepthEnable), c.depthTest ? 1u : 0u);
        EXPECT_EQ(d.Render(RenderState::TextureFactor), 0x40302010u);
        EXPECT_EQ(d.Stage(0, TextureStageState::ColorOp), gfx::StateValue(c.stage0Color));
        EXPECT_EQ(d.vertexShader, kFvfVertexPNT2);
        EXPECT_EQ(d.stride, 40u);
        // The flush puts back what it changed.
        EXPECT_EQ(RenderState(RenderState::DepthEnable), 1u);
        EXPECT_EQ(RenderState(RenderState::DepthWriteEnable), 1u);
        EXPECT_EQ(RenderState(RenderState::AlphaTestEnable), 0u);
        EXPECT_EQ(RenderState(RenderState::AlphaBlendEnable), 0u);
        EXPECT_EQ(RenderState(RenderState::CullMode), gfx::StateValue(gfx::CullMode::CounterClockwise));
    }
}

TEST_F(RenderQueueTest, LightingFollowsTheSkyDomeAndTheBlend)
{
    scene->EnableSkyDome(true);
    Queue(20, 2);
    Queue(10, 6);
    ASSERT_EQ(Flush(), 2);
    const std::vector<gfx::DrawRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].Render(RenderState::Lighting), 1u);
    EXPECT_EQ(draws[1].Render(RenderState::Lighting), 0u); // additive
    // Lit set A: the texture, then the factor on stage 1.
    EXPECT_EQ(draws[0].Stage(1, TextureStageState::ColorArg2), gfx::StateValue(gfx::TextureArg::Factor));
    EXPECT_TRUE(log().HasCall("LightEnable(0, true)")) << testing::PrintToString(log().CallTexts("LightEnable"));
    bool light0 = true;
    device->GetLightEnable(0, light0);
    EXPECT_FALSE(light0);
    EXPECT_EQ(RenderState(RenderState::Lighting), 0u);
}

// A kind-0 entry without a material blends as alpha and binds nothing, even as the first
// batch of a flush.
TEST_F(RenderQueueTest, KindZeroWithoutMaterial)
{
    device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::One);
    device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::Zero);
    Queue(5, 0);
    ASSERT_EQ(Flush(), 1);
    const std::vector<gfx::DrawRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Render(RenderState::SrcBlend), gfx::StateValue(gfx::BlendFactor::SrcAlpha));
    EXPECT_EQ(draws[0].Render(RenderState::DestBlend), gfx::StateValue(gfx::BlendFactor::InvSrcAlpha));
    EXPECT_EQ(draws[0].textures[0], "");
    EXPECT_EQ(draws[0].Stage(0, TextureStageState::ColorOp), gfx::StateValue(gfx::TextureOp::Disable));
    EXPECT_EQ(draws[0].Stage(0, TextureStageState::AlphaOp), gfx::StateValue(gfx::TextureOp::SelectArg1));
    EXPECT_EQ(draws[0].Stage(1, TextureStageState::ColorOp), gfx::StateValue(gfx::TextureOp::Disable));
}

TEST_F(RenderQueueTest, KindZeroBlendsByTheMaterialsMixMode)
{
    scene->LoadEmptyLevel("queue");
    scene->ActivateLevel("queue");
    CLoadedLevel* level = scene->GetCurrentLevel();
    ASSERT_NE(level, nullptr);
    MaterialDesc additive;
    additive.mixmode = 1;
    MaterialDesc blended;
    CMaterial addMaterial, blendMaterial;
    addMaterial.SetMaterialDesc(&additive);
    blendMaterial.SetMaterialDesc(&blended);
    level->Materials().push_back({"add", &addMaterial});
    level->Materials().push_back({"blend", &blendMaterial});

    Queue(40, 0, 0xFFFFFFFFu, 0);
    Queue(30, 1, 0xFFFFFFFFu, 1);
    Queue(20, 0, 0xFFFFFFFFu, 7); // beyond the level's list: no material
    ASSERT_EQ(Flush(), 3);
    const std::vector<gfx::DrawRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    const uint32_t one = gfx::StateValue(gfx::BlendFactor::One);
    EXPECT_EQ(draws[0].Render(RenderState::SrcBlend), one);
    EXPECT_EQ(draws[0].Render(RenderState::DestBlend), one);
    EXPECT_EQ(draws[0].Render(RenderState::DepthEnable), 1u);
    EXPECT_EQ(draws[1].Render(RenderState::SrcBlend), gfx::StateValue(gfx::BlendFactor::SrcAlpha));
    EXPECT_EQ(draws[1].Render(RenderState::DepthEnable), 0u);
    EXPECT_EQ(draws[2].Render(RenderState::DestBlend), gfx::StateValue(gfx::BlendFactor::InvSrcAlpha));
    EXPECT_EQ(draws[2].Stage(0, TextureStageState::ColorOp), gfx::StateValue(gfx::TextureOp::Disable));
    level->Materials().clear();
}

TEST_F(RenderQueueTest, ARefusedLockSkipsOnlyItsBatch)
{
    Queue(20, 2);
    Queue(10, 6);
    log().FailCall("Lock", 1, gfx::kErrInvalidCall);
    EXPECT_EQ(Flush(), 2);
    const std::vector<gfx::DrawRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Render(RenderState::DestBlend), gfx::StateValue(gfx::BlendFactor::One));
}

// ---------------------------------------------------------------------------------
// Billboards and decal quads.

TEST_F(RenderQueueTest, BillboardFacesTheViewer)
{
    // Looking down +z: the quad spans x and y.
    scene->AddBillboard(Vec3(10, 20, 30), 4, 6, nullptr, 6, 0xFF112233u);
    ASSERT_EQ(queue().GetEntryCount(), 2);
    const VertexPNT2* v = queue().GetVertices();
    struct Corner {
        Vec3 position;
        float u, v;
    } expected[6] = {
        // side = (-f.z, 0, f.x) x w/2 = (-2, 0, 0): the "left" corners lie on +x.
        {{12, 23, 30}, 0, 0}, {{12, 17, 30}, 0, 1}, {{8, 23, 30}, 1, 0},
        {{8, 23, 30}, 1, 0},  {{12, 17, 30}, 0, 1}, {{8, 17, 30}, 1, 1},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].position.x, expected[i].position.x);
        EXPECT_FLOAT_EQ(v[i].position.y, expected[i].position.y);
        EXPECT_FLOAT_EQ(v[i].position.z, expected[i].position.z);
        EXPECT_EQ(v[i].u, expected[i].u);
        EXPECT_EQ(v[i].v, expected[i].v);
        EXPECT_EQ(v[i].normal.y, 1.0f);
    }
    EXPECT_EQ(queue().GetEntry(0).kind, 6);
    EXPECT_EQ(queue().GetEntry(1).textureFactor, 0xFF112233u);
    EXPECT_EQ(queue().GetEntry(1).material, CRenderQueue::kNoMaterial);
}

TEST_F(RenderQueueTest, AxisBillboardIsASquareFacingTheEye)
{
    // The eye sits at the origin (identity view); the billboard lies ahead on +z.
    ASSERT_TRUE(scene->AddAxisBillboard(Vec3(0, 0, 50), 2, nullptr, 8, 0.25f, 0.75f, 0xFFFFFFFFu));
    ASSERT_EQ(queue().GetEntryCount(), 2);
    const VertexPNT2* v = queue().GetVertices();
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(v[i].position.z, 50.0f) << i;
        EXPECT_FLOAT_EQ(std::fabs(v[i].position.x), 1.0f) << i;
        EXPECT_FLOAT_EQ(std::fabs(v[i].position.y), 1.0f) << i;
        EXPECT_EQ(v[i].u2, 0.25f) << i; // no texture size: no half-texel move
        EXPECT_EQ(v[i].v2, 0.75f) << i;
    }
    // The two triangles share the diagonal bottom-left / top-right.
    EXPECT_FLOAT_EQ(v[1].position.x, v[4].position.x);
    EXPECT_FLOAT_EQ(v[2].position.x, v[3].position.x);
    EXPECT_FLOAT_EQ(v[0].position.x, -v[5].position.x);
    EXPECT_FLOAT_EQ(v[0].position.y, -v[5].position.y);

    // A kind outside the table is refused with a line in the log.
    NewLog();
    EXPECT_FALSE(scene->AddAxisBillboard(Vec3(0, 0, 50), 2, nullptr, 18, 0, 0, 0));
    EXPECT_FALSE(scene->AddAxisBillboard(Vec3(0, 0, 50), 2, nullptr, -1, 0, 0, 0));
    EXPECT_EQ(queue().GetEntryCount(), 2);
    EXPECT_NE(NewLog().find("unknown blend kind 18"), std::string::npos);
}

TEST_F(RenderQueueTest, DecalQuadCornersTexturesAndNormal)
{
    KRV_DECAL_T desc{};
    desc.width = 4;
    desc.height = 2;
    desc.tile_s = 2.0f;
    desc.tile_t = 3.0f;
    desc.offset_x = 0.5f;
    desc.offset_y = 0.0f;
    // The decal lies in the x-z plane 5 units below the eye at the origin.
    ASSERT_EQ(scene->AddDecalQuad(desc, Matrix4::Translation(0, -5, 10), 3), 0);
    ASSERT_EQ(queue().GetEntryCount(), 2);
    EXPECT_EQ(queue().GetEntry(0).kind, 0);
    EXPECT_EQ(queue().GetEntry(0).material, 3);
    EXPECT_EQ(queue().GetEntry(0).textureFactor, 0xFFFFFFFFu);
    const VertexPNT2* v = queue().GetVertices();
    // c0 (-2, -5, 9), c1 (-2, -5, 11), c2 (2, -5, 11), c3 (2, -5, 9); triangles c1 c0 c2, c2 c0 c3.
    struct Corner {
        float x, z, u, v;
    } expected[6] = {{-2, 11, 1, 3}, {-2, 9, 1, 0}, {2, 11, 3, 3}, {2, 11, 3, 3}, {-2, 9, 1, 0}, {2, 9, 3, 0}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].position.x, expected[i].x);
        EXPECT_FLOAT_EQ(v[i].position.y, -5.0f);
        EXPECT_FLOAT_EQ(v[i].position.z, expected[i].z);
        EXPECT_FLOAT_EQ(v[i].u, expected[i].u);
        EXPECT_FLOAT_EQ(v[i].v, expected[i].v);
        // The normal points up, towards the eye above the decal.
        EXPECT_GT(v[i].normal.y, 0.0f);
        EXPECT_EQ(v[i].normal.x, 0.0f);
    }
    // Seen from below, the normal turns round.
    scene->ResetRenderQueue();
    scene->AddDecalQuad(desc, Matrix4::Translation(0, 5, 10), 3);
    EXPECT_LT(queue().GetVertices()[0].normal.y, 0.0f);
}

TEST_F(RenderQueueTest, DecalShadowPassRestoresItsStates)
{
    device->SetTextureStageState(1, TextureStageState::MinFilter, gfx::TextureFilter::Point);
    device->SetTextureStageState(1, TextureStageState::MagFilter, gfx::TextureFilter::Anisotropic);
    EXPECT_EQ(scene->RenderDecalShadows(device.Get()), 0);
    EXPECT_TRUE(log().HasCall("SetRenderState(AlphaFunc, NotEqual)")) << testing::PrintToString(log().CallTexts("SetRenderState"));
    EXPECT_EQ(StageState(1, TextureStageState::MinFilter), gfx::StateValue(gfx::TextureFilter::Point));
    EXPECT_EQ(StageState(1, TextureStageState::MagFilter), gfx::StateValue(gfx::TextureFilter::Anisotropic));
    EXPECT_EQ(StageState(1, TextureStageState::TexCoordIndex), 1u);
    EXPECT_EQ(StageState(0, TextureStageState::AddressW), gfx::StateValue(gfx::TextureAddress::Wrap));
    EXPECT_EQ(RenderState(RenderState::DepthWriteEnable), 1u);
    EXPECT_EQ(RenderState(RenderState::AlphaBlendEnable), 0u);
}

} // namespace
