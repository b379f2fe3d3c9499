#pragma once
// Templates on the recording device: a scene in a fresh folder with an empty level whose
// files (".pm", ".alf", textures) the test writes there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "core/FileRoutines.h"
#include "render/PMTemplate.h"
#include "scene/LoadedLevel.h"
#include "script/ScriptHost.h"
#include "support/ModelFixtures.h"

class TemplateTest : public SceneDeviceTest {
protected:
    void SetUp() override
    {
        SceneDeviceTest::SetUp();
        ASSERT_TRUE(scene->LoadEmptyLevel("arena"));
        level = scene->FindLevel("arena");
        ASSERT_TRUE(level);
    }

    // Writes bytes under the working folder, making its folders.
    void Write(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        const std::filesystem::path full = dir.Path() / path;
        std::filesystem::create_directories(full.parent_path());
        fixtures::WriteFile(full.string(), bytes);
    }
    void WritePm(const std::string& name, const PmMesh& mesh) { Write(name + ".pm", fixtures::Bytes(mesh)); }
    void WriteAlf(const std::string& templateName, const std::string& file, const AlfAnimation& anim)
    {
        Write("animations/" + templateName + "/" + file + ".alf", fixtures::Bytes(anim));
    }
    // A 2 x 2 texture "textures/<name>.tga".
    void WriteTexture(const std::string& name)
    {
        const std::filesystem::path full = dir.Path() / "textures" / (name + ".tga");
        std::filesystem::create_directories(full.parent_path());
        const uint8_t pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
        ASSERT_EQ(WriteTga24(full.string().c_str(), 2, 2, pixels), 1);
    }

    CPMTemplate* Load(const std::string& name, CLoadedLevel* into = nullptr, bool keepGlassApart = false)
    {
        return scene->LoadTemplate(name, into ? into : level, 0, true, keepGlassApart);
    }

    // How many entries of the level's object list are the object.
    static int Listed(CLoadedLevel* in, const CSceneObject* object)
    {
        int n = 0;
        for (int32_t i = 0; i < in->GetObjectCount(); ++i)
            n += in->GetObject(i) == object;
        return n;
    }

    void RunLua(const char* text)
    {
        scene->GetScriptHost()->RunBuffer(scene.get(), text, std::char_traits<char>::length(text), nullptr);
    }

    CLoadedLevel* level = nullptr;
};
