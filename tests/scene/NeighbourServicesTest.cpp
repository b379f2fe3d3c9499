// The neighbour subsystems' headers compile together, and the little they do already
// behaves as the engine relies on.
#include <gtest/gtest.h>

#include "audio/AviRecorder.h"
#include "audio/CDAudio.h"
#include "audio/IntroVideo.h"
#include "audio/MixerVolume.h"
#include "audio/SoundManager.h"
#include "editor/EditorWindow.h"
#include "editor/FloorGrid.h"
#include "env/Flock.h"
#include "env/Flowers.h"
#include "env/FlyingPapers.h"
#include "env/ForceFields.h"
#include "env/GridMesh.h"
#include "env/MovableTris.h"
#include "env/ParticleSource.h"
#include "env/SkyDome.h"
#include "env/Water.h"
#include "env/Weather.h"
#include "game/GameApplication.h"
#include "gui/GUIManager.h"
#include "gui/LanguageSet.h"
#include "level/LevelDescription.h"
#include "level/LevelGeometry.h"
#include "level/LevelRecords.h"
#include "level/SkyBox.h"
#include "physics/ActorRegistry.h"
#include "physics/Car.h"
#include "physics/Character.h"
#include "physics/DialogSet.h"
#include "physics/RoadNetwork.h"
#include "physics/Traffic.h"
#include "physics/TreeCollider.h"

// A player that was never opened answers 0 for an ordinary track number as well as for 0 and 101,
// so a length can be asked for without checking IsOpen first.
TEST(NeighbourServices, UnopenedMusicPlayerHasNoTracks)
{
    CCDAudio player;
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(player.GetTrackCount(), 0);
    EXPECT_EQ(player.GetTrackLength(1), 0);
    EXPECT_EQ(player.GetTrackLength(0), 0);
    EXPECT_EQ(player.GetTrackLength(101), 0);
}

// A table has to be added before it can be selected. A failed selection returns null but leaves
// the current table as it was, so null does not mean that no language is active.
TEST(NeighbourServices, LanguageSelection)
{
    CLanguageSet set;
    EXPECT_EQ(set.SelectLanguage(1), nullptr); // nothing loaded: no current table
    EXPECT_EQ(set.GetCurrent(), nullptr);
    set.AddLanguage(1);
    set.AddLanguage(5);
    set.AddLanguage(1); // once per language
    ASSERT_NE(set.SelectLanguage(1), nullptr);
    EXPECT_EQ(set.SelectLanguage(2), nullptr); // no French: English stays
    EXPECT_EQ(set.GetCurrent(), set.FindLanguage(1));
    set.FindLanguage(5)->Add(7, "Hallo");
    EXPECT_EQ(set.FindLanguage(5)->Entries().size(), 1u);
}

// The flag decides when an actor shows up: added with true it is missing from Front, added with
// false it is there at once. Both pointers are null, so Add must not read through them.
TEST(NeighbourServices, ActorsGoToTheBackList)
{
    CActorRegistry registry;
    registry.Add(nullptr, true);
    EXPECT_TRUE(registry.Front().empty()); // seen from the next frame on
    registry.Add(nullptr, false);
    EXPECT_EQ(registry.Front().size(), 1u);
}

// The returned pointer is only borrowed and is not deleted here, because the replica keeps the
// answer.
TEST(NeighbourServices, DialogRepliesOwnTheirAnswers)
{
    CDialogReplica replica;
    CDialogAnswer* answer = replica.AddAnswer(3, 9);
    EXPECT_EQ(answer->answerId, 3);
    EXPECT_EQ(answer->nextReplicaId, 9);
    EXPECT_EQ(answer->resultId, -1);
}

// This holds only while no test run earlier in the same process has left a sound manager behind.
TEST(NeighbourServices, NoSoundManagerUntilOneIsMade)
{
    EXPECT_EQ(GetSoundManager(), nullptr);
}
