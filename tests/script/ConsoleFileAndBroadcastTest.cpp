/*
 * Runs console lines from files, and sends lines to a level's objects while those objects change
 * the level. The file tests write a small file into the test folder, run it, and read the outcome
 * from Lua globals, the history and the log. The broadcast tests hook a receiver's onLine to
 * remove, delete or add objects in the middle of a line, then count the lines the others heard.
 * Removals and insertions take effect at a flush, so the hooks flush at once to change the list
 * during the broadcast.
 */
#include "ScriptTestSupport.h"

#include <fstream>

#include "scene/ObjectRegistry.h"

class ConsoleFileTest : public SceneTest {
protected:
    void Write(const char* name, const std::string& text)
    {
        // Binary mode keeps "\r\n" and "\n" exactly as given. The stream closes on return, before
        // the file is run.
        std::ofstream out(dir.Path() / name, std::ios::binary);
        out << text;
    }
    // Gives the byte length of a string global and leaves the Lua stack as it was. An unset global
    // gives 0, so a line that did not run shows up as a wrong length.
    std::size_t LuaLength(const char* name)
    {
        lua_getglobal(L(), name);
        const std::size_t length = lua_rawlen(L(), -1);
        lua_pop(L(), 1);
        return length;
    }
};

TEST_F(ConsoleFileTest, MissingFileIsLogged)
{
    console().ConsoleRunFile("autoexec.cfg", false, scene.get());
    EXPECT_EQ(NewLog(), "File [autoexec.cfg] not found\n");
}

TEST_F(ConsoleFileTest, EveryLineRunsWholeWhateverItsLength)
{
    // Eight characters before the x's and one closing quote: 8 + 246 + 1 = 255, and 8 + 391 + 1 =
    // 400.
    const std::string at255 = "a255 = '" + std::string(246, 'x') + "'";
    const std::string at400 = "a400 = '" + std::string(391, 'y') + "'";
    ASSERT_EQ(at255.size(), 255u);
    ASSERT_EQ(at400.size(), 400u);
    // Mixes both line ends, an empty line, a comment and a last line with no end. The empty line
    // and the comment leave nothing in the history, which lists the newest line first.
    Write("autoexec.cfg", at255 + "\n" + at400 + "\r\n\n; comment\r\nlast = 1");
    console().ConsoleRunFile("autoexec.cfg", false, scene.get());

    EXPECT_EQ(LuaLength("a255"), 246u);
    EXPECT_EQ(LuaLength("a400"), 391u);
    EXPECT_EQ(LuaNumber("last"), 1.0);
    // File lines are unprivileged: history, no echo; the line end is not part of a line.
    EXPECT_EQ(console().History(), (std::deque<std::string>{"last = 1", at400, at255}));
    EXPECT_EQ(NewLog(), "");
}

TEST_F(ConsoleFileTest, PrivilegedFileLinesAreEchoed)
{
    Write("lines.cfg", "@console cheight 12\nconsole twidth 70\n");
    console().ConsoleRunFile("lines.cfg", true, scene.get());
    EXPECT_EQ(console().GetConsoleHeight(), 12);
    EXPECT_EQ(console().GetTextWidth(), 70);
    // Both lines took effect, but the one starting with '@' is not echoed.
    EXPECT_EQ(NewLog(), "console twidth 70\n");
}

// ---------------------------------------------------------------------------------
// The broadcast while receivers change the level.

class BroadcastTest : public SceneTest {};

TEST_F(BroadcastTest, ReceiverRemovingAndFlushingDuringTheBroadcast)
{
    const auto objects = MakeLevel(3);
    RecordingObject* remover = objects[0];
    RecordingObject* victim = objects[1];
    RecordingObject* after = objects[2];
    // Taken while the object is alive; after the deletion the handle can still be looked up,
    // whereas the pointer must not be followed.
    const uint32_t victimHandle = ObjectToHandle(victim);
    const int32_t listed = level->GetObjectCount(); // the three and the level's wind

    remover->onLine = [&](qimScene* s, RecordingObject&) {
        // The hook runs again for the second line, when the victim is no longer listed, so it must
        // not remove it twice.
        if (level->FindObjectIndex(victim) < 0)
            return;
        s->RemoveObject(victim, level, 1);
        level->FlushPendingObjects(s);
    };
    Execute("hello");
    EXPECT_EQ(remover->lines.size(), 1u);
    EXPECT_EQ(after->lines.size(), 1u);
    // The flush shortens the list at once, but with mode 1 the object lives on until
    // DeleteRemovedObjects().
    EXPECT_EQ(level->GetObjectCount(), listed - 1);
    // The removed object was skipped; it goes at the end of the frame.
    level->DeleteRemovedObjects();
    EXPECT_EQ(ObjectFromHandle(victimHandle), nullptr);

    Execute("again");
    EXPECT_EQ(remover->lines.size(), 2u);
    EXPECT_EQ(after->lines.size(), 2u);
}

TEST_F(BroadcastTest, ReceiverDeletingAnotherObjectOutright)
{
    const auto objects = MakeLevel(3);
    RecordingObject* killer = objects[0];
    RecordingObject* victim = objects[1];
    RecordingObject* last = objects[2];
    const int32_t listed = level->GetObjectCount(); // the three and the level's wind
    killer->onLine = [&](qimScene* s, RecordingObject&) {
        // The lambda shares the test's variable, so the null set after the delete stops a second
        // deletion and is what the test checks later.
        if (!victim)
            return;
        // Taken out without ownership and deleted at once: its turn must be skipped.
        s->RemoveObject(victim, level, 2);
        level->FlushPendingObjects(s);
        delete victim;
        victim = nullptr;
    };
    Execute("boom");
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(last->lines.size(), 1u);
    EXPECT_EQ(level->GetObjectCount(), listed - 1);
}

TEST_F(BroadcastTest, ObjectsAddedDuringTheBroadcastHearOnlyLaterLines)
{
    const auto objects = MakeLevel(1);
    RecordingObject* added = nullptr;
    objects[0]->onLine = [&](qimScene* s, RecordingObject&) {
        if (added)
            return;
        added = new RecordingObject;
        s->InsertObject(added, level, true);
        level->FlushPendingObjects(s);
    };
    Execute("one");
    ASSERT_NE(added, nullptr);
    // The flush lists the object while the line is still going round, yet the line must not reach
    // it.
    EXPECT_EQ(added->lines.size(), 0u);
    Execute("two");
    EXPECT_EQ(added->lines.size(), 1u);
}

TEST_F(BroadcastTest, ScriptHostAndSceneHearEveryLine)
{
    // The host runs the line as Lua: it is one of the receivers.
    Execute("heard = 42");
    EXPECT_EQ(LuaNumber("heard"), 42.0);
    // Privileged lines too, without their at-signs.
    Execute("@heard = 7", true);
    // The 7 replaces the earlier 42. With its at-sign the text would not be valid Lua, so the sign
    // must be gone before the host runs it.
    EXPECT_EQ(LuaNumber("heard"), 7.0);
}
