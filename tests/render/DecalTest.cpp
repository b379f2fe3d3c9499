#include <gtest/gtest.h>

#include <memory>

#include "core/ScopedWorkDir.h"
#include "level/LevelRecords.h"
#include "render/Decal.h"
#include "render/Material.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

KRV_DECAL_T Description(int32_t width, int32_t height)
{
    KRV_DECAL_T desc{};
    desc.matID = 0xFFFF;
    desc.width = width;
    desc.height = height;
    desc.tile_s = desc.tile_t = 1.0f;
    desc.diffuse = 0xFFFFFFFFu;
    desc.linkage = 0xFFFF;
    return desc;
}

class DecalTest : public ::testing::Test {
protected:
    void SetUp() override { scene = std::make_unique<qimScene>(); } // identity view: depth is z

    // Entries a decal of that size at that depth queues.
    int Queued(int32_t width, float depth, bool sizeCull = true)
    {
        const KRV_DECAL_T desc = Description(width, width);
        CDecal decal(&desc, "");
        decal.SetSizeCull(sizeCull);
        decal.SetTransform(Vec3(0.0f, 0.0f, depth), Vec3(1.0f, 1.0f, 1.0f), Quaternion());
        scene->ResetRenderQueue();
        EXPECT_EQ(decal.Render(nullptr, scene.get()), 0);
        return scene->GetRenderQueue()->GetEntryCount();
    }

    ScopedWorkDir dir;
    std::unique_ptr<qimScene> scene;
};

} // namespace

TEST_F(DecalTest, SmallDistantAndHiddenQuadsAreCulled)
{
    const struct {
        int32_t width;
        float depth;
        bool sizeCull;
        int entries;
    } cases[] = {
        {3, 100.0f, true, 0},  // 0.03 of its depth
        {5, 100.0f, true, 2},  // 0.05
        {3, 0.5f, true, 2},    // nearer than 1: always
        {50, -10.0f, true, 0}, // behind the camera
        {3, 100.0f, false, 2}, // no size cull: drawn at any distance
    };
    for (const auto& c : cases)
        EXPECT_EQ(Queued(c.width, c.depth, c.sizeCull), c.entries) << c.width << " at " << c.depth;
}

TEST_F(DecalTest, MaterialFoundByNameInTheCurrentLevel)
{
    ASSERT_TRUE(scene->LoadEmptyLevel("decals"));
    ASSERT_TRUE(scene->ActivateLevel("decals"));
    CLoadedLevel* level = scene->GetCurrentLevel();
    auto* first = new CMaterial();
    auto* second = new CMaterial();
    ASSERT_TRUE(scene->AddLevelMaterial(first, level, "one"));
    ASSERT_TRUE(scene->AddLevelMaterial(second, level, "two"));
    const KRV_DECAL_T desc = Description(10, 10);
    CDecal named(&desc, "two");
    EXPECT_EQ(named.GetMaterialIndex(), CDecal::kNoMaterial);
    named.CreateDeviceObjects(nullptr, scene.get());
    EXPECT_EQ(named.GetMaterialIndex(), 1);
    named.ReleaseDeviceObjects();
    EXPECT_EQ(named.GetMaterialIndex(), CDecal::kNoMaterial);
    CDecal unknown(&desc, "three");
    unknown.CreateDeviceObjects(nullptr, scene.get());
    EXPECT_EQ(unknown.GetMaterialIndex(), CDecal::kNoMaterial);
}
