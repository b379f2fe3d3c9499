#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/ScopedWorkDir.h"
#include "platform/gfx/RecordingDevice.h"
#include "scene/Scene.h"

namespace gfx = platform::gfx;

// A recording device with the full capability profile; the log starts empty.
class RecordingDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        system = gfx::CreateRecordingSystem();
        gfx::PresentParams params;
        params.backBufferWidth = 640;
        params.backBufferHeight = 480;
        params.backBufferFormat = gfx::Format::X8R8G8B8;
        gfx::Ref<gfx::Device> created;
        ASSERT_EQ(system->CreateDevice(0, gfx::DeviceType::Hardware, nullptr, 0, params, created), gfx::kOk);
        device = gfx::Ref<gfx::RecordingDevice>(static_cast<gfx::RecordingDevice*>(created.Get()));
        ASSERT_EQ(device->BeginScene(), gfx::kOk); // draws count only inside a scene
        log().Clear();
    }

    gfx::RecordingLog& log() { return system->Log(); }
    std::string NameOf(const void* resource) const { return system->Log().ResourceName(resource); }

    uint32_t RenderState(gfx::RenderState state)
    {
        uint32_t value = 0;
        device->GetRenderState(state, value);
        return value;
    }
    uint32_t StageState(uint32_t stage, gfx::TextureStageState state)
    {
        uint32_t value = 0;
        device->GetTextureStageState(stage, state, value);
        return value;
    }

    gfx::Ref<gfx::RecordingSystem> system;
    gfx::Ref<gfx::RecordingDevice> device;
};

// The same with a scene in a fresh working folder; the scene uses the device.
class SceneDeviceTest : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        scene = std::make_unique<qimScene>();
        scene->SetDevice(gfx::Ref<gfx::Device>(device.Get()));
        log().Clear();
    }
    void TearDown() override { scene.reset(); }

    // The text logged since the last call.
    std::string NewLog() { return dir.ReadAdded("log.txt", logOffset); }

    ScopedWorkDir dir;
    std::unique_ptr<qimScene> scene;
    std::size_t logOffset = 0;
};
