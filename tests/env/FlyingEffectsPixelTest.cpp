// Papers and leaves lifted by a whirlwind and a few falling glass shards, drawn by the
// OpenGL device through the render queue; the picture is kept as shots/flying-effects.png
// in the build folder. Needs a display.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "EffectTestSupport.h"
#include "core/Random.h"
#include "env/FlyingPapers.h"
#include "env/ForceFields.h"
#include "env/MovableTris.h"
#include "env/PaperParticle.h"
#include "platform/gfx/ImageFile.h"
#include "render/DeviceMatrix.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "support/GlSceneTest.h"
#include "support/Screenshot.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = platform::gfx;

// Draws papers, leaves and glass shards with the OpenGL device and judges the picture by counting
// pixels in three colour ranges. The test places the sheets and shards, adds a whirl and runs 24
// updates, then sends both objects through the render queue and captures the back buffer. Classify
// turns that image into counts, which have to pass low minimums, so small differences in
// rasterising do not matter.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
// Must fall outside the three ranges in Classify: its green is 48 and its blue 40, below the 70
// for leaves and the 120 and 150 for glass.
constexpr uint32_t kClear = 0xFF203028u; // dark ground green-grey

struct Counts {
    int paper = 0, leaf = 0, glass = 0;
};

// Each pixel counts at most once, in the first range that fits. A shard is see-through: A0D8FF at
// alpha B0, blended over the clear colour, comes to about 120, 164, 188, which meets the glass
// limits; unblended, its red of 160 would not.
Counts Classify(const gfx::Image& image)
{
    Counts counts;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t c = image.Argb(x, y);
            const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            if (r > 180 && g > 180 && b > 170)
                ++counts.paper; // the sheet's warm white
            else if (g > 70 && g > b + 40 && g + r > 150 && (r > 90 || g > 110))
                ++counts.leaf; // green turning brown
            else if (b > 150 && g > 120 && r < 150)
                ++counts.glass; // pale blue shards
        }
    return counts;
}

} // namespace

class FlyingEffectsPixelTest : public GlSceneTest {
protected:
    void SetUp() override
    {
        CopyIntoFolder(TORVANE_CONTENT_DIR);
        ASSERT_NO_FATAL_FAILURE(OpenScene(kWidth, kHeight));
        ASSERT_TRUE(scene->LoadEmptyLevel("effects"));
        ASSERT_TRUE(scene->ActivateLevel("effects"));
        level = scene->GetCurrentLevel();
        // The level is given the address of a fixture member, so the ground lasts as long as the
        // test body.
        level->AddStaticObject(&ground);
    }

    FlatGround ground{0.0f};
    CLoadedLevel* level = nullptr;
};

