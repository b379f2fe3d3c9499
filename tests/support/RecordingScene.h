#pragma once
// The scene's device on a new recording system, for the headless tests that draw through
// the scene.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/gfx/RecordingDevice.h"
#include "scene/Scene.h"
#include "script/ScriptHost.h"

// Run it under ASSERT_NO_FATAL_FAILURE.
inline void OpenRecordingScene(qimScene& scene, platform::gfx::Ref<platform::gfx::RecordingSystem>& system,
                               uint32_t width = 320, uint32_t height = 240)
{
    namespace gfx = platform::gfx;
    system = gfx::CreateRecordingSystem();
    gfx::PresentParams params;
    params.backBufferWidth = width;
    params.backBufferHeight = height;
    params.backBufferFormat = gfx::Format::A8R8G8B8;
    scene.GetScriptHost()->SetLuaNumber("_VL", 1.0f);
    ASSERT_TRUE(scene.CreateDevice(system.Get(), params, 0, gfx::kCreateHardwareVertexProcessing));
}
