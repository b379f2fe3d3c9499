// Object handles, lookup and flags.
#include "ScriptCallSupport.h"
#include "env/Water.h"

namespace {

class ScriptObjectLookupTest : public ScriptCallTest {
protected:
    void SetUp() override
    {
        // The base setup has to come first, since MakeObjects fills the scene. The cases below
        // then use script globals such as h, m1, m2 and stale.
        ScriptCallTest::SetUp();
        MakeObjects();
    }
};

} // namespace

TEST_F(ScriptObjectLookupTest, IndexNameAndDistance)
{
    // An empty text means the call gave no result, "error" that it raised a Lua error. GetDist
    // answers the squared distance, 25, unless a positive third argument asks for the root, 5. An
    // index is truncated, so i2 + 0.9 still finds m2, and NaN counts as 0.
    CheckCalls({
        {"SameObjects(ObjectAtIdx(ih), h)", "1"},
        {"SameObjects(ObjectAtIdx(i2 + 0.9), m2)", "1"},
        {"ObjectAtIdx(-1)", "0"},
        {"ObjectAtIdx(count)", "0"},
        {"ObjectAtIdx(0 / 0) == ObjectAtIdx(0)", "true"},
        {"ObjectAtIdx(1e300)", "0"},
        {"ObjectAtIdx(nil)", "error"},
        {"GetDist(m1, m2)", "25"},
        {"GetDist(m1, m2, 1)", "5"},
        {"GetDist(m1, m2, 0.5)", "5"},
        {"GetDist(m1, m2, -1)", "25"},
        {"GetDist(m1, h)", ""},
        {"GetDist(m1, stale)", ""},
        {"GetDist(m1, m2, 'yes')", "error"},
        {"SameObjects(h, h)", "1"},
        {"SameObjects(0, 0)", "0"},
        {"SameObjects(stale, stale)", "0"},
        {"SameObjects(h, m1)", "0"},
        {"SameObjects({})", "error"},
    });
}

TEST_F(ScriptObjectLookupTest, RenameThenFind)
{
    // The rows run in order and build on each other: after the rename, 'crate' finds nothing.
    // Lookup ignores case, and SetName without a name empties it.
    CheckCalls({
        {"GetName(h)", "crate"},
        {"SetName(h, 'x')", ""},
        {"GetName(h)", "x"},
        {"FindObject('x') == h", "true"},
        {"FindObject('X') == h", "true"},
        {"FindObject('crate')", "0"},
        {"SetName(h)", ""},
        {"GetName(h)", ""},
        {"SetName(m1, 'water')", ""},
        {"FindObject('water') == m1", "true"},
        {"FindObject()", "0"},
        {"SetName(stale, 'y')", ""},
        {"GetName(stale)", ""},
        {"FindObject('y')", "0"},
        {"SetName(h, {})", "error"},
        {"GetName('h')", "error"},
        {"FindObject({})", "error"},
    });
    // "Water" exactly is the level's water, whatever its name.
    EXPECT_EQ(Call("FindObject('Water')"), std::to_string(ObjectToHandle(scene->GetLevelWater())));
    // Without a level the object is still renamed.
    level->UnregisterName(m2);
    scene->ActivateLevel("nowhere");
    EXPECT_EQ(Call("SetName(m2, 'free')"), "");
    // Read from the object itself, so the check doesn't depend on a lookup through a level.
    EXPECT_EQ(m2->GetName(), "free");
}

TEST_F(ScriptObjectLookupTest, FlagsAndClass)
{
    objects[0]->SetClassId(333);
    m1->SetVisible(false);
    // A flag of 0.5 counts as off. SetSupportPauseMode without its flag switches the mode on,
    // whereas an explicit nil is an error.
    CheckCalls({
        {"ClassID(h)", "333"},
        {"ClassID(stale)", ""},
        {"ClassID(nil)", "error"},
        {"GetVisible(m2)", "1"},
        {"GetVisible(m1)", "0"},
        {"SetRenderable(m2, 0)", ""},
        {"GetVisible(m2)", "0"},
        {"GetVisible(stale)", ""},
        {"GetVisible('m2')", "error"},
        {"GetUpdatable(h)", "1"},
        {"SetUpdatable(h, 0.5)", ""},
        {"GetUpdatable(h)", "0"},
        {"GetUpdatable(stale)", ""},
        {"GetUpdatable({})", "error"},
        {"IsSupportPauseMode(h)", "0"},
        {"SetSupportPauseMode(h)", ""},
        {"IsSupportPauseMode(h)", "1"},
        {"SetSupportPauseMode(h, 0)", ""},
        {"IsSupportPauseMode(h)", "0"},
        {"SetSupportPauseMode(stale, 1)", ""},
        {"IsSupportPauseMode(stale)", ""},
        {"SetSupportPauseMode(h, nil)", "error"},
        {"IsSupportPauseMode(nil)", "error"},
    });
}

TEST_F(ScriptObjectLookupTest, DestroyAndReset)
{
    CheckCalls({
        {"Reset(h)", ""},
        {"Reset(stale)", ""},
        {"Reset(nil)", "error"},
        {"Destroy(stale)", ""},
        {"Destroy({})", "error"},
        {"Destroy(m1)", ""},
    });
    // Destroy only queues the removal. The flush takes the object out of the level and the next
    // call deletes it, so m1 must not be dereferenced from here on.
    level->FlushPendingObjects(scene.get());
    level->DeleteRemovedObjects();
    EXPECT_EQ(level->GetObjectCount(), baseCount - 1);
    EXPECT_EQ(Call("GetName(m1)"), "");
    // The Reset calls above ran before this test made a device; this one repeats the call with a
    // device present.
    MakeDevice(32, 32);
    EXPECT_EQ(Call("Reset(m2)"), "");
}
