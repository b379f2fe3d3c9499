// The render octree on the recording device: vertex buffers split at the device's maximum
// vertex index, frustum culling with the clip flag, the environment pass, empty octrees.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "OctreeFixtures.h"
#include "core/MaterialDesc.h"
#include "platform/gfx/RenderStates.h"
#include "render/DeviceMatrix.h"
#include "render/Material.h"

using namespace octree_fixtures;
using gfx::RenderState;
using gfx::TextureStageState;

namespace {

// The box [0, 10]^3 as one brush, listed by the eight octant leaves of a root one unit
// larger: each leaf holds the three faces at its corner, 12 vertices and 6 triangles.
void MakeOctantLevel(CLevelDescription& d)
{
    // The brush has only 12 triangles, but each leaf gets its own pieces of the three faces it
    // touches, cut to the leaf's box. That makes 8 * 3 * 2 = 48 triangles in the whole tree.
    MakeBoxes(d, {{{0, 0, 0}, {10, 10, 10}}}, 1, 0);
    std::vector<NodeSpec> nodes{{{-1, -1, -1}, {11, 11, 11}, {}, {}}};
    for (int octant = 0; octant < 8; ++octant) {
        NodeSpec leaf{{}, {}, {}, {0}};
        float* lo = &leaf.lo.x;
        float* hi = &leaf.hi.x;
        for (int i = 0; i < 3; ++i) {
            // Bit 0 of the octant selects the upper half in x, bit 1 in y and bit 2 in z. Octant 5
            // (binary 101) gives the box (5, -1, 5) to (11, 5, 11).
            const bool upper = (octant >> i) & 1;
            lo[i] = upper ? 5.0f : -1.0f;
            hi[i] = upper ? 11.0f : 5.0f;
        }
        // The size is read before the push, so it is the index the leaf is about to get: octant +
        // 1. The root is reached through nodes[0] each time because push_back may move the
        // elements, which would invalidate a kept reference.
        nodes[0].children.emplace_back(octant, static_cast<uint32_t>(nodes.size()));
        nodes.push_back(leaf);
    }
    SetOctree(d, nodes);
}

// The second argument of VertexFloat is a byte offset: the position fills the first 12 bytes of a
// vertex and the normal the next 12.
Vec3 DrawnPosition(const gfx::DrawRecord& draw, uint32_t index)
{
    return Vec3(draw.VertexFloat(index, 0), draw.VertexFloat(index, 4), draw.VertexFloat(index, 8));
}

Vec3 DrawnNormal(const gfx::DrawRecord& draw, uint32_t index)
{
    return Vec3(draw.VertexFloat(index, 12), draw.VertexFloat(index, 16), draw.VertexFloat(index, 20));
}

} // namespace

// Each leaf has 12 vertices and 6 triangles. At 30, two leaves (24) fit in a buffer but three (36)
// don't, giving 4 buffers. At 10, a single leaf is already too large, so each has its own buffer
// and two batches. A primitive limit of 4 allows at most 3 triangles a batch, so 6 become 3 + 3
// and a face may be divided between its two triangles.
TEST_F(OctreeLevelTest, VertexBuffersAndBatchesStayBelowTheMaximumVertexIndex)
{
    struct Case {
        uint32_t maxVertexIndex;
        uint32_t maxPrimitiveCount;
        std::size_t buffers; // a node above the maximum gets a buffer of its own
        std::size_t draws;   // a node's faces above the maxima split into batches
    } cases[] = {{0xFFFF, 0xFFFF, 1, 8}, {30, 0xFFFF, 4, 8}, {10, 0xFFFF, 8, 16}, {0xFFFF, 4, 1, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxVertexIndex << " " << c.maxPrimitiveCount);
        MakeDevice(c.maxVertexIndex, c.maxPrimitiveCount);
        CLevelDescription d;
        MakeOctantLevel(d);
        Load(d);
        ASSERT_TRUE(geometry->CreateDeviceObjects(device.Get(), scene.get()));
        ASSERT_EQ(geometry->GetVertexBuffers().size(), c.buffers);
        // GetSize is in bytes, hence the division by the stride. The bound is never below 12
        // because a leaf's vertices stay together in one buffer, even when the limit is 10.
        for (const CVBPage& page : geometry->GetVertexBuffers())
            EXPECT_LE(static_cast<uint32_t>(page.GetSize()) / qimLevel::kVertexStride,
                      std::max<uint32_t>(c.maxVertexIndex, 12));
        // Only leaves hold vertices; the root, index 0, just leads to them.
        for (const CLevelOctreeNode& node : geometry->GetOctreeNodes())
            EXPECT_EQ(node.vertices.size(), node.index == 0 ? 0u : 12u);

        SetBoxFrustum({-100, -100, -100}, {100, 100, 100});
        device->BeginScene();
        EXPECT_EQ(geometry->Render(device.Get(), scene.get()), 48);
        device->EndScene();
        const auto& draws = system->Log().Draws();
        ASSERT_EQ(draws.size(), c.draws);
        int octantDraws[8] = {};
        for (const gfx::DrawRecord& draw : draws) {
            EXPECT_EQ(draw.stride, qimLevel::kVertexStride);
            EXPECT_LT(draw.vertexCount - 1, c.maxVertexIndex);
            EXPECT_LT(draw.primitiveCount, c.maxPrimitiveCount);
            // The base vertex finds the node's own vertices: all in the octant of their mean,
            // and every octant drawn as often as the others.
            Vec3 mean;
            // Averages over the indices, so a vertex shared by two triangles counts twice. The
            // result still lies among the drawn points, which is enough to tell the octant.
            for (uint32_t index : draw.indices)
                mean += DrawnPosition(draw, index) * (1.0f / static_cast<float>(draw.indices.size()));
            // Shifts bind tighter than |, so this builds the same bit order as MakeOctantLevel: a
            // mean of (7, 2, 7) gives 1 | 0 | 4 = 5.
            ++octantDraws[(mean.x > 5.0f) | (mean.y > 5.0f) << 1 | (mean.z > 5.0f) << 2];
            for (uint32_t index : draw.indices) {
                const Vec3 p = DrawnPosition(draw, index);
                for (int axis = 0; axis < 3; ++axis) {
                    // The octants meet at 5, so a vertex on the cut is valid for both sides: the
                    // lower range is 0 to 5 and the upper 5 to 10.
                    const float lo = mean[axis] > 5.0f ? 5.0f : 0.0f;
                    EXPECT_GE(p[axis], lo) << index;
                    EXPECT_LE(p[axis], lo + 5.0f) << index;
                }
                EXPECT_NEAR(DrawnNormal(draw, index).Length(), 1.0f, 1e-5f);
            }
        }
        for (int count : octantDraws)
            EXPECT_EQ(count, static_cast<int>(c.draws / 8));
    }
}

