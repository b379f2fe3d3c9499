// A generated figure standing on a floor casts a shadow of each kind through the whole
// frame on the OpenGL device: the floor under the shadow is darker than the lit floor,
// the rest of the floor is untouched, and the shadow moves with the figure. The frames
// are kept as shots/shadow-*.png in the build folder for a look. Needs a display.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "platform/gfx/ImageFile.h"
#include "render/DeviceMatrix.h"
#include "render/ShadowManager.h"
#include "render/Texture.h"
#include "scene/LoadedLevel.h"
#include "scene/ModelObject.h"
#include "support/GlSceneTest.h"
#include "support/ModelFixtures.h"
#include "support/Screenshot.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = platform::gfx;

// A model that asks for a shadow while the device objects are made and casts it every
// update, as characters and cars do.
class ShadowFigure : public CModelObject {
public:
    explicit ShadowFigure(int32_t kind) : m_kind(kind) {}
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override
    {
        const bool made = CModelObject::CreateDeviceObjects(device, scene);
        if (qimShadowManager* shadows = scene->GetShadowManager())
            SetShadowId(shadows->AllocShadow());
        return made;
    }
    bool Update(qimScene* scene) override
    {
        const bool updated = CModelObject::Update(scene);
        qimShadowManager* shadows = scene->GetShadowManager();
        if (shadows && GetShadowId() >= 0)
            shadows->AttachCaster(GetShadowId(), m_kind, this);
        return updated;
    }

private:
    int32_t m_kind;
};

class ShadowPixelTest : public GlSceneTest {
protected:
    static constexpr uint32_t kWidth = 320;
    static constexpr uint32_t kHeight = 240;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(
            OpenScene(kWidth, kHeight, gfx::kPresentIntervalImmediate, gfx::SwapEffect::Copy));
        // The generated pawn and its textures, and a grey floor slab.
        for (const char* file : {"models/pawn.pm", "textures/pawn.tga", "textures/pawn_normal.tga"}) {
            fs::create_directories((dir.Path() / file).parent_path());
            fs::copy_file(fs::path(TORVANE_CONTENT_DIR) / file, dir.Path() / file);
        }
        PmMesh slab = fixtures::Cube();
        SetRecordName(slab.materials[0].name, "floor");
        fixtures::WriteFile((dir.Path() / "slab.pm").string(), fixtures::Bytes(slab));
        const uint32_t grey[4] = {0xFFC0C0C0u, 0xFFC0C0C0u, 0xFFC0C0C0u, 0xFFC0C0C0u};
        scene->RegisterTexture(
            qimTexture::FromPixels("floor", 2, 2, 8, grey, gfx::Format::A8R8G8B8, gfx::Format::A8R8G8B8, 1));
    }

    // A level with the floor (also the level's geometry for decals) and the figure, made
    // current with the given budgets; the light falls along +x and down.
    void BuildLevel(uint32_t decaled, uint32_t projected, int32_t kind)
    {
        scene->SetProperty("MaxDecaledShadows", std::to_string(decaled));
        scene->SetProperty("MaxProjectedShadows", std::to_string(projected));
        ASSERT_TRUE(scene->LoadEmptyLevel("yard"));
        ASSERT_TRUE(scene->ActivateLevel("yard"));
        CLoadedLevel* level = scene->GetCurrentLevel();
        ASSERT_TRUE(level);
        auto* floor = new CModelObject();
        floor->SetTemplate(scene->LoadTemplate("slab", level, 0, true, false));
        floor->SetPositionRotation(Vec3(0, -1, 0), Vec3(400, 1, 400), Quaternion(0, 0, 0, 1));
        scene->InsertObject(floor, level, true);
        level->AddStaticObject(floor);
        figure = new ShadowFigure(kind);
        figure->SetTemplate(scene->LoadTemplate("models/pawn", level, 0, true, false));
        ASSERT_TRUE(figure->GetTemplate());
        scene->InsertObject(figure, level, true);
        level->FlushPendingObjects(scene.get());
        ASSERT_TRUE(scene->CreateSceneDeviceObjects());
        ASSERT_TRUE(scene->GetShadowManager());
        ASSERT_EQ(figure->GetShadowId(), 0);
        // As the sky dome sets them: the light along +x and down, full strength.
        scene->GetShadowManager()->SetShadowDirection(Vec3(1, -1, 0));
        scene->GetShadowManager()->SetShadowColour(Vec4(0, 0, 0, 1));
        scene->SetClearColor(0x3050A0u, true);
        scene->SetFOVAndClipPlanes(60.0f, 10.0f, 5000.0f);
        scene->LookAt(Vec3(40, 300, -220), Vec3(40, 0, 60), 0.0f);
    }

    void Stand(float x, float z) { figure->SetPositionRotation(Vec3(x, 0, z), Vec3(1, 1, 1), Quaternion(0, 0, 0, 1)); }

    gfx::Image Frame()
    {
        for (int i = 0; i < 2; ++i) {
            scene->Update(scene.get());
            scene->RenderFrame();
        }
        gfx::Image image;
        EXPECT_EQ(gfx::CaptureBackBuffer(*device, image), gfx::kOk);
        return image;
    }

    // The mean brightness (r + g + b) of a 5 x 5 square around the floor point's pixel.
    double FloorBrightness(const gfx::Image& image, float x, float z)
    {
        const Matrix4 toClip = scene->GetMatrix(1) * scene->GetMatrix(3);
        Vec4 clip;
        const Vec3 p(x, 0, z);
        clip.x = p.x * toClip.m[0][0] + p.y * toClip.m[1][0] + p.z * toClip.m[2][0] + toClip.m[3][0];
        clip.y = p.x * toClip.m[0][1] + p.y * toClip.m[1][1] + p.z * toClip.m[2][1] + toClip.m[3][1];
        clip.w = p.x * toClip.m[0][3] + p.y * toClip.m[1][3] + p.z * toClip.m[2][3] + toClip.m[3][3];
        const int px = static_cast<int>(std::lround((clip.x / clip.w * 0.5 + 0.5) * kWidth));
        const int py = static_cast<int>(std::lround((0.5 - clip.y / clip.w * 0.5) * kHeight));
        EXPECT_TRUE(px >= 2 && py >= 2 && px < static_cast<int>(kWidth) - 2 && py < static_cast<int>(kHeight) - 2)
            << x << "," << z << " -> " << px << "," << py;
        double sum = 0;
        int count = 0;
        for (int y = py - 2; y <= py + 2; ++y) {
            for (int xx = px - 2; xx <= px + 2; ++xx) {
                if (xx < 0 || y < 0 || xx >= static_cast<int>(kWidth) || y >= static_cast<int>(kHeight))
                    continue;
                const uint32_t argb = image.Argb(static_cast<uint32_t>(xx), static_cast<uint32_t>(y));
                sum += ((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF);
                ++count;
            }
        }
        return count ? sum / count : 0.0;
    }

    ShadowFigure* figure = nullptr; // owned by the level
};

