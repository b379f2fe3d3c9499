#pragma once
// Level descriptions of flat or tilted faces and a recording-device scene for the flower
// tests.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Maths.h"
#include "core/ScopedWorkDir.h"
#include "level/LevelFileWriter.h"
#include "platform/gfx/RecordingDevice.h"
#include "scene/Scene.h"
#include "support/RecordingScene.h"
#include "script/ScriptHost.h"
#include "level/LevelDescription.h"
#include "level/LevelFixtures.h"

namespace flower_fixtures {

struct Face {
    std::vector<Vec3> points;
    uint16_t material = 0;
};

// A square of the given side with its corner at `at`, tilted about the x axis by the
// angle in degrees; its normal points up.
inline Face Square(const Vec3& at, float side, float tiltDegrees = 0.0f, uint16_t material = 0)
{
    const float a = tiltDegrees * 3.14159265f / 180.0f;
    const float h = side * std::sin(a), d = side * std::cos(a);
    return Face{{at, at + Vec3(side, 0, 0), at + Vec3(side, h, d), at + Vec3(0, h, d)}, material};
}

// The faces with consecutive vertices and the named materials.
inline void MakeFaces(CLevelDescription& d, const std::vector<Face>& faces, const std::vector<std::string>& materials)
{
    using level_fixtures::NewArray;
    d.Free();
    uint32_t vertexCount = 0;
    for (const Face& face : faces)
        vertexCount += static_cast<uint32_t>(face.points.size());
    d.vertices = NewArray<KRV_VERTEX_T>(vertexCount, d.vertexCount);
    d.faces = NewArray<KRV_FACE_T>(static_cast<uint32_t>(faces.size()), d.faceCount);
    d.materials = NewArray<KRV_MATERIAL_T>(static_cast<uint32_t>(materials.size()), d.materialCount);
    for (std::size_t m = 0; m < materials.size(); ++m)
        level_fixtures::CopyText(d.materials[m].path, sizeof d.materials[m].path, materials[m].c_str());
    uint32_t next = 0;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        KRV_FACE_T& face = d.faces[f];
        face.startV = static_cast<uint16_t>(next);
        face.numV = static_cast<uint16_t>(faces[f].points.size());
        face.matId = faces[f].material;
        face.lightmapId = 0xFFFF;
        face.linkage = 0xFFFF;
        for (const Vec3& p : faces[f].points)
            d.vertices[next++].p = {p.x, p.y, p.z};
    }
}

} // namespace flower_fixtures

// A scene on the recording device in a fresh working folder; levels of test faces are
// written as files and loaded.
class FlowerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene = std::make_unique<qimScene>();
        ASSERT_NO_FATAL_FAILURE(OpenRecordingScene(*scene, system));
        device = scene->GetDevice();
        ASSERT_EQ(device->BeginScene(), platform::gfx::kOk); // draws are recorded inside a scene
        logOffset = dir.Read("log.txt").size();
    }
    void TearDown() override
    {
        if (device)
            device->EndScene();
        scene.reset();
    }

    // Writes the faces as the level file `name` and makes it the current level.
    void LoadLevel(const std::vector<flower_fixtures::Face>& faces, const char* name = "meadow.lvl")
    {
        CLevelDescription d;
        flower_fixtures::MakeFaces(d, faces, {"Textures\\meadow_grass", "Textures\\rock"});
        ASSERT_TRUE(WriteLevelFile(d, name));
        ASSERT_TRUE(scene->StartLevelLoading(".\\", name));
        ASSERT_TRUE(scene->WaitForLevel(name));
        ASSERT_TRUE(scene->ActivateLevel(name));
    }

    std::string NewLog() { return dir.ReadAdded("log.txt", logOffset); }
    platform::gfx::RecordingLog& log() { return system->Log(); }

    ScopedWorkDir dir;
    std::unique_ptr<qimScene> scene;
    platform::gfx::Ref<platform::gfx::RecordingSystem> system;
    platform::gfx::Device* device = nullptr;
    std::size_t logOffset = 0;
};
