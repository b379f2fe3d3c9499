// The map editor, volume and CD audio.
#include <memory>

#include "ScriptCallSupport.h"
#include "editor/EditorWindow.h"
#include "platform/sound/CdDevice.h"

namespace {

using platform::sound::CdMode;

// A disc of three tracks that remembers what it was asked to play.
class FakeCd : public platform::sound::CdDevice {
public:
    bool Open(std::vector<int32_t>& trackSeconds) override
    {
        // The lengths differ per track, so an answer such as 63 for track 3 shows that the right
        // entry was read.
        trackSeconds = {61, 62, 63};
        return true;
    }
    bool Play(int32_t from, int32_t to) override
    {
        // The request is recorded before the range check, so a track the disc refuses is
        // remembered too. A refused request leaves the mode as it was.
        plays.push_back({from, to});
        if (from < 1 || from > 3)
            return false;
        mode = CdMode::Playing;
        return true;
    }
    bool Stop() override
    {
        mode = CdMode::Stopped;
        return true;
    }
    bool Pause() override
    {
        // Paused is a mode of its own, so CD_IsPlaying answers 0 until Resume sets Playing again.
        mode = CdMode::Paused;
        return true;
    }
    bool Resume() override
    {
        mode = CdMode::Playing;
        return true;
    }
    CdMode Mode() override { return mode; }
    void Close() override {}
    void SetGain(float) override {}
    float GetGain() const override { return 1.0f; }

    std::vector<std::pair<int32_t, int32_t>> plays;
    CdMode mode = CdMode::Stopped;
};

class ScriptEditorAudioFunctionsTest : public ScriptCallTest {
protected:
    // Counts by type, since the GUI manager's list may hold other kinds of window.
    int EditorWindows()
    {
        int count = 0;
        for (GUIElement* window : scene->GetGUIManager()->GetWindows())
            count += dynamic_cast<CEditorWindow*>(window) ? 1 : 0;
        return count;
    }
};

} // namespace

TEST_F(ScriptEditorAudioFunctionsTest, GridEditorOpensOnceWithALevel)
{
    // Without a level nothing opens, and the palette calls find no window.
    CheckCalls({
        {"CreateGridEditor()", ""},
        {"AddEditorCategory('walls')", ""},
        {"AddObjectInEditorCategory('walls', 'brick')", ""},
        {"EditorCmd('Save')", ""},
    });
    EXPECT_EQ(EditorWindows(), 0);
    MakeObjects();
    // The device is 320 wide, and the editor window is later expected to have that same width.
    MakeDevice(320, 200);
    // The editor opens over the level's floor grid.
    Lua("AddGrid(0, 0, 0, 4, 4, 100, 'top', 'side')");
    Lua("CreateGridEditor()");
    ASSERT_EQ(EditorWindows(), 1);
    GUIElement* editor = scene->GetGUIManager()->FindWindowByName("EDITOR WINDOW");
    ASSERT_NE(editor, nullptr);
    // The window is hidden first, so finding it visible later proves that the second
    // CreateGridEditor call showed it again.
    editor->Hide();
    // The second call brings the same window back.
    Lua("CreateGridEditor('again')");
    EXPECT_EQ(EditorWindows(), 1);
    EXPECT_TRUE(editor->IsVisible());
    EXPECT_EQ(editor->GetRect().w, 320);
    // Empty strings are accepted without an error, while a missing argument, nil or a table raises
    // one.
    CheckCalls({
        {"AddEditorCategory('walls')", ""},
        {"AddEditorCategory('')", ""},
        {"AddObjectInEditorCategory('walls', 'brick')", ""},
        {"AddObjectInEditorCategory('walls', '')", ""},
        {"EditorCmd('Finalize')", ""},
        {"EditorCmd('')", ""},
        {"AddEditorCategory()", "error"},
        {"AddEditorCategory({})", "error"},
        {"AddObjectInEditorCategory('walls')", "error"},
        {"AddObjectInEditorCategory(nil, 'x')", "error"},
        {"EditorCmd(nil)", "error"},
    });
}

TEST_F(ScriptEditorAudioFunctionsTest, MusicPlayerCalls)
{
    auto fake = std::make_unique<FakeCd>();
    // SetDevice takes ownership of the fake, so this plain pointer is kept to read its record
    // later. It is valid only as long as the CD audio holds that device.
    FakeCd* cd = fake.get();
    scene->GetCDAudio()->SetDevice(std::move(fake));
    // The order matters: the track count is 0 until CD_Reset reads the disc. Track numbers start
    // at 1, which is also the default, so CD_GetTrackLength() answers 61. Tracks 0, 4 and NaN
    // answer 0, and the play, pause and stop rows each depend on the state left by the row before.
    CheckCalls({
        {"CD_GetNumberOfTracks()", "0"},
        {"CD_Reset()", ""},
        {"CD_GetNumberOfTracks()", "3"},
        {"CD_GetTrackLength()", "61"},
        {"CD_GetTrackLength(3)", "63"},
        {"CD_GetTrackLength(0)", "0"},
        {"CD_GetTrackLength(4)", "0"},
        {"CD_GetTrackLength(0 / 0)", "0"},
        {"CD_GetTrackLength(nil)", "error"},
        {"CD_Play(3.9)", "1"},
        {"CD_IsPlaying()", "1"},
        {"CD_Pause()", ""},
        {"CD_IsPlaying()", "0"},
        {"CD_Resume()", ""},
        {"CD_IsPlaying()", "1"},
        {"CD_Stop()", ""},
        {"CD_IsPlaying()", "0"},
        {"CD_Play()", "1"},
        {"CD_Play(7)", "0"},
        {"CD_Play(-1e300)", "0"},
        {"CD_Play('one')", "error"},
        {"CD_Play(nil)", "error"},
    });
    // Guards the two reads below. The exact number is left open, so it doesn't matter whether
    // refused tracks such as 7 get as far as the device.
    ASSERT_GE(cd->plays.size(), 2u);
    // The first request came from CD_Play(3.9), cut to track 3, and the second from CD_Play() with
    // its default track.
    EXPECT_EQ(cd->plays[0].first, 3);
    EXPECT_EQ(cd->plays[1].first, 1);
}

TEST_F(ScriptEditorAudioFunctionsTest, VolumeCallsWithoutAMixerDoNothing)
{
    // Leaving out the volume or passing NaN passes quietly even with no mixer, but the type of an
    // argument is still checked.
    CheckCalls({
        {"SetMasterVolume(0)", ""},
        {"SetMasterVolume()", ""},
        {"SetCDVolume(0.5)", ""},
        {"SetCDVolume(0 / 0)", ""},
        {"SetMasterVolume(nil)", "error"},
        {"SetCDVolume({})", "error"},
    });
}
