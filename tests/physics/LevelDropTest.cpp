// Objects dropped on the generated room level through the scene: the level loaded as the
// game loads it, the world's constants and gravity from the game's Materials.lua, and the
// scene's update stepping the physics.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <filesystem>
#include <memory>

#include "core/ScopedWorkDir.h"
#include "level/LevelGeometry.h"
#include "level/SphereContact.h"
#include "physics/RigidAssembly.h"
#include "scene/LoadedLevel.h"
#include "support/RecordingScene.h"

namespace {

// room.txt: the floor brush's top.
constexpr float kFloorTop = -150.0f;

// A box standing on the sphere of half its height, as characters stand.
class SphereFootBox : public CRigidAssembly {
public:
    SphereFootBox(const Vec3& boxMin, const Vec3& boxMax) : m_min(boxMin), m_max(boxMax) {}
    bool AddPart(qimScene* /*scene*/, CLoadedLevel* level) override
    {
        if (!level->GetGeometry())
            return false;
        m_parts.push_back(new CRigidPart(level, m_min, m_max, GetWorldMatrix(), 1.0f, PartKindSphereHeight));
        return true;
    }

private:
    Vec3 m_min, m_max;
};

} // namespace

class LevelDropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        fs::copy_file(fs::path(TORVANE_CONTENT_DIR) / "room.lvl", dir.Path() / "room.lvl");
        fs::create_directory(dir.Path() / "scripts");
        fs::copy_file(fs::path(TORVANE_DATA_DIR) / "scripts" / "Materials.lua", dir.Path() / "scripts" / "Materials.lua");
        scene = std::make_unique<qimScene>();
        ASSERT_NO_FATAL_FAILURE(OpenRecordingScene(*scene, system));
        scene->InitializeContent();
        ASSERT_FLOAT_EQ(scene->GetScriptHost()->GetLuaNumber("G_GRAVITY"), -9.81f);
        ASSERT_TRUE(scene->StartLevelLoading(".\\", "room.lvl"));
        ASSERT_TRUE(scene->WaitForLevel("room.lvl"));
        ASSERT_TRUE(scene->ActivateLevel("room.lvl"));
        level = scene->GetCurrentLevel();
        ASSERT_NE(level, nullptr);
        ASSERT_NE(level->GetGeometry(), nullptr);
    }
    void TearDown() override { scene.reset(); }

    // Placed and taken in as the script's InsertObject does.
    SphereFootBox* Drop(const Vec3& at, const Vec3& boxMin, const Vec3& boxMax)
    {
        auto* box = new SphereFootBox(boxMin, boxMax);
        box->SetPositionRotation(at, Vec3(1, 1, 1), Quaternion());
        box->InitialUpdate(scene.get(), level);
        scene->InsertObject(box, level, true);
        level->FlushPendingObjects(scene.get());
        return box;
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            scene->Update(scene.get());
    }
    static float Height(SphereFootBox* box) { return box->GetWorldMatrix().GetTranslation().y; }

    ScopedWorkDir dir;
    platform::gfx::Ref<platform::gfx::RecordingSystem> system;
    std::unique_ptr<qimScene> scene;
    CLoadedLevel* level = nullptr;
};

TEST_F(LevelDropTest, DroppedBoxesComeToRestOnTheFloor)
{
    struct Case {
        const char* what;
        Vec3 at;
        Vec3 boxMin, boxMax; // the sphere's radius is half the height
    } cases[] = {
        {"a box 100 high from 250 above the floor", {0, 100, 200}, {-30, -50, -30}, {30, 50, 30}},
        {"a flat box 40 high near a wall", {-350, 0, 0}, {-40, -20, -40}, {40, 20, 40}},
        {"a box dropped across two octree leaves", {0, 50, -10}, {-20, -20, -20}, {20, 20, 20}},
    };
    std::vector<SphereFootBox*> boxes;
    for (const Case& c : cases)
        boxes.push_back(Drop(c.at, c.boxMin, c.boxMax));
    Frames(250); // 12.5 s of the scene's starting frame time, 0.05 s
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        ASSERT_EQ(boxes[i]->GetParts().size(), 1u);
        const CRigidPart& part = *boxes[i]->GetParts()[0];
        const float radius = 0.5f * (c.boxMax.y - c.boxMin.y);
        EXPECT_NEAR(Height(boxes[i]), kFloorTop + radius, 2.0f);
        EXPECT_NEAR(dBodyGetLinearVel(part.body)[1], 0.0, 0.05);
        EXPECT_TRUE(part.onGround);
        // Still in the room where it fell.
        EXPECT_NEAR(part.GetRenderMatrix().m[3][0], c.at.x, 1.0f);
        EXPECT_NEAR(part.GetRenderMatrix().m[3][2], c.at.z, 1.0f);
    }
}

// The room taken in by a level without a scene, and so without a current level, as a
// bench or a tool steps a level alone.
class RoomWithoutSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dWorldSetERP(level.GetWorld(), 0.2);
        dWorldSetCFM(level.GetWorld(), 1e-5);
        geometry = new CLevelData();
        ASSERT_NE(geometry->Load(TORVANE_CONTENT_DIR "/room.lvl"), nullptr);
        level.SetGeometry(geometry);
        level.QueueInsertion(geometry, true);
        level.FlushPendingObjects(nullptr);
        ASSERT_EQ(geometry->GetLevel(), &level);
    }

    CLoadedLevel level{nullptr, "", ""};
    CLevelData* geometry = nullptr; // owned by the level
};

TEST_F(RoomWithoutSceneTest, GeometryCollidesInTheWorldOfItsLevel)
{
    CRigidPart sphere; // goes before the level and its world
    sphere.InitSphere(&level, 20.0f, Matrix4::Translation(-200, 100, 600), 1.0f);
    level.AddCollisionPair(&sphere, nullptr);
    for (int i = 0; i < 250; ++i) {
        level.AdvancePhysics(nullptr, 0.02f, -9.81f);
        sphere.SyncFromBody();
    }
    EXPECT_NEAR(sphere.GetRenderMatrix().m[3][1], kFloorTop + 20.0f, 2.0f);
    EXPECT_TRUE(sphere.onGround);
}

TEST_F(RoomWithoutSceneTest, SphereQueriesMeetTheGeometryOnce)
{
    // 10 into the floor, clear of the walls; then against the floor and the left wall.
    std::vector<LevelContact> contacts;
    level.QuerySphere({0, -140, 0}, {0, -140, 0}, 20, contacts);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].normal.y, 1.0f);
    EXPECT_FLOAT_EQ(contacts[0].depth, 11.0f);
    EXPECT_FLOAT_EQ(contacts[0].point.y, -160.0f);
    contacts.clear();
    level.QuerySphere({-390, -140, 0}, {-390, -140, 0}, 20, contacts);
    EXPECT_EQ(contacts.size(), 2u);

    // Marked static as well, it still answers once.
    level.AddStaticObject(geometry);
    contacts.clear();
    level.QuerySphere({0, -140, 0}, {0, -140, 0}, 20, contacts);
    EXPECT_EQ(contacts.size(), 1u);
    contacts.clear();
    level.QuerySphere({0, 0, 0}, {0, 0, 0}, 20, contacts);
    EXPECT_TRUE(contacts.empty());
}
