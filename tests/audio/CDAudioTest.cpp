// The music player over a fake drive and over a folder of tracks.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "SoundTestSupport.h"
#include "audio/CDAudio.h"
#include "core/ScopedWorkDir.h"
#include "platform/sound/FakeCdDevice.h"
#include "platform/sound/FolderCdDevice.h"

using platform::sound::CdMode;
using platform::sound::FakeCdDevice;
using platform::sound::FolderCdDevice;
using namespace soundtest;

namespace {

// A player over a fake drive, with a way to look at the drive after handing it over. The player
// owns the device; fake only points at it and is good for as long as the player lives.
struct FakePlayer {
    explicit FakePlayer(std::vector<int32_t> tracks, bool hasDisc = true)
    {
        auto device = std::make_unique<FakeCdDevice>(std::move(tracks), hasDisc);
        // Must be taken before the move below, which leaves device empty.
        fake = device.get();
        player = std::make_unique<CCDAudio>(std::move(device));
    }
    FakeCdDevice* fake;
    std::unique_ptr<CCDAudio> player;
};

} // namespace

TEST(CDAudio, OpenReadsTrackLengths)
{
    FakePlayer p({185, 60, 3});
    EXPECT_EQ(p.player->Open(), 3);
    EXPECT_TRUE(p.player->IsOpen());
    EXPECT_EQ(p.player->GetTrackCount(), 3);
    EXPECT_EQ(p.player->GetTrackLength(1), 185);
    EXPECT_EQ(p.player->GetTrackLength(3), 3);
    // Tracks count from 1, and a number past the last one gives length 0 instead of an error.
    EXPECT_EQ(p.player->GetTrackLength(4), 0);
}

TEST(CDAudio, MoreThanAHundredTracksReportAHundred)
{
    std::vector<int32_t> tracks(120);
    // Track n is n seconds long, so a length read back also tells which track it came from.
    for (size_t i = 0; i < tracks.size(); ++i)
        tracks[i] = static_cast<int32_t>(i + 1);
    FakePlayer p(tracks);
    EXPECT_EQ(p.player->Open(), 100);
    EXPECT_EQ(p.player->GetTrackLength(100), 100);
    // The disc does have a track 101, but it is beyond the hundred kept and so reads as absent.
    EXPECT_EQ(p.player->GetTrackLength(101), 0);
}

TEST(CDAudio, PlayTakesOneTrackOrTheLastToTheEnd)
{
    FakePlayer p({10, 20, 30});
    p.player->Open();
    // Drops whatever Open logged, so the list compared below holds the calls made by Play alone.
    p.fake->calls.clear();
    EXPECT_EQ(p.player->Play(2), 1);
    EXPECT_EQ(p.player->Play(3), 1);
    EXPECT_EQ(p.player->Play(4), 0);
    // Play first asks for the stretch up to the next track. The last track has no next one, so
    // that fails and a second call plays to the end. For track 4 both calls fail, and Play returns
    // 0.
    const std::vector<std::string> expected = {"play 2 3", "play 3 4", "play 3 end", "play 4 5", "play 4 end"};
    EXPECT_EQ(p.fake->calls, expected);
}

TEST(CDAudio, PlayPauseResumeStop)
{
    FakePlayer p({10, 20});
    p.player->Open();
    EXPECT_EQ(p.player->IsPlaying(), 0);
    EXPECT_EQ(p.player->Play(1), 1);
    EXPECT_EQ(p.player->IsPlaying(), 1);
    EXPECT_EQ(p.player->Pause(), 1);
    // A paused player counts as not playing, just like a stopped one.
    EXPECT_EQ(p.player->IsPlaying(), 0);
    EXPECT_EQ(p.player->Resume(), 1);
    EXPECT_EQ(p.player->IsPlaying(), 1);
    EXPECT_EQ(p.player->Stop(), 1);
    EXPECT_EQ(p.player->IsPlaying(), 0);
    p.player->Close();
    EXPECT_FALSE(p.player->IsOpen());
    // The fake can still be asked after Close, because closing does not destroy the device.
    EXPECT_EQ(p.fake->calls.back(), "close");
}