// Root straddling the frustum [0, 100]^3: an inner node wholly inside passes clip 0 to its
// subtree without testing it, so a leaf beyond the frustum under it is still drawn; the
// same leaf under the root is tested and dropped.
TEST_F(OctreeLevelTest, WhollyInsideNodesDrawWithoutClippingAndTheirSubtreeIsNotTested)
{
    MakeDevice();
    CLevelDescription d;
    MakeBoxes(d,
              {{{10, 10, 10}, {20, 20, 20}}, {{90, 10, 10}, {110, 20, 20}}, {{200, 10, 10}, {210, 20, 20}}}, 1,
              0);
    // Each child is a pair of octant slot and node index. Nodes 4 and 5 have the same box and
    // brush and differ only in their parent, so any difference in drawing comes from the parent's
    // clip state.
    SetOctree(d, {
                     {{-5, -5, -5}, {250, 30, 30}, {{0, 1}, {1, 3}, {2, 4}}, {}},  // 0 root: straddles
                     {{5, 5, 5}, {95, 25, 25}, {{0, 2}, {1, 5}}, {}},             // 1 wholly inside
                     {{9, 9, 9}, {21, 21, 21}, {}, {0}},                            // 2 inside (untested)
                     {{89, 9, 9}, {111, 21, 21}, {}, {1}},                          // 3 straddles
                     {{199, 9, 9}, {211, 21, 21}, {}, {2}},                         // 4 outside: dropped
                     {{199, 9, 9}, {211, 21, 21}, {}, {2}},                         // 5 outside, untested
                 });
    Load(d);
    ASSERT_TRUE(geometry->CreateDeviceObjects(device.Get(), scene.get()));
    SetBoxFrustum({0, 0, 0}, {100, 100, 100});
    device->BeginScene();
    // Three leaves of 12 triangles: nodes 2, 5 and 3.
    EXPECT_EQ(geometry->Render(device.Get(), scene.get()), 36);
    device->EndScene();

    const auto& draws = system->Log().Draws();
    ASSERT_EQ(draws.size(), 3u);
    struct Expected {
        float x; // of the first vertex drawn
        // The width of 20 allowed below covers the widest box, and the ranges 10-30, 200-220 and
        // 90-110 don't overlap, so x identifies the leaf.
        uint32_t clipping;
    } expected[] = {{10, 0}, {200, 0}, {90, 1}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const float x = DrawnPosition(draws[i], draws[i].indices[0]).x;
        EXPECT_GE(x, expected[i].x);
        EXPECT_LE(x, expected[i].x + 20.0f);
        EXPECT_EQ(draws[i].Render(RenderState::Clipping), expected[i].clipping);
    }
    const auto& nodes = geometry->GetOctreeNodes();
    // 1 marks a node that crosses the frustum and 0 one wholly inside it. The leaves' values are
    // what the Clipping state of their draws follows.
    EXPECT_EQ(nodes[0].clip, 1);
    EXPECT_EQ(nodes[1].clip, 0);
    EXPECT_EQ(nodes[3].clip, 1);
    uint32_t clipping = 0;
    // Node 1's subtree was drawn with clipping off, so the state must be on again for whatever is
    // drawn next.
    device->GetRenderState(RenderState::Clipping, clipping);
    EXPECT_EQ(clipping, 1u);

    // The list is appended to, in drawing order.
    CLevelOctreeNode sentinel;
    // The sentinel must survive at the front, which shows that collecting doesn't clear the list.
    // Inner nodes 0 and 1 are not collected, nor is the dropped node 4.
    std::vector<CLevelOctreeNode*> visible{&sentinel};
    geometry->CollectVisibleNodes(visible, *scene->GetFrustum());
    EXPECT_EQ(visible, (std::vector<CLevelOctreeNode*>{&sentinel, &geometry->GetOctreeNodes()[2],
                                                        &geometry->GetOctreeNodes()[5],
                                                        &geometry->GetOctreeNodes()[3]}));
}

