/*
 * Runs the start scripts of the current level and ticks the tasks bound to it. OnLevelStart builds
 * the script names from the level's file name, and Update passes each frame on to TickTasks. The
 * controller owns its tasks from AddTask until they finish or it is destroyed. The device and
 * drawing methods do nothing here, and derived classes can override them.
 */
#include "scene/LevelController.h"

#include "env/FlyingPapers.h"
#include "platform/window/SystemCursor.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

CLevelController::CLevelController() = default;

CLevelController::~CLevelController()
{
    for (CLevelTask* task : m_tasks)
        delete task;
    m_tasks.clear();
}

bool CLevelController::ReleaseDeviceObjects()
{
    return false;
}

bool CLevelController::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    return false;
}

bool CLevelController::Update(qimScene* scene)
{
    if (!scene || !scene->GetCurrentLevel())
        return false;
    TickTasks(scene);
    return true;
}

int32_t CLevelController::Render(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    return 0;
}

void CLevelController::ReservedOpC(uint32_t, uint32_t, uint32_t, uint32_t) {}

bool CLevelController::UsesPointer()
{
    return true;
}

void* CLevelController::LoadDefaultCursor()
{
    return platform::LoadArrowCursor();
}

bool CLevelController::OnLevelStart(qimScene* scene)
{
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    if (!level)
        return false;
    const std::string stem = FileStem(level->GetFileName());
    Console* console = scene->GetConsole();
    // The flag belongs to the level, so the plain script runs once for each loaded level, while
    // the "_s" script runs at each start. A level file "park.lvl" runs park.lua and then
    // park_s.lua.
    if (!level->IsLevelScriptRun()) {
        console->ConsoleExecute("run scripts\\" + stem + ".lua", true, scene);
        level->SetLevelScriptRun(true);
    }
    console->ConsoleExecute("run scripts\\" + stem + "_s.lua", true, scene);
    return true;
}

void CLevelController::CreateObjectByName(qimScene* /*scene*/, const char* /*className*/, void** /*outTemplate*/,
                                          CModelObject** /*outObject*/)
{
}

void CLevelController::TickTasks(qimScene* scene)
{
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    // By index: a task may add tasks while it ticks.
    for (std::size_t i = 0; i < m_tasks.size(); ++i) {
        // The pointer is copied out because a task added during Tick can make the vector move its
        // elements. Tasks of other levels stay in the list untouched.
        CLevelTask* task = m_tasks[i];
        if (!task || task->level != level)
            continue;
        if (!task->Tick(scene)) {
            // The task leaves the list before it is deleted, so its destructor runs when the list
            // no longer holds it.
            m_tasks.erase(m_tasks.begin() + static_cast<std::ptrdiff_t>(i));
            delete task;
            return;
        }
    }
}

void CLevelController::AddTask(CLevelTask* task)
{
    if (task)
        m_tasks.push_back(task);
}

std::string FileStem(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return path;
    // For "maps\a.b.lvl" the last dot is at 8 and the separator at 4, so the three characters from
    // 5 give "a.b".
    const std::size_t separator = path.find_last_of("\\/", dot);
    const std::size_t begin = separator == std::string::npos ? 0 : separator + 1;
    return path.substr(begin, dot - begin);
}

int32_t SpawnPapersInLevel(qimScene* scene)
{
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    if (!level)
        return 0;
    auto* papers = new CFlyingPapers();
    papers->InitialUpdate(scene, level);
    scene->InsertObject(papers, level, true);
    // The flush handles whatever the level has queued, removals included, not just the papers.
    level->FlushPendingObjects(scene);
    return 1;
}
