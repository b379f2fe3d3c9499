#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "scene/LevelController.h"
#include "scene/LoadedLevel.h"

namespace {

// Ticks a given number of times, then reports that it is finished.
class CountdownTask : public CLevelTask {
public:
    CountdownTask(std::vector<std::string>* journal, const char* tag, int ticks, int* deleted)
        : m_journal(journal), m_left(ticks), m_deleted(deleted)
    {
        name = tag;
    }
    ~CountdownTask() override { ++*m_deleted; }
    bool Tick(qimScene*) override
    {
        m_journal->push_back(name);
        return --m_left > 0;
    }

private:
    std::vector<std::string>* m_journal;
    int m_left;
    int* m_deleted;
};

} // namespace

TEST_F(SceneTest, TasksOfTheCurrentLevelTickUntilOneFinishes)
{
    qimScene& scene = Scene();
    ASSERT_TRUE(scene.LoadEmptyLevel("arena"));
    ASSERT_TRUE(scene.LoadEmptyLevel("other"));
    CLevelController controller;
    EXPECT_FALSE(controller.Update(&scene)); // no current level
    ASSERT_TRUE(scene.ActivateLevel("arena"));

    std::vector<std::string> journal;
    int deleted = 0;
    auto add = [&](const char* tag, int ticks, const char* level) {
        auto* task = new CountdownTask(&journal, tag, ticks, &deleted);
        task->level = scene.FindLevel(level);
        controller.AddTask(task);
    };
    add("a", 3, "arena");
    add("elsewhere", 1, "other");
    add("b", 1, "arena");
    add("c", 5, "arena");

    EXPECT_TRUE(controller.Update(&scene));
    // The other level's task is skipped; b finishes and the walk stops before c.
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(deleted, 1);
    ASSERT_EQ(controller.GetTasks().size(), 3u);

    journal.clear();
    controller.TickTasks(&scene);
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "c"}));
    journal.clear();
    controller.TickTasks(&scene); // a finishes
    EXPECT_EQ(journal, (std::vector<std::string>{"a"}));
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(controller.GetTasks().size(), 2u);
    // The controller deletes the tasks it still holds.
}

TEST_F(SceneTest, ControllerDefaultsAndPapers)
{
    qimScene& scene = Scene();
    CLevelController controller;
    EXPECT_TRUE(controller.UsesPointer());
    EXPECT_EQ(controller.LoadDefaultCursor(), nullptr); // no window system in tests
    EXPECT_FALSE(controller.ReleaseDeviceObjects());
    EXPECT_FALSE(controller.CreateDeviceObjects(nullptr, &scene));
    EXPECT_EQ(controller.Render(nullptr, &scene), 0);
    EXPECT_FALSE(controller.OnLevelStart(&scene)); // no current level

    EXPECT_EQ(SpawnPapersInLevel(&scene), 0);
    ASSERT_TRUE(scene.LoadEmptyLevel("arena"));
    ASSERT_TRUE(scene.ActivateLevel("arena"));
    CLoadedLevel* level = scene.GetCurrentLevel();
    const int32_t before = level->GetObjectCount();
    EXPECT_EQ(SpawnPapersInLevel(&scene), 1);
    EXPECT_EQ(level->GetObjectCount(), before + 3); // listed at once, with its two sprite materials
}
