/*
 * Gives the engine's tests a scene in a folder of its own, with short ways to run Lua text and
 * console lines against it and to read back what they logged or set. SetUp builds the scene
 * through NewScene, which a test can call again to start over. MakeLevel fills a level with
 * objects that keep the console lines sent to them. Log checks work from an offset: MarkLog moves
 * it to the end of the log, and NewLog answers what was added after it.
 */
#pragma once
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ScopedWorkDir.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/Console.h"
#include "script/ScriptHost.h"

// A scene object that records the console lines it receives.
class RecordingObject : public CSceneObject {
public:
    struct Line {
        std::vector<std::string> words;
        bool privileged = false;
    };

    void OnCommand(qimScene* scene, int32_t code, void* data) override
    {
        // The data is a CommandArgs only for this message, so the cast must come after the check.
        if (code != kMsgConsoleLine)
            return;
        const auto* args = static_cast<const CommandArgs*>(data);
        // The words are copied, so they can be read after the command is over. The line is stored
        // before onLine runs, so the callback already finds it in lines.
        lines.push_back({args->words, args->privileged});
        if (onLine)
            onLine(scene, *this);
    }

    std::vector<Line> lines;
    std::function<void(qimScene*, RecordingObject&)> onLine;
};

// A fresh working folder and a scene in it; log.txt is read as it grows.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override { NewScene(); }
    void TearDown() override { scene.reset(); }

    void NewScene()
    {
        // The old scene must be gone before the new one is built; the assignment alone would build
        // the new one first and have both alive for a while.
        scene.reset();
        scene = std::make_unique<qimScene>();
        MarkLog();
    }

    Console& console() { return *scene->GetConsole(); }
    CScriptHost& host() { return *scene->GetScriptHost(); }
    lua_State* L() { return host().GetState(); }

    void MarkLog() { logOffset = dir.Read("log.txt").size(); }
    // The text logged since the last call (or MarkLog).
    std::string NewLog() { return dir.ReadAdded("log.txt", logOffset); }

    void Execute(const std::string& line, bool privileged = false)
    {
        console().ConsoleExecute(line, privileged, scene.get());
    }
    // Runs Lua text without a chunk name.
    void Lua(const std::string& text) { host().RunBuffer(scene.get(), text.data(), text.size(), nullptr); }
    double LuaNumber(const char* name) { return host().GetLuaNumber(name); }
    std::string LuaString(const char* name)
    {
        lua_getglobal(L(), name);
        // The type is checked first because lua_tostring would also accept a number. The text is
        // copied before the pop, after which Lua may free it.
        std::string text = lua_type(L(), -1) == LUA_TSTRING ? lua_tostring(L(), -1) : "";
        lua_pop(L(), 1);
        return text;
    }

    // Makes an empty current level listing `count` recording objects that it owns.
    std::vector<RecordingObject*> MakeLevel(int count)
    {
        scene->LoadEmptyLevel("testlevel");
        scene->ActivateLevel("testlevel");
        level = scene->GetCurrentLevel();
        std::vector<RecordingObject*> objects;
        for (int i = 0; i < count; ++i) {
            // The level owns the objects, so the returned pointers must not be deleted or used
            // after it is gone.
            objects.push_back(new RecordingObject);
            scene->InsertObject(objects.back(), level, true);
        }
        level->FlushPendingObjects(scene.get());
        // Leaves what was logged while the level was made out of the next NewLog.
        MarkLog();
        return objects;
    }

    std::vector<std::string> Lines()
    {
        // Held until the returned copy is complete, so the lines cannot change while they are
        // read.
        CScopedLock lock = CConsoleLines::LockLines();
        return {console().Lines().begin(), console().Lines().end()};
    }

    ScopedWorkDir dir;
    std::unique_ptr<qimScene> scene;
    CLoadedLevel* level = nullptr;
    std::size_t logOffset = 0;
};
