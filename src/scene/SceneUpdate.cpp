// The frame update, the initialisation of a new level, the scene's ray pick and its own
// console and key commands.
#include <ode/ode.h>

#include <string>
#include <vector>

#include "audio/SoundManager.h"
#include "core/Log.h"
#include "core/SettingParsers.h"
#include "env/Flowers.h"
#include "env/Water.h"
#include "env/Weather.h"
#include "level/LevelGeometry.h"
#include "level/SkyBox.h"
#include "render/LightManager.h"
#include "render/ShadowManager.h"
#include "scene/LevelController.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/InputListener.h"
#include "script/ScriptInterface.h"

namespace {

// Load states are polled on the first update and then on every 31st.
constexpr int32_t kLevelPollInterval = 30;
constexpr int32_t kVkF2 = 113;

} // namespace

void qimScene::PollLevelStates()
{
    if (m_levelPollCountdown >= 1) {
        --m_levelPollCountdown;
        return;
    }
    m_levelPollCountdown = kLevelPollInterval;
    // Reaping a load runs script events, which may add levels: walk the names.
    std::vector<std::string> names;
    names.reserve(m_levels.size());
    for (const auto& entry : m_levels)
        names.push_back(entry.first);
    for (const std::string& name : names) {
        // Looked up again by name because an earlier level's script events may have removed this
        // one. The call is made for its side effects, and its result is not used.
        if (CLoadedLevel* level = FindLevel(name))
            level->GetLoadState();
    }
}

// Refills the level's update list in the order of its object list. The pause is applied here and
// not in the walk, so a change of pause reaches the list only when it is next rebuilt.
void qimScene::RebuildUpdateList(CLoadedLevel* level)
{
    std::vector<CSceneObject*>& list = level->GetUpdateList();
    list.clear();
    const int32_t count = level->GetObjectCount();
    for (int32_t i = 0; i < count; ++i) {
        CSceneObject* object = level->GetObject(i);
        if (!object || !object->IsUpdatable())
            continue;
        if (m_paused && !object->IsSupportPauseMode())
            continue;
        list.push_back(object);
    }
    level->ClearListsDirty();
}

// Runs one frame in a fixed order: controller, force fields, GUI, scripts and camera first, then
// the current level, then deletions and sound. Without a current level the first and last groups
// still run.
bool qimScene::Update(qimScene* scene)
{
    PollLevelStates();

    if (m_levelController)
        m_levelController->Update(scene);
    m_forceFields.Update(scene);
    m_gui.Update(this);
    m_scriptHost.Update(this);
    if (m_freeFly)
        MoveFreeFlyCamera();

    // Read after the controller and the scripts have run, so if they change the current level, the
    // new one is updated in this same frame.
    if (CLoadedLevel* level = m_currentLevel) {
        if (m_shadowManager)
            m_shadowManager->Update(scene);
        if (m_lightManager)
            m_lightManager->Update(scene);
        // Neighbours are reached through the scene-object base.
        if (CSceneObject* water = level->GetWater())
            water->Update(scene);

        // A level with a sky box uses it in place of the dome; weather and the sun's control of
        // the shadows are then skipped too.
        if (qimSkyBox* skyBox = level->GetSkyBox()) {
            skyBox->Update(scene);
        } else {
            if (m_skyDomeOn)
                m_skyDome.Update(this);
            if (CSceneObject* weather = m_weather; weather && m_weatherOn)
                weather->Update(this);
            // Follows the dome's own update, so the direction and colour handed over are this
            // frame's.
            if (m_skyDomeOn && m_shadowManager) {
                m_shadowManager->SetShadowDirection(-m_skyDome.GetSunDirection());
                m_shadowManager->SetShadowColour(m_skyDome.GetDaylightColor());
            }
        }

        if (CSceneObject* flowers = m_flowers)
            flowers->Update(scene);
        m_actors.Update(this);

        // The level's file stem picks the script function: a stem of "town" calls _town_Update.
        // Nothing is called until the script host has a state.
        if (m_scriptHost.GetState())
            CallScriptHook(this, ("_" + FileStem(level->GetFileName()) + "_Update").c_str(), {});

        // A pause stops the physics alone at this point; objects that support pause mode are still
        // updated below.
        if (!m_paused)
            level->StepPhysics(this);

        // Flushed before the dirty test, so that changes it makes to the lists are picked up by
        // the rebuild of this frame.
        level->FlushPendingObjects(scene);
        if (level->AreListsDirty())
            RebuildUpdateList(level);

        // Updates may pause, remove or insert; those wait for the next update.
        const std::vector<CSceneObject*> updates = level->GetUpdateList();
        for (CSceneObject* object : updates)
            object->Update(scene);
    }

    // Objects the flushes took out are deleted once no walk holds them.
    for (const auto& entry : m_levels) {
        // Goes through all levels, since ones other than the current level may also have had
        // objects removed.
        if (entry.second)
            entry.second->DeleteRemovedObjects();
    }

    // Cleared only now, after the GUI, the scripts and the level's objects have had their turn.
    ClearMouseEvents();
    if (CSceneObject* sound = GetSoundManager(); sound && sound->IsUpdatable())
        sound->Update(scene);
    // Advanced at the end, so everything above saw the time at which the frame began. It also
    // advances while the scene is paused.
    m_sceneTime += m_frameTime;
    return true;
}

