#pragma once
// Probe objects that write what the frame asks of them into a shared journal.
#include <functional>
#include <string>
#include <vector>

#include "level/LevelGeometry.h"
#include "scene/LevelController.h"
#include "scene/ModelObject.h"
#include "scene/SceneObject.h"
#include "DeviceTestSupport.h"

using Journal = std::vector<std::string>;

class FrameProbe : public CSceneObject {
public:
    FrameProbe(Journal* journal, const char* name) : m_journal(journal) { SetName(name); }

    bool Update(qimScene* scene) override
    {
        m_journal->push_back("update:" + GetName());
        if (onUpdate)
            onUpdate(scene);
        return true;
    }
    int32_t Render(gfx::Device* device, qimScene* scene) override
    {
        m_journal->push_back("render:" + GetName());
        if (onRender)
            onRender(device, scene);
        return triangles;
    }
    bool IntersectRay(PickResult& hit, const Vec3& start, const Vec3& end) override
    {
        m_journal->push_back("pick:" + GetName());
        return CSceneObject::IntersectRay(hit, start, end);
    }
    void SetPauseSupport(bool on) { SetSupportPauseMode(on); }

    std::function<void(qimScene*)> onUpdate;
    std::function<void(gfx::Device*, qimScene*)> onRender;
    int32_t triangles = 0;

private:
    Journal* m_journal;
};

// Answers a hit at a fixed distance along the ray and keeps the record it was given.
template <class Base>
class PickProbe : public Base {
public:
    PickProbe(Journal* journal, const char* name, float distance) : m_journal(journal), m_distance(distance)
    {
        this->SetName(name);
    }
    bool IntersectRay(PickResult& hit, const Vec3& start, const Vec3& end) override
    {
        m_journal->push_back("pick:" + this->GetName());
        given = hit;
        if (m_distance <= 0.0f)
            return false;
        Vec3 direction = end - start;
        direction.Normalize();
        hit.point = start + direction * m_distance;
        hit.triangleIndex = static_cast<int32_t>(m_distance);
        hit.distance = m_distance * m_distance;
        return true;
    }
    PickResult given;

private:
    Journal* m_journal;
    float m_distance;
};

// The level controller the game would install.
class ControllerProbe : public CLevelController {
public:
    explicit ControllerProbe(Journal* journal) : m_journal(journal) {}
    bool Update(qimScene*) override
    {
        m_journal->push_back("update:controller");
        return true;
    }

private:
    Journal* m_journal;
};

// A scene with a device and a current empty level named "arena".
class FrameSceneTest : public DeviceSceneTest {
protected:
    // Queues a probe into the current level (owned) and flushes it in.
    FrameProbe* AddProbe(const char* name, bool flush = true)
    {
        auto* probe = new FrameProbe(&journal, name);
        CLoadedLevel* level = Scene().GetCurrentLevel();
        Scene().InsertObject(probe, level, true);
        if (flush)
            level->FlushPendingObjects(&Scene());
        return probe;
    }
    // Keeps what the level made itself (its wind) out of the triangle counts.
    void HideLevelObjects()
    {
        CLoadedLevel* level = Scene().GetCurrentLevel();
        for (int32_t i = 0; i < level->GetObjectCount(); ++i)
            level->GetObject(i)->SetRenderable(false);
    }
    void RunLua(const std::string& text)
    {
        Scene().GetScriptHost()->RunBuffer(&Scene(), text.data(), text.size(), "test");
    }

    Journal journal;
};
