/*
 * Builds a small physics world in which tests place characters, send them text commands and step
 * time by hand. The constructor copies the model and its animations into the working folder, where
 * Make loads them before listing the character in the level. Frames then moves the physics, the
 * actor registry and the named characters forward together. The scene, level and floor are shared
 * by all characters of one test, and SetPlayer chooses the object they treat as the player.
 */
#pragma once
// A character world: a scene, a level with a floor, and the generated pedestrian copied
// into a fresh working folder.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "core/ScopedWorkDir.h"
#include "editor/FloorGrid.h"
#include "level/LevelGeometry.h"
#include "physics/Character.h"
#include "scene/LevelController.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

class CharacterTest : public ::testing::Test {
protected:
    static constexpr float kFrame = 0.02f;

    CharacterTest()
    {
        namespace fs = std::filesystem;
        const fs::path content = TORVANE_CONTENT_DIR;
        fs::create_directories("models");
        fs::copy_file(content / "models" / "pedestrian.pm", "models/pedestrian.pm");
        fs::create_directories("animations");
        fs::copy(content / "animations" / "pedestrian", "animations/pedestrian", fs::copy_options::recursive);
        // Frames steps the physics by the scene's frame time, so that has to be at 0.02 before the
        // first step.
        for (int i = 0; i < 400; ++i)
            scene.SetFrameTime(kFrame);
        dWorldSetERP(level.GetWorld(), 0.2);
        dWorldSetCFM(level.GetWorld(), 1e-5);
        level.SetGeometry(&geometry);
        grid.SetLevel(&level);
        level.AddStaticObject(&grid);
    }
    ~CharacterTest() override { level.SetGeometry(nullptr); }

    // A pedestrian standing at the point, listed in the level and initialised.
    CCharacter* Make(const Vec3& at, const char* name = "models\\pedestrian")
    {
        CPMTemplate* pmTemplate = scene.LoadTemplate(name, &level, 0, false, false);
        // ASSERT_NE cannot be used here, as it needs a function that returns void.
        EXPECT_NE(pmTemplate, nullptr);
        auto* character = new CCharacter;
        character->SetTemplate(pmTemplate);
        // The body centre goes 40 above the point, one body radius, so a point at y 0 leaves it
        // resting on the floor.
        character->SetPositionRotation(at + Vec3(0.0f, 40.0f, 0.0f), Vec3(1.0f, 1.0f, 1.0f), Quaternion());
        level.QueueInsertion(character, true);
        level.FlushPendingObjects(&scene);
        character->InitialUpdate(&scene, &level);
        return character;
    }
    // Only the characters named are updated; others in the level still take part in the physics
    // step. 50 frames are one second.
    void Frames(int n, std::initializer_list<CCharacter*> characters)
    {
        for (int i = 0; i < n; ++i) {
            level.AdvancePhysics(&scene, scene.GetFrameTime(), -9.81f);
            scene.GetActorRegistry()->Update(&scene);
            for (CCharacter* character : characters)
                character->Update(&scene);
        }
    }
    static void Command(CCharacter* character, const char* text)
    {
        character->OnCommand(nullptr, kMsgTextCommand, const_cast<char*>(text));
    }
    // The level controller's controlled object becomes the player.
    void SetPlayer(CSceneObject* player)
    {
        if (!controller) {
            controller = new CLevelController;
            // The factory is a plain function and cannot capture the fixture, so the controller
            // reaches it through s_controller. It is unset again right after use, to keep it from
            // serving another scene.
            qimScene::SetGameApplicationFactory(&CharacterTest::MakeController);
            s_controller = controller;
            scene.InitializeContent();
            qimScene::SetGameApplicationFactory(nullptr);
        }
        controller->SetControlledObject(player);
    }

    // The order of the members matters: the folder comes before the scene, and the scene before
    // the level that takes its address. Destruction runs the other way.
    ScopedWorkDir dir;
    qimScene scene;
    CLevelData geometry;
    CLoadedLevel level{&scene, "", ""};
    CFloorGrid grid{Vec3(-8000.0f, 0.0f, -8000.0f), 32, 32, 500.0f, "", ""};
    CLevelController* controller = nullptr;

private:
    static CLevelController* MakeController(qimScene* /*scene*/) { return s_controller; }
    static inline CLevelController* s_controller = nullptr;
};
