/*
 * Gives the sky tests a scene whose device records draw calls, so that they can check them
 * afterwards. SetUp writes the texture files first, then opens the scene and creates its device
 * objects. TearDown drops the scene while the system and the folder still exist, and derived
 * fixtures free their own device objects before calling it.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ScopedWorkDir.h"
#include "platform/gfx/RecordingDevice.h"
#include "scene/Scene.h"
#include "support/RecordingScene.h"

// A scene on the recording device in a fresh working folder, with the weather's
// textures as small files.
class SkyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"Textures/Weather/sky1.tga", "Textures/Weather/sky2.tga", "Textures/Weather/sky3.tga",
                                 "Textures/Sprite/rain.tga", "Textures/Sprite/rainspark.tga"})
            WriteTga(name);
        scene = std::make_unique<qimScene>();
        // A fatal assertion in a helper only leaves that helper; the wrapper ends SetUp too,
        // before the device is fetched from an unopened scene.
        ASSERT_NO_FATAL_FAILURE(OpenRecordingScene(*scene, system));
        device = scene->GetDevice();
        ASSERT_TRUE(scene->CreateSceneDeviceObjects()); // the streaming buffers
    }
    void TearDown() override { scene.reset(); }

    // A 2 x 2 white 32-bit TGA, folders included.
    void WriteTga(const std::string& name)
    {
        const std::filesystem::path path = dir.Path() / name;
        std::filesystem::create_directories(path.parent_path());
        // An 18-byte header (type 2 is uncompressed colour, 0x28 means 8 alpha bits and top row
        // first), then 2 x 2 texels of 4 bytes: 34 bytes in all.
        std::vector<uint8_t> bytes(18, 0);
        bytes[2] = 2;
        bytes[12] = 2;
        bytes[14] = 2;
        bytes[16] = 32;
        bytes[17] = 0x28;
        bytes.insert(bytes.end(), 16, 0xFF);
        FILE* file = std::fopen(path.string().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    // Runs a chunk on the scene's Lua state.
    void RunLua(const std::string& text)
    {
        scene->GetScriptHost()->RunBuffer(scene.get(), text.data(), text.size(), nullptr);
    }

    platform::gfx::RecordingLog& log() { return system->Log(); }

    ScopedWorkDir dir;
    std::unique_ptr<qimScene> scene;
    platform::gfx::Ref<platform::gfx::RecordingSystem> system;
    platform::gfx::Device* device = nullptr;
};
