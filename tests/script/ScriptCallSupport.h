#pragma once
// Calls script functions from Lua and compares what they answer as text.
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "platform/gfx/RecordingDevice.h"
#include "scene/ModelObject.h"
#include "scene/ObjectRegistry.h"

// One call and what it answers: its results joined by ',' through tostring, "" for no
// result, or "error" when the call raised a Lua error.
struct CallCase {
    const char* call;
    const char* expected;
};

// A scene with a current level holding a recording object `h` and two model objects
// `m1` at the origin and `m2` at (3, 4, 0); `stale` is the handle of a deleted object.
class ScriptCallTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        Lua("function __show(...) local t = table.pack(...) if not t[1] then return 'error' end "
            "local parts = {} for i = 2, t.n do parts[#parts + 1] = tostring(t[i]) end "
            "return table.concat(parts, ',') end");
    }

    void MakeObjects()
    {
        objects = MakeLevel(1);
        objects[0]->SetName("crate");
        m1 = AddModel("first", Vec3(0.0f, 0.0f, 0.0f));
        m2 = AddModel("second", Vec3(3.0f, 4.0f, 0.0f));
        auto* gone = new CSceneObject();
        const uint32_t staleHandle = ObjectToHandle(gone);
        delete gone;
        SetHandle("h", objects[0]);
        SetHandle("m1", m1);
        SetHandle("m2", m2);
        host().SetLuaNumber("stale", static_cast<float>(staleHandle));
        // The level may hold objects of its own (its water): places are looked up.
        baseCount = level->GetObjectCount();
        host().SetLuaNumber("count", static_cast<float>(baseCount));
        host().SetLuaNumber("ih", static_cast<float>(level->FindObjectIndex(objects[0])));
        host().SetLuaNumber("i2", static_cast<float>(level->FindObjectIndex(m2)));
        MarkLog();
    }

    CModelObject* AddModel(const char* name, const Vec3& position)
    {
        auto* model = new CModelObject();
        model->SetName(name);
        model->SetPositionRotation(position, Vec3(1.0f, 1.0f, 1.0f), Quaternion());
        scene->InsertObject(model, level, true);
        level->FlushPendingObjects(scene.get());
        return model;
    }

    // A recording device of that size and the scene's device objects (the viewport).
    void MakeDevice(uint32_t width, uint32_t height)
    {
        namespace gfx = platform::gfx;
        system = gfx::CreateRecordingSystem();
        gfx::PresentParams params;
        params.backBufferWidth = width;
        params.backBufferHeight = height;
        params.backBufferFormat = gfx::Format::A8R8G8B8;
        const uint32_t behavior = (system->Profile().caps.devCaps & gfx::kDevCapsHwTransformAndLight)
                                      ? gfx::kCreateHardwareVertexProcessing
                                      : gfx::kCreateSoftwareVertexProcessing;
        ASSERT_TRUE(scene->CreateDevice(system.Get(), params, 0, behavior));
        ASSERT_TRUE(scene->CreateDeviceObjects(scene->GetDevice(), scene.get()));
    }

    void SetHandle(const char* name, CSceneObject* object)
    {
        host().SetLuaNumber(name, static_cast<float>(ObjectToHandle(object)));
    }

    // The results of one call as text.
    std::string Call(const std::string& call)
    {
        Lua("__out = __show(pcall(function() return " + call + " end))");
        return LuaString("__out");
    }

    void CheckCalls(const std::vector<CallCase>& cases)
    {
        for (const CallCase& c : cases)
            EXPECT_EQ(Call(c.call), c.expected) << c.call;
    }

    platform::gfx::Ref<platform::gfx::RecordingSystem> system; // outlives the scene (TearDown)
    std::vector<RecordingObject*> objects;
    CModelObject* m1 = nullptr;
    CModelObject* m2 = nullptr;
    int32_t baseCount = 0;
};
