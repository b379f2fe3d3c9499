#pragma once
// Every figure's model (a small cube) and a script that plays nothing, written into a
// test's folder, so that a board built there can start a game; the tests stand in for
// the figures' walks by setting their modes.
#include <filesystem>
#include <string>

#include "scene/Scene.h"
#include "script/ScriptHost.h"
#include "support/ModelFixtures.h"

inline void WriteStandInFigures(const std::filesystem::path& folder, qimScene* scene)
{
    static const char* const kModels[] = {"pawn",  "skeleton", "dwarf", "golem", "pegasus", "werewolf",
                                          "elf",   "vampire",  "queen", "witch", "king",    "necromancer"};
    std::filesystem::create_directories(folder / "models");
    std::string hooks;
    for (const char* name : kModels) {
        fixtures::WriteFile((folder / "models" / (std::string(name) + ".pm")).string(), fixtures::Bytes(fixtures::Cube()));
        hooks += std::string("function ") + name + "_Update() end\n";
    }
    scene->GetScriptHost()->RunBuffer(scene, hooks.data(), hooks.size(), "stand-in figures");
}
