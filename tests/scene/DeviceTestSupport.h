#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ScopedWorkDir.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/input/Quit.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace gfx = platform::gfx;

// Counts what the scene asks of it around the device.
class DeviceProbe : public CSceneObject {
public:
    explicit DeviceProbe(const char* name = "") { SetName(name); }
    bool CreateDeviceObjects(gfx::Device* device, qimScene*) override
    {
        ++created;
        lastDevice = device;
        return true;
    }
    bool ReleaseDeviceObjects() override
    {
        ++released;
        return true;
    }
    int created = 0;
    int released = 0;
    gfx::Device* lastDevice = nullptr;
};

// A scene in a fresh working folder, with a recording system to make its device from.
class DeviceSceneTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        scene.reset();
        platform::ClearQuitRequest();
    }

    qimScene& Scene()
    {
        if (!scene)
            scene = std::make_unique<qimScene>();
        return *scene;
    }

    // Makes the system and the scene's device; motion blur is allowed by the script side.
    bool MakeDevice(gfx::RecordingProfile profile = gfx::RecordingProfile::Full(), uint32_t width = 800,
                    uint32_t height = 600, gfx::Format backBuffer = gfx::Format::A8R8G8B8)
    {
        system = gfx::CreateRecordingSystem(std::move(profile));
        gfx::PresentParams params;
        params.backBufferWidth = width;
        params.backBufferHeight = height;
        params.backBufferFormat = backBuffer;
        const uint32_t behavior = (system->Profile().caps.devCaps & gfx::kDevCapsHwTransformAndLight)
                                      ? gfx::kCreateHardwareVertexProcessing
                                      : gfx::kCreateSoftwareVertexProcessing;
        Scene().GetScriptHost()->SetLuaNumber("_VL", 1.0f);
        const bool made = Scene().CreateDevice(system.Get(), params, 0, behavior);
        log().Clear();
        return made;
    }

    gfx::RecordingLog& log() { return system->Log(); }
    gfx::RecordingDevice* device() { return static_cast<gfx::RecordingDevice*>(Scene().GetDevice()); }
    bool BuildObjects() { return Scene().CreateDeviceObjects(Scene().GetDevice(), &Scene()); }

    // The log file's text since the last call.
    std::string NewLog() { return dir.ReadAdded("log.txt", logOffset); }

    // An empty level made current.
    CLoadedLevel* MakeLevel()
    {
        Scene().LoadEmptyLevel("arena");
        Scene().ActivateLevel("arena");
        return Scene().GetCurrentLevel();
    }

    ScopedWorkDir dir;
    gfx::Ref<gfx::RecordingSystem> system;
    std::unique_ptr<qimScene> scene; // goes before the system and the folder
    std::size_t logOffset = 0;
};
