#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ScopedWorkDir.h"
#include "level/SphereContact.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/ScriptHost.h"

// Level ground for tests: the plane y = height, solid below. Rays hit it from above,
// spheres that dip into it are pushed straight up.
class FlatGround : public CSceneObject {
public:
    explicit FlatGround(float height = 0.0f) : m_height(height) {}

    bool IntersectRay(PickResult& hit, const Vec3& start, const Vec3& end) override
    {
        if (start.y < m_height || end.y > m_height || start.y == end.y)
            return false;
        const float t = (start.y - m_height) / (start.y - end.y);
        hit.point = start + (end - start) * t;
        hit.normal = Vec3(0.0f, 1.0f, 0.0f);
        return true;
    }
    void QuerySphere(const Vec3& position, const Vec3& /*previous*/, float radius,
                     std::vector<LevelContact>& result) override
    {
        ++queries;
        const float depth = radius - (position.y - m_height);
        if (depth <= 0.0f)
            return;
        LevelContact contact;
        contact.point = Vec3(position.x, m_height, position.z);
        contact.normal = normal;
        contact.depth = depth;
        result.push_back(contact);
    }

    Vec3 normal{0.0f, 1.0f, 0.0f}; // the normal the contacts report
    int queries = 0;

private:
    float m_height;
};

// A scene with an empty current level in a fresh working folder; the ground is added
// on request.
class EffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene = std::make_unique<qimScene>();
        scene->LoadEmptyLevel("effects");
        scene->ActivateLevel("effects");
        level = scene->GetCurrentLevel();
        ASSERT_NE(level, nullptr);
        logOffset = dir.Read("log.txt").size();
    }
    void TearDown() override { scene.reset(); }

    FlatGround& AddGround(float height = 0.0f)
    {
        grounds.push_back(std::make_unique<FlatGround>(height));
        level->AddStaticObject(grounds.back().get());
        return *grounds.back();
    }

    // The scene's smoothed frame time, settled at dt.
    void SettleFrameTime(float dt)
    {
        for (int i = 0; i < 400; ++i)
            scene->SetFrameTime(dt);
    }

    // The camera at eye looking along +z.
    void PlaceCamera(const Vec3& eye)
    {
        Matrix4 view = Matrix4::Translation(-eye.x, -eye.y, -eye.z);
        scene->SetMatrix(1, view);
    }

    void Lua(const std::string& text)
    {
        scene->GetScriptHost()->RunBuffer(scene.get(), text.data(), text.size(), nullptr);
    }

    std::string NewLog() { return dir.ReadAdded("log.txt", logOffset); }

    ScopedWorkDir dir;
    std::vector<std::unique_ptr<FlatGround>> grounds; // outlive the scene's level
    std::unique_ptr<qimScene> scene;
    CLoadedLevel* level = nullptr;
    std::size_t logOffset = 0;
};
