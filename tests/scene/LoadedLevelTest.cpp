/*
 * Checks how a level lists, names, removes and deletes its objects. Insertions and removals only
 * queue; FlushPendingObjects applies the insertions first and the removals after them, and
 * DeleteRemovedObjects later frees the removed objects the level owns. The flag passed when
 * queueing decides that ownership, so objects on the test's stack have to leave or end up as not
 * owned. Most of the tests read the outcome from a journal of strings that the probes write, and
 * the last two go through the scene instead of a bare level.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/LoadedLevel.h"
#include "scene/ObjectRegistry.h"
#include "scene/SceneObject.h"
#include "SceneTestSupport.h"

namespace {

// Records what the level tells it.
class Probe : public CSceneObject {
public:
    // The journal is borrowed and even the destructor writes to it, so it must be declared before
    // the level and the probes.
    explicit Probe(std::vector<std::string>* journal, const char* name = "") : m_journal(journal)
    {
        SetName(name);
    }
    ~Probe() override { m_journal->push_back(GetName() + ":deleted"); }
    bool OnRemove(qimScene*) override
    {
        m_journal->push_back(GetName() + ":removed");
        // The level carries on with the removal despite this false: the first test still finds
        // "released" after each "removed".
        return false;
    }
    bool ReleaseDeviceObjects() override
    {
        m_journal->push_back(GetName() + ":released");
        return true;
    }

private:
    std::vector<std::string>* m_journal;
};

} // namespace

TEST(LoadedLevel, InsertionsThenRemovalsWithVersions)
{
    std::vector<std::string> journal;
    CLoadedLevel level(nullptr, "", "level");
    EXPECT_TRUE(level.AreListsDirty());
    EXPECT_EQ(level.GetObjectListVersion(), 0u);
    level.FlushPendingObjects(nullptr);
    EXPECT_EQ(level.GetObjectListVersion(), 0u); // both lists empty

    auto* a = new Probe(&journal, "a");
    auto* b = new Probe(&journal, "");
    auto* c = new Probe(&journal, "a"); // same name: the later owns it
    level.QueueInsertion(a, true);
    level.QueueInsertion(b, true);
    level.QueueInsertion(c, false);
    EXPECT_EQ(level.GetObjectCount(), 0);
    level.ClearListsDirty();
    level.FlushPendingObjects(nullptr);
    // Three insertions in one flush raise the version by one, not by three.
    EXPECT_EQ(level.GetObjectListVersion(), 1u);
    EXPECT_TRUE(level.AreListsDirty());
    ASSERT_EQ(level.GetObjectCount(), 3);
    EXPECT_EQ(level.GetObject(0), a);
    EXPECT_EQ(level.GetObject(2), c);
    EXPECT_EQ(level.GetObject(3), nullptr);
    EXPECT_EQ(level.GetObject(-1), nullptr);
    EXPECT_EQ(level.FindNamedObject("a"), c);
    EXPECT_EQ(a->GetLevel(), &level);

    // Inserted and removed in one flush: never stays listed.
    auto* d = new Probe(&journal, "d");
    level.QueueInsertion(d, true);
    level.QueueRemoval(d, true);
    level.QueueRemoval(a, true);
    level.QueueRemoval(c, false);
    // Listing a as static as well shows that its removal clears that list too.
    level.AddStaticObject(a);
    level.FlushPendingObjects(nullptr);
    // From 1 to 3: one step for the batch of insertions and one for the batch of removals, however
    // many objects each holds.
    EXPECT_EQ(level.GetObjectListVersion(), 3u);
    ASSERT_EQ(level.GetObjectCount(), 1);
    EXPECT_EQ(level.GetObject(0), b);
    EXPECT_EQ(level.FindNamedObject("a"), nullptr); // removing either erases the name
    EXPECT_TRUE(level.GetStaticObjects().empty());
    EXPECT_EQ(a->GetLevel(), nullptr);
    // Entries follow the removal queue: d, a, then c, which also writes "a" because it shares the
    // name. Nothing is deleted yet.
    EXPECT_EQ(journal, (std::vector<std::string>{"d:removed", "d:released", "a:removed", "a:released",
                                                 "a:removed", "a:released"}));

    // Owned objects live on until the end of the frame.
    const uint32_t handle = ObjectToHandle(a);
    EXPECT_EQ(ObjectFromHandle(handle), a);
    level.DeleteRemovedObjects();
    EXPECT_EQ(ObjectFromHandle(handle), nullptr);
    EXPECT_NE(std::find(journal.begin(), journal.end(), "d:deleted"), journal.end());
    // Since c would write the same text, a count of 2 would mean that it had been deleted too.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "a:deleted"), 1);
    // The non-owned one survives; the test deletes it.
    EXPECT_EQ(c->GetLevel(), nullptr);
    delete c;
}

TEST(LoadedLevel, RemovingAnUnlistedObjectOnlyClearsItsLevel)
{
    std::vector<std::string> journal;
    CLoadedLevel level(nullptr, "", "level");
    Probe loose(&journal, "loose");
    // The level is set by hand, without an insertion, so the removal finds no list entry. The
    // probe is on the stack and is therefore queued as not owned.
    loose.SetLevel(&level);
    level.QueueRemoval(&loose, false);
    level.FlushPendingObjects(nullptr);
    EXPECT_EQ(loose.GetLevel(), nullptr);
    journal.clear();
}

TEST(LoadedLevel, RenamingRegistersTheNewName)
{
    CLoadedLevel level(nullptr, "", "level");
    auto* object = new CSceneObject;
    level.QueueInsertion(object, true);
    level.FlushPendingObjects(nullptr);
    EXPECT_EQ(level.FindNamedObject(""), nullptr);
    // The old name is dropped while the object still carries it; SetName alone does not touch the
    // level's index, hence the explicit RegisterName afterwards.
    level.UnregisterName(object);
    object->SetName("Knight");
    level.RegisterName(object);
    EXPECT_EQ(level.FindNamedObject("Knight"), object);
    EXPECT_EQ(level.FindNamedObject("knight"), nullptr);
    EXPECT_EQ(level.FindObjectIgnoringCase("KNIGHT"), object);
}

TEST(LoadedLevel, DestructionDeletesOwnedObjectsOnly)
{
    std::vector<std::string> journal;
    // Declared outside the block so that it outlives the level, which must let go of it without
    // deleting it.
    Probe kept(&journal, "kept");
    {
        CLoadedLevel level(nullptr, "", "level");
        level.QueueInsertion(new Probe(&journal, "owned"), true);
        level.QueueInsertion(&kept, false);
        level.FlushPendingObjects(nullptr);
        // Ownership starts at queueing, so the level's destructor has to free pending objects as
        // well as listed ones.
        level.QueueInsertion(new Probe(&journal, "waiting"), true); // never flushed
    }
    EXPECT_NE(std::find(journal.begin(), journal.end(), "owned:deleted"), journal.end());
    EXPECT_NE(std::find(journal.begin(), journal.end(), "waiting:deleted"), journal.end());
    EXPECT_NE(std::find(journal.begin(), journal.end(), "kept:removed"), journal.end());
    EXPECT_EQ(kept.GetLevel(), nullptr);
    journal.clear();
}

TEST_F(SceneTest, RemoveObjectModes)
{
    std::vector<std::string> journal;
    qimScene& scene = Scene();
    ASSERT_TRUE(scene.LoadEmptyLevel("arena"));
    CLoadedLevel* level = scene.FindLevel("arena");
    // Flushing first lets the base count include whatever the load left queued, so later counts
    // measure only the probes.
    level->FlushPendingObjects(&scene);
    const int32_t base = level->GetObjectCount(); // the level's wind
    auto* owned = new Probe(&journal, "owned");
    Probe survivor(&journal, "survivor");
    EXPECT_TRUE(scene.InsertObject(owned, level, true));
    // This stack object is inserted as owned, so only the removal with mode 2 below keeps the
    // level from deleting it.
    EXPECT_TRUE(scene.InsertObject(&survivor, level, true));
    EXPECT_FALSE(scene.RemoveObject(owned, level, 0)); // not listed yet
    level->FlushPendingObjects(&scene);

    // Mode 3 reports success for a listed object yet leaves it in place, so both probes are still
    // counted after the flush.
    EXPECT_TRUE(scene.RemoveObject(owned, level, 3)); // queues nothing
    level->FlushPendingObjects(&scene);
    EXPECT_EQ(level->GetObjectCount(), base + 2);

    EXPECT_TRUE(scene.RemoveObject(owned, level, 0));    // keeps its owned flag: deleted
    EXPECT_TRUE(scene.RemoveObject(&survivor, level, 2)); // survives
    level->FlushPendingObjects(&scene);
    level->DeleteRemovedObjects();
    EXPECT_EQ(level->GetObjectCount(), base);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "owned:deleted"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "survivor:deleted"), 0);
    journal.clear();
}

TEST_F(SceneTest, ObjectsHearOfLevelSwitches)
{
    struct Listener : CSceneObject {
        // One entry for each call, true on entering and false on leaving, so both the order and
        // the number of calls are checked.
        std::vector<bool> calls;
        void SwitchLevel(qimScene*, bool entering) override { calls.push_back(entering); }
    };
    qimScene& scene = Scene();
    ASSERT_TRUE(scene.LoadEmptyLevel("arena"));
    auto* listener = new Listener;
    scene.InsertObject(listener, scene.FindLevel("arena"), true);
    // The listener hears of this switch only because the flush lists it before the objects are
    // told.
    ASSERT_TRUE(scene.ActivateLevel("arena")); // flushes the pending insertion
    // A null name leaves the current level without entering another. The level keeps its objects,
    // so the listener can still be read.
    ASSERT_TRUE(scene.ActivateLevel(nullptr));
    EXPECT_EQ(listener->calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(scene.GetCurrentLevel(), nullptr);
    EXPECT_NE(Dir().Read("log.txt").find("Empty level [arena] successfully loaded"), std::string::npos);
}
