#pragma once
// A level with a templated model `t` (a cube with the helpers "Top" and "Side", placed at
// (10, 0, 0)), the plain model objects of ScriptCallTest, and a particle source `p`.
// The template "models\crate" has the animation "idle" (nodes "Bip01 Head" and "node1",
// 3 frames); "models\box" is a second template without helpers.
#include <filesystem>
#include <initializer_list>
#include <string>

#include "ScriptCallSupport.h"
#include "env/ParticleSource.h"
#include "env/ParticleSystemDesc.h"
#include "support/ModelFixtures.h"

class ModelScriptTest : public ScriptCallTest {
protected:
    void SetUp() override
    {
        ScriptCallTest::SetUp();
        ClearParticleSystemDescCache();
        const std::filesystem::path root = dir.Path();
        std::filesystem::create_directories(root / "models");
        std::filesystem::create_directories(root / "animations" / "crate");
        std::filesystem::create_directories(root / "ParticleSystems");
        fixtures::CubeOptions withHelpers;
        withHelpers.helpers = true;
        fixtures::WriteFile((root / "models" / "crate.pm").string(), fixtures::Bytes(fixtures::Cube(withHelpers)));
        fixtures::WriteFile((root / "models" / "box.pm").string(), fixtures::Bytes(fixtures::Cube()));
        auto idle = fixtures::Animation("idle", 2, 3, 8);
        SetRecordName(idle->nodes[0].name, "Bip01 Head");
        fixtures::WriteFile((root / "animations" / "crate" / "idle.alf").string(), fixtures::Bytes(*idle));
        ParticleSystemDesc spark;
        spark.burst = 5;
        ASSERT_TRUE(SaveParticleSystemDesc((root / "ParticleSystems" / "spark.psf").string(), spark));

        MakeObjects();
        // Rounds every float result to three decimals, so that results compare as text.
        Lua("function R(...) local t = table.pack(...) for i = 1, t.n do "
            "if math.type(t[i]) == 'float' then local v = math.floor(t[i] * 1000 + 0.5) / 1000 "
            "t[i] = (v == math.floor(v)) and math.tointeger(v) or v end end "
            "return table.unpack(t, 1, t.n) end");
        Lua("t = InsertObject('models\\\\crate', 10, 0, 0) p = InsertParticleSource('ParticleSystems\\\\spark.psf')");
        model = Model("t");
        source = Source("p");
        ASSERT_NE(model, nullptr) << NewLog();
        ASSERT_NE(source, nullptr) << NewLog();
        MarkLog();
    }
    void TearDown() override
    {
        ScriptCallTest::TearDown();
        ClearParticleSystemDescCache();
    }

    // Every function given, called with a handle of a deleted object, not a number (NaN),
    // an object of another kind, nil and a table: the first three answer `empty` (no
    // result unless given), the last two raise the Lua error.
    void CheckBadHandles(std::initializer_list<const char*> names, const char* empty = "")
    {
        for (const char* name : names) {
            const std::string f(name);
            EXPECT_EQ(Call(f + "(stale)"), empty) << name;
            EXPECT_EQ(Call(f + "(0/0)"), empty) << name;
            EXPECT_EQ(Call(f + "(h)"), empty) << name;
            EXPECT_EQ(Call(f + "(nil)"), "error") << name;
            EXPECT_EQ(Call(f + "({})"), "error") << name;
        }
    }

    CSceneObject* Object(const char* global) { return ObjectFromHandle(static_cast<uint32_t>(LuaNumber(global))); }
    CModelObject* Model(const char* global)
    {
        CSceneObject* object = Object(global);
        return object ? object->AsModelObject() : nullptr;
    }
    CParticleSource* Source(const char* global)
    {
        CSceneObject* object = Object(global);
        return object ? object->AsParticleSource() : nullptr;
    }

    CModelObject* model = nullptr;
    CParticleSource* source = nullptr;
};