// Having nothing to draw counts as success, not as a failed build. In the first case the brush
// flag keeps the faces out of drawing; in the second the leaf spans 20 to 30 while the brush ends
// at 10, so no face reaches it. The root covers both, so culling isn't what empties the result.
TEST_F(OctreeLevelTest, AnOctreeWithoutFacesMakesNoIndexBufferAndDrawsNothing)
{
    struct Case {
        const char* what;
        uint16_t flags;
        KRV_VEC3_T leafLo, leafHi;
    } cases[] = {
        {"collision-only brush", 1, {-1, -1, -1}, {11, 11, 11}},
        {"brush outside its node's box", 0, {20, 20, 20}, {30, 30, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeDevice();
        CLevelDescription d;
        MakeBoxes(d, {{{0, 0, 0}, {10, 10, 10}, 0, 0xFFFF, c.flags}}, 1, 0);
        SetOctree(d, {{{-1, -1, -1}, {31, 31, 31}, {{0, 1}}, {}}, {c.leafLo, c.leafHi, {}, {0}}});
        Load(d);
        // Drops the calls made so far, so the count below covers only CreateDeviceObjects.
        system->Log().Clear();
        ASSERT_TRUE(geometry->CreateDeviceObjects(device.Get(), scene.get()));
        EXPECT_EQ(system->Log().CountCalls("CreateIndexBuffer"), 0u);
        EXPECT_EQ(geometry->GetIndexBuffer(), nullptr);
        SetBoxFrustum({-100, -100, -100}, {100, 100, 100});
        device->BeginScene();
        EXPECT_EQ(geometry->Render(device.Get(), scene.get()), 0);
        device->EndScene();
        EXPECT_TRUE(system->Log().Draws().empty());
    }
}

// A batch whose material has an environment map is drawn again, added on top.
TEST_F(OctreeLevelTest, EnvironmentMappedBatchesAreDrawnAgainAdditively)
{
    MakeDevice();
    // The environment settings belong to the description named after the base texture, and the
    // material is tied to them by using the same name for its base stage.
    MaterialDesc* desc = scene->GetOrCreateMaterial("wall.png");
    desc->envmapname = "chrome";
    desc->envmapcolor = 0x80402010u;
    auto* material = new CMaterial();
    material->SetStage(CMaterial::kStageBase, "wall.png", nullptr);
    // Registered under the name for material 0 with 0xFFFF, no lightmap, which is what the brush
    // uses. This has to happen before the geometry is built, since the batches then hold a pointer
    // to the material.
    ASSERT_TRUE(scene->AddLevelMaterial(material, level.get(), qimScene::GetLightmapMaterialName(0, 0xFFFF)));
    level->FlushPendingObjects(scene.get());

    CLevelDescription d;
    MakeBoxes(d, {{{0, 0, 0}, {10, 10, 10}}}, 1, 0);
    SetOctree(d, {{{-1, -1, -1}, {11, 11, 11}, {}, {0}}});
    Load(d);
    ASSERT_TRUE(geometry->CreateDeviceObjects(device.Get(), scene.get()));
    ASSERT_EQ(geometry->GetOctreeNodes()[0].batches.size(), 1u);
    EXPECT_EQ(geometry->GetOctreeNodes()[0].batches[0].environment, material);

    // Sets up the projections that the pass and the final check are compared with.
    scene->SetFOVAndClipPlanes(60.0f, 5.0f, 20000.0f);
    SetBoxFrustum({-100, -100, -100}, {100, 100, 100});
    device->BeginScene();
    // The box's 12 triangles counted twice, once for the base draw and once for the environment
    // pass.
    EXPECT_EQ(geometry->Render(device.Get(), scene.get()), 24);
    device->EndScene();
    const auto& draws = system->Log().Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].Render(RenderState::AlphaBlendEnable), 0u);
    const gfx::DrawRecord& pass = draws[1];
    EXPECT_EQ(pass.Render(RenderState::AlphaBlendEnable), 1u);
    // One and One add the reflection to the colour already in the target, without darkening it.
    EXPECT_EQ(pass.Render(RenderState::SrcBlend), gfx::StateValue(gfx::BlendFactor::One));
    EXPECT_EQ(pass.Render(RenderState::DestBlend), gfx::StateValue(gfx::BlendFactor::One));
    // The base draw has already written the depth of this same surface.
    EXPECT_EQ(pass.Render(RenderState::DepthWriteEnable), 0u);
    EXPECT_EQ(pass.Render(RenderState::TextureFactor), 0x80402010u);
    // The reflection vector has three components, so the texture transform must pass on three
    // coordinates as well.
    EXPECT_EQ(pass.Stage(0, TextureStageState::TexCoordIndex), gfx::kTexCoordCameraSpaceReflectionVector);
    EXPECT_EQ(pass.Stage(0, TextureStageState::TextureTransformFlags),
              gfx::StateValue(gfx::TextureTransformFlags::Count3));
    EXPECT_EQ(pass.Stage(0, TextureStageState::AddressU), gfx::StateValue(gfx::TextureAddress::Clamp));
    // Ends the texture cascade after stage 0, so no second stage changes the reflection.
    EXPECT_EQ(pass.Stage(1, TextureStageState::ColorOp), gfx::StateValue(gfx::TextureOp::Disable));
    // The pass draws the same surface again, so it uses a biased projection to keep its depth from
    // fighting with the base draw. Both matrices go through the same conversion, which is why a
    // byte comparison is enough.
    const gfx::Matrix biased = ToDeviceMatrix(scene->GetBiasedProjection());
    EXPECT_EQ(std::memcmp(pass.transforms[static_cast<uint32_t>(gfx::TransformKind::Projection)].m, biased.m,
                          sizeof biased.m),
              0);

    // The states are put back afterwards.
    uint32_t value = 0;
    // Left in place, these states would affect whatever is drawn next: it would be blended, skip
    // depth writes or take its texture coordinates from the reflection vector.
    device->GetRenderState(RenderState::AlphaBlendEnable, value);
    EXPECT_EQ(value, 0u);
    device->GetRenderState(RenderState::DepthWriteEnable, value);
    EXPECT_EQ(value, 1u);
    device->GetTextureStageState(0, TextureStageState::TexCoordIndex, value);
    EXPECT_EQ(value, 0u);
    device->GetTextureStageState(0, TextureStageState::AddressU, value);
    EXPECT_EQ(value, gfx::StateValue(gfx::TextureAddress::Wrap));
    gfx::Matrix projection;
    device->GetTransform(gfx::TransformKind::Projection, projection);
    // The projection is restored to the normal one, not left biased for later draws.
    const gfx::Matrix normal = ToDeviceMatrix(scene->GetNormalProjection());
    EXPECT_EQ(std::memcmp(projection.m, normal.m, sizeof normal.m), 0);
}

