/*
 * Drives single levels through queued insertions and removals and checks the object list, the name
 * lookup and the static list that result. Queued changes take effect in FlushPendingObjects, and
 * the tests call DeleteRemovedObjects after it before they look at deletions. Counting objects
 * report to a Counts record outside themselves, so the numbers stay readable after the object is
 * gone. Further tests cover static ray queries, physics settings taken from script globals, the
 * redirect of standard error and material lookup by name.
 */
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/ScopedWorkDir.h"
#include "scene/LoadedLevel.h"
#include "scene/SceneObject.h"
#include "SceneTestSupport.h"

namespace {

// Levels made by these tests keep the test's standard error (a sanitizer report must
// reach the test's output); one test checks the redirect in a child process.

// Counts what the level does to it.
struct Counts {
    int removed = 0;
    int released = 0;
    int deleted = 0;
};

// Holds only a pointer to its counts, so the record must outlive the object: the destructor still
// writes to it.
class CountingObject : public CSceneObject {
public:
    CountingObject(Counts* counts, const char* name = "") : m_counts(counts) { SetName(name); }
    ~CountingObject() override { ++m_counts->deleted; }
    bool OnRemove(qimScene*) override
    {
        ++m_counts->removed;
        return false;
    }
    bool ReleaseDeviceObjects() override
    {
        ++m_counts->released;
        return true;
    }

private:
    Counts* m_counts;
};

// One level and two objects, A (owned) and B (not owned), both named after a case. The
// level goes first: it still tells B and deletes A.
struct FlushFixture {
    // Members are destroyed in reverse order of declaration. The counts stand first because the
    // destructors of both objects write to them, and the level stands after objectB so that it is
    // gone before B is.
    Counts a, b;
    CountingObject objectB;
    CLoadedLevel level{nullptr, "", "table"};
    CountingObject* objectA;
    FlushFixture(const char* nameA, const char* nameB) : objectB(&b, nameB), objectA(new CountingObject(&a, nameA)) {}
    // Applies what is queued, then deletes the owned objects that were taken out. Cases that call
    // it twice put the insertion and the removal in separate batches.
    void Flush()
    {
        level.FlushPendingObjects(nullptr);
        level.DeleteRemovedObjects();
    }
};

struct FlushCase {
    const char* title;
    const char* nameA;
    const char* nameB;
    std::function<void(FlushFixture&)> steps;
    // Expected list version. It rises by one for a batch of insertions and by one for a batch of
    // removals, however many objects the batch holds: two insertions give 1, and two removals in a
    // later flush give 2.
    uint32_t version;
    int32_t listed;
    // Counts are written in the order removed, released, deleted, so {1, 1, 0} is an object that
    // was told of its removal and released its device objects but was not deleted.
    Counts a;
    Counts b;
    const char* namedAfter; // "A", "B" or "" (no entry) for the name "x"
    bool aStatic;
};

} // namespace

