// The scene's template cache.
#include <utility>
#include <vector>

#include "core/Locks.h"
#include "core/Log.h"
#include "render/PMTemplate.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/ScriptInterface.h"

// Returns the cached template or loads it from name + ".pm". On a cache hit the last three
// arguments have no effect: the template keeps the settings of its first load.
CPMTemplate* qimScene::LoadTemplate(const std::string& name, CLoadedLevel* level, int32_t reserved,
                                    bool setupMaterials, bool keepGlassApart)
{
    // Held through the load as well, so a second thread asking for the same name waits and then
    // finds the finished template.
    CScopedLock cache = CScopedLock::Enter(ProcessLock(EProcessLock::TemplateCache));
    auto found = m_templates.find(name);
    if (found == m_templates.end()) {
        auto* pmTemplate = new CPMTemplate(name);
        pmTemplate->SetKeepGlassApart(keepGlassApart);
        // The hook is called, or queued, before the file is read, so it also happens for a
        // template that then fails to load.
        CallTemplateHook(name);
        if (!pmTemplate->Load(level, name + ".pm", this, reserved, setupMaterials)) {
            LogMessage(&m_console, "Warning: Can't load template [%s]", name.c_str());
            delete pmTemplate;
            return nullptr;
        }
        // Stored only after a successful load; a failed name leaves no entry and is tried afresh
        // at the next request.
        m_templates[name] = pmTemplate;
        InsertObject(pmTemplate, level, false);
        return pmTemplate;
    }
    // Only the object list counts: while a level loads, each request queues it again.
    CPMTemplate* pmTemplate = found->second;
    if (level && level->FindObjectIndex(pmTemplate) < 0) {
        InsertObject(pmTemplate, level, false);
        CallTemplateHook(name);
    }
    return pmTemplate;
}

void qimScene::CallTemplateHook(const std::string& name)
{
    // Scripts run on the scene's thread only; the cache lock is held by the caller.
    if (std::this_thread::get_id() != m_sceneThread) {
        // Kept until RunDeferredTemplateHooks is called on the scene's thread.
        m_deferredTemplateHooks.push_back(name);
        return;
    }
    CallScriptHook(this, "template_OnLoad", {HookArg(name)});
}

void qimScene::RunDeferredTemplateHooks()
{
    if (std::this_thread::get_id() != m_sceneThread)
        return;
    std::vector<std::string> names;
    {
        CScopedLock cache = CScopedLock::Enter(ProcessLock(EProcessLock::TemplateCache));
        // Swapping empties the queue under the lock and lets the scripts run without it. A name
        // queued while they run waits for the next call.
        names.swap(m_deferredTemplateHooks);
    }
    for (const std::string& name : names)
        CallScriptHook(this, "template_OnLoad", {HookArg(name)});
}

void qimScene::InitialUpdateTemplates(CLoadedLevel* level)
{
    // The pointers are copied so that the updates run outside the cache lock; a template added
    // meanwhile is not in this round.
    std::vector<CPMTemplate*> templates;
    {
        CScopedLock cache = CScopedLock::Enter(ProcessLock(EProcessLock::TemplateCache));
        for (auto& entry : m_templates)
            templates.push_back(entry.second);
    }
    for (CPMTemplate* pmTemplate : templates)
        pmTemplate->InitialUpdate(this, level);
}

void qimScene::ReleaseTemplateDeviceObjects()
{
    CScopedLock cache = CScopedLock::Enter(ProcessLock(EProcessLock::TemplateCache));
    for (auto& entry : m_templates)
        entry.second->ReleaseDeviceObjects();
}

void qimScene::DeleteTemplates()
{
    std::unordered_map<std::string, CPMTemplate*> templates;
    {
        CScopedLock cache = CScopedLock::Enter(ProcessLock(EProcessLock::TemplateCache));
        templates.swap(m_templates);
        // Hooks still waiting are dropped along with the templates they were queued for.
        m_deferredTemplateHooks.clear();
    }
    for (auto& entry : templates)
        delete entry.second;
}