TEST_F(OctreeLevelTest, SubdivisionDisplaySwitchHidesTheGeometry)
{
    MakeDevice();
    CLevelDescription d;
    MakeBoxes(d, {{{0, 0, 0}, {10, 10, 10}}}, 1, 0);
    SetOctree(d, {{{-1, -1, -1}, {11, 11, 11}, {}, {0}}});
    Load(d);
    ASSERT_TRUE(geometry->CreateDeviceObjects(device.Get(), scene.get()));
    SetBoxFrustum({-100, -100, -100}, {100, 100, 100});
    CommandArgs tgs{{"tgs"}};
    // The same command flips the switch each time, so the order of the messages matters: it starts
    // off, the first round turns it on and the second turns it off again.
    for (const char* logged : {"Subdivision display ON", "Subdivision display OFF"}) {
        SCOPED_TRACE(logged);
        geometry->OnCommand(scene.get(), kMsgConsoleLine, &tgs);
        EXPECT_NE(dir.Read("log.txt").find(logged), std::string::npos);
        const bool on = geometry->GetProperty("tgs") == "1";
        system->Log().Clear();
        device->BeginScene();
        // While the display is on, Render returns 1 although no draw is recorded, so the result
        // isn't a triangle count then. Off, it is the box's 12 triangles in one draw.
        EXPECT_EQ(geometry->Render(device.Get(), scene.get()), on ? 1 : 12);
        device->EndScene();
        EXPECT_EQ(system->Log().Draws().size(), on ? 0u : 1u);
    }
}