TEST(LevelLists, FlushTable)
{
    const FlushCase cases[] = {
        {"empty flush", "x", "", [](FlushFixture& f) { f.Flush(); }, 0, 0, {}, {}, "", false},
        {"one batch of two insertions", "x", "y",
         [](FlushFixture& f) {
             f.level.QueueInsertion(f.objectA, true);
             f.level.QueueInsertion(&f.objectB, false);
             f.Flush();
         },
         1, 2, {}, {}, "A", false},
        {"inserted and removed in one frame", "x", "",
         [](FlushFixture& f) {
             f.level.QueueInsertion(f.objectA, true);
             // One flush handles insertions before removals. A is therefore listed for a moment,
             // which takes the version to 2, and then gets the full removal. In the opposite order
             // the removal would find nothing listed and A would stay in the level.
             f.level.QueueRemoval(f.objectA, true);
             f.Flush();
         },
         2, 0, {1, 1, 1}, {}, "", false},
        {"owned deleted, unowned kept", "", "",
         [](FlushFixture& f) {
             f.level.QueueInsertion(f.objectA, true);
             f.level.QueueInsertion(&f.objectB, false);
             f.Flush();
             f.level.QueueRemoval(f.objectA, true);
             f.level.QueueRemoval(&f.objectB, false);
             f.Flush();
         },
         2, 0, {1, 1, 1}, {1, 1, 0}, "", false},
        {"the later of one name owns it", "x", "x",
         [](FlushFixture& f) {
             f.level.QueueInsertion(f.objectA, true);
             // Both objects are listed, but a name leads to one object only, so B's insertion
             // replaces A as the answer for "x".
             f.level.QueueInsertion(&f.objectB, false);
             f.Flush();
         },
         1, 2, {}, {}, "B", false},
        {"removing the earlier of one name erases it", "x", "x",
         [](FlushFixture& f) {
             f.level.QueueInsertion(f.objectA, true);
             f.level.QueueInsertion(&f.objectB, false);
             f.Flush();
             // The name entry is erased by name, without regard to which object it leads to. B is
             // still listed afterwards, yet looking up "x" finds nothing.
             f.level.QueueRemoval(f.objectA, true);
             f.Flush();
         },
         2, 1, {1, 1, 1}, {}, "", false},
        {"static list follows the object list", "x", "",
         [](FlushFixture& f) {
             f.level.QueueInsertion(f.objectA, true);
             f.Flush();
             f.level.AddStaticObject(f.objectA);
             // Queued as not owned, so A leaves both lists but is not deleted; the loop below
             // frees it.
             f.level.QueueRemoval(f.objectA, false);
             f.Flush();
         },
         2, 0, {1, 1, 0}, {}, "", false},
        {"removal queued twice in one batch", "x", "",
         [](FlushFixture& f) {
             f.level.QueueInsertion(f.objectA, true);
             f.Flush();
             f.level.QueueRemoval(f.objectA, true);
             // The repeat has no effect of its own: A is told, released and deleted once, and the
             // version rises once for the batch.
             f.level.QueueRemoval(f.objectA, true);
             f.Flush();
         },
         2, 0, {1, 1, 1}, {}, "", false},
        {"an unlisted removal only clears the level", "x", "",
         [](FlushFixture& f) {
             // The level pointer is set by hand, so B claims a level that does not list it. The
             // removal resets the pointer without calling OnRemove or ReleaseDeviceObjects, which
             // is why B's counts stay at 0.
             f.objectB.SetLevel(&f.level);
             f.level.QueueRemoval(&f.objectB, false);
             f.Flush();
             EXPECT_EQ(f.objectB.GetLevel(), nullptr);
         },
         1, 0, {}, {}, "", false},
    };
    for (const FlushCase& c : cases) {
        SCOPED_TRACE(c.title);
        // A new fixture for each case starts the version and all counts at 0.
        FlushFixture f(c.nameA, c.nameB);
        c.steps(f);
        EXPECT_EQ(f.level.GetObjectListVersion(), c.version);
        EXPECT_EQ(f.level.GetObjectCount(), c.listed);
        EXPECT_EQ(f.a.removed, c.a.removed);
        EXPECT_EQ(f.a.released, c.a.released);
        EXPECT_EQ(f.a.deleted, c.a.deleted);
        EXPECT_EQ(f.b.removed, c.b.removed);
        EXPECT_EQ(f.b.released, c.b.released);
        EXPECT_EQ(f.b.deleted, c.b.deleted);
        const std::string expectName = c.namedAfter;
        CSceneObject* named = f.level.FindNamedObject("x");
        if (expectName == "A")
            EXPECT_EQ(named, f.objectA);
        else if (expectName == "B")
            EXPECT_EQ(named, &f.objectB);
        else
            EXPECT_EQ(named, nullptr);
        EXPECT_EQ(f.level.GetStaticObjects().empty(), !c.aStatic);
        // The fixture does not delete A itself. An A that is still listed was inserted as owned
        // and goes with the level; one that has no level must be freed here.
        if (f.a.deleted == 0 && f.objectA->GetLevel() == nullptr)
            delete f.objectA; // never listed, or survived its removal
    }
}

