#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/FileRoutines.h"
#include "game/Localization.h"
#include "gui/GUIWindow.h"
#include "scene/DeviceTestSupport.h"

// A recording device of 640 x 480 in a fresh folder, with helpers to put GUI textures,
// language files and text files there.
class GameWindowTest : public DeviceSceneTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MakeDevice(gfx::RecordingProfile::Full(), 640, 480));
        ASSERT_TRUE(BuildObjects()); // the viewport
        Scene().GetDevice()->BeginScene();
        log().Clear();
    }
    void TearDown() override
    {
        LoadLocalization(nullptr);
        DeviceSceneTest::TearDown();
    }

    // A plain grey picture of w x h at the path (relative, without ".tga").
    void WriteTexture(const std::string& name, int w, int h)
    {
        const std::filesystem::path path = dir.Path() / (name + ".tga");
        std::filesystem::create_directories(path.parent_path());
        const std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 3), 0x80);
        ASSERT_EQ(WriteTga24(path.string().c_str(), w, h, pixels.data()), 1);
    }
    void WriteGuiTextures(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            WriteTexture("Textures/GUI/" + name, 16, 16);
    }
    void WriteText(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = dir.Path() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A hidden plain window, added to the GUI manager (which owns it).
    GUIWindow* AddPlainWindow(const char* name)
    {
        auto* window = new GUIWindow(0, 0, 50, 50, name);
        Scene().GetGUIManager()->AddWindow(window);
        return window;
    }
    // Clicks the element's centre: its release is delivered through the top windows, then
    // the GUI manager's next update hands the posted events to the handlers.
    void Click(GUIElement* element)
    {
        const GUIRect r = element->GetRect();
        Release(r.x + r.w / 2, r.y + r.h / 2);
    }
    void Release(int32_t x, int32_t y)
    {
        const std::vector<GUIElement*> windows = Scene().GetGUIManager()->GetWindows();
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            if ((*it)->IsVisible() && !(*it)->OnLeftRelease(x, y))
                break;
        }
        Frame();
    }
    void Frame() { Scene().GetGUIManager()->Update(&Scene()); }
    size_t Count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};
