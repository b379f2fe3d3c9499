#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/FileRoutines.h"
#include "core/ScopedWorkDir.h"
#include "env/ParticleSource.h"
#include "env/ParticleSystemDesc.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

// A scene with an empty current level in a fresh working folder, and an empty
// description cache.
class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearParticleSystemDescCache();
        scene = std::make_unique<qimScene>();
        scene->LoadEmptyLevel("testlevel");
        scene->ActivateLevel("testlevel");
        level = scene->GetCurrentLevel();
        ASSERT_NE(level, nullptr);
        logOffset = dir.Read("log.txt").size();
    }
    void TearDown() override
    {
        scene.reset();
        ClearParticleSystemDescCache();
    }

    // Writes bytes as a file under the working folder, folders included.
    void WriteBytes(const std::string& name, const void* bytes, std::size_t size)
    {
        const std::filesystem::path path = dir.Path() / name;
        std::filesystem::create_directories(path.parent_path());
        FILE* file = std::fopen(path.string().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes, 1, size, file);
        std::fclose(file);
    }
    void WritePsf(const std::string& name, const ParticleSystemDesc& desc)
    {
        uint8_t bytes[ParticleSystemDesc::kSize];
        desc.ToBytes(bytes);
        WriteBytes(name, bytes, sizeof bytes);
    }
    // A 2 x 2 sprite in Textures/Sprite/.
    void WriteSprite(const std::string& name)
    {
        const std::filesystem::path folder = dir.Path() / "Textures" / "Sprite";
        std::filesystem::create_directories(folder);
        const uint8_t pixels[12] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
        ASSERT_EQ(WriteTga24((folder / (name + ".tga")).string().c_str(), 2, 2, pixels), 1);
    }

    // A description whose particles fly straight at one speed, never turn and live long.
    static ParticleSystemDesc Straight(int32_t rate, float speed = 100.0f)
    {
        ParticleSystemDesc d;
        d.rate = rate;
        d.minSpeed = d.maxSpeed = speed;
        d.minWidth = d.maxWidth = 10.0f;
        d.minHeight = d.maxHeight = 20.0f;
        d.rotationRange = 0.0f;
        d.travelDistance = 1.0e6f;
        d.fade = ParticleSystemDesc::kFadeNone;
        d.red = d.green = d.blue = 255;
        return d;
    }

    // A source loaded from a written description with the sprite "fire".
    std::unique_ptr<CParticleSource> Loaded(const ParticleSystemDesc& desc)
    {
        const std::string path = "ParticleSystems/t" + std::to_string(++fileCounter) + ".psf";
        WritePsf(path, desc);
        WriteSprite("fire");
        auto source = std::make_unique<CParticleSource>();
        EXPECT_TRUE(source->LoadDescription(scene.get(), path.c_str()));
        return source;
    }

    std::string NewLog() { return dir.ReadAdded("log.txt", logOffset); }

    ScopedWorkDir dir;
    std::unique_ptr<qimScene> scene;
    CLoadedLevel* level = nullptr;
    std::size_t logOffset = 0;
    int fileCounter = 0;
};
