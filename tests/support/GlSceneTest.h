#pragma once
// A scene on the OpenGL device in a fresh working folder, for the pixel tests that draw
// through the engine. Needs a display.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/ScopedWorkDir.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/GlSystem.h"
#include "scene/Scene.h"
#include "script/ScriptHost.h"

class GlSceneTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        scene.reset();
        system = nullptr;
    }

    // A folder's files (the generated content) copied into the working folder.
    void CopyIntoFolder(const std::filesystem::path& from)
    {
        namespace fs = std::filesystem;
        fs::copy(from, dir.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    // The scene with a width x height device. Run it under ASSERT_NO_FATAL_FAILURE.
    // Copy keeps the back buffer after a present, for frames drawn by RenderFrame.
    void OpenScene(uint32_t width, uint32_t height, uint32_t interval = platform::gfx::kPresentIntervalImmediate,
                   platform::gfx::SwapEffect swap = platform::gfx::SwapEffect::Discard)
    {
        namespace gfx = platform::gfx;
        system = gfx::CreateGlSystem();
        ASSERT_TRUE(system) << "the pixel tests need a display (run them under Xvfb)";
        scene = std::make_unique<qimScene>();
        scene->GetScriptHost()->SetLuaNumber("_VL", 1.0f);
        gfx::PresentParams params;
        params.backBufferWidth = width;
        params.backBufferHeight = height;
        params.backBufferFormat = gfx::Format::A8R8G8B8;
        params.presentationInterval = interval;
        params.swapEffect = swap;
        ASSERT_TRUE(scene->CreateDevice(system.Get(), params, 0, gfx::kCreateHardwareVertexProcessing));
        device = scene->GetDevice();
    }

    ScopedWorkDir dir;
    platform::gfx::Ref<platform::gfx::System> system;
    std::unique_ptr<qimScene> scene; // goes before the system
    platform::gfx::Device* device = nullptr;
};
