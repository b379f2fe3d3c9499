#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/ScopedWorkDir.h"
#include "scene/Scene.h"

// A scene built in a fresh working directory, after the files a test puts there.
class SceneTest : public ::testing::Test {
protected:
    void WriteFile(const char* name, const std::string& text)
    {
        std::ofstream out(m_dir.Path() / name, std::ios::binary);
        out << text;
    }
    qimScene& Scene()
    {
        if (!m_scene)
            m_scene = std::make_unique<qimScene>();
        return *m_scene;
    }
    void DropScene() { m_scene.reset(); }
    ScopedWorkDir& Dir() { return m_dir; }

private:
    ScopedWorkDir m_dir;
    std::unique_ptr<qimScene> m_scene; // goes before the directory
};