// Both ways of having no music must look alike to the caller: -1 from Pause and Resume, 0 from the
// rest.
TEST(CDAudio, WithoutADiscEverythingFailsQuietly)
{
    struct Case {
        const char* name;
        bool open;
        bool hasDisc;
    };
    const Case cases[] = {{"never opened", false, true}, {"no disc", true, false}};
    for (const Case& c : cases) {
        FakePlayer p({10}, c.hasDisc);
        if (c.open) {
            EXPECT_EQ(p.player->Open(), 0) << c.name;
        }
        EXPECT_EQ(p.player->GetTrackCount(), 0) << c.name;
        EXPECT_EQ(p.player->Pause(), -1) << c.name;
        EXPECT_EQ(p.player->Resume(), -1) << c.name;
        EXPECT_EQ(p.player->Play(1), 0) << c.name;
        EXPECT_EQ(p.player->Stop(), 0) << c.name;
        EXPECT_EQ(p.player->IsPlaying(), 0) << c.name;
    }
}

TEST(CDAudio, NullDriveHasNoTracks)
{
    // The null drive takes the same path as an empty one, so callers need no special case for a
    // machine without music.
    CCDAudio player(std::make_unique<platform::sound::NullCdDevice>());
    EXPECT_EQ(player.Open(), 0);
    EXPECT_EQ(player.GetTrackCount(), 0);
    EXPECT_EQ(player.Pause(), -1);
}

TEST(FolderCdDevice, NoMusicFolderMeansNoTracks)
{
    ScopedWorkDir dir;
    CCDAudio player; // the game's drive: the folder "music"
    EXPECT_EQ(player.Open(), 0);
    EXPECT_EQ(player.GetTrackCount(), 0);
    std::filesystem::create_directory("music");
    // A sound file alone is not enough: its name has to mark it as a track. The folder is looked
    // at anew by each Open, here on the same player.
    WriteTone("music/notes.wav", 1.0f);
    EXPECT_EQ(player.Open(), 0);
}

TEST(FolderCdDevice, TracksInNumberOrderPlayPauseAndStop)
{
    UseNullDevice();
    ScopedWorkDir dir;
    // The folder and one track differ in letter case from the name asked for, and must be found
    // all the same.
    std::filesystem::create_directory("Music");
    WriteTone("Music/TRACK02.wav", 2.5f);
    WriteTone("Music/track01.wav", 1.2f);
    WriteTone("Music/track10.wav", 3.0f);
    // The name fits but two bytes are no sound, so the file is skipped and leaves no gap: track10
    // becomes the third track.
    WriteFile("Music/track03.wav", std::vector<uint8_t>{'n', 'o'}); // not a track
    WriteTone("Music/readme.wav", 1.0f);

    auto device = std::make_unique<FolderCdDevice>("music");
    // Taken before the move, as the player owns the device from then on; it stays usable after
    // Close, up to the last check.
    FolderCdDevice* folder = device.get();
    CCDAudio player(std::move(device));
    ASSERT_EQ(player.Open(), 3);
    // Lengths are whole seconds with the fraction cut off: 1.2 gives 1 and 2.5 gives 2.
    EXPECT_EQ(player.GetTrackLength(1), 1);
    EXPECT_EQ(player.GetTrackLength(2), 2);
    EXPECT_EQ(player.GetTrackLength(3), 3);
    ASSERT_EQ(folder->TrackFiles().size(), 3u);
    // The file list counts from 0, so entry 2 is track 3. The order follows the numbers in the
    // names, not the order of creation.
    EXPECT_NE(folder->TrackFiles()[2].find("track10.wav"), std::string::npos);

    ASSERT_EQ(player.Play(3), 1);
    EXPECT_EQ(player.IsPlaying(), 1);
    EXPECT_EQ(player.Pause(), 1);
    EXPECT_EQ(folder->Mode(), CdMode::Paused);
    EXPECT_EQ(player.IsPlaying(), 0);
    EXPECT_EQ(player.Resume(), 1);
    EXPECT_EQ(player.IsPlaying(), 1);
    folder->SetGain(0.25f);
    EXPECT_FLOAT_EQ(folder->GetGain(), 0.25f);
    EXPECT_EQ(player.Stop(), 1);
    EXPECT_EQ(player.IsPlaying(), 0);
    // Three tracks were found, so 4 is refused, although a file numbered 10 exists.
    EXPECT_EQ(player.Play(4), 0);
    player.Close();
    EXPECT_EQ(folder->Mode(), CdMode::NotReady);
}