struct Kind {
    const char* name;
    uint32_t decaled, projected;
    int32_t kind;
};

class ShadowKindPixelTest : public ShadowPixelTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(ShadowKindPixelTest, TheFigureDarkensTheFloorBesideItAndTheShadowFollowsIt)
{
    const Kind& kind = GetParam();
    ASSERT_NO_FATAL_FAILURE(BuildLevel(kind.decaled, kind.projected, kind.kind));
    // The pawn is about 70 high: with the light at 45 degrees its shadow reaches about
    // 70 units along +x from its foot.
    Stand(0, 0);
    const gfx::Image first = Frame();
    EXPECT_TRUE(SaveScreenshot(first, fs::path(TORVANE_SHOT_DIR) / ("shadow-" + std::string(kind.name) + ".png")));
    const double shadowed = FloorBrightness(first, 35, 0);
    const double lit = FloorBrightness(first, 35, 160);
    const double far = FloorBrightness(first, -120, 60);
    EXPECT_LT(shadowed, lit - 60) << "shadow " << shadowed << " lit " << lit;
    EXPECT_NEAR(far, lit, 12) << "the floor away from the figure keeps its light";

    Stand(0, 160);
    const gfx::Image moved = Frame();
    EXPECT_TRUE(
        SaveScreenshot(moved, fs::path(TORVANE_SHOT_DIR) / ("shadow-" + std::string(kind.name) + "-moved.png")));
    EXPECT_LT(FloorBrightness(moved, 35, 160), FloorBrightness(moved, 35, 0) - 60);
    EXPECT_NEAR(FloorBrightness(moved, 35, 0), lit, 12) << "the old place is lit again";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ShadowKindPixelTest,
                         ::testing::Values(Kind{"decaled", 1, 0, kShadowDecaled},
                                           Kind{"projected", 0, 1, kShadowProjected}),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

} // namespace