TEST(LevelLists, ARemovalQueuedTwiceTouchesTheObjectOnce)
{
    // The parent ends its child when it leaves; the child is queued again after it.
    struct Parent : CSceneObject {
        CSceneObject* child = nullptr;
        bool OnRemove(qimScene*) override
        {
            // The level holds the child as not owned, so this is its only deletion.
            delete child;
            child = nullptr;
            return false;
        }
    };
    Counts counts;
    CLoadedLevel level(nullptr, "", "level");
    auto* child = new CountingObject(&counts, "child");
    auto* parent = new Parent;
    parent->child = child;
    level.QueueInsertion(child, false);
    level.QueueInsertion(parent, true);
    level.FlushPendingObjects(nullptr);
    // The queue becomes child, parent, child. The first entry takes the child out, the second
    // makes the parent delete it, and the third is left with a pointer to freed memory that must
    // be dropped without being followed.
    level.QueueRemoval(child, false);
    level.QueueRemoval(parent, true);
    level.QueueRemoval(child, false); // ASan sees a touch of the deleted child
    level.FlushPendingObjects(nullptr);
    level.DeleteRemovedObjects();
    EXPECT_EQ(counts.removed, 1);
    EXPECT_EQ(counts.deleted, 1);
    EXPECT_EQ(level.GetObjectCount(), 0);
}

TEST(LevelLists, ReleaseContentsLeavesNothingDangling)
{
    Counts a, b, c;
    CLoadedLevel level(nullptr, "", "level");
    auto* knight = new CountingObject(&a, "knight");
    auto* rook = new CountingObject(&b, "rook");
    CountingObject kept(&c, "kept");
    level.QueueInsertion(knight, true);
    level.QueueInsertion(&kept, false);
    level.FlushPendingObjects(nullptr);
    level.AddStaticObject(knight);
    level.AddStaticObject(&kept);
    level.QueueRemoval(knight, true); // pending when the contents go
    level.QueueInsertion(rook, true); // pending insertions of live objects stay

    // Owned objects are deleted here and unowned ones are only told that they leave, so the knight
    // dies while kept survives with one OnRemove. Names and static entries of both must go too,
    // since they would still point at them.
    level.ReleaseContents();
    EXPECT_EQ(a.deleted, 1);
    EXPECT_EQ(c.deleted, 0);
    EXPECT_EQ(c.removed, 1);
    EXPECT_EQ(level.FindNamedObject("knight"), nullptr);
    EXPECT_EQ(level.FindNamedObject("kept"), nullptr);
    EXPECT_TRUE(level.GetStaticObjects().empty());
    EXPECT_EQ(level.GetObjectCount(), 0);

    // The queued removal of the deleted knight is gone with it (ASan sees any touch).
    level.FlushPendingObjects(nullptr);
    level.DeleteRemovedObjects();
    // The rook was only queued when the contents were released, so this flush is what lists it.
    ASSERT_EQ(level.GetObjectCount(), 1);
    EXPECT_EQ(level.GetObject(0), rook);
    EXPECT_EQ(level.FindNamedObject("rook"), rook);
    EXPECT_EQ(a.deleted, 1);
    // Still 1 after the second flush: the removal that was pending for the knight did not reach it
    // again.
    EXPECT_EQ(a.removed, 1);

    // The level's static queries no longer reach the released objects.
    PickResult hit;
    EXPECT_FALSE(level.IntersectRay(hit, Vec3(0, 0, 0), Vec3(0, 0, 10)));
}

TEST(LevelLists, StaticRayQueryEndsWithTheNearestHit)
{
    // A wall at a fixed depth along +z: a hit when the segment reaches it.
    struct Wall : CSceneObject {
        float depth;
        std::vector<float>* asked;
        Wall(float d, std::vector<float>* log) : depth(d), asked(log) {}
        bool IntersectRay(PickResult& hit, const Vec3& start, const Vec3& end) override
        {
            // Notes how far along z the level asks, which shows whether it shortens the ray
            // between objects.
            asked->push_back(end.z);
            if (end.z < depth)
                return false;
            hit.point = Vec3(start.x, start.y, depth);
            return true;
        }
    };
    std::vector<float> asked;
    Wall far(50.0f, &asked), near(20.0f, &asked), beyond(30.0f, &asked), notStatic(1.0f, &asked);
    CLoadedLevel level(nullptr, "", "level"); // goes first: it still tells the walls
    // All four walls are listed, but notStatic is never added to the static list. At depth 1 it
    // would be the nearest hit, so a query over the whole object list would give a different
    // answer.
    for (Wall* wall : {&far, &near, &beyond, &notStatic})
        level.QueueInsertion(wall, false);
    level.FlushPendingObjects(nullptr);
    level.AddStaticObject(&far);
    level.AddStaticObject(&near);
    level.AddStaticObject(&beyond);

    PickResult hit;
    // The far wall is asked up to 100 and hits at 50, near is asked up to 50 and hits at 20, and
    // beyond, at depth 30, is asked up to 20 and misses.
    EXPECT_TRUE(level.IntersectRay(hit, Vec3(0, 0, 0), Vec3(0, 0, 100)));
    EXPECT_FLOAT_EQ(hit.point.z, 20.0f);
    // Each later object was asked only up to the nearest hit so far.
    EXPECT_EQ(asked, (std::vector<float>{100.0f, 50.0f, 20.0f}));

    asked.clear();
    // The ray ends at 10, short of the nearest static wall at 20.
    EXPECT_FALSE(level.IntersectRay(hit, Vec3(0, 0, 0), Vec3(0, 0, 10)));
}