TEST_F(FlyingEffectsPixelTest, PapersLeavesAndShardsInTheAir)
{
    // The papers, dropped by hand in a ring in front of the camera, and a whirlwind
    // around them that lifts them as it turns them.
    auto* papers = new CFlyingPapers();
    papers->InitialUpdate(scene.get(), level);
    scene->InsertObject(papers, level, true);
    level->FlushPendingObjects(scene.get());
    const Vec3 centre(0.0f, 0.0f, 700.0f);
    int i = 0;
    for (const auto& sheet : papers->GetSheets()) {
        const float angle = static_cast<float>(i++) * 0.42f;
        sheet->Place(centre + Vec3(std::cos(angle) * 260.0f, 100.0f, std::sin(angle) * 160.0f));
    }
    const CVortexField whirl(centre, 500.0f, 700.0f, 420.0f, 1.2f, 0.9f, 100.0f, 1);
    ASSERT_GE(scene->GetForceFields()->Add(&whirl), 0);

    // Glass shards of a pale blue, half see-through, falling apart.
    const uint32_t glassPixels[4] = {0xB0A0D8FFu, 0xB0A0D8FFu, 0xB0A0D8FFu, 0xB0A0D8FFu};
    scene->RegisterTexture(qimTexture::FromPixels("glass", 2, 2, 8, glassPixels, gfx::Format::A8R8G8B8,
                                                  gfx::Format::A8R8G8B8, 1));
    auto* glass = new CMaterial();
    glass->SetStage(CMaterial::kStageBase, "glass", nullptr);
    ASSERT_TRUE(scene->AddLevelMaterial(glass, level, "glass"));
    auto* shards = new CMovableTris();
    scene->InsertObject(shards, level, true);
    level->FlushPendingObjects(scene.get());
    // Seeded here, after the papers are made, so the shards' shapes and speeds do not depend on
    // how many numbers were drawn before.
    SRand15(21);
    for (int s = 0; s < 12; ++s) {
        MovableTriangle t;
        // Twelve shards stand in four columns and three rows: s = 5 is column 1, row 1, at x -270
        // and z 470.
        const Vec3 at(-330.0f + static_cast<float>(s % 4) * 60.0f, 500.0f, 420.0f + static_cast<float>(s / 4) * 50.0f);
        const Vec3 corners[3] = {Vec3(0, 0, 0), Vec3(24.0f + static_cast<float>(Rand15() % 16), 6.0f, 0),
                                 Vec3(6.0f, 4.0f, 30.0f + static_cast<float>(Rand15() % 16))};
        for (int k = 0; k < 3; ++k) {
            t.vertices[k].position = at + corners[k];
            t.vertices[k].normal = Vec3(0, 1, 0);
            t.vertices[k].u = k == 1 ? 1.0f : 0.0f;
            t.vertices[k].v = k == 2 ? 1.0f : 0.0f;
        }
        t.lifetime = 2.0f;
        t.material = static_cast<uint32_t>(level->FindMaterialIndex("glass"));
        t.velocity = Vec3(static_cast<float>(Rand15() % 200 - 100), 50.0f, 0.0f);
        shards->AddTriangle(t);
    }
    ASSERT_TRUE(scene->CreateSceneDeviceObjects()); // materials, decals, streaming buffers

    // The camera above the whirl, looking down into it; 60 degrees.
    scene->SetMatrix(1, FromDeviceMatrix(gfx::MatrixLookAtLH({0, 1100, 100}, {0, 150, 700}, {0, 1, 0})));
    // The ratio 4 / 3 matches 320 x 240, so a change of the picture size has to be repeated here.
    scene->SetMatrix(3, FromDeviceMatrix(gfx::MatrixPerspectiveFovLH(1.0471976f, 4.0f / 3.0f, 5.0f, 5000.0f)));
    for (int f = 0; f < 400; ++f)
        scene->SetFrameTime(0.05f);
    // 24 updates at 0.05 make 1.2, under the shards' lifetime of 2.0, so all twelve still count
    // below. The sheets start at height 100 and have to be above 60 at the end.
    for (int f = 0; f < 24; ++f) {
        papers->Update(scene.get());
        shards->Update(scene.get());
    }
    int airborne = 0;
    for (const auto& sheet : papers->GetSheets())
        airborne += sheet->IsAlive() && sheet->GetPosition().y > 60.0f ? 1 : 0;
    EXPECT_GE(airborne, 10) << "the whirl lifts the sheets";
    EXPECT_EQ(shards->GetCount(), 12);

    EXPECT_EQ(device->BeginScene(), gfx::kOk);
    device->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearDepth, kClear, 1.0f, 0);
    device->SetRenderState(gfx::RenderState::Lighting, false);
    scene->SetTransforms(device);
    // The Render calls fill the queue and the flush draws it, so the reset has to come before them
    // and the flush before EndScene.
    scene->ResetRenderQueue();
    EXPECT_EQ(papers->Render(device, scene.get()), 1);
    shards->Render(device, scene.get());
    EXPECT_GT(scene->FlushRenderQueue(device), 0);
    EXPECT_EQ(device->EndScene(), gfx::kOk);
    gfx::Image image;
    ASSERT_EQ(gfx::CaptureBackBuffer(*device, image), gfx::kOk);
    // Saved before the counts are checked, so the picture is there to look at when they fail.
    EXPECT_TRUE(SaveScreenshot(image, fs::path(TORVANE_SHOT_DIR) / "flying-effects.png"));

    const Counts counts = Classify(image);
    EXPECT_GT(counts.paper, 40);
    EXPECT_GT(counts.leaf, 40);
    EXPECT_GT(counts.glass, 100);
}