void qimScene::ReplaceWeather(CWeather* weather, CLoadedLevel* level)
{
    CSceneObject* old = m_weather;
    // Passing the weather already in place does not delete it, but initialises it again if there
    // is a level. Passing null just removes the old one.
    if (old && m_weather != weather) {
        old->ReleaseDeviceObjects();
        delete old;
    }
    m_weather = weather;
    if (CSceneObject* fresh = weather; fresh && level)
        fresh->InitialUpdate(this, level);
}

bool qimScene::InitialUpdate(qimScene* scene, CLoadedLevel* level)
{
    if (!level)
        return true;
    // Pending objects must enter the object list first, or the copy taken below would miss them.
    level->FlushPendingObjects(scene);

    if (m_skyDomeOn)
        m_skyDome.InitialUpdate(scene, level);
    if (CSceneObject* weather = m_weather; weather && m_weatherOn)
        weather->InitialUpdate(scene, level);
    if (qimSkyBox* skyBox = level->GetSkyBox())
        skyBox->InitialUpdate(scene, level);

    // Objects inserted meanwhile wait for their own initialisation.
    std::vector<CSceneObject*> objects;
    const int32_t count = level->GetObjectCount();
    objects.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        objects.push_back(level->GetObject(i));
    for (CSceneObject* object : objects) {
        if (object)
            object->InitialUpdate(scene, level);
    }

    // Every level initialisation brings a new weather; the old one goes.
    ReplaceWeather(new CWeather(), level);

    if (CSceneObject* water = level->GetWater())
        water->InitialUpdate(scene, level);
    return true;
}

// Finds the nearest hit of the segment among the current level's geometry and its model objects.
// When nothing is hit, the caller's record is left unchanged.
bool qimScene::IntersectRay(PickResult& hit, const Vec3& origin, const Vec3& end)
{
    CLoadedLevel* level = m_currentLevel;
    if (!level)
        return false;

    bool any = false;
    float nearest = 1e20f;
    // Every candidate starts from the caller's own record, options included.
    const PickResult callers = hit;
    auto consider = [&](CSceneObject* candidate) {
        // A fresh copy for each candidate keeps what a miss or a farther hit wrote out of the
        // result.
        PickResult record = callers;
        if (!candidate->IntersectRay(record, origin, end))
            return;
        any = true;
        // Measured from the ray's origin. With the geometry hit at 12 and an object at 7, the
        // object's record wins; a second object at exactly 7 does not replace it, as the
        // comparison is strict.
        const float distance = (record.point - origin).Length();
        if (distance < nearest) {
            nearest = distance;
            hit = record;
        }
    };

    if (CLevelData* geometry = level->GetGeometry())
        consider(geometry);
    for (int32_t i = 0; i < level->GetObjectCount(); ++i) {
        CSceneObject* object = level->GetObject(i);
        if (object && object->AsModelObject())
            consider(object);
    }
    return any;
}

void qimScene::OnCommand(qimScene* /*scene*/, int32_t code, void* data)
{
    // Key messages end in this branch. The key works without a current level, whereas the console
    // words below need one.
    if (code == kMsgKeyDown) {
        const auto* key = static_cast<const KeyDownRecord*>(data);
        if (key && key->key == kVkF2)
            ToggleAviRecording(!m_recording);
        return;
    }
    const CommandArgs* args = ConsoleCommand(code, data);
    if (!args || !m_currentLevel)
        return;
    const std::string& word = args->words.front();
    if (word == "tg") {
        const std::string setting = GetProperty("gravity");
        // A missing setting counts as gravity on. The first "tg" therefore stores "0" and switches
        // it off; the second reads 0, stores "1" and switches it on.
        const int32_t gravity = setting.empty() ? 1 : ParseInt(setting, 0);
        SetProperty("gravity", gravity ? "0" : "1");
        // The property is already changed by now, so the setting flips even when the level has no
        // physics world.
        dWorldID world = m_currentLevel->GetWorld();
        if (gravity) {
            LogMessage(&m_console, "Gravity OFF");
            if (world)
                dWorldSetGravity(world, 0, 0, 0);
        } else {
            LogMessage(&m_console, "Gravity ON");
            // The pull acts along y and is read from the scripts at each switch, so a changed
            // G_GRAVITY takes effect here.
            if (world)
                dWorldSetGravity(world, 0, m_scriptHost.GetLuaNumber("G_GRAVITY"), 0);
        }
    } else if (word == "avi") {
        ToggleAviRecording(!m_recording);
    }
}
