#pragma once
// A small car written as files in the test's folder: a body box with the helpers the
// build reads, a wheel, two doors, a hood and a boot, and the body's ".col" file; a fake
// sound manager that keeps the lines it is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/SoundManager.h"
#include "editor/FloorGrid.h"
#include "level/LevelGeometry.h"
#include "physics/Car.h"
#include "physics/ColFile.h"
#include "render/TemplateTestSupport.h"

namespace carfixtures {

// A box from lo to hi with the named helpers.
inline PmMesh Box(const Vec3& lo, const Vec3& hi, const std::vector<std::pair<std::string, Vec3>>& helpers = {})
{
    PmMesh mesh = fixtures::Cube();
    for (Vec3& v : mesh.vertices)
        v = Vec3(v.x < 0 ? lo.x : hi.x, v.y < 0 ? lo.y : hi.y, v.z < 0 ? lo.z : hi.z);
    for (const auto& [name, position] : helpers) {
        PMHelper helper;
        SetRecordName(helper.name, name);
        helper.position = position;
        mesh.helpers.push_back(helper);
    }
    return mesh;
}

inline ColPrimitive BoxPrimitive(const Vec3& lo, const Vec3& hi)
{
    ColPrimitive p;
    p.boxMin = lo;
    p.boxMax = hi;
    p.planes = {{1, 0, 0, lo.x}, {-1, 0, 0, -hi.x}, {0, 1, 0, lo.y}, {0, -1, 0, -hi.y}, {0, 0, 1, lo.z}, {0, 0, -1, -hi.z}};
    p.enabled.assign(6, 1);
    return p;
}

// The helpers of a whole car; leave out names to make a faulty one.
inline std::vector<std::pair<std::string, Vec3>> CarHelpers(const std::vector<std::string>& without = {})
{
    std::vector<std::pair<std::string, Vec3>> all = {
        {"PHYS_WHEEL_FR_LINK", {70, 30, -150}}, {"PHYS_WHEEL_FL_LINK", {-70, 30, -150}},
        {"PHYS_WHEEL_BL_LINK", {-70, 30, 150}}, {"PHYS_WHEEL_BR_LINK", {70, 30, 150}},
        {"doorleft", {-80, 60, -40}},          {"doorright", {80, 60, -40}},
        {"hood", {0, 90, -120}},               {"boot", {0, 90, 170}},
        {"HeadlightX", {-50, 60, -200}},       {"Headlight2", {50, 60, -200}},
        {"Backlight", {0, 60, 200}},           {"Siren", {0, 105, 0}},           {"Exhaust", {-30, 30, 200}},
        {"Exhaust", {30, 30, 200}},            {"Exhaust", {0, 30, 200}},
        {"Driver_outpt", {-150, 0, -40}},      {"Passenger_outpt", {150, 0, -40}},
    };
    std::vector<std::pair<std::string, Vec3>> kept;
    for (const auto& helper : all) {
        bool drop = false;
        for (const std::string& name : without)
            drop = drop || name == helper.first;
        if (!drop)
            kept.push_back(helper);
    }
    return kept;
}

// Keeps the sound manager's lines instead of playing them.
class FakeSoundManager : public CSoundManager {
public:
    void OnCommand(qimScene* /*scene*/, int32_t code, void* data) override
    {
        if (code == kMsgTextCommand && data)
            lines.emplace_back(static_cast<const char*>(data));
    }
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& line : lines)
            n += line.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<std::string> lines;
};

} // namespace carfixtures

// A scene with a level over a 2 x 2 floor grid of 1000-unit cells around the origin.
class CarTest : public TemplateTest {
protected:
    void SetUp() override
    {
        TemplateTest::SetUp();
        level->SetGeometry(&geometry);
        grid = new CFloorGrid(Vec3(-5000, 0, -5000), 10, 10, 1000.0f, "", "");
        grid->SetLevel(level);
        level->AddStaticObject(grid);
        ASSERT_TRUE(scene->ActivateLevel("arena"));
    }
    void TearDown() override
    {
        scene.reset();
        delete grid;
    }

    // Writes the car model name (e.g. "models/taxi") with its parts and ".col" file.
    void WriteCar(const std::string& name, const std::vector<std::string>& without = {})
    {
        using namespace carfixtures;
        WritePm(name, Box({-80, 20, -200}, {80, 100, 200}, CarHelpers(without)));
        WritePm(name + "/wheel", Box({-10, -30, -30}, {10, 30, 30}));
        WritePm(name + "/doorleft", Box({-5, -30, 0}, {5, 30, 80}, {{"lock", {0, 0, 70}}}));
        WritePm(name + "/doorright", Box({-5, -30, 0}, {5, 30, 80}));
        WritePm(name + "/hood", Box({-60, -5, 0}, {60, 5, 80}));
        WritePm(name + "/boot", Box({-60, -5, -30}, {60, 5, 0}));
        // Cubes of 60: each becomes a sphere round its corners, clear of the ground.
        ColFile col;
        for (float x : {-60.0f, 0.0f})
            for (float z = -180.0f; z < 180.0f; z += 60.0f)
                col.primitives.push_back(BoxPrimitive({x, 40, z}, {x + 60, 100, z + 60}));
        Write(name + ".col", col.Encode());
    }

    // A car of the template (backslash name) placed at the point, built in the level.
    CCar* MakeCar(const std::string& name, const Vec3& at = Vec3(0, 0, 0))
    {
        auto* car = static_cast<CCar*>(CCar::CreateInstance());
        car->SetTemplate(Load(name));
        car->SetLocalMatrix(Matrix4::Translation(at));
        level->QueueInsertion(car, true);
        level->FlushPendingObjects(scene.get());
        car->InitialUpdate(scene.get(), level);
        return car;
    }

    // Frames of 0.02 s: the physics step, then every object's update.
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            level->AdvancePhysics(scene.get(), 0.02f, -9.81f);
            std::vector<CSceneObject*> objects;
            for (int32_t k = 0; k < level->GetObjectCount(); ++k)
                objects.push_back(level->GetObject(k));
            for (CSceneObject* object : objects) {
                if (object->IsUpdatable())
                    object->Update(scene.get());
            }
        }
    }

    CLevelData geometry;
    CFloorGrid* grid = nullptr;
};