TEST_F(SceneTest, PhysicsWorldTakesCfmAndErpFromTheScripts)
{
    qimScene& scene = Scene();
    // The globals must be set before the level is made, because its world takes them over then.
    // 0.25 and 0.75 are exact in binary, so passing through float does not disturb the comparison
    // as double.
    scene.GetScriptHost()->SetLuaNumber("CFM", 0.25f);
    scene.GetScriptHost()->SetLuaNumber("ERP", 0.75f);
    ASSERT_TRUE(scene.LoadEmptyLevel("tuned"));
    CLoadedLevel* tuned = scene.FindLevel("tuned");
    ASSERT_NE(tuned->GetWorld(), nullptr);
    ASSERT_NE(tuned->GetContactGroup(), nullptr);
    EXPECT_DOUBLE_EQ(dWorldGetCFM(tuned->GetWorld()), 0.25);
    EXPECT_DOUBLE_EQ(dWorldGetERP(tuned->GetWorld()), 0.75);

    // Globals that are not numbers read as 0.
    const char* text = "CFM = 'soft' ERP = nil";
    scene.GetScriptHost()->RunBuffer(&scene, text, std::strlen(text), nullptr);
    ASSERT_TRUE(scene.LoadEmptyLevel("plain"));
    CLoadedLevel* plain = scene.FindLevel("plain");
    EXPECT_DOUBLE_EQ(dWorldGetCFM(plain->GetWorld()), 0.0);
    EXPECT_DOUBLE_EQ(dWorldGetERP(plain->GetWorld()), 0.0);
}

TEST(LevelListsDeathTest, StandardErrorGoesToAFileOnceAndStaysOpen)
{
    // This style runs the test binary anew for the child process, so the redirect stays out of the
    // process that runs the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's standard error goes to a file, so the verdict travels in the exit code: 0 only
    // if the file holds both lines in order. _Exit ends the child at once, without running
    // destructors.
    EXPECT_EXIT(
        {
            ScopedWorkDir dir;
            CLoadedLevel::EnableStandardErrorRedirect(true);
            {
                CLoadedLevel first(nullptr, "", "first");
                std::fputs("one\n", stderr);
                std::fflush(stderr);
            }
            // Destroying a level leaves the stream open; a second level does not
            // truncate it.
            CLoadedLevel second(nullptr, "", "second");
            std::fputs("two\n", stderr);
            std::fflush(stderr);
            const bool ok = dir.Read("stderr.txt") == "one\ntwo\n";
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LevelLists, MaterialIndexOfTheFirstEntryOfAName)
{
    CLoadedLevel level(nullptr, "", "level");
    // The lookup needs only names, so the entries carry no material. "stone" stands at 0 and 2,
    // and the search stops at 0.
    level.Materials().push_back({"stone", nullptr});
    level.Materials().push_back({"grass", nullptr});
    level.Materials().push_back({"stone", nullptr});
    EXPECT_EQ(level.FindMaterialIndex("stone"), 0);
    EXPECT_EQ(level.FindMaterialIndex("grass"), 1);
    EXPECT_EQ(level.FindMaterialIndex("Stone"), -1); // names compare exactly
    EXPECT_EQ(level.FindMaterialIndex("sand"), -1);
    EXPECT_EQ(level.GetMaterialValue("sand"), nullptr);
}
